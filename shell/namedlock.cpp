#include "shell/namedlock.h"

CNamedLock::CNamedLock(int level, LPCSTR name, BOOL nameTheMutex)
    : name_(name), level_(level), mutex_(CreateMutexA(nullptr, FALSE, nameTheMutex ? name : nullptr)) {}

CNamedLock::~CNamedLock() {
  if (mutex_) CloseHandle(mutex_);
}

BOOL CNamedLock::lock(int, DWORD timeoutMs) { return WaitForSingleObject(mutex_, timeoutMs) == WAIT_OBJECT_0; }

void CNamedLock::unlock(int) { ReleaseMutex(mutex_); }

CLockGuard::CLockGuard(CNamedLock& lock, int mode) : lock_(lock) {
  if (mode != 3) take(mode, INFINITE);
}

CLockGuard::~CLockGuard() {
  if (taken_) lock_.unlock(mode_);
}

BOOL CLockGuard::take(int mode, DWORD timeoutMs) {
  if (!lock_.lock(mode, timeoutMs)) return FALSE;
  // A second take by the same guard is one more hold of the mutex; the guard
  // releases once, so it must not be counted as a new hold.
  if (taken_) {
    lock_.unlock(mode);
    return TRUE;
  }
  taken_ = TRUE;
  mode_ = mode;
  return TRUE;
}

CSimpleLock::CSimpleLock(int level, LPCSTR name)
    : name_(name), level_(level), mutex_(CreateMutexA(nullptr, FALSE, nullptr)) {}

CSimpleLock::~CSimpleLock() {
  if (mutex_) CloseHandle(mutex_);
}

BOOL CSimpleLock::lock(DWORD timeoutMs) { return WaitForSingleObject(mutex_, timeoutMs) == WAIT_OBJECT_0; }

void CSimpleLock::unlock() { ReleaseMutex(mutex_); }

BOOL CSimpleLockGuard::lock(DWORD timeoutMs) {
  if (taken_) return FALSE;
  taken_ = lock_.lock(timeoutMs);
  return taken_;
}

void CSimpleLockGuard::release() {
  if (!taken_) return;
  lock_.unlock();
  taken_ = FALSE;
}
