// Base of the program's worker threads. A worker is stopped by its stop
// event and flag and then joined, never killed: a killed thread could die
// holding a lock that the user-interface thread then waits on for ever.
#pragma once

#include "platform/base/kernel.h"
#include "platform/mfc/object.h"

class CWorkerThread : public CObject {
 public:
  // hold: start leaves the new thread suspended until stop or a resume.
  CWorkerThread(int priority, BOOL hold);
  // Stops and joins a thread still running (unless called on the worker
  // itself), then closes the handles. A derived worker whose body reads its
  // own members stops the thread in its own destructor, before they go.
  ~CWorkerThread() override;

  // TRUE when a thread was created. The name is cut to 63 characters.
  BOOL start(LPCSTR name);
  // Asks the thread to stop and waits at most timeoutMs for it to end.
  // TRUE when it has ended (or was cancelled before its body began). A
  // thread that is still running after the time-out is left to see the
  // request and end by itself (FALSE); the destructor joins it.
  BOOL stop(DWORD timeoutMs);

  BOOL stopRequested() const { return stopRequested_; }
  HANDLE stopEvent() const { return stopEvent_; }
  HANDLE threadHandle() const { return thread_; }
  DWORD threadId() const { return threadId_; }
  const char* name() const { return name_; }
  BOOL isRunning() const { return running_; }
  // The thread's exit code: STILL_ACTIVE while it runs; -5 (as DWORD) when
  // it was cancelled before its body began.
  DWORD exitCode() const;

 protected:
  // The body of the thread; ends when stopRequested() is set. Its result is
  // the thread's exit code.
  virtual DWORD run() = 0;

 private:
  static DWORD threadMain(LPVOID self);

  HANDLE thread_ = nullptr;
  DWORD threadId_ = 0;
  char name_[64] = {0};
  int priority_;
  BOOL hold_;
  HANDLE stopEvent_;
  volatile BOOL stopRequested_ = FALSE;
  volatile BOOL running_ = FALSE;
};

// Exit code of a worker cancelled before it ran.
const DWORD kWorkerCancelledExitCode = DWORD(-5);
