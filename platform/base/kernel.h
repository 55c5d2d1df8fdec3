// Kernel services of the Win32 stand-in: errors, time, debugger output,
// critical sections, waitable objects (mutexes, events, semaphores,
// threads) and movable global memory.
#pragma once

#include "platform/base/wintypes.h"

// --- errors ---------------------------------------------------------------
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_INVALID_PARAMETER 87
#define ERROR_ALREADY_EXISTS 183
#define ERROR_TOO_MANY_POSTS 298

DWORD GetLastError();
void SetLastError(DWORD code);

// --- time -----------------------------------------------------------------
// Milliseconds since an arbitrary start, wrapping at 2^32 as on Windows.
// Elapsed time is always (DWORD)(now - start).
DWORD GetTickCount();
// Test hook: shifts every later GetTickCount result by delta (wrapping).
void platformShiftTickCount(DWORD delta);
void Sleep(DWORD ms);

// --- debugger output -------------------------------------------------------
// Written to standard error when TESMARIN_DEBUG is set, dropped otherwise.
void OutputDebugStringA(LPCSTR text);

// --- critical sections ----------------------------------------------------
struct CRITICAL_SECTION {
  void* impl;
};
typedef CRITICAL_SECTION* LPCRITICAL_SECTION;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

// --- waitable objects -----------------------------------------------------
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_ABANDONED 0x00000080u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define STILL_ACTIVE 259u
#define MAXIMUM_WAIT_OBJECTS 64

// Names are accepted: objects of the same name in this process are shared;
// there is no sharing across processes.
HANDLE CreateMutexA(void* security, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
BOOL PulseEvent(HANDLE event);
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, LPCSTR name);
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);
DWORD WaitForSingleObject(HANDLE handle, DWORD ms);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms);
BOOL CloseHandle(HANDLE handle);
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

// --- threads --------------------------------------------------------------
#define CREATE_SUSPENDED 0x00000004u
#define THREAD_PRIORITY_LOWEST (-2)
#define THREAD_PRIORITY_BELOW_NORMAL (-1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_ABOVE_NORMAL 1
#define THREAD_PRIORITY_HIGHEST 2
#define THREAD_PRIORITY_TIME_CRITICAL 15
#define THREAD_PRIORITY_IDLE (-15)

typedef DWORD (*LPTHREAD_START_ROUTINE)(LPVOID);

HANDLE CreateThread(void* security, size_t stackSize, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD flags, DWORD* threadId);
// Resumes a thread created suspended; returns the previous suspend count,
// (DWORD)-1 on failure.
DWORD ResumeThread(HANDLE thread);
DWORD SuspendThread(HANDLE thread);
BOOL SetThreadPriority(HANDLE thread, int priority);
int GetThreadPriority(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, DWORD* code);
// A thread can only be terminated before its body has started: once it runs
// it may hold locks, so the call then fails with ERROR_ACCESS_DENIED and the
// thread goes on until it returns.
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
DWORD GetCurrentThreadId();
HANDLE GetCurrentThread();
// Names the calling thread for debuggers (cut to what the system keeps).
void platformSetThreadName(LPCSTR name);

// --- processes ----------------------------------------------------------------
#define ERROR_BAD_EXE_FORMAT 193

// Starts a program from its argument list, never through a shell: argv[0]
// is a path, or a name looked up in PATH. Standard input, output and error
// are /dev/null and no other descriptor of this process is inherited; the
// program runs in folder (null: the current folder). The process handle
// (waitable, signalled once the program has ended) or null with the last
// error set (ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED,
// ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_EXE_FORMAT). Every program started is
// reaped when it ends, whether its handle is waited for, kept or closed.
HANDLE platformStartProcess(const char* const* argv, LPCSTR folder, DWORD* processId);
// STILL_ACTIVE while the program runs; its exit status once ended (128 plus
// the signal number when a signal ended it).
BOOL GetExitCodeProcess(HANDLE process, DWORD* code);
// Programs started and not yet ended.
int platformRunningProcesses();

// --- movable global memory --------------------------------------------------
#define GMEM_FIXED 0x0000u
#define GMEM_MOVEABLE 0x0002u
#define GMEM_ZEROINIT 0x0040u
#define GHND (GMEM_MOVEABLE | GMEM_ZEROINIT)
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, size_t bytes, UINT flags);
LPVOID GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
size_t GlobalSize(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);
// Test hook: global allocations above this many bytes fail (0 = no limit).
void platformSetGlobalAllocLimit(size_t bytes);
