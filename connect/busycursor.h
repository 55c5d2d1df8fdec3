// A scoped cursor switch: the cursor shows while the object lives (with the
// mouse captured on a window when one is given), and the one before comes
// back when it goes.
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
  HWND captured_ = nullptr;
  HCURSOR previous_ = nullptr;
};
