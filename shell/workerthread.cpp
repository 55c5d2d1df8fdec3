#include "shell/workerthread.h"

#include <cstdio>
#include <cstring>

CWorkerThread::CWorkerThread(int priority, BOOL hold)
    : priority_(priority), hold_(hold), stopEvent_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

CWorkerThread::~CWorkerThread() {
  if (thread_) {
    if (GetCurrentThreadId() != threadId_) {
      stopRequested_ = TRUE;
      SetEvent(stopEvent_);
      if (!TerminateThread(thread_, kWorkerCancelledExitCode)) {
        // it is running: let it see the request, then join it
        for (DWORD previous = ResumeThread(thread_); previous != DWORD(-1) && previous > 1;
             previous = ResumeThread(thread_)) {
        }
        WaitForSingleObject(thread_, INFINITE);
      }
    }
    CloseHandle(thread_);
  }
  CloseHandle(stopEvent_);
}

DWORD CWorkerThread::threadMain(LPVOID self) {
  auto* worker = static_cast<CWorkerThread*>(self);
  worker->running_ = TRUE;
  platformSetThreadName(worker->name_);
  return worker->run();
}

BOOL CWorkerThread::start(LPCSTR name) {
  snprintf(name_, sizeof name_, "%s", name ? name : "");
  running_ = FALSE;
  OutputDebugStringA("About to create thread");
  // Created suspended so that handle, id and name are stored before the
  // thread's first instruction.
  thread_ = CreateThread(nullptr, 0, threadMain, this, CREATE_SUSPENDED, &threadId_);
  if (!thread_) return FALSE;
  SetThreadPriority(thread_, priority_);
  char line[128];
  snprintf(line, sizeof line, "Started thread '%s'.  ID == %lx\n", name_, (unsigned long)threadId_);
  OutputDebugStringA(line);
  if (!hold_) ResumeThread(thread_);
  return TRUE;
}

BOOL CWorkerThread::stop(DWORD timeoutMs) {
  stopRequested_ = TRUE;
  SetEvent(stopEvent_);
  if (!thread_) return FALSE;
  // A thread whose body never began holds nothing: cancel it outright.
  if (!running_ && TerminateThread(thread_, kWorkerCancelledExitCode)) {
    WaitForSingleObject(thread_, INFINITE);
    return TRUE;
  }
  // A held or suspended thread would never see the request.
  for (;;) {
    DWORD previous = ResumeThread(thread_);
    if (previous == DWORD(-1)) {
      char line[64];
      snprintf(line, sizeof line, "ResumeThread error=%lu\n", (unsigned long)GetLastError());
      OutputDebugStringA(line);
      break;
    }
    if (previous <= 1) break;
  }
  return WaitForSingleObject(thread_, timeoutMs) == WAIT_OBJECT_0;
}

DWORD CWorkerThread::exitCode() const {
  DWORD code = STILL_ACTIVE;
  if (thread_) GetExitCodeThread(thread_, &code);
  return code;
}
