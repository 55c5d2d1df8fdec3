// Trace of the network sessions and of the network manager's callback.
// Kind 0 is unconditional, kind 1 conditional (level 4, category 4), kind 2
// a status text.
#pragma once

#include "platform/base/wintypes.h"

enum NetTraceKind { kNetTraceAlways = 0, kNetTraceDetail = 1, kNetTraceStatus = 2 };

// Where the texts go. Without a sink the detail trace goes to the protocol's
// conditional trace and the rest is dropped.
typedef void (*NetTraceSink)(int kind, DWORD connId, LPCSTR text);
void setNetTraceSink(NetTraceSink sink);

// The callback handed to the network manager.
void netTraceCallback(DWORD connId, int kind, LPCSTR text);
// Formats at most 255 characters.
void netTrace(int kind, DWORD connId, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));
