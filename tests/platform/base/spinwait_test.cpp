#include "platform/base/spinwait.h"

#include <gtest/gtest.h>

#include <thread>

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
  spinner.done();  // a short wait: the next one looks again

  const bool spare = SpinWait::processorsSpare();  // a busy machine never looks again
  EXPECT_FALSE(spinner.spin(never));
  if (spare) {
    EXPECT_GT(looks, 0);
  }
  std::this_thread::sleep_for(SpinWait::kRecent * 2);  // the wait's sleep ran long
  spinner.done();

  looks = 0;
  EXPECT_FALSE(spinner.spin(never));
  EXPECT_EQ(looks, 0) << "after a long wait the next sleeps at once";
}
