// Clicks, double-clicks, the summary gesture and the attachment keys of the
// message list.
#include "discuss/messagelist.h"

#include "discuss/hitlists.h"
#include "items/contentitem.h"
#include "items/user.h"
#include "items/outlineline.h"
#include "platform/mfc/winapp.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"

namespace {

BOOL isMessageKind(const CItem* item) {
  const BYTE k = item ? item->getKind() : 0;
  return k == kKindSubject || k == kKindReply || k == kKindBulletin;
}

}  // namespace

// Returns whether the click changed anything: a part of the row took it, the line differs from the
// focus line, or another attachment is selected. Only then is the base class called.
BOOL CMessageList::clickLine(CDC* dc, int line, CPoint point, BOOL left) {
  if (syncTimer_) requestRootSync();
  COutlineLine* l = lines_.at(line);
  if (!l) return FALSE;
  CItemRef item(l->item);
  if (!acceptItem(item.get(), 0, FALSE)) return FALSE;
  BOOL handled = FALSE;
  const int code = l->hitTest(point.x, point.y, handled);
  // Remembers for openLine whether the file part took the click, since opening the row then views
  // the file. A click that no part handled leaves the flag as it was.
  if (handled)
    if (auto* post = dynamic_cast<CPostLine*>(l)) {
      if (code == kHitFilePart)
        post->fileFlags |= CPostLine::kFileClickTaken;
      else
        post->fileFlags &= ~CPostLine::kFileClickTaken;
    }
  // Which attachment lies under the click: the row's painting tells while
  // it measures with the point.
  CItemRef before(selectedAttachment_.get());
  selectedAttachment_.release();
  auto* message = dynamic_cast<CReplyItem*>(item.get());
  if (message && message->hasAttachments()) {
    // The point is given from the row's own top: a click at y 130 on a row whose top is 100 is
    // tested at y 30. Afterwards it goes back to -1, -1, so a later paint does not test this click
    // again.
    hitPoint_ = POINT{point.x, point.y - l->top};
    int height = 0, right = 0;
    COutlineLine* measured = measureRow(item.get(), height, right);
    // measureRow may return the list's own line or a new one; only the new one is deleted here.
    if (measured && measured != lines_.at(line)) delete measured;
    hitPoint_ = POINT{-1, -1};
  }
  const BOOL changed = handled || line != focusLine_ || selectedAttachment_.get() != before.get();
  if (changed) {
    // The choice is carried across the base call and set again, so it holds even if that call
    // clears it.
    CItemRef keep(selectedAttachment_.get());
    COutlineView::clickLine(dc, line, point, left);
    selectedAttachment_.watch(keep.get());
  }
  if (!left) return changed;
  if (code == kHitAuthor) {
    PostMessage(WM_COMMAND, kCmdAuthorInfo, 0);
  } else if (code == kHitSummaryMarker) {
    // The lines after the row are dropped because their places depend on its height. A negative
    // result leaves nothing to redraw.
    const int at = setFullText(item.get(), !showsFullText(item.get()));
    if (at >= 0) {
      lines_.truncateAfter(at);
      invalidateFromLine(at);
    }
  } else if (selectedAttachment_.isNull() && (l = lines_.at(line)) && l->hasSummaryMarker()) {
    // A start of 0 or more means a drag is under way, -1 means none. It opens text now shown short
    // and closes text shown in full.
    dragStartY_ = point.y;
    dragOpens_ = !showsFullText(item.get());
    dragTimerRunning_ = SetTimer(kSummaryDragTimer, 150) != 0;
    if (!dragTimerRunning_) setDragCursor();
  }
  return changed;
}

void CMessageList::trackSummaryDrag(int y) {
  if (dragStartY_ < 0) return;
  // Measured in the direction that acts: from 200, moving to 210 gives 10 when the drag opens, and
  // moving to 190 gives 10 when it closes. Past kSummaryDragStep the text switches, under
  // kSummaryDragGiveUp the drag ends, and between the two it waits.
  const int delta = dragOpens_ ? y - dragStartY_ : dragStartY_ - y;
  if (delta > kSummaryDragStep) {
    CItem* focus = focusLine_ >= 0 ? getCurrentNode() : nullptr;
    if (!focus) {
      dragStartY_ = -1;
      return;
    }
    CItemRef hold(focus);
    const int at = setFullText(focus, dragOpens_);
    if (at >= 0) {
      lines_.truncateAfter(at);
      invalidateFromLine(at);
    }
    // Moving back undoes it.
    dragStartY_ = y;
    dragOpens_ = !dragOpens_;
  } else if (delta < kSummaryDragGiveUp) {
    dragStartY_ = -1;
  }
}

namespace {

// The program's cursors: the hand over an author's name, the two of the
// summary gesture, the busy one.
constexpr UINT kHandCursor = 6001, kOpenCursor = 6002, kCloseCursor = 1010, kBusyCursor = 6;

// If the cursor cannot be loaded from the program's resources, the system's wait cursor stands in
// for the busy one and its arrow for the others.
void setProgramCursor(UINT id) {
  HCURSOR cursor = ::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(id));
  ::SetCursor(cursor ? cursor : ::LoadCursorA(nullptr, id == kBusyCursor ? IDC_WAIT : IDC_ARROW));
}

}  // namespace

void CMessageList::setDragCursor() { setProgramCursor(dragOpens_ ? kOpenCursor : kCloseCursor); }

// The focus rectangle around a summary marker, drawn and taken away in XOR.
void CMessageList::toggleMarkerRect() {
  if (markerRect_.IsRectEmpty() || !m_hWnd) return;
  CClientDC dc(this);
  dc.DrawFocusRect(&markerRect_);
}

// Drawing it a second time erases it, which needs the old rectangle, so that is emptied only
// afterwards. An empty rectangle means none is on the screen.
void CMessageList::hideMarkerRect() {
  toggleMarkerRect();
  markerRect_.SetRectEmpty();
}

BOOL CMessageList::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  POINT p;
  ::GetCursorPos(&p);
  ScreenToClient(&p);
  if (dragStartY_ >= 0) {
    trackSummaryDrag(p.y);
    if (dragStartY_ >= 0 && !dragTimerRunning_) setDragCursor();
    return TRUE;
  }
  if (hitTest == HTCLIENT && !isDrawing()) {
    int code = kHitNothing;
    const CPostLine* marked = nullptr;
    for (int i = 0; i < lines_.count() && code == kHitNothing; ++i) {
      const COutlineLine* l = lines_.at(i);
      if (!l || l->top > p.y) break;
      BOOL handled = FALSE;
      code = l->hitTest(p.x, p.y, handled);
      if (code == kHitSummaryMarker) marked = dynamic_cast<const CPostLine*>(l);
    }
    if (code != kHitSummaryMarker) hideMarkerRect();
    if (code == kHitAuthor) {
      setProgramCursor(kHandCursor);
      return TRUE;
    }
    // Drawn only while none is shown, as a second XOR would wipe it out. For a marker at 20, 50
    // the rectangle runs from 19, 40 to 28, 51, which is 9 wide and 11 high.
    if (marked && markerRect_.IsRectEmpty()) {
      markerRect_.SetRect(marked->marker.x - 1, marked->marker.y + 1 - 11, marked->marker.x - 1 + 9,
                          marked->marker.y + 1);
      toggleMarkerRect();
    }
  }
  if (session_ && session_->busyDepth() > 0) {
    setProgramCursor(kBusyCursor);
    return TRUE;
  }
  return COutlineView::OnSetCursor(wnd, hitTest, message);
}

void CMessageList::OnLButtonUp(UINT flags, CPoint point) {
  if (dragStartY_ >= 0) {
    dragStartY_ = -1;
    if (!dragTimerRunning_) ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW));
  }
  COutlineView::OnLButtonUp(flags, point);
}

void CMessageList::openLine(int x, int y, int line) {
  COutlineLine* l = lines_.at(line);
  if (!l || !session_) return;
  // A file row, or a document whose file part was clicked, is viewed.
  CItem* file = currentFileItem();
  auto* post = dynamic_cast<CPostLine*>(l);
  // The flag was left by clickLine. A document is viewed only when it is set; otherwise its row
  // opens below as a message's does.
  if ((file && file->getKind() != kKindDocument) || (post && (post->fileFlags & CPostLine::kFileClickTaken))) {
    if (file) OnFileView();
    return;
  }
  if (isDrawing()) return;
  CItemRef item(l->item);
  // A row that can show more text: a message, or a document with its
  // description.
  if (l->hasSummaryMarker()) {
    // With children, the full text and the children open and close together, following the
    // expanded state, which is read only after the refresh.
    if (hasChildren(item.get())) {
      session_->refreshItem(item.get(), 1);
      const BOOL open = !isExpanded(item.get());
      setRowExpanded(item.get(), open, FALSE);
      setFullText(item.get(), open);
    } else {
      session_->refetchItem(item.get(), 2);
      setFullText(item.get(), !showsFullText(item.get()));
    }
  } else if (hasChildren(item.get())) {
    setRowExpanded(item.get(), !isExpanded(item.get()), FALSE);
  }
  repaintOpenedRow(item.get());
}

void CMessageList::repaintOpenedRow(CItem* item) {
  CItemRef hold(item);
  const int at = lineOfItem(item);
  setFocusLine(item, at >= 0 ? at : kFocusBelow, FALSE);
  // Bringing the row into view may have scrolled lines away above it: its
  // index is asked again, or the rows below it would keep their old places
  // and what the row covers now would not be painted.
  const int now = lineOfItem(item);
  if (now < 0) return;
  lines_.truncateAfter(now);
  invalidateFromLine(now);
}

BOOL CMessageList::stepAttachment(int step) {
  CItem* focus = focusLine_ >= 0 ? getCurrentNode() : nullptr;
  auto* message = dynamic_cast<CReplyItem*>(focus);
  if (!message || !isMessageKind(focus) || focus->getKind() == kKindBulletin || !message->getAttachment(0)) return FALSE;
  // With none selected, or one that is not in this message, the first is taken whatever the step.
  // Past either end the selection stays: with three files and index 2, a step of 1 asks for 3,
  // gets null and returns FALSE.
  int index = 0;
  if (CItem* selected = selectedAttachment_.get()) {
    int at = -1;
    for (int i = 0; CItem* file = message->getAttachment(i); ++i)
      if (file == selected) at = i;
    if (at >= 0) {
      index = at + step;
      if (index < 0 || !message->getAttachment(index)) return FALSE;
    }
  }
  selectedAttachment_.watch(message->getAttachment(index));
  redrawLine(kPaintFocus, focusLine_);
  return TRUE;
}

void CMessageList::OnAuthorInfo() {
  auto* item = dynamic_cast<CContentItem*>(getCurrentNode());
  CUser* user = item ? item->getResponsibleUser() : nullptr;
  if (!user || !session_) return;
  CItemRef hold(item);
  showUserInformation(this, session_, user->getId());
}
