// The memory-bounded pool of loaded items. It charges every node its size,
// keeps the nodes in a ring by last use, and when the charge passes the
// budget deletes unreferenced nodes from the ends of the loaded tree until
// it falls below 80 percent of the budget.
#pragma once

#include <memory>

#include "items/item.h"
#include "platform/mfc/collections.h"

class COutlineSource;

// Told when nodes that have a pool key are filed or dropped.
class CPoolObserver {
 public:
  virtual ~CPoolObserver() = default;
  virtual void onNodeFiled(CItem* node) = 0;
  virtual void onNodeDropped(CItem* node) = 0;
};

class CItemPool : public CObject {
 public:
  CItemPool(int budget, LPARAM context = 0);
  ~CItemPool() override;

  // Files a node at the newest end, purging first when over budget.
  void add(CItem* node);
  // Files the first node of an empty tree: no purge, no observers.
  void addFirst(CItem* node);
  // Adds a reference and makes the node the most recently used.
  void touch(CItem* node);
  // Deletes an unreferenced node (its owner is asked to let go first). 1
  // when it stays because something still holds it, 0 when it was deleted.
  // Its links are cleared first: the caller unlinks it from the tree.
  int remove(CItem* node);
  // Drops a node's loaded children so that they are fetched again. FALSE,
  // with nothing deleted, when one of them is still held.
  BOOL releaseChildren(CItem* node);
  // Takes a node's loaded subtree out of the store for good, the node too
  // unless it is detached: what nothing holds is deleted; a node still held
  // leaves the tree and the lookups by id at once, and is deleted once its
  // holders have let it go.
  void discardTree(CItem* node);
  CItem* findById(DWORD id) const;
  // count free slot-word bits from start upward: the lowest, or -1.
  int allocSlots(CPoolObserver* observer, int count, int startBit);
  void freeSlots(CPoolObserver* observer, int count, int firstBit);
  // Deletes unreferenced nodes down to the low-water mark; nothing while
  // the charge is below the budget. A walker holds the nodes it keeps.
  void purge();

  // A walk is open while code that walks or keeps nodes of the pool by
  // their links may have entered a loop (a load, a wait) in which other
  // work changes the tree. Meanwhile the pool deletes nothing the server
  // deleted: it leaves the tree and the lookups at once, and goes with the
  // first filing after the last walk has closed, once nothing holds it.
  // The count outlives the pool: a walk may end after its pool went.
  std::shared_ptr<int> walkCount() const { return walks_; }

  COutlineSource* getOwner() const { return owner_; }
  void setOwner(COutlineSource* owner) { owner_ = owner; }
  CItem* head() const { return head_; }
  int usedBytes() const { return used_; }
  int budget() const { return budget_; }
  int lowWater() const { return lowWater_; }
  int generation() const { return generation_; }
  void setGeneration(int g) { generation_ = g; }
  DWORD slotMap() const { return slotMap_; }
  LPARAM context() const { return context_; }
  int observerCount() const { return observers_.GetCount(); }

  // Called by a node's destructor: it leaves the ring, and its charge goes
  // when it was deleted outside the pool.
  void nodeGone(CItem* node);

 protected:
  virtual void onNodeAdded(CItem* node) {}
  virtual void onNodeRemoved(CItem* node) {}

 private:
  void linkAtHead(CItem* node);
  void unlinkRing(CItem* node);
  void deleteNode(CItem* node);
  // Takes the node's charge off the pool and tells the pool and its observers it is gone.
  void dropFromPool(CItem* node);
  void letGo(CItem* node);
  CItem* leafRun(CItem* node, bool& reached);
  BOOL releaseChain(CItem* first);
  void discardNode(CItem* node);
  // Deletes the discarded nodes nothing holds any more.
  void sweepDiscarded();

  COutlineSource* owner_ = nullptr;
  CItem* head_ = nullptr;
  int lowWater_ = 0;
  int used_ = 0;
  int budget_;
  int generation_ = 0;
  LPARAM context_;
  DWORD slotMap_ = 0;
  CPtrList observers_;
  // Discarded nodes still held or walked: out of the ring, not charged.
  CPtrList discarded_;
  std::shared_ptr<int> walks_ = std::make_shared<int>(0);
};

// A walk of the pool for the life of the scope (the pool may be null).
class CPoolWalk {
 public:
  explicit CPoolWalk(CItemPool* pool) : count_(pool ? pool->walkCount() : nullptr) {
    if (count_) ++*count_;
  }
  ~CPoolWalk() {
    if (count_ && *count_ > 0) --*count_;
  }
  CPoolWalk(const CPoolWalk&) = delete;
  CPoolWalk& operator=(const CPoolWalk&) = delete;

 private:
  std::shared_ptr<int> count_;
};
