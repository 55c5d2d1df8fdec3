/*
 * Checks INI files read and written through the Win32 private profile calls. Each test has a
 * TempHome of its own, where the bare name t.ini is found, so it starts without a file and shares
 * nothing with the others. Small helpers turn the calls' buffers into strings and lists, and one
 * reads the raw text to check what is really on disk. Where a test writes the file directly, it
 * stands for another program, and later calls must go by the file as it then is.
 */
#include "platform/base/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_home.h"

namespace {

// Builds the result from the count the call returns, so a wrong count shows as a wrong string. A
// small size lets a test force a cut.
std::string get(LPCSTR section, LPCSTR key, LPCSTR def = "", DWORD size = 256, LPCSTR file = "t.ini") {
  std::vector<char> buf(size);
  DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file);
  return std::string(buf.data(), n);
}

// A null key asks for the key names of a section, and a null section for the section names. The
// names come back each ended by a zero, with an empty one closing the list: b, 0, a, 0, 0 gives b
// and a.
std::vector<std::string> keys(LPCSTR section, LPCSTR file = "t.ini") {
  char buf[4096];
  GetPrivateProfileStringA(section, nullptr, "", buf, sizeof buf, file);
  std::vector<std::string> out;
  for (const char* k = buf; *k; k += strlen(k) + 1) out.push_back(k);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

TEST(Profile, MissingFileAndKeyGiveTheDefault) {
  tmtest::TempHome home;
  EXPECT_EQ(get("Sec", "Key", "dflt"), "dflt");
  EXPECT_EQ(GetPrivateProfileIntA("Sec", "Key", 42, "t.ini"), 42u);
  EXPECT_TRUE(keys("Sec").empty());
}

TEST(Profile, WriteCreatesFileAndSectionAndMatchesWithoutCase) {
  tmtest::TempHome home;
  ASSERT_TRUE(WritePrivateProfileStringA("Tesmarin", "Timeout", "38", "t.ini"));
  EXPECT_EQ(get("TESMARIN", "timeout"), "38");
  EXPECT_EQ(GetPrivateProfileIntA("tesmarin", "TIMEOUT", 0, "t.ini"), 38u);
  // rewriting a key in another case keeps one key
  ASSERT_TRUE(WritePrivateProfileStringA("tesmarin", "TIMEOUT", "40", "t.ini"));
  // The key keeps the spelling it was first written with; only its value changes.
  EXPECT_EQ(keys("Tesmarin"), std::vector<std::string>{"Timeout"});
  EXPECT_EQ(get("Tesmarin", "Timeout"), "40");
}

TEST(Profile, KeyListsDeletesAndSections) {
  tmtest::TempHome home;
  for (const char* k : {"b", "a", "c"}) WritePrivateProfileStringA("S", k, "v", "t.ini");
  WritePrivateProfileStringA("Other", "x", "1", "t.ini");
  EXPECT_EQ(keys("S"), (std::vector<std::string>{"b", "a", "c"}));  // file order
  // A null value deletes one key; a null key, as below, deletes the section with all its keys.
  WritePrivateProfileStringA("S", "a", nullptr, "t.ini");
  EXPECT_EQ(keys("S"), (std::vector<std::string>{"b", "c"}));
  WritePrivateProfileStringA("S", nullptr, nullptr, "t.ini");
  EXPECT_TRUE(keys("S").empty());
  EXPECT_EQ(get("Other", "x"), "1");
  EXPECT_EQ(keys(nullptr), std::vector<std::string>{"Other"});
}

TEST(Profile, ValuesAndListsAreCutToTheBuffer) {
  tmtest::TempHome home;
  std::string longValue(600, 'x');
  WritePrivateProfileStringA("S", "k", longValue.c_str(), "t.ini");
  // A buffer of 500 holds 499 characters and the ending zero.
  EXPECT_EQ(get("S", "k", "", 500).size(), 499u);
  WritePrivateProfileStringA("L", "alpha", "1", "t.ini");
  WritePrivateProfileStringA("L", "beta", "2", "t.ini");
  char small[8];
  // The full list needs 12 bytes. A cut list still ends in two zeros, which leaves 6 of the 8
  // bytes: alpha and its zero, with no room for beta.
  DWORD n = GetPrivateProfileStringA("L", nullptr, "", small, sizeof small, "t.ini");
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(std::string(small), "alpha");
  EXPECT_EQ(small[6], 0);
  EXPECT_EQ(small[7], 0);
}

TEST(Profile, ReadsTrimmedAndQuotedValuesAndKeepsComments) {
  tmtest::TempHome home;
  {
    // The inner block closes the stream, so the text is in the file before the next profile call.
    std::ofstream f(home.file("t.ini"));
    f << "; top comment\r\n[S]\r\n  key =  \"spaced value\"  \r\n; inner\r\nother=2\r\n";
  }
  EXPECT_EQ(get("S", "key"), "spaced value");
  // Adding a key rewrites the file, which must carry over the comment lines and the other keys.
  WritePrivateProfileStringA("S", "new", "3", "t.ini");
  std::string text = slurp(home.file("t.ini"));
  EXPECT_NE(text.find("; top comment"), std::string::npos);
  EXPECT_NE(text.find("; inner"), std::string::npos);
  EXPECT_EQ(get("S", "other"), "2");
  EXPECT_EQ(get("S", "new"), "3");
}

TEST(Profile, ChangesByAnotherWriterAreSeen) {
  tmtest::TempHome home;
  WritePrivateProfileStringA("S", "k", "one", "t.ini");
  // Reads once before the file changes, so that a value merely remembered from here would show up
  // below as one.
  EXPECT_EQ(get("S", "k"), "one");
  {  // another copy of the program rewrites the file behind our back
    std::ofstream f(home.file("t.ini"));
    f << "[S]\nk=two\n";
  }
  EXPECT_EQ(get("S", "k"), "two");
  // and a write of ours keeps what the other wrote
  {
    std::ofstream f(home.file("t.ini"));
    f << "[S]\nk=two\nfrom_other=yes\n";
  }
  // Saving from a copy read earlier would drop from_other; the write has to start from the file's
  // present content.
  WritePrivateProfileStringA("S", "mine", "1", "t.ini");
  EXPECT_EQ(get("S", "from_other"), "yes");
}

// A write of the value the file already holds leaves the file as it is (a
// rewrite goes through a new file renamed over the old, so the inode tells),
// but the file is what counts: after another writer changed the key, the
// same write goes to disk again.
TEST(Profile, TheSameValueIsNotWrittenAgain) {
  tmtest::TempHome home;
  auto inode = [&] {
    // Zeroed first, so a failed stat gives inode 0 and not a stray value.
    struct stat st {};
    stat(home.file("t.ini").c_str(), &st);
    return st.st_ino;
  };
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "one", "t.ini"));
  const ino_t first = inode();
  // Section and key match without regard to case, so this counts as the same value and the inode
  // stays.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "K", "one", "t.ini"));
  EXPECT_EQ(inode(), first);
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "One", "t.ini"));  // values keep their case
  EXPECT_NE(inode(), first);
  EXPECT_EQ(get("S", "k"), "One");
  {
    std::ofstream f(home.file("t.ini"));
    f << "[S]\nk=two\n";
  }
  // One was the last value written through these calls, but the file now holds two. Comparing with
  // a remembered value would wrongly skip this write.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "One", "t.ini"));
  EXPECT_EQ(slurp(home.file("t.ini")), "[S]\nk=One\n");
}

TEST(Profile, PathsWithASlashAreUsedAsGiven) {
  tmtest::TempHome home;
  std::string path = home.file("sub.ini");
  // The path already leads into the home folder; reading by the bare name shows that the file
  // landed there.
  WritePrivateProfileStringA("S", "k", "v", path.c_str());
  EXPECT_EQ(get("S", "k", "", 256, "sub.ini"), "v");  // same file through the home folder
}

}  // namespace
