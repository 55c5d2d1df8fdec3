#include "items/itemcache.h"

namespace {
void* keyOf(DWORD id) { return reinterpret_cast<void*>(uintptr_t(id)); }
}  // namespace

CItemCache::CItemCache() : CMapPtrToPtr(10) {}

CItemCache::~CItemCache() {
  while (head_) {
    CItem* item = head_;
    unlink(item);
    item->cache_ = nullptr;
    delete item;
  }
  RemoveAll();
}

void CItemCache::unlink(CItem* item) {
  if (item->older_ == item) {
    head_ = nullptr;
  } else {
    if (head_ == item) head_ = item->older_;
    item->older_->newer_ = item->newer_;
    item->newer_->older_ = item->older_;
  }
  item->older_ = item->newer_ = nullptr;
}

void CItemCache::linkAtHead(CItem* item) {
  if (!head_) {
    item->older_ = item->newer_ = item;
  } else {
    CItem* lru = head_->newer_;
    item->older_ = head_;
    item->newer_ = lru;
    head_->newer_ = item;
    lru->older_ = item;
  }
  head_ = item;
}

void CItemCache::insert(CItem* item) {
  if (!item) return;
  if (item->cache_ == this) {  // already here: only refresh its place
    find(item->getId());
    return;
  }
  if (count_ >= kCapacity && head_) {
    CItem* lru = head_->newer_;
    // The cache's reference goes; a holder that keeps the item keeps it
    // outside the cache.
    unlink(lru);
    // Its entry only: a newer item of the same id keeps the id.
    void* mapped = nullptr;
    if (Lookup(keyOf(lru->getId()), mapped) && mapped == lru) RemoveKey(keyOf(lru->getId()));
    lru->cache_ = nullptr;
    if (--lru->refs_ <= 0) delete lru;
  } else {
    ++count_;
  }
  // Another item stored under the same id leaves the map's entry; it stays
  // in the ring until evicted, so nothing is lost or deleted twice.
  linkAtHead(item);
  item->cache_ = this;
  ++item->refs_;
  SetAt(keyOf(item->getId()), item);
}

CItem* CItemCache::find(DWORD id) {
  void* found = nullptr;
  if (!Lookup(keyOf(id), found)) return nullptr;
  CItem* item = static_cast<CItem*>(found);
  if (item != head_ && count_ > 1) {
    unlink(item);
    linkAtHead(item);
  }
  return item;
}

int CItemCache::release(CItem* item) {
  if (!item) return 0;
  if (--item->refs_ > 0) return 0;
  if (CItemCache* cache = item->cache_) {
    if (cache->head_) cache->unlink(item);
    void* mapped = nullptr;
    if (cache->Lookup(keyOf(item->getId()), mapped) && mapped == item) cache->RemoveKey(keyOf(item->getId()));
    --cache->count_;
    item->cache_ = nullptr;
  }
  delete item;
  return 1;
}
