// Walks over the lazily loaded item tree. A link that stands for children
// or siblings not loaded yet is skipped, never followed, and reported
// through the incomplete flag.
#pragma once

#include <vector>

#include "items/itemref.h"

class CItemIterator {
 public:
  CItemIterator() = default;
  virtual ~CItemIterator() = default;
  // The next item, or null at the end.
  virtual CItem* next() = 0;
  BOOL isIncomplete() const { return incomplete_; }

 protected:
  BOOL incomplete_ = FALSE;
};

// Depth-first, in pre-order, below a root (the root itself is not returned).
class NodeTreeIterator : public CItemIterator {
 public:
  explicit NodeTreeIterator(CItem* root);
  CItem* next() override;
  // Walks to the end: TRUE when every part of the subtree is loaded. After
  // TRUE the walk starts again from the beginning.
  BOOL isComplete();

 private:
  CItem* current_ = nullptr;
  std::vector<CItem*> stack_;
};

// The children of one node.
class CChildIterator : public CItemIterator {
 public:
  explicit CChildIterator(CItem* node);
  CItem* next() override;

 private:
  CItem* link_;
};

// What a sequence walk asks: its first item for a start item, and the item
// that follows another.
class CSequenceSource {
 public:
  virtual ~CSequenceSource() = default;
  virtual CItemRef first(CItem* start) = 0;
  virtual CItemRef successor(CItem* item) = 0;
};

class CSequenceIterator : public CItemIterator {
 public:
  CSequenceIterator(CItem* start, CSequenceSource* source);
  CItem* next() override;

 private:
  CItemRef current_;
  CSequenceSource* source_;
};
