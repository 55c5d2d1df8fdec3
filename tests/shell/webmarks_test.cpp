/*
 * Checks the list of web marks and its copy in the "marks" section of zqweb.ini, where keys count
 * up from 0 and each value is time, title and URL joined by commas. Marks are added, removed and
 * loaded through the public functions, while key() reads the ini file directly to compare both
 * sides. The last test lets two processes write to the same file.
 */
#include "shell/webmarks.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>

#include "platform/base/profile.h"
#include "tests/support/temp_home.h"

namespace {

class WebMarksTest : public ::testing::Test {
 protected:
  void SetUp() override { resetWebMarks(); }
  void TearDown() override {
    setWebMarkListener(nullptr);
    resetWebMarks();
    platformForgetProfiles();
  }
  // A missing key reads as "", which is how the tests see that a key was deleted.
  static std::string key(int n) {
    char value[4096];
    GetPrivateProfileStringA("marks", std::to_string(n).c_str(), "", value, sizeof value, "zqweb.ini");
    return value;
  }
  static std::string urlOf(const CString& text) {
    CString url;
    return splitWebMark(text, nullptr, nullptr, &url) ? std::string(LPCSTR(url)) : "";
  }
  tmtest::TempHome home;
};

TEST_F(WebMarksTest, TitlesAreCutAtTheirCommaAndUrlsKeptWhole) {
  // Static, so the listener can reach it without a capture.
  static std::string told;
  setWebMarkListener([](LPCSTR text) { told = text; });
  addWebMark("Sales, 1995", "http://example.org/a,b?c=1,2");
  ASSERT_EQ(1, webMarks().GetSize());
  CString title, url;
  CTime time;
  ASSERT_TRUE(splitWebMark(webMarks()[0], &time, &title, &url));
  // The title is cut at its first comma when added, so it cannot be confused with the separators.
  EXPECT_STREQ("Sales", title);
  EXPECT_STREQ("http://example.org/a,b?c=1,2", url);
  EXPECT_LE(CTime::GetCurrentTime().GetTime() - time.GetTime(), 5);
  EXPECT_EQ(std::string(LPCSTR(webMarks()[0])), told);
  EXPECT_EQ(told, key(0));

  // a title holding commas, as an older or edited file may have it
  ASSERT_TRUE(splitWebMark("5,Sales, 1995,gopher://h/1,x", nullptr, &title, &url));
  EXPECT_STREQ("Sales, 1995", title);
  EXPECT_STREQ("gopher://h/1,x", url);
  ASSERT_TRUE(splitWebMark("5,Plain,not a url, really", nullptr, &title, &url));
  EXPECT_STREQ("not a url, really", url);
  EXPECT_FALSE(splitWebMark("5,only one comma", nullptr, &title, &url));
}

TEST_F(WebMarksTest, RemovingKeepsTheKeysConsecutive) {
  addWebMark("One", "http://one/");
  addWebMark("Two", "http://two/");
  addWebMark("Three", "http://three/");
  addWebMark("Again", "http://one/");
  removeWebMark("http://one/");  // the first of the two; the last takes key 0
  EXPECT_EQ("http://one/", urlOf(CString(key(0).c_str())));
  EXPECT_EQ("", key(3));
  // Keys 0 to 2 now hold Again, Two and Three. Again goes and Three moves from key 2 to key 0,
  // which leaves Three and Two.
  removeWebMark("http://one/");
  removeWebMark("http://nowhere/");
  ASSERT_EQ(2, webMarks().GetSize());
  EXPECT_EQ("http://three/", urlOf(CString(key(0).c_str())));
  EXPECT_EQ("http://two/", urlOf(CString(key(1).c_str())));
  removeWebMark("http://two/");  // the last: only its key goes
  EXPECT_EQ("http://three/", urlOf(CString(key(0).c_str())));
  EXPECT_EQ("", key(1));
}

TEST_F(WebMarksTest, LoadingStopsAtAGapAndReadsLongValuesWhole) {
  std::string longUrl = "http://h/" + std::string(1500, 'x');
  WritePrivateProfileStringA("marks", "0", ("1,Long," + longUrl).c_str(), "zqweb.ini");
  // Key 1 is missing, so loading ends after key 0 and never gets to this one.
  WritePrivateProfileStringA("marks", "2", "1,After a gap,http://gap/", "zqweb.ini");
  loadWebMarks();
  ASSERT_EQ(1, webMarks().GetSize());
  EXPECT_EQ(longUrl, urlOf(webMarks()[0]));
  removeWebMark(longUrl.c_str());
  EXPECT_EQ(0, webMarks().GetSize());
  EXPECT_EQ("", key(0));
}

TEST_F(WebMarksTest, TwoProgramCopiesAddingAtOnceLoseNoMark) {
  const int kEach = 40;
  pid_t children[2];
  for (int c = 0; c < 2; ++c) {
    // Each child has its own list in memory but shares the file, so adding has to respect marks
    // the other copy has written meanwhile.
    children[c] = fork();
    ASSERT_GE(children[c], 0);
    if (children[c] == 0) {
      for (int i = 0; i < kEach; ++i) {
        std::string url = "http://copy" + std::to_string(c) + "/" + std::to_string(i);
        addWebMark("Page", url.c_str());
      }
      // Leaves without running destructors or the test framework's ending, which belong to the
      // parent.
      _exit(0);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The children changed the file behind this process, so its own view is dropped before loading.
  platformForgetProfiles();
  loadWebMarks();
  std::set<std::string> urls;
  for (int i = 0; i < webMarks().GetSize(); ++i) urls.insert(urlOf(webMarks()[i]));
  // 80 different URLs and 80 marks: none lost and none stored twice.
  EXPECT_EQ(size_t(2 * kEach), urls.size());
  EXPECT_EQ(2 * kEach, webMarks().GetSize());
}

}  // namespace
