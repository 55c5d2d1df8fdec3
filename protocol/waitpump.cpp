#include "protocol/waitpump.h"

#include <atomic>

#include "platform/mfc/dialog.h"
#include "platform/ui/hooks.h"

namespace {
std::atomic<WaitMessageFilter> messageFilter{nullptr};
}

void setWaitMessageFilter(WaitMessageFilter filter) { messageFilter = filter; }

WaitPumpResult pumpWaitMessage(DWORD maxSleepMs) {
  if (platformCallerGone()) return kPumpCallerGone;
  if (platformOnFiber()) {
    // An automation call's wait nests no loop: the call sleeps while the
    // thread's own loops run, and looks at its condition again each time
    // something ran there.
    if (platformQuitPending() || platformFibersWindingUp()) return kPumpQuit;
    platformFiberSleep(maxSleepMs);
    if (platformCallerGone()) return kPumpCallerGone;
    if (platformQuitPending() || platformFibersWindingUp()) return kPumpQuit;
    return kPumpDispatched;
  }
  // A dialog whose setting up waits is on the screen while it waits, where
  // the user can close it.
  AfxShowDialogsBeingSetUp();
  MSG msg;
  const uint64_t runs = platformHandlerRuns();
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      PostQuitMessage(int(msg.wParam));
      return kPumpQuit;
    }
    WaitMessageFilter filter = messageFilter.load();
    if (!filter || !filter(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return kPumpDispatched;
  }
  // A handler ran inside the peek (another automation client's call, whose
  // own waits may have handled the reply this wait is for): the caller
  // looks at its condition before sleeping, or it sleeps past its reply.
  if (platformHandlerRuns() != runs) return kPumpDispatched;
  MsgWaitForMultipleObjects(0, nullptr, FALSE, maxSleepMs, QS_ALLINPUT);
  return kPumpIdle;
}
