/*
 * Runs the About box with no user present and checks what it shows. A modal handler stands in for
 * the message loop: it copies the texts and icon rectangles out of the live window into a Seen
 * record, then answers IDOK, which DoModal returns. The test compares the record once the dialog
 * has closed.
 */
#include "shell/aboutdlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/strings.h"

namespace {

struct Seen {
  std::string version, build;
  RECT icons[3];
};

int look(const PlatformModalRequest& r, void* context) {
  Seen* s = static_cast<Seen*>(context);
  char text[128];
  GetDlgItemTextA(r.window, CAboutDlg::kVersionId, text, sizeof text);
  s->version = text;
  GetDlgItemTextA(r.window, CAboutDlg::kBuildId, text, sizeof text);
  s->build = text;
  int i = 0;
  for (UINT id : {UINT(CAboutDlg::kIconId), UINT(CAboutDlg::kIcon2Id), UINT(CAboutDlg::kIcon3Id)})
    GetWindowRect(GetDlgItem(r.window, int(id)), &s->icons[i++]);
  return IDOK;
}

TEST(AboutDlgTest, VersionBuildAndAColumnOfIcons) {
  platformResetUi();
  platformAddProgramPictures();
  addShellStrings();
  struct Case {
    const char* version;
    const char* build;
    const char* shownVersion;
  } cases[] = {
      {"2.0", "Build 2.0.95.1022 (32-bit)", "Version 2.0"},
      {"", "", "Version "},  // no version resource
  };
  for (const Case& c : cases) {
    Seen seen;
    // The handler is given the address of this round's Seen, so it is installed anew for each case
    // and removed after the loop.
    platformSetModalHandler(look, &seen);
    CAboutDlg about(c.version, c.build);
    EXPECT_EQ(IDOK, about.DoModal());
    EXPECT_EQ(c.shownVersion, seen.version);
    EXPECT_EQ(c.build, seen.build);
    // Each icon sits one system icon height below the last: with a height of 32, the tops are 0,
    // 32 and 64 from the first.
    int step = GetSystemMetrics(SM_CYICON);
    EXPECT_EQ(seen.icons[0].left, seen.icons[1].left);
    EXPECT_EQ(seen.icons[0].left, seen.icons[2].left);
    EXPECT_EQ(seen.icons[0].top + step, seen.icons[1].top);
    EXPECT_EQ(seen.icons[0].top + 2 * step, seen.icons[2].top);
  }
  platformSetModalHandler(nullptr, nullptr);
  platformResetUi();
}

}  // namespace
