// A window that accepts drops: register a drop target for it, and while a
// drag (COleDataSource::DoDragDrop) passes over it the target hears, in
// client coordinates of the window:
//   OnDragEnter when the mouse comes in, then for every move, key change or
//   pause OnDragScroll and, when that answers DROPEFFECT_NONE, OnDragOver;
//   OnDragLeave when the mouse goes elsewhere, the drag is cancelled, or the
//   last answer was DROPEFFECT_NONE at the release;
//   OnDrop at the release when the last answer allowed a drop.
// The key state is the mouse and modifier flags (MK_LBUTTON, MK_SHIFT,
// MK_CONTROL ...). Answers are masked by the effects the source allows.
// A drop may run a nested loop of its own (a question to the user).
#pragma once

#include "platform/mfc/geometry.h"
#include "platform/mfc/wnd.h"
#include "platform/ole/oledata.h"

class COleDropTarget : public CCmdTarget {
 public:
  COleDropTarget();
  ~COleDropTarget() override;

  // FALSE when the window is gone or already has a target.
  BOOL Register(CWnd* wnd);
  void Revoke();
  HWND registeredWindow() const { return hwnd_; }

  virtual DROPEFFECT OnDragEnter(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual DROPEFFECT OnDragOver(CWnd* wnd, COleDataObject* data, DWORD keyState, CPoint point);
  virtual void OnDragLeave(CWnd* wnd);
  virtual BOOL OnDrop(CWnd* wnd, COleDataObject* data, DROPEFFECT effect, CPoint point);
  virtual DROPEFFECT OnDragScroll(CWnd* wnd, DWORD keyState, CPoint point);

  // The target registered for the window or its nearest ancestor that has
  // one, or null.
  static COleDropTarget* targetAt(HWND hwnd);

 private:
  HWND hwnd_ = nullptr;
};
