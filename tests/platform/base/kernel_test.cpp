/*
 * Exercises the Win32-style synchronisation, thread, tick count and global memory calls that the
 * program builds on. Each test makes its own objects, drives them from one or more threads and
 * closes its handles at the end. Zero timeouts probe a state without blocking, while the 5000 ms
 * waits turn a lost wake into a failure instead of a hang. The tick shift and the allocation limit
 * outlast the call that sets them, so the tests using them put them back before they end.
 */
#include "platform/base/kernel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(Kernel, MutexIsReentrantForItsOwnerOnly) {
  // FALSE leaves the mutex unowned, so the two waits below make the only holds: the count goes to
  // 2, then down by one with each release.
  HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  DWORD other = 0;
  // The probe needs a thread of its own, since the owner would simply take the mutex again. The
  // join comes before the read of other.
  std::thread([&] { other = WaitForSingleObject(m, 20); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);
  EXPECT_TRUE(ReleaseMutex(m));
  std::thread([&] { other = WaitForSingleObject(m, 0); }).join();
  EXPECT_EQ(other, WAIT_TIMEOUT);  // still held once
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));
  std::thread([&] {
    other = WaitForSingleObject(m, 0);
    ReleaseMutex(m);
  }).join();
  EXPECT_EQ(other, WAIT_OBJECT_0);
  CloseHandle(m);
}

TEST(Kernel, EventsAndSemaphores) {
  HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE automatic = CreateEventA(nullptr, FALSE, TRUE, nullptr);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  SetEvent(manual);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);  // reset by the wait

  HANDLE sem = CreateSemaphoreA(nullptr, 1, 2, nullptr);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_TIMEOUT);
  LONG previous = -1;
  // The count is 0 here, so adding 2 just reaches the maximum and hands back the old count, 0.
  EXPECT_TRUE(ReleaseSemaphore(sem, 2, &previous));
  EXPECT_EQ(previous, 0);
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, nullptr));  // past the maximum
  HANDLE both[2] = {manual, sem};
  // Waiting for all takes one from the semaphore, 2 to 1, and leaves the manual event set. The one
  // left lets the semaphore alone satisfy the wait for any below, at index 1.
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 0), WAIT_OBJECT_0);
  ResetEvent(manual);
  EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_OBJECT_0 + 1);
  for (HANDLE h : {manual, automatic, sem}) CloseHandle(h);
}

TEST(Kernel, WaitWakesWhenSignalledFromAnotherThread) {
  HANDLE e = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  std::thread t([&] {
    // Gives the main thread time to block, so that a real wake is tested and not an event already
    // set.
    Sleep(20);
    SetEvent(e);
  });
  EXPECT_EQ(WaitForSingleObject(e, 5000), WAIT_OBJECT_0);
  t.join();
  CloseHandle(e);
}

TEST(Kernel, EveryKindOfObjectWakesItsBlockedWaiter) {
  // Signals reach only objects with a waiter; each kind must still count
  // the thread blocked on it, alone or among several objects.
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  HANDLE sem = CreateSemaphoreA(nullptr, 0, 1, nullptr);
  HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  HANDLE idle = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  // Without this flag the main thread could take the mutex first and never block on it.
  std::atomic<bool> held{false};
  std::thread owner([&] {
    WaitForSingleObject(mutex, INFINITE);
    held = true;
    Sleep(30);
    SetEvent(idle);  // nobody waits on it: no one may depend on this wake
    ReleaseMutex(mutex);
  });
  while (!held) Sleep(1);
  EXPECT_EQ(WaitForSingleObject(mutex, 5000), WAIT_OBJECT_0);
  ReleaseMutex(mutex);
  owner.join();

  std::thread signaller([&] {
    Sleep(20);
    ReleaseSemaphore(sem, 1, nullptr);
    Sleep(20);
    SetEvent(event);
  });
  // The semaphore is signalled about 20 ms before the event, so the waiter has to stay blocked
  // after the first signal.
  HANDLE both[2] = {sem, event};
  EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
  signaller.join();
  EXPECT_EQ(WaitForSingleObject(idle, 0), WAIT_OBJECT_0);
  for (HANDLE h : {mutex, sem, event, idle}) CloseHandle(h);
}

DWORD setFlag(LPVOID p) {
  static_cast<std::atomic<int>*>(p)->store(1);
  return 7;
}

TEST(Kernel, SuspendedThreadsRunOnResumeOrAreCancelledBeforeTheyRun) {
  std::atomic<int> ran{0};
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, setFlag, &ran, CREATE_SUSPENDED, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_NE(id, 0u);
  Sleep(10);
  EXPECT_EQ(ran.load(), 0);
  // ResumeThread returns the suspend count from before the call, 1 for a thread created suspended.
  EXPECT_EQ(ResumeThread(t), 1u);
  ASSERT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  EXPECT_EQ(code, 7u);
  EXPECT_EQ(ran.load(), 1);
  CloseHandle(t);

  std::atomic<int> never{0};
  HANDLE held = CreateThread(nullptr, 0, setFlag, &never, CREATE_SUSPENDED, nullptr);
  // Ending a thread that is still suspended must signal its handle and keep the code given,
  // without setFlag having run.
  EXPECT_TRUE(TerminateThread(held, DWORD(-5)));
  ASSERT_EQ(WaitForSingleObject(held, 5000), WAIT_OBJECT_0);
  GetExitCodeThread(held, &code);
  EXPECT_EQ(code, DWORD(-5));
  EXPECT_EQ(never.load(), 0);
  CloseHandle(held);
}

TEST(Kernel, TickCountElapsedTimeSurvivesTheWrap) {
  DWORD now = GetTickCount();
  // DWORD arithmetic wraps: with now at 1000 the shift is 2^32 - 1010, which puts the count at
  // 2^32 - 10.
  platformShiftTickCount(DWORD(0) - now - 10);  // 10 ms before the wrap
  DWORD start = GetTickCount();
  EXPECT_GT(start, 0xFFFFFF00u);
  Sleep(30);
  // Unsigned subtraction holds across the wrap: 20 - (2^32 - 10) is 30.
  DWORD elapsed = GetTickCount() - start;
  EXPECT_GE(elapsed, 30u);
  EXPECT_LT(elapsed, 5000u);
  platformShiftTickCount(now + 10);
}

TEST(Kernel, GlobalMemoryGrowsZeroedAndFailsPastTheLimit) {
  HGLOBAL m = GlobalAlloc(GHND, 16);
  ASSERT_NE(m, nullptr);
  auto* p = static_cast<unsigned char*>(GlobalLock(m));
  p[0] = 1;
  GlobalUnlock(m);
  // The block may move as it grows, so both the handle and the locked pointer are taken anew.
  m = GlobalReAlloc(m, 64, GMEM_MOVEABLE | GMEM_ZEROINIT);
  p = static_cast<unsigned char*>(GlobalLock(m));
  EXPECT_EQ(p[0], 1);
  EXPECT_EQ(p[63], 0);
  GlobalUnlock(m);
  EXPECT_EQ(GlobalSize(m), 64u);
  platformSetGlobalAllocLimit(100);
  // A failed GlobalReAlloc leaves the old block valid, so m is not overwritten here and is still
  // freed below.
  EXPECT_EQ(GlobalReAlloc(m, 200, GMEM_MOVEABLE), nullptr);
  EXPECT_EQ(GlobalAlloc(GHND, 200), nullptr);
  platformSetGlobalAllocLimit(0);
  GlobalFree(m);
}

}  // namespace
