#include "connect/nettrace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "protocol/trace.h"

namespace {
std::atomic<NetTraceSink> sink{nullptr};
constexpr int kNetCategory = 4;
constexpr int kNetLevel = 4;
}  // namespace

void setNetTraceSink(NetTraceSink s) { sink = s; }

void netTraceCallback(DWORD connId, int kind, LPCSTR text) {
  if (!text) return;
  if (NetTraceSink s = sink.load()) {
    s(kind, connId, text);
    return;
  }
  if (kind == kNetTraceDetail) protocolTrace(kNetLevel, kNetCategory, "%s", text);
}

void netTrace(int kind, DWORD connId, LPCSTR format, ...) {
  // A text nobody takes is not formatted: some come with every packet.
  if (!sink.load() && (kind != kNetTraceDetail || !protocolTraceWanted(kNetLevel, kNetCategory))) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  netTraceCallback(connId, kind, text);
}
