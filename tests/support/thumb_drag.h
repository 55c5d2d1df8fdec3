// Drags the thumb of a window's own scroll bar as the mouse would: the
// button goes down at one point of the screen and up at another. The drag
// runs its own message loop, which finds the move and the release queued.
#pragma once

#include "platform/ui/winuser.h"

namespace tmtest {

inline void dragWindowThumb(HWND window, int hit, POINT from, POINT to) {
  SetCursorPos(to.x, to.y);
  PostMessageA(window, WM_MOUSEMOVE, MK_LBUTTON, 0);
  PostMessageA(window, WM_LBUTTONUP, 0, 0);
  SendMessageA(window, WM_NCLBUTTONDOWN, WPARAM(hit), MAKELPARAM(from.x, from.y));
}

}  // namespace tmtest
