/*
 * Shows a modeless wait box for a long operation and, apart from it, registers a bar control that
 * the box's own template does not contain. The box builds its dialog object at once but the window
 * only in create(). From then on the operation calls setText, which pumps the waiting messages;
 * that is how a click on Cancel gets to the dialog and sets the flag isCancelled reads. A
 * cancelled dialog is hidden, not destroyed, so the flag can be read until destroy() deletes the
 * object.
 */
#include "shell/progressbox.h"

#include <memory>
#include <mutex>

#include "platform/res/stringtable.h"
#include "platform/ui/menu.h"
#include "shell/heldboxes.h"

namespace {

// The id IDCANCEL brings the button, Escape and the system menu's Close to the same OnCancel.
const DLGITEMTABLE kItems[] = {
    {"Static", "Text1", kProgressFirstTextId, 7, 8, 185, 20, SS_CENTER, 0, nullptr},
    {"Static", "Text", kProgressSecondTextId, 7, 38, 185, 10, SS_CENTER, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 80, 62, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kProgressTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_SETFONT, 0, 0, 0, 199, 81,
                            "Please wait...", nullptr, 8, "Helv", kItems, int(sizeof kItems / sizeof kItems[0])};
const ResString kStrings[] = {{kStrCanceled, "Canceled"}};
std::once_flag resourcesAdded;

// The state of one "HEDIPBAR" window.
struct BarState {
  int position = 0;
  int maximum = 100;
  int minimum = 0;
  // Copied from the window at WM_CREATE; bit 0x10 makes paintBar fill upwards.
  LONG style = 0;
  HBITMAP bitmap = nullptr;
  COLORREF bar = RGB(0, 0, 255);
  COLORREF background = RGB(255, 255, 255);
  // Frame thickness in pixels; 0 draws no frame.
  int border = 1;
  WORD flags = 0;  // bit 0: hidden
};

void paintBar(HWND hwnd, BarState* s) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  SetMapMode(dc, MM_TEXT);
  RECT r;
  GetClientRect(hwnd, &r);
  // Only the drawn value is limited to the range; the stored position stays as it was sent.
  int position = s->position < s->minimum ? s->minimum : s->position > s->maximum ? s->maximum : s->position;
  if (s->border > 0) {
    HPEN pen = CreatePen(PS_SOLID, s->border, RGB(0, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    // A pen draws centred on its line, so the frame is inset by half its thickness to stay inside
    // the client area: a border of 3 is inset by 1.
    int half = s->border / 2;
    Rectangle(dc, r.left + half, r.top + half, r.right - half, r.bottom - half);
    SelectObject(dc, oldBrush);
    // The pen must be out of the DC before it is deleted.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    InflateRect(&r, -s->border, -s->border);
  }
  // A span of 0 would divide by zero below; the bar is then drawn empty.
  int span = s->maximum - s->minimum;
  RECT empty = r, filled = r;
  if (s->style & 0x10) {
    int edge = r.bottom - (span ? (r.bottom - r.top) * (position - s->minimum) / span : 0);
    empty.bottom = edge;
    filled.top = edge;
  } else {
    // With the range 0 to 100, a width of 200 and position 25 the edge lies 50 pixels from the
    // left: filled before it, empty after it.
    int edge = r.left + (span ? (r.right - r.left) * (position - s->minimum) / span : 0);
    empty.left = edge;
    filled.right = edge;
  }
  HBRUSH back = CreateSolidBrush(s->background);
  HBRUSH bar = CreateSolidBrush(s->bar);
  FillRect(dc, &empty, back);
  FillRect(dc, &filled, bar);
  DeleteObject(back);
  DeleteObject(bar);
  EndPaint(hwnd, &ps);
}

// Each window owns one BarState, kept in its extra bytes from WM_NCCREATE to WM_NCDESTROY.
// Messages may come before the first or after the last of these, hence the checks of s.
LRESULT CALLBACK barProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  BarState* s = reinterpret_cast<BarState*>(GetWindowLongPtrA(hwnd, 0));
  switch (msg) {
    case WM_NCCREATE: {
      BarState* made = new (std::nothrow) BarState;
      // FALSE here makes the creation of the window fail.
      if (!made) return FALSE;
      SetWindowLongPtrA(hwnd, 0, LONG_PTR(made));
      return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
    case WM_CREATE:
      if (!s) return -1;
      *s = BarState();
      s->style = reinterpret_cast<LPCREATESTRUCT>(lParam)->style;
      return 0;
    case WM_SHOWWINDOW:
      if (s) s->flags = wParam ? WORD(s->flags & ~1) : WORD(s->flags | 1);
      return 0;
    // Nothing is erased, since paintBar draws the frame and both parts of the bar itself; erasing
    // first would flicker.
    case WM_ERASEBKGND:
      return 0;
    case kProgressSetPos:
      if (s) {
        s->position = int(wParam);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    case WM_PAINT:
      if (s) {
        paintBar(hwnd, s);
        return 0;
      }
      break;
    case WM_NCDESTROY:
      delete s;
      // Cleared so that a later message finds no state instead of a deleted one.
      SetWindowLongPtrA(hwnd, 0, 0);
      break;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

// Returns the remembered atom only while the class still exists, so calling it again is cheap. A
// failed registration leaves the atom 0 and the next call tries again.
ATOM registerProgressBarClass(HINSTANCE module) {
  static ATOM atom = 0;
  WNDCLASSA wc{};
  // Tests reset the window system, classes and all, between them.
  if (atom && GetClassInfoA(module, "HEDIPBAR", &wc)) return atom;
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = barProc;
  // Room for the BarState pointer that barProc keeps at offset 0.
  wc.cbWndExtra = sizeof(LONG_PTR);
  wc.hInstance = module;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = HBRUSH(INT_PTR(COLOR_BACKGROUND + 1));
  wc.lpszClassName = "HEDIPBAR";
  atom = RegisterClassA(&wc);
  return atom;
}

// The dialog behind CProgressBox. It holds the parent itself, for centring, disabling and giving
// back the focus, and counts as disabling it only when there is one.
class CProgressDlg : public CDialog3D {
 public:
  CProgressDlg(LPCSTR first, LPCSTR second, LPCSTR caption, HWND parent, BOOL cancelAllowed, BOOL disableParent)
      : CDialog3D(kProgressTemplateId),
        first_(first ? first : ""),
        second_(second ? second : ""),
        caption_(caption ? caption : ""),
        parent_(parent),
        cancelAllowed_(cancelAllowed),
        disableParent_(disableParent && parent) {}

  ~CProgressDlg() override {
    if (m_hWnd && ::IsWindow(m_hWnd)) {
      // The parent is enabled before the box goes: Windows cannot activate a disabled window and
      // would bring another one to the front.
      if (disableParent_) ::EnableWindow(parent_, TRUE);
      if (parent_ && ::IsWindow(parent_)) ::SetFocus(parent_);
      DestroyWindow();
    }
  }

  BOOL OnInitDialog() override {
    CDialog3D::OnInitDialog();
    // A box the user may cancel is a question: reports from elsewhere wait
    // for it rather than cover it.
    if (cancelAllowed_) asking_ = std::make_unique<CQuestionUp>();
    if (disableParent_) ::EnableWindow(parent_, FALSE);
    if (!cancelAllowed_) disableCancel();
    ::SetDlgItemTextA(m_hWnd, kProgressFirstTextId, first_);
    ::SetDlgItemTextA(m_hWnd, kProgressSecondTextId, second_);
    if (!caption_.IsEmpty()) SetWindowText(caption_);
    place();
    return TRUE;
  }

  // Leaves the window and the object alive, because the operation still has to poll cancelled_. A
  // second cancel, or one in a box that does not allow it, does nothing.
  void OnCancel() override {
    if (!cancelAllowed_ || cancelled_) return;
    // Enabled before the box hides, so that activation can return to the parent.
    if (disableParent_) ::EnableWindow(parent_, TRUE);
    cancelled_ = TRUE;
    disableCancel();
    CString canceled;
    canceled.LoadString(kStrCanceled);
    ::SetDlgItemTextA(m_hWnd, kProgressFirstTextId, canceled);
    // Nothing is left to answer in it: it goes from the screen at once, so
    // that it stands over nothing while its operation comes to its next
    // look (which may wait for a question asked meanwhile).
    asking_.reset();
    ShowWindow(SW_HIDE);
  }

  BOOL cancelled_ = FALSE;

 private:
  // Shuts both ways to cancel, the button and Close in the system menu.
  void disableCancel() {
    ::EnableWindow(::GetDlgItem(m_hWnd, IDCANCEL), FALSE);
    if (HMENU menu = ::GetSystemMenu(m_hWnd, FALSE)) ::EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  }

  // Centred on a visible parent, kept within the screen; x on a multiple
  // of 8.
  void place() {
    RECT box;
    ::GetWindowRect(m_hWnd, &box);
    int w = box.right - box.left, h = box.bottom - box.top;
    int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
    int x, y;
    if (parent_ && ::IsWindowVisible(parent_)) {
      RECT p;
      ::GetWindowRect(parent_, &p);
      x = p.left + ((p.right - p.left) - w) / 2;
      y = p.top + ((p.bottom - p.top) - h) / 2;
      // Only the right and bottom edges are checked here; the left and top follow after the
      // rounding, so a box larger than the screen still shows its upper left corner.
      if (x + w > sw) x = sw - w;
      if (y + h > sh) y = sh - h;
    } else {
      x = (sw - w) / 2;
      y = (sh - h) / 2;
    }
    // Rounds to the nearest multiple of 8: a box 300 wide over a parent from 100 to 900 gets x =
    // 350, which becomes 352.
    x = (x + 4) & ~7;
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  CString first_, second_, caption_;
  std::unique_ptr<CQuestionUp> asking_;
  HWND parent_;
  BOOL cancelAllowed_;
  BOOL disableParent_;
};

CProgressBox::CProgressBox(LPCSTR firstText, LPCSTR secondText, LPCSTR caption, HWND parent, BOOL cancelAllowed,
                           BOOL disableParent) {
  // Template and string are added once per process, and before any create() can look for them.
  std::call_once(resourcesAdded, [] {
    platformAddDialogTemplates(&kTemplate, 1);
    platformAddStrings(kStrings);
  });
  registerProgressBarClass(nullptr);
  dialog_ = new CProgressDlg(firstText, secondText, caption, parent, cancelAllowed, disableParent);
}

CProgressBox::~CProgressBox() { destroy(); }

// FALSE after destroy(). The parent is not passed on here; the dialog has it from its constructor.
BOOL CProgressBox::create() { return dialog_ && dialog_->Create(kProgressTemplateId, nullptr); }

HWND CProgressBox::window() const { return dialog_ ? dialog_->m_hWnd : nullptr; }

BOOL CProgressBox::setText(LPCSTR firstText, LPCSTR secondText) {
  // The handle is kept in a local and tested on each turn, as a dispatched message may destroy the
  // box.
  HWND box = window();
  if (!box || !::IsWindow(box)) return TRUE;
  if (firstText) ::SetDlgItemTextA(box, kProgressFirstTextId, firstText);
  if (secondText) ::SetDlgItemTextA(box, kProgressSecondTextId, secondText);
  MSG msg;
  while (::IsWindow(box) && ::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // Keys meant for the box, such as Tab and Escape, are handled here; other messages go on to
    // their windows, so the rest of the program keeps painting.
    if (!::IsDialogMessageA(box, &msg)) {
      ::TranslateMessage(&msg);
      ::DispatchMessageA(&msg);
    }
  }
  return TRUE;
}

BOOL CProgressBox::isCancelled() const { return dialog_ && dialog_->cancelled_; }

// May be called repeatedly; the destructor relies on that.
void CProgressBox::destroy() {
  delete dialog_;
  dialog_ = nullptr;
}
