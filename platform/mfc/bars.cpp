// Control bars: layout sizes, painting in the classic look, idle updates
// through CCmdUI, the status bar's panes and the tool bar's buttons.
#include "platform/mfc/bars.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/dockframe.h"
#include "platform/mfc/winapp.h"

namespace {

const int kBarBorder = 2;       // margin inside a bar
const int kSeparatorWidth = 8;  // gap of a tool bar separator
// One timer serves both jobs of the hover: waiting until the tip is due and polling whether the
// mouse is still on the button.
const UINT_PTR kHoverTimer = 0xE000;
const int kDragThreshold = 4;  // how far the mouse moves before a press becomes a drag
// In milliseconds. The hover timer ticks at a fifth of this, every 100 ms, so the tip can come up
// to about one tick late.
const UINT kTipDelay = 500;

// Creates a new font on every call, and the caller has to delete it. The negative height asks for
// 11-pixel characters rather than an 11-pixel cell.
HFONT barFont() {
  LOGFONTA lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  strcpy(lf.lfFaceName, "MS Sans Serif");
  return CreateFontIndirectA(&lf);
}

// Measures on a memory DC, so it works before the bar has a window. The old font is selected back
// before the DC goes, which leaves the caller free to delete its own.
int textWidth(HFONT font, const char* text) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE s{0, 0};
  GetTextExtentPoint32A(dc, text, int(strlen(text)), &s);
  SelectObject(dc, old);
  DeleteDC(dc);
  return s.cx;
}

int textHeight(HFONT font) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  SelectObject(dc, old);
  DeleteDC(dc);
  return tm.tmHeight;
}

// A pane of the status bar as the target of an update handler.
struct StatusCmdUI : CCmdUI {
  CStatusBar* bar = nullptr;
  void Enable(BOOL on) override {
    // Set even when the style below stays the same: it records that a handler made the decision,
    // not that the picture changed.
    m_bEnableChanged = TRUE;
    UINT st = bar->GetPaneStyle(int(m_nIndex));
    UINT now = on ? (st & ~SBPS_DISABLED) : (st | SBPS_DISABLED);
    // SetPaneStyle invalidates the pane, so an unchanged style is not written back; otherwise
    // every idle pass would repaint it.
    if (now != st) bar->SetPaneStyle(int(m_nIndex), now);
  }
  void SetCheck(int check) override {
    UINT st = bar->GetPaneStyle(int(m_nIndex));
    // A checked pane is one with a raised edge; DoPaint draws SBPS_POPOUT that way.
    UINT now = check ? (st | SBPS_POPOUT) : (st & ~SBPS_POPOUT);
    if (now != st) bar->SetPaneStyle(int(m_nIndex), now);
  }
  void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
  void SetText(LPCSTR text) override {
    // Update handlers set the same text again and again at idle time; comparing first avoids a
    // repaint each time. Null counts as empty text.
    if (bar->GetPaneText(int(m_nIndex)) != CString(text ? text : "")) bar->SetPaneText(int(m_nIndex), text);
  }
};

// A tool bar button as the target of an update handler.
struct ToolCmdUI : CCmdUI {
  CToolBar* bar = nullptr;
  void Enable(BOOL on) override {
    m_bEnableChanged = TRUE;
    UINT st = bar->GetButtonStyle(int(m_nIndex));
    UINT now = on ? (st & ~TBBS_DISABLED) : (st | TBBS_DISABLED);
    // A button disabled while it looks pressed must not stay drawn down.
    if (!on) now &= ~TBBS_PRESSED;
    if (now != st) bar->SetButtonStyle(int(m_nIndex), now);
  }
  void SetCheck(int check) override {
    UINT st = bar->GetButtonStyle(int(m_nIndex));
    // Both bits are cleared first, so the states exclude each other: 0 leaves neither, 1 sets
    // checked, 2 sets indeterminate.
    UINT now = st & ~(TBBS_CHECKED | TBBS_INDETERMINATE);
    if (check == 1) now |= TBBS_CHECKED;
    if (check == 2) now |= TBBS_INDETERMINATE;
    if (now != st) bar->SetButtonStyle(int(m_nIndex), now);
  }
  void SetRadio(BOOL on) override { SetCheck(on ? 1 : 0); }
  // Buttons hold a picture and no text, so a handler's text has nowhere to go.
  void SetText(LPCSTR) override {}
};

// Draws the tip from its own window text. It uses the same font as showTip, which sized the window
// for it; a change of font or margin has to be made in both.
LRESULT tipProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_INFOBK));
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    char text[256];
    GetWindowTextA(hwnd, text, sizeof text);
    HFONT f = barFont();
    HGDIOBJ old = SelectObject(dc, f);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(COLOR_INFOTEXT));
    // Takes 3 pixels from each side, 6 of the 8 that showTip adds to the text width.
    InflateRect(&r, -3, 0);
    DrawTextA(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    SelectObject(dc, old);
    DeleteObject(f);
    EndPaint(hwnd, &ps);
    return 0;
  }
  // A click on the tip must not take the activation away from the frame.
  if (msg == WM_MOUSEACTIVATE) return MA_NOACTIVATE;
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Registers the class with tipProc only if the lookup finds none of that name. If one is found,
// its own window procedure draws the tip instead.
const char* tipClass() {
  static const char* name = "tooltips_class32";
  WNDCLASSA wc{};
  if (!GetClassInfoA(nullptr, name, &wc)) {
    // Windows may keep the pixels under the tip and put them back when it goes, which spares the
    // windows below a repaint.
    wc.style = CS_SAVEBITS;
    wc.lpfnWndProc = tipProc;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
  }
  return name;
}

}  // namespace

// --- CControlBar ------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CControlBar, CWnd)

BEGIN_MESSAGE_MAP(CControlBar, CWnd)
  ON_MESSAGE(WM_IDLEUPDATECMDUI, OnIdleUpdateCmdUI)
  ON_WM_PAINT()
  ON_WM_ERASEBKGND()
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_CANCELMODE()
  ON_WM_CAPTURECHANGED()
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

BOOL CControlBar::createBar(CWnd* parent, DWORD style, UINT id) {
  // The style word carries two sets of bits. The CBRS_ bits stay in m_dwStyle, where layout and
  // painting read them; the rest go to the window as ordinary styles.
  m_dwStyle = style & CBRS_ALL;
  m_bInnerBorder = (style & CBRS_BORDER_ANY) != 0;
  // Null when the parent is no frame window; GetDockingFrame then searches up the chain of
  // parents.
  m_pDockSite = dynamic_cast<CFrameWnd*>(parent);
  DWORD ws = (style & ~CBRS_ALL) | WS_CHILD;
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
  // Created with no size: the bar gets its place from a later layout. For a child window the menu
  // argument carries the control id.
  if (!CWnd::CreateEx(0, cls, nullptr, ws, 0, 0, 0, 0, parent ? parent->m_hWnd : nullptr,
                      reinterpret_cast<HMENU>(uintptr_t(id))))
    return FALSE;
  // Commands and idle updates go to the owner. It is kept apart from the parent, which is a small
  // frame while the bar floats.
  SetOwner(parent);
  return TRUE;
}

void CControlBar::SetBarStyle(DWORD style) {
  if (m_dwStyle == (style & CBRS_ALL)) return;
  m_dwStyle = style & CBRS_ALL;
  Invalidate();
}

// The frame given at creation comes first. Otherwise the nearest parent that is a CFrameWnd is
// used; parents without a permanent C++ object are passed over. Callers must be ready for null.
CFrameWnd* CControlBar::GetDockingFrame() const {
  if (m_pDockSite) return m_pDockSite;
  for (HWND h = ::GetParent(m_hWnd); h; h = ::GetParent(h))
    if (auto* f = dynamic_cast<CFrameWnd*>(CWnd::FromHandlePermanent(h))) return f;
  return nullptr;
}

CSize CControlBar::CalcFixedLayout(BOOL, BOOL) { return CSize(0, 0); }

// Each border flag takes 2 pixels off its side, the thickness of the etched line OnPaint draws at
// top and bottom. A 100 by 26 client area with only a top border leaves 100 by 24, starting at y =
// 2.
RECT CControlBar::contentRect() const {
  CRect r;
  GetClientRect(&r);
  if (m_dwStyle & CBRS_BORDER_TOP) r.top += 2;
  if (m_dwStyle & CBRS_BORDER_BOTTOM) r.bottom -= 2;
  if (m_dwStyle & CBRS_BORDER_LEFT) r.left += 2;
  if (m_dwStyle & CBRS_BORDER_RIGHT) r.right -= 2;
  return r;
}

// OnPaint fills the whole client area itself, so erasing first would only add flicker.
BOOL CControlBar::OnEraseBkgnd(CDC*) { return TRUE; }

void CControlBar::OnPaint() {
  // The first picture already shows what the update handlers say, not the
  // buttons' made state until the first idle time (which a modal dialog at
  // start-up puts off).
  if (!m_updatedOnce) {
    // Set before the update, so that a paint set off by a handler does not start the update a
    // second time.
    m_updatedOnce = TRUE;
    // Runs before CPaintDC is made: whatever the handlers invalidate then falls into this same
    // paint. TRUE asks for commands without a handler to be disabled.
    OnIdleUpdateCmdUI(TRUE, 0);
  }
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  ::FillRect(dc.m_hDC, &r, GetSysColorBrush(COLOR_BTNFACE));
  // Etched lines where the bar meets the rest of the frame.
  auto hline = [&](int y) {
    // A dark row with a light row under it reads as a groove.
    RECT a{r.left, y, r.right, y + 1}, b{r.left, y + 1, r.right, y + 2};
    ::FillRect(dc.m_hDC, &a, GetSysColorBrush(COLOR_BTNSHADOW));
    ::FillRect(dc.m_hDC, &b, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
  };
  if (m_dwStyle & CBRS_BORDER_TOP) hline(r.top);
  // The groove takes the last two rows: 24 and 25 in a bar 26 pixels high.
  if (m_dwStyle & CBRS_BORDER_BOTTOM) hline(r.bottom - 2);
  // The derived bar draws last, over the background and the grooves.
  DoPaint(&dc);
}

void CControlBar::DoPaint(CDC*) {}

LRESULT CControlBar::OnIdleUpdateCmdUI(WPARAM wParam, LPARAM) {
  // A hidden bar skips the work; it catches up at the first idle pass after it is shown.
  if (!IsWindowVisible()) return 0;
  // The owner is preferred as the target; the docking frame stands in when the owner is no frame
  // window.
  CFrameWnd* target = dynamic_cast<CFrameWnd*>(GetOwner());
  if (!target) target = GetDockingFrame();
  if (target) OnUpdateCmdUI(target, BOOL(wParam));
  return 0;
}

// --- dragging and docking ----------------------------------------------------------------------

BOOL CControlBar::isDragArea(POINT) const { return TRUE; }

// Returns TRUE when the press has been used for a drag. Both sides have to agree: the bar must
// allow at least one edge and the frame must allow docking, or the press is left to the caller.
BOOL CControlBar::beginDrag(POINT client) {
  CFrameWnd* site = GetDockingFrame();
  if (!site || !(m_dwDockStyle & CBRS_ALIGN_ANY) || !site->GetDockStyle()) return FALSE;
  POINT screen = client;
  ClientToScreen(&screen);
  if (IsFloating()) {
    // The small frame moves instead, as when its caption is dragged.
    if (auto* f = dynamic_cast<CMiniDockFrameWnd*>(GetParent())) {
      f->BeginMove(screen, FALSE);
      return TRUE;
    }
    return FALSE;
  }
  CRect wr;
  GetWindowRect(&wr);
  // Only a press so far. OnMouseMove turns it into a move once the threshold is passed, so a plain
  // click never shifts the bar.
  m_drag = DragState::Pressed;
  m_dragStart = screen;
  // Where in the bar the mouse took hold. A press at screen (210, 105) on a bar at (200, 100)
  // gives (10, 5); floating it with the mouse at (300, 400) then puts its corner at (290, 395).
  m_dragGrab = POINT{screen.x - wr.left, screen.y - wr.top};
  // Keeps the mouse messages coming when the pointer leaves the bar.
  SetCapture();
  return TRUE;
}

// Ends a drag in every case and moves the bar only if drop is set and the mouse got past the
// threshold.
void CControlBar::endDrag(POINT client, BOOL drop) {
  DragState was = m_drag;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at once
  // and OnCaptureChanged would find a drag still running.
  m_drag = DragState::None;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  if (!drop || was != DragState::Moving) return;
  CFrameWnd* site = GetDockingFrame();
  if (!site) return;
  POINT screen = client;
  ClientToScreen(&screen);
  // Zero means the point is over no edge that would take the bar, so it floats there instead.
  UINT side = site->DockBarAt(this, screen);
  if (side) {
    site->DockControlBar(this, side);
  } else {
    site->FloatControlBar(this, CPoint(screen.x - m_dragGrab.x, screen.y - m_dragGrab.y));
  }
}

void CControlBar::toggleDocking() {
  CFrameWnd* site = GetDockingFrame();
  if (!site) return;
  if (IsFloating()) {
    site->DockControlBar(this, m_nLastDockBar);
    return;
  }
  CRect wr;
  GetWindowRect(&wr);
  // Floats where it last floated, or, the first time, at the place where it stands docked.
  site->FloatControlBar(this, m_bHasFloatPos ? CPoint(m_ptFloat) : CPoint(wr.left, wr.top));
}

// If the point is no drag area or the bar cannot be docked, the press goes on to the base class.
void CControlBar::OnLButtonDown(UINT flags, CPoint point) {
  if (isDragArea(point) && beginDrag(point)) return;
  CWnd::OnLButtonDown(flags, point);
}

void CControlBar::OnMouseMove(UINT flags, CPoint point) {
  if (m_drag == DragState::None) {
    CWnd::OnMouseMove(flags, point);
    return;
  }
  POINT screen = point;
  ClientToScreen(&screen);
  // Either direction alone is enough: a shift of (4, 0) starts the move, (3, 3) does not.
  if (m_drag == DragState::Pressed &&
      (std::abs(int(screen.x - m_dragStart.x)) >= kDragThreshold ||
       std::abs(int(screen.y - m_dragStart.y)) >= kDragThreshold))
    m_drag = DragState::Moving;
  CFrameWnd* site = GetDockingFrame();
  // Over an edge nothing changes yet; the bar is docked there by endDrag when the button is
  // released.
  if (m_drag != DragState::Moving || !site || site->DockBarAt(this, screen)) return;
  // Off every edge the bar floats at once, and its small frame follows the
  // mouse from here (docking it again if it comes back over an edge).
  m_drag = DragState::None;
  if (::GetCapture() == m_hWnd) ::ReleaseCapture();
  site->FloatControlBar(this, CPoint(screen.x - m_dragGrab.x, screen.y - m_dragGrab.y));
  if (auto* f = dynamic_cast<CMiniDockFrameWnd*>(GetParent())) f->BeginMove(screen, TRUE);
}

void CControlBar::OnLButtonUp(UINT flags, CPoint point) {
  if (m_drag == DragState::None) {
    CWnd::OnLButtonUp(flags, point);
    return;
  }
  endDrag(point, TRUE);
}

// Asks for the same permissions as beginDrag. The first click of the pair has changed nothing, as
// it never passed the drag threshold.
void CControlBar::OnLButtonDblClk(UINT flags, CPoint point) {
  CFrameWnd* site = GetDockingFrame();
  if (isDragArea(point) && site && (m_dwDockStyle & CBRS_ALIGN_ANY) && site->GetDockStyle()) {
    toggleDocking();
    return;
  }
  CWnd::OnLButtonDblClk(flags, point);
}

void CControlBar::OnCancelMode() {
  // The point is not used when nothing is dropped.
  if (m_drag != DragState::None) endDrag(POINT{0, 0}, FALSE);
  CWnd::OnCancelMode();
}

void CControlBar::OnCaptureChanged(CWnd* other) {
  // Another window took the mouse: the drag is over, nothing moves.
  if (m_drag != DragState::None && (!other || other->m_hWnd != m_hWnd)) m_drag = DragState::None;
  CWnd::OnCaptureChanged(other);
}

// A status of 0 means the bar itself was shown or hidden by ShowWindow; other values come from
// changes to other windows, such as a parent being minimized, and leave the small frame alone.
void CControlBar::OnShowWindow(BOOL show, UINT status) {
  CWnd::OnShowWindow(show, status);
  // A floating bar's small frame shows and hides with it.
  if (status == 0 && IsFloating())
    if (auto* f = dynamic_cast<CMiniDockFrameWnd*>(GetParent())) f->ShowWindow(show ? SW_SHOWNA : SW_HIDE);
}

// The last call for the window. With m_bAutoDelete set the object is gone afterwards, so nothing
// may touch a member after this.
void CControlBar::PostNcDestroy() {
  if (m_bAutoDelete) delete this;
}

// --- CStatusBar ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CStatusBar, CControlBar)

BEGIN_MESSAGE_MAP(CStatusBar, CControlBar)
  ON_MESSAGE(WM_SETTEXT, OnSetText)
  ON_MESSAGE(WM_GETTEXT, OnGetText)
  ON_MESSAGE(WM_GETTEXTLENGTH, OnGetTextLength)
  ON_MESSAGE(WM_SETFONT, OnSetFont)
  ON_MESSAGE(WM_GETFONT, OnGetFont)
  ON_WM_SIZE()
END_MESSAGE_MAP()

CStatusBar::~CStatusBar() {
  // Destroyed here, while the object is still a CStatusBar, and before the font its painting may
  // use. A font set by WM_SETFONT belongs to the sender and is not deleted.
  DestroyWindow();
  if (m_ownFont) DeleteObject(m_ownFont);
}

BOOL CStatusBar::Create(CWnd* parent, DWORD style, UINT id) {
  if (!m_ownFont) m_ownFont = barFont();
  if (!createBar(parent, style, id)) return FALSE;
  // Until SetIndicators is called there is a single message pane filling the bar.
  m_panes.assign(1, Pane{ID_SEPARATOR, SBPS_STRETCH, 0, ""});
  m_count = 1;
  return TRUE;
}

// Replaces all panes. A null or empty list is refused and leaves the old panes in place.
BOOL CStatusBar::SetIndicators(const UINT* ids, int count) {
  if (!ids || count <= 0) return FALSE;
  m_panes.clear();
  BOOL ok = TRUE;
  for (int i = 0; i < count; ++i) {
    Pane p{ids[i], SBPS_NORMAL, 0, ""};
    if (ids[i] == ID_SEPARATOR) {
      // Only a separator in first place stretches and serves as the message pane; later ones
      // become fixed panes of width 0.
      if (i == 0) p.style = SBPS_STRETCH;
    } else {
      LPCSTR s = AfxLookupString(ids[i]);
      if (!s) {
        // The pane is still made, empty and with width 0, so the indexes match the caller's list
        // even though the result is FALSE.
        ok = FALSE;  // an indicator needs its text
        s = "";
      }
      p.text = s;
      p.width = textWidth(fontToUse(), s);
    }
    m_panes.push_back(p);
  }
  m_count = m_panes.size();
  Invalidate();
  return ok;
}

CSize CStatusBar::CalcFixedLayout(BOOL, BOOL) {
  // The width asks for all the frame can give. With a 13-pixel font the height is 13 + 4 + 4 = 21,
  // or 23 with a top border.
  return CSize(32767, textHeight(fontToUse()) + 2 * kBarBorder + 4 + ((m_dwStyle & CBRS_BORDER_TOP) ? 2 : 0));
}

// Places the panes from the right edge leftwards and gives the stretching pane what is left over.
// With a client area 300 wide, no borders and widths stretch, 30 and 24, the last pane covers 268
// to 298, the middle one 230 to 266 and the stretching one 2 to 228.
void CStatusBar::layout(std::vector<RECT>& rects) const {
  RECT c = contentRect();
  rects.assign(m_panes.size(), RECT{});
  int y0 = c.top + kBarBorder, y1 = c.bottom - kBarBorder;
  int x = c.right - kBarBorder;
  int stretch = -1;
  for (size_t i = m_panes.size(); i-- > 0;) {
    // Just one pane can take up the slack, the rightmost with the flag; others with it keep their
    // fixed width.
    if ((m_panes[i].style & SBPS_STRETCH) && stretch < 0) {
      stretch = int(i);
      continue;
    }
    // The 6 pixels are the two 3-pixel margins DoPaint leaves around the text.
    int w = m_panes[i].width + 6;
    rects[i] = RECT{x - w, y0, x, y1};
    x -= w + 2;
  }
  // When the fixed panes need more than the whole bar, the maximum keeps this rectangle empty
  // instead of reversed.
  if (stretch >= 0) rects[size_t(stretch)] = RECT{c.left + kBarBorder, y0, std::max<LONG>(x, c.left + kBarBorder), y1};
}

void CStatusBar::DoPaint(CDC* dc) {
  std::vector<RECT> rects;
  layout(rects);
  HGDIOBJ old = ::SelectObject(dc->m_hDC, fontToUse());
  ::SetBkMode(dc->m_hDC, TRANSPARENT);
  for (size_t i = 0; i < m_panes.size(); ++i) {
    const Pane& p = m_panes[i];
    RECT r = rects[i];
    // SBPS_NOBORDERS drops the edge only; the text is still drawn.
    if (!(p.style & SBPS_NOBORDERS)) {
      RECT e = r;
      ::DrawEdge(dc->m_hDC, &e, (p.style & SBPS_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
    }
    if (p.style & SBPS_DISABLED) continue;  // a disabled indicator shows no text
    RECT t = r;
    InflateRect(&t, -3, 0);
    ::SetTextColor(dc->m_hDC, GetSysColor(COLOR_BTNTEXT));
    ::DrawTextA(dc->m_hDC, p.text.c_str(), int(p.text.size()), &t, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  }
  ::SelectObject(dc->m_hDC, old);
}

int CStatusBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < m_panes.size(); ++i)
    if (m_panes[i].id == id) return int(i);
  return -1;
}

UINT CStatusBar::GetItemID(int index) const {
  return index >= 0 && size_t(index) < m_panes.size() ? m_panes[size_t(index)].id : 0;
}

// Works the layout out afresh on each call, so the answer fits the current window size. A bad
// index gives an empty rectangle.
void CStatusBar::GetItemRect(int index, LPRECT rect) const {
  std::vector<RECT> rects;
  layout(rects);
  *rect = index >= 0 && size_t(index) < rects.size() ? rects[size_t(index)] : RECT{};
}

CString CStatusBar::GetPaneText(int index) const {
  if (index < 0 || size_t(index) >= m_panes.size()) return CString();
  return CString(m_panes[size_t(index)].text.c_str());
}

// Also works before there is a window. The pane keeps its width, so text that is too long is
// clipped. With update set the change is painted at once instead of at the next paint message.
BOOL CStatusBar::SetPaneText(int index, LPCSTR text, BOOL update) {
  if (index < 0 || size_t(index) >= m_panes.size()) return FALSE;
  m_panes[size_t(index)].text = text ? text : "";
  if (m_hWnd) {
    RECT r;
    GetItemRect(index, &r);
    InvalidateRect(&r, TRUE);
    if (update) UpdateWindow();
  }
  return TRUE;
}

// A bad index leaves the three outputs untouched, so callers should set them beforehand.
void CStatusBar::GetPaneInfo(int index, UINT& id, UINT& style, int& width) const {
  if (index < 0 || size_t(index) >= m_panes.size()) return;
  id = m_panes[size_t(index)].id;
  style = m_panes[size_t(index)].style;
  width = m_panes[size_t(index)].width;
}

void CStatusBar::SetPaneInfo(int index, UINT id, UINT style, int width) {
  if (index < 0 || size_t(index) >= m_panes.size()) return;
  m_panes[size_t(index)].id = id;
  m_panes[size_t(index)].style = style;
  m_panes[size_t(index)].width = width;
  // A new width moves the neighbouring panes as well, so the whole bar is redrawn.
  Invalidate();
}

UINT CStatusBar::GetPaneStyle(int index) const {
  return index >= 0 && size_t(index) < m_panes.size() ? m_panes[size_t(index)].style : 0;
}

void CStatusBar::SetPaneStyle(int index, UINT style) {
  if (index < 0 || size_t(index) >= m_panes.size()) return;
  m_panes[size_t(index)].style = style;
  RECT r;
  GetItemRect(index, &r);
  InvalidateRect(&r, TRUE);
}

void CStatusBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  StatusCmdUI ui;
  ui.bar = this;
  ui.m_nIndexMax = UINT(m_panes.size());
  for (size_t i = 0; i < m_panes.size(); ++i) {
    ui.m_nIndex = UINT(i);
    ui.m_nID = m_panes[i].id;
    if (ui.m_nID == ID_SEPARATOR) continue;  // the message pane is the frame's
    ui.DoUpdate(target, disableIfNoHandler);
  }
}

// The window text is the message pane's.
LRESULT CStatusBar::OnSetText(WPARAM, LPARAM lParam) {
  int i = CommandToIndex(ID_SEPARATOR);
  if (i < 0) return FALSE;
  // Painted at once, so a message shows even if the program is busy right afterwards.
  return SetPaneText(i, reinterpret_cast<LPCSTR>(lParam), TRUE);
}

// wParam is the buffer size including the closing zero. "Ready" with a size of 4 is copied as
// "Rea" and returns 3. Without a message pane the result is an empty string.
LRESULT CStatusBar::OnGetText(WPARAM wParam, LPARAM lParam) {
  if (!wParam || !lParam) return 0;
  int i = CommandToIndex(ID_SEPARATOR);
  std::string t = i < 0 ? std::string() : m_panes[size_t(i)].text;
  size_t n = std::min(t.size(), size_t(wParam) - 1);
  memcpy(reinterpret_cast<char*>(lParam), t.data(), n);
  reinterpret_cast<char*>(lParam)[n] = 0;
  return LRESULT(n);
}

LRESULT CStatusBar::OnGetTextLength(WPARAM, LPARAM) {
  int i = CommandToIndex(ID_SEPARATOR);
  return i < 0 ? 0 : LRESULT(m_panes[size_t(i)].text.size());
}

LRESULT CStatusBar::OnSetFont(WPARAM wParam, LPARAM lParam) {
  m_font = reinterpret_cast<HFONT>(wParam);
  // Indicator widths follow the font.
  for (Pane& p : m_panes)
    if (p.id != ID_SEPARATOR && !(p.style & SBPS_STRETCH)) p.width = textWidth(fontToUse(), p.text.c_str());
  // The bar's height depends on the font, so the frame has to lay out its bars again.
  if (CFrameWnd* f = GetDockingFrame()) f->RecalcLayout();
  if (lParam) Invalidate();
  return 0;
}

LRESULT CStatusBar::OnGetFont(WPARAM, LPARAM) { return reinterpret_cast<LRESULT>(m_font); }

// Panes are placed from the right edge, so a new width moves them and old pixels cannot be kept.
void CStatusBar::OnSize(UINT, int, int) { Invalidate(); }

// --- CToolBar -------------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CToolBar, CControlBar)

BEGIN_MESSAGE_MAP(CToolBar, CControlBar)
  ON_WM_LBUTTONDOWN()
  ON_WM_LBUTTONUP()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_TIMER()
  ON_WM_CANCELMODE()
  ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

CToolBar::~CToolBar() {
  // The tip is a window of its own and is taken down before the bar it belongs to.
  hideTip();
  DestroyWindow();
  if (m_ownBitmap && m_bitmap) DeleteObject(m_bitmap);
}

BOOL CToolBar::Create(CWnd* parent, DWORD style, UINT id) { return createBar(parent, style, id); }

void CToolBar::SetSizes(SIZE button, SIZE image) {
  m_sizeButton = button;
  m_sizeImage = image;
  if (m_hWnd) Invalidate();
}

// If the resource cannot be loaded, the old picture stays in use.
BOOL CToolBar::LoadBitmap(UINT id) {
  HBITMAP b = ::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  if (!b) return FALSE;
  if (m_ownBitmap && m_bitmap) DeleteObject(m_bitmap);
  m_bitmap = b;
  m_ownBitmap = TRUE;
  if (m_hWnd) Invalidate();
  return TRUE;
}

BOOL CToolBar::SetBitmap(HBITMAP bitmap) {
  // A picture from LoadBitmap is deleted, unless the caller hands back the same handle; it then
  // belongs to the caller, like any other bitmap set here.
  if (m_ownBitmap && m_bitmap && m_bitmap != bitmap) DeleteObject(m_bitmap);
  m_bitmap = bitmap;
  m_ownBitmap = FALSE;
  if (m_hWnd) Invalidate();
  return bitmap != nullptr;
}

// Separators use no picture: ids A, separator, B give A picture 0 and B picture 1, while the
// separator's image field holds its width of 8. With null ids the bar gets count buttons of id 0,
// to be filled in by SetButtonInfo.
BOOL CToolBar::SetButtons(const UINT* ids, int count) {
  m_buttons.clear();
  int image = 0;
  for (int i = 0; i < count; ++i) {
    UINT id = ids ? ids[i] : 0;
    if (ids && id == ID_SEPARATOR)
      m_buttons.push_back(Button{0, TBBS_SEPARATOR, kSeparatorWidth});
    else
      m_buttons.push_back(Button{id, TBBS_BUTTON, image++});
  }
  m_count = m_buttons.size();
  if (m_hWnd) Invalidate();
  return TRUE;
}

// Adds up the buttons along the bar's direction. Two buttons 24 wide and one separator make 24 + 8
// + 24 = 56.
int CToolBar::buttonsLength() const {
  bool vertical = (m_dwStyle & CBRS_ORIENT_VERT) != 0;
  int n = 0;
  for (const Button& b : m_buttons)
    n += (b.style & TBBS_SEPARATOR) ? b.image : int(vertical ? m_sizeButton.cy : m_sizeButton.cx);
  return n;
}

// Stretched, a bar fills its edge; otherwise (floating) it is as long as
// its buttons. Docked left or right the buttons stand one under the other.
CSize CToolBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  int across = (m_dwStyle & (CBRS_BORDER_LEFT | CBRS_BORDER_RIGHT)) ? 2 : 0;
  int along = (m_dwStyle & (CBRS_BORDER_TOP | CBRS_BORDER_BOTTOM)) ? 2 : 0;
  // For a buttons length of 56 this is 56 + 4 + 4 = 64.
  int length = buttonsLength() + 2 * kBarBorder + 4;
  if (horizontal) {
    // A height set in m_height wins over the one worked out from the buttons; 22-pixel buttons
    // give 22 + 4 + 2 = 28.
    int h = (m_height > 0 ? m_height : m_sizeButton.cy + 2 * kBarBorder + 2) + along;
    return CSize(stretch ? 32767 : length + across, h);
  }
  return CSize(m_sizeButton.cx + 2 * kBarBorder + 4 + across, stretch ? 32767 : length + along);
}

void CToolBar::GetItemRect(int index, LPRECT rect) const {
  *rect = RECT{};
  if (index < 0 || size_t(index) >= m_buttons.size()) return;
  RECT c = contentRect();
  bool vertical = (m_dwStyle & CBRS_ORIENT_VERT) != 0;
  int x = c.left + kBarBorder + 2, y = c.top + kBarBorder + (vertical ? 2 : 0);
  // Walks from the first button, since a separator's size differs from a button's. Without borders
  // and with 24-pixel buttons, button 0 covers 4 to 28, a separator 28 to 36 and the next button
  // 36 to 60.
  for (int i = 0; i <= index; ++i) {
    const Button& b = m_buttons[size_t(i)];
    bool gap = (b.style & TBBS_SEPARATOR) != 0;
    if (vertical) {
      int h = gap ? b.image : int(m_sizeButton.cy);
      if (i == index) *rect = RECT{x, y, x + m_sizeButton.cx, y + h};
      y += h;
    } else {
      int w = gap ? b.image : int(m_sizeButton.cx);
      if (i == index) *rect = RECT{x, y, x + w, y + m_sizeButton.cy};
      x += w;
    }
  }
}

// Separators are never hit, so a press on a gap can start dragging the bar. Disabled buttons are
// hit like the others.
int CToolBar::hitButton(POINT p) const {
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (m_buttons[i].style & TBBS_SEPARATOR) continue;
    RECT r;
    GetItemRect(int(i), &r);
    if (PtInRect(&r, p)) return int(i);
  }
  return -1;
}

void CToolBar::DoPaint(CDC* dc) {
  HDC h = dc->m_hDC;
  // Without a bitmap the buttons are drawn as bare edges.
  HDC mem = m_bitmap ? ::CreateCompatibleDC(h) : nullptr;
  HGDIOBJ oldBmp = mem ? ::SelectObject(mem, m_bitmap) : nullptr;
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    const Button& b = m_buttons[i];
    if (b.style & TBBS_SEPARATOR) continue;
    RECT r;
    GetItemRect(int(i), &r);
    bool down = (b.style & (TBBS_PRESSED | TBBS_CHECKED)) || int(i) == m_pressed;
    ::FillRect(h, &r, GetSysColorBrush(COLOR_BTNFACE));
    RECT e = r;
    ::DrawEdge(h, &e, down ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    if (!mem || b.image < 0) continue;
    // Centres the picture: 16 pixels in a 24-pixel button start 4 in, or 5 when the button is
    // down, so the picture moves with the press.
    int x = r.left + (m_sizeButton.cx - m_sizeImage.cx) / 2 + (down ? 1 : 0);
    int y = r.top + (m_sizeButton.cy - m_sizeImage.cy) / 2 + (down ? 1 : 0);
    if (b.style & TBBS_DISABLED) {
      // A disabled button's picture is shown embossed: every pixel darker
      // than the face becomes a highlight dot below right and a shadow dot.
      COLORREF face = GetSysColor(COLOR_BTNFACE), hi = GetSysColor(COLOR_BTNHIGHLIGHT),
               sh = GetSysColor(COLOR_BTNSHADOW);
      // The picture is read once for both passes.
      const int w = std::max(0, int(m_sizeImage.cx)), ht = std::max(0, int(m_sizeImage.cy));
      std::vector<bool> dark(size_t(w) * size_t(ht));
      for (int py = 0; py < ht; ++py)
        for (int px = 0; px < w; ++px) {
          // The pictures stand side by side in one strip; with 16-pixel pictures, number 3 starts
          // at x = 48.
          COLORREF c = ::GetPixel(mem, b.image * m_sizeImage.cx + px, py);
          // The sum of the three channels is held against 576: grey 128 gives 384 and counts as
          // dark, grey 192 gives exactly 576 and does not.
          dark[size_t(py) * size_t(w) + size_t(px)] =
              c != CLR_INVALID && c != face && GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 192;
        }
      // The highlight pass is finished before the shadow pass starts. In a single pass a pixel's
      // highlight dot would cover the shadow dot of its neighbour below right.
      for (int py = 0; py < ht; ++py)
        for (int px = 0; px < w; ++px)
          if (dark[size_t(py) * size_t(w) + size_t(px)]) ::SetPixel(h, x + px + 1, y + py + 1, hi);
      for (int py = 0; py < ht; ++py)
        for (int px = 0; px < w; ++px)
          if (dark[size_t(py) * size_t(w) + size_t(px)]) ::SetPixel(h, x + px, y + py, sh);
    } else {
      ::BitBlt(h, x, y, m_sizeImage.cx, m_sizeImage.cy, mem, b.image * m_sizeImage.cx, 0, SRCCOPY);
    }
  }
  // The bitmap is selected out before the DC goes; while still selected it could not be deleted or
  // used in another DC.
  if (mem) {
    ::SelectObject(mem, oldBmp);
    ::DeleteDC(mem);
  }
}

int CToolBar::CommandToIndex(UINT id) const {
  for (size_t i = 0; i < m_buttons.size(); ++i)
    if (m_buttons[i].id == id && !(m_buttons[i].style & TBBS_SEPARATOR)) return int(i);
  return -1;
}

UINT CToolBar::GetItemID(int index) const {
  return index >= 0 && size_t(index) < m_buttons.size() ? m_buttons[size_t(index)].id : 0;
}

void CToolBar::GetButtonInfo(int index, UINT& id, UINT& style, int& image) const {
  if (index < 0 || size_t(index) >= m_buttons.size()) return;
  id = m_buttons[size_t(index)].id;
  style = m_buttons[size_t(index)].style;
  image = m_buttons[size_t(index)].image;
}

void CToolBar::SetButtonInfo(int index, UINT id, UINT style, int image) {
  if (index < 0 || size_t(index) >= m_buttons.size()) return;
  Button& b = m_buttons[size_t(index)];
  b.id = id;
  b.style = style;
  b.image = image;
  if (m_hWnd) Invalidate();
}

UINT CToolBar::GetButtonStyle(int index) const {
  return index >= 0 && size_t(index) < m_buttons.size() ? m_buttons[size_t(index)].style : 0;
}

void CToolBar::SetButtonStyle(int index, UINT style) {
  if (index < 0 || size_t(index) >= m_buttons.size()) return;
  m_buttons[size_t(index)].style = style;
  // Styles may be set before the window exists; the first paint then shows them.
  if (m_hWnd) {
    RECT r;
    GetItemRect(index, &r);
    InvalidateRect(&r, TRUE);
  }
}

void CToolBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  ToolCmdUI ui;
  ui.bar = this;
  ui.m_nIndexMax = UINT(m_buttons.size());
  for (size_t i = 0; i < m_buttons.size(); ++i) {
    if (m_buttons[i].style & TBBS_SEPARATOR) continue;
    ui.m_nIndex = UINT(i);
    ui.m_nID = m_buttons[i].id;
    ui.DoUpdate(target, disableIfNoHandler);
  }
}

void CToolBar::OnLButtonDown(UINT flags, CPoint point) {
  int i = hitButton(point);
  hideTip();
  // The click opens what the tip named: the tip would stand over it.
  if (i >= 0 && i == m_hover) m_tipSpent = TRUE;
  // Outside the buttons the press belongs to the base class, which may start a drag.
  if (i < 0) {
    CControlBar::OnLButtonDown(flags, point);
    return;
  }
  // A press on a disabled button is swallowed: it neither presses the button nor drags the bar.
  if (m_buttons[size_t(i)].style & TBBS_DISABLED) return;
  // DoPaint draws this button down as long as the index is set; the capture brings the release
  // here even from outside the bar.
  m_pressed = i;
  SetCapture();
  RECT r;
  GetItemRect(i, &r);
  InvalidateRect(&r, TRUE);
}

void CToolBar::OnLButtonDblClk(UINT flags, CPoint point) {
  // The second click of a quick pair on a button presses it again.
  if (hitButton(point) >= 0)
    OnLButtonDown(flags, point);
  else
    CControlBar::OnLButtonDblClk(flags, point);
}

void CToolBar::OnLButtonUp(UINT flags, CPoint point) {
  // A drag and a pressed button exclude each other, and a running drag belongs to the base class.
  if (IsDragging()) {
    CControlBar::OnLButtonUp(flags, point);
    return;
  }
  int i = m_pressed;
  if (i < 0) return;
  m_pressed = -1;
  ::ReleaseCapture();
  RECT r;
  GetItemRect(i, &r);
  InvalidateRect(&r, TRUE);
  // Letting go anywhere else cancels the click, and so does a button that was disabled while it
  // was held.
  if (hitButton(point) != i || (m_buttons[size_t(i)].style & TBBS_DISABLED)) return;
  UINT id = m_buttons[size_t(i)].id;
  // Sent in the form of a button control's click. It is the last step, so nothing here relies on
  // the bar after the handler has run.
  if (CWnd* owner = GetOwner()) owner->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(m_hWnd));
}

void CToolBar::OnMouseMove(UINT flags, CPoint point) {
  if (IsDragging()) {
    CControlBar::OnMouseMove(flags, point);
    return;
  }
  // While a button is held, hovering stands still.
  if (m_pressed >= 0) return;
  int i = hitButton(point);
  // Movement within one button ends here, so it neither restarts the delay nor sends the message
  // again.
  if (i == m_hover) return;
  m_hover = i;
  // A click uses up the tip only for the button it hit; reaching another button, or a gap, allows
  // tips again.
  m_tipSpent = FALSE;
  hideTip();
  CFrameWnd* frame = dynamic_cast<CFrameWnd*>(GetOwner());
  if (i < 0) {
    leave();
    return;
  }
  if ((m_dwStyle & CBRS_FLYBY) && frame) frame->SendMessage(WM_SETMESSAGESTRING, m_buttons[size_t(i)].id, 0);
  // The timer shows the tip and notices when the mouse has left the bar.
  SetTimer(kHoverTimer, kTipDelay / 5);
  // Entering at tick 1000 makes the tip due at 1500; the first timer tick from then on shows it.
  m_tipDue = ::GetTickCount() + kTipDelay;
}

// Undoes all that hovering set up. With m_hover back at -1, returning to the same button counts as
// a new arrival.
void CToolBar::leave() {
  KillTimer(kHoverTimer);
  hideTip();
  m_hover = -1;
  if (m_dwStyle & CBRS_FLYBY)
    if (auto* frame = dynamic_cast<CFrameWnd*>(GetOwner())) frame->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE, 0);
}

void CToolBar::OnTimer(UINT_PTR id) {
  if (id != kHoverTimer) {
    CControlBar::OnTimer(id);
    return;
  }
  // The cursor is polled, because no mouse moves reach the bar once the pointer is outside it.
  POINT p;
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  if (!IsWindowVisible() || hitButton(p) != m_hover) {
    leave();
    return;
  }
  // The tick difference is compared as a signed number, so the wait survives the counter's wrap:
  // now 0xFFFFFFF0 and due 0x64 give -116, which is not yet due.
  if (!m_tip && !m_tipSpent && m_hover >= 0 && (m_dwStyle & CBRS_TOOLTIPS) &&
      int(::GetTickCount() - m_tipDue) >= 0)
    showTip(m_hover);
}

void CToolBar::OnShowWindow(BOOL show, UINT status) {
  CControlBar::OnShowWindow(show, status);
  // A hidden bar shows no tip of its buttons.
  if (!show) leave();
}

void CToolBar::OnCancelMode() {
  if (IsDragging()) CControlBar::OnCancelMode();
  if (m_pressed >= 0) {
    // Forgetting the pressed button means a later release sends no command.
    m_pressed = -1;
    ::ReleaseCapture();
    Invalidate();
  }
  leave();
}

void CToolBar::showTip(int index) {
  // The tip is the part of the command's string after its '\n'.
  LPCSTR s = AfxLookupString(m_buttons[size_t(index)].id);
  const char* nl = s ? strchr(s, '\n') : nullptr;
  // "Open a file\nOpen" shows "Open"; a string with no line break, or nothing after it, gives no
  // tip.
  if (!nl || !nl[1]) return;
  const char* tip = nl + 1;
  HFONT f = barFont();
  int w = textWidth(f, tip) + 8, h = textHeight(f) + 4;
  DeleteObject(f);
  RECT r;
  GetItemRect(index, &r);
  POINT at{r.left, r.bottom + 4};
  ClientToScreen(&at);
  m_tip = ::CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, tipClass(), tip, WS_POPUP, at.x, at.y, w, h,
                            m_hWnd, nullptr, nullptr, nullptr);
  // Shown without activation, so the keyboard focus stays where it was.
  if (m_tip) ::ShowWindow(m_tip, SW_SHOWNOACTIVATE);
}

void CToolBar::hideTip() {
  if (m_tip) {
    HWND t = m_tip;
    // Cleared before the window is destroyed, so a message sent during the destruction that leads
    // back here finds nothing left to destroy.
    m_tip = nullptr;
    ::DestroyWindow(t);
  }
}
