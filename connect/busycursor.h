// A scoped cursor switch: the cursor shows while the object lives, and the
// one before comes back when it goes. Given a window, the cursor stays over
// that window (its whole top-level window, frame included) however the
// mouse moves; the mouse is not captured, so the window's close box and its
// Cancel still answer while the object lives (a wait for the server, most
// often).
#pragma once

#include "platform/ui/winuser.h"

class CBusyCursor {
 public:
  // cursorId: a cursor of instance, or a system cursor (IDC_WAIT) with a
  // null instance.
  CBusyCursor(HWND window, LPCSTR cursorId, HINSTANCE instance);
  ~CBusyCursor();
  CBusyCursor(const CBusyCursor&) = delete;
  CBusyCursor& operator=(const CBusyCursor&) = delete;

 private:
  HWND window_ = nullptr;
  unsigned serial_ = 0;  // which hold on window_ is this one's
  HCURSOR previous_ = nullptr;
};
