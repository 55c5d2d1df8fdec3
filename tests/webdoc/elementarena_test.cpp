#include "webdoc/elementarena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(ElementArena, PacksSmallPiecesAndStaysBounded) {
  ElementArena arena;
  std::vector<char*> pieces;
  size_t asked = 0;
  for (size_t i = 0; i < 20000; ++i) {
    size_t size = 1 + i % 61;
    auto* p = static_cast<char*>(arena.allocate(size));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % ElementArena::alignment, 0u);
    memset(p, (int)(i & 0xFF), size);
    pieces.push_back(p);
    asked += size;
  }
  // Nothing written later overlaps what came before.
  for (size_t i = 0; i < pieces.size(); ++i) ASSERT_EQ((unsigned char)pieces[i][0], i & 0xFF) << i;
  // Rounding to the alignment and one unfilled block at most.
  EXPECT_LT(arena.reserved(), asked + 20000 * ElementArena::alignment + 32768);
}

TEST(ElementArena, LargePiecesDoNotWasteTheOpenBlock) {
  ElementArena arena;
  auto* first = static_cast<char*>(arena.allocate(16));
  auto* large = static_cast<char*>(arena.allocate(100000));
  memset(large, 'x', 100000);
  auto* next = static_cast<char*>(arena.allocate(16));
  // The small pieces stay side by side around the large one.
  EXPECT_EQ(next, first + 16);

  // Only the latest piece can give back its end.
  arena.shrinkLast(first, 8);
  auto* after = static_cast<char*>(arena.allocate(8));
  EXPECT_EQ(after, next + 16);
  arena.shrinkLast(after, 0);
  EXPECT_EQ(arena.allocate(8), after + ElementArena::alignment);
}

// Rewinding gives back what came after the mark, blocks and large pieces
// alike, wherever the store then stood; what came before stays untouched.
TEST(ElementArena, RewindGivesBackWhatCameAfterTheMark) {
  struct Case {
    const char* name;
    size_t before, after;
    bool largeBefore, largeAfter;
  };
  for (Case c : {Case{"empty store", 0, 3000, false, true}, Case{"within a block", 10, 20, false, false},
                 Case{"across blocks", 50, 5000, true, true}, Case{"large piece right after", 200, 0, false, true}}) {
    ElementArena arena;
    std::vector<char*> kept;
    for (size_t i = 0; i < c.before; ++i) {
      kept.push_back(static_cast<char*>(arena.allocate(24)));
      memset(kept.back(), 'k', 24);
    }
    if (c.largeBefore) memset(arena.allocate(50000), 'K', 50000);
    const ElementArena::Mark mark = arena.mark();
    const size_t reserved = arena.reserved();
    for (int round = 0; round < 3; ++round) {
      for (size_t i = 0; i < c.after; ++i) {
        memset(arena.allocate(40), 'n', 40);
        if (c.largeAfter && i % 1000 == 7) memset(arena.allocate(30000), 'L', 30000);
      }
      if (c.largeAfter) memset(arena.allocate(70000), 'L', 70000);
      arena.rewind(mark);
      EXPECT_EQ(arena.reserved(), reserved) << c.name << " round " << round;
      // The store goes on where the mark was.
      if (mark.next && mark.end - mark.next >= 40) {
        EXPECT_EQ(arena.allocate(40), mark.next) << c.name;
      }
      arena.rewind(mark);
    }
    for (char* p : kept) ASSERT_EQ(std::string(p, 24), std::string(24, 'k')) << c.name;
  }
}

}  // namespace
