/*
 * Checks how the document cache finds, pins, evicts and removes resources. The cache owns what is
 * added to it, and a test resource records its own destruction, so a test can tell what was
 * deleted without touching freed memory. Eviction happens inside add, which compares the total
 * before the new resource with the budget; small budgets let a few sizes cross that line. A
 * resource whose useCount isn't zero is passed over.
 */
#include "internet/documentcache.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "internet/url.h"
#include "internet/datasink.h"

namespace {

// Holds addresses for comparison only; they must not be dereferenced.
std::set<const DataSink*> deleted;

class Resource : public DataSink {
 public:
  // Sets the size directly, so the cache counts bytes that were never loaded.
  Resource(const char* url, DWORD size) : DataSink(Url(url)) { byteCount = size; }
  ~Resource() override { deleted.insert(this); }
};

bool gone(const DataSink* r) { return deleted.count(r) != 0; }

TEST(DocumentCache, BudgetFromThePageFile) {
  // The budget is an eighth of the argument, held between 256000 and 8000000: 1000000 / 8 = 125000
  // is raised, 100000000 / 8 = 12500000 is cut, and 16000000 / 8 = 2000000 stands.
  EXPECT_EQ(DocumentCache::budgetFor(1000000), 256000u);
  EXPECT_EQ(DocumentCache::budgetFor(100000000), 8000000u);
  EXPECT_EQ(DocumentCache::budgetFor(16000000), 2000000u);
  // The global cache's budget depends on the machine, so only its limits can be checked.
  EXPECT_GE(documentCache.budget(), 256000u);
  EXPECT_LE(documentCache.budget(), 8000000u);
}

TEST(DocumentCache, FindPinAndFragments) {
  DocumentCache cache(1000);
  // Starts as TRUE to prove that find writes FALSE for an address it doesn't know. A null result
  // with TRUE means the address is pinned but has no resource yet.
  BOOL loading = TRUE;
  EXPECT_EQ(cache.find(Url("http://h/a"), &loading, nullptr), nullptr);
  EXPECT_FALSE(loading);
  cache.pin("http://h/a");
  EXPECT_EQ(cache.find(Url("http://h/a"), &loading, nullptr), nullptr);
  EXPECT_TRUE(loading);
  auto* r = new Resource("http://h/a", 10);
  cache.add(r);
  EXPECT_EQ(cache.find(Url("http://h/a#frag"), &loading, nullptr), r);
  EXPECT_FALSE(loading);
  cache.unpin("http://h/a");  // maps to the resource: stays
  EXPECT_EQ(cache.find(Url("http://h/a"), &loading, nullptr), r);
  cache.remove("http://h/a");
  EXPECT_TRUE(gone(r));
  EXPECT_EQ(cache.total(), 0u);
}

TEST(DocumentCache, EvictsOldestUnusedFirst) {
  DocumentCache cache(100);
  auto* a = new Resource("http://h/a", 40);
  auto* b = new Resource("http://h/b", 40);
  auto* c = new Resource("http://h/c", 40);
  cache.add(a);
  cache.add(b);
  BOOL loading;
  cache.find(Url("http://h/a"), &loading, nullptr);  // a is now the newest
  b->useCount = 1;
  cache.add(c);  // 80 < 100: nothing evicted yet
  auto* d = new Resource("http://h/d", 500);  // alone above the budget: kept
  cache.add(d);
  // 120 >= 100: a (oldest unused after b, which is in use) goes.
  EXPECT_TRUE(gone(a));
  EXPECT_FALSE(gone(b));
  EXPECT_EQ(cache.find(Url("http://h/d"), &loading, nullptr), d);
  auto* e = new Resource("http://h/e", 1);
  // The total is 40 + 40 + 500 = 580 here. With b passed over, c leaves 540 and d leaves 40, so e
  // makes 41.
  cache.add(e);  // evicts c and d, keeps b in use
  EXPECT_TRUE(gone(c));
  EXPECT_TRUE(gone(d));
  EXPECT_FALSE(gone(b));
  EXPECT_EQ(cache.total(), 41u);
  b->useCount = 0;
}

// Two resources may share an address, which leads to the later one. Evicting the earlier must not
// take that mapping away, nor a pin.
TEST(DocumentCache, EvictingAnOlderEntryKeepsNewerOnesAndPins) {
  DocumentCache cache(100);
  auto* old = new Resource("http://h/x", 60);
  cache.add(old);
  auto* newer = new Resource("http://h/x", 60);
  cache.add(newer);  // 60 < 100: nothing evicted; the address now maps to newer
  auto* other = new Resource("http://h/y", 10);
  cache.add(other);  // 120 >= 100: old goes, newer stays reachable
  EXPECT_TRUE(gone(old));
  BOOL loading;
  EXPECT_EQ(cache.find(Url("http://h/x"), &loading, nullptr), newer);

  DocumentCache pinned(100);
  auto* first = new Resource("http://h/p", 150);
  pinned.add(first);
  pinned.pin("http://h/p");  // a reload is under way
  // The total of 150 is over the budget, so first goes, but its pin stays and find still reports
  // loading.
  pinned.add(new Resource("http://h/q", 1));
  EXPECT_TRUE(gone(first));
  EXPECT_EQ(pinned.find(Url("http://h/p"), &loading, nullptr), nullptr);
  EXPECT_TRUE(loading);
}

TEST(DocumentCache, RemoveOfAResourceInUseOnlyUnmapsIt) {
  DocumentCache cache(100);
  auto* r = new Resource("http://h/r", 10);
  r->useCount = 1;
  cache.add(r);
  cache.remove("http://h/r");
  EXPECT_FALSE(gone(r));
  BOOL loading;
  EXPECT_EQ(cache.find(Url("http://h/r"), &loading, nullptr), nullptr);
  // Unmapped but not deleted, so its bytes still count.
  EXPECT_EQ(cache.total(), 10u);
  // Once released it can still be evicted, though no address reaches it.
  r->useCount = 0;
  // Only 10 bytes are held at this point, so r survives this add; the next one finds 210 and
  // evicts it.
  cache.add(new Resource("http://h/big", 200));
  cache.add(new Resource("http://h/s", 1));
  EXPECT_TRUE(gone(r));
}

TEST(DocumentCache, AddingTheSameResourceTwiceKeepsOneEntry) {
  DocumentCache cache(1000);
  auto* r = new Resource("http://h/r", 10);
  cache.add(r);
  cache.add(r);
  EXPECT_EQ(cache.total(), 10u);
  EXPECT_EQ(cache.oldest(), r);
  // A second entry for r would show as a total of 20 or as a link after it.
  EXPECT_EQ(r->next, nullptr);
}

}  // namespace
