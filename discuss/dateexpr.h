// The "Posted Since" text of the search pane as a point in time: a word
// (TODAY, YESTERDAY, a weekday), a count of days, weeks, months or years
// back, or a numeric date in the locale's short-date order. A "-" in the
// text is remembered so that the pane can read the end of a range after it.
#pragma once

#include "platform/mfc/ctime.h"

class CDateExpr {
 public:
  CDateExpr();
  explicit CDateExpr(LPCSTR text);

  CDateExpr parse(LPCSTR text);
  CDateExpr setTime(CTime time);

  CTime getTime() const { return time_; }
  BOOL errorCode() const { return error_; }
  int rangeStart() const { return rangeStart_; }
  CString message() const { return message_; }

  // The clock that "now" is read from; tests fix it, null restores the
  // real one.
  static void setClock(CTime (*now)());

 private:
  void readLocale();
  void fail(LPCSTR format, LPCSTR arg);
  void parseWords(const CString& text);
  BOOL parseNamedDate(int wordCount, const CString words[3]);
  void parseNumeric(const CString& text);

  int rangeStart_ = -1;
  BOOL error_ = FALSE;
  CString message_;
  CTime time_;
  BYTE dateOrder_ = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  char separator_[2] = {'/', 0};
};
