// The three layers under every item: the links of a lazily loaded tree, the
// reference count and place in a memory-bounded pool, and the row painting
// operations an outline window calls.
#pragma once

#include <cstdint>

#include "platform/mfc/object.h"

class CItem;
class CItemPool;
class CRowView;
class COutlineLine;

// A tree link is a loaded node or one of these small codes; a code is never
// a node address.
enum : uintptr_t {
  kLinkNone = 0,       // no parent, no children, end of the sibling chain
  kLinkNotLoaded = 1,  // may be loaded on demand
  kLinkReserved = 2,   // treated as not loaded
  kLinkRequested = 3,  // a fetch for it is under way
  kLinkReleased = 4,   // was loaded once, fetch again on demand
};

inline CItem* linkCode(uintptr_t code) { return reinterpret_cast<CItem*>(code); }
inline uintptr_t linkValue(const CItem* link) { return reinterpret_cast<uintptr_t>(link); }
inline bool isNode(const CItem* link) { return linkValue(link) > kLinkReleased; }
// 1 to 4: the source must load before it answers.
inline bool needsLoad(const CItem* link) { return linkValue(link) >= kLinkNotLoaded && !isNode(link); }

// State byte.
enum : BYTE {
  kStateDetached = 0x01,
  kStateUnread = 0x02,
  kStateNew = 0x04,
  kStateNewBelow = 0x08,
  kStateOpened = 0x10,
  kStateFetching = 0x20,
  // Deleted from the store while something still held it: out of the tree,
  // never found by its id again, deleted once nothing holds it.
  kStateDiscarded = 0x40,
};

class CTreeNode : public CObject {
 public:
  CItem* getParent() const { return parent_; }
  CItem* getFirstChild() const { return firstChild_; }
  CItem* getPrevSibling() const { return prevSibling_; }
  CItem* getNextSibling() const { return nextSibling_; }
  void setParent(CItem* link) { parent_ = link; }
  void setFirstChild(CItem* link) { firstChild_ = link; }
  void setPrevSibling(CItem* link) { prevSibling_ = link; }
  void setNextSibling(CItem* link) { nextSibling_ = link; }
  // The link fields themselves, for waits that watch a link change.
  CItem*& firstChildLink() { return firstChild_; }
  CItem*& nextSiblingLink() { return nextSibling_; }
  void clearLinks() { parent_ = firstChild_ = prevSibling_ = nextSibling_ = linkCode(kLinkNone); }

  BYTE getState() const { return state_; }
  BOOL hasState(BYTE bits) const { return (state_ & bits) != 0; }
  void setState(BYTE bits) { state_ |= bits; }
  void clearState(BYTE bits) { state_ &= BYTE(~bits); }
  BOOL isDetached() const { return hasState(kStateDetached); }
  // Taken out of the place that kept it (its message read anew or deleted,
  // the store told the server deleted it): its holders keep a copy that
  // stands for nothing any more.
  BOOL isGone() const { return hasState(kStateDiscarded); }

 protected:
  CItem* parent_ = linkCode(kLinkNone);
  CItem* firstChild_ = linkCode(kLinkNone);
  CItem* prevSibling_ = linkCode(kLinkNone);
  CItem* nextSibling_ = linkCode(kLinkNone);
  BYTE state_ = kStateDetached;
};

class CPooledNode : public CTreeNode {
 public:
  int refCount() const { return refs_; }
  DWORD getSlots() const { return slots_; }
  void setSlots(DWORD bits) { slots_ |= bits; }
  void clearSlots(DWORD bits) { slots_ &= ~bits; }
  // The pool the node is filed in, null while detached.
  CItemPool* getPool() const { return pool_; }
  CItem* ringNewer() const { return ringNewer_; }
  CItem* ringOlder() const { return ringOlder_; }

  // May the sweep delete the node once nothing refers to it.
  virtual BOOL isPurgeable() const { return TRUE; }
  // The bytes the pool charges for the node.
  virtual int sizeInBytes() const { return 68; }
  // The id the pool and its observers know the node by; -1 for none.
  virtual DWORD poolKey() const { return 0xFFFFFFFFu; }

  // A handle takes a reference: a swept (negative) count starts again at 1.
  void takeRef() { refs_ = refs_ <= 0 ? 1 : refs_ + 1; }
  // A handle lets go: never below 0. Only a node that no owner keeps any
  // more (a file its message let go of) goes with its last hold; a filed
  // node waits for its pool.
  void dropRef() {
    refs_ = refs_ <= 1 ? 0 : refs_ - 1;
    if (refs_ == 0 && ownerless_) delete this;
  }
  // The owner lets go: the holds alone keep the node from now on, and one
  // that nothing holds goes at once.
  void releaseOwnership() {
    ownerless_ = true;
    if (refs_ <= 0) delete this;
  }

 protected:
  friend class CItemPool;
  int refs_ = 0;
  CItem* ringNewer_ = nullptr;
  CItem* ringOlder_ = nullptr;
  DWORD slots_ = 0;
  // Kept so that a node deleted outside the pool still leaves its ring.
  CItemPool* pool_ = nullptr;
  int charged_ = 0;
  bool ownerless_ = false;
};

class COutlineNode : public CPooledNode {
 public:
  // Paints (or with paint flag 0x20 only measures) the node's row at x, y;
  // y moves below the row. Returns the line object the view keeps: the one
  // given when it fits the row (its layout is kept), else a new one.
  virtual COutlineLine* paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line = nullptr) {
    return nullptr;
  }
  virtual int rowHeight(int d, int h, COutlineLine* line) { return 0; }
  virtual int minRowHeight(int d, int h, COutlineLine* line) { return 0; }
  // The expand/collapse mark right of the indent that a click must hit.
  virtual int expanderWidth() const { return 15; }
};
