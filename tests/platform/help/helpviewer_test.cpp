// The help window: topics by context, contents, the keyword list, and a
// clear message for a missing file or topic.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "platform/help/helpfile.h"
#include "platform/help/winhelp.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "tests/support/temp_home.h"

namespace {

// A small help source whose oddities each matter: a comment line ahead of the first header, a
// blank line before a topic's text, "start" and "Start" differing only in case, and "[topic x]",
// which has no number and so stays text of topic 20.
const char kFile[] =
    "; a comment before the first topic\n"
    "[topic 10]\n"
    "title=First Steps\n"
    "keywords=start; Beginning\n"
    "\n"
    "Open a session first.\n"
    "Then read.\n"
    "[topic 20]\n"
    "title=Marks\n"
    "keywords=marks;track;Start\n"
    "Marked items show in Track.\n"
    "[topic x]\n"
    "not a header: text of topic 20\n";

TEST(HelpFile, TopicsTitlesKeywordsAndText) {
  HelpFile f = parseHelpFile(kFile);
  ASSERT_EQ(2u, f.topics.size());
  ASSERT_TRUE(f.find(10));
  EXPECT_EQ("First Steps", f.find(10)->title);
  EXPECT_EQ("Open a session first.\nThen read.", f.find(10)->text);
  EXPECT_EQ("Marked items show in Track.\n[topic x]\nnot a header: text of topic 20", f.find(20)->text);
  // The keyword is stored as "Beginning", so this lookup succeeds only if case is ignored.
  EXPECT_EQ(f.find(10), f.findKeyword("beginning"));
  EXPECT_EQ(nullptr, f.find(30));
  // The two topics give five keywords, one of them a repeat, so four rows in order: Beginning,
  // marks, start, track.
  auto index = f.keywordIndex();
  // "start" of topic 10 and "Start" of topic 20 are one row, to topic 10.
  ASSERT_EQ(4u, index.size());
  EXPECT_EQ("Beginning", index[0].first);
  EXPECT_EQ("start", index[2].first);
  EXPECT_EQ(f.find(10), index[2].second);
  EXPECT_EQ("track", index[3].first);
  // any bytes: no crash, topics only from whole headers
  const char junk[] = "\0[topic 99999999999]\n[topic ]\n\xff";
  // The explicit length keeps the leading NUL and drops only the literal's own terminator; a plain
  // C string would end at its first byte and test nothing.
  EXPECT_TRUE(parseHelpFile(std::string(junk, sizeof junk - 1)).topics.empty());
}

std::string windowText(HWND w) {
  char text[512] = {0};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

struct Boxes {
  int count = 0;
  std::string text;
};

class HelpViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    path = home.file("test.HLP");
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // viewer opens it.
    std::ofstream(path) << kFile;
    platformEnableHelpViewer(TRUE);
    // The handler answers each box at once with IDOK, so no test waits for a user. It captures
    // nothing, which lets it pass as a plain function, and therefore reaches the fixture's boxes
    // through the context pointer.
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void* context) {
          Boxes* b = static_cast<Boxes*>(context);
          ++b->count;
          b->text = r.text ? r.text : "";
          return IDOK;
        },
        &boxes);
  }
  void TearDown() override {
    platformEnableHelpViewer(FALSE);
    // The handler holds a pointer into this fixture, so it must be gone before the fixture is.
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  tmtest::TempHome home;
  std::string path;
  Boxes boxes;
};

TEST_F(HelpViewerTest, OneWindowShowsTopicsContentsAndKeywords) {
  WinHelpA(nullptr, path.c_str(), HELP_CONTEXT, 10);
  HWND viewer = platformHelpViewer();
  ASSERT_TRUE(viewer);
  EXPECT_EQ("First Steps - Tesmarin Help", windowText(viewer));
  // The text control gets CR LF line ends, although the parsed topic holds a bare newline.
  EXPECT_EQ("Open a session first.\r\nThen read.", windowText(GetDlgItem(viewer, 2)));

  // For this command the data argument carries a pointer to the key's text, not a number.
  WinHelpA(nullptr, path.c_str(), HELP_PARTIALKEY, reinterpret_cast<ULONG_PTR>("ma"));
  EXPECT_EQ(viewer, platformHelpViewer());  // the same window
  HWND list = GetDlgItem(viewer, 1);
  EXPECT_TRUE(IsWindowVisible(list));
  ASSERT_EQ(4, SendMessageA(list, LB_GETCOUNT, 0, 0));
  EXPECT_EQ(1, SendMessageA(list, LB_GETCURSEL, 0, 0));  // "marks", the first beginning with the key
  // Row 3 is "track", a keyword of topic 20 alone. Selecting by message sends no notification, so
  // the double click is sent to the viewer by hand.
  SendMessageA(list, LB_SETCURSEL, 3, 0);
  SendMessageA(viewer, WM_COMMAND, MAKEWPARAM(1, LBN_DBLCLK), LPARAM(list));
  EXPECT_EQ("Marks - Tesmarin Help", windowText(viewer));

  WinHelpA(nullptr, path.c_str(), HELP_INDEX, 0);
  EXPECT_EQ("Contents - Tesmarin Help", windowText(viewer));
  // The same list now holds the two topic titles in place of the four keywords.
  EXPECT_EQ(2, SendMessageA(list, LB_GETCOUNT, 0, 0));

  WinHelpA(nullptr, path.c_str(), HELP_QUIT, 0);
  EXPECT_FALSE(IsWindow(viewer));
  EXPECT_EQ(0, boxes.count) << boxes.text;
}

TEST_F(HelpViewerTest, AMissingFileOrTopicIsSaidClearly) {
  WinHelpA(nullptr, path.c_str(), HELP_CONTEXT, 31);
  EXPECT_EQ(1, boxes.count);
  EXPECT_NE(std::string::npos, boxes.text.find("has no topic 31"));
  EXPECT_FALSE(platformHelpViewer());
  std::string missing = home.file("none.HLP");
  WinHelpA(nullptr, missing.c_str(), HELP_INDEX, 0);
  EXPECT_EQ(2, boxes.count);
  EXPECT_EQ("The help file " + missing + " could not be opened.", boxes.text);
}

TEST_F(HelpViewerTest, OffItOnlyRecords) {
  // SetUp switched the viewer on. With it off, even a file that does not exist raises no box, and
  // the call is still recorded.
  platformEnableHelpViewer(FALSE);
  platformClearHelpCalls();
  WinHelpA(nullptr, home.file("none.HLP").c_str(), HELP_CONTEXT, 10);
  EXPECT_EQ(1u, platformHelpCalls().size());
  EXPECT_FALSE(platformHelpViewer());
  EXPECT_EQ(0, boxes.count);
}

}  // namespace
