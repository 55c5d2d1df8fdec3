#include "items/pendingfetch.h"

#include "items/itempool.h"
#include "items/itemsession.h"
#include "items/nodefactory.h"
#include "items/pendingids.h"
#include "shell/flat.h"

namespace {
constexpr WORD kReplyEnds = 0x0300;
constexpr WORD kMoreFollow = 0x00E0;
constexpr WORD kNoChildren = 0x1000;
}  // namespace

BOOL applyChildRecord(CItemRef& after, CFlat& flat, CItemSession* session) {
  const WORD flags = flat.getShort();
  if (flat.isExhausted() || (flags & kReplyEnds)) return TRUE;
  const DWORD start = flat.getReadPos();
  CRecordResult result = kRecordItem;
  DWORD parentId = 0;
  CItem* item = createNodeFromRecord(flat, flags, session, &parentId, &result);
  if (!item) {
    if (result == kRecordConsumed) return (flags & kMoreFollow) == 0;
    if (session && result != kRecordSessionClosed) session->close();
    return TRUE;
  }
  // An id announced here whose item the server now holds elsewhere (it
  // moved since): it is not listed here, and what follows is not placed
  // after it, wherever it stands.
  CItem* home = after.get() && !after->isContainer() ? after->getParent() : after.get();
  if (parentId && isNode(home) && home->getId() != parentId) {
    delete item;
    return (flags & kMoreFollow) == 0;
  }
  BOOL isNew = TRUE;
  // The store holds the items of the tree (a subject moved here is there
  // already); the cache, the users.
  CItemPool* store = session ? session->itemStore() : nullptr;
  CItem* existing = store ? store->findById(item->getId()) : nullptr;
  if (!existing && session) existing = session->findCachedItem(item->getId());
  if (existing && existing->getKind() != item->getKind()) existing = nullptr;
  if (existing) {
    // One object per id: the known item stays, refreshed when only the new
    // record carries the content.
    if (item->hasContent() && !existing->hasContent()) {
      flat.setReadPos(start);
      flat.getByte();
      existing->unflatten(flat, flags, session);
    }
    delete item;
    item = existing;
    isNew = FALSE;
  }
  CItem* prev = after.get();
  // A known item that already has its place in the tree is not linked a
  // second time (a repeated id must not make a cycle).
  const bool placed = !isNew && (item == prev || isNode(item->getParent()) || isNode(item->getPrevSibling()));
  // Known below another parent (the tree here has not heard of a move
  // yet): it stays where it is, and the records after it still come here.
  if (placed && item != prev && isNode(home) && item->getParent() != home) return (flags & kMoreFollow) == 0;
  if (prev && !placed) {
    CItem* oldNext;
    if (prev->isContainer()) {
      oldNext = prev->getFirstChild();
      prev->setFirstChild(item);
      item->setParent(prev);
      item->setPrevSibling(linkCode(kLinkNone));
    } else {
      oldNext = prev->getNextSibling();
      prev->setNextSibling(item);
      item->setParent(prev->getParent());
      item->setPrevSibling(prev);
    }
    item->setNextSibling(oldNext);
    if (isNode(oldNext)) oldNext->setPrevSibling(item);
    if (linkValue(item->getNextSibling()) == kLinkNone) item->setNextSibling(linkCode(kLinkRequested));
  }
  if (isNew) {
    if (CItemPool* pool = session ? session->itemStore() : nullptr) pool->add(item);
    if (flags & kNoChildren) item->setFirstChild(linkCode(kLinkReleased));
  }
  after.assignPtr(item);
  item->computeLevel();
  return (flags & kMoreFollow) == 0;
}

BOOL CPendingFetch::processFlat(CFlat& flat, CItemSession* session) { return applyChildRecord(last_, flat, session); }

void CPendingFetch::finish(CItemSession* session) {
  CItem* last = last_.get();
  CItem* requester = requester_.get();
  if (!last || !requester) return;
  if (last->isContainer()) {
    if (linkValue(last->getFirstChild()) == kLinkRequested) last->setFirstChild(linkCode(kLinkNone));
  } else if (linkValue(last->getNextSibling()) == kLinkRequested) {
    last->setNextSibling(linkCode(kLinkNone));
  }
  if (last != requester) {
    if (index_ < 0) {
      if (CDWordArray* rest = requester->getPendingList()) {
        requester->setPendingList(nullptr);
        mergePendingIds(last, rest->GetData(), rest->GetSize());
        delete rest;
      }
    } else {
      requester->movePendingIdsAfter(last, index_);
    }
  }
  requester->clearState(kStateFetching);
  if (session) session->invalidateWindows();
}
