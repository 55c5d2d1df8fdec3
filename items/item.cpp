/*
 * Carries out what the item kinds share: reading the base record, counting the author, walking up
 * the tree and asking for ids the server named without records. unflatten takes the author from
 * the session's cache or leaves its id pending. fetchPending can pump messages until
 * kStateFetching clears, and that bit also keeps passPendingIds from moving a list during a
 * request. Raw links may hold codes instead of pointers, so isNode must pass before one is
 * followed.
 */
#include "items/item.h"

#include <algorithm>

#include "items/itempool.h"
#include "items/itemsession.h"
#include "items/pendingids.h"
#include "items/textstyle.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "shell/flat.h"
#include "shell/windowwaits.h"
#include "items/itemcache.h"

namespace {
ItemFaultReporter faultReporter = nullptr;
bool secondChildMissSeen = false;
}  // namespace

void setItemFaultReporter(ItemFaultReporter reporter) { faultReporter = reporter; }
void resetItemFaultOnce() { secondChildMissSeen = false; }

CString itemString(UINT id, LPCSTR fallback) {
  CString s;
  if (!s.LoadString(id)) s = fallback;
  return s;
}

CItem::~CItem() {
  setAuthor(nullptr);
  // Only links that still point at this item are changed, so a neighbour already joined to another
  // node keeps its link. The children are not deleted; they just lose their parent.
  if (!isDetached()) {
    // The place that pointed here is to be fetched again on demand.
    if (isNode(prevSibling_)) {
      if (prevSibling_->nextSibling_ == this) prevSibling_->nextSibling_ = linkCode(kLinkReleased);
    } else if (isNode(parent_) && parent_->firstChild_ == this) {
      parent_->firstChild_ = linkCode(kLinkReleased);
    }
    // Nothing may reach this node through a stale link afterwards.
    if (isNode(nextSibling_) && nextSibling_->prevSibling_ == this) nextSibling_->prevSibling_ = linkCode(kLinkNone);
    for (CItem* c = firstChild_; isNode(c); c = c->nextSibling_)
      if (c->parent_ == this) c->parent_ = linkCode(kLinkNone);
    if (pool_) pool_->nodeGone(this);
  }
}

BOOL CItem::release(CItem* item) {
  if (!item) return FALSE;
  // A filed item gives FALSE even when its count drops to 0, so FALSE does not mean that other
  // holders remain.
  if (!item->isDetached()) {  // only its pool deletes a filed item
    item->dropRef();
    return FALSE;
  }
  return CItemCache::release(item);
}

void CItem::releaseUser(CUser* user) {
  if (user) release(user);
}

void CItem::setAuthor(CUser* user) {
  if (user == author_) return;
  CUser* old = author_;
  // The field changes before the old user is released, so it does not point at a record that the
  // release deletes.
  author_ = user;
  if (user) addRef(user);
  releaseUser(old);
}

void CItem::lookupAuthor(DWORD authorId, CItemSession* session) {
  pendingAuthor_ = 0;
  if (authorId == 1) {
    setAuthor(anonymousUser());
    return;
  }
  CItem* found = session ? session->findCachedItem(authorId) : nullptr;
  // An item of another kind under that id is not cast to a user; the id is left pending as if
  // nothing were cached.
  if (found && found->getKind() == kKindUser) {
    setAuthor(static_cast<CUser*>(found));
    return;
  }
  setAuthor(nullptr);
  pendingAuthor_ = authorId;
}

void CItem::flatten(CFlat& flat) const { flat.putByte(getKind()); }

namespace {
constexpr int kGatewayRecord = 1;
}

int CItem::fetchRecord(CItemSession* session, CGatewayAddress& record, HWND window) const {
  if (!session) return 0;
  CFlat bytes;
  if (!session->fetchItemRecord(id_, kGatewayRecord, bytes, window)) return 0;
  const DWORD gateway = bytes.getLong();
  CString address;
  bytes.getString(address);
  if (bytes.isExhausted()) return 0;
  record.gatewayId = gateway;
  record.address = address;
  return 1;
}

int CItem::sendRecord(CItemSession* session, const CGatewayAddress& record, HWND window) const {
  if (!session) return 0;
  CFlat bytes;
  bytes.putLong(record.gatewayId);
  bytes.putString(record.address);
  return session->sendItemRecord(id_, kGatewayRecord, bytes, window);
}

DWORD CItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  id_ = flat.getLong();
  DWORD parentId = flat.getLong();
  flat.getTime(posted_);
  // The author id is read even for kinds that ignore it, such as groups, so that the flat stands
  // at the next field for the derived reader.
  DWORD authorId = flat.getLong();
  if (resolvesAuthor()) lookupAuthor(authorId, session);
  if (flags & kRecordDetails) setSlots(kSlotContent | kSlotRequested);
  return parentId;
}

CTextStyle* CItem::getTextStyle() const { return textStyle(kStylePlain); }

void CItem::setStateFromWire(WORD childCount, BYTE state) {
  // Both bits are cleared first, so a state of 2 leaves the item not new but with something new
  // below, whatever it was before.
  clearState(kStateNew | kStateNewBelow);
  if (state & 1) setState(kStateNew);
  if (state & 2) setState(kStateNewBelow);
  setChildCount(childCount);
}

CItem* CItem::getThreadRoot() const {
  for (CItem* p = parent_; isNode(p); p = p->parent_)
    if (p->isThreadRoot()) return p;
  return nullptr;
}

CItem* CItem::getThreadRootOrContainer() const {
  for (CItem* p = parent_; isNode(p); p = p->parent_)
    if (p->isThreadRoot() || p->isContainer()) return p;
  return nullptr;
}

// Returns the item of the parent chain that sits directly under a postbox, possibly this one, or
// null when the chain ends before a postbox is met.
CItem* CItem::getTopItem() const {
  const CItem* item = this;
  while (isNode(item->parent_)) {
    if (item->parent_->getKind() == kKindPostbox) return const_cast<CItem*>(item);
    item = item->parent_;
  }
  return nullptr;
}

BOOL CItem::hasSecondChild() const {
  if (isNode(firstChild_)) return linkValue(firstChild_->nextSibling_) != kLinkNone;
  // Every section's first child is its postbox: a section with no child at
  // all means the server left it out. Said once per run, and only when the
  // first miss was such a section.
  if (!secondChildMissSeen) {
    secondChildMissSeen = true;
    if (linkValue(firstChild_) == kLinkNone && faultReporter) faultReporter(1083);
  }
  return FALSE;
}

int CItem::findPendingId(DWORD id) const {
  const CDWordArray* list = getPendingList();
  if (!list) return -1;
  for (int i = 0; i < list->GetSize(); ++i)
    if ((*list)[i] == id) return i;
  return -1;
}

// A negative index takes a batch off the front of the list; any other asks for that one id, which
// stays listed. TRUE means there was nothing to ask, or a wait ended with session and window still
// there. Without wait, a request just sent or already under way gives FALSE.
BOOL CItem::fetchPending(CItemSession* session, BOOL wait, int index, HWND window) {
  CDWordArray* list = getPendingList();
  if (!list || !session) return TRUE;
  // The rows were for a window that has gone: nothing is asked for it.
  if (wait && windowEnded(window)) return FALSE;
  if (!hasState(kStateFetching)) {
    if (index >= list->GetSize()) return TRUE;
    CFlat body;
    body.putByte(1);
    if (index < 0) {
      int n = std::min(list->GetSize(), kPendingBatch);
      body.putNumber(n);
      for (int i = 0; i < n; ++i) body.putLong((*list)[i]);
      list->RemoveAt(0, n);
      if (list->GetSize() == 0) {
        setPendingList(nullptr);
        delete list;
      }
    } else {
      body.putNumber(1);
      body.putLong((*list)[index]);
    }
    setState(kStateFetching);
    // A container's pending ids stand for its children, those of other kinds for the siblings
    // after it. A link that already leads to a node is kept.
    CItem*& link = isContainer() ? firstChild_ : nextSibling_;
    if (!isNode(link)) link = linkCode(kLinkRequested);
    if (!session->sendPendingFetch(this, body, index)) {
      clearState(kStateFetching);
      return FALSE;
    }
  }
  if (!wait) return FALSE;
  // The caller holds a handle on this item, so the loop cannot free it.
  CWindowWait owner(window, nullptr, nullptr);
  DWORD start = GetTickCount();
  DWORD limit = session->requestTimeoutMs() * 2;
  session->enterBusy();
  unsigned idle = 0;
  while (hasState(kStateFetching) && !session->isClosing()) {
    if (platformCallerGone() || owner.windowGone()) {
      // The automation client that asked has gone, or the window the rows
      // were for: no one waits any more, and the server hears so.
      session->cancelPendingFetch(this);
      break;
    }
    // While pumpMessage returns true the loop goes straight back to its conditions; only the other
    // passes count as idle and test the timeout.
    if (session->pumpMessage()) continue;
    if (++idle % 500 == 0) session->updateToolbar();
    if (session->timedOut(start, limit)) {
      session->cancelPendingFetch(this);
      session->close();
      break;
    }
  }
  session->leaveBusy();
  return !session->isClosing() && !owner.windowGone();
}

// With index 2 of five ids, those at 3 and 4 go to the other item, 0 and 1 stay, and the one at 2
// is dropped. Index 0 passes on the ids from 1 and deletes the list.
void CItem::movePendingIdsAfter(CItem* to, int index) {
  CDWordArray* list = getPendingList();
  if (!list || !to || to == this) return;
  if (index + 1 < list->GetSize())
    mergePendingIds(to, list->GetData() + index + 1, list->GetSize() - index - 1);
  if (index <= 0) {
    setPendingList(nullptr);
    delete list;
  } else {
    list->SetSize(std::min(index, list->GetSize()));
  }
}

void CItem::passPendingIds() {
  CDWordArray* list = getPendingList();
  if (!list || hasState(kStateFetching)) return;
  CItem* target = isNode(prevSibling_) ? prevSibling_ : isNode(parent_) ? parent_ : nullptr;
  if (!target) return;
  mergePendingIds(target, list->GetData(), list->GetSize());
  setPendingList(nullptr);
  delete list;
}
