// Person names: the nine styles, parsing typed names, and the two
// display-text helpers.
#include <gtest/gtest.h>

#include "items/username.h"

namespace {

CUserName name(LPCSTR last, LPCSTR first, LPCSTR middle) {
  CUserName n;
  n.last = last;
  n.first = first;
  n.middle = middle;
  return n;
}

TEST(Names, NineStyles) {
  // Where the old examples disagree with the rules (styles 3 and 6), the
  // rules hold: the initial is the last name's.
  const char* expected[] = {"Lee",      "Lee Revor",      "Lee R.",        "L. Revor",       "LARevor",
                            "LAR",      "Revor, Lee A.",  "Lee Ann Revor", "Revor, Lee Ann"};
  for (int style = 1; style <= 9; ++style) {
    // The middle name has blanks at both ends. Styles 5 to 9, which show it, expect them gone:
    // style 5 takes the initial A, not a blank, and style 8 gives "Lee Ann Revor".
    CUserName n = name("Revor", "Lee", "  Ann ");
    EXPECT_EQ(n.format(style), expected[style - 1]) << style;
  }
}

// A missing part takes its punctuation with it: style 3 without a first name shows the last name
// in full, and style 7 without a last name drops the comma. Style 8 with a first name alone keeps
// the blank after it, "Lee ". Style 10, past the nine, gives "Unknown".
TEST(Names, MissingParts) {
  struct {
    LPCSTR last, first, middle;
    int style;
    LPCSTR out;
  } cases[] = {
      {"Revor", "", "", 1, "Revor"},      {"Revor", "", "", 3, "Revor"},     {"", "Lee", "", 3, "Lee"},
      {"Revor", "", "", 4, "Revor"},      {"Revor", "", "", 7, "Revor"},     {"", "Lee", "", 7, "Lee"},
      {"", "Lee", "Ann", 7, "Lee A."},    {"Revor", "Lee", "", 8, "Lee Revor"}, {"", "Lee", "", 8, "Lee "},
      {"Revor", "", "Ann", 9, "Revor, Ann"}, {"Revor", "Lee", "", 10, "Unknown"}, {"", "", "", 2, ""},
  };
  for (auto& c : cases) {
    CUserName n = name(c.last, c.first, c.middle);
    EXPECT_EQ(n.format(c.style), c.out) << c.style << " " << c.last << "/" << c.first << "/" << c.middle;
  }
}

TEST(Names, StyleZeroIsTheSetting) {
  CUserName n = name("Revor", "Lee", "");
  setNameStyleSetting(2);
  EXPECT_EQ(n.format(0), "Lee Revor");
  setNameStyleSetting(0);
  // The same object follows the changed setting, so format(0) looks it up at each call. A setting
  // of 0 names no style and ends as "Unknown".
  EXPECT_EQ(n.format(0), "Unknown");
  setNameStyleSetting(4);
}

TEST(Names, Parse) {
  struct {
    LPCSTR text, last, first, middle;
  } cases[] = {
      {"  Revor ,  Lee   Ann ", "Revor ", "Lee", "Ann"},
      {"Lee Ann Marie Revor", "Revor", "Lee", "Ann Marie"},
      {"Revor", "Revor", "", ""},
      {"Lee Revor", "Revor", "Lee", ""},
      {"Revor, Lee", "Revor", "Lee", ""},
      {"Revor, Lee,Ann  Marie", "Revor", "Lee", "Ann Marie"},
      {"", "", "", ""},
  };
  for (auto& c : cases) {
    // Filled parts to start with show that parse empties those the text does not give.
    CUserName n = name("x", "y", "z");
    n.parse(c.text);
    EXPECT_EQ(n.last, c.last) << c.text;
    EXPECT_EQ(n.first, c.first) << c.text;
    EXPECT_EQ(n.middle, c.middle) << c.text;
  }
}

TEST(Names, TruncateMiddleAndFirstLine) {
  // A text as long as the limit is already cut: 4 + 3 dots + 3 makes 10. Below, a limit of 64
  // splits as 31 + 3 + 30, and a limit of 2 leaves no room for dots.
  EXPECT_EQ(truncateMiddle("abcdefghij", 10), "abcd...hij");
  EXPECT_EQ(truncateMiddle("abcdefghij", 11), "abcdefghij");
  CString long64 = truncateMiddle(CString('x', 30) + CString('y', 50), 64);
  EXPECT_EQ(long64.GetLength(), 64);
  EXPECT_EQ(long64.Left(31), CString('x', 30) + "y");
  EXPECT_EQ(long64.Right(30), CString('y', 30));
  EXPECT_EQ(truncateMiddle("abcdef", 2), "ab");
  EXPECT_EQ(firstLineOf("one\r\ntwo"), "one");
  EXPECT_EQ(firstLineOf(CString('a', 300)), CString('a', 300));
  // With a line break in it, a first line of 250 is cut to 200; the 300 above, without one, stay
  // whole.
  EXPECT_EQ(firstLineOf(CString('a', 250) + "\rb"), CString('a', 200));
}

}  // namespace
