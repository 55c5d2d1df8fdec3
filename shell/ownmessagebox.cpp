#include "shell/ownmessagebox.h"

#include <algorithm>
#include <mutex>

#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/menu.h"
#include "shell/messagebox.h"
#include "shell/ownboxlayout.h"
#include "shell/strings.h"

namespace {

// Position and size are replaced by the layout. The text is shown without
// '&' prefixes because it is measured that way: a server's "Tom & Jerry"
// must read as sent.
const DLGITEMTABLE kOwnBoxItems[] = {
    {"Static", "", kOwnBoxTextId, 4, 4, 100, 8, SS_LEFT | SS_NOPREFIX, 0, nullptr},
    {"Static", "", kOwnBoxIconId, 4, 4, 20, 20, SS_ICON, DLGITEM_HIDDEN, nullptr},
};
const DLGTABLE kOwnBoxTemplate = {int(kOwnBoxTemplateId), nullptr,
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
                                  0, 0, 180, 60, "Error", nullptr, 8, "Helv", kOwnBoxItems,
                                  int(sizeof kOwnBoxItems / sizeof kOwnBoxItems[0])};

std::once_flag templateAdded;

CString resolve(LPCSTR textOrId) {
  CString s;
  if (!textOrId) return s;
  if (IS_INTRESOURCE(textOrId)) {
    s.LoadString(UINT(reinterpret_cast<ULONG_PTR>(textOrId)));
    return s;
  }
  return CString(textOrId);
}

int textWidth(HDC dc, const CString& text) {
  SIZE size{};
  if (!text.IsEmpty()) GetTextExtentPoint32A(dc, text, text.GetLength(), &size);
  return size.cx;
}

}  // namespace

COwnMessageBox::COwnMessageBox(CWnd* parent, LPCSTR text, LPCSTR caption, UINT type, const LPCSTR* buttonTexts,
                               const UINT* buttonIds, UINT iconId, HWND* boxWindow)
    : CDialog3D(kOwnBoxTemplateId, parent),
      m_text(resolve(text)),
      m_caption(resolve(caption)),
      m_type(type),
      m_iconId(iconId),
      m_boxWindow(boxWindow),
      m_hasIcon((type & 0xF0) != 0) {
  addShellStrings();
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kOwnBoxTemplate, 1); });
  if (buttonTexts && buttonIds) {
    for (int i = 0; i < kOwnBoxMaxButtons && buttonIds[i] && buttonTexts[i]; ++i) {
      m_buttonTexts.push_back(resolve(buttonTexts[i]));
      m_buttonIds.push_back(buttonIds[i]);
    }
  }
  // A custom list with nothing in it would leave a box nobody can close.
  if (m_buttonIds.empty()) {
    m_buttonTexts.clear();
    m_buttonIds = ownBoxStandardButtons(type);
  }
  m_hasCancel = ownBoxHasCancel(m_buttonIds);
}

BOOL COwnMessageBox::OnInitDialog() {
  CDialog3D::OnInitDialog();
  HWND textCtl = ::GetDlgItem(m_hWnd, kOwnBoxTextId);
  HDC dc = textCtl ? ::GetDC(textCtl) : nullptr;
  if (!dc) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  if (m_boxWindow) *m_boxWindow = m_hWnd;

  // Measured in the context's own (system) font; the controls show the
  // dialog's smaller font, so everything fits with room to spare.
  TEXTMETRICA tm{};
  GetTextMetricsA(dc, &tm);
  m_lineHeight = tm.tmHeight + tm.tmExternalLeading;
  m_margin = 2 * tm.tmAveCharWidth;

  if (!m_caption.IsEmpty()) {
    SetWindowText(m_caption);
    m_captionWidth = 2 * m_margin + textWidth(dc, m_caption);
  }
  if (m_text.IsEmpty()) {
    ::ReleaseDC(textCtl, dc);
    EndDialog(IDCANCEL);
    return FALSE;
  }
  RECT r = {0, 0, ::GetSystemMetrics(SM_CXFULLSCREEN) * 6 / 10, 0};
  // A server's word wider than that line is broken, so that the box wraps
  // it and stays on the screen.
  m_text = platformBreakLongWords(dc, m_text, r.right).c_str();
  DrawTextA(dc, m_text, m_text.GetLength(), &r, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
  m_textWidth = r.right - r.left + 10;
  m_textHeight = r.bottom - r.top;
  ::SetWindowTextA(textCtl, m_text);

  setIcon();
  layout(dc);
  ::ReleaseDC(textCtl, dc);
  return FALSE;
}

void COwnMessageBox::setIcon() {
  HWND iconCtl = ::GetDlgItem(m_hWnd, kOwnBoxIconId);
  if (!iconCtl) return;
  if (!m_hasIcon) {
    ::ShowWindow(iconCtl, SW_HIDE);
    return;
  }
  HICON icon = m_iconId ? ::LoadIconA(AfxGetInstanceHandle(), MAKEINTRESOURCEA(m_iconId)) : nullptr;
  if (!icon) icon = ::LoadIconA(nullptr, MAKEINTRESOURCEA(ownBoxSystemIcon(m_type)));
  ::SendMessageA(iconCtl, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  ::ShowWindow(iconCtl, SW_SHOW);
}

void COwnMessageBox::makeButtons(HDC measure, HFONT font) {
  const bool standard = m_buttonTexts.empty();
  const int height = m_lineHeight * 7 / 5;
  const int least = LOWORD(::GetDialogBaseUnits()) * 30 / 4;
  std::vector<UINT> made;
  for (size_t i = 0; i < m_buttonIds.size(); ++i) {
    CString text;
    if (standard)
      text.LoadString(kButtonCaptionBase + m_buttonIds[i]);
    else
      text = m_buttonTexts[i];
    int width = std::max(least, m_margin + textWidth(measure, text));
    HWND b = ::CreateWindowExA(0, "Button", text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 0, 0, width,
                               height, m_hWnd, reinterpret_cast<HMENU>(ULONG_PTR(m_buttonIds[i])),
                               AfxGetInstanceHandle(), nullptr);
    // A button that cannot be made is left out; the layout counts only those made.
    if (!b) continue;
    if (standard) ::SendMessageA(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    m_buttons.push_back(b);
    made.push_back(m_buttonIds[i]);
  }
  m_buttonIds = made;
  m_hasCancel = ownBoxHasCancel(m_buttonIds);
  if (!m_hasCancel) ::DeleteMenu(::GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
}

void COwnMessageBox::layout(HDC measure) {
  HFONT font = reinterpret_cast<HFONT>(::SendMessageA(m_hWnd, WM_GETFONT, 0, 0));
  makeButtons(measure, font);
  if (m_buttons.empty()) {
    // Nothing could answer the box.
    EndDialog(IDCANCEL);
    return;
  }

  OwnBoxMetrics m{};
  m.margin = m_margin;
  m.lineHeight = m_lineHeight;
  m.textWidth = m_textWidth;
  m.textHeight = m_textHeight;
  m.captionWidth = m_captionWidth;
  m.hasIcon = m_hasIcon;
  m.cxIcon = ::GetSystemMetrics(SM_CXICON);
  m.cyIcon = ::GetSystemMetrics(SM_CYICON);
  m.cxDlgFrame = ::GetSystemMetrics(SM_CXDLGFRAME);
  m.cyDlgFrame = ::GetSystemMetrics(SM_CYDLGFRAME);
  m.cyCaption = ::GetSystemMetrics(SM_CYCAPTION);
  m.cxSize = ::GetSystemMetrics(SM_CXSIZE);
  m.cxFullScreen = ::GetSystemMetrics(SM_CXFULLSCREEN);
  m.cyFullScreen = ::GetSystemMetrics(SM_CYFULLSCREEN);
  std::vector<int> widths;
  for (HWND b : m_buttons) {
    RECT r;
    ::GetWindowRect(b, &r);
    widths.push_back(r.right - r.left);
  }
  const OwnBoxLayout l = layoutOwnBox(m, widths, m_type);

  int x = l.x, y = l.y;
  // A box that belongs to a window shows over it, whole on the screen, not
  // in the screen's middle away from what it asks about.
  HWND owner = ::GetWindow(m_hWnd, GW_OWNER);
  if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) {
    RECT o;
    ::GetWindowRect(owner, &o);
    const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
    x = std::clamp<int>((o.left + o.right - l.width) / 2, 0, std::max(0, screenW - l.width));
    y = std::clamp<int>((o.top + o.bottom - l.height) / 2, 0, std::max(0, screenH - l.height));
  }
  ::SetWindowPos(m_hWnd, nullptr, x, y, l.width, l.height, SWP_NOZORDER | SWP_NOREDRAW);
  for (size_t i = 0; i < m_buttons.size(); ++i)
    ::MoveWindow(m_buttons[i], l.buttonX[i], l.buttonY, widths[i], l.buttonHeight, FALSE);
  ::MoveWindow(::GetDlgItem(m_hWnd, kOwnBoxTextId), l.textX, l.textY, m_textWidth, m_textHeight, FALSE);
  if (m_hasIcon) ::MoveWindow(::GetDlgItem(m_hWnd, kOwnBoxIconId), l.iconX, l.iconY, m.cxIcon, m.cyIcon, FALSE);

  ShowWindow(SW_SHOW);
  // Showing gives the first button the focus and with it the default look;
  // only the type's default button keeps that look.
  for (size_t i = 0; i < m_buttons.size(); ++i)
    ::SendMessageA(m_buttons[i], BM_SETSTYLE, int(i) == l.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, FALSE);
  if (l.focusButton >= 0) ::SetFocus(m_buttons[size_t(l.focusButton)]);
}

BOOL COwnMessageBox::OnCommand(WPARAM wParam, LPARAM) {
  const UINT id = LOWORD(wParam);
  // Escape and the Close item arrive as IDCANCEL: they end only a box with
  // a Cancel button. A custom button ends the box with its own id.
  const bool ownButton = id != IDCANCEL && std::find(m_buttonIds.begin(), m_buttonIds.end(), id) != m_buttonIds.end();
  if (ownBoxCommandEnds(id, m_hasCancel) || ownButton) EndDialog(int(id));
  return TRUE;
}
