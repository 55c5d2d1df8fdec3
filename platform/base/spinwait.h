// A wait whose answer is usually on its way (a reply, the next packet of a
// burst) looks again for a moment before it sleeps: waking a sleeping thread
// costs 10-20 us on a virtual machine, several times the work of a message.
// Only a thread whose last wait was short looks again, and only while the
// machine has processors to spare, so a program at rest sleeps at once and
// a busy machine is not made busier.
#pragma once

#include <chrono>
#include <atomic>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinWait {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a thread looks again, and how soon its last wait must have
  // ended for it to look again at all.
  static constexpr std::chrono::microseconds kSpin{100};
  static constexpr std::chrono::microseconds kRecent{2000};

  // Calls ready() until it answers true (true) or the moment is over (false);
  // false at once when the last wait was long or no processor is spare.
  // ready() must be cheap and must not block.
  template <class Ready>
  bool spin(Ready ready) {
    const Clock::time_point start = Clock::now();
    const bool recent = start - lastEnd_ < kRecent;
    waitStart_ = start;
    if (!recent || !processorsSpare()) return false;
    Clock::time_point last = start;
    for (;;) {
      if (ready()) return true;
      relax();
      const Clock::time_point now = Clock::now();
      // A thread taken off its processor meanwhile is on a busy machine,
      // where looking again only keeps the answering thread waiting longer.
      if (now - start >= kSpin || now - last >= kSpin / 4) return false;
      last = now;
    }
  }

  // The wait is over (found by the spin or after a sleep): the next wait
  // spins only when this one ended soon after the one before.
  void done() {
    const Clock::time_point now = Clock::now();
    lastEnd_ = now - waitStart_ < kRecent ? now : Clock::time_point{};
  }

  // Whether, lately, more than one processor stood idle: the machine's
  // counters are read a few times a second at most.
  static bool processorsSpare();

 private:
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  Clock::time_point waitStart_{};
  Clock::time_point lastEnd_{};
};

// A lock held only briefly: a waiter tries again for a moment before it
// sleeps, as a sleep and its wake cost far more than the holder needs. While
// the machine has processors to spare the moment is longer, so that threads
// passing a stream's pieces between them do not fall asleep on each other.
class alignas(64) BriefLock {
 public:
  static constexpr std::chrono::microseconds kLongSpin{30};

  void lock() {
    int free = 0;
    if (!state_.compare_exchange_strong(free, 1, std::memory_order_acquire)) lockSlow();
  }
  bool try_lock() {
    int free = 0;
    return state_.compare_exchange_strong(free, 1, std::memory_order_acquire);
  }
  void unlock() {
    if (state_.exchange(0, std::memory_order_release) == 2) wakeOne();
  }

 private:
  void lockSlow();
  void wakeOne();

  // 0 free, 1 held, 2 held with a waiter that may sleep. A waiter only reads
  // it until it looks free, so the holder keeps its line meanwhile.
  std::atomic<int> state_{0};
};
