// New and read state as the user reads: the state bits of the items and
// the read marks the session reports to the server.
#include "items/item.h"
#include "items/itemref.h"
#include "items/itemsession.h"
#include "items/outlinesource.h"

namespace {

// Windows are told of a state change with this change flag.
constexpr UINT kStateChanged = 2;

// The next node after node in a depth-first walk of top's subtree over the
// loaded links, or null at the end. A link that still has to be loaded
// clears *complete. Iterative: threads may be far deeper than any stack.
CItem* nextInSubtree(CItem* node, CItem* top, bool* complete) {
  CItem* child = node->getFirstChild();
  if (isNode(child)) return child;
  if (needsLoad(child)) *complete = false;
  for (CItem* at = node; at != top; at = at->getParent()) {
    CItem* next = at->getNextSibling();
    if (isNode(next)) return next;
    if (needsLoad(next)) *complete = false;
    if (!isNode(at->getParent())) break;
  }
  return nullptr;
}

// Whether every node below top is loaded.
bool subtreeComplete(CItem* top) {
  bool complete = true;
  for (CItem* n = nextInSubtree(top, top, &complete); n; n = nextInSubtree(n, top, &complete)) {
  }
  return complete;
}

// Whether a child of holder after its first (a section's postbox) is new or
// has new items below, loading the children through the session's source.
bool newFromSecondChild(CItemSession* session, CItem* holder) {
  if (COutlineSource* source = session->outlineSource()) {
    CItemRef child;
    source->getFirstChild(child, holder);
    if (!child.isNull()) source->getNextSibling(child, child.get());
    for (; !child.isNull(); source->getNextSibling(child, child.get()))
      if (child->isNew() || child->hasNewBelow()) return true;
    return false;
  }
  CItem* child = holder->getFirstChild();
  if (isNode(child)) child = child->getNextSibling();
  for (; isNode(child); child = child->getNextSibling())
    if (child->isNew() || child->hasNewBelow()) return true;
  return false;
}

WORD storedChildCount(const CItem* item) {
  WORD count = 0;
  item->getChildCount(count);
  return count;
}

}  // namespace

void CItem::incChildCount() {
  WORD count;
  if (getChildCount(count)) setChildCount(WORD(count + 1));
}

void CItem::openItem(CItemSession* session) {
  clearUnread();
  session->queueSeenId(this);
  if (!isNew()) {
    setOpened();
    if (storedChildCount(this) == 0) {
      session->sendReadMark(this);
      session->trackItemRead(this);
    }
    if (CItem* root = getThreadRootOrContainer()) root->markReadIfNoNewChildren(session);
  }
  session->trackCheckActivity();
  session->notifyItemChanged(this, kStateChanged);
}

void CItem::markRead(CItemSession* session, BOOL tellServer) {
  if (isContainer()) {
    CItem* parent = getParent();
    if (!isNode(parent)) return;
    session->trackItemRead(parent);
    if (tellServer) session->sendReadMark(parent);
    parent->clearNew();
    session->notifyItemChanged(parent, kStateChanged);
    parent->updateNewBelow(session);
    return;
  }
  if (tellServer) session->sendReadMark(this);
  clearNew();
  if (!isUnread()) {
    setOpened();
    session->trackItemRead(this);
    if (CItem* root = getThreadRootOrContainer()) root->markReadIfNoNewChildren(session);
  }
  session->notifyItemChanged(this, kStateChanged);
}

void CItem::markReadIfNoNewChildren(CItemSession* session) {
  CItem* item = this;
  if (isContainer()) {
    item = getParent();
    if (!isNode(item)) return;
    // The container's own discussions count too: a section is not read
    // while one of them is still new, or not yet loaded.
    CItem* child = getFirstChild();
    for (; isNode(child); child = child->getNextSibling())
      if (child->isNew() || child->isUnread()) return;
    if (needsLoad(child)) return;
  }
  if (!item->isNew()) return;
  bool complete = true;
  if (item->getKind() == kKindSubject) {
    for (CItem* n = nextInSubtree(item, item, &complete); n; n = nextInSubtree(n, item, &complete))
      if (n->isNew() || n->isUnread()) return;
  } else {
    CItem* child = item->getFirstChild();
    for (; isNode(child); child = child->getNextSibling())
      if (child->isNew() || child->isUnread()) return;
    if (needsLoad(child)) complete = false;
  }
  if (!complete) return;
  item->markRead(session, TRUE);
}

void CItem::updateNewBelow(CItemSession* session) {
  // One level up per round: a loop rather than recursion keeps deep trees
  // off the stack.
  for (CItem* at = this;;) {
    CItem* parent = at->getParent();
    if (!isNode(parent)) return;
    // Loading may wait for the server, and the pool may sweep meanwhile.
    CItemRef keepAt(at), keepParent(parent);
    CItem* holder = at->hasNewBelow() ? at : parent;
    if (newFromSecondChild(session, holder) || !holder->hasNewBelow()) return;
    // Only the holder's own mark goes: the next round looks at the level
    // above, so a parent with other new children keeps its mark.
    holder->clearNewBelow();
    session->notifyItemChanged(holder, kStateChanged);
    session->sendParentReadMark(holder);
    at = parent;
  }
}

void CItem::markThreadRead(CItemSession* session) {
  CItem* owner = this;
  if (isContainer()) {
    owner = getParent();
    if (!isNode(owner)) return;
  }
  if (!owner->isNew()) return;
  const bool complete = subtreeComplete(this);
  bool ignored = true;
  for (CItem* n = this; n; n = nextInSubtree(n, this, &ignored)) {
    bool changed = false, sent = false;
    if (n->isNew()) {
      if (complete) {
        session->sendReadMark(n);
        sent = true;
      }
      n->clearNew();
      session->trackItemRead(n);
      changed = true;
    }
    if (n->isUnread()) {
      n->clearUnread();
      if (complete)
        session->queueSeenId(n);
      else
        session->markIdRead(n->getId());
      changed = true;
    }
    // A thread root without children has nothing else that would report it.
    if (complete && !sent && n->isThreadRoot() && storedChildCount(n) == 0 && changed) session->sendReadMark(n);
    if (changed) {
      n->setOpened();
      session->notifyItemChanged(n, kStateChanged);
    }
  }
  if (!complete) session->requestSubtreeRead(owner);
  markRead(session, complete);
}
