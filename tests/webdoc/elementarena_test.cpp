#include "webdoc/elementarena.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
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

}  // namespace
