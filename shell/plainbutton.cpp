/*
 * Lets the base button handle each message first, then draws over its corners directly, outside
 * the paint cycle.
 */
#include "shell/plainbutton.h"

LRESULT CPlainButton::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = CButton::WindowProc(msg, wParam, lParam);
  // The base handling may have destroyed the window, so it is checked again before drawing.
  if ((msg == WM_KILLFOCUS || msg == WM_PAINT || msg == BM_SETSTATE) && m_hWnd && ::IsWindow(m_hWnd))
    blackenCorners();
  return result;
}

void CPlainButton::blackenCorners() {
  RECT r;
  ::GetClientRect(m_hWnd, &r);
  if (r.right <= 0 || r.bottom <= 0) return;
  HDC dc = ::GetDC(m_hWnd);
  if (!dc) return;
  const COLORREF black = RGB(0, 0, 0);
  ::SetPixel(dc, 0, 0, black);
  ::SetPixel(dc, r.right - 1, 0, black);
  ::SetPixel(dc, r.right - 1, r.bottom - 1, black);
  ::SetPixel(dc, 0, r.bottom - 1, black);
  ::ReleaseDC(m_hWnd, dc);
}
