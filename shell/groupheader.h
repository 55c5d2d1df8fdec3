// A static that shows its text as a group title between etched lines: a
// short line before the text and one from the text to the control's
// original right edge.
#pragma once

#include "platform/mfc/ctrl.h"

class CGroupHeaderStatic : public CStatic {
 public:
  CGroupHeaderStatic() = default;

  // The right edge (parent client coordinates) the lines reach; 0 until
  // the first paint, which shrinks the control to its text.
  int fullRightEdge() const { return m_fullRight; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void drawHeader();
  int m_fullRight = 0;
};

// The bold font the headers are measured in.
HFONT groupHeaderFont();
