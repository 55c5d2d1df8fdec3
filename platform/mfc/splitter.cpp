// The static splitter.
#include "platform/mfc/splitter.h"

#include <algorithm>

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/view.h"

IMPLEMENT_DYNAMIC(CSplitterWnd, CWnd)

BEGIN_MESSAGE_MAP(CSplitterWnd, CWnd)
  ON_WM_SIZE()
  ON_WM_PAINT()
  ON_WM_LBUTTONDOWN()
  ON_WM_MOUSEMOVE()
  ON_WM_LBUTTONUP()
  ON_WM_SETCURSOR()
END_MESSAGE_MAP()

CSplitterWnd::CSplitterWnd() = default;
CSplitterWnd::~CSplitterWnd() = default;

// Counts and size tables are filled before CreateEx, because a WM_SIZE during creation runs
// RecalcLayout, which indexes both tables. The window starts out covering the parent's whole
// client area.
BOOL CSplitterWnd::CreateStatic(CWnd* parent, int rows, int cols, DWORD style, UINT id) {
  // IdFromRowCol gives a row sixteen ids, so a seventeenth column would collide: row 0, column 16
  // would get the id of row 1, column 0.
  if (rows < 1 || cols < 1 || rows > 16 || cols > 16 || !parent) return FALSE;
  m_rows = rows;
  m_cols = cols;
  m_rowInfo.assign(size_t(rows), Info{});
  m_colInfo.assign(size_t(cols), Info{});
  LPCSTR cls = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW), GetSysColorBrush(COLOR_BTNFACE));
  CRect r;
  parent->GetClientRect(&r);
  return CreateEx(0, cls, nullptr, style | WS_CHILD | WS_CLIPCHILDREN, 0, 0, r.Width(), r.Height(), parent->m_hWnd,
                  reinterpret_cast<HMENU>(uintptr_t(id)));
}

BOOL CSplitterWnd::CreateView(int row, int col, const CRuntimeClass* viewClass, SIZE initial,
                              CCreateContext* context) {
  if (row < 0 || row >= m_rows || col < 0 || col >= m_cols || !viewClass) return FALSE;
  // CreateObject gives null for a class without a factory, and the cast gives null for an object
  // that is not a window; delete accepts a null pointer too.
  CObject* o = viewClass->CreateObject();
  auto* w = dynamic_cast<CWnd*>(o);
  if (!w) {
    delete o;
    return FALSE;
  }
  // The size belongs to the whole row or column, so a pane created later in the same one
  // overwrites it.
  m_rowInfo[size_t(row)].ideal = initial.cy;
  m_colInfo[size_t(col)].ideal = initial.cx;
  // Views delete themselves when their window goes, also when creation fails.
  if (!w->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, initial.cx, initial.cy), this,
                 UINT(IdFromRowCol(row, col)), context))
    return FALSE;
  if (m_hWnd) RecalcLayout();
  return TRUE;
}

// The splitter keeps no pane pointers. It looks them up by child id, and RecalcLayout skips a cell
// that yields null.
CWnd* CSplitterWnd::GetPane(int row, int col) const {
  return CWnd::FromHandlePermanent(::GetDlgItem(m_hWnd, IdFromRowCol(row, col)));
}

// Stores the sizes only; nothing moves until RecalcLayout runs.
void CSplitterWnd::SetRowInfo(int row, int ideal, int min) {
  if (row < 0 || row >= m_rows) return;
  m_rowInfo[size_t(row)].ideal = ideal;
  m_rowInfo[size_t(row)].min = min;
}

// Reports the size the last layout gave, not the ideal. With a bad index both outputs stay
// untouched, so the caller should initialise them.
void CSplitterWnd::GetRowInfo(int row, int& current, int& min) const {
  if (row < 0 || row >= m_rows) return;
  current = m_rowInfo[size_t(row)].current;
  min = m_rowInfo[size_t(row)].min;
}

void CSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
  if (col < 0 || col >= m_cols) return;
  m_colInfo[size_t(col)].ideal = ideal;
  m_colInfo[size_t(col)].min = min;
}

void CSplitterWnd::GetColumnInfo(int col, int& current, int& min) const {
  if (col < 0 || col >= m_cols) return;
  current = m_colInfo[size_t(col)].current;
  min = m_colInfo[size_t(col)].min;
}

// Every pane but the last gets its ideal size while there is room; the last
// takes the rest. A pane that would fall below its minimum gets nothing.
void CSplitterWnd::layoutAxis(std::vector<Info>& info, int total) {
  // Bars are paid for first, even beside a hidden pane. With a total of 306 and two panes, left is
  // 300; an ideal of 100 then gives 100 and 200.
  int left = total - kBar * int(info.size() - 1);
  for (size_t i = 0; i < info.size(); ++i) {
    int want = i + 1 == info.size() ? left : std::min(info[i].ideal, left);
    // With an ideal of 30 and a minimum of 50 the pane gets 0, and the space stays in left for the
    // panes after it.
    if (want < info[i].min) want = 0;
    info[i].current = std::max(want, 0);
    left -= info[i].current;
  }
}

void CSplitterWnd::RecalcLayout() {
  if (!m_hWnd) return;
  CRect r;
  GetClientRect(&r);
  layoutAxis(m_rowInfo, r.Height());
  layoutAxis(m_colInfo, r.Width());
  int y = 0;
  for (int row = 0; row < m_rows; ++row) {
    int x = 0;
    int h = m_rowInfo[size_t(row)].current;
    for (int col = 0; col < m_cols; ++col) {
      int w = m_colInfo[size_t(col)].current;
      if (CWnd* p = GetPane(row, col)) {
        p->MoveWindow(x, y, w, h);
        // SW_SHOWNA shows the pane without activating it, so a layout does not disturb the active
        // window.
        p->ShowWindow(w > 0 && h > 0 ? SW_SHOWNA : SW_HIDE);
      }
      x += w + kBar;
    }
    y += h + kBar;
  }
  Invalidate();
}

void CSplitterWnd::OnSize(UINT type, int, int) {
  if (type != SIZE_MINIMIZED) RecalcLayout();
}

void CSplitterWnd::OnPaint() {
  CPaintDC dc(this);
  CRect r;
  GetClientRect(&r);
  // The bars: button face with a raised edge.
  int y = 0;
  // The walk adds up the same sizes and bar widths as RecalcLayout, so the bars land in the gaps
  // between panes. The last row has no bar after it.
  for (int row = 0; row + 1 < m_rows; ++row) {
    y += m_rowInfo[size_t(row)].current;
    RECT b{r.left, y, r.right, y + kBar};
    ::FillRect(dc.m_hDC, &b, GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(dc.m_hDC, &b, EDGE_RAISED, BF_TOP | BF_BOTTOM);
    y += kBar;
  }
  int x = 0;
  for (int col = 0; col + 1 < m_cols; ++col) {
    x += m_colInfo[size_t(col)].current;
    RECT b{x, r.top, x + kBar, r.bottom};
    ::FillRect(dc.m_hDC, &b, GetSysColorBrush(COLOR_BTNFACE));
    ::DrawEdge(dc.m_hDC, &b, EDGE_RAISED, BF_LEFT | BF_RIGHT);
    x += kBar;
  }
}

// A press where two bars cross sets both indexes, and both axes then drag together. With a first
// row of 100, y from 100 to 105 hits its bar.
void CSplitterWnd::OnLButtonDown(UINT, CPoint p) {
  int y = 0;
  for (int row = 0; row + 1 < m_rows; ++row) {
    y += m_rowInfo[size_t(row)].current;
    if (p.y >= y && p.y < y + kBar) m_dragRow = row;
    y += kBar;
  }
  int x = 0;
  for (int col = 0; col + 1 < m_cols; ++col) {
    x += m_colInfo[size_t(col)].current;
    if (p.x >= x && p.x < x + kBar) m_dragCol = col;
    x += kBar;
  }
  // Capture keeps the moves coming while the pointer is over a pane or outside the window.
  if (m_dragRow >= 0 || m_dragCol >= 0) SetCapture();
}

void CSplitterWnd::OnMouseMove(UINT, CPoint p) {
  if (m_dragRow < 0 && m_dragCol < 0) return;
  if (m_dragRow >= 0) {
    int before = 0;
    // The new ideal is the pointer's distance from the start of the pane before the bar. With a
    // first column of 100 and bar 1 dragged to x 200, before is 106 and the ideal becomes 94.
    // Minimums are left to layoutAxis.
    for (int row = 0; row < m_dragRow; ++row) before += m_rowInfo[size_t(row)].current + kBar;
    m_rowInfo[size_t(m_dragRow)].ideal = std::max(0, int(p.y) - before);
  }
  if (m_dragCol >= 0) {
    int before = 0;
    for (int col = 0; col < m_dragCol; ++col) before += m_colInfo[size_t(col)].current + kBar;
    m_colInfo[size_t(m_dragCol)].ideal = std::max(0, int(p.x) - before);
  }
  RecalcLayout();
}

void CSplitterWnd::OnLButtonUp(UINT, CPoint) {
  // The indexes tell whether a drag took the capture; at -1 they make OnMouseMove ignore later
  // moves.
  if (m_dragRow >= 0 || m_dragCol >= 0) ::ReleaseCapture();
  m_dragRow = m_dragCol = -1;
}

BOOL CSplitterWnd::OnSetCursor(CWnd* wnd, UINT hitTest, UINT) {
  // Only over the bars, which are the splitter's own area; the panes keep theirs.
  if (wnd == this && hitTest == HTCLIENT) {
    ::SetCursor(::LoadCursorA(nullptr, m_rows > 1 ? IDC_SIZENS : IDC_SIZEWE));
    // TRUE ends the handling of WM_SETCURSOR, so the class arrow does not replace this cursor.
    return TRUE;
  }
  return FALSE;
}
