// A wait for the server that a window started: closing the window ends it.
#pragma once

#include "platform/ui/winuser.h"

class CWaitJob;

// Waits for a kept job on the window's behalf (the caller still deletes the
// job). When the window, or one it lies in, is destroyed meanwhile, the job
// is cancelled, the wait returns 0 at once and *windowGone is set: the
// caller then leaves the window alone. 1 when the reply succeeded.
int waitForWindowJob(CWaitJob* job, HWND window, BOOL* windowGone = nullptr);
