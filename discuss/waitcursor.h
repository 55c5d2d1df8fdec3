// The wait cursor for the extent of a synchronous check or load.
#pragma once

#include "platform/ui/winuser.h"

class CComposeWaitCursor {
 public:
  CComposeWaitCursor() : previous_(SetCursor(LoadCursorA(nullptr, IDC_WAIT))) {}
  ~CComposeWaitCursor() { SetCursor(previous_); }
  CComposeWaitCursor(const CComposeWaitCursor&) = delete;
  CComposeWaitCursor& operator=(const CComposeWaitCursor&) = delete;

 private:
  HCURSOR previous_;
};
