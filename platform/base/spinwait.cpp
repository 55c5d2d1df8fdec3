/*
 * Samples /proc/stat to judge whether the machine has idle processors, and takes a contended
 * BriefLock from spinning to a futex sleep. lockSlow asks processorsSpare whether the longer spin
 * is worth taking. That answer is cached in atomics, so between samples a call costs a clock read
 * and two loads. The previous idle and total times are shared by all threads and touched only
 * under gSampleMu.
 */
#include "platform/base/spinwait.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

constexpr std::chrono::milliseconds kSampleEvery{200};

std::atomic<SpinWait::Clock::rep> gNextSample{0};
std::atomic<bool> gSpare{true};
std::mutex gSampleMu;
unsigned long long gLastIdle = 0, gLastTotal = 0;

// The processors' idle and total time so far, from the first line of the
// kernel's counters; false when they cannot be read.
bool readTimes(unsigned long long& idle, unsigned long long& total) {
  int fd = open("/proc/stat", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char line[512];
  ssize_t n = read(fd, line, sizeof line - 1);
  close(fd);
  if (n <= 0) return false;
  line[n] = 0;
  if (std::strncmp(line, "cpu ", 4) != 0) return false;
  unsigned long long f[10] = {};
  int got = std::sscanf(line + 4, "%llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2],
                        &f[3], &f[4], &f[5], &f[6], &f[7], &f[8], &f[9]);
  if (got < 4) return false;
  // Guest time is already counted in user time.
  total = 0;
  for (int i = 0; i < got && i < 8; i++) total += f[i];
  // The fourth field is idle time and the fifth is time waiting for I/O; both count as idle here.
  idle = f[3] + (got > 4 ? f[4] : 0);
  return true;
}

}  // namespace

bool SpinWait::processorsSpare() {
  const Clock::rep now = Clock::now().time_since_epoch().count();
  if (now < gNextSample.load(std::memory_order_relaxed)) return gSpare.load(std::memory_order_relaxed);
  // One thread samples while the others take the previous answer rather than wait. The time is
  // checked again under the lock because another thread may just have finished a sample.
  std::unique_lock<std::mutex> lock(gSampleMu, std::try_to_lock);
  if (!lock.owns_lock() || now < gNextSample.load(std::memory_order_relaxed))
    return gSpare.load(std::memory_order_relaxed);
  gNextSample.store(now + std::chrono::duration_cast<Clock::duration>(kSampleEvery).count(),
                    std::memory_order_relaxed);
  unsigned long long idle, total;
  if (!readTimes(idle, total)) return gSpare.load(std::memory_order_relaxed);
  // The first sample only records its numbers, and a step backwards is skipped because the
  // unsigned difference would wrap. With 8 processors, 40 idle ticks out of 160 make 8 * 40 / 160
  // = 2.0, so spare is true; 20 make 1.0, so it is false.
  if (gLastTotal && total > gLastTotal && idle >= gLastIdle) {
    static const long processors = sysconf(_SC_NPROCESSORS_ONLN);
    const double idleProcessors = double(processors > 0 ? processors : 1) * double(idle - gLastIdle) /
                                  double(total - gLastTotal);
    gSpare.store(idleProcessors >= 1.5, std::memory_order_relaxed);
  }
  gLastIdle = idle;
  gLastTotal = total;
  return gSpare.load(std::memory_order_relaxed);
}

void BriefLock::lockSlow() {
  auto look = [this](int tries) {
    for (int i = 0; i < tries; i++) {
      int free = 0;
      if (state_.load(std::memory_order_relaxed) == 0 &&
          state_.compare_exchange_weak(free, 1, std::memory_order_acquire))
        return true;
#if defined(__x86_64__) || defined(__i386__)
      _mm_pause();
#endif
    }
    return false;
  };
  if (look(300)) return;
  if (SpinWait::processorsSpare()) {
    const SpinWait::Clock::time_point end = SpinWait::Clock::now() + kLongSpin;
    do {
      if (look(32)) return;
    } while (SpinWait::Clock::now() < end);
  }
  // Taking the lock as 2 makes its unlock wake another sleeper, if one is left. The kernel sleeps
  // only while the value is still 2, so an unlock just before the wait is not missed.
  while (state_.exchange(2, std::memory_order_acquire) != 0)
    syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAIT_PRIVATE, 2, nullptr, nullptr, 0);
}

void BriefLock::wakeOne() {
  syscall(SYS_futex, reinterpret_cast<int*>(&state_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}
