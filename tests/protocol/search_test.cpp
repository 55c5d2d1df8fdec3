// A search reply whose flags end the search: what it may carry after them
// before it is garbled data rather than an end.
#include "protocol/search.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/flat.h"

namespace {

struct EndCase {
  const char* what;
  WORD flags;
  BOOL first;
  std::vector<BYTE> body;
  BOOL whole;
};

TEST(SearchReplies, AnEndCarriesOnlyWhatItMay) {
  const EndCase cases[] = {
      {"later end, nothing after", 0x100, FALSE, {}, TRUE},
      {"later end with bytes", 0x100, FALSE, {0xFF, 0xFF}, FALSE},
      {"end that says more follow", 0x180, FALSE, {}, FALSE},
      {"first, no text", 0x100, TRUE, {0}, TRUE},
      {"first, nothing at all", 0x100, TRUE, {}, TRUE},
      {"first with the server's text", 0x100, TRUE, {1, 3, 'N', 'o', '.'}, TRUE},
      {"first, text cut short", 0x100, TRUE, {1, 5, 'N', 'o'}, FALSE},
      {"first, bytes after the text", 0x100, TRUE, {1, 1, 'N', 0}, FALSE},
      {"first, bytes after no text", 0x100, TRUE, {0, 7}, FALSE},
      {"first, all 0xFF", 0xFFFF, TRUE, std::vector<BYTE>(30, 0xFF), FALSE},
  };
  for (const EndCase& c : cases) {
    CFlat flat(64, 64);
    if (!c.body.empty()) flat.putBytes(c.body.data(), DWORD(c.body.size()));
    flat.finish();
    EXPECT_EQ(searchEndReadsWhole(flat, c.flags, c.first), c.whole) << c.what;
    EXPECT_EQ(flat.getReadPos(), 0u) << c.what << ": the read position stays";
  }
}

}  // namespace
