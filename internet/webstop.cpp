#include "internet/webstop.h"

#include "internet/winsockiface.h"
#include "shell/windowwaits.h"

namespace {
NetPumpHook pumpHook = nullptr;
// Stops so far; a load is stopped by those that come while it runs.
unsigned long stops = 0;
// The stops counted when a load last started with nothing waiting.
unsigned long stopsWhenIdle = 0;
} // namespace

BlockingLoadScope *BlockingLoadScope::innermost_ = nullptr;

BlockingLoadScope::BlockingLoadScope(HWND waitsFor)
    : outer_(innermost_), startedAt_(stops), waitsFor_(waitsFor) {
  innermost_ = this;
}
BlockingLoadScope::~BlockingLoadScope() { innermost_ = outer_; }
bool BlockingLoadScope::stopped() const { return stops != startedAt_; }

void requestWebStop() {
  ++stops;
  // The loads running wait for the server no longer: their requests are
  // cancelled and the loads end now, not when the answers are in.
  for (BlockingLoadScope *s = BlockingLoadScope::innermost_; s; s = s->outer_)
    if (s->waitsFor_)
      endWindowWaits(s->waitsFor_);
}

BOOL webStopRequested() {
  if (BlockingLoadScope::innermost_)
    return BlockingLoadScope::innermost_->stopped();
  return stops != stopsWhenIdle;
}

void webLoadStarting() {
  // Only with nothing waiting: a call that waits now keeps its stop.
  if (!webCallBlocking())
    stopsWhenIdle = stops;
}

BOOL webCallBlocking() { return BlockingLoadScope::active() || wsIsBlocking(); }

void setNetPumpHook(NetPumpHook hook) { pumpHook = hook; }

void netPump() {
  if (pumpHook)
    pumpHook();
}
