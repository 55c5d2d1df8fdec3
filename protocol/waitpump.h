// One round of a nested wait for the server: dispatch one waiting message,
// or, when the queue is empty, sleep on it until something arrives or the
// wait has to look at its own time limit again. Waiting costs no processor.
#pragma once

#include "platform/ui/winuser.h"

// The application's pre-translation of a message; TRUE when it handled it.
typedef BOOL (*WaitMessageFilter)(MSG* msg);
void setWaitMessageFilter(WaitMessageFilter filter);

enum WaitPumpResult {
  kPumpIdle = 0,        // the queue stayed empty for up to maxSleepMs
  kPumpDispatched = 1,  // one message was handled
  kPumpQuit = 2,        // the program is quitting: WM_QUIT is left queued
  kPumpCallerGone = 3,  // the client whose call the wait serves has gone
};
// Waits end on kPumpQuit, so that the quit reaches the main loop instead of
// being swallowed by a nested one, and on kPumpCallerGone, since no one is
// left to take the result; either way they end their job as on giving up.
WaitPumpResult pumpWaitMessage(DWORD maxSleepMs);
inline bool pumpEndsWait(WaitPumpResult result) { return result == kPumpQuit || result == kPumpCallerGone; }
