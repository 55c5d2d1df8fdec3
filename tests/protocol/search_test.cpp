// A search reply whose flags end the search ends it, whatever it carries.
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
  const char* text;
};

// An end is an end whatever else it carries; only a whole text is shown.
TEST(SearchReplies, AnEndEndsWhateverItCarriesAndGivesOnlyAWholeText) {
  const EndCase cases[] = {
      {"later end, nothing after", 0x100, FALSE, {}, ""},
      {"later end with bytes", 0x100, FALSE, {0xFF, 0xFF}, ""},
      {"end that also says more follow", 0x180, FALSE, {}, ""},
      {"first, no text", 0x100, TRUE, {0}, ""},
      {"first, nothing at all", 0x100, TRUE, {}, ""},
      {"first with the server's text", 0x100, TRUE, {1, 3, 'N', 'o', '.'}, "No."},
      {"first with the text and 0x80", 0x180, TRUE, {1, 3, 'N', 'o', '.'}, "No."},
      {"first, text cut short", 0x100, TRUE, {1, 5, 'N', 'o'}, ""},
      {"first, bytes after the text", 0x100, TRUE, {1, 1, 'N', 0}, "N"},
      {"first, bytes after no text", 0x100, TRUE, {0, 7}, ""},
      {"first, all 0xFF", 0xFFFF, TRUE, std::vector<BYTE>(30, 0xFF), ""},
  };
  for (const EndCase& c : cases) {
    CFlat flat(64, 64);
    if (!c.body.empty()) flat.putBytes(c.body.data(), DWORD(c.body.size()));
    flat.finish();
    EXPECT_STREQ(LPCSTR(searchEndText(flat, c.flags, c.first)), c.text) << c.what;
  }
}

}  // namespace
