#include "protocol/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
std::atomic<ProtocolTraceSink> traceSink{nullptr};
}

void setProtocolTraceSink(ProtocolTraceSink sink) { traceSink = sink; }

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
