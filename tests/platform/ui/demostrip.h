// The tool-bar strip of the display demos: three 16 x 15 pictures, a blue,
// a green and a dark square on the button face. The caller deletes it.
#pragma once

#include "platform/ui/winuser.h"

inline HBITMAP makeDemoStrip() {
  HDC screen = ::GetDC(nullptr);
  HBITMAP strip = ::CreateCompatibleBitmap(screen, 48, 15);
  HDC dc = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(dc, strip);
  const COLORREF colors[] = {RGB(0, 0, 255), RGB(0, 160, 0), RGB(64, 64, 64)};
  for (int i = 0; i < 3; ++i) {
    RECT face{i * 16, 0, i * 16 + 16, 15};
    ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_BTNFACE));
    RECT r{i * 16 + 2, 2, i * 16 + 14, 13};
    HBRUSH b = ::CreateSolidBrush(colors[i]);
    ::FillRect(dc, &r, b);
    ::DeleteObject(b);
  }
  ::SelectObject(dc, old);
  ::DeleteDC(dc);
  ::ReleaseDC(nullptr, screen);
  return strip;
}
