/*
 * Checks the locks and the worker thread that other code builds on. Lock tests try the lock from a
 * second thread, since the holder could take it again and would learn nothing. Worker tests tell
 * by the exit code how a thread ended: 9 when asked to stop, 3 when its steps ran out, or the
 * cancelled code when it never ran.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "shell/namedlock.h"
#include "shell/workerthread.h"

namespace {

// A time-out of 0 answers at once, and a lock that was obtained is given back, so the probe leaves
// the state as it was.
BOOL takenElsewhere(CNamedLock& lock) {
  BOOL got = FALSE;
  std::thread([&] {
    got = lock.lock(0, 0);
    if (got) lock.unlock(0);
  }).join();
  return got;
}

TEST(NamedLock, ReentrantForItsHolderAndGuardsReleaseOnce) {
  CNamedLock lock(12, "Envelope");
  {
    CLockGuard outer(lock, 0);
    {
      CLockGuard inner(lock, 1);  // a nested handler on the same thread
      EXPECT_TRUE(inner.isTaken());
      EXPECT_FALSE(takenElsewhere(lock));
    }
    // The inner guard gave up only its own hold; the outer one still keeps other threads out.
    EXPECT_FALSE(takenElsewhere(lock));
  }
  EXPECT_TRUE(takenElsewhere(lock));
  {
    CLockGuard idle(lock, 3);  // holds nothing, releases nothing
    EXPECT_FALSE(idle.isTaken());
    EXPECT_TRUE(takenElsewhere(lock));
    EXPECT_TRUE(idle.take(0, INFINITE));
    EXPECT_FALSE(takenElsewhere(lock));
  }
  EXPECT_TRUE(takenElsewhere(lock));
}

TEST(SimpleLock, AGuardLocksOnce) {
  CSimpleLock lock(13, "");
  CSimpleLockGuard guard(lock);
  EXPECT_TRUE(guard.lock(INFINITE));
  // Refused at once even with INFINITE: the guard already has its hold and does not add a second
  // that one release would leave behind.
  EXPECT_FALSE(guard.lock(INFINITE));
  guard.release();
  BOOL got = FALSE;
  std::thread([&] {
    got = lock.lock(0);
    if (got) lock.unlock();
  }).join();
  EXPECT_TRUE(got);  // one release undid the one hold
}

class Worker : public CWorkerThread {
 public:
  explicit Worker(BOOL hold, int steps = -1) : CWorkerThread(THREAD_PRIORITY_NORMAL, hold), steps_(steps) {}
  // The body reads this object's members: it must end before they go.
  ~Worker() override { stop(5000); }
  std::atomic<int> ran{0};
  // Atomic because the test changes it while the worker's loop reads it.
  std::atomic<bool> ignoreStop{false};

 protected:
  DWORD run() override {
    ran = 1;
    while (!stopRequested() || ignoreStop) {
      // With 3 steps the loop waits three times and returns 3 on the fourth round; the default of
      // -1 never reaches 0, so only a stop ends it.
      if (steps_ == 0) return 3;
      if (steps_ > 0) --steps_;
      WaitForSingleObject(stopEvent(), 5);
    }
    return 9;
  }

 private:
  int steps_;
};

TEST(WorkerThread, StopsThroughItsEventAndIsJoined) {
  Worker w(FALSE);
  ASSERT_TRUE(w.start(std::string(100, 'n').c_str()));
  // The 100-character name is cut to 63.
  EXPECT_EQ(strlen(w.name()), 63u);
  while (!w.isRunning()) Sleep(1);
  EXPECT_TRUE(w.stop(5000));
  EXPECT_EQ(w.exitCode(), 9u);
}

TEST(WorkerThread, AHeldWorkerIsCancelledWithoutRunning) {
  Worker w(TRUE);
  ASSERT_TRUE(w.start("held"));
  Sleep(10);
  EXPECT_TRUE(w.stop(500));
  EXPECT_EQ(w.ran.load(), 0);
  EXPECT_EQ(w.exitCode(), kWorkerCancelledExitCode);
}

TEST(WorkerThread, AWorkerThatOverrunsTheTimeOutIsNotKilled) {
  auto* w = new Worker(FALSE);
  // Set before start, so the worker cannot see the stop request and leave early.
  w->ignoreStop = true;
  ASSERT_TRUE(w->start("slow"));
  while (!w->isRunning()) Sleep(1);
  EXPECT_FALSE(w->stop(0));
  EXPECT_FALSE(w->stop(20));
  EXPECT_EQ(w->exitCode(), STILL_ACTIVE);
  // Must be cleared before the delete, or the destructor's stop would time out with the thread
  // still using the object.
  w->ignoreStop = false;  // it ends by itself; deleting it waits for that
  delete w;
}

TEST(WorkerThread, ExitCodeIsTheResultOfRun) {
  Worker w(FALSE, 3);
  ASSERT_TRUE(w.start("short"));
  WaitForSingleObject(w.threadHandle(), 5000);
  EXPECT_EQ(w.exitCode(), 3u);
  EXPECT_TRUE(w.stop(100));
}

}  // namespace
