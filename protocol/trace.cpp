#include "protocol/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "shell/trace.h"

namespace {
std::atomic<ProtocolTraceSink> traceSink{nullptr};

void protocolSink(int level, int category, LPCSTR text) {
  if (CTraceApp* app = traceApp()) app->traceIf(UINT(level), UINT(category), "%s", text);
}
}  // namespace

void setProtocolTraceSink(ProtocolTraceSink sink) { traceSink = sink; }

void installProtocolTrace() { setProtocolTraceSink(protocolSink); }

void protocolTrace(int level, int category, LPCSTR format, ...) {
  ProtocolTraceSink sink = traceSink.load();
  if (!sink) return;
  char text[256];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  sink(level, category, text);
}
