// Trace of the network sessions and of the network manager's callback.
// Kind 0 is unconditional, kind 1 conditional (level 4, category 4), kind 2
// a status text.
#pragma once

#include "platform/base/wintypes.h"

enum NetTraceKind { kNetTraceAlways = 0, kNetTraceDetail = 1, kNetTraceStatus = 2 };

// The callback handed to the network manager: status texts go to the
// application's status trace (the main frame's status bar), the detail
// trace to the protocol's conditional trace; the rest is dropped.
void netTraceCallback(DWORD connId, int kind, LPCSTR text);
// Formats at most 255 characters.
void netTrace(int kind, DWORD connId, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));
