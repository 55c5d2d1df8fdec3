// Conditional trace of the protocol and its jobs. The application installs
// the sink that applies its level and category settings; without one the
// trace is dropped unformatted.
#pragma once

#include "platform/base/wintypes.h"

// Categories the protocol writes under.
constexpr int kTraceProtocol = 2;

typedef void (*ProtocolTraceSink)(int level, int category, LPCSTR text);
void setProtocolTraceSink(ProtocolTraceSink sink);
// Routes the trace to the running application's traceIf.
void installProtocolTrace();
// Whether a trace of this level and category would be written: callers
// whose arguments cost something to make ask first.
bool protocolTraceWanted(int level, int category);
// Formats at most 255 characters and hands them to the sink.
void protocolTrace(int level, int category, LPCSTR format, ...) __attribute__((format(printf, 3, 4)));
