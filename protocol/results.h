// Server result codes: the one-byte status of most replies (0 success)
// turned into the text the user sees.
#pragma once

#include "platform/ui/winuser.h"

// The status a job presets while no reply has come, and the one the client
// itself gives a timed-out exchange.
constexpr BYTE kStatusPending = 254;
constexpr BYTE kStatusTimedOut = 253;
// The code whose text the server sends itself.
constexpr BYTE kStatusServerText = 113;
constexpr UINT kUnknownResultId = 1062;

// The string id for a code, 0 for one that shows nothing (113), or
// kUnknownResultId for a code missing from the table.
UINT serverResultStringId(BYTE code);

// A known code is posted to the main frame (WM_USER+4, its string id), or
// shown in the error box when there is no main frame; 113 shows nothing;
// any other code shows "Server returned error code %u." in the error box
// over parent. A box shown here waits while the user answers a question.
void reportServerResult(BYTE code, HWND parent);
