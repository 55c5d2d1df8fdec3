// Named locks over process-private mutexes, re-entrant for the thread that
// holds them, and their scope guards.
#pragma once

#include "platform/base/kernel.h"
#include "platform/mfc/cstring.h"

class CNamedLock {
 public:
  // With nameTheMutex the lock's name is also the mutex's, which other code
  // in the process could open by name; the program's locks never ask for it.
  CNamedLock(int level, LPCSTR name, BOOL nameTheMutex = FALSE);
  ~CNamedLock();
  CNamedLock(const CNamedLock&) = delete;
  CNamedLock& operator=(const CNamedLock&) = delete;

  // TRUE when the calling thread now holds the lock; the mode is not used.
  BOOL lock(int mode, DWORD timeoutMs);
  void unlock(int mode);
  const CString& name() const { return name_; }
  int level() const { return level_; }

 private:
  CString name_;
  int level_;
  HANDLE mutex_;
};

class CLockGuard {
 public:
  // Mode 3 makes the guard without taking the lock; any other mode takes it
  // at once, without a time limit.
  CLockGuard(CNamedLock& lock, int mode = 0);
  ~CLockGuard();
  CLockGuard(const CLockGuard&) = delete;
  CLockGuard& operator=(const CLockGuard&) = delete;

  BOOL take(int mode, DWORD timeoutMs);
  BOOL isTaken() const { return taken_; }

 private:
  CNamedLock& lock_;
  BOOL taken_ = FALSE;
  int mode_ = 0;
};

class CSimpleLock {
 public:
  CSimpleLock(int level, LPCSTR name);
  ~CSimpleLock();
  CSimpleLock(const CSimpleLock&) = delete;
  CSimpleLock& operator=(const CSimpleLock&) = delete;
  BOOL lock(DWORD timeoutMs);
  void unlock();
  const CString& name() const { return name_; }
  int level() const { return level_; }

 private:
  CString name_;
  int level_;
  HANDLE mutex_;
};

class CSimpleLockGuard {
 public:
  explicit CSimpleLockGuard(CSimpleLock& lock) : lock_(lock) {}
  ~CSimpleLockGuard() { release(); }
  CSimpleLockGuard(const CSimpleLockGuard&) = delete;
  CSimpleLockGuard& operator=(const CSimpleLockGuard&) = delete;
  // FALSE at once when this guard already holds the lock.
  BOOL lock(DWORD timeoutMs);
  void release();
  BOOL isTaken() const { return taken_; }

 private:
  CSimpleLock& lock_;
  BOOL taken_ = FALSE;
};
