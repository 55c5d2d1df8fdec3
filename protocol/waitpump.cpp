#include "protocol/waitpump.h"

#include <atomic>

namespace {
std::atomic<WaitMessageFilter> messageFilter{nullptr};
}

void setWaitMessageFilter(WaitMessageFilter filter) { messageFilter = filter; }

WaitPumpResult pumpWaitMessage(DWORD maxSleepMs) {
  MSG msg;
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
  MsgWaitForMultipleObjects(0, nullptr, FALSE, maxSleepMs, QS_ALLINPUT);
  return kPumpIdle;
}
