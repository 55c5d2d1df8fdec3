/*
 * Lets the static paint its text, then draws the etched lines beside it on the parent's device
 * context, because they lie outside the control once it has shrunk to its text. The first paint
 * stores the original right edge and later ones draw up to it.
 */
#include "shell/groupheader.h"

#include <string>

#include "shell/uiresources.h"

LRESULT CGroupHeaderStatic::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CStatic::WindowProc(msg, wParam, lParam);
  // A frameless static is not always asked to paint its frame, so the lines
  // come with every paint of the text as well.
  if ((msg == WM_NCPAINT || msg == WM_PAINT) && m_hWnd && ::IsWindow(m_hWnd)) drawHeader();
  return result;
}

HFONT groupHeaderFont() {
  if (currentUiResources)
    if (HGDIOBJ bold = currentUiResources->boldFont()->GetSafeHandle()) return static_cast<HFONT>(bold);
  // Before the shared set is made: the same face, "MS Sans Serif" bold at
  // 6 points on a 96 dots-per-inch screen.
  static HFONT font = ::CreateFontA(-(96 * 6 / 72), 0, 0, 0, FW_BOLD, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                                    "MS Sans Serif");
  // Made once and kept for later calls, so callers must not delete it. The height works out as -8;
  // negative means character height, without internal leading.
  return font;
}

void CGroupHeaderStatic::drawHeader() {
  HWND parent = ::GetParent(m_hWnd);
  if (!parent) return;
  RECT r;
  ::GetWindowRect(m_hWnd, &r);
  ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
  int middle = (r.top + r.bottom) / 2;
  int n = ::GetWindowTextLengthA(m_hWnd);
  std::string text(size_t(n) + 1, '\0');
  n = ::GetWindowTextA(m_hWnd, text.data(), n + 1);
  HDC dc = ::GetDC(parent);
  if (!dc) return;
  HGDIOBJ oldFont = ::SelectObject(dc, groupHeaderFont());
  SIZE extent{};
  ::GetTextExtentPoint32A(dc, text.c_str(), n, &extent);
  ::SelectObject(dc, oldFont);
  int textEnd = r.left + extent.cx + 1;
  // Zero marks the first paint. The edge must be stored before the control shrinks, since
  // afterwards r.right is only the end of the text.
  if (!m_fullRight) {
    m_fullRight = r.right;
    ::SetWindowPos(m_hWnd, nullptr, r.left, r.top, textEnd - r.left, r.bottom - r.top,
                   SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  HPEN shadow = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNSHADOW));
  HPEN light = ::CreatePen(PS_SOLID, 0, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ oldPen = ::SelectObject(dc, shadow);
  // A shadow line with a highlight line one pixel below it gives the etched look.
  for (int pass = 0; pass < 2; ++pass) {
    int y = middle + pass;
    if (pass == 1) ::SelectObject(dc, light);
    ::MoveToEx(dc, r.left - 8, y, nullptr);
    ::LineTo(dc, r.left - 3, y);
    ::MoveToEx(dc, textEnd, y, nullptr);
    ::LineTo(dc, m_fullRight, y);
  }
  ::SelectObject(dc, oldPen);
  ::DeleteObject(shadow);
  ::DeleteObject(light);
  ::ReleaseDC(parent, dc);
  // Takes the right-hand line's area out of the parent's pending update, so that the parent does
  // not erase it.
  RECT right{textEnd, r.top, m_fullRight, r.bottom};
  ::ValidateRect(parent, &right);
}
