// A static splitter: a grid of panes (views) fixed at creation, with bars
// between them that the user can drag. Rows and columns keep an ideal and
// a minimum size; a pane below its minimum is hidden.
#pragma once

#include <vector>

#include "platform/mfc/frame.h"

class CSplitterWnd : public CWnd {
  DECLARE_DYNAMIC(CSplitterWnd)

 public:
  CSplitterWnd();
  ~CSplitterWnd() override;

  BOOL CreateStatic(CWnd* parent, int rows, int cols, DWORD style = WS_CHILD | WS_VISIBLE,
                    UINT id = AFX_IDW_PANE_FIRST);
  // Makes the pane's view from its class, with the frame's context.
  virtual BOOL CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial,
                          CCreateContext* context);
  CWnd* GetPane(int row, int col) const;
  int IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + row * 16 + col; }
  int GetRowCount() const { return m_rows; }
  int GetColumnCount() const { return m_cols; }
  void SetRowInfo(int row, int ideal, int min);
  void GetRowInfo(int row, int& current, int& min) const;
  void SetColumnInfo(int col, int ideal, int min);
  void GetColumnInfo(int col, int& current, int& min) const;
  virtual void RecalcLayout();

  afx_msg void OnSize(UINT type, int cx, int cy);
  afx_msg void OnPaint();
  afx_msg void OnLButtonDown(UINT flags, CPoint point);
  afx_msg void OnMouseMove(UINT flags, CPoint point);
  afx_msg void OnLButtonUp(UINT flags, CPoint point);
  afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);

  static const int kBar = 6;  // width of the bar between panes

 protected:
  struct Info {
    int ideal = 0, min = 0, current = 0;
  };
  std::vector<Info> m_rowInfo, m_colInfo;
  int m_rows = 0, m_cols = 0;
  int m_dragRow = -1, m_dragCol = -1;  // the bar being dragged (below/after this index)
  void layoutAxis(std::vector<Info>& info, int total);
  DECLARE_MESSAGE_MAP()
};
