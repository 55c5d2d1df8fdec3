/*
 * Passes trace lines to an installed sink, asking an optional filter first. Both pointers are
 * atomic, and protocolTrace reads each once into a local, so a change on another thread cannot
 * null one between test and call.
 */
#include "protocol/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "shell/trace.h"

namespace {
typedef bool (*ProtocolTraceFilter)(int level, int category);
std::atomic<ProtocolTraceSink> traceSink{nullptr};
std::atomic<ProtocolTraceFilter> traceFilter{nullptr};

void protocolSink(int level, int category, LPCSTR text) {
  // The "%s" keeps percent signs in the finished text from being read as fields.
  if (CTraceApp* app = traceApp()) app->traceIf(UINT(level), UINT(category), "%s", text);
}

// The application's level and category filters, so that a trace they drop
// is never formatted.
bool applicationWants(int level, int category) {
  CTraceApp* app = traceApp();
  // Both masks must share a bit: level 4 passes a level filter of 6, not one of 3.
  return app && (UINT(level) & 0xFF & app->levelFilter()) != 0 && (UINT(category) & 0xFF & app->maskFilter()) != 0;
}
}  // namespace

void setProtocolTraceSink(ProtocolTraceSink sink) {
  // A new sink starts unfiltered, so installProtocolTrace must set its filter after this call.
  traceFilter = nullptr;
  traceSink = sink;
}

void installProtocolTrace() {
  setProtocolTraceSink(protocolSink);
  traceFilter = applicationWants;
}

bool protocolTraceWanted(int level, int category) {
  if (!traceSink.load()) return false;
  ProtocolTraceFilter filter = traceFilter.load();
  return !filter || filter(level, category);
}

void protocolTrace(int level, int category, LPCSTR format, ...) {
  ProtocolTraceSink sink = traceSink.load();
  if (!sink) return;
  ProtocolTraceFilter filter = traceFilter.load();
  if (filter && !filter(level, category)) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(level, category, text);
}
