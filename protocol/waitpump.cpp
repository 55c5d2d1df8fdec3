#include "protocol/waitpump.h"

#include <atomic>

namespace {
std::atomic<WaitMessageFilter> messageFilter{nullptr};
}

void setWaitMessageFilter(WaitMessageFilter filter) { messageFilter = filter; }

BOOL pumpWaitMessage(DWORD maxSleepMs) {
  MSG msg;
  if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    WaitMessageFilter filter = messageFilter.load();
    if (!filter || !filter(&msg)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return TRUE;
  }
  MsgWaitForMultipleObjects(0, nullptr, FALSE, maxSleepMs, QS_ALLINPUT);
  return FALSE;
}
