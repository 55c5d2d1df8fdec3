// The common wait time of every request: "Timeout" seconds of the
// application section, read once at start-up.
#pragma once

#include "platform/base/wintypes.h"

// The wait time when "Timeout" is absent or unusable.
constexpr int kDefaultTimeoutSeconds = 38;

// The wait time in milliseconds that the setting text gives: a positive
// decimal number of seconds (blanks around it allowed); anything else (0,
// negative, not a number, trailing junk) gives the default. Values too
// large for the waits' tick arithmetic are held at the largest usable one.
DWORD waitTimeFromSetting(LPCSTR text);
// Reads "Timeout" and sets requestTimeoutMs.
void loadRequestTimeout();
