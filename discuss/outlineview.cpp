#include "discuss/outlineview.h"

#include <algorithm>

#include "items/rowpaint.h"
#include "shell/itemmenu.h"
#include "protocol/job.h"
#include "shell/windowwaits.h"
#include "shell/winhelpers.h"

namespace {

// One timer-4 handling at a time in the whole program: a time-out question
// it may ask runs a nested loop in which other views' timers fire.
bool waitTimerBusy = false;

// Where a row's text may start: right of its 16-pixel icon.
constexpr int kRowTextInset = 17;

}  // namespace

BEGIN_MESSAGE_MAP(COutlineView, CScrollButtonsWnd)
  ON_WM_DESTROY()
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_SYSCOLORCHANGE()
  ON_WM_KEYDOWN()
  ON_WM_VSCROLL()
  ON_WM_LBUTTONDOWN()
  ON_WM_RBUTTONDOWN()
  ON_WM_LBUTTONDBLCLK()
  ON_WM_SETFOCUS()
  ON_WM_KILLFOCUS()
  ON_COMMAND(kCmdExpandAll, OnExpandAll)
  ON_MESSAGE(kMsgPlaceThumb, OnPlaceThumb)
  ON_COMMAND(57607, OnFilePrint)
  ON_UPDATE_COMMAND_UI(57607, OnUpdateFilePrint)
END_MESSAGE_MAP()

COutlineView::COutlineView(int indentStep, int connectorX, int connectorY)
    : indentStep_(indentStep), connectorX_(connectorX), connectorY_(connectorY) {
  connectors_.assign(50, -1);
  updateConnectorPen();
}

COutlineView::~COutlineView() {
  lines_.deleteAll();
  stateMap_.detach();
}

BOOL COutlineView::Create(LPCSTR, LPCSTR title, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                          void* context) {
  registerWndClassOnce(kOutlineViewClass, CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                       ::GetSysColorBrush(COLOR_WINDOW), nullptr);
  return CScrollButtonsWnd::Create(kOutlineViewClass, title, style | WS_CLIPCHILDREN, rect, parent, id, context);
}

// --- window messages -----------------------------------------------------------------

void COutlineView::OnDestroy() {
  // Its rows' loads, and the rows it asked for ahead, end with it.
  endWindowWaits(m_hWnd);
  stopWaitTimer();
  if (!pendingPageDown_.isNull()) {
    KillTimer(kPageDownTimer);
    pendingPageDown_.release();
  }
  CScrollButtonsWnd::OnDestroy();
}

void COutlineView::rowClientRect(CRect& rect) {
  GetClientRect(&rect);
  if (rect.right < rect.left) rect.right = rect.left;
}

int COutlineView::rowAreaWidth() {
  if (printing_ && printWidth_ > 0) return printWidth_;
  CRect r;
  rowClientRect(r);
  return r.Width();
}

void COutlineView::OnPaint() {
  if (dc_ || printing_) {
    // A nested loop of a paint or print: the running one finishes first.
    ValidateRect(nullptr);
    repaintPending_ = TRUE;
    return;
  }
  repaintPending_ = FALSE;
  // The rows a page-down waits for may be what this paint was asked for:
  // the page moves first, and this paint draws it.
  if (!pendingPageDown_.isNull()) resumePageDown();
  {
    CPaintDC dc(this);
    beginDraw(&dc);
    paintRows();
    endDraw();
  }
  // However the rows came to start where they do, the thumb follows them;
  // placing it may walk rows that are not here yet, which a paint never
  // waits for.
  CItem* first = lines_.isEmpty() ? paintStart_.get() : lines_.first()->item.get();
  const DWORD firstId = first ? first->getId() : 0;
  if ((!thumbPlaced_ || firstId != thumbRowId_) && !thumbPosted_ && m_hWnd)
    thumbPosted_ = PostMessage(kMsgPlaceThumb);
}

LRESULT COutlineView::OnPlaceThumb(WPARAM, LPARAM) {
  thumbPosted_ = FALSE;
  // Drawing or printing: the next paint asks again.
  if (dc_ || printing_) return 0;
  if (!lines_.isEmpty() || !paintStart_.isNull()) {
    placeThumbAtFirstRow();
    return 0;
  }
  // No rows, or rows that start at the top of the outline.
  thumbRowId_ = 0;
  thumbPlaced_ = TRUE;
  if (CScrollBar* bar = scrollBar()) bar->SetScrollPos(0, TRUE);
  return 0;
}

void COutlineView::beginDraw(CDC* dc) {
  dc_ = dc;
  memDC_.CreateCompatibleDC(dc);
  oldPen_ = dc->SelectObject(&connectorPen_);
  dc->SetTextAlign(TA_BOTTOM);
  dc->SetBkMode(TRANSPARENT);
  currentFont_ = nullptr;
  restoreFont_ = nullptr;
}

void COutlineView::endDraw() {
  if (!dc_) return;
  if (oldPen_) dc_->SelectObject(oldPen_);
  oldPen_ = nullptr;
  memDC_.DeleteDC();
  currentFont_ = restoreFont_ = nullptr;
  dc_ = nullptr;
}

void COutlineView::endPrint() { printing_ = FALSE; }

void COutlineView::OnSysColorChange() {
  updateConnectorPen();
  if (m_hWnd) Invalidate(TRUE);
}

void COutlineView::updateConnectorPen() {
  const COLORREF w = ::GetSysColor(COLOR_WINDOW);
  const long r = GetRValue(w), g = GetGValue(w), b = GetBValue(w);
  const long s = r * r + g * g + b * b;
  // Mid-bright windows get the darker grey, so the lines stay visible.
  connectorColour_ = (s < 76801 || s > 150527) ? RGB(192, 192, 192) : RGB(128, 128, 128);
  connectorPen_.DeleteObject();
  connectorPen_.CreatePen(PS_SOLID, 0, connectorColour_);
}

void COutlineView::OnTimer(UINT_PTR id) {
  if (id == kWaitTimer) {
    if (waitTimerBusy) return;
    waitTimerBusy = true;
    const BOOL stop = onWaitTimer();
    waitTimerBusy = false;
    if (stop) stopWaitTimer();
    return;
  }
  KillTimer(id);
  resumePageDown();
}

void COutlineView::resumePageDown() {
  KillTimer(kPageDownTimer);
  CItemRef item = pendingPageDown_;
  pendingPageDown_.release();
  if (!dc_ && !item.isNull()) pageDown(item.get(), pendingMoveFocus_);
  if (pendingPageDown_.isNull()) pageDownEnded();
}

void COutlineView::startWaitTimer() {
  if (waitTimer_) return;
  const DWORD period = std::min<DWORD>(requestTimeoutMs, 0xFFFF);
  waitTimer_ = SetTimer(kWaitTimer, period ? period : 1);
}

void COutlineView::stopWaitTimer() {
  if (!waitTimer_) return;
  if (m_hWnd) KillTimer(kWaitTimer);
  waitTimer_ = 0;
}

// --- defaults of the list operations -----------------------------------------------

BOOL COutlineView::isExpanded(CItem* item) { return stateMap_.isExpanded(item); }

BOOL COutlineView::hasChildren(CItem* item) {
  if (!item) return FALSE;
  const uintptr_t link = linkValue(item->getFirstChild());
  if (link == kLinkNone) return FALSE;
  if (link != kLinkNotLoaded) return TRUE;
  if (!source_) return FALSE;
  CItemRef child;
  source_->getFirstChild(child, item);
  return !child.isNull();
}

BOOL COutlineView::clickLine(CDC* dc, int line, CPoint point, BOOL left) {
  focusChanging();
  if (focusLine_ >= 0) drawLine(dc, 0, focusLine_);
  COutlineLine* l = lines_.at(line);
  focusItem_.assignPtr(l ? l->item.get() : nullptr);
  focusLine_ = l ? line : kFocusUnknown;
  focusChanged();
  return TRUE;
}

void COutlineView::openLine(int x, int y, int line) {
  COutlineLine* l = lines_.at(line);
  if (!l || !hasChildren(l->item.get())) return;
  CItemRef item = l->item;
  if (!isExpanded(item.get()) && source_ && needsLoad(item->getFirstChild())) {
    // The replies are fetched before the rows change: when the fetch fails
    // the list stays as it was, and the next open asks again.
    CItemRef child;
    source_->getFirstChild(child, item.get());
    if (child.isNull()) return;
  }
  setExpanded(item.get(), !isExpanded(item.get()), FALSE);
  lines_.truncateAfter(focusLine_ >= 0 ? focusLine_ : line);
  invalidateFromLine(line);
}

void COutlineView::paintStopped() {
  // The rows that did not paint stay recorded: they are painted when their
  // data arrives (invalidateUnpainted) or when the wait timer fires.
  // Repainting at once would spin while the data is on its way.
}

void COutlineView::paintDone() { stopWaitTimer(); }

UINT COutlineView::rowMarks(CItem* item, int line) {
  return item && contextMarked_ && item == contextItem_.get() ? UINT(kPaintContext) : 0u;
}

BOOL COutlineView::onWaitTimer() {
  invalidateUnpainted();
  return FALSE;
}

void COutlineView::updateScrollRange() {
  CScrollBar* bar = scrollBar();
  if (!bar) return;
  const int n = rowCount();
  bar->SetScrollRange(0, n > 1 ? n - 1 : std::max(n, 0), TRUE);
}

void COutlineView::updateScrollPos(CItem* item, int mode) {
  if (!scrollBar() || !item) return;
  thumbRowId_ = item->getId();
  thumbPlaced_ = TRUE;
  // Without a row count the range is empty: no walk to place the thumb.
  if (rowCount() <= 0) return;
  int pos;
  BOOL last = mode == 1;
  if (!last) {
    CItemRef next;
    BOOL notLoaded = FALSE;
    nextRowLoaded(item, next, notLoaded);
    last = next.isNull() && !notLoaded;
  }
  if (last) {
    pos = rowCount() - 1;
  } else {
    // The row number may wait, and the list go meanwhile: -1 then.
    pos = rowOfItem(item);
    if (pos < 0) return;
  }
  CScrollBar* bar = scrollBar();
  if (!bar) return;
  bar->SetScrollPos(std::max(pos, 0), TRUE);
}

int COutlineView::rowOfItem(CItem* item) {
  if (!source_ || !item) return -1;
  CItemRef first;
  source_->getFirstChild(first, nullptr);
  if (first.isNull()) return -1;
  CItem* top = first->getParent();
  int row = 0;
  for (CItem* n = first.get(); n; ++row) {
    if (n == item) return row;
    if (isNode(n->getFirstChild())) {
      n = n->getFirstChild();
      continue;
    }
    CItem* next = nullptr;
    for (CItem* up = n; up && up != top;) {
      if (isNode(up->getNextSibling())) {
        next = up->getNextSibling();
        break;
      }
      CItem* parent = up->getParent();
      if (parent == top || !isNode(parent)) break;
      up = parent;
    }
    n = next;
  }
  return -1;
}

CItem* COutlineView::itemAtRow(int n, CItemRef& out) {
  out.release();
  if (!source_ || n < 0) return nullptr;
  nextRow(nullptr, FALSE, out);
  for (int i = 0; i < n && !out.isNull(); ++i) {
    CItemRef next;
    nextRow(out.get(), FALSE, next);
    out = next;
  }
  return out.get();
}

// --- the source -------------------------------------------------------------------------

BOOL COutlineView::setSource(COutlineSource* source, BOOL clearState) {
  if (source_) {
    if (COutlineLine* first = lines_.first()) paintStart_ = first->item;
    if (clearState) stateMap_.empty();
    lines_.deleteAll();
  }
  // A row of another tree is no place to go on painting from.
  if (source && !paintStart_.isNull() && paintStart_->getPool() != source->getPool()) paintStart_.release();
  if (source && keepsRowState() && !stateMap_.attach(source->getPool(), m_hWnd)) {
    source_ = nullptr;
    return FALSE;
  }
  source_ = source;
  // The loads its rows need wait on this window's behalf.
  if (source) source->setWindow(m_hWnd);
  updateScrollRange();
  return TRUE;
}

// --- lines and geometry ---------------------------------------------------------------

CItem* COutlineView::getCurrentNode() const {
  // While the menu is up its commands are for the marked row's item, or,
  // once that is gone, for nothing.
  if (contextMarked_) return contextItem();
  return focusItem_.get();
}

CItem* COutlineView::contextItem() const {
  CItem* item = contextMarked_ ? contextItem_.get() : nullptr;
  return item && !item->hasState(kStateDiscarded) ? item : nullptr;
}

int COutlineView::contextLine() const {
  CItem* item = contextItem();
  for (int i = 0; item && i < lines_.count(); ++i)
    if (lines_.at(i)->item.get() == item) return i;
  return -1;
}

int COutlineView::indentOf(CItem* item, int& x) {
  if (!source_ || !item) return 0;
  const int depth = source_->depth(item);
  x = depth * (indentStep_ + 4) + leftMargin_;
  return depth;
}

CRect COutlineView::lineRect(int i) {
  COutlineLine* l = lines_.at(i);
  if (!l) return CRect(0, 0, 0, 0);
  int x = leftMargin_;
  indentOf(l->item.get(), x);
  return CRect(x - 2, l->top, l->right, l->top + l->height);
}

int COutlineView::lineFromPoint(CPoint point) {
  for (int i = 0; i < lines_.count(); ++i)
    if (lineRect(i).PtInRect(point)) return i;
  return -1;
}

int COutlineView::lineOfItem(CItem* item) {
  if (!item) return -1;
  for (int i = 0; i < lines_.count(); ++i)
    if (lines_.at(i)->item.get() == item) return i;
  return -1;
}

BOOL COutlineView::hitsExpander(CItem* item, int x) {
  int rowX = leftMargin_;
  indentOf(item, rowX);
  return item && x < rowX + item->expanderWidth();
}

void COutlineView::invalidateFromLine(int line) {
  COutlineLine* l = lines_.at(line);
  if (!l || !m_hWnd) return;
  CRect r(0, l->top, 32000, 32000);
  InvalidateRect(&r, TRUE);
}

void COutlineView::invalidateBelowLines() {
  if (!m_hWnd) return;
  COutlineLine* l = lines_.last();
  CRect r(0, l ? l->top + l->height : topY_, 32000, 32000);
  // Erased as every region painted again is: the connectors drawn down
  // there would grow darker at each pass.
  InvalidateRect(&r, TRUE);
}

void COutlineView::invalidateUnpainted() {
  if (unpainted_.left == -1 || !m_hWnd) return;
  // The region begins at the last row the stopped paint drew, and the
  // strip crosses rows above it: drawn again over themselves, their
  // smoothed letters would look bold. The paint draws them afresh.
  InvalidateRect(&unpainted_, TRUE);
  InvalidateRect(&connectorStrip_, TRUE);
  unpainted_.SetRect(-1, 0, 0, 0);
  connectorStrip_.SetRect(-1, 0, 0, 0);
}

void COutlineView::resetLines() {
  lines_.truncateAfter(0);
  if (focusLine_ > 0) focusLine_ = kFocusUnknown;
  if (m_hWnd) Invalidate(TRUE);
}

void COutlineView::drawLine(CDC* dc, UINT flags, int i) {
  if (i == -1) i = focusLine_;
  COutlineLine* line = lines_.at(i);
  if (!line || !dc) return;
  CItemRef item = line->item;
  if (item.isNull()) return;
  const int top = line->top, height = line->height, right = line->right;
  // The row may have changed its size since it was laid out (its details
  // came): a row of another height moves the rows below it, which only a
  // paint from here down lays out again.
  int measured = 0, measuredRight = 0;
  delete measureRow(item.get(), measured, measuredRight);
  if (measured != height) {
    invalidateFromLine(i);
    return;
  }
  CRect pending;
  if (m_hWnd && ::GetUpdateRect(m_hWnd, &pending, FALSE)) {
    // A paint is due anyway: the row is drawn with it.
    CRect r = lineRect(i);
    InvalidateRect(&r, TRUE);
    return;
  }
  UINT f = flags | kPaintInPlace | rowMarks(item.get(), i);
  if (hasChildren(item.get())) f |= isExpanded(item.get()) ? kPaintExpanded : kPaintCollapsed;
  int x = leftMargin_;
  indentOf(item.get(), x);
  const BOOL bind = dc_ == nullptr;
  if (bind) beginDraw(dc);
  int y = top;
  // A box of another width leaves no piece of the old one behind.
  if (measuredRight != right) drawRowFrame(dc, CRect(x - 2, top, right, top + height - 2), kPaintInPlace);
  // Text drawn again over itself grows darker at every pass: the row's
  // inside goes back to the background first. Its frame and the
  // connectors left of its icon stay.
  const CRect inside(x + kRowTextInset, top + 1, rowAreaWidth() - 2, top + height - 3);
  if (!inside.IsRectEmpty()) dc->FillSolidRect(&inside, ::GetSysColor(COLOR_WINDOW));
  COutlineLine* got = item->paintRow(this, x, y, f, line);
  if (got && got != line) delete got;  // the row keeps the layout it had
  line->top = top;
  line->height = height;
  if (bind) endDraw();
}

void COutlineView::redrawLine(UINT flags, int i) {
  if (!m_hWnd) return;
  if (dc_) {
    // Drawing or printing holds the context: the row waits for the next paint.
    CRect r = lineRect(i == -1 ? focusLine_ : i);
    if (!r.IsRectEmpty()) InvalidateRect(&r, TRUE);
    return;
  }
  CClientDC dc(this);
  drawLine(&dc, flags, i);
}

BOOL COutlineView::setExpanded(CItem* item, BOOL expand, BOOL subtree) {
  const BOOL changed = stateMap_.setExpanded(item, expand, subtree);
  expansionChanged();
  COutlineLine* first = lines_.first();
  if (!first || !source_) return changed;
  CItemRef parent;
  source_->getParent(parent, first->item.get());
  if (parent.isNull() && linkValue(first->item->getNextSibling()) == kLinkNone)
    updateScrollPos(first->item.get(), 0);
  return changed;
}

void COutlineView::OnExpandAll() {
  COutlineLine* line = lines_.at(focusLine_);
  if (!line) return;
  CItemRef item = line->item;
  if (!setExpanded(item.get(), TRUE, TRUE)) return;
  lines_.truncateAfter(focusLine_);
  invalidateFromLine(focusLine_);
}

void COutlineView::trackContextMenu(CItemMenu& menu, CPoint point) {
  // The menu and the command it posts run nested loops, in which the
  // window and this object may go.
  const HWND self = m_hWnd;
  menu.trackAt(this, point);
  if (self && ::IsWindow(self)) endContextHighlight();
}

void COutlineView::endContextHighlight() {
  const HWND self = m_hWnd;
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(int(msg.wParam));
      break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
  }
  if (self && !::IsWindow(self)) return;
  if (!contextMarked_) return;
  const int line = contextLine();
  contextMarked_ = FALSE;
  contextItem_.release();
  if (line < 0) return;
  const UINT flags = line == focusLine_ ? UINT(::GetFocus() == m_hWnd ? kPaintFocus : kPaintFocusInactive) : 0u;
  redrawLine(flags, line);
}

// --- fonts ------------------------------------------------------------------------------

CFont* COutlineView::selectLineFont(CFont* font) {
  if (font == currentFont_) {
    restoreFont_ = font;
  } else if (dc_ && font) {
    restoreFont_ = dc_->SelectObject(font);
  }
  currentFont_ = font;
  return restoreFont_;
}

void COutlineView::restoreLineFont() {
  if (restoreFont_) selectLineFont(restoreFont_);
  restoreFont_ = nullptr;
}

// --- painting ---------------------------------------------------------------------------

int COutlineView::connectorAt(int depth) const {
  return depth >= 0 && depth < int(connectors_.size()) ? connectors_[size_t(depth)] : -1;
}

void COutlineView::setConnector(int depth, int y) {
  if (depth < 0) return;
  if (depth >= int(connectors_.size())) connectors_.resize(size_t(depth) + 1, -1);
  connectors_[size_t(depth)] = y;
}

BOOL COutlineView::paintRows() {
  drawButtons(dc_, &memDC_);
  if (!source_) return TRUE;
  return paintLines();
}

BOOL COutlineView::paintLines() {
  CRect client;
  rowClientRect(client);
  const int bottom = client.bottom;
  int y = lines_.isEmpty() ? topY_ : lines_.first()->top;
  std::fill(connectors_.begin(), connectors_.end(), -1);
  selectionFlag_ = ::GetFocus() == m_hWnd ? kPaintFocus : kPaintFocusInactive;
  int painted = 0;
  int lastTop = -1;

  CItemRef next;
  // The row painting was to start from: a paint that could not draw it
  // keeps it for the next one, which would otherwise start at the top.
  CItemRef startedFrom;
  BOOL notLoaded = FALSE;
  for (int i = 0; i < lines_.count(); ++i) {
    CItemRef item = lines_.at(i)->item;
    if (!acceptItem(item.get(), 0, FALSE)) goto stopped;
    lastTop = y;
    drawRow(item.get(), y, i);
    ++painted;
    if (y >= bottom) {
      drawConnectorsToBottom(item.get(), bottom);
      lines_.truncateAfter(i);
      if (focusLine_ > i) focusLine_ = kFocusBelow;
      paintDone();
      return painted == 0;
    }
  }

  if (!paintStart_.isNull()) {
    next = paintStart_;
    startedFrom = paintStart_;
    paintStart_.release();
  } else {
    CItemRef last;
    if (COutlineLine* l = lines_.last()) last = l->item;
    nextRowLoaded(last.get(), next, notLoaded);
    if (notLoaded) goto stopped;
  }
  if (!source_) {
    paintDone();
    return painted == 0;
  }
  for (;;) {
    if (next.isNull()) {
      paintDone();
      return painted == 0;
    }
    if (!acceptItem(next.get(), 0, FALSE)) goto stopped;
    lastTop = y;
    drawRow(next.get(), y, -1);
    ++painted;
    if (y >= bottom) {
      drawConnectorsToBottom(next.get(), bottom);
      paintDone();
      return painted == 0;
    }
    CItemRef after;
    nextRowLoaded(next.get(), after, notLoaded);
    if (notLoaded) goto stopped;
    next = after;
  }

stopped:
  if (lines_.isEmpty() && !startedFrom.isNull()) paintStart_ = startedFrom;
  startWaitTimer();
  unpainted_.SetRect(client.left, lastTop >= 0 ? lastTop : client.top, client.right, bottom);
  if (COutlineLine* l = lines_.last()) {
    int x = leftMargin_;
    indentOf(l->item.get(), x);
    connectorStrip_.SetRect(client.left, connectorAt(0), x - 1, bottom);
  } else {
    connectorStrip_ = unpainted_;
  }
  paintStopped();
  return painted == 0;
}

void COutlineView::drawRow(CItem* item, int& y, int index) {
  CItemRef hold(item);
  int x = leftMargin_;
  const int depth = indentOf(item, x);
  UINT flags = 0;
  if (item == focusItem_.get()) {
    flags = selectionFlag_;
    focusLine_ = index >= 0 ? index : lines_.count();
  }
  if (hasChildren(item)) flags |= isExpanded(item) ? kPaintExpanded : kPaintCollapsed;
  flags |= rowMarks(item, index >= 0 ? index : lines_.count());
  COutlineLine* old = lines_.at(index);
  const int top = y;
  COutlineLine* line = item->paintRow(this, x, y, flags, old);
  if (!line) line = old ? old : new COutlineLine(item);
  line->item.assignPtr(item);
  line->top = top;
  line->height = y - top;
  if (index < 0)
    lines_.append(line);
  else
    lines_.replace(index, line);
  drawConnector(item, depth, x, top, y);
  setConnector(depth, top + 2 * connectorY_);
}

void COutlineView::drawConnector(CItem* item, int depth, int x, int top, int bottom) {
  if (depth == 0 || !dc_) return;
  const int y = top + connectorY_;
  const int column = x + connectorX_ - indentStep_ - 4;
  dc_->MoveTo(x - 4, y);
  dc_->LineTo(column, y);
  dc_->LineTo(column, connectorAt(depth - 1));
  setConnector(depth - 1, y);
}

BOOL COutlineView::continuesBelow(CItem* node) {
  const uintptr_t link = linkValue(node->getNextSibling());
  if (link == kLinkNone) return FALSE;
  if (link != kLinkNotLoaded) return TRUE;
  // Unknown: find out only where that needs no request; else assume more.
  if (!source_ || !source_->mayAdvance(node)) return TRUE;
  CItemRef next;
  source_->getNextSibling(next, node);
  return !next.isNull();
}

void COutlineView::drawConnectorsToBottom(CItem* item, int bottom) {
  if (!dc_ || !item) return;
  CItemRef hold(item);
  int x = leftMargin_;
  const int depth = indentOf(item, x);
  CItemRef node;
  for (int k = depth; k >= 0; --k) {
    const int column = x + connectorX_ - (depth - k) * (indentStep_ + 4);
    BOOL more;
    if (k == depth) {
      more = isExpanded(item) && hasChildren(item);
    } else {
      // The row at depth k + 1 on the way up: item itself first.
      if (node.isNull()) {
        node.assignPtr(item);
      } else {
        CItemRef parent;
        source_->getParent(parent, node.get());
        if (parent.isNull()) break;
        node = parent;
      }
      more = continuesBelow(node.get());
    }
    const int from = connectorAt(k);
    if (more && from < bottom) {
      dc_->MoveTo(column, from);
      dc_->LineTo(column, bottom);
    }
  }
}

// --- walks ------------------------------------------------------------------------------

CItem* COutlineView::nextRow(CItem* item, BOOL ignoreExpansion, CItemRef& out) {
  out.release();
  if (!source_) return nullptr;
  const HWND self = m_hWnd;
  if (!item) {
    source_->getFirstChild(out, nullptr);
    return out.get();
  }
  if (ignoreExpansion || isExpanded(item)) {
    source_->getFirstChild(out, item);
    if (!out.isNull() || windowWent(self)) return out.get();
  }
  CItemRef n(item);
  while (!n.isNull()) {
    source_->getNextSibling(out, n.get());
    if (!out.isNull() || windowWent(self)) return out.get();
    CItemRef parent;
    source_->getParent(parent, n.get());
    n = parent;
  }
  return nullptr;
}

CItem* COutlineView::nextRowLoaded(CItem* item, CItemRef& out, BOOL& notLoaded) {
  out.release();
  notLoaded = FALSE;
  if (!source_) return nullptr;
  if (!item) {
    if (!source_->mayDescend(nullptr)) {
      notLoaded = TRUE;
      return nullptr;
    }
    source_->getFirstChild(out, nullptr);
    return out.get();
  }
  if (isExpanded(item)) {
    if (!source_->mayDescend(item)) {
      notLoaded = TRUE;
      return nullptr;
    }
    source_->getFirstChild(out, item);
    if (!out.isNull()) return out.get();
  }
  CItemRef n(item);
  while (!n.isNull()) {
    if (!source_->mayAdvance(n.get())) {
      notLoaded = TRUE;
      return nullptr;
    }
    source_->getNextSibling(out, n.get());
    if (!out.isNull()) return out.get();
    CItemRef parent;
    source_->getParent(parent, n.get());
    n = parent;
  }
  return nullptr;
}

CItem* COutlineView::prevRow(CItem* item, CItemRef& out) {
  out.release();
  if (!source_ || !item) return nullptr;
  CItemRef prev;
  source_->getPrevSibling(prev, item);
  if (prev.isNull()) {
    source_->getParent(out, item);
    return out.get();
  }
  // The last visible row inside the previous sibling.
  while (isExpanded(prev.get())) {
    CItemRef child;
    source_->getFirstChild(child, prev.get());
    if (child.isNull()) break;
    for (;;) {
      CItemRef next;
      source_->getNextSibling(next, child.get());
      if (next.isNull()) break;
      child = next;
    }
    prev = child;
  }
  out = prev;
  return out.get();
}

CItem* COutlineView::prevRowLoaded(CItem* item, CItemRef& out, BOOL& notLoaded) {
  out.release();
  notLoaded = FALSE;
  if (!source_ || !item) return nullptr;
  const HWND self = m_hWnd;
  CItemRef prev;
  source_->getPrevSibling(prev, item);
  if (windowWent(self)) {
    notLoaded = TRUE;
    return nullptr;
  }
  if (prev.isNull()) {
    source_->getParent(out, item);
    return out.get();
  }
  while (isExpanded(prev.get())) {
    if (!source_->mayDescend(prev.get())) {
      notLoaded = TRUE;
      return nullptr;
    }
    CItemRef child;
    source_->getFirstChild(child, prev.get());
    if (windowWent(self)) {
      notLoaded = TRUE;
      return nullptr;
    }
    if (child.isNull()) break;
    for (;;) {
      if (!source_->mayAdvance(child.get())) {
        notLoaded = TRUE;
        return nullptr;
      }
      CItemRef next;
      source_->getNextSibling(next, child.get());
      if (windowWent(self)) {
        notLoaded = TRUE;
        return nullptr;
      }
      if (next.isNull()) break;
      child = next;
    }
    prev = child;
  }
  out = prev;
  return out.get();
}

CItem* COutlineView::lastRow(CItemRef& out) {
  out.release();
  if (!source_) return nullptr;
  const HWND self = m_hWnd;
  CItemRef n;
  source_->getFirstChild(n, nullptr);
  while (!n.isNull()) {
    for (;;) {
      if (walkStopped(self)) {
        out.release();
        return nullptr;
      }
      CItemRef next;
      source_->getNextSibling(next, n.get());
      if (next.isNull()) break;
      n = next;
    }
    out = n;
    if (!isExpanded(n.get())) break;
    CItemRef child;
    source_->getFirstChild(child, n.get());
    n = child;
  }
  if (walkStopped(self)) out.release();
  return out.get();
}
