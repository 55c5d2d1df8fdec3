// The dialog bar: a child dialog laid out as a control bar.
#include "platform/mfc/dialogbar.h"

#include "platform/base/text1252.h"
#include "platform/mfc/winapp.h"

IMPLEMENT_DYNAMIC(CDialogBar, CControlBar)

namespace {
INT_PTR barDlgProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

const int kBorder = 2;  // an etched edge where the bar meets the frame

// Buttons a user presses are greyed when nothing handles them; other
// controls (edits, lists, labels) hold data and stay as they are.
bool isPushButton(HWND h) {
  char cls[16];
  if (!::GetClassNameA(h, cls, sizeof cls) || compareNoCase1252(cls, "Button") != 0) return false;
  DWORD type = DWORD(::GetWindowLongPtrA(h, GWL_STYLE)) & 0x0F;
  return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}
}  // namespace

CDialogBar::CDialogBar() : m_sizeDefault(0, 0) {}
CDialogBar::~CDialogBar() = default;

BOOL CDialogBar::Create(CWnd* parent, LPCSTR templateName, UINT style, UINT id) {
  const DLGTABLE* found = platformFindDialogTemplate(templateName);
  if (!found || !parent || !parent->m_hWnd || m_hWnd) return FALSE;
  m_dwStyle = style & CBRS_ALL;
  // A child without a frame of its own; visibility is the bar's.
  DLGTABLE table = *found;
  table.style &= ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_BORDER | WS_DLGFRAME |
                   DS_MODALFRAME | WS_VISIBLE | DS_CENTER | DS_CENTERMOUSE);
  table.style |= WS_CHILD | DS_CONTROL | (style & WS_VISIBLE);
  table.exStyle &= ~DWORD(WS_EX_DLGMODALFRAME);
  HWND h = afxCreateDialogWindow(this, &table, parent->m_hWnd, barDlgProc);
  if (!h) return FALSE;
  ::SetWindowLongPtrA(h, GWLP_ID, LONG_PTR(id));
  SetOwner(parent);
  CRect r;
  GetWindowRect(&r);
  m_sizeDefault = CSize(r.Width(), r.Height());
  return TRUE;
}

CSize CDialogBar::CalcFixedLayout(BOOL stretch, BOOL horizontal) {
  CSize s = m_sizeDefault;
  if (m_dwStyle & CBRS_BORDER_TOP) s.cy += kBorder;
  if (m_dwStyle & CBRS_BORDER_BOTTOM) s.cy += kBorder;
  if (m_dwStyle & CBRS_BORDER_LEFT) s.cx += kBorder;
  if (m_dwStyle & CBRS_BORDER_RIGHT) s.cx += kBorder;
  if (stretch) {
    if (horizontal)
      s.cx = 32767;
    else
      s.cy = 32767;
  }
  return s;
}

void CDialogBar::OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) {
  for (HWND c = ::GetWindow(m_hWnd, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
    int id = ::GetDlgCtrlID(c);
    if (id <= 0 || id == IDC_STATIC) continue;
    CCmdUI ui;
    ui.m_nID = UINT(id);
    ui.m_pOther = CWnd::FromHandle(c);
    // A command the bar handles itself counts as handled.
    AFX_CMDHANDLERINFO own{nullptr};
    BOOL ownHandler = OnCmdMsg(UINT(id), CN_COMMAND, &ui, &own);
    ui.DoUpdate(target, disableIfNoHandler && !ownHandler && isPushButton(c));
  }
}

BOOL CDialogBar::PreTranslateMessage(MSG* msg) {
  // Tab, arrows and mnemonics move among the bar's controls.
  if (!m_hWnd || msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return FALSE;
  if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) return FALSE;
  return ::IsDialogMessageA(m_hWnd, msg);
}

LRESULT CDialogBar::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    // What the controls tell their parent is the bar's first, then the
    // owner's: commands reach the frame's handlers as menu commands do.
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_DELETEITEM:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM: {
      LRESULT result = 0;
      if (OnWndMsg(msg, wParam, lParam, &result)) return result;
      if (CWnd* owner = GetOwner(); owner && owner->m_hWnd) return owner->SendMessage(msg, wParam, lParam);
      return DefWindowProc(msg, wParam, lParam);
    }
  }
  return CControlBar::WindowProc(msg, wParam, lParam);
}

void CDialogBar::DoDataExchange(CDataExchange*) {}

BOOL CDialogBar::UpdateData(BOOL saveAndValidate) {
  CDataExchange dx(this, saveAndValidate);
  try {
    DoDataExchange(&dx);
  } catch (CUserException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}
