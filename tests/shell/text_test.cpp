/*
 * Checks the text helpers: formatting and paths, name comparison and filing, and dates, times and
 * time zones. String and collator tests stand alone. The date tests work on global settings, such
 * as the loaded formats, the day words and the zone offset, which their fixture puts back
 * afterwards. Some of them depend on the order of calls, since loading the settings replaces the
 * built-in formats.
 */
#include <gtest/gtest.h>

#include <string>

#include "shell/collator.h"
#include "shell/datetext.h"
#include "shell/inifile.h"
#include "shell/strutil.h"
#include "tests/support/temp_home.h"

namespace {

TEST(StringHelpers, FormatDeleteAndPaths) {
  CString s("keep");
  EXPECT_EQ(formatString(s, "%s", ""), 0);
  EXPECT_STREQ(s, "");
  // The result is the length written, cut at 4000 characters.
  EXPECT_EQ(formatString(s, "%s", std::string(5000, 'x').c_str()), 4000);
  CString six("abcdef");
  deleteChars(six, 2, 3);
  EXPECT_STREQ(six, "abf");
  CString again("abcdef");
  // 4 + 3 is more than the 6 characters there are, and nothing is deleted rather than just the
  // tail.
  deleteChars(again, 4, 3);  // past the end: unchanged
  EXPECT_STREQ(again, "abcdef");
  // Both kinds of slash separate, and so does a drive's colon, which stays with the directory. The
  // separator itself is dropped, so "\\file" has an empty directory, and a path ending in a slash
  // has an empty name.
  struct Case {
    const char* path;
    const char* dir;
    const char* name;
  } cases[] = {
      {"C:\\dir\\file.txt", "C:\\dir", "file.txt"}, {"C:file.txt", "C:", "file.txt"},
      {"file.txt", "", "file.txt"},                  {"\\file", "", "file"},
      {"/home/u/", "/home/u", ""},                   {"/tmp/a.b", "/tmp", "a.b"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(getPathDirectory(c.path), c.dir) << c.path;
    EXPECT_STREQ(getPathFileName(c.path), c.name) << c.path;
  }
}

TEST(StringHelpers, VersionTexts) {
  EXPECT_STREQ(versionText(0x00020000, 0), "2.0");
  // Each number packs two parts, high word first: 2 and 0, then 95 and 1022. A second number of 0
  // is left out altogether.
  EXPECT_STREQ(versionText(0x00020000, (95u << 16) | 1022), "2.0.95.1022");
  CString v("1");
  // The parts read as hundredths: 5 becomes "05" and 10 loses its final zero to become "1", while
  // 0 and 100 are written as they are.
  for (WORD d : {5, 25, 10, 0, 100}) appendMinorVersion(v, d);
  EXPECT_STREQ(v, "1.05.25.1.0.100");
}

TEST(Collator, NamesCompareWithoutCaseAndFileIntoSlots) {
  Collator c;
  ASSERT_TRUE(c.isValid());
  EXPECT_EQ(c.compareNames("smith", "SMITH"), 0);
  EXPECT_EQ(c.compareNames("smith", "smithson"), -1);
  EXPECT_EQ(c.compareNames("smithson", "smith"), 1);
  // A missing name sorts before any other.
  EXPECT_EQ(c.compareNames(nullptr, "a"), -1);
  EXPECT_EQ(c.compareNames("a", nullptr), 1);
  // The third argument limits how many characters count. With 0 nothing is compared, so the names
  // are equal.
  EXPECT_EQ(c.compareNames("abc", "xyz", 0), 0);
  EXPECT_EQ(c.compareNames("abX", "abY", 2), 0);
  EXPECT_EQ(c.compareNames("adam", "Bert"), -1);
  EXPECT_EQ(c.compareNames("\xC9mile", "Fritz"), -1);  // E-acute sorts with E, before F
  // The slot is 26 times the first letter plus the second, counted from A = 0: "Zeta" gives 25 *
  // 26 + 4 = 654 and "zz top" the highest, 675. A missing second letter counts as 0, and a name of
  // digits goes to slot 0.
  struct Slot {
    const char* name;
    int slot;
  } slots[] = {{"zz top", 675}, {"Zeta", 654}, {"X", 598}, {"4711", 0}, {"aa", 0}, {"ab", 1}, {"Ba", 26}};
  for (const Slot& s : slots) EXPECT_EQ(c.nameSlot(s.name), s.slot) << s.name;
  EXPECT_EQ(c.bucketLetter('7'), '7');
  EXPECT_EQ(c.bucketLetter('q'), 'Q');
  EXPECT_EQ(c.bucketLetter('\xE9'), 'E');
  // An array and not a literal, because the text is folded in place. Characters without a letter,
  // such as '-', stay.
  char text[] = "ab-\xFC";
  c.foldToBuckets(text);
  EXPECT_STREQ(text, "AB-U");
}

TEST(Collator, WireFormRoundTripsAndBadTablesAreInvalid) {
  Collator own;
  BYTE wire[Collator::kWireSize];
  own.toWire(wire);
  Collator received(sizeof wire, wire);
  ASSERT_TRUE(received.isValid());
  EXPECT_EQ(received.nameSlot("Ze"), 654);
  // The size must match exactly; one byte less is refused.
  EXPECT_FALSE(Collator(sizeof wire - 1, wire).isValid());
  wire[0] = 'X';
  EXPECT_FALSE(Collator(sizeof wire, wire).isValid());
  // The mark is put right again, so that only the second byte can be the reason for the next
  // refusal.
  wire[0] = Collator::kMark;
  wire[1] = 2;
  EXPECT_FALSE(Collator(sizeof wire, wire).isValid());
}

class DateText : public ::testing::Test {
 protected:
  void SetUp() override { platformSetTimeZoneBias(0); }  // local time is UTC here
  // All three are global and would change the results of later tests.
  void TearDown() override {
    platformClearTimeZoneBias();
    resetInternationalSettings();
    setRelativeDayTexts("", "");
  }
  static CTime at(int y, int mo, int d, int h, int mi, int s = 0) { return CTime(y, mo, d, h, mi, s); }
};

TEST_F(DateText, BuiltInAndDefaultSettings) {
  CTime t = at(2026, 3, 7, 0, 30, 9);
  EXPECT_STREQ(formatDateOrTime(t, kDateText), "3/7/26");
  // Half past midnight is written with 12, not 0, and noon below is 12 PM.
  EXPECT_STREQ(formatDateOrTime(t, kTimeWithSeconds), "12:30:09 AM");
  EXPECT_STREQ(formatDateOrTime(at(2026, 3, 7, 12, 30), kTimeNoSeconds), "12:30 PM");
  EXPECT_STREQ(formatDateOrTime(at(2026, 3, 7, 13, 5), kTimeNoSeconds), "1:05 PM");
  // An unknown kind gives an empty text.
  EXPECT_STREQ(formatDateOrTime(t, 9), "");
  tmtest::TempHome home;
  // Until this call the built-in format without leading zeros applies; the defaults of a load do
  // have them.
  loadInternationalSettings();  // no section: the defaults
  EXPECT_STREQ(formatDateOrTime(t, kDateText), "03/07/26");
  EXPECT_STREQ(formatDateOrTime(t, kDateNoYear), "03/07");
  EXPECT_STREQ(formatDateTime(t, kDateText, kTimeNoSeconds, ' '), "03/07/26 12:30 AM");
  // Without a valid date kind the whole result is empty, even though the time could be written.
  EXPECT_STREQ(formatDateTime(t, 0, kTimeNoSeconds, ' '), "");
}

TEST_F(DateText, SettingsFromTheInternationalSection) {
  tmtest::TempHome home;
  CIniFile ini;
  ini.writeString("International", "sShortDate", "yyyy-MM-dd");
  ini.writeString("International", "iTime", "1");
  ini.writeString("International", "iTLZero", "1");
  ini.writeString("International", "sTime", ".");
  loadInternationalSettings();
  CTime t = at(2026, 11, 4, 15, 7, 30);
  EXPECT_STREQ(formatDateOrTime(t, kDateText), "2026-11-04");
  // The year goes together with the separator next to it.
  EXPECT_STREQ(formatDateOrTime(t, kDateNoYear), "11-04");
  EXPECT_STREQ(formatDateOrTime(t, kTimeWithSeconds), "15.07.30 PM");  // marker on the 24-hour clock too
  ini.writeString("International", "sShortDate", "dd%n");  // a broken pattern keeps the last good one
  loadInternationalSettings();
  EXPECT_STREQ(formatDateOrTime(t, kDateText), "2026-11-04");
}

TEST_F(DateText, RelativeTexts) {
  // A Monday. The second argument adds nothing for 0, the time for 1 and the date for 2.
  CTime now = at(2026, 12, 14, 10, 0);
  EXPECT_STREQ(formatTimeText(at(2026, 12, 14, 8, 0), 0, now), "Mon ");  // no today text: weekday
  EXPECT_STREQ(formatTimeText(at(2026, 12, 11, 8, 0), 2, now), "Fri 12/11 ");
  // 13 days back is too far for a weekday, so the date is used, and the year appears only when it
  // differs from now.
  EXPECT_STREQ(formatTimeText(at(2026, 12, 1, 8, 0), 0, now), "12/1 ");
  EXPECT_STREQ(formatTimeText(at(2025, 12, 1, 8, 0), 1, now), "12/1/25 8:00 AM");
  setRelativeDayTexts("Today ", "Yesterday ");
  EXPECT_STREQ(formatTimeText(at(2026, 12, 14, 8, 0), 1, now), "Today 8:00 AM");
  // Just 11 hours earlier, but on the previous calendar day.
  EXPECT_STREQ(formatTimeText(at(2026, 12, 13, 23, 0), 0, now), "Yesterday ");
  EXPECT_STREQ(formatTimeText(at(2026, 12, 20, 8, 0), 0, now), "Yesterday ");  // future: distance 0
  EXPECT_STREQ(formatTimeText(at(2026, 12, 14, 8, 0), 0, CTime(5)), "[Time error]");
}

TEST_F(DateText, TimeZoneFollowsTheServerInWholeHoursFromTheMachinesOwnOffset) {
  const char* tz = getenv("TZ");
  // Copied at once, since changing the environment may invalidate the pointer. Afterwards tz only
  // tells whether the variable was set.
  std::string saved = tz ? tz : "";
  unsetenv("TZ");
  CTime now(1800000000);
  struct tm tm {};
  time_t t = now.GetTime();
  localtime_r(&t, &tm);
  // tm_gmtoff counts seconds east of UTC and the offset compared below counts west, hence the
  // sign.
  const long base = -tm.tm_gmtoff;
  struct Case {
    long aheadMinutes;
    long shift;
  } cases[] = {{90, 7200}, {29, 0}, {-150, -3 * 3600}, {90, 7200}, {90, 7200}};
  for (const Case& c : cases) {
    EXPECT_EQ(applyTimeZone(CTime(now.GetTime() + c.aheadMinutes * 60), now), c.shift);
    long west = 0;
    ASSERT_TRUE(platformTimeZoneBias(&west));
    // Each logon starts from the machine's offset: shifts never add up.
    EXPECT_EQ(west, base + c.shift) << c.aheadMinutes;
  }
  if (tz) setenv("TZ", saved.c_str(), 1);
  platformClearTimeZoneBias();
}

}  // namespace
