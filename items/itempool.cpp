/*
 * Keeps loaded items in a circular list ordered by last use and deletes the oldest unheld leaves
 * when their total size passes a budget. add files a node, touch moves it to the front, and purge
 * walks from the oldest end. Deletion by the pool goes through deleteNode, which settles the
 * charge first and leaves the ring to nodeGone. Nodes that must go while held or walked wait in
 * discarded_, outside the ring, until a later add sweeps them. A reference count above 0 means
 * held; zero or a negative purge stamp means free.
 */
#include "items/itempool.h"

#include <climits>

#include "items/itemref.h"
#include "items/itemwatch.h"
#include "items/outlinesource.h"

// A null node gives an empty handle. Without a pool the reference is counted but no use is
// recorded.
CItemRef CItemRef::fromStore(CItemPool* pool, CItem* node) {
  CItemRef ref;
  if (!node) return ref;
  if (pool) {
    pool->touch(node);  // the touch is the handle's reference
    ref.item_ = node;
  } else {
    ref.assignPtr(node);
  }
  return ref;
}

CItemPool::CItemPool(int budget, LPARAM context) : budget_(budget), context_(context) {}

CItemPool::~CItemPool() {
  // Authors and lock holders may be nodes of this pool too: every node lets
  // go of the users it counts before any node is deleted.
  if (head_) {
    CItem* n = head_;
    do {
      n->dropUserRefs();
      n = n->ringOlder_;
    } while (n && n != head_);
  }
  for (POSITION p = discarded_.GetHeadPosition(); p;) static_cast<CItem*>(discarded_.GetNext(p))->dropUserRefs();
  while (!discarded_.IsEmpty()) {
    auto* n = static_cast<CItem*>(discarded_.RemoveHead());
    n->setState(kStateDetached);
    // A cached node outlives the pool, so it must not keep a pointer to it.
    n->pool_ = nullptr;
    if (!n->isCached()) delete n;
  }
  while (head_) {
    CItem* n = head_;
    unlinkRing(n);
    n->setState(kStateDetached);
    n->pool_ = nullptr;
    n->charged_ = 0;
    if (n->isCached()) {
      // The item cache holds it too and deletes it when it lets go.
      n->clearLinks();
      continue;
    }
    delete n;
  }
  used_ = 0;
}

// The ring is closed: head_ is the newest and head_->ringNewer_ the oldest. With A newest and C
// oldest, a new N gets A as older and C as newer, and C's older becomes N.
void CItemPool::linkAtHead(CItem* node) {
  if (!head_) {
    node->ringOlder_ = node->ringNewer_ = node;
  } else {
    CItem* tail = head_->ringNewer_;
    node->ringOlder_ = head_;
    node->ringNewer_ = tail;
    head_->ringNewer_ = node;
    tail->ringOlder_ = node;
  }
  head_ = node;
}

void CItemPool::unlinkRing(CItem* node) {
  // No older neighbour means not in the ring, so a second call for a discarded node does nothing.
  if (!node->ringOlder_) return;
  if (node->ringOlder_ == node) {
    head_ = nullptr;
  } else {
    if (head_ == node) head_ = node->ringOlder_;
    node->ringOlder_->ringNewer_ = node->ringNewer_;
    node->ringNewer_->ringOlder_ = node->ringOlder_;
  }
  node->ringOlder_ = node->ringNewer_ = nullptr;
}

// A node belongs to one pool; one that is already filed is left alone.
void CItemPool::add(CItem* node) {
  if (!node || node->pool_) return;
  if (!discarded_.IsEmpty() && *walks_ == 0) sweepDiscarded();
  node->clearState(kStateDetached);
  node->pool_ = this;
  // Purging before linking keeps the new node out of its own purge. The charge may therefore stand
  // above the budget until the next add.
  if (used_ > budget_) purge();
  linkAtHead(node);
  // The size is stored, so the same amount comes off later even if the node has grown meanwhile.
  node->charged_ = node->sizeInBytes();
  used_ += node->charged_;
  onNodeAdded(node);
  if (node->poolKey() != 0xFFFFFFFFu) {
    // GetNext steps on before the call, so an observer may take itself off the list while it is
    // being told.
    for (POSITION p = observers_.GetHeadPosition(); p;)
      static_cast<CPoolObserver*>(observers_.GetNext(p))->onNodeFiled(node);
  }
}

void CItemPool::addFirst(CItem* node) {
  if (!node || node->pool_) return;
  node->clearState(kStateDetached);
  node->pool_ = this;
  linkAtHead(node);
  node->charged_ = node->sizeInBytes();
  used_ += node->charged_;
}

void CItemPool::touch(CItem* node) {
  if (!node) return;
  node->takeRef();
  // The reference is taken in every case, but a discarded or foreign node must not be linked into
  // this ring.
  if (node->isDetached() || node->hasState(kStateDiscarded) || node->pool_ != this || head_ == node) return;
  unlinkRing(node);
  linkAtHead(node);
}

void CItemPool::letGo(CItem* node) {
  // The owner is asked only when something holds the node. It may or may not let go, so callers
  // read refs_ again afterwards.
  if (node->refs_ > 0 && owner_) owner_->itemRemoved(node);
}

int CItemPool::remove(CItem* node) {
  // A null node or one of another pool also gives 1, since nothing was deleted.
  if (!node || node->pool_ != this) return 1;
  letGo(node);
  if (node->refs_ > 0) return 1;
  // Whatever still links to it must not reach a freed node.
  CItem* next = node->getNextSibling();
  if (isNode(next) && next->getPrevSibling() == node) next->setPrevSibling(linkCode(kLinkNone));
  for (CItem* c = node->getFirstChild(); isNode(c); c = c->getNextSibling())
    if (c->getParent() == node) c->setParent(linkCode(kLinkNone));
  node->clearLinks();
  deleteNode(node);
  return 0;
}

void CItemPool::dropFromPool(CItem* node) {
  used_ -= node->charged_;
  // Zeroing the charge keeps nodeGone from subtracting it a second time.
  node->charged_ = 0;
  onNodeRemoved(node);
  if (node->poolKey() != 0xFFFFFFFFu) {
    for (POSITION p = observers_.GetHeadPosition(); p;)
      static_cast<CPoolObserver*>(observers_.GetNext(p))->onNodeDropped(node);
  }
}

void CItemPool::deleteNode(CItem* node) {
  dropFromPool(node);
  delete node;  // leaves the ring through nodeGone
}

void CItemPool::nodeGone(CItem* node) {
  if (node->hasState(kStateDiscarded))
    if (POSITION p = discarded_.Find(node)) discarded_.RemoveAt(p);
  unlinkRing(node);
  // A charge still present means the node was deleted without dropFromPool.
  if (node->charged_) {
    used_ -= node->charged_;
    node->charged_ = 0;
    onNodeRemoved(node);
  }
  node->pool_ = nullptr;
}

void CItemPool::purge() {
  if (used_ < budget_) return;
  // Stopping well below the budget saves a purge at each filing: with a budget of 1000, deleting
  // goes on until the charge is under 800.
  lowWater_ = budget_ * 8 / 10;
  // Each purge takes a new negative stamp, wrapping from INT_MIN to -1. It must stay negative,
  // because a positive refs_ would look like a real holder.
  generation_ = generation_ == INT_MIN ? -1 : generation_ - 1;
  if (generation_ >= 0) generation_ = -1;
  if (!head_) return;
  CItem* n = head_->ringNewer_;  // the least recently used
  while (n && n != head_) {
    if (n->refs_ > 0 || !n->isPurgeable()) {
      n = n->ringNewer_;
      continue;
    }
    // Marks the node as free and already passed in this purge; leafRun relies on the stamp.
    n->refs_ = generation_;
    bool reached = false;
    n = leafRun(n, reached);
    if (reached) return;
  }
}

CItem* CItemPool::leafRun(CItem* n, bool& reached) {
  for (;;) {
    // Read before the deletion, which frees n and its ring links.
    CItem* resume = n->ringNewer_;
    // Only the last loaded node of a chain, without loaded children, goes.
    if (isNode(n->getFirstChild()) || isNode(n->getNextSibling())) return resume;
    CItem* parent = n->getParent();
    CItem* prev = n->getPrevSibling();
    deleteNode(n);
    if (used_ < lowWater_) {
      reached = true;
      return nullptr;
    }
    CItem* next = isNode(prev) ? prev : isNode(parent) ? parent : nullptr;
    // Climbs only to nodes this purge has already passed; the others still lie ahead on the ring.
    // A parent older than its child is stamped first and kept, then goes right after the child.
    if (next && next->refs_ == generation_ && next->isPurgeable() && next != head_) {
      n = next;
      continue;
    }
    return resume;
  }
}

BOOL CItemPool::releaseChain(CItem* first) {
  bool held = false;
  for (CItem* c = first; isNode(c); c = c->getNextSibling()) {
    if (isNode(c->getFirstChild())) {
      if (!releaseChain(c->getFirstChild())) return FALSE;
      c->setFirstChild(linkCode(kLinkReleased));
    }
    letGo(c);
    if (c->refs_ > 0) held = true;
  }
  if (held) return FALSE;
  // Asking the owner runs code outside the pool, so the counts are read again before this level is
  // deleted.
  for (CItem* c = first; isNode(c); c = c->getNextSibling()) {
    letGo(c);
    if (c->refs_ > 0) return FALSE;
  }
  for (CItem* c = first; isNode(c);) {
    // remove clears the links and frees c, so the next sibling is fetched first.
    CItem* next = c->getNextSibling();
    remove(c);
    c = next;
  }
  return TRUE;
}

BOOL CItemPool::releaseChildren(CItem* node) {
  if (!node) return FALSE;
  CItem* first = node->getFirstChild();
  // A node known to have no children is marked released too, so the question is asked again.
  if (linkValue(first) == kLinkNone) {
    node->setFirstChild(linkCode(kLinkReleased));
    return TRUE;
  }
  if (!isNode(first)) return TRUE;
  if (!releaseChain(first)) return FALSE;
  node->setFirstChild(linkCode(kLinkReleased));
  return TRUE;
}

void CItemPool::discardTree(CItem* node) {
  if (!isNode(node)) return;
  // Children go before their parent, and the sibling is read first because the recursion may
  // delete c.
  for (CItem* c = node->getFirstChild(); isNode(c);) {
    CItem* next = c->getNextSibling();
    if (c->getParent() == node) discardTree(c);
    c = next;
  }
  node->setFirstChild(linkCode(kLinkNone));
  if (!node->isDetached() && node->pool_ == this) discardNode(node);
}

void CItemPool::discardNode(CItem* node) {
  letGo(node);
  if (node->refs_ <= 0 && *walks_ == 0) {
    remove(node);
    return;
  }
  // Its holders keep it, or a walk may still reach it by a pointer of its
  // own; nothing else may reach it, nor it anything.
  CItem* next = node->getNextSibling();
  if (isNode(next) && next->getPrevSibling() == node) next->setPrevSibling(linkCode(kLinkNone));
  for (CItem* c = node->getFirstChild(); isNode(c); c = c->getNextSibling())
    if (c->getParent() == node) c->setParent(linkCode(kLinkNone));
  node->clearLinks();
  // Purging and findById both follow the ring, so leaving it hides the node from them.
  unlinkRing(node);
  dropFromPool(node);
  discarded_.AddTail(node);
  // Its holders hear it is gone.
  takeItemOut(node);
}

void CItemPool::sweepDiscarded() {
  for (POSITION p = discarded_.GetHeadPosition(); p;) {
    // The position is kept because GetNext has already moved p past the entry being removed.
    const POSITION at = p;
    auto* n = static_cast<CItem*>(discarded_.GetNext(p));
    if (n->refs_ > 0) continue;
    discarded_.RemoveAt(at);
    n->setState(kStateDetached);
    n->pool_ = nullptr;
    // An item cache that holds it too deletes it when it lets go.
    if (!n->isCached()) delete n;
  }
}

// A linear search from the newest node. The ring has no null end, so coming back to head_ ends it.
CItem* CItemPool::findById(DWORD id) const {
  if (!head_) return nullptr;
  CItem* n = head_;
  do {
    if (n->poolKey() == id) return n;
    n = n->ringOlder_;
  } while (n != head_);
  return nullptr;
}

int CItemPool::allocSlots(CPoolObserver* observer, int count, int startBit) {
  if (count <= 0 || count > 32 || startBit < 0) return -1;
  // Shifting a 32-bit value by 32 is undefined, hence the separate case for a full word.
  const DWORD run = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  for (int b = startBit; b + count <= 32; ++b) {
    // With slotMap_ 0x06, count 3 and start 2, mask 0x1C collides at bit 2; the next, 0x38, is
    // free, so 3 is returned and the map becomes 0x3E.
    DWORD mask = run << b;
    if ((slotMap_ & mask) == 0) {
      slotMap_ |= mask;
      if (observer) observers_.AddTail(observer);
      return b;
    }
  }
  return -1;
}

void CItemPool::freeSlots(CPoolObserver* observer, int count, int firstBit) {
  if (count > 0 && count <= 32 && firstBit >= 0 && firstBit + count <= 32) {
    DWORD run = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    slotMap_ &= ~(run << firstBit);
  }
  // Removes one entry, matching the one a successful allocSlots added, even when the bit range was
  // refused.
  if (observer)
    if (POSITION p = observers_.Find(observer)) observers_.RemoveAt(p);
}
