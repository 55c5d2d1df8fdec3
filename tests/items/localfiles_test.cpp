// Names shortened in the middle and the text test of the document viewer.
#include "items/localfiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/messagebox.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

// A text is shortened once it reaches the limit, not just when it goes beyond it, so 40 characters
// with a limit of 40 are cut and 39 are not. The result has exactly the limit's length: 37
// characters remain beside the dots, 19 in front and 18 behind. With a limit of 25 it is 11 and
// 11.
TEST(LocalFiles, AbbreviateMiddle) {
  const std::string forty = "/home/user/documents/plans/2026/q4/a.doc";  // 40 characters
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    std::string text;
    int max;
    std::string expected;
  };
  const Case cases[] = {
      {forty, 40, forty.substr(0, 19) + "..." + forty.substr(40 - 18)},
      {forty.substr(0, 39), 40, forty.substr(0, 39)},
      {"abcdefghijklmnopqrstuvwxyz", 25, "abcdefghijk...pqrstuvwxyz"},
      {"short", 25, "short"},
  };
  for (const Case& c : cases) {
    const std::string got(abbreviateMiddle(c.text.c_str(), c.max));
    EXPECT_EQ(got, c.expected) << c.text;
    if (c.text.size() >= size_t(c.max)) {
      EXPECT_EQ(got.size(), size_t(c.max));
    }
  }
  // The name is what follows the last slash, or the whole text if there is none.
  EXPECT_EQ(std::string(fileNameOfPath("/a/b/c d.txt")), "c d.txt");
  EXPECT_EQ(std::string(fileNameOfPath("plain")), "plain");
}

TEST(LocalFiles, TextTest) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    BOOL text;
  };
  std::vector<unsigned char> late(40000, 'a');
  late[35000] = 0;  // beyond the bytes looked at
  std::vector<unsigned char> early(40000, 'a');
  // The first 30000 bytes are looked at, so index 29999 is the last one that counts.
  early[29999] = 0;
  const Case cases[] = {
      {"printable, tabs and line ends", {'a', '\t', 'b', '\r', '\n', '\v', '\f', 0x1A}, TRUE},
      {"line drawing 0xC4", {'-', 0xC4, '-'}, TRUE},
      {"byte 0x80", {'a', 0x80}, FALSE},
      {"byte 0xE0", {'a', 0xE0}, FALSE},
      {"NUL", {'a', 0}, FALSE},
      {"empty", {}, TRUE},
      {"binary after 30000 bytes", late, TRUE},
      {"binary at byte 29999", early, FALSE},
  };
  tmtest::TempHome home;
  for (const Case& c : cases) {
    tmtest::writeFile(home.file("t"), c.bytes);
    EXPECT_EQ(isTextFile(home.file("t").c_str()), c.text) << c.what;
  }
  std::string shown;
  // The handler has no captures and gets the string through the context pointer.
  setMessageBoxHandler(
      [](const MessageBoxRequest& r, void* context) {
        *static_cast<std::string*>(context) = r.text;
        return IDOK;
      },
      &shown);
  EXPECT_FALSE(isTextFile(home.file("missing").c_str()));
  EXPECT_EQ(shown, "Unable to open specified file.");
  // The handler points at a local string, so it is taken out before that string goes away.
  setMessageBoxHandler(nullptr, nullptr);
}

}  // namespace
