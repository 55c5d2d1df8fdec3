// One day's calling schedule as a strip of 96 quarter-hour cells over a
// picture of the day: a click flips a cell, a drag paints the cells it
// crosses with the value of its first, and the right button offers
// whole-day operations. The grid edits its owner's schedule words in place.
#pragma once

#include "connect/changereceiver.h"
#include "platform/mfc/ctrl.h"
#include "shell/bitmaps.h"
#include "shell/bitvector.h"

constexpr UINT kHourGridBitmapId = 9604, kHourGridMenuId = 9605;

class CHourGridEdit : public CEdit {
 public:
  enum : UINT {
    kCmdClearAll = 40002,
    kCmdSetAll = 40003,
    kCmdInvert = 40004,
    kCmdEveryHour = 40005,
    kCmdEvery4Hours = 40006,
    kCmdEvery8Hours = 40007,
  };
  static constexpr int kCells = 96;

  // bitmapId 0 takes the default picture of the day.
  CHourGridEdit(UINT bitmapId, COLORREF cellColour, int margin);
  ~CHourGridEdit() override;

  BOOL attach(UINT id, CWnd* parent);
  void fitToBitmap();
  // A view over the owner's three words; edits land in them at once.
  void setBits(const CBitVectorRef& view);
  void setReadout(CWnd* readout) { readout_ = readout; }
  void setReceiver(CChangeReceiver* receiver) { receiver_ = receiver; }

  // The mouse and the popup, by client x.
  void OnLButtonDown(int x);
  void OnLButtonUp(int x);
  void OnMouseMove(int x, int y);
  void OnRButtonDown(POINT point);
  void OnClearAll();
  void OnSetAll();
  void OnInvertTimes();
  void OnEveryHour() { setEvery(4); }
  void OnEvery4Hours() { setEvery(16); }
  void OnEvery8Hours() { setEvery(32); }

  // The readout text for a pointer x; FALSE when the readout is left as it is.
  BOOL readoutText(int x, CString& text) const;
  BOOL cellSet(int cell) const { return bits_ && bits_->test(DWORD(cell)); }
  int bitmapWidth() const { return width_; }
  int bitmapHeight() const { return height_; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnPaint();

 private:
  BOOL onStrip(int x) const;
  void toggleAt(int x);
  void showReadout(int x);
  void cellRect(int cell, RECT& r) const;
  void setEvery(int step);
  void changed();

  CBitVectorRef* bits_ = nullptr;
  int pressed_ = 0;
  int dragging_ = 0;
  int paintMode_ = 0;
  CBrush cellBrush_;
  CStretchBitmap background_;
  int width_ = 0;
  int height_ = 0;
  CWnd* readout_ = nullptr;
  int margin_;
  int lastX_ = -1;
  // The pointer x the readout tells of, or -1 while it is empty.
  int readoutX_ = -1;
  CChangeReceiver* receiver_ = nullptr;
};
