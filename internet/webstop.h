// The web view's stop request, read by the program's blocking hook and by
// loads that run inside their handler's call.
#pragma once

#include "platform/base/wintypes.h"

// Set right before a stop cancels the blocking socket call, cleared when a
// new load starts; while set, the blocking hook cancels every blocking call
// and handles no message, and a load running inside its handler ends.
extern BOOL webRequestActive;

// Loads that run inside their handler's call and pump messages meanwhile
// (FTP, gopher). While one runs its request must not be deleted under it:
// a stop marks the requests cancelled instead, as during a blocking call.
class BlockingLoadScope {
 public:
  BlockingLoadScope() { ++depth_; }
  ~BlockingLoadScope() { --depth_; }
  BlockingLoadScope(const BlockingLoadScope&) = delete;
  BlockingLoadScope& operator=(const BlockingLoadScope&) = delete;
  static bool active() { return depth_ > 0; }

 private:
  static int depth_;
};

// A socket call blocks, or a load runs inside its handler: the web
// documents refuse navigation and a stop only marks and cancels.
BOOL webCallBlocking();

// Called by a load that reads on without blocking (data keeps coming) after
// each piece, so that the user's input, painting and the stop command are
// handled meanwhile. The program installs it; without one nothing is pumped.
typedef void (*NetPumpHook)();
void setNetPumpHook(NetPumpHook hook);
void netPump();
