// The web view's stop request, read by the program's blocking hook and by
// loads that run inside their handler's call.
#pragma once

#include "platform/base/wintypes.h"

// Stop Request, or the program's end: every load and blocking call running
// at that moment ends at its next step. A load that starts afterwards, even
// inside the wait of one that was stopped, is not stopped by it.
void requestWebStop();

// Loads that run inside their handler's call and pump messages meanwhile
// (FTP, gopher). While one runs its request must not be deleted under it:
// a stop marks the requests cancelled instead, as during a blocking call.
// They nest: a load started inside another's wait is the innermost until
// it ends.
class BlockingLoadScope {
 public:
  // waitsFor: the window on whose behalf the load waits for the server; a
  // stop ends those waits at once (shell/windowwaits.h).
  explicit BlockingLoadScope(HWND waitsFor = nullptr);
  ~BlockingLoadScope();
  BlockingLoadScope(const BlockingLoadScope&) = delete;
  BlockingLoadScope& operator=(const BlockingLoadScope&) = delete;
  static bool active() { return innermost_ != nullptr; }
  // A stop came since this load began.
  bool stopped() const;

 private:
  friend BOOL webStopRequested();
  friend void requestWebStop();
  static BlockingLoadScope* innermost_;
  BlockingLoadScope* outer_;
  unsigned long startedAt_;
  HWND waitsFor_;
};

// Whether the call running now is to end: the innermost load began before
// the last stop; a blocking call outside any load, when a stop came since
// nothing last waited.
BOOL webStopRequested();
// A pane starts a load: with nothing waiting, what was stopped before is
// over, and the calls outside loads that come now are not stopped.
void webLoadStarting();

// A socket call blocks, or a load runs inside its handler: the web
// documents refuse navigation and a stop only marks and cancels.
BOOL webCallBlocking();

// Called by a load that reads on without blocking (data keeps coming) after
// each piece, so that the user's input, painting and the stop command are
// handled meanwhile. The program installs it; without one nothing is pumped.
typedef void (*NetPumpHook)();
void setNetPumpHook(NetPumpHook hook);
void netPump();
