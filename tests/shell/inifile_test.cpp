/*
 * Checks how settings are stored and read: which file a name leads to, what a null section means,
 * and how strings, integers and lists come back. Tests that touch stored values first make a
 * temporary home, so they start without earlier settings and leave the user's own alone.
 */
#include "shell/inifile.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/base/profile.h"
#include "tests/support/temp_home.h"

namespace {

TEST(CIniFile, ShortNamesAreFilesLongerOnesTheProgramsFile) {
  tmtest::TempHome home;
  EXPECT_STREQ(CIniFile(HKEY_CURRENT_USER, "zqweb.in").fileName(), "zqweb.in");  // 8 characters
  // One character more than the 8 above, and the name no longer counts as a file; the root key
  // given makes no difference here.
  EXPECT_STREQ(CIniFile(HKEY_CURRENT_USER, "zqweb.ini").fileName(), "tesmarin.ini");
  EXPECT_STREQ(CIniFile(HKEY_LOCAL_MACHINE, "Control Panel").fileName(), "tesmarin.ini");
  EXPECT_STREQ(CIniFile().fileName(), "tesmarin.ini");
}

TEST(CIniFile, NullSectionIsTheApplicationSection) {
  tmtest::TempHome home;
  CIniFile ini;
  ASSERT_TRUE(ini.writeString(nullptr, "Timeout", "38"));
  char buf[16];
  // Reads through the plain profile call, so the section and file names are checked without
  // relying on the class that wrote them.
  GetPrivateProfileStringA("Tesmarin", "Timeout", "", buf, sizeof buf, "tesmarin.ini");
  EXPECT_STREQ(buf, "38");
  EXPECT_STREQ(ini.getString("Tesmarin", "Timeout", ""), "38");
}

TEST(CIniFile, IntegersAreTheLeadingNumberAndDefaultsAreNotWritten) {
  tmtest::TempHome home;
  CIniFile ini;
  struct Case {
    const char* value;
    // An empty value counts as absent and gives the default 99, while text without a leading
    // number gives 0. A number too large for an int stops at 2147483647.
    int expected;
  } cases[] = {{"12abc", 12}, {"abc", 0}, {"  -7", -7}, {"+5x", 5}, {"", 99}, {"99999999999", 2147483647}};
  for (const Case& c : cases) {
    ini.writeString("S", "k", c.value);
    EXPECT_EQ(ini.getInt("S", "k", 99), c.expected) << c.value;
  }
  EXPECT_EQ(ini.getInt("S", "absent", 5), 5);
  EXPECT_STREQ(ini.getString("S", "absent", "<none>"), "<none>");  // nothing written back
}

TEST(CIniFile, LongValuesAreCutTo499) {
  tmtest::TempHome home;
  CIniFile ini;
  ini.writeString("S", "k", std::string(600, 'v').c_str());
  // 600 characters are written, so the last 101 are lost on reading.
  EXPECT_EQ(ini.getString("S", "k", "").GetLength(), 499);
}

TEST(CIniFile, ListsReadBackWhatWasWritten) {
  tmtest::TempHome home;
  CIniFile ini;
  CStringArray items;
  // The paths are 215 to 217 characters each, 32440 in all, so a reader with a small fixed buffer
  // for the section would lose items.
  for (int i = 0; i < 150; ++i) {  // past the two-digit keys, and long paths
    CString s;
    s.Format("/var/tmp/%s/file%d", std::string(200, 'd').c_str(), i);
    items.Add(s);
  }
  ASSERT_TRUE(ini.writeList("Internet", "vTypes", items));
  CStringArray back;
  ASSERT_EQ(ini.getList("Internet", "vTypes", back), 150);
  for (int i = 0; i < 150; ++i) EXPECT_STREQ(back[i], items[i]);

  // a shorter list replaces the longer one whole; an empty one erases it
  CStringArray two;
  two.Add("a");
  two.Add("b");
  ini.writeList("Internet", "vTypes", two);
  EXPECT_EQ(ini.getList("Internet", "vTypes", back), 2);
  ini.writeList("Internet", "vTypes", CStringArray());
  EXPECT_EQ(ini.getList("Internet", "vTypes", back), 0);
}

TEST(CIniFile, ListsOfOtherKeyFormsStayReadable) {
  tmtest::TempHome home;
  {
    // The inner block closes the stream, so the text is on disk before the list is read.
    std::ofstream f(home.file("tesmarin.ini"));
    // bare numbers (an earlier writer) and the modem data's own keys
    f << "[TesmarinTemp]\n1=first\n2=second\n[HayesInit]\nInit=AT&F\nInit2=ATZ\nInitString=no\n";
  }
  CIniFile ini;
  CStringArray items;
  // A list's section is the section name followed by the list name: null and "Temp" lead to
  // [TesmarinTemp], "Hayes" and "Init" to [HayesInit].
  ASSERT_EQ(ini.getList(nullptr, "Temp", items), 2);
  EXPECT_STREQ(items[1], "second");
  ASSERT_EQ(ini.getList("Hayes", "Init", items), 2);  // "InitString" is 6 longer: not an item
  EXPECT_STREQ(items[0], "AT&F");
}

TEST(CIniFile, BinaryValuesAreNotKept) {
  CIniFile ini;
  BYTE buf[4] = {1, 2, 3, 4};
  DWORD size = 4;
  // The buffer and the size come back as they were passed in, as though the caller's default had
  // been found.
  EXPECT_EQ(ini.getBinary("S", "k", buf, &size), 4u);
  EXPECT_EQ(buf[0], 1);
  EXPECT_FALSE(ini.writeBinary("S", "k", buf, 4));
  EXPECT_TRUE(ini.isOpen());
  EXPECT_TRUE(ini.flush());
}

}  // namespace
