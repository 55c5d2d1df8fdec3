// A window with a vertical scroll bar at its right edge and, above the bar,
// an optional column of bitmap buttons. Outline views build on it: they
// drive the bar, lay their rows out in GetClientRect and paint the buttons
// with drawButtons.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/ctrl.h"
#include "platform/mfc/runtimeclass.h"
#include "platform/mfc/wnd.h"

class CScrollButtonsWnd : public CWnd {
  DECLARE_DYNAMIC(CScrollButtonsWnd)

 public:
  static constexpr UINT kScrollBarId = 0xEA10;

  CScrollButtonsWnd();
  // Frees the button bitmaps and the scroll bar.
  ~CScrollButtonsWnd() override;

  // The client rectangle less the scroll column on the right.
  void GetClientRect(LPRECT rect) const;
  // Copies each button's first bitmap into the column, through memDC; does
  // nothing without buttons or when dc cannot show any of the column.
  void drawButtons(CDC* dc, CDC* memDC);

  CScrollBar* scrollBar() const { return scrollBar_; }
  int buttonCount() const { return buttonCount_; }
  // The client height of the last restore or maximise (0 before any).
  int lastHeight() const { return lastHeight_; }
  // The column's width: 0 until the first size, then the system's bar width.
  int barWidth() const { return barWidth_; }
  // Height of the button column: one system scroll-arrow height less one per button.
  int columnHeight() const;

  afx_msg int OnCreate(LPCREATESTRUCT cs);
  afx_msg void OnSize(UINT type, int cx, int cy);

 protected:
  // Room for count buttons of two bitmaps each (earlier ones are freed);
  // the subclass loads them, the window frees them.
  void setButtonCount(int count);
  CBitmap& buttonBitmap(int index, int which) { return buttons_[index].bitmaps[which]; }

  DECLARE_MESSAGE_MAP()

 private:
  struct Button {
    CBitmap bitmaps[2];
  };
  CScrollBar* scrollBar_ = nullptr;
  int buttonCount_ = 0;
  Button* buttons_ = nullptr;
  // Left edge of the column at the last size: the stretch between the old
  // and the new edge is repainted.
  int lastColumnX_ = 32000;
  int lastHeight_ = 0;
  int barWidth_ = 0;
};
