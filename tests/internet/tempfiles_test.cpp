/*
 * Checks that downloads get paths inside a private folder, that chosen paths are remembered in the
 * ini file and that those files are deleted when the list is destroyed. A TempFileList registers
 * itself in the global tempFiles while it lives, and makeTempPath adds a path to the stored list
 * when its second argument is 1. The fixture gives each test a temporary home and records message
 * boxes, so a test can tell a silent success from a reported error.
 */
#include "internet/tempfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/base/profile.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "shell/inifile.h"
#include "tests/support/files.h"
#include "tests/support/temp_home.h"

namespace {

using tmtest::exists;

// Reads the stored list through a new CIniFile, so tests see what was written and not what a
// TempFileList holds in memory.
std::vector<std::string> remembered() {
  CStringArray a;
  CIniFile().getList("fcache", "filecache", a);
  std::vector<std::string> v;
  for (int i = 0; i < a.GetSize(); ++i) v.push_back(std::string(a[i]));
  return v;
}

class TempFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void* context) {
          static_cast<std::vector<std::string>*>(context)->push_back(r.text ? r.text : "");
          return r.buttonCount > 0 ? r.buttons[0] : IDOK;
        },
        &boxes);
  }
  // The handler holds a pointer to boxes, so it must be removed before the fixture is destroyed.
  void TearDown() override { platformSetModalHandler(nullptr, nullptr); }
  tmtest::TempHome home;
  std::vector<std::string> boxes;
};

TEST_F(TempFiles, PathsAreNamedAfterTheAddressInAFolderOfOurOwn) {
  const std::string dir(privateTempDirectory());
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(dir.back(), '/');
  struct stat st;
  // The trailing slash is cut off because a path ending in one would make lstat follow a symbolic
  // link, and a link in place of the folder has to be noticed.
  ASSERT_EQ(lstat(dir.substr(0, dir.size() - 1).c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, getuid());
  // The mask 077 selects the group and other bits: only the owner may have access.
  EXPECT_EQ(st.st_mode & 077, 0u);

  TempFileList list;
  EXPECT_EQ(tempFiles, &list);
  const std::string a(list.makeTempPath("http://one.example/docs/report.pdf", 1));
  const std::string b(list.makeTempPath("http://two.example/other/report.pdf", 1));
  EXPECT_EQ(a, dir + "report.pdf");
  EXPECT_EQ(b, a);  // the same last step: the same file, remembered twice
  EXPECT_EQ(remembered(), (std::vector<std::string>{a, a}));
  EXPECT_EQ(std::string(list.makeTempPath("http://x.example/not/kept.txt", 0)), dir + "kept.txt");
  EXPECT_EQ(remembered().size(), 2u);

  // Whatever the address holds, the path names one file in the folder.
  for (const char* address : {"http://x.example/", "http://x.example/a/..", "http://x.example/%2e%2e",
                              "http://x.example/a%2Fb", "ftp://x.example/-rf", "gopher://x.example/1/..%2F..%2Fetc"}) {
    const std::string path(list.makeTempPath(address, 0));
    // A path longer than the folder means that the file name is not empty, even for an address
    // that ends in a slash.
    ASSERT_GT(path.size(), dir.size()) << address;
    EXPECT_EQ(path.substr(0, dir.size()), dir) << address;
    const std::string name = path.substr(dir.size());
    EXPECT_EQ(name.find('/'), std::string::npos) << address;
    EXPECT_NE(name, "..") << address;
    EXPECT_NE(name, ".") << address;
  }
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TempFiles, RememberedFilesGoAtExit) {
  const std::string outside = home.file("keep.txt");
  std::ofstream(outside) << "mine";
  std::string made, missing;
  {
    TempFileList list;
    made = list.makeTempPath("http://x.example/download.bin", 1);
    // No file is written at this path, so the destructor must pass over a missing file without
    // showing a box.
    missing = list.makeTempPath("http://x.example/never-written.bin", 1);
    std::ofstream(made) << "data";
    // A hand-edited list names a file elsewhere: it is not ours to delete.
    CStringArray a;
    CIniFile().getList("fcache", "filecache", a);
    a.Add(outside.c_str());
    CIniFile().writeList("fcache", "filecache", a);
  }
  // The inner scope has ended, so the destructor has deleted the files, emptied the stored list
  // and cleared the global.
  EXPECT_EQ(tempFiles, nullptr);
  EXPECT_FALSE(exists(made));
  EXPECT_TRUE(exists(outside));
  EXPECT_TRUE(remembered().empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(TempFiles, AListThatCannotBeWrittenIsReported) {
  TempFileList list;
  platformForgetProfiles();
  // A directory in place of the ini file makes writing the list fail. Cached profiles are
  // forgotten first, so that the failure is not hidden by a copy in memory.
  ASSERT_EQ(mkdir(home.file("tesmarin.ini").c_str(), 0700), 0);
  const std::string path(list.makeTempPath("http://x.example/page.html", 1));
  // Failing to remember the path is reported, but the caller still gets a usable path.
  EXPECT_EQ(path, std::string(privateTempDirectory()) + "page.html");
  EXPECT_EQ(boxes, std::vector<std::string>{"Error accessing registry"});
  // The obstacle goes before the list is destroyed at the end of the test, because its destructor
  // works with the ini file again.
  rmdir(home.file("tesmarin.ini").c_str());
  platformForgetProfiles();
}

}  // namespace
