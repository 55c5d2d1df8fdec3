// The small captioned frame a floating control bar sits in. It belongs to
// the frame the bar docks to (its owner), shows and hides with its bar, and
// its caption moves it: dropped over an edge of the owner the bar docks
// there; a double click on the caption docks the bar where it was last.
// Closing it hides the bar.
#pragma once

#include "platform/mfc/frame.h"

class CControlBar;

class CMiniDockFrameWnd : public CMiniFrameWnd {
  DECLARE_DYNCREATE(CMiniDockFrameWnd)

 public:
  // A hidden frame around bar (which the caller moves in) at point, owned
  // by dockSite.
  BOOL Create(CFrameWnd* dockSite, CControlBar* bar, POINT point);
  CControlBar* GetBar() const;
  CFrameWnd* GetDockSite() const { return m_pDockSite; }
  BOOL IsMoving() const { return m_moving; }
  // Starts moving the frame by the mouse pressed at point (screen); moved:
  // the mouse is already on its way (the bar was just dragged off an edge).
  void BeginMove(POINT point, BOOL moved);
  // Sizes the frame to its bar laid out along a top edge.
  void RecalcLayout(BOOL notify = TRUE) override;

  afx_msg void OnClose();
  afx_msg LRESULT OnNcLButtonDown(WPARAM hit, LPARAM point);
  afx_msg LRESULT OnNcLButtonDblClk(WPARAM hit, LPARAM point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnLButtonDblClk(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg void OnCancelMode();
  afx_msg void OnCaptureChanged(CWnd* other);

 private:
  void endMove(POINT screen, BOOL drop);
  bool onCaption(CPoint point, LPARAM* screen);
  CFrameWnd* m_pDockSite = nullptr;
  bool m_moving = false;
  bool m_moved = false;  // further than a click's wobble
  POINT m_moveStart{0, 0};  // screen
  POINT m_frameStart{0, 0};
  DECLARE_MESSAGE_MAP()
};
