#include "discuss/dateexpr.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "platform/base/profile.h"
#include "platform/base/text1252.h"

namespace {

CTime (*clockSource)() = nullptr;

CTime now() { return clockSource ? clockSource() : CTime::GetCurrentTime(); }

// Words and date parts live in buffers of ten characters; a longer one is
// refused rather than cut, so "1234567890 days" is never read as 123456789.
const int kWordMax = 9;

const char* const kUnitWords[] = {"DAY", "DAYS", "WEEK", "WEEKS", "MONTH", "MONTHS", "YEAR", "YEARS"};
const int kDaysPerUnit[] = {1, 7, 30, 365};
const char* const kWeekdays[] = {"sunday", "monday", "tuesday", "wednesday", "thursday", "friday", "saturday"};

// A date must be a signed 32-bit count of seconds once the shift to the
// server's clock is applied; one before the wire's floor goes as the floor.
bool fitsCount(const CTime& t) { return t.GetTime() >= INT32_MIN && t.GetTime() <= INT32_MAX; }

bool allDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}

bool isLeap(long long year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// A local time shifted by whole days, keeping the time of day.
CTime daysBefore(CTime t, long long days) {
  return CTime(t.GetYear(), t.GetMonth(), int(t.GetDay() - days), t.GetHour(), t.GetMinute(), t.GetSecond());
}

// Years as users write them: four digits as written, two digits in the
// window 1970-2069, three digits counted from 1900 as the server's own
// dates are.
long long fullYear(long long written) {
  if (written < 70) return 2000 + written;
  if (written < 1000) return 1900 + written;
  return written;
}

}  // namespace

CDateExpr::CDateExpr() { readLocale(); }

CDateExpr::CDateExpr(LPCSTR text) {
  readLocale();
  parse(text);
}

void CDateExpr::setClock(CTime (*source)()) { clockSource = source; }

void CDateExpr::readLocale() {
  char value[10];
  GetProfileStringA("intl", "sDate", "/", value, sizeof value);
  separator_[0] = value[0] ? value[0] : '/';
  separator_[1] = 0;
  GetProfileStringA("intl", "sShortDate", "MDY", value, sizeof value);
  char first = value[0];
  if (first == 'm' || first == 'M') dateOrder_ = 0;
  else if (first == 'd' || first == 'D') dateOrder_ = 1;
  else dateOrder_ = 2;
}

void CDateExpr::fail(LPCSTR format, LPCSTR arg) {
  char buffer[128];
  snprintf(buffer, sizeof buffer, format, arg ? arg : "");
  error_ = TRUE;
  message_ = buffer;
}

CDateExpr CDateExpr::setTime(CTime time) {
  time_ = time;
  return *this;
}

CDateExpr CDateExpr::parse(LPCSTR text) {
  error_ = FALSE;
  message_.Empty();
  CString t(text ? text : "");
  const char* dash = strchr(LPCSTR(t), '-');
  rangeStart_ = dash ? int(dash - LPCSTR(t)) + 1 : -1;
  if (strchr(LPCSTR(t), separator_[0])) parseNumeric(t);
  else parseWords(t);
  return *this;
}

void CDateExpr::parseWords(const CString& text) {
  CString up(text);
  for (int i = 0; i < up.GetLength(); ++i) up.SetAt(i, char(charUpper1252(BYTE(up[i]))));
  const char* p = LPCSTR(up);
  // Whole words: one longer than any word of a date can only be refused.
  CString words[3] = {" ", " ", " "};
  int read = 0;
  while (*p == ' ') ++p;
  while (read < 3 && *p) {
    const char* end = p;
    while (*end && *end != ' ') ++end;
    words[read++] = CString(p, int(end - p));
    p = end;
    while (*p == ' ') ++p;
  }
  int wordCount = *p ? 0 : read;

  if (!allDigits(words[0]) || words[0].GetLength() > kWordMax) {
    if (!parseNamedDate(wordCount, words)) fail("#1 Could not interpret %s as a date", words[0]);
    return;
  }
  long long count = atoll(words[0]);
  int unit = -1;
  for (int i = 0; i < 8; ++i)
    if (strcmp(words[1], kUnitWords[i]) == 0) {
      unit = i / 2;
      break;
    }
  if (unit < 0) {
    fail("#2 Could not interpret %s as a date", words[1]);
    return;
  }
  long long days = count * kDaysPerUnit[unit];
  CTime current = now();
  // Far enough back to be before any count whatever the zone.
  if (days > (current.GetTime() - INT32_MIN) / 86400 + 1) {
    fail("%s is not a valid date", text);
    return;
  }
  CTime back = daysBefore(current, days);
  if (!fitsCount(back)) {
    fail("%s is not a valid date", text);
    return;
  }
  time_ = back;
}

BOOL CDateExpr::parseNamedDate(int wordCount, const CString words[3]) {
  LPCSTR name = words[0];
  if (wordCount == 2) {
    if (strcmp(words[0], "LAST") != 0) return FALSE;
    name = words[1];
  }
  CTime current = now();
  if (strcmp(name, "YESTERDAY") == 0) {
    time_ = daysBefore(current, 1);
    return TRUE;
  }
  if (strcmp(name, "TODAY") == 0) {
    // The whole of today: from local midnight.
    time_ = CTime(current.GetYear(), current.GetMonth(), current.GetDay(), 0, 0, 0);
    return TRUE;
  }
  for (int d = 1; d <= 7; ++d) {
    if (compareNoCase1252(name, kWeekdays[d - 1]) != 0) continue;
    int w = current.GetDayOfWeek();
    int back = d == w ? 7 : d < w ? w - d : w + 7 - d;
    time_ = daysBefore(current, back);
    return TRUE;
  }
  return FALSE;
}

void CDateExpr::parseNumeric(const CString& text) {
  const char sep = separator_[0];
  const char* s = LPCSTR(text);
  const char* p = s;
  while (*p == ' ') ++p;
  char parts[3][10] = {" ", " ", " "};
  int read = 0;
  bool ended = false;  // the text ended, or a "-" follows the last part
  while (read < 3) {
    while (*p == sep) ++p;
    if (!*p) {
      ended = true;
      break;
    }
    const char* end = p;
    while (*end && *end != sep && *end != '-' && *end != ' ') ++end;
    if (end - p > kWordMax) {
      fail("%s is not a valid date", text);
      return;
    }
    memcpy(parts[read], p, size_t(end - p));
    parts[read][end - p] = 0;
    ++read;
    if (*end && *end == sep) {
      p = end + 1;
      continue;
    }
    if (*end == ' ') {
      if (end[1]) {
        fail("Invalid date, unexpected space", nullptr);
        return;
      }
      ended = true;
      break;
    }
    ended = true;  // the text ends or a "-" follows
    break;
  }
  if (!ended) {
    while (*p == sep) ++p;
    ended = !*p || *p == '-';
  }
  int partCount = ended ? read : 0;

  CTime current = now();
  long long year = 0;
  int month = 0, day = 0;  // month from 1
  bool digits = allDigits(parts[0]) && allDigits(parts[1]) && (partCount != 3 || allDigits(parts[2]));
  if (dateOrder_ == 2) digits = allDigits(parts[0]) && allDigits(parts[1]) && allDigits(parts[2]);
  if (digits) {
    long long first = atoll(parts[0]), second = atoll(parts[1]), third = atoll(parts[2]);
    if (dateOrder_ == 0) {
      month = int(first);
      day = int(second);
    } else if (dateOrder_ == 1) {
      day = int(first);
      month = int(second);
    } else {
      year = fullYear(first);
      month = int(second);
      day = int(third);
    }
    if (dateOrder_ != 2) {
      if (partCount == 3) {
        year = fullYear(third);
      } else {
        year = current.GetYear();
        if (month > current.GetMonth()) --year;
      }
    }
  }
  static const int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool valid = digits && month >= 1 && month <= 12 && day >= 1 &&
               (day <= kMonthDays[month - 1] || (month == 2 && day == 29 && isLeap(year))) && year >= 1901 &&
               year <= 2107;
  if (valid) {
    CTime t(int(year), month, day, 0, 0, 0);
    valid = fitsCount(t);
    if (valid) time_ = t;
  }
  if (!valid) fail("%s is not a valid date", text);
}
