// How an outline view moves its focus row and scrolls. It never knows the
// height of the whole outline: every step works from the first or last
// line, measuring the rows it brings in and letting the items tell how far
// one step moves a tall row.
#include <algorithm>
#include <memory>

#include "discuss/outlineview.h"
#include "items/rowpaint.h"
#include "platform/ui/controls.h"

namespace {

constexpr UINT kPageDownRetryMs = 72;

}  // namespace

// --- messages ---------------------------------------------------------------------------

void COutlineView::OnKeyDown(UINT ch, UINT repeat, UINT flags) {
  // While a device context is bound, rows are being drawn or measured, so the key moves nothing
  // but still reaches the base class.
  if (!dc_) {
    switch (ch) {
      case VK_PRIOR:
        pageUp(focusItem_.get(), TRUE);
        break;
      case VK_NEXT:
        pageDown(focusItem_.get(), TRUE);
        break;
      case VK_END:
        goToEnd();
        break;
      case VK_HOME:
        goToHome();
        break;
      case VK_UP:
        moveFocusUp();
        break;
      case VK_DOWN:
        moveFocusDown();
        break;
      default:
        break;
    }
  }
  CScrollButtonsWnd::OnKeyDown(ch, repeat, flags);
}

void COutlineView::OnVScroll(UINT code, UINT pos, CScrollBar* bar) {
  if (!source_ || dc_) return;
  switch (code) {
    case SB_LINEUP:
      lineUp();
      break;
    case SB_LINEDOWN:
      lineDown();
      break;
    case SB_PAGEUP:
      // The temporary reference keeps the item alive for the whole call, though paging may delete
      // the line that held it.
      if (COutlineLine* f = lines_.first()) pageUp(CItemRef(f->item).get(), FALSE);
      break;
    case SB_PAGEDOWN:
      if (COutlineLine* l = lines_.last()) {
        CItemRef item = l->item;
        pageDown(item.get(), FALSE);
      }
      break;
    case SB_THUMBPOSITION: {
      // A list of more than 32 767 rows: the bar knows the whole row number.
      CScrollBar* control = bar ? bar : scrollBar();
      const int row = control ? scrollThumbPos(control->m_hWnd, SB_CTL, int(pos)) : int(pos);
      CItemRef item;
      if (itemAtRow(row, item)) scrollToTop(item.get(), 0);
      break;
    }
    default:
      // No live tracking: the rows follow when the thumb is let go.
      break;
  }
}

void COutlineView::OnLButtonDown(UINT flags, CPoint point) { onButtonDown(point, TRUE); }
void COutlineView::OnRButtonDown(UINT flags, CPoint point) { onButtonDown(point, FALSE); }

void COutlineView::OnLButtonDblClk(UINT flags, CPoint point) {
  const int line = lineFromPoint(point);
  if (line >= 0 && line == focusLine_) openLine(point.x, point.y, line);
}

void COutlineView::OnSetFocus(CWnd* old) {
  if (source_ && focusLine_ >= 0 && !dc_ && acceptItem(focusItem_.get(), 0, FALSE)) redrawLine(kPaintFocus, focusLine_);
  CScrollButtonsWnd::OnSetFocus(old);
}

void COutlineView::OnKillFocus(CWnd* next) {
  if (source_ && focusLine_ >= 0 && !dc_ && acceptItem(focusItem_.get(), 0, FALSE))
    redrawLine(kPaintFocusInactive, focusLine_);
  CScrollButtonsWnd::OnKillFocus(next);
}

void COutlineView::onButtonDown(CPoint point, BOOL left) {
  const int line = lineFromPoint(point);
  const BOOL hadFocus = ::GetFocus() == m_hWnd;
  if (!dc_ && line >= 0) {
    if (left || line == focusLine_) {
      BOOL redraw;
      {
        CClientDC dc(this);
        redraw = clickLine(&dc, line, point, left);
      }
      if (redraw || (!hadFocus && focusLine_ >= 0)) redrawLine(kPaintFocus, focusLine_);
    } else {
      // A right click elsewhere marks the row for its menu; the focus stays.
      contextItem_ = lines_.at(line)->item;
      contextMarked_ = TRUE;
      redrawLine(kPaintContext, line);
    }
  }
  if (!hadFocus && m_hWnd) SetFocus();
}

// --- measuring and moving -----------------------------------------------------------------

BOOL COutlineView::bindForMeasuring(std::unique_ptr<CClientDC>& client) {
  // One binding serves a whole loop of measureRow calls. TRUE obliges the caller to call endDraw
  // while client is still alive; FALSE means that a context was bound already or there is no
  // window.
  if (dc_ || !m_hWnd) return FALSE;
  client = std::make_unique<CClientDC>(this);
  beginDraw(client.get());
  return TRUE;
}

// Measures by a trial paint in kPaintMeasure mode from y 0, so that y ends as the row's height.
// The caller owns the returned line and either deletes it or hands it to lines_. Without an item
// or a window the result is null and the height 0.
COutlineLine* COutlineView::measureRow(CItem* item, int& height, int& right) {
  height = right = 0;
  if (!item) return nullptr;
  CItemRef hold(item);
  std::unique_ptr<CClientDC> client;
  const BOOL bind = dc_ == nullptr;
  if (bind) {
    if (!m_hWnd) return nullptr;
    client = std::make_unique<CClientDC>(this);
    beginDraw(client.get());
  }
  int x = leftMargin_;
  indentOf(item, x);
  int y = 0;
  COutlineLine* line = item->paintRow(this, x, y, kPaintMeasure, nullptr);
  if (!line) line = new COutlineLine(item);
  line->item.assignPtr(item);
  line->top = 0;
  line->height = height = y;
  right = line->right;
  if (bind) endDraw();
  return line;
}

void COutlineView::scrollPixels(int dy) {
  if (!m_hWnd || !dy) return;
  CRect r;
  rowClientRect(r);
  ScrollWindow(0, dy, &r, &r);
}

void COutlineView::scrollContentDown(int d) {
  lines_.scrollDown(d, focusLine_, lastHeight());
  scrollPixels(d);
  if (COutlineLine* f = lines_.first()) updateScrollPos(CItemRef(f->item).get(), 0);
}

void COutlineView::scrollContentUp(int d) {
  shiftLinesUp(d);
  scrollPixels(-d);
  placeThumbAtFirstRow();
}

void COutlineView::shiftLinesUp(int d) {
  // When every line leaves, the rows go on from the one after them, not
  // from the top of the outline.
  CItemRef after;
  // With the last line at 80, 40 high, a d of 120 gives 0: nothing stays. The row to go on from is
  // looked up now, before scrollUp deletes the line; with no next row at hand the last one serves
  // again.
  if (COutlineLine* l = lines_.last(); l && l->top + l->height - d <= 0) {
    BOOL notLoaded = FALSE;
    nextRowLoaded(l->item.get(), after, notLoaded);
    if (after.isNull()) after = l->item;
  }
  lines_.scrollUp(d, focusLine_);
  if (lines_.isEmpty() && !after.isNull()) paintStart_ = after;
}

void COutlineView::placeThumbAtFirstRow() {
  if (COutlineLine* f = lines_.first())
    updateScrollPos(CItemRef(f->item).get(), 0);
  else if (!paintStart_.isNull())
    updateScrollPos(CItemRef(paintStart_).get(), 0);
}

BOOL COutlineView::showsOutlineEnd() {
  COutlineLine* l = lines_.last();
  // A last row cut off at the bottom, or one whose successor isn't loaded yet, doesn't count as
  // the end.
  if (!l || l->top + l->height > lastHeight()) return FALSE;
  CItemRef next;
  BOOL notLoaded = FALSE;
  nextRowLoaded(l->item.get(), next, notLoaded);
  return next.isNull() && !notLoaded;
}

void COutlineView::focusLastLine() {
  const int at = lines_.count() - 1;
  COutlineLine* l = lines_.at(at);
  if (!l || focusLine_ == at) return;
  // The old row is redrawn while focusLine_ still points at it. The item and the index then change
  // together between focusChanging and focusChanged.
  if (focusLine_ >= 0) redrawLine(0, focusLine_);
  focusChanging();
  focusItem_ = l->item;
  focusLine_ = at;
  focusChanged();
  redrawLine(kPaintFocus, at);
}

void COutlineView::lineDown() {
  if (scrollReentry_) return;
  // Blocks a nested line scroll; the code from here on has to reach the decrement below, or line
  // scrolling stays blocked.
  ++scrollReentry_;
  COutlineLine* f = lines_.first();
  // A single row that ends above the window's bottom isn't scrolled away.
  if (f && (lines_.count() > 1 || f->top + f->height >= lastHeight())) {
    CItemRef item = f->item;
    scrollContentUp(item->rowHeight(f->top, f->height, f));
  }
  --scrollReentry_;
}

void COutlineView::lineUp() {
  if (scrollReentry_) return;
  ++scrollReentry_;
  if (COutlineLine* f = lines_.first()) {
    // Nothing of the first row is hidden, so the row before it is placed just above the window,
    // from -h to 0, and slid in by its own step. When that row isn't loaded or doesn't exist,
    // nothing moves.
    if (f->top >= 0) {
      CItemRef prev;
      BOOL notLoaded = FALSE;
      CItemRef item = f->item;
      prevRowLoaded(item.get(), prev, notLoaded);
      if (!notLoaded && !prev.isNull()) {
        int h = 0, right = 0;
        if (COutlineLine* line = measureRow(prev.get(), h, right)) {
          line->top = -h;
          line->height = h;
          lines_.insertFirst(line);
          if (focusLine_ >= 0) ++focusLine_;
          scrollContentDown(prev->minRowHeight(-h, h, line));
        }
      }
    } else {
      // The hidden part of the first row comes back before a new row does.
      CItemRef item = f->item;
      scrollContentDown(item->minRowHeight(f->top, f->height, f));
    }
  }
  --scrollReentry_;
}

// Gives a distance in whole steps that covers amount, as far as the lines reach. With rows 20 high
// from top 0 that move as a whole, an amount of 50 passes two rows (40) and adds a step of the
// third: 60.
int COutlineView::stepsCovering(int amount) {
  int covered = 0;
  int i = 0;
  COutlineLine* line = lines_.at(0);
  while (line && amount > line->top + line->height) {
    covered = line->top + line->height;
    line = lines_.at(++i);
  }
  if (!line) return covered;
  // The first line may be partly hidden, so its steps start from its top; a later row starts
  // whole.
  int d = i == 0 ? line->top : 0;
  while (covered < amount) {
    const int step = line->item->rowHeight(d, line->height, line);
    if (step <= 0) break;
    covered += step;
    d -= step;
  }
  return covered;
}

// --- focus --------------------------------------------------------------------------------

void COutlineView::setFocusLine(CItem* item, int index, BOOL stepwise) {
  // The caller's item may be held only by focusItem_ or a line, and both can change below.
  CItemRef hold(item);
  if (focusLine_ >= 0) redrawLine(0, focusLine_);
  focusChanging();
  focusItem_.assignPtr(item);
  focusLine_ = index;
  focusChanged();

  if (index == kFocusAbove) {
    COutlineLine* f = lines_.first();
    CItemRef next;
    if (f) nextRow(item, FALSE, next);
    // The item is the row directly above the first line, so it can be scrolled in; another row
    // above needs a fresh layout from scrollToTop.
    if (f && !next.isNull() && next.get() == f->item.get()) {
      if (stepwise) {
        lineUp();
      } else {
        int h = 0, right = 0;
        const int firstTop = f->top;
        if (COutlineLine* line = measureRow(item, h, right)) {
          line->top = firstTop - h;
          line->height = h;
          lines_.insertFirst(line);
          focusLine_ = 0;
          // With the first row at -5 and h 20, the new line starts at -25 and the scroll by 25
          // brings it to 0.
          scrollContentDown(h - firstTop);
        }
      }
    } else {
      scrollToTop(item, 0);
    }
    return;
  }
  if (index < 0) {
    revealFocusAtBottom();
    return;
  }
  redrawLine(kPaintFocus, index);
  COutlineLine* line = lines_.at(index);
  if (!line) return;
  if (index > 0 || line->top >= 0) {
    const int overflow = line->top + line->height - lastHeight();
    // A row that fits is brought in by whole steps; one as tall as the window or taller goes with
    // its top to the window's top.
    if (overflow > 0) scrollContentUp(line->height < lastHeight() ? stepsCovering(overflow) : line->top);
  } else if (line->top < 0) {
    if (stepwise)
      lineUp();
    else
      scrollContentDown(-line->top);
  }
}

// Moves no lines: it drops them all and leaves the item in paintStart_ as the row to lay out from.
// Modes 2 and 3 record that the focus row lies above or below; other modes leave its place
// unknown.
void COutlineView::scrollToTop(CItem* item, int mode) {
  CItemRef hold(item);
  COutlineLine* f = lines_.first();
  if (f && f->item.get() == item && f->top == 0) return;
  focusLine_ = mode == 2 ? kFocusAbove : mode == 3 ? kFocusBelow : kFocusUnknown;
  lines_.deleteAll();
  paintStart_.assignPtr(item);
  if (m_hWnd) Invalidate(TRUE);
  updateScrollPos(item, mode);
}

// Walks back from item to the highest row that can share a page with it. In a window of 100 with
// rows of 30 the sum goes 30, 60, 90, and the next row would make 120, so out is two rows above
// item. The stop row is taken even if it doesn't fit.
CItem* COutlineView::findPageTop(CItem* item, CItem* stop, CItemRef& out) {
  out.assignPtr(item);
  if (!item) return nullptr;
  std::unique_ptr<CClientDC> client;
  const BOOL bound = bindForMeasuring(client);
  int h = 0, right = 0;
  delete measureRow(item, h, right);
  int sum = h;
  CItemRef cur(item);
  while (cur.get() != stop) {
    CItemRef prev;
    prevRow(cur.get(), prev);
    if (prev.isNull()) break;
    delete measureRow(prev.get(), h, right);
    if (sum + h >= lastHeight() && prev.get() != stop) break;
    sum += h;
    out = prev;
    cur = prev;
  }
  if (bound) endDraw();
  return out.get();
}

void COutlineView::revealFocusAtBottom() {
  if (dc_ || focusItem_.isNull()) return;
  CItemRef top;
  findPageTop(focusItem_.get(), nullptr, top);
  if (!top.isNull()) scrollToTop(top.get(), 0);
}

void COutlineView::moveFocusDown() {
  if (focusItem_.isNull()) {
    // With no focus yet, this only takes the outline's first row, and only when that stands at the
    // top of the window.
    COutlineLine* f = lines_.first();
    if (!f || f->top != 0 || !source_) return;
    CItemRef first;
    source_->getFirstChild(first, nullptr);
    if (first.isNull() || first.get() != f->item.get()) return;
    focusChanging();
    focusItem_ = first;
    focusLine_ = 0;
    focusChanged();
    redrawLine(kPaintFocus, 0);
    return;
  }
  if (dc_) return;
  if (COutlineLine* line = lines_.at(focusLine_)) {
    // The hidden bottom of a tall row is shown before the focus leaves it.
    if (line->top + line->height > lastHeight()) {
      lineDown();
      return;
    }
  }
  CItemRef focus = focusItem_;
  CItemRef next;
  nextRow(focus.get(), FALSE, next);
  if (next.isNull()) {
    setFocusLine(focus.get(), focusLine_, FALSE);
    return;
  }
  int index;
  if (focusLine_ == kFocusAbove) {
    COutlineLine* f = lines_.first();
    // From above the window the focus may step onto the first line or still be above it. From the
    // last line it goes below, and an unknown place ends the move.
    index = f && f->item.get() == next.get() ? 0 : kFocusAbove;
  } else if (focusLine_ >= 0) {
    index = focusLine_ == lines_.count() - 1 ? kFocusBelow : focusLine_ + 1;
  } else if (focusLine_ == kFocusBelow) {
    index = kFocusBelow;
  } else {
    return;
  }
  setFocusLine(next.get(), index, FALSE);
}

void COutlineView::moveFocusUp() {
  if (focusItem_.isNull() || dc_) return;
  if (COutlineLine* line = lines_.at(focusLine_)) {
    // As in moveFocusDown, the hidden part of a tall row comes first, here its top. The TRUE
    // passed at the end makes setFocusLine go up by a row's own step.
    if (line->top < 0) {
      lineUp();
      return;
    }
  }
  CItemRef focus = focusItem_;
  CItemRef prev;
  prevRow(focus.get(), prev);
  if (prev.isNull()) {
    setFocusLine(focus.get(), focusLine_, FALSE);
    return;
  }
  int index;
  if (focusLine_ == kFocusBelow) {
    COutlineLine* l = lines_.last();
    index = l && l->item.get() == prev.get() ? lines_.count() - 1 : kFocusBelow;
  } else if (focusLine_ >= 1) {
    index = focusLine_ - 1;
  } else if (focusLine_ == 0 || focusLine_ == kFocusAbove) {
    index = kFocusAbove;
  } else {
    return;
  }
  setFocusLine(prev.get(), index, TRUE);
}

void COutlineView::goToHome() {
  COutlineLine* f = lines_.first();
  if (!f || !source_) return;
  CItemRef first;
  source_->getFirstChild(first, nullptr);
  if (first.isNull()) return;
  // The lines are laid out anew only when the first row isn't already at the top; otherwise just
  // the focus moves.
  if (f->item.get() != first.get() || f->top != 0) {
    focusChanging();
    focusItem_ = first;
    scrollToTop(first.get(), 0);
    focusChanged();
  } else if (focusLine_ != 0) {
    if (focusLine_ > 0) redrawLine(0, focusLine_);
    focusChanging();
    focusItem_ = first;
    focusLine_ = 0;
    focusChanged();
    redrawLine(kPaintFocus, 0);
  }
}

void COutlineView::goToEnd() {
  COutlineLine* f = lines_.first();
  if (!f) return;
  CItemRef last;
  lastRow(last);
  if (last.isNull()) return;
  // The last row whole on screen (a list that fits): the rows stay.
  if (lines_.last()->item.get() == last.get() && showsOutlineEnd() && lines_.last()->top >= 0) {
    focusLastLine();
    return;
  }
  f = lines_.first();
  if (f->item.get() == last.get() && f->top == 0) {
    if (focusLine_ == 0) return;
    focusChanging();
    focusItem_ = last;
    focusLine_ = 0;
    focusChanged();
    redrawLine(kPaintFocus, 0);
    return;
  }
  focusChanging();
  focusItem_ = last;
  scrollToTop(last.get(), 1);
  focusChanged();
}

// --- pages --------------------------------------------------------------------------------

void COutlineView::pageDown(CItem* item, BOOL moveFocus) {
  // While an earlier page down still waits for rows, another is dropped.
  if (!item || !pendingPageDown_.isNull()) return;
  CItemRef hold(item);
  // The end of the outline is on screen: there is nothing further to show.
  if (lineOfItem(item) >= 0 && showsOutlineEnd()) {
    if (moveFocus) focusLastLine();
    return;
  }
  COutlineLine* f = lines_.first();
  if (lines_.count() == 1 && f->item.get() == item && (!moveFocus || item == focusItem_.get())) {
    // One row taller than the window: step inside it.
    int d = f->top, moved = 0;
    // Takes one step in any case, then more while they fit: steps of 40 in a window of 100 give
    // 80.
    for (;;) {
      const int step = item->rowHeight(d, f->height, f);
      if (step <= 0 || (moved && moved + step > lastHeight())) break;
      moved += step;
      d -= step;
      if (moved >= lastHeight()) break;
    }
    if (moved) {
      shiftLinesUp(moved);
      Invalidate(TRUE);
      placeThumbAtFirstRow();
    }
    return;
  }
  // The hidden part of a first row doesn't count: with its top at -10, rows of 30 and a window of
  // 100, y runs 20, 50, 80, 110, so last is the third row and count is 2.
  int y = f && f->top < 0 ? f->top : 0;
  CItemRef cur(item), last(item);
  int index = 0, count = 0;
  std::unique_ptr<CClientDC> client;
  const BOOL bound = bindForMeasuring(client);
  for (;;) {
    int h = 0, right = 0;
    delete measureRow(cur.get(), h, right);
    y += h;
    if (y <= lastHeight()) {
      last = cur;
      count = index;
    }
    if (y >= lastHeight()) break;
    CItemRef next;
    BOOL notLoaded = FALSE;
    nextRowLoaded(cur.get(), next, notLoaded);
    if (notLoaded) {
      if (bound) endDraw();
      // The rows below are on their way: go on when they come, or on the
      // timer should nothing say they came.
      pendingPageDown_.assignPtr(item);
      pendingMoveFocus_ = moveFocus;
      SetTimer(kPageDownTimer, kPageDownRetryMs);
      pageDownWaiting();
      return;
    }
    if (next.isNull()) break;
    cur = next;
    ++index;
  }
  if (bound) endDraw();
  // The page already starts with item, so the rows stay and count is also the line index of last.
  if (f && f->item.get() == item && f->top <= 0) {
    if (!moveFocus) return;
    if (focusLine_ >= 0) redrawLine(0, focusLine_);
    focusChanging();
    focusItem_ = last;
    focusLine_ = count;
    focusChanged();
    redrawLine(kPaintFocus, focusLine_);
    return;
  }
  if (moveFocus) {
    focusChanging();
    focusItem_ = last;
    scrollToTop(item, 0);
    focusChanged();
  } else {
    // The focus item doesn't change: it is still below when it was below, otherwise it is taken to
    // be above.
    scrollToTop(item, focusLine_ == kFocusBelow ? 3 : 2);
  }
}

void COutlineView::pageUp(CItem* item, BOOL moveFocus) {
  if (!item) return;
  CItemRef hold(item);
  COutlineLine* f = lines_.first();
  if (f && f->top < 0 && f->item.get() == item && (!moveFocus || item == focusItem_.get())) {
    // The row's hidden top comes back in its own steps.
    int d = f->top, moved = 0;
    for (;;) {
      const int step = item->minRowHeight(d, f->height, f);
      if (step <= 0) break;
      if (d + step >= 0) {
        // The final step is cut to what is still hidden, so the row stops with its top at 0.
        moved += -d;
        break;
      }
      // A first step is taken even if it exceeds the window. With the top at -150 and steps of 60
      // in a window of 100 one step is made, as two would need 120.
      if (moved && moved + step > lastHeight()) break;
      moved += step;
      d += step;
    }
    if (moved) {
      lines_.scrollDown(moved, focusLine_, lastHeight());
      Invalidate(TRUE);
    }
    return;
  }
  CItemRef prev;
  prevRow(item, prev);
  if (prev.isNull()) return;
  // The page ends with the row before item. Starting last there lets a row taller than the window
  // still be shown.
  CItemRef cur = prev, last = prev;
  int sum = 0;
  std::unique_ptr<CClientDC> client;
  const BOOL bound = bindForMeasuring(client);
  for (;;) {
    int h = 0, right = 0;
    delete measureRow(cur.get(), h, right);
    sum += h;
    // With rows of 30 in a window of 100 the sums 30, 60 and 90 move last up, and 120 ends the
    // walk.
    if (sum <= lastHeight()) last = cur;
    if (sum >= lastHeight()) break;
    CItemRef up;
    prevRow(cur.get(), up);
    if (up.isNull()) break;
    cur = up;
  }
  if (bound) endDraw();
  f = lines_.first();
  if (f && f->item.get() == last.get() && f->top <= 0) {
    if (!moveFocus) return;
    if (focusLine_ >= 0) redrawLine(0, focusLine_);
    focusChanging();
    focusItem_ = last;
    focusLine_ = 0;
    focusChanged();
    redrawLine(kPaintFocus, 0);
    return;
  }
  if (moveFocus) {
    focusChanging();
    focusItem_ = last;
    scrollToTop(last.get(), 0);
    focusChanged();
  } else {
    // The opposite of pageDown: a focus already above stays above, another is taken to be below.
    scrollToTop(last.get(), focusLine_ == kFocusAbove ? 2 : 3);
  }
}
