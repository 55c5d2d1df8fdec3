#include "discuss/dateexpr.h"

#include <gtest/gtest.h>

#include "platform/base/profile.h"
#include "tests/support/temp_home.h"

namespace {

CTime fixedNow;
CTime readClock() { return fixedNow; }

// Local time is UTC and the clock fixed for every case.
class DateExprTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformSetTimeZoneBias(0);
    CDateExpr::setClock(readClock);
  }
  void TearDown() override {
    CDateExpr::setClock(nullptr);
    platformClearTimeZoneBias();
    platformForgetProfiles();
  }
  tmtest::TempHome home;
};

struct Case {
  CTime now;
  const char* text;
  CTime expected;     // when the text is understood
  const char* error;  // the message otherwise
};

const CTime kFriday(2026, 12, 11, 15, 30, 20);
const CTime kMonday(2026, 12, 14, 9, 0, 0);
const CTime kMarch(2026, 3, 2, 12, 0, 0);
const CTime kJustAfterMidnight(2026, 12, 11, 0, 0, 5);

TEST_F(DateExprTest, WordsCountsAndNumericDates) {
  const Case cases[] = {
      {kFriday, "Yesterday", CTime(2026, 12, 10, 15, 30, 20), nullptr},
      {kFriday, "today", CTime(2026, 12, 11, 0, 0, 0), nullptr},
      {kJustAfterMidnight, "TODAY", CTime(2026, 12, 11, 0, 0, 0), nullptr},
      {kFriday, "LAST friday", CTime(2026, 12, 4, 15, 30, 20), nullptr},
      {kFriday, "friday", CTime(2026, 12, 4, 15, 30, 20), nullptr},
      {kMonday, "friday", CTime(2026, 12, 11, 9, 0, 0), nullptr},
      {kMonday, "tuesday", CTime(2026, 12, 8, 9, 0, 0), nullptr},
      {kFriday, "NEXT friday", CTime(), "#1 Could not interpret NEXT as a date"},
      {kFriday, "2 weeks", CTime(2026, 11, 27, 15, 30, 20), nullptr},
      {kFriday, "1 month ago", CTime(2026, 11, 11, 15, 30, 20), nullptr},
      {kFriday, "3 fortnights", CTime(), "#2 Could not interpret FORTNIGHTS as a date"},
      {kFriday, "5", CTime(), "#2 Could not interpret   as a date"},
      {kFriday, "1234567890 days", CTime(), "#1 Could not interpret 1234567890 as a date"},
      {kFriday, "999999999 years", CTime(), "999999999 years is not a valid date"},
      {kFriday, "12/25/95", CTime(1995, 12, 25, 0, 0, 0), nullptr},
      {kFriday, "12/25/1995", CTime(1995, 12, 25, 0, 0, 0), nullptr},
      {kFriday, "1/1/05", CTime(2005, 1, 1, 0, 0, 0), nullptr},
      {kFriday, "1/1/105", CTime(2005, 1, 1, 0, 0, 0), nullptr},
      {kFriday, "2/29/96", CTime(1996, 2, 29, 0, 0, 0), nullptr},
      {kFriday, "2/29/95", CTime(), "2/29/95 is not a valid date"},
      {kFriday, "2/29/2000", CTime(2000, 2, 29, 0, 0, 0), nullptr},
      {kFriday, "2/29/1900", CTime(), "2/29/1900 is not a valid date"},
      {kFriday, "1/19/2038", CTime(2038, 1, 19, 0, 0, 0), nullptr},
      {kFriday, "1/20/2038", CTime(), "1/20/2038 is not a valid date"},
      {kFriday, "2/8/2106", CTime(), "2/8/2106 is not a valid date"},
      {kFriday, "12/31/1969", CTime(1969, 12, 31, 0, 0, 0), nullptr},
      {kFriday, "12/13/1901", CTime(), "12/13/1901 is not a valid date"},
      {kFriday, "13/1/95", CTime(), "13/1/95 is not a valid date"},
      {kFriday, "a/b/c", CTime(), "a/b/c is not a valid date"},
      {kFriday, "12/25", CTime(2026, 12, 25, 0, 0, 0), nullptr},
      {kMarch, "12/25", CTime(2025, 12, 25, 0, 0, 0), nullptr},
      {kFriday, "12/ 25", CTime(), "Invalid date, unexpected space"},
      {kFriday, "12/25/95 ", CTime(1995, 12, 25, 0, 0, 0), nullptr},
      {kFriday, "12//25//95", CTime(1995, 12, 25, 0, 0, 0), nullptr},
      {kFriday, "1/1/1234567890", CTime(), "1/1/1234567890 is not a valid date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    fixedNow = c.now;
    CDateExpr e = CDateExpr().parse(c.text);
    if (c.error) {
      EXPECT_TRUE(e.errorCode());
      EXPECT_STREQ(c.error, e.message());
    } else {
      EXPECT_FALSE(e.errorCode()) << LPCSTR(e.message());
      EXPECT_EQ(c.expected.GetTime(), e.getTime().GetTime());
      EXPECT_STREQ("", e.message());
    }
  }
}

// With the server's clock years behind ours, local times shift back with
// it: a date is refused only when the shifted count leaves 32 signed bits.
TEST_F(DateExprTest, DatesShiftedToAServerClockBehindOurs) {
  const long behind = -26L * 365 * 86400;
  platformSetTimeZoneBias(behind);
  fixedNow = kFriday;
  CDateExpr e("1/1/90");
  EXPECT_FALSE(e.errorCode()) << LPCSTR(e.message());
  EXPECT_EQ(CTime(1990, 1, 1, 0, 0, 0).GetTime(), e.getTime().GetTime());
  EXPECT_LT(e.getTime().GetTime(), 0);
  CDateExpr years("40 years");
  EXPECT_FALSE(years.errorCode()) << LPCSTR(years.message());
  EXPECT_FALSE(CDateExpr("2/1/2038").errorCode()) << "shifted back, it fits";
  EXPECT_TRUE(CDateExpr("1/1/2070").errorCode());
}

TEST_F(DateExprTest, RangeStartPointsAfterTheDash) {
  fixedNow = kFriday;
  CDateExpr first("3/1/95-3/5/95");
  ASSERT_FALSE(first.errorCode());
  EXPECT_EQ(7, first.rangeStart());
  EXPECT_EQ(CTime(1995, 3, 1, 0, 0, 0).GetTime(), first.getTime().GetTime());
  CDateExpr second = CDateExpr().parse("3/1/95-3/5/95" + first.rangeStart());
  EXPECT_EQ(CTime(1995, 3, 5, 0, 0, 0).GetTime(), second.getTime().GetTime());
  EXPECT_EQ(-1, CDateExpr("today").rangeStart());
  // a parse after an error starts clean
  CDateExpr e("NEXT friday");
  ASSERT_TRUE(e.errorCode());
  e.parse("today");
  EXPECT_FALSE(e.errorCode());
  EXPECT_STREQ("", e.message());
}

TEST_F(DateExprTest, LocaleOrderAndSeparatorComeFromTheSystemProfile) {
  fixedNow = kFriday;
  WritePrivateProfileStringA("intl", "sDate", ".", "win.ini");
  WritePrivateProfileStringA("intl", "sShortDate", "dd.MM.yy", "win.ini");
  CDateExpr dmy("25.12.95");
  EXPECT_FALSE(dmy.errorCode()) << LPCSTR(dmy.message());
  EXPECT_EQ(CTime(1995, 12, 25, 0, 0, 0).GetTime(), dmy.getTime().GetTime());
  // the default separator is an ordinary character now: words are read
  EXPECT_TRUE(CDateExpr("12/25/95").errorCode());

  WritePrivateProfileStringA("intl", "sDate", "-", "win.ini");
  WritePrivateProfileStringA("intl", "sShortDate", "yyyy-MM-dd", "win.ini");
  CDateExpr ymd("1995-12-25");
  EXPECT_FALSE(ymd.errorCode()) << LPCSTR(ymd.message());
  EXPECT_EQ(CTime(1995, 12, 25, 0, 0, 0).GetTime(), ymd.getTime().GetTime());
}

}  // namespace
