// Files the program makes under 1252 names are found again under the same
// names: in a folder listing, and by a temporary file's or folder's name.
#include "platform/base/fsname.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

std::vector<std::string> listed(const std::string& folder) {
  std::vector<std::string> names;
  fsListDir(folder.c_str(), [&](const std::string& name) { names.push_back(name); });
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FsNames, WhatIsMadeUnderA1252NameIsListedUnderIt) {
  tmtest::TempHome home;
  const char* const names[] = {
      "R\xE9sum\xE9 draft 2.txt",  // letters of Latin-1
      "\x80 \x9C \x8A.txt",        // 1252's own letters in 0x80-0x9F
      "a\x81" "b\x8D\x8F\x90\x9D",  // the bytes 1252 leaves without a character
  };
  std::vector<std::string> made;
  for (const char* name : names) {
    const int fd = fsOpen((home.path() + "/" + name).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << name;
    close(fd);
    made.push_back(name);
  }
  std::string file, folder;
  const int fd = fsMakeTemp(home.path() + "/caf\xE9-XXXXXX.txt", &file, 4);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(fsMakeTempDir(home.path() + "/Zo\xEB-XXXXXX", &folder));
  made.push_back(file.substr(home.path().size() + 1));
  made.push_back(folder.substr(home.path().size() + 1));
  EXPECT_EQ(file.rfind(home.path() + "/caf\xE9-", 0), 0u) << file;
  EXPECT_EQ(file.substr(file.size() - 4), ".txt");
  std::sort(made.begin(), made.end());
  EXPECT_EQ(listed(home.path()), made);
}

// A name 1252 cannot hold is still listed for the user, with '?' for each
// character it lacks, and marked as no name to use; the others as they are.
TEST(FsNames, NamesOutside1252AreShownWithStandIns) {
  tmtest::TempHome home;
  struct Case {
    const char* onDisk;  // UTF-8, or no UTF-8 at all
    const char* shown;
    bool usable;
  } cases[] = {
      {"\xCE\xA9mega snow\xE2\x98\x83 plan.txt", "?mega snow? plan.txt", false},
      {"bad \xFF\xFE byte", "bad ?? byte", false},
      {"\xE2\x82\xAC \xCE\xA9", "\x80 ?", false},  // the euro is 1252's, omega is not
      {"caf\xC3\xA9.txt", "caf\xE9.txt", true},
  };
  for (const Case& c : cases) {
    const int fd = open((fsPath(home.path()) + "/" + c.onDisk).c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << c.onDisk;
    close(fd);
    bool usable = !c.usable;
    EXPECT_EQ(shownNameFromFs(c.onDisk, &usable), c.shown);
    EXPECT_EQ(usable, c.usable) << c.shown;
  }
  ASSERT_EQ(fsMkdir((home.path() + "/sub").c_str(), 0700), 0);
  std::vector<std::string> shown;
  fsListDirShown(home.path().c_str(), [&](const FsShownEntry& e) {
    shown.push_back(e.name + (e.folder ? "/" : "") + (e.usable ? "" : " (unusable)"));
  });
  std::sort(shown.begin(), shown.end());
  std::vector<std::string> want{"?mega snow? plan.txt (unusable)", "\x80 ? (unusable)", "bad ?? byte (unusable)",
                                "caf\xE9.txt", "sub/"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(shown, want);
  EXPECT_EQ(listed(home.path()), (std::vector<std::string>{"caf\xE9.txt", "sub"}));
}

}  // namespace
