#include "platform/base/spinwait.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A thread at rest must sleep at once: only a wait that follows a short one
// looks again, and a long wait ends the looking until waits are short again.
TEST(SpinWait, LooksAgainOnlyWithinABurst) {
  SpinWait spinner;
  int looks = 0;
  auto never = [&] {
    looks++;
    return false;
  };
  EXPECT_FALSE(spinner.spin(never));
  EXPECT_EQ(looks, 0) << "the first wait of a thread sleeps at once";
  // A short wait: the next one looks again, unless the machine is busy
  // (no processor spare, or this thread taken off its own between the two
  // waits), which can change from one moment to the next: a few tries.
  bool spare = false, looked = false;
  for (int tries = 0; tries < 20 && !looked; tries++) {
    spinner.done();
    spare = spare || SpinWait::processorsSpare();
    looks = 0;
    EXPECT_FALSE(spinner.spin(never));
    looked = looks > 0;
  }
  if (spare) {
    EXPECT_TRUE(looked) << "a wait right after a short one never looked again";
  }
  std::this_thread::sleep_for(SpinWait::kRecent * 2);  // the wait's sleep ran long
  spinner.done();

  looks = 0;
  EXPECT_FALSE(spinner.spin(never));
  EXPECT_EQ(looks, 0) << "after a long wait the next sleeps at once";
}

// Threads taking a brief lock in turn, some of them sleeping on it under a
// condition: none is ever in twice, none is lost, and every wait ends.
TEST(BriefLock, KeepsThreadsOutOfEachOtherAndWakesTheSleepers) {
  BriefLock lock;
  std::condition_variable_any turned;
  long inside = 0, total = 0, turns = 0, finished = 0;
  constexpr int kThreads = 6, kRounds = 20000;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; i++) {
        std::unique_lock<BriefLock> held(lock);
        if (++inside != 1) ADD_FAILURE() << "two threads inside";
        total++;
        if (t == 0 && i % 1000 == 0) {
          // Waits for another thread's turn: the lock is let go meanwhile.
          const long seen = turns;
          inside--;
          turned.wait(held, [&] { return turns != seen || finished == kThreads - 1; });
          inside++;
        }
        turns++;
        inside--;
        held.unlock();
        turned.notify_all();
      }
      std::lock_guard<BriefLock> held(lock);
      finished++;
      turned.notify_all();
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ((long)kThreads * kRounds, total);
  EXPECT_EQ(0, inside);
}
