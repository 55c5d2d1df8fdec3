// Up to 256 counted items of one connection by id, most recently used
// first; above all the user records, so that one user id is one object for
// the whole connection.
#pragma once

#include "items/item.h"
#include "platform/mfc/collections.h"

class CItemCache : public CMapPtrToPtr {
 public:
  static constexpr int kCapacity = 256;

  CItemCache();
  // Deletes every item still in the cache, whatever its count.
  ~CItemCache() override;

  // Adds the item as the most recently used and takes a reference; the
  // least recently used item leaves when the cache is full.
  void insert(CItem* item);
  // The item with that id (now the most recently used), or null. No
  // reference is added.
  CItem* find(DWORD id);
  // Drops one reference; at 0 the item leaves its cache and is deleted.
  // Returns 1 when it was deleted.
  static int release(CItem* item);

  CItem* head() const { return head_; }
  int count() const { return count_; }

 private:
  void unlink(CItem* item);
  void linkAtHead(CItem* item);

  CItem* head_ = nullptr;
  int count_ = 0;
};
