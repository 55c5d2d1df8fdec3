/*
 * Converts between UTC seconds and calendar fields, using either the program's own fixed offset or
 * the C library's zone. The offset is shared by the whole program, so changing it alters the local
 * fields of existing CTime objects too, though not their stored seconds.
 */
#include "platform/mfc/ctime.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<bool> biasSet{false};
std::atomic<long> biasWest{0};

time_t timegmPortable(struct tm* tm) { return timegm(tm); }
}  // namespace

void platformSetTimeZoneBias(long secondsWest) {
  // The value goes in before the flag, so a thread that sees the flag set does not find an offset
  // that was never stored.
  biasWest = secondsWest;
  biasSet = true;
}
void platformClearTimeZoneBias() { biasSet = false; }
bool platformTimeZoneBias(long* secondsWest) {
  if (!biasSet) return false;
  if (secondsWest) *secondsWest = biasWest;
  return true;
}

CTime::CTime(int year, int month, int day, int hour, int minute, int second, int dst) {
  struct tm tm {};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = dst;
  if (biasSet) {
    tm.tm_isdst = 0;
    // With 18000 seconds west, 12:00 local is first taken as 12:00 UTC, then moved to 17:00 UTC.
    // GetLocalTm subtracts the same amount; dst is ignored here.
    t_ = timegmPortable(&tm) + biasWest.load();
  } else {
    t_ = mktime(&tm);
  }
}

CTime CTime::GetCurrentTime() { return CTime(time(nullptr)); }

struct tm* CTime::GetLocalTm(struct tm* out) const {
  if (biasSet) {
    time_t shifted = t_ - biasWest.load();
    return gmtime_r(&shifted, out);
  }
  return localtime_r(&t_, out);
}

struct tm* CTime::GetGmtTm(struct tm* out) const { return gmtime_r(&t_, out); }

struct tm CTime::local() const {
  struct tm tm {};
  GetLocalTm(&tm);
  return tm;
}

static CString formatTm(const struct tm& tm, LPCSTR format) {
  char buf[512];
  // strftime gives 0 when the result does not fit in buf, so such a text comes back empty.
  size_t n = strftime(buf, sizeof buf, format ? format : "", &tm);
  return CString(buf, int(n));
}

CString CTime::Format(LPCSTR format) const { return formatTm(local(), format); }

CString CTime::FormatGmt(LPCSTR format) const {
  struct tm tm {};
  GetGmtTm(&tm);
  return formatTm(tm, format);
}
