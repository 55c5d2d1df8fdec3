// Dialling on this platform: every call is recorded in the home's call
// log, then the user's dialler program gets the number as its one
// argument (no shell between). The result follows the telephony codes.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

constexpr LONG kDialAccepted = 0;
constexpr LONG kDialNoRecipient = -2;      // the dialler could not be started
constexpr LONG kDialBadAddress = -4;       // the number holds control characters

// The call log: <home>/calls.log, one line per call, tab-separated:
// number, application, called party, comment.
std::string phoneCallLogPath();
// Records the call and starts dialler with the number; does not wait.
LONG platformRequestMakeCall(const std::string& dialler, const std::string& number, const std::string& application,
                             const std::string& calledParty, const std::string& comment);
