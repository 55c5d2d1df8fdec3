#include "items/itemcache.h"

#include <gtest/gtest.h>

namespace {

int liveItems = 0;
class CountedItem : public CItem {
 public:
  explicit CountedItem(DWORD id) {
    setId(id);
    ++liveItems;
  }
  ~CountedItem() override { --liveItems; }
};

TEST(ItemCache, EvictsTheLeastRecentlyUsed) {
  liveItems = 0;
  {
    CItemCache cache;
    CItem* kept = new CountedItem(1);
    cache.insert(kept);
    for (DWORD id = 2; id <= 256; ++id) cache.insert(new CountedItem(id));
    CItem::addRef(kept);                 // another holder of the oldest item
    cache.insert(new CountedItem(500));  // evicts 1, which lives on outside
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(kept->refCount(), 1);
    EXPECT_EQ(liveItems, 257);
    cache.find(2);                       // used again: 3 is now the oldest
    cache.insert(new CountedItem(501));  // evicts 3, deleted
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_EQ(liveItems, 257);
    EXPECT_NE(cache.find(2), nullptr);
    EXPECT_EQ(cache.count(), 256);
    EXPECT_EQ(CItemCache::release(kept), 1);  // not in any cache: its last reference
    EXPECT_EQ(liveItems, 256);
  }
  EXPECT_EQ(liveItems, 0);
}

// Two objects of one id: the newer holds the id's entry, and the older
// copy that leaves (evicted or released) must not take that entry along.
TEST(ItemCache, AnOlderCopyThatLeavesKeepsTheNewerOnesEntry) {
  liveItems = 0;
  {
    CItemCache cache;
    CItem* old = new CountedItem(7);
    cache.insert(old);
    CItem* live = new CountedItem(7);
    cache.insert(live);
    ASSERT_EQ(cache.find(7), live);
    for (DWORD id = 100; id < 354; ++id) cache.insert(new CountedItem(id));
    ASSERT_EQ(cache.count(), CItemCache::kCapacity);
    cache.insert(new CountedItem(900));  // evicts the old copy, the least recently used
    EXPECT_EQ(cache.find(7), live);
  }
  EXPECT_EQ(liveItems, 0);
}

TEST(ItemCache, FindMovesToTheHeadAndReleaseUnlinks) {
  liveItems = 0;
  CItemCache cache;
  auto* a = new CountedItem(1);
  cache.insert(a);
  EXPECT_EQ(cache.find(1), a);
  EXPECT_EQ(cache.head(), a);
  auto* b = new CountedItem(2);
  cache.insert(b);
  EXPECT_EQ(cache.head(), b);
  EXPECT_EQ(cache.find(1), a);
  EXPECT_EQ(cache.head(), a);
  CItem::addRef(a);
  EXPECT_EQ(CItemCache::release(a), 0);
  EXPECT_EQ(CItemCache::release(a), 1);  // the cache's own reference too
  EXPECT_EQ(cache.head(), b);
  EXPECT_EQ(cache.find(1), nullptr);
  EXPECT_EQ(CItemCache::release(b), 1);
  EXPECT_EQ(cache.head(), nullptr);
  EXPECT_EQ(liveItems, 0);
}

}  // namespace
