// The multi-panel host with a row of hand-drawn tabs below the panel area,
// one per panel, like the sheet tabs of a ledger. The titles come from the
// string whose id is the dialog's template id, each closed by a '|'.
#pragma once

#include <vector>

#include "shell/poly.h"

class CTabbedPoly : public CPolyHost {
 public:
  CTabbedPoly() = default;
  ~CTabbedPoly() override;

  BOOL create(UINT templateId, CWnd* parent, BOOL modal);
  void showPanel(int index) override;
  // Repaints the title area of one tab (a subclass changed its title).
  void invalidateTab(int index);
  // The '|'-terminated titles; a subclass may give others.
  virtual CString getTitles() { return titles_; }

  int tabCount() const { return int(tabs_.size()); }
  // P0-P4 of a tab: a trapezoid hanging below the panel area.
  const POINT* tabShape(int index) const { return tabs_[size_t(index)].p; }
  const RECT& referenceRect() const { return reference_; }

 protected:
  void OnPaint();
  void OnLButtonDown(UINT flags, CPoint point);
  DECLARE_MESSAGE_MAP()

 private:
  struct Tab {
    POINT p[5];
  };
  void layout();
  void drawTabs(HDC dc);

  CString titles_;
  RECT reference_ = {0, 0, 0, 0};
  BOOL layoutPending_ = TRUE;
  HFONT font_ = nullptr;
  std::vector<std::vector<POINT>> frame_;  // the eight frame polylines
  std::vector<Tab> tabs_;
  POINT active_[4] = {};
  int tabTop_ = 0;
};
