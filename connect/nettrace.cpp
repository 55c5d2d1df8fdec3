/*
 * Sorts trace texts by kind, sending status texts to the application's trace and detail to the
 * protocol's. Between beginCallReason and endCallReason the callback also keeps the last
 * non-status text of the calling thread. endCallReason then publishes it under a mutex for
 * takeCallReason, which empties it.
 */
#include "connect/nettrace.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "protocol/trace.h"
#include "shell/trace.h"

namespace {
constexpr int kNetCategory = 4;
constexpr int kNetLevel = 4;

// Texts traced by other threads (the libraries' workers) are not the call's.
thread_local bool capturing = false;
thread_local std::string captured;
std::mutex reasonMutex;
std::string failedReason;
}  // namespace

void beginCallReason() {
  capturing = true;
  captured.clear();
}

void endCallReason(bool failed) {
  capturing = false;
  std::lock_guard<std::mutex> hold(reasonMutex);
  // A successful call stores an empty string, so an older failure's reason cannot outlive it.
  failedReason = failed ? captured : std::string();
  captured.clear();
}

std::string takeCallReason() {
  std::lock_guard<std::mutex> hold(reasonMutex);
  std::string reason;
  reason.swap(failedReason);
  return reason;
}

void netTraceCallback(DWORD, int kind, LPCSTR text) {
  if (!text) return;
  // Each text overwrites the one before, so the last one wins.
  if (capturing && kind != kNetTraceStatus) captured = text;
  if (kind == kNetTraceStatus) {
    if (CTraceApp* app = traceApp()) app->traceKind2("%s", text);
  } else if (kind == kNetTraceDetail) {
    protocolTrace(kNetLevel, kNetCategory, "%s", text);
  }
}

void netTrace(int kind, DWORD connId, LPCSTR format, ...) {
  // A text nobody takes is not formatted: some come with every packet.
  if (kind == kNetTraceAlways || (kind == kNetTraceDetail && !protocolTraceWanted(kNetLevel, kNetCategory))) return;
  char text[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  netTraceCallback(connId, kind, text);
}
