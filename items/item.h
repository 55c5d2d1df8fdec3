// The item: one node of a Dorvel tree. Items are counted, not owned: each
// holder adds a reference and the last release deletes the item.
#pragma once

#include "platform/mfc/object.h"

class CItemCache;

class CItem : public CObject {
 public:
  CItem() = default;
  ~CItem() override = default;

  DWORD getId() const { return id_; }
  void setId(DWORD id) { id_ = id; }

  int refCount() const { return refs_; }
  static void addRef(CItem* item) {
    if (item) ++item->refs_;
  }
  // Lowers the count; at 0 the item is deleted. TRUE when it was.
  static BOOL release(CItem* item);

 private:
  friend class CItemCache;
  DWORD id_ = 0;
  int refs_ = 0;
  // Kept by the item cache only: the cache the item belongs to and its
  // neighbours in that cache's ring (older: less recently used).
  CItemCache* cache_ = nullptr;
  CItem* older_ = nullptr;
  CItem* newer_ = nullptr;
};
