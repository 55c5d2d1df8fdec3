// Trace of the network sessions and of the network manager's callback.
// Kind 0 is unconditional, kind 1 conditional (level 4, category 4), kind 2
// a status text.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

enum NetTraceKind { kNetTraceAlways = 0, kNetTraceDetail = 1, kNetTraceStatus = 2 };

// The callback handed to the network manager: status texts go to the
// application's status trace (the main frame's status bar), the detail
// trace to the protocol's conditional trace; the rest is dropped.
void netTraceCallback(DWORD connId, int kind, LPCSTR text);
// Formats at most 255 characters.
void netTrace(int kind, DWORD connId, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));

// The reason a transport library gives for a failed call is only traced:
// the last text traced on this thread while the call ran is kept, so that
// the failure's message can name it.
void beginCallReason();
void endCallReason(bool failed);
// The reason of the last failed call (empty when none was traced), taken
// once: the next call starts afresh.
std::string takeCallReason();
