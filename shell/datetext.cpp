/*
 * Turns times into text with printf formats kept in one shared settings object. Loading translates
 * a date picture such as mm/dd/yy into a format and the order of its three numbers, and formatDate
 * arranges its values by that order. formatDateTime and formatTimeText assemble their results from
 * formatDateOrTime. Separately, applyTimeZone moves the local offset so that it follows a server's
 * clock.
 */
#include "shell/datetext.h"

#include <cstdlib>
#include <ctime>

#include "shell/inifile.h"
#include "shell/namedlock.h"

namespace {

struct International {
  CString dateFormat = "%d/%d/%02d";
  // The letter at position k names the value that conversion k of dateFormat prints, so the two
  // have to change together and hold three each.
  CString order = "mdy";
  BOOL fourDigitYear = FALSE;
  CString timeFormat = "%d:%02d:%02d";
  BOOL clock24 = FALSE;
  CString am = "AM";
  CString pm = "PM";
};

International& settings() {
  static International s;
  return s;
}

CSimpleLock& dateTimeLock() {
  static CSimpleLock lock(13, "");
  return lock;
}

CString& todayText() {
  static CString s;
  return s;
}
CString& yesterdayText() {
  static CString s;
  return s;
}

// The test of c comes first because strchr would also find the terminator.
bool isDateLetter(char c) { return c && strchr("mMdDyY", c) != nullptr; }

}  // namespace

void resetInternationalSettings() {
  CSimpleLockGuard guard(dateTimeLock());
  guard.lock(INFINITE);
  settings() = International();
}

void loadInternationalSettings() {
  CSimpleLockGuard guard(dateTimeLock());
  guard.lock(INFINITE);
  International& s = settings();
  CIniFile ini(HKEY_CURRENT_USER, "Control Panel");
  const char* section = "International";
  int leadingZero = ini.getInt(section, "iTLZero", 0);
  s.clock24 = ini.getInt(section, "iTime", 0) != 0;
  CString sep = ini.getString(section, "sTime", ":");
  s.am = ini.getString(section, "s1159", "AM");
  s.pm = ini.getString(section, "s2359", "PM");
  char c = sep.IsEmpty() ? ':' : sep[0];
  // The doubled percent signs survive this call as the conversions of the final format, and only c
  // is filled in: ':' without leading zeros gives "%d:%02d:%02d".
  s.timeFormat.Format(leadingZero ? "%%02d%c%%02d%c%%02d" : "%%d%c%%02d%c%%02d", c, c);
  // a literal '%' in a separator must not become a conversion
  CString shortDate = ini.getString(section, "sShortDate", "mm/dd/yy");
  CString format, order;
  int i = 0, n = shortDate.GetLength();
  // Each round takes the literal text before a letter run, then turns the run into one conversion:
  // "dd.mm.yyyy" becomes "%02d.%02d.%d" with order "dmy".
  while (i < n) {
    int start = i;
    while (i < n && !isDateLetter(shortDate[i])) ++i;
    if (i >= n) break;  // text after the last letter is not used
    CString literal = shortDate.Mid(start, i - start);
    literal.Replace("%", "%%");
    format += literal;
    char letter = char(tolower(shortDate[i]));
    char next = i + 1 < n ? shortDate[i + 1] : 0;
    if (letter == 'm') {
      format += (next == 'm' || next == 'M') ? "%02d" : "%d";
    } else if (letter == 'd') {
      format += next == 'd' ? "%02d" : "%d";
    } else {
      // A third y tells yyyy from yy.
      s.fourDigitYear = i + 2 < n && shortDate[i + 2] == 'y';
      format += s.fourDigitYear ? "%d" : "%02d";
    }
    order += letter;
    char same = shortDate[i];
    while (i < n && tolower(shortDate[i]) == tolower(same)) ++i;
  }
  // a format without its three numbers would read past the arguments
  if (order.GetLength() == 3 && order.Find('m') >= 0 && order.Find('d') >= 0 && order.Find('y') >= 0) {
    s.dateFormat = format;
    s.order = order;
  }
}

static CString formatDate(const International& s, const struct tm& tm, bool withoutYear) {
  int values[3];
  for (int k = 0; k < 3; ++k) {
    char which = s.order[k];
    // A two-digit year is reduced here and padded by the format: 2005 becomes 5 and prints as
    // "05".
    values[k] = which == 'd' ? tm.tm_mday : which == 'm' ? tm.tm_mon + 1 : (s.fourDigitYear ? tm.tm_year + 1900 : (tm.tm_year + 1900) % 100);
  }
  CString text;
  text.Format(s.dateFormat, values[0], values[1], values[2]);
  if (!withoutYear) return text;
  int len = text.GetLength();
  // Cuts the year's digits and the one character next to them: "2024-03-09" leaves "03-09", and
  // below "3/9/24" leaves "3/9". A year in the middle stays.
  if (s.order[0] == 'y') {
    int k = 0;
    while (k < len && text[k] >= '0' && text[k] <= '9') ++k;
    return text.Mid(k + 1);
  }
  if (s.order[2] == 'y') {
    int k = len;
    while (k > 0 && text[k - 1] >= '0' && text[k - 1] <= '9') --k;
    return text.Left(k > 0 ? k - 1 : 0);
  }
  return text;
}

CString formatDateOrTime(const CTime& time, int mode) {
  const International& s = settings();
  struct tm tm {};
  time.GetLocalTm(&tm);
  switch (mode) {
    case kDateText:
    case kDateText2:
      return formatDate(s, tm, false);
    case kDateNoYear:
      return formatDate(s, tm, true);
    case kTimeNoSeconds:
    case kTimeWithSeconds: {
      int hour = tm.tm_hour;
      if (!s.clock24) {
        // Hour 13 becomes 1 and hour 0 becomes 12, while noon stays 12.
        if (hour > 12) hour -= 12;
        if (hour == 0) hour = 12;
      }
      CString text;
      text.Format(s.timeFormat, hour, tm.tm_min, tm.tm_sec);
      // The format ends in a one-character separator and two-digit seconds, so three characters
      // go: "9:05:07" becomes "9:05".
      if (mode == kTimeNoSeconds) text = text.Left(text.GetLength() - 3);
      text += " ";
      // Tests tm_hour because hour may already be folded to the 12-hour clock.
      text += tm.tm_hour < 12 ? s.am : s.pm;
      return text;
    }
    default:
      return CString();
  }
}

CString formatDateTime(const CTime& time, int firstMode, int secondMode, char separator) {
  if (firstMode == 0) return CString();
  // Loading and resetting take the same lock, so both parts use one set of settings.
  CSimpleLockGuard guard(dateTimeLock());
  guard.lock(INFINITE);
  CString text = formatDateOrTime(time, firstMode);
  if (secondMode != 0) {
    text += separator;
    text += formatDateOrTime(time, secondMode);
  }
  return text;
}

void setRelativeDayTexts(LPCSTR today, LPCSTR yesterday) {
  todayText() = today;
  yesterdayText() = yesterday;
}

CString formatTimeText(const CTime& time, int flags, const CTime& now) {
  // Tests now, not time: a clock less than about 388 days past the start of 1970 counts as unset.
  if (now.GetTime() < 0x2000000) return CString("[Time error]");
  struct tm nowTm {}, timeTm {};
  now.GetLocalTm(&nowTm);
  time.GetLocalTm(&timeTm);
  CTime midnight(nowTm.tm_year + 1900, nowTm.tm_mon + 1, nowTm.tm_mday, 0, 0, 0);
  // Counted back from the last midnight, not from now: 23:00 yesterday is 3600 seconds away at
  // whatever hour this runs.
  time_t distance = time < midnight ? (midnight - time).GetTotalSeconds() : 0;
  bool sameDay = timeTm.tm_year == nowTm.tm_year && timeTm.tm_yday == nowTm.tm_yday;
  CString text;
  if (sameDay && !todayText().IsEmpty()) {
    // Used as it stands, so the text must bring its own trailing blank to stand apart from the
    // time.
    text = todayText();
  } else if (distance < 24 * 3600 && !yesterdayText().IsEmpty()) {
    text = yesterdayText();
  } else if (distance < 6 * 24 * 3600) {
    // The limit of six days keeps the weekday unambiguous, since the day a week ago, with today's
    // name, falls outside it.
    text = time.Format("%a ");
    if (flags & 2) text += formatDateOrTime(time, kDateNoYear) + " ";
  } else if (timeTm.tm_year == nowTm.tm_year) {
    text = formatDateOrTime(time, kDateNoYear) + " ";
  } else {
    text = formatDateOrTime(time, kDateText) + " ";
  }
  if (flags & 1) text += formatDateOrTime(time, kTimeNoSeconds);
  return text;
}

long timeZoneShiftFor(const CTime& serverTime, const CTime& now) {
  long minutes = long((serverTime.GetTime() - now.GetTime()) / 60);
  // Rounds to the nearest hour, with the sign taken out first so both directions round alike: 329
  // minutes give 5 hours, 330 give 6, and -90 give -2.
  long hours = minutes >= 0 ? (minutes + 30) / 60 : -((-minutes + 30) / 60);
  return hours * 3600;
}

long applyTimeZone(const CTime& serverTime, const CTime& now) {
  const char* tz = getenv("TZ");
  if (tz && *tz) {
    tzset();
    return 0;
  }
  const long shift = timeZoneShiftFor(serverTime, now);
  // The machine's own offset, never one an earlier logon shifted.
  struct tm tm {};
  time_t t = now.GetTime();
  localtime_r(&t, &tm);
  // tm_gmtoff counts seconds east of UTC and is negated here: at UTC+1, a shift of 7200 passes
  // 3600.
  platformSetTimeZoneBias(-tm.tm_gmtoff + shift);
  return shift;
}
