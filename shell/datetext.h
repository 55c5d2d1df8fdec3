// Dates and times as the program shows them, from one process-wide set of
// international settings (built-in until loadInternationalSettings runs).
#pragma once

#include "platform/mfc/ctime.h"

enum DateTimeMode {
  kDateText = 1,
  kDateText2 = 2,
  kTimeNoSeconds = 3,
  kTimeWithSeconds = 4,
  kDateNoYear = 5,
};

// Reads section "International" of the program's settings.
void loadInternationalSettings();
// Puts back the built-in settings.
void resetInternationalSettings();
CString formatDateOrTime(const CTime& time, int mode);
CString formatDateTime(const CTime& time, int firstMode, int secondMode, char separator);
// "Today ", "Yesterday ", a weekday or a date, relative to now; flag 1
// appends the time, flag 2 the date after a weekday.
CString formatTimeText(const CTime& time, int flags, const CTime& now = CTime::GetCurrentTime());
// The texts of today and yesterday for the relative form (empty: unused).
void setRelativeDayTexts(LPCSTR today, LPCSTR yesterday);
// Shifts local time so that item times show in step with the server's clock:
// the shift (whole hours, in seconds) is the server time minus now, applied
// to the machine's own offset, so logons never add their shifts up. Returns
// the shift, which belongs to that server's session (0 while "TZ" is set).
long applyTimeZone(const CTime& serverTime, const CTime& now = CTime::GetCurrentTime());
// The shift applyTimeZone makes for a server time.
long timeZoneShiftFor(const CTime& serverTime, const CTime& now);
