// Row expansion kept in the items themselves: three bits of every item's
// slot word, claimed from the item pool, and the state of rows the pool
// purged, restored when they are loaded again.
#pragma once

#include <unordered_map>
#include <vector>

#include "items/itempool.h"
#include "items/itemref.h"

class COutlineStateMap : public CPoolObserver {
 public:
  COutlineStateMap() = default;
  ~COutlineStateMap() override;
  COutlineStateMap(const COutlineStateMap&) = delete;
  COutlineStateMap& operator=(const COutlineStateMap&) = delete;

  // Claims the three bits in the pool (nothing when already attached to
  // it). FALSE, after telling the user, when the pool has none left.
  BOOL attach(CItemPool* pool, HWND owner = nullptr);
  // Gives the bits back, clearing them in every node still filed, so that
  // the next claimer starts clean. The pool must still exist.
  void detach();
  // Forgets every stamp and saved state (the bits in the nodes stay).
  void empty();

  BOOL isAttached() const { return pool_ != nullptr; }
  CItemPool* pool() const { return pool_; }
  int firstBit() const { return firstBit_; }
  BOOL isExpanded(const CItem* item) const { return item && (item->getSlots() & expanded_) != 0; }
  BOOL isKnown(const CItem* item) const { return item && (item->getSlots() & known_) != 0; }
  BOOL isStamped(const CItem* item) const { return item && (item->getSlots() & stamp_) != 0; }

  // Sets the row's expansion; with subtree, every loaded row below takes the
  // same value and the row is stamped, so that rows loaded later under it
  // follow. TRUE when any row changed; FALSE too when no bits are held.
  BOOL setExpanded(CItem* item, BOOL expand, BOOL subtree);

  // The pool filed a node: restore its saved state, or inherit it.
  void onNodeFiled(CItem* node) override;
  // The pool drops a node: save its state by id.
  void onNodeDropped(CItem* node) override;

  size_t savedCount() const { return saved_.size(); }
  size_t heldCount() const { return held_.size(); }

 private:
  static constexpr DWORD kSavedExpanded = 0x40000000u;
  static constexpr DWORD kSavedStamped = 0x80000000u;
  static constexpr DWORD kSequenceMask = 0x3FFFFFFFu;

  void apply(CItem* node, BOOL expanded, BOOL stamped, BOOL known) const;
  // The expanded bit of the nearest node from start upward that is not
  // known or is stamped; FALSE, and found FALSE, when there is none.
  BOOL inherited(CItem* start, BOOL& found) const;
  // Rows the pool cannot save by id are held while their state matters.
  void holdIfKeyless(CItem* item);
  void releaseHeld();

  CItemPool* pool_ = nullptr;
  int firstBit_ = -1;
  DWORD expanded_ = 0, stamp_ = 0, known_ = 0, all_ = 0;
  // Ids to the sequence number of their last subtree change, and ids of
  // purged rows to their saved state (flags above, sequence below). The
  // sequence is kept wide so that it never wraps under a saved state.
  std::unordered_map<DWORD, DWORD> stamps_;
  std::unordered_map<DWORD, DWORD> saved_;
  DWORD counter_ = 0;
  std::vector<CItemRef> held_;
};
