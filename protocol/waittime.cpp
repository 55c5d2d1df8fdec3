/*
 * Turns the Timeout text of the ini file into the millisecond wait that loadRequestTimeout stores
 * in the shared requestTimeoutMs.
 */
#include "protocol/waittime.h"

#include <cctype>
#include <cstdlib>

#include "protocol/job.h"
#include "shell/inifile.h"

namespace {
// The waits compare tick differences masked to 28 bits.
constexpr long kMaxWaitSeconds = 0x0FFFFFFF / 1000;
}

DWORD waitTimeFromSetting(LPCSTR text) {
  const DWORD fallback = DWORD(kDefaultTimeoutSeconds) * 1000;
  if (!text) return fallback;
  while (*text == ' ' || *text == '\t') ++text;
  if (!isdigit(static_cast<unsigned char>(*text))) return fallback;
  long seconds = 0;
  while (isdigit(static_cast<unsigned char>(*text))) {
    // Past 268435 further digits are read but no longer added, so seconds peaks at 2684359 and
    // cannot overflow, while trailing junk is still found.
    if (seconds <= kMaxWaitSeconds) seconds = seconds * 10 + (*text - '0');
    ++text;
  }
  while (*text == ' ' || *text == '\t') ++text;
  if (*text != '\0' || seconds <= 0) return fallback;
  if (seconds > kMaxWaitSeconds) seconds = kMaxWaitSeconds;
  return DWORD(seconds) * 1000;
}

void loadRequestTimeout() {
  CIniFile ini;
  CString value = ini.getString(nullptr, "Timeout", "");
  requestTimeoutMs = waitTimeFromSetting(value);
}
