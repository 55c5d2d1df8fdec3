// Row expansion kept in the items' slot bits: saved by id when the pool
// drops a row and restored when it is loaded again, subtree changes that
// rows loaded later follow and that override older saved states, rows
// without an id held instead, and the bits given back clean.
#include "tests/discuss/outlinefixture.h"

#include "shell/messagebox.h"

using namespace outlinetest;

namespace {

class StateMap : public ::testing::Test {
 protected:
  void SetUp() override {
    source.add(0, {1, 2});
    source.add(1, {11, 12});
    source.add(11, {111});
    ASSERT_TRUE(map.attach(source.getPool()));
  }
  void TearDown() override { map.detach(); }
  // Loads the row with that id by walking from the top (every row).
  CItem* load(DWORD id) {
    std::vector<DWORD> path;
    for (DWORD i = id; i; i = source.parentOf[i]) path.insert(path.begin(), i);
    CItemRef cur;
    source.getFirstChild(cur, nullptr);
    for (size_t k = 0; k < path.size(); ++k) {
      while (!cur.isNull() && cur->getId() != path[k]) {
        CItemRef next;
        source.getNextSibling(next, cur.get());
        cur = next;
      }
      if (cur.isNull()) return nullptr;
      if (k + 1 < path.size()) {
        CItemRef child;
        source.getFirstChild(child, cur.get());
        cur = child;
      }
    }
    return cur.get();
  }
  // Drops the loaded children of a row, as a purge of them would.
  void drop(DWORD id) { ASSERT_TRUE(source.getPool()->releaseChildren(source.row(id))); }

  TreeSource source;
  COutlineStateMap map;
};

TEST_F(StateMap, ARowsExpansionComesBackWhenItIsLoadedAgain) {
  map.setExpanded(load(11), TRUE, FALSE);
  load(12);
  map.setExpanded(source.row(12), FALSE, FALSE);
  drop(1);
  ASSERT_EQ(source.row(11), nullptr);
  EXPECT_EQ(map.savedCount(), 2u);
  EXPECT_TRUE(map.isExpanded(load(11)));
  EXPECT_TRUE(map.isKnown(source.row(11)));
  EXPECT_FALSE(map.isExpanded(load(12)));
  EXPECT_EQ(map.savedCount(), 0u);
}

TEST_F(StateMap, ASubtreeChangeReachesRowsLoadedLaterAndOverridesOlderSavedStates) {
  // Collapsed by hand, dropped, then the whole thread expanded from above.
  map.setExpanded(load(11), FALSE, FALSE);
  drop(1);
  EXPECT_TRUE(map.setExpanded(source.row(1), TRUE, TRUE));
  EXPECT_TRUE(map.isExpanded(load(11)));
  EXPECT_TRUE(map.isExpanded(load(111)));

  // Collapsed by hand after the subtree change: that later choice is kept.
  map.setExpanded(source.row(11), FALSE, FALSE);
  drop(1);
  EXPECT_FALSE(map.isExpanded(load(11)));
  EXPECT_TRUE(map.isExpanded(load(12)));

  // A row never touched under a plain (not stamped) row inherits nothing.
  map.setExpanded(source.row(1), FALSE, FALSE);
  drop(11);
  EXPECT_FALSE(map.isExpanded(load(111)));
}

TEST_F(StateMap, SubtreeFormAnswersWhetherAnyRowChanged) {
  load(111);
  load(12);
  EXPECT_TRUE(map.setExpanded(source.row(1), TRUE, TRUE));
  EXPECT_TRUE(map.isExpanded(source.row(111)));
  EXPECT_FALSE(map.setExpanded(source.row(1), TRUE, TRUE));
  map.setExpanded(source.row(111), FALSE, FALSE);
  EXPECT_TRUE(map.setExpanded(source.row(1), TRUE, TRUE));
}

TEST_F(StateMap, ExpansionSurvivesTheSweepOfAFullPool) {
  TreeSource small(1000);  // ten rows of 100 bytes
  std::vector<DWORD> top;
  for (DWORD i = 1; i <= 40; ++i) top.push_back(i);
  small.add(0, top);
  small.add(1, {101, 102});
  small.add(102, {1021});
  COutlineStateMap m;
  ASSERT_TRUE(m.attach(small.getPool()));
  {
    CItemRef first, c11, c12, c121;
    small.getFirstChild(first, nullptr);
    small.getFirstChild(c11, first.get());
    small.getNextSibling(c12, c11.get());
    small.getFirstChild(c121, c12.get());
    m.setExpanded(c12.get(), TRUE, FALSE);
    c11.release();
    c12.release();
    c121.release();
    // Walking on along the top fills the pool; the sweep eats the thread
    // below row 1 from its end.
    CItemRef cur = first;
    for (;;) {
      CItemRef next;
      small.getNextSibling(next, cur.get());
      if (next.isNull()) break;
      cur = next;
    }
  }
  ASSERT_EQ(small.row(102), nullptr);
  CItemRef first, c11, c12;
  small.getFirstChild(first, nullptr);
  small.getFirstChild(c11, first.get());
  small.getNextSibling(c12, c11.get());
  ASSERT_EQ(c12->getId(), 102u);
  EXPECT_TRUE(m.isExpanded(c12.get()));
  EXPECT_FALSE(m.isExpanded(c11.get()));
  m.detach();
}

TEST_F(StateMap, RowsWithoutAnIdAreHeldWhileTheirStateMatters) {
  Row* keyless = new Row(0);
  source.linkNextSibling(load(2), keyless);
  map.setExpanded(keyless, TRUE, FALSE);
  EXPECT_EQ(map.heldCount(), 1u);
  EXPECT_EQ(keyless->refCount(), 1);
  map.setExpanded(keyless, FALSE, FALSE);
  EXPECT_EQ(map.heldCount(), 0u);
  EXPECT_EQ(keyless->refCount(), 0);
}

TEST_F(StateMap, BitsGoBackCleanAndAFullPoolRefusesTheWindow) {
  map.setExpanded(load(11), TRUE, TRUE);
  const int bit = map.firstBit();
  map.detach();
  EXPECT_EQ(source.getPool()->slotMap(), 0u);
  EXPECT_EQ(source.getPool()->observerCount(), 0);
  COutlineStateMap other;
  ASSERT_TRUE(other.attach(source.getPool()));
  EXPECT_EQ(other.firstBit(), bit);
  EXPECT_FALSE(other.isExpanded(source.row(11)));
  EXPECT_FALSE(other.isKnown(source.row(1)));
  other.detach();

  // 29 bits taken: no run of three is left.
  ASSERT_EQ(source.getPool()->allocSlots(nullptr, 30, 0), 0);
  std::string shown;
  setMessageBoxHandler(
      [](const MessageBoxRequest& r, void* ctx) {
        *static_cast<std::string*>(ctx) = r.text;
        return IDOK;
      },
      &shown);
  COutlineStateMap refused;
  EXPECT_FALSE(refused.attach(source.getPool()));
  EXPECT_NE(shown.find("cannot open another window"), std::string::npos);
  setMessageBoxHandler(nullptr, nullptr);
  source.getPool()->freeSlots(nullptr, 30, 0);
  ASSERT_TRUE(map.attach(source.getPool()));
}

}  // namespace
