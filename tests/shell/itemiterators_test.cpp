/*
 * Checks the iterators over linked items: the whole subtree, direct children only, and an order
 * supplied by a source object. A link holds either an item or a code for something not loaded, and
 * the iterators must step past such codes yet remember them. The tests build small trees by hand,
 * replace some links with codes, and compare the ids visited and the completeness reported.
 */
#include "items/itemiterators.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A tree of bare items linked by hand: each line is id, parent id.
struct Tree {
  // Items are held by pointer because they link to each other by address, which must not change as
  // the vector grows. An item's id is its index plus one.
  std::vector<std::unique_ptr<CItem>> items;
  CItem* add(DWORD id, CItem* parent) {
    items.push_back(std::make_unique<CItem>());
    CItem* item = items.back().get();
    item->setId(id);
    item->setParent(parent ? parent : linkCode(kLinkNone));
    if (parent) {
      CItem* last = parent->getFirstChild();
      // A link may hold a code instead of an item, so isNode is asked before it is followed; a
      // null test would not do.
      if (!isNode(last)) {
        parent->setFirstChild(item);
      } else {
        while (isNode(last->getNextSibling())) last = last->getNextSibling();
        last->setNextSibling(item);
        item->setPrevSibling(last);
      }
    }
    return item;
  }
};

// Runs the iterator to its end, after which the caller can ask whether it met an unloaded link.
std::vector<DWORD> walk(CItemIterator& it) {
  std::vector<DWORD> ids;
  while (CItem* item = it.next()) ids.push_back(item->getId());
  return ids;
}

TEST(ItemIterators, PreOrderWalkSkipsWhatIsNotLoaded) {
  Tree t;
  CItem* root = t.add(1, nullptr);
  CItem* a = t.add(2, root);
  t.add(3, a);
  CItem* b = t.add(4, root);
  t.add(5, b);
  {
    NodeTreeIterator it(root);
    EXPECT_TRUE(it.isComplete());
    EXPECT_EQ(walk(it), (std::vector<DWORD>{2, 3, 4, 5}));
    EXPECT_FALSE(it.isIncomplete());
  }
  // Item 3's children and item 4's further siblings are still to load.
  t.items[2]->setFirstChild(linkCode(kLinkNotLoaded));
  // Both codes sit where the loaded links end, so the ids stay the same and only the completeness
  // changes.
  b->setNextSibling(linkCode(kLinkReleased));
  NodeTreeIterator it(root);
  EXPECT_EQ(walk(it), (std::vector<DWORD>{2, 3, 4, 5}));
  EXPECT_TRUE(it.isIncomplete());
  NodeTreeIterator again(root);
  // Asked before any next(), so isComplete finds the gap without the caller walking first.
  EXPECT_FALSE(again.isComplete());

  CItem lone;
  lone.setFirstChild(linkCode(kLinkRequested));
  NodeTreeIterator empty(&lone);
  EXPECT_EQ(empty.next(), nullptr);
  EXPECT_FALSE(empty.isComplete());
}

TEST(ItemIterators, ChildrenAndSequences) {
  Tree t;
  CItem* root = t.add(1, nullptr);
  t.add(2, root);
  CItem* last = t.add(3, root);
  t.add(4, last);
  CChildIterator children(root);
  // Item 4 is a child of 3 and is left out: this iterator does not go down a level.
  EXPECT_EQ(walk(children), (std::vector<DWORD>{2, 3}));
  EXPECT_FALSE(children.isIncomplete());
  last->setNextSibling(linkCode(kLinkNotLoaded));
  CChildIterator open(root);
  walk(open);
  EXPECT_TRUE(open.isIncomplete());

  // A source that follows the ids upwards to 4.
  struct ById : CSequenceSource {
    Tree* tree;
    CItemRef first(CItem* start) override { return CItemRef(start); }
    CItemRef successor(CItem* item) override {
      DWORD id = item->getId() + 1;
      // Id n sits at index n - 1. After 4 the id would be 5, so a null reference ends the
      // sequence.
      return CItemRef(id <= 4 ? tree->items[id - 1].get() : nullptr);
    }
  } source;
  source.tree = &t;
  CSequenceIterator seq(t.items[1].get(), &source);
  EXPECT_EQ(walk(seq), (std::vector<DWORD>{2, 3, 4}));
}

}  // namespace
