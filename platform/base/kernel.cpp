// Kernel objects of the stand-in. Every waitable object lives under one
// process-wide mutex and condition variable: waits on several objects at
// once (WaitForMultipleObjects) then need no per-object plumbing, and the
// program has only a handful of such objects.
#include "platform/base/kernel.h"
#include "platform/base/fsname.h"
#include "platform/base/spinwait.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each thread has its own error code, so a failure on one thread doesn't overwrite what another is
// about to read.
thread_local DWORD lastError = 0;
// Added to the clock by GetTickCount(); platformShiftTickCount() accumulates its deltas here.
std::atomic<DWORD> tickShift{0};

enum class Kind { Mutex, Event, Semaphore, Thread, Process };

// One struct serves all five kinds, and a handle is simply its address. The kind decides which
// fields mean anything. Its changing state is guarded by kmutex(), and it lives until unref()
// drops the last reference.
struct KernelObject {
  Kind kind;
  int refs = 1;  // handles open on it (plus one for a running thread)
  std::string name;
  // mutex
  DWORD owner = 0;
  int recursion = 0;
  // event
  bool manualReset = false;
  bool signalled = false;
  // semaphore
  LONG count = 0;
  LONG maximum = 0;
  // thread
  DWORD threadId = 0;
  // The thread's body is held back while this is above zero; once started is set, the count no
  // longer stops anything.
  DWORD suspendCount = 0;
  bool started = false;   // its body has begun
  bool finished = false;  // its body has returned, or it was cancelled
  bool cancelled = false;
  // Reported to callers only after finished is set; until then the exit code calls answer
  // STILL_ACTIVE themselves.
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  LPTHREAD_START_ROUTINE start = nullptr;
  // The waits blocked on it: a change wakes those alone, not every
  // waiting thread of the process.
  std::vector<std::condition_variable*> waiters;
  LPVOID param = nullptr;
  pthread_t pthread{};
};

// Never destroyed: objects destroyed at exit still close their handles.
std::mutex& kmutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Carries the start, suspend and cancel handshake between CreateThread(), ResumeThread(),
// TerminateThread() and threadMain(). Waits on handles sleep on their own condition variables
// instead. Threads with different predicates share this one, so it must be signalled with
// notify_all.
std::condition_variable& kcond() {
  static auto* c = new std::condition_variable;
  return *c;
}
std::map<std::string, KernelObject*>& namedObjects() {
  static auto* m = new std::map<std::string, KernelObject*>;
  return *m;
}

KernelObject* obj(HANDLE h) { return static_cast<KernelObject*>(h); }

// Counts every change that may end a wait, for the waits that look again
// before they sleep.
std::atomic<uint64_t> gChanges{0};

// Under kmutex: the object changed; its waits look again.
void wakeWaiters(KernelObject* o) {
  gChanges.fetch_add(1, std::memory_order_release);
  // Each registered variable belongs to one sleeping thread, so notify_one is enough. All waits on
  // the object wake, and the first to get the lock may take the signal; the others look again and
  // go back to sleep.
  for (std::condition_variable* w : o->waiters) w->notify_one();
}

// Under kmutex: the thread a handle names, or null with the error set.
KernelObject* threadObj(HANDLE h) {
  KernelObject* o = obj(h);
  if (o && o->kind == Kind::Thread) return o;
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

void unref(KernelObject* o) {  // under kmutex
  if (--o->refs > 0) return;
  // The name has to leave the map before the object is deleted, or a later create with that name
  // would find a dangling pointer. The key is built exactly as in makeNamed().
  if (!o->name.empty()) namedObjects().erase(std::to_string(int(o->kind)) + o->name);
  delete o;
}

// Under kmutex: is the object signalled for this thread?
bool ready(KernelObject* o, DWORD self) {
  switch (o->kind) {
    // A mutex counts as signalled for the thread that already owns it, which is what allows
    // recursive acquisition without a deadlock.
    case Kind::Mutex: return o->recursion == 0 || o->owner == self;
    case Kind::Event: return o->signalled;
    case Kind::Semaphore: return o->count > 0;
    case Kind::Thread: return o->finished;
    case Kind::Process: return o->finished;
  }
  return false;
}

// Under kmutex: take what a satisfied wait takes.
void acquire(KernelObject* o, DWORD self) {
  // Call this only after ready() said yes under the same hold of the lock; otherwise a semaphore
  // could go below zero or a mutex change owner while held.
  switch (o->kind) {
    case Kind::Mutex:
      o->owner = self;
      ++o->recursion;
      break;
    case Kind::Event:
      // An auto-reset event is used up by the one wait it satisfies; a manual-reset event stays
      // signalled until ResetEvent().
      if (!o->manualReset) o->signalled = false;
      break;
    case Kind::Semaphore: --o->count; break;
    // A finished thread or process stays finished, so a wait takes nothing and later waits succeed
    // too.
    case Kind::Thread: break;
    case Kind::Process: break;
  }
}

// Call under kmutex. Returns either the object already registered under this kind and name, with
// one more reference, or the fresh one. In the first case fresh is deleted, so callers must go on
// with the returned handle and not with their own pointer. A null or empty name skips the map.
HANDLE makeNamed(Kind kind, LPCSTR name, KernelObject* fresh, bool& existed) {
  existed = false;
  if (name && *name) {
    // The kind's number leads the key, so a mutex and an event may both be called "lock": their
    // keys are "0lock" and "1lock".
    std::string key = std::to_string(int(kind)) + name;
    auto it = namedObjects().find(key);
    if (it != namedObjects().end()) {
      delete fresh;
      ++it->second->refs;
      existed = true;
      return it->second;
    }
    fresh->name = name;
    namedObjects()[key] = fresh;
  }
  return fresh;
}

}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD code) { lastError = code; }

DWORD GetTickCount() {
  using namespace std::chrono;
  // The steady clock never jumps with the time of day. The value is cut to 32 bits and wraps after
  // about 49.7 days, so intervals should be taken by unsigned subtraction.
  auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  return DWORD(uint64_t(ms)) + tickShift.load();
}

void platformShiftTickCount(DWORD delta) { tickShift += delta; }

void Sleep(DWORD ms) {
  if (ms == 0) {
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void OutputDebugStringA(LPCSTR text) {
  // The environment is read at the first call only; changing the variable later has no effect on
  // this process.
  static const bool enabled = getenv("TESMARIN_DEBUG") != nullptr;
  if (enabled && text) fputs(text, stderr);
}

// --- critical sections ------------------------------------------------------
void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->impl = new std::recursive_mutex; }
void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  // No thread may hold or be waiting for the section now. Entering it again needs a new
  // InitializeCriticalSection(), because impl is null from here on.
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}
void EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }
// The mutex is recursive, so the thread already inside succeeds again and then owes one more
// LeaveCriticalSection().
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}
void LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }

// --- mutexes, events, semaphores ---------------------------------------------
HANDLE CreateMutexA(void*, BOOL initialOwner, LPCSTR name) {
  std::lock_guard<std::mutex> g(kmutex());
  auto* o = new KernelObject{Kind::Mutex};
  bool existed;
  HANDLE h = makeNamed(Kind::Mutex, name, o, existed);
  // Initial ownership is granted only on a newly made mutex. A caller that opened an existing one
  // gets ERROR_ALREADY_EXISTS along with a valid handle and must wait for it like anyone else.
  if (!existed && initialOwner) {
    obj(h)->owner = GetCurrentThreadId();
    obj(h)->recursion = 1;
  }
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE h) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = obj(h);
  if (!o || o->kind != Kind::Mutex || o->recursion == 0 || o->owner != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Two acquisitions by the owner take two releases; only the second one frees the mutex and wakes
  // the waits.
  if (--o->recursion == 0) {
    o->owner = 0;
    wakeWaiters(o);
  }
  return TRUE;
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
  std::lock_guard<std::mutex> g(kmutex());
  auto* o = new KernelObject{Kind::Event};
  o->manualReset = manualReset;
  o->signalled = initialState;
  bool existed;
  // When the name already exists, the state set up above is discarded with the fresh object, so
  // the existing event keeps its own reset mode and signal.
  HANDLE h = makeNamed(Kind::Event, name, o, existed);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

static BOOL setEventState(HANDLE h, bool state) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = obj(h);
  if (!o || o->kind != Kind::Event) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  o->signalled = state;
  // Clearing an event can't end any wait, so only setting it wakes the waiters.
  if (state) wakeWaiters(o);
  return TRUE;
}
BOOL SetEvent(HANDLE h) { return setEventState(h, true); }
BOOL ResetEvent(HANDLE h) { return setEventState(h, false); }
BOOL PulseEvent(HANDLE h) {
  // Waiters are woken by the signal; the condition variable cannot tell who
  // was waiting, so a pulse is a set followed by a reset after they ran.
  if (!SetEvent(h)) return FALSE;
  std::this_thread::yield();
  return ResetEvent(h);
}

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, LPCSTR name) {
  // Checked before anything is allocated, so a refused call leaves no object behind. An initial
  // count of zero is allowed and makes the first wait block.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard<std::mutex> g(kmutex());
  auto* o = new KernelObject{Kind::Semaphore};
  o->count = initialCount;
  o->maximum = maximumCount;
  bool existed;
  HANDLE h = makeNamed(Kind::Semaphore, name, o, existed);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LONG* previousCount) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = obj(h);
  // A release that would pass the maximum is refused whole: with count 2 and maximum 3, releasing
  // 2 fails and the count stays 2.
  if (!o || o->kind != Kind::Semaphore || releaseCount <= 0 || o->count + releaseCount > o->maximum) {
    SetLastError(ERROR_TOO_MANY_POSTS);
    return FALSE;
  }
  if (previousCount) *previousCount = o->count;
  o->count += releaseCount;
  wakeWaiters(o);
  return TRUE;
}

// --- waits --------------------------------------------------------------------
static DWORD waitObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, SpinWait& spinner,
                         bool& waited);

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  // The spinner keeps its state from one wait to the next, separately for each thread, so no lock
  // is needed around it.
  static thread_local SpinWait spinner;
  bool waited = false;
  DWORD r = waitObjects(count, handles, waitAll, ms, spinner, waited);
  // A wait settled at its first look, or refused for bad arguments, leaves the spinner untouched.
  if (waited) spinner.done();
  return r;
}

// Loops through look, spin and sleep. Each pass first looks at the objects under kmutex, so
// whatever changed during a spin or a sleep is judged by the objects' state, not by the reason for
// waking. The first few passes spin with the lock released; later ones sleep on a local condition
// variable registered with each object.
static DWORD waitObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms, SpinWait& spinner,
                         bool& waited) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (DWORD i = 0; i < count; ++i)
    if (!handles[i]) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
  const DWORD self = GetCurrentThreadId();
  constexpr int kSpinsAtMost = 4;
  int spins = 0;
  std::unique_lock<std::mutex> g(kmutex());
  // The deadline is fixed once, so being woken for changes that don't satisfy this wait doesn't
  // extend it.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    if (waitAll) {
      bool all = true;
      for (DWORD i = 0; i < count && all; ++i) all = ready(obj(handles[i]), self);
      if (all) {
        // Nothing is taken until all the objects are ready, and the lock covers both loops. A wait
        // for all therefore never holds one object while blocking on another.
        for (DWORD i = 0; i < count; ++i) acquire(obj(handles[i]), self);
        return WAIT_OBJECT_0;
      }
    } else {
      // When several objects are ready, the lowest index wins and only that object is acquired.
      for (DWORD i = 0; i < count; ++i)
        if (ready(obj(handles[i]), self)) {
          acquire(obj(handles[i]), self);
          return WAIT_OBJECT_0 + i;
        }
    }
    // Tested after the look above, so a zero timeout polls: it still takes an object that is ready
    // now.
    if (ms == 0) return WAIT_TIMEOUT;
    if (spins < kSpinsAtMost) {
      // A signal expected soon (the next of a burst) is met without sleeping.
      // A change to another object ends a spin too; a few more spins let
      // such changes pass.
      waited = true;
      // Read while the lock is still held. A change made after the unlock then differs from this
      // value; reading it later could miss that change and waste the spin.
      const uint64_t seen = gChanges.load(std::memory_order_acquire);
      g.unlock();
      const bool changed =
          spinner.spin([seen] { return gChanges.load(std::memory_order_acquire) != seen; });
      g.lock();
      // A spin that saw no change ends the spinning at once, and the next pass goes on to sleep
      // unless the objects are ready.
      spins = changed ? spins + 1 : kSpinsAtMost;
      continue;  // what came while the lock was let go is seen before any sleep
    }
    std::condition_variable wake;
    // Registered without letting go of the lock since the last look, so no signal can fall between
    // looking and sleeping.
    for (DWORD i = 0; i < count; ++i) obj(handles[i])->waiters.push_back(&wake);
    bool timedOut = false;
    if (ms == INFINITE)
      wake.wait(g);
    else
      timedOut = wake.wait_until(g, deadline) == std::cv_status::timeout;
    // The lock is held again here. The variable lives on this stack, so its address must leave
    // each list before the pass ends. A handle listed twice was added twice and is removed twice.
    for (DWORD i = 0; i < count; ++i) {
      auto& list = obj(handles[i])->waiters;
      list.erase(std::find(list.begin(), list.end(), &wake));
    }
    // one last look: the object may have been signalled at the deadline
    if (timedOut && std::chrono::steady_clock::now() >= deadline) ms = 0;
  }
}

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return WaitForMultipleObjects(1, &h, FALSE, ms); }

// Drops one reference and no more. A running thread or an unreaped process holds its own
// reference, so closing its handle neither stops it nor frees the object under it.
BOOL CloseHandle(HANDLE h) {
  if (!h || h == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(kmutex());
  unref(obj(h));
  return TRUE;
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD) {
  if (!source || !target) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::lock_guard<std::mutex> g(kmutex());
  // The duplicate is the same pointer with one more reference, so source and duplicate each need
  // their own CloseHandle(). The process, access and option arguments play no part.
  ++obj(source)->refs;
  *target = source;
  return TRUE;
}

// --- threads ------------------------------------------------------------------
namespace {
// Set by threadMain(), so it stays null on threads that CreateThread() did not start.
thread_local KernelObject* currentThreadObject = nullptr;

// Body of each thread made by CreateThread(): publishes its id, waits until it may run, calls the
// start routine and records the result. It owns one of the object's references and gives it up as
// its last act on the object.
void* threadMain(void* arg) {
  auto* o = static_cast<KernelObject*>(arg);
  currentThreadObject = o;
  {
    std::unique_lock<std::mutex> g(kmutex());
    o->threadId = DWORD(syscall(SYS_gettid));
    kcond().notify_all();
    // The predicate is checked again on each wake, since the shared variable also signals news of
    // other threads. Cancelling ends the wait even while the suspend count is above zero.
    kcond().wait(g, [o] { return o->suspendCount == 0 || o->cancelled; });
    if (o->cancelled) {
      // Cancelled before its body began: the start routine never runs, and exitCode keeps the
      // value TerminateThread() stored.
      o->finished = true;
      wakeWaiters(o);
      kcond().notify_all();
      unref(o);
      return nullptr;
    }
    // Set under the same hold of the lock that saw no cancellation, so TerminateThread() either
    // cancels in time or finds the body started.
    o->started = true;
  }
  // Called without the lock, because the routine will itself use handles and kmutex is not
  // recursive.
  DWORD code = o->start(o->param);
  std::lock_guard<std::mutex> g(kmutex());
  o->exitCode = code;
  o->finished = true;
  // Waiters are woken before the reference goes, since unref() may delete the object when its
  // handles are already closed.
  wakeWaiters(o);
  kcond().notify_all();
  unref(o);
  return nullptr;
}
}  // namespace

HANDLE CreateThread(void*, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    DWORD* threadId) {
  auto* o = new KernelObject{Kind::Thread};
  o->start = start;
  o->param = param;
  o->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
  o->refs = 2;  // the handle and the running thread
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads; their end is learned through the object, so the system can free
  // their resources on exit.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Small requests are raised to 64 KB: 4096 becomes 65536. Zero keeps the platform's default
  // size.
  if (stackSize) pthread_attr_setstacksize(&attr, stackSize < 65536 ? 65536 : stackSize);
  // Held across pthread_create, so the new thread can't get past its first lock until the wait
  // below releases it, by which time the pthread member is filled in.
  std::unique_lock<std::mutex> g(kmutex());
  int rc = pthread_create(&o->pthread, &attr, threadMain, o);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread ever ran, so the object is deleted directly and its two references don't matter.
    delete o;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // The id is known before the creator goes on, as on Windows.
  kcond().wait(g, [o] { return o->threadId != 0; });
  if (threadId) *threadId = o->threadId;
  return o;
}

DWORD ResumeThread(HANDLE h) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = threadObj(h);
  if (!o) return DWORD(-1);
  DWORD previous = o->suspendCount;
  // Only the step from 1 to 0 releases the thread. The return value is the count before the call,
  // so 1 means this call let it go.
  if (o->suspendCount > 0 && --o->suspendCount == 0) kcond().notify_all();
  return previous;
}

DWORD SuspendThread(HANDLE h) {
  // A running thread cannot be stopped from outside here; the count only
  // holds back a thread whose body has not begun.
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = threadObj(h);
  if (!o) return DWORD(-1);
  return o->suspendCount++;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = threadObj(h);
  if (!o) return FALSE;
  // The value is only kept for GetThreadPriority(); the scheduling of the thread does not change.
  o->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE h) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = obj(h);
  // A handle that names no thread gives the normal priority and leaves the error code alone.
  return (o && o->kind == Kind::Thread) ? o->priority : THREAD_PRIORITY_NORMAL;
}

BOOL GetExitCodeThread(HANDLE h, DWORD* code) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = threadObj(h);
  if (!o || !code) return FALSE;
  *code = o->finished ? o->exitCode : STILL_ACTIVE;
  return TRUE;
}

// Works only on a thread whose body has not begun, typically one created suspended. The call just
// asks: the thread itself marks the object finished once it wakes, so wait on the handle before
// relying on that. A thread already finished counts as success and keeps its exit code.
BOOL TerminateThread(HANDLE h, DWORD exitCode) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = threadObj(h);
  if (!o) return FALSE;
  if (o->finished) return TRUE;
  if (o->started) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  o->cancelled = true;
  o->exitCode = exitCode;
  kcond().notify_all();
  return TRUE;
}

DWORD GetCurrentThreadId() {
  // Cached per thread, so the system call is made once in each.
  static thread_local DWORD id = DWORD(syscall(SYS_gettid));
  return id;
}

HANDLE GetCurrentThread() { return currentThreadObject; }

void platformSetThreadName(LPCSTR name) {
  // Linux allows 15 characters and a terminator and rejects longer names, so snprintf cuts the
  // name to fit.
  char buf[16];
  snprintf(buf, sizeof buf, "%s", name ? name : "");
  pthread_setname_np(pthread_self(), buf);
}

// --- global memory ------------------------------------------------------------
namespace {
// A handle is the address of this header, not of the data. That lets GlobalReAlloc() move the data
// while the handle stays the same.
struct GlobalBlock {
  size_t size;
  int locks;
  unsigned char* data;
};
// Largest size one request may ask for; zero means no limit. It is compared with single requests,
// not with the total in use.
std::atomic<size_t> globalLimit{0};
}  // namespace

void platformSetGlobalAllocLimit(size_t bytes) { globalLimit = bytes; }

HGLOBAL GlobalAlloc(UINT flags, size_t bytes) {
  size_t limit = globalLimit.load();
  if (limit && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  auto* b = new (std::nothrow) GlobalBlock{bytes, 0, nullptr};
  if (!b) return nullptr;
  // At least one byte is requested, so a null result means failure and not an empty block; size
  // still records the zero asked for.
  b->data = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? calloc(bytes ? bytes : 1, 1)
                                                                : malloc(bytes ? bytes : 1));
  if (!b->data) {
    delete b;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return b;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, size_t bytes, UINT flags) {
  auto* b = static_cast<GlobalBlock*>(mem);
  if (!b) return nullptr;
  size_t limit = globalLimit.load();
  if (limit && bytes > limit) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // On failure the old data, its size and the handle remain valid. On success the data may have
  // moved, so pointers from an earlier GlobalLock() must be fetched again.
  auto* data = static_cast<unsigned char*>(realloc(b->data, bytes ? bytes : 1));
  if (!data) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Only the growth is cleared: from 10 to 16 bytes, bytes 10 to 15. This needs the old size, so
  // it comes before size is updated.
  if ((flags & GMEM_ZEROINIT) && bytes > b->size) memset(data + b->size, 0, bytes - b->size);
  b->data = data;
  b->size = bytes;
  return b;
}

LPVOID GlobalLock(HGLOBAL mem) {
  auto* b = static_cast<GlobalBlock*>(mem);
  if (!b) return nullptr;
  // The count serves GlobalUnlock()'s answer only; it does not pin the data against
  // GlobalReAlloc() or GlobalFree().
  ++b->locks;
  return b->data;
}

BOOL GlobalUnlock(HGLOBAL mem) {
  auto* b = static_cast<GlobalBlock*>(mem);
  if (!b || b->locks == 0) return FALSE;
  // TRUE means still locked: after two locks, the first unlock returns TRUE and the second FALSE.
  // FALSE is therefore also the normal result of the last unlock.
  return --b->locks > 0;
}

size_t GlobalSize(HGLOBAL mem) {
  auto* b = static_cast<GlobalBlock*>(mem);
  return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem) {
  auto* b = static_cast<GlobalBlock*>(mem);
  if (b) {
    free(b->data);
    delete b;
  }
  return nullptr;
}

// --- processes ------------------------------------------------------------------
extern char** environ;

namespace {
// Children started and not yet reaped; raised by platformStartProcess() and lowered by
// reapProcess().
std::atomic<int> runningProcesses{0};

// Waits for the child to end and reaps it: through its pidfd where the
// system has them, by its pid otherwise. Holds one reference of the object.
void reapProcess(KernelObject* o, int pidfd, pid_t pid) {
  siginfo_t info{};
  int rc;
  // A signal may interrupt the wait, which is then simply repeated; any other failure leaves the
  // exit code at 0.
  do {
    rc = pidfd >= 0 ? waitid(idtype_t(P_PIDFD), id_t(pidfd), &info, WEXITED)
                    : waitid(P_PID, id_t(pid), &info, WEXITED);
  } while (rc != 0 && errno == EINTR);
  if (pidfd >= 0) close(pidfd);
  DWORD code = 0;
  // A normal exit gives its status; a death by signal gives 128 plus the signal number, so signal
  // 9 reads as 137.
  if (rc == 0) code = info.si_code == CLD_EXITED ? DWORD(info.si_status) : DWORD(128 + info.si_status);
  // Lowered before the object is marked finished, so a thread whose wait on the process has ended
  // no longer finds it counted.
  --runningProcesses;
  std::lock_guard<std::mutex> g(kmutex());
  o->exitCode = code;
  o->finished = true;
  wakeWaiters(o);
  kcond().notify_all();
  unref(o);
}

DWORD spawnError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM: return ERROR_ACCESS_DENIED;
    case ENOEXEC: return ERROR_BAD_EXE_FORMAT;
    default: return ERROR_NOT_ENOUGH_MEMORY;
  }
}
}  // namespace

// Starts a program with its standard streams on /dev/null and returns a waitable handle. A
// detached thread reaps the child, so the caller may close the handle at once without leaving a
// zombie.
HANDLE platformStartProcess(const char* const* argv, LPCSTR folder, DWORD* processId) {
  if (!argv || !argv[0] || !*argv[0]) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The arguments are 1252 text like every string of the program; the
  // program started reads them, and its file names, in the system's UTF-8.
  std::vector<std::string> spelled;
  for (const char* const* a = argv; *a; ++a) spelled.push_back(fsPath(*a));
  std::vector<char*> args;
  // The pointers are taken in a second loop, once spelled has stopped growing; a reallocation
  // would move the strings and leave earlier pointers dangling.
  for (std::string& a : spelled) args.push_back(a.data());
  args.push_back(nullptr);
  const std::string startIn = folder && *folder ? fsPath(folder) : std::string();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Closes everything above the three standard streams in the child, so it inherits none of the
  // program's open files or sockets.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!startIn.empty()) posix_spawn_file_actions_addchdir_np(&actions, startIn.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The program starts with no signal blocked and every handler at its default.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  // A program name with a slash is taken as a path; a bare name is searched for in PATH.
  const int error = strchr(args[0], '/') ? posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ)
                                         : posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) {
    SetLastError(spawnError(error));
    return nullptr;
  }
  // Gives -1 where the system has no pidfds, and the reaper then waits by pid. The pid can't be
  // reused meanwhile, because the child has not been reaped.
  const int pidfd = int(syscall(SYS_pidfd_open, pid, 0));
  auto* o = new KernelObject{Kind::Process};
  o->refs = 2;  // the handle and the reaper
  o->threadId = DWORD(pid);
  // Raised before the reaper starts, so its decrement can't come first, even for a child that ends
  // immediately.
  ++runningProcesses;
  std::thread(reapProcess, o, pidfd, pid).detach();
  if (processId) *processId = DWORD(pid);
  return o;
}

BOOL GetExitCodeProcess(HANDLE h, DWORD* code) {
  std::lock_guard<std::mutex> g(kmutex());
  KernelObject* o = obj(h);
  if (!o || o->kind != Kind::Process || !code) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *code = o->finished ? o->exitCode : STILL_ACTIVE;
  return TRUE;
}

// A snapshot: the number may already have changed when the caller looks at it.
int platformRunningProcesses() { return runningProcesses.load(); }
