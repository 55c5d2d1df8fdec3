// The item pool and the outline source: counts, the ring, the purge and its
// leaf runs, slot bits, observers, and lazy loading in outline order.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <utility>
#include <map>
#include <vector>

#include "fakesession.h"
#include "items/outlinesource.h"

namespace {

int liveNodes = 0;

// A node of the fixture tree: keyed by its id, 100 bytes.
class Node : public CItem {
 public:
  explicit Node(DWORD id, BOOL purgeable = TRUE) : purgeable_(purgeable) {
    setId(id);
    ++liveNodes;
  }
  ~Node() override { --liveNodes; }
  BOOL isPurgeable() const override { return purgeable_; }
  int sizeInBytes() const override { return 100; }
  DWORD poolKey() const override { return getId(); }

 private:
  BOOL purgeable_;
};

// An outline over a fixed tree of ids that loads one node per call.
class TreeSource : public COutlineSource {
 public:
  std::map<DWORD, std::vector<DWORD>> children;  // 0: the top level
  std::map<DWORD, DWORD> parentOf;
  int childLoads = 0, siblingLoads = 0;
  std::vector<DWORD> removed;
  // Runs inside the next load, as replies handled in its wait do.
  std::function<void()> duringLoad;

  explicit TreeSource(int budget) : COutlineSource(budget, 0) {}
  void add(DWORD parent, std::vector<DWORD> ids) {
    children[parent] = ids;
    for (DWORD id : ids) parentOf[id] = parent;
  }
  CItem* loadChildren(CItem* node) override {
    ++childLoads;
    if (duringLoad) std::exchange(duringLoad, nullptr)();
    auto& kids = children[node ? node->getId() : 0];
    return kids.empty() ? nullptr : new Node(kids[0]);
  }
  CItem* loadSiblings(CItem* node) override {
    ++siblingLoads;
    if (duringLoad) std::exchange(duringLoad, nullptr)();
    auto& kids = children[parentOf[node->getId()]];
    for (size_t i = 0; i + 1 < kids.size(); ++i)
      if (kids[i] == node->getId()) return new Node(kids[i + 1]);
    return nullptr;
  }
  void itemRemoved(CItem* node) override { removed.push_back(node->getId()); }

  // Depth-first walk through the source, as an outline view reads it.
  std::vector<DWORD> walk() {
    std::vector<DWORD> order;
    CItemRef root;
    getFirstChild(root, nullptr);
    visit(root, order);
    return order;
  }
  void visit(CItemRef node, std::vector<DWORD>& order) {
    while (!node.isNull()) {
      order.push_back(node->getId());
      CItemRef child;
      getFirstChild(child, node.get());
      visit(child, order);
      CItemRef next;
      getNextSibling(next, node.get());
      node = next;
    }
  }
};

// R with three subjects of three replies each.
void threeThreads(TreeSource& src) {
  src.add(0, {1});
  src.add(1, {10, 20, 30});
  src.add(10, {11, 12, 13});
  src.add(20, {21, 22, 23});
  src.add(30, {31, 32, 33});
}

TEST(Pool, HandlesCountButNeverDelete) {
  liveNodes = 0;
  CItemPool pool(1000);
  auto* a = new Node(1);
  pool.add(a);
  {
    CItemRef h1(a);
    CItemRef h2 = h1;
    EXPECT_EQ(a->refCount(), 2);
  }
  EXPECT_EQ(a->refCount(), 0);
  EXPECT_EQ(liveNodes, 1) << "the last handle leaves the item alive";
  a->takeRef();
  a->dropRef();
  a->dropRef();
  EXPECT_EQ(a->refCount(), 0) << "never below 0";
  pool.setGeneration(-5);
  CItemRef swept;
  swept.assignPtr(a);
  EXPECT_EQ(a->refCount(), 1);
  swept.release();
  EXPECT_EQ(a->refCount(), 0);
}

TEST(Pool, WalkLoadsInOutlineOrderAndPurgesFinishedThreads) {
  liveNodes = 0;
  {
    TreeSource src(1000);
    threeThreads(src);
    std::vector<DWORD> expected = {1, 10, 11, 12, 13, 20, 21, 22, 23, 30, 31, 32, 33};
    EXPECT_EQ(src.walk(), expected);
    CItemPool* pool = src.getPool();
    // Thirteen nodes of 100 bytes through a budget of 1000: the first
    // finished threads went from their ends backward.
    EXPECT_LE(pool->usedBytes(), 1000 + 100);
    EXPECT_EQ(pool->lowWater(), 800);
    EXPECT_EQ(pool->findById(13), nullptr);
    EXPECT_EQ(pool->findById(11), nullptr);
    CItem* s1 = pool->findById(10);
    ASSERT_NE(s1, nullptr) << "a subject with a loaded next sibling stays";
    EXPECT_EQ(linkValue(s1->getFirstChild()), kLinkReleased);
    EXPECT_NE(pool->findById(33), nullptr);
    EXPECT_EQ(pool->head()->getId(), 33u);
    // Walking again fetches what went, and only that.
    int loadsBefore = src.childLoads;
    EXPECT_EQ(src.walk(), expected);
    EXPECT_GT(src.childLoads, loadsBefore);
  }
  EXPECT_EQ(liveNodes, 0);
}

TEST(Pool, PurgeBoundaries) {
  liveNodes = 0;
  {
    CItemPool pool(300);
    for (DWORD id = 1; id <= 3; ++id) pool.add(new Node(id));
    EXPECT_EQ(pool.usedBytes(), 300);
    EXPECT_EQ(pool.generation(), 0) << "equal to the budget: add does not purge";
    pool.purge();
    EXPECT_EQ(pool.generation(), -1) << "a direct purge at the budget runs";
    EXPECT_EQ(pool.lowWater(), 240);
    pool.add(new Node(4, FALSE));
    pool.setGeneration(INT_MIN);
    pool.purge();
    EXPECT_EQ(pool.generation(), -1) << "generations wrap to -1, never 0";
  }
  for (int budget : {10, 9}) {
    CItemPool pool(budget);
    pool.add(new Node(1));
    pool.purge();
    EXPECT_EQ(pool.lowWater(), budget * 8 / 10);
  }
  EXPECT_EQ(liveNodes, 0);
}

TEST(Pool, SurvivorsOfAPurge) {
  liveNodes = 0;
  CItemPool pool(100);
  auto* lone = new Node(1);
  pool.add(lone);
  pool.add(new Node(2, FALSE));  // over budget: the head alone is never swept
  EXPECT_NE(pool.findById(1), nullptr);
  CItemRef held(pool.findById(1));
  pool.add(new Node(3));  // 1 is held, 2 not purgeable: nothing can go
  EXPECT_EQ(pool.usedBytes(), 300);
  EXPECT_EQ(liveNodes, 3);
}

TEST(Pool, DeletionReleasesThePlaceThatPointedAtTheNode) {
  liveNodes = 0;
  TreeSource src(100000);
  src.add(0, {1});
  src.add(1, {2, 3});
  src.walk();
  CItemPool* pool = src.getPool();
  CItem* root = pool->findById(1);
  CItem* first = pool->findById(2);
  CItem* second = pool->findById(3);
  ASSERT_TRUE(root && first && second);
  delete second;  // as the sweep deletes: through the destructor
  EXPECT_EQ(linkValue(first->getNextSibling()), kLinkReleased);
  delete first;
  EXPECT_EQ(linkValue(root->getFirstChild()), kLinkReleased);
  EXPECT_EQ(pool->usedBytes(), 100);
  CItemRef again;
  int before = src.childLoads;
  src.getFirstChild(again, root);
  EXPECT_EQ(src.childLoads, before + 1);
  EXPECT_EQ(again->getId(), 2u);
  auto* detached = new Node(9);
  detached->setParent(root);
  delete detached;
  EXPECT_TRUE(isNode(root->getFirstChild()));
}

TEST(Pool, RemoveAsksTheOwnerAndKeepsWhatIsHeld) {
  TreeSource src(100000);
  src.add(0, {1});
  src.add(1, {2});
  src.walk();
  CItemPool* pool = src.getPool();
  CItemRef held(pool->findById(2));
  EXPECT_EQ(pool->remove(held.get()), 1);
  EXPECT_EQ(src.removed, std::vector<DWORD>{2});
  CItem* node = held.get();
  held.release();
  EXPECT_EQ(pool->remove(node), 0);
  EXPECT_EQ(pool->findById(2), nullptr);
  EXPECT_EQ(pool->usedBytes(), 100);
}

TEST(Pool, ReleaseChildren) {
  TreeSource src(100000);
  src.add(0, {1});
  src.add(1, {2, 3});
  src.add(2, {4});
  src.walk();
  CItemPool* pool = src.getPool();
  CItem* root = pool->findById(1);
  CItem* leaf = pool->findById(4);
  ASSERT_EQ(linkValue(leaf->getFirstChild()), kLinkNone);
  EXPECT_TRUE(pool->releaseChildren(leaf));
  EXPECT_EQ(linkValue(leaf->getFirstChild()), kLinkReleased);
  {
    CItemRef held(pool->findById(3));
    EXPECT_FALSE(pool->releaseChildren(root));
    EXPECT_NE(pool->findById(3), nullptr);
  }
  EXPECT_TRUE(pool->releaseChildren(root));
  EXPECT_EQ(linkValue(root->getFirstChild()), kLinkReleased);
  EXPECT_EQ(pool->findById(2), nullptr);
  EXPECT_EQ(pool->findById(4), nullptr);
  EXPECT_EQ(pool->usedBytes(), 100);
}

// A subtree the server deleted goes at once, what is held too: the held
// nodes are found no more and reach nothing; the last handle's release lets
// the next filing delete them.
TEST(Pool, DiscardTreeTakesHeldNodesOutOfReach) {
  liveNodes = 0;
  {
    TreeSource src(100000);
    src.add(0, {1});
    src.add(1, {2, 3});
    src.add(2, {4, 5});
    src.walk();
    CItemPool* pool = src.getPool();
    ASSERT_EQ(liveNodes, 5);
    CItemRef heldBelow(pool->findById(4));
    CItemRef heldTop(pool->findById(2));
    CItem* top = heldTop.get();
    src.removed.clear();
    pool->discardTree(top);
    for (DWORD id : {2u, 4u, 5u}) EXPECT_EQ(pool->findById(id), nullptr) << id;
    EXPECT_NE(pool->findById(3), nullptr) << "a sibling is no part of the subtree";
    EXPECT_EQ(liveNodes, 4) << "5 was held by nobody";
    EXPECT_EQ(src.removed, (std::vector<DWORD>{4, 2})) << "the holders are told";
    for (CItem* n : {top, heldBelow.get()}) {
      EXPECT_EQ(linkValue(n->getParent()), kLinkNone);
      EXPECT_EQ(linkValue(n->getFirstChild()), kLinkNone);
      EXPECT_EQ(linkValue(n->getNextSibling()), kLinkNone);
    }
    EXPECT_EQ(pool->usedBytes(), 200);
    // Touching a discarded node does not bring it back.
    CItemRef again = CItemRef::fromStore(pool, top);
    again.release();
    EXPECT_EQ(pool->findById(2), nullptr);
    heldTop.release();
    pool->add(new Node(6));
    EXPECT_EQ(liveNodes, 4) << "2 went with the next filing";
    // One still held goes with the pool.
  }
  EXPECT_EQ(liveNodes, 0);
}

// Replies handled while a load waits delete what the server deleted and
// file what it sent. What the walk still reaches by its own pointers stays
// until the walk is over: the node it loads after, and one it keeps from
// before (as a move keeps the row it will link after); the first filing
// after the walk deletes what nothing holds.
TEST(Pool, NothingAWalkReachesIsDeletedWhileItsLoadWaits) {
  liveNodes = 0;
  {
    TreeSource src(100000);
    src.add(0, {1});
    src.add(1, {2, 3, 4});
    CItemRef root;
    src.getFirstChild(root, nullptr);
    CItemRef first;
    src.getFirstChild(first, root.get());
    CItemRef second;
    src.getNextSibling(second, first.get());
    ASSERT_EQ(second->getId(), 3u);
    CItemPool* pool = src.getPool();
    // The walk keeps node 2 by a plain pointer and loads after node 3,
    // which it does not hold either.
    CItem* kept = first.get();
    CItem* at = second.get();
    first.release();
    second.release();
    ASSERT_EQ(kept->refCount(), 0);
    ASSERT_EQ(liveNodes, 3);
    src.duringLoad = [&] {
      for (CItem* gone : {kept, at}) {
        CItem* prev = gone->getPrevSibling();
        CItem* next = gone->getNextSibling();
        if (isNode(prev)) prev->setNextSibling(next); else root->setFirstChild(next);
        if (isNode(next)) next->setPrevSibling(prev);
        gone->setPrevSibling(linkCode(kLinkNone));
        gone->setNextSibling(linkCode(kLinkNone));
        pool->discardTree(gone);
      }
      pool->add(new Node(9));
    };
    CItemRef third;
    src.getNextSibling(third, at);
    EXPECT_TRUE(third.isNull()) << "nothing follows a node that went";
    for (CItem* n : {kept, at}) {
      EXPECT_TRUE(n->hasState(kStateDiscarded)) << n->getId();
      EXPECT_EQ(pool->findById(n->getId()), nullptr);
    }
    EXPECT_EQ(liveNodes, 4);
    pool->add(new Node(10));
    EXPECT_EQ(liveNodes, 3) << "the first filing after the walk deletes them";
  }
  EXPECT_EQ(liveNodes, 0);
}

struct Watcher : CPoolObserver {
  std::vector<DWORD> filed, dropped;
  void onNodeFiled(CItem* n) override { filed.push_back(n->getId()); }
  void onNodeDropped(CItem* n) override { dropped.push_back(n->getId()); }
};

class UnkeyedNode : public Node {
 public:
  using Node::Node;
  DWORD poolKey() const override { return 0xFFFFFFFFu; }
};

TEST(Pool, SlotBitsAndObservers) {
  CItemPool pool(100000);
  Watcher w;
  EXPECT_EQ(pool.allocSlots(nullptr, 2, 0), 0);
  EXPECT_EQ(pool.allocSlots(&w, 3, 0), 2);
  EXPECT_EQ(pool.slotMap(), 0x1Fu);
  EXPECT_EQ(pool.allocSlots(nullptr, 28, 0), -1);
  EXPECT_EQ(pool.slotMap(), 0x1Fu);
  EXPECT_EQ(pool.allocSlots(nullptr, 27, 5), 5);
  pool.freeSlots(nullptr, 27, 5);
  pool.add(new Node(7));
  pool.add(new UnkeyedNode(8));
  pool.remove(pool.findById(7));
  EXPECT_EQ(w.filed, std::vector<DWORD>{7});
  EXPECT_EQ(w.dropped, std::vector<DWORD>{7});
  pool.freeSlots(&w, 3, 2);
  EXPECT_EQ(pool.slotMap(), 0x3u);
  EXPECT_EQ(pool.observerCount(), 0);
}

TEST(Pool, HasChildrenAndNeighbours) {
  TreeSource src(100000);
  src.add(0, {1});
  src.add(1, {2});
  CItemRef root;
  src.getFirstChild(root, nullptr);
  root->setFirstChild(linkCode(kLinkRequested));
  int loads = src.childLoads;
  EXPECT_TRUE(src.hasChildren(root.get()));
  EXPECT_EQ(src.childLoads, loads) << "a requested link answers without loading";
  root->setFirstChild(linkCode(kLinkNotLoaded));
  EXPECT_TRUE(src.hasChildren(root.get()));
  CItemRef child;
  src.getFirstChild(child, root.get());
  EXPECT_FALSE(hasNeighbour(&src, child.get())) << "loads the next link, which ends";
  EXPECT_EQ(linkValue(child->getNextSibling()), kLinkNone);
  EXPECT_FALSE(src.hasChildren(child.get()));
  EXPECT_EQ(src.depth(child.get()), 1);
}

TEST(Pool, NodesDeletedElsewhereLeaveTheRingIntact) {
  // A user record filed in the pool and held by the item cache: whichever
  // goes first, neither reaches a freed node.
  liveNodes = 0;
  {
    auto* cache = new CItemCache;
    CItemPool pool(100000);
    auto* user = new Node(5);
    cache->insert(user);
    pool.add(user);
    pool.add(new Node(6));
    delete cache;  // deletes the user behind the pool's back
    EXPECT_EQ(pool.findById(5), nullptr);
    EXPECT_EQ(pool.usedBytes(), 100);
  }
  {
    CItemCache cache;
    {
      CItemPool pool(100000);
      auto* user = new Node(5);
      cache.insert(user);
      pool.add(user);
    }
    EXPECT_NE(cache.find(5), nullptr) << "the cache still owns it";
  }
  EXPECT_EQ(liveNodes, 0);
}

TEST(Pool, AuthorsFiledInTheSamePoolAreNotFreedTwice) {
  FakeSession session;
  {
    CItemPool pool(100000);
    auto* user = new CUser;
    user->setId(5);
    pool.add(user);
    auto* reply = new Node(6);
    reply->setAuthor(user);
    pool.add(reply);
    EXPECT_EQ(user->refCount(), 1);
  }  // destroys the user (older) and the reply in one pass: no use after free
}

}  // namespace
