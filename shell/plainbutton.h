// A push button whose four corner pixels are black, so it sits square on
// the bars and panels that use it.
#pragma once

#include "platform/mfc/ctrl.h"

class CPlainButton : public CButton {
 public:
  CPlainButton() = default;

 protected:
  // After the button's own handling of WM_KILLFOCUS, WM_PAINT and
  // BM_SETSTATE, the corners are blackened again.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void blackenCorners();
};
