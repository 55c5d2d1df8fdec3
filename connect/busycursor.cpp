#include "connect/busycursor.h"

CBusyCursor::CBusyCursor(HWND window, LPCSTR cursorId, HINSTANCE instance) {
  previous_ = SetCursor(LoadCursorA(instance, cursorId));
  if (window && IsWindow(window)) {
    SetCapture(window);
    captured_ = window;
  }
}

CBusyCursor::~CBusyCursor() {
  SetCursor(previous_);
  if (captured_ && GetCapture() == captured_) ReleaseCapture();
}
