/*
 * Lays out a scroll bar at the right edge with a column of bitmap buttons above it. OnCreate makes
 * the bar hidden, and OnSize fixes the column's width and places and shows the bar. The subclass
 * sets the button count, loads the bitmaps and calls drawButtons when it paints.
 */
#include "shell/scrollbuttons.h"

#include <algorithm>

IMPLEMENT_DYNAMIC(CScrollButtonsWnd, CWnd)

BEGIN_MESSAGE_MAP(CScrollButtonsWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_SIZE()
END_MESSAGE_MAP()

CScrollButtonsWnd::CScrollButtonsWnd() = default;

CScrollButtonsWnd::~CScrollButtonsWnd() {
  delete[] buttons_;
  delete scrollBar_;
}

// Frees the old bitmaps first; a negative count means none. The bar moves to fit the new column
// only at the next size.
void CScrollButtonsWnd::setButtonCount(int count) {
  delete[] buttons_;
  buttons_ = nullptr;
  buttonCount_ = count > 0 ? count : 0;
  if (buttonCount_) buttons_ = new Button[size_t(buttonCount_)];
}

int CScrollButtonsWnd::columnHeight() const { return (GetSystemMetrics(SM_CYVSCROLL) - 1) * buttonCount_; }

void CScrollButtonsWnd::GetClientRect(LPRECT rect) const {
  CWnd::GetClientRect(rect);
  rect->right -= barWidth_;
}

int CScrollButtonsWnd::OnCreate(LPCREATESTRUCT cs) {
  if (CWnd::OnCreate(cs) == -1) return -1;
  // Hidden until the first size puts it in its column.
  scrollBar_ = new CScrollBar;
  if (!scrollBar_->Create(WS_CHILD | SBS_VERT, CRect(0, 0, 0, 0), this, kScrollBarId)) {
    delete scrollBar_;
    scrollBar_ = nullptr;
    return -1;
  }
  return 0;
}

void CScrollButtonsWnd::OnSize(UINT type, int cx, int cy) {
  // A minimised window keeps its bar where it was.
  if (type == SIZE_RESTORED || type == SIZE_MAXIMIZED) {
    if (!barWidth_) barWidth_ = GetSystemMetrics(SM_CXVSCROLL);
    const int column = columnHeight();
    const int columnX = cx - barWidth_;
    // Starts at the further left of the old and new column, so a widened window also clears the
    // buttons at their old place.
    CRect stale(std::min(lastColumnX_, columnX), 0, 32100, column);
    InvalidateRect(&stale, TRUE);
    lastColumnX_ = columnX;
    if (scrollBar_)
      scrollBar_->SetWindowPos(nullptr, columnX, column - 1, barWidth_, cy - column + 2,
                               SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOZORDER);
    lastHeight_ = cy;
  }
  CWnd::OnSize(type, cx, cy);
}

void CScrollButtonsWnd::drawButtons(CDC* dc, CDC* memDC) {
  if (!buttonCount_ || !dc || !memDC) return;
  CRect client;
  // The full client area is needed here; this class's own GetClientRect leaves the column out.
  CWnd::GetClientRect(&client);
  const int x = client.right - barWidth_;
  CRect column(x, -1, client.right, columnHeight());
  if (!dc->RectVisible(&column)) return;
  // Each button is one arrow height less one high, stacked without gaps so
  // the last ends where the bar begins.
  const int height = GetSystemMetrics(SM_CYVSCROLL) - 1;
  for (int i = 0; i < buttonCount_; ++i) {
    CBitmap& face = buttons_[i].bitmaps[0];
    if (!face.GetSafeHandle()) continue;
    CBitmap* old = memDC->SelectObject(&face);
    // With arrows 17 high and two buttons, the tops are at -1 and 15 and the last ends at 31,
    // where OnSize puts the bar.
    dc->BitBlt(x, -1 + i * height, barWidth_, height, memDC, 0, 0, SRCCOPY);
    memDC->SelectObject(old);
  }
}
