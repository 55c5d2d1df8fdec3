// The class library's time: seconds since 1970-01-01 00:00 UTC, with local
// fields through the platform's own time-zone setting (the program may
// change that offset; the C library's zone is used until it does).
#pragma once

#include <ctime>

#include "platform/mfc/cstring.h"

class CTimeSpan {
 public:
  CTimeSpan(time_t seconds = 0) : span_(seconds) {}
  CTimeSpan(long days, int hours, int minutes, int seconds)
      : span_(((time_t(days) * 24 + hours) * 60 + minutes) * 60 + seconds) {}
  time_t GetTotalSeconds() const { return span_; }
  long GetDays() const { return long(span_ / 86400); }
  long GetTotalHours() const { return long(span_ / 3600); }
  long GetTotalMinutes() const { return long(span_ / 60); }
  int GetHours() const { return int(GetTotalHours() - GetDays() * 24); }
  int GetMinutes() const { return int(GetTotalMinutes() - GetTotalHours() * 60); }
  int GetSeconds() const { return int(span_ - time_t(GetTotalMinutes()) * 60); }
  bool operator==(const CTimeSpan& o) const { return span_ == o.span_; }
  bool operator<(const CTimeSpan& o) const { return span_ < o.span_; }

 private:
  time_t span_;
};

class CTime {
 public:
  CTime() : t_(0) {}
  CTime(time_t t) : t_(t) {}
  // Local date and time; dst < 0 lets the zone rules decide.
  CTime(int year, int month, int day, int hour, int minute, int second, int dst = -1);

  static CTime GetCurrentTime();
  time_t GetTime() const { return t_; }

  int GetYear() const { return local().tm_year + 1900; }
  int GetMonth() const { return local().tm_mon + 1; }
  int GetDay() const { return local().tm_mday; }
  int GetHour() const { return local().tm_hour; }
  int GetMinute() const { return local().tm_min; }
  int GetSecond() const { return local().tm_sec; }
  int GetDayOfWeek() const { return local().tm_wday + 1; }  // 1 = Sunday
  struct tm* GetLocalTm(struct tm* out) const;
  struct tm* GetGmtTm(struct tm* out) const;

  CString Format(LPCSTR format) const;     // strftime over local fields
  CString FormatGmt(LPCSTR format) const;  // strftime over UTC fields

  CTimeSpan operator-(const CTime& o) const { return CTimeSpan(t_ - o.t_); }
  CTime operator-(const CTimeSpan& s) const { return CTime(t_ - s.GetTotalSeconds()); }
  CTime operator+(const CTimeSpan& s) const { return CTime(t_ + s.GetTotalSeconds()); }
  CTime& operator+=(const CTimeSpan& s) {
    t_ += s.GetTotalSeconds();
    return *this;
  }
  CTime& operator-=(const CTimeSpan& s) {
    t_ -= s.GetTotalSeconds();
    return *this;
  }
  bool operator==(const CTime& o) const { return t_ == o.t_; }
  bool operator!=(const CTime& o) const { return t_ != o.t_; }
  bool operator<(const CTime& o) const { return t_ < o.t_; }
  bool operator<=(const CTime& o) const { return t_ <= o.t_; }
  bool operator>(const CTime& o) const { return t_ > o.t_; }
  bool operator>=(const CTime& o) const { return t_ >= o.t_; }

 private:
  struct tm local() const;
  time_t t_;
};

// The platform's time-zone setting: seconds west of UTC, as the C run time's
// timezone variable. Until set, local time follows the C library (TZ).
void platformSetTimeZoneBias(long secondsWest);
void platformClearTimeZoneBias();
bool platformTimeZoneBias(long* secondsWest);
