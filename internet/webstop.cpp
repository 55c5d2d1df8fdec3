#include "internet/webstop.h"

#include "internet/winsockiface.h"

BOOL webRequestActive = FALSE;
int BlockingLoadScope::depth_ = 0;

namespace {
NetPumpHook pumpHook = nullptr;
}

BOOL webCallBlocking() { return BlockingLoadScope::active() || wsIsBlocking(); }

void setNetPumpHook(NetPumpHook hook) { pumpHook = hook; }

void netPump() {
  if (pumpHook) pumpHook();
}
