// One round of a nested wait for the server: dispatch one waiting message,
// or, when the queue is empty, sleep on it until something arrives or the
// wait has to look at its own time limit again. Waiting costs no processor.
#pragma once

#include "platform/ui/winuser.h"

// The application's pre-translation of a message; TRUE when it handled it.
typedef BOOL (*WaitMessageFilter)(MSG* msg);
void setWaitMessageFilter(WaitMessageFilter filter);

// TRUE when a message was dispatched, FALSE when the queue stayed empty for
// up to maxSleepMs.
BOOL pumpWaitMessage(DWORD maxSleepMs);
