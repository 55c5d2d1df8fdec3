// Counted handle of one item. Letting go never deletes the item: only the
// pool that files it does, once nothing holds it.
#pragma once

#include "items/item.h"

class CItemPool;

class CItemRef {
 public:
  CItemRef() = default;
  explicit CItemRef(CItem* item) : item_(item) {
    if (item_) item_->takeRef();
  }
  CItemRef(const CItemRef& other) : CItemRef(other.item_) {}
  CItemRef& operator=(const CItemRef& other) {
    assignPtr(other.item_);
    return *this;
  }
  ~CItemRef() { release(); }

  // A handle made through the pool: the node also becomes the most
  // recently used.
  static CItemRef fromStore(CItemPool* pool, CItem* node);

  void assignPtr(CItem* item) {
    if (item) item->takeRef();
    CItem* old = item_;
    item_ = item;
    if (old) old->dropRef();
  }
  void release() {
    if (item_) item_->dropRef();
    item_ = nullptr;
  }
  CItem* get() const { return item_; }
  CItem* operator->() const { return item_; }
  BOOL isNull() const { return item_ == nullptr; }

 private:
  CItem* item_ = nullptr;
};
