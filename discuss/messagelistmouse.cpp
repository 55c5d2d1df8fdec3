// Clicks, double-clicks, the summary gesture and the attachment keys of the
// message list.
#include "discuss/messagelist.h"

#include "discuss/composeresources.h"
#include "discuss/hitlists.h"
#include "items/contentitem.h"
#include "items/user.h"
#include "shell/messagebox.h"
#include "items/outlineline.h"
#include "items/replyitem.h"
#include "items/rowpaint.h"

namespace {

BOOL isMessageKind(const CItem* item) {
  const BYTE k = item ? item->getKind() : 0;
  return k == kKindSubject || k == kKindReply || k == kKindBulletin;
}

}  // namespace

BOOL CMessageList::clickLine(CDC* dc, int line, CPoint point, BOOL left) {
  if (syncTimer_) requestRootSync();
  COutlineLine* l = lines_.at(line);
  if (!l) return FALSE;
  CItemRef item(l->item);
  if (!acceptItem(item.get(), 0, FALSE)) return FALSE;
  BOOL handled = FALSE;
  const int code = l->hitTest(point.x, point.y, handled);
  if (handled)
    if (auto* post = dynamic_cast<CPostLine*>(l)) {
      if (code == kHitFilePart)
        post->fileFlags |= CPostLine::kFileClickTaken;
      else
        post->fileFlags &= ~CPostLine::kFileClickTaken;
    }
  // Which attachment lies under the click: the row's painting tells while
  // it measures with the point.
  CItemRef before(selectedAttachment_);
  selectedAttachment_.release();
  auto* message = dynamic_cast<CReplyItem*>(item.get());
  if (message && message->hasAttachments()) {
    hitPoint_ = POINT{point.x, point.y - l->top};
    int height = 0, right = 0;
    COutlineLine* measured = measureRow(item.get(), height, right);
    if (measured && measured != lines_.at(line)) delete measured;
    hitPoint_ = POINT{-1, -1};
  }
  const BOOL changed = handled || line != focusLine_ || selectedAttachment_.get() != before.get();
  if (changed) {
    CItemRef keep(selectedAttachment_);
    COutlineView::clickLine(dc, line, point, left);
    selectedAttachment_ = keep;
  }
  if (!left) return changed;
  if (code == kHitAuthor) {
    PostMessage(WM_COMMAND, kCmdAuthorInfo, 0);
  } else if (code == kHitSummaryMarker) {
    const int at = setFullText(item.get(), !showsFullText(item.get()));
    if (at >= 0) {
      lines_.truncateAfter(at);
      invalidateFromLine(at);
    }
  } else if (selectedAttachment_.isNull() && (l = lines_.at(line)) && l->hasSummaryMarker()) {
    dragStartY_ = point.y;
    dragOpens_ = !showsFullText(item.get());
    SetTimer(kSummaryDragTimer, 150);
  }
  return changed;
}

void CMessageList::trackSummaryDrag(int y) {
  if (dragStartY_ < 0) return;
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

BOOL CMessageList::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (dragStartY_ >= 0) {
    POINT p;
    ::GetCursorPos(&p);
    ScreenToClient(&p);
    trackSummaryDrag(p.y);
    return TRUE;
  }
  return COutlineView::OnSetCursor(wnd, hitTest, message);
}

void CMessageList::OnLButtonUp(UINT flags, CPoint point) {
  dragStartY_ = -1;
  COutlineView::OnLButtonUp(flags, point);
}

void CMessageList::openLine(int x, int y, int line) {
  COutlineLine* l = lines_.at(line);
  if (!l || isDrawing() || !session_) return;
  CItemRef item(l->item);
  if (item->isPosting() && l->hasSummaryMarker()) {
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
  const int at = lineOfItem(item.get());
  setFocusLine(item.get(), at >= 0 ? at : kFocusBelow, FALSE);
  if (at >= 0) {
    lines_.truncateAfter(at);
    invalidateFromLine(at);
  }
}

BOOL CMessageList::stepAttachment(int step) {
  CItem* focus = focusLine_ >= 0 ? getCurrentNode() : nullptr;
  auto* message = dynamic_cast<CReplyItem*>(focus);
  if (!message || !isMessageKind(focus) || focus->getKind() == kKindBulletin || !message->getAttachment(0)) return FALSE;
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
  selectedAttachment_.assignPtr(message->getAttachment(index));
  redrawLine(kPaintFocus, focusLine_);
  return TRUE;
}

void CMessageList::OnAuthorInfo() {
  auto* item = dynamic_cast<CContentItem*>(getCurrentNode());
  CUser* user = item ? item->getResponsibleUser() : nullptr;
  if (!user || !session_) return;
  // The anonymous user and the mail gateway have no card.
  if (user->getId() == 1 || user->getId() == 13) {
    addComposeResources();
    showMessageById(kStrNoUserInfo, kProductNameId, m_hWnd);
    return;
  }
  showUserInformation(this, session_, user->getId());
}
