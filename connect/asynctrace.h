// The serial stack's trace: one process-wide trace with its own mask and
// destination ([Async] "TraceMask", "TraceDest", "LogFile"), written from
// the user-interface thread and the serial workers alike. Each line reads
// "ASYNC: " then "ERROR: " or "WARNING: " for those kinds, then the text.
#pragma once

#include "platform/base/wintypes.h"

enum AsyncTraceBits : unsigned {
  kAsyncTraceDebug = 1,
  kAsyncTraceInfo = 2,
  kAsyncTraceWarning = 4,
  kAsyncTraceError = 8,
  kAsyncTraceModem = 16,
};
// Where lines go ("TraceDest"); a log file that cannot be opened silences
// the trace for the rest of the run.
enum AsyncTraceDest { kAsyncToApp = 0, kAsyncToNothing = 1, kAsyncToLogFile = 2, kAsyncSilenced = 3 };
// The longest line written.
constexpr int kAsyncTraceLine = 256;

void asyncTraceError(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
void asyncTraceWarning(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
void asyncTraceInfo(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
void asyncTraceModem(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
void asyncTraceDebug(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
// "label: result text", an error trace for a failure, else an info trace.
void asyncTraceResult(LPCSTR label, unsigned result);

// The trace's mask and destination once made (made by this call if needed).
unsigned asyncTraceMask();
int asyncTraceDestination();
// Closes the log file and forgets the trace, as at the end of a run; the
// next trace reads the settings again.
void endAsyncTrace();
