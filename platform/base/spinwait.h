// A wait whose answer is usually on its way (a reply, the next packet of a
// burst) looks again for a moment before it sleeps: waking a sleeping thread
// costs 10-20 us on a virtual machine, several times the work of a message.
// Only a thread whose last wait was short looks again, so a program at rest
// sleeps at once and spends nothing.
#pragma once

#include <chrono>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

class SpinWait {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a thread looks again, and how soon its last wait must have
  // ended for it to look again at all.
  static constexpr std::chrono::microseconds kSpin{50};
  static constexpr std::chrono::microseconds kRecent{2000};

  // Calls ready() until it answers true (true) or the moment is over (false);
  // false at once when the last wait was long. ready() must be cheap and must
  // not block.
  template <class Ready>
  bool spin(Ready ready) {
    const Clock::time_point start = Clock::now();
    const bool recent = start - lastEnd_ < kRecent;
    waitStart_ = start;
    if (!recent) return false;
    for (unsigned i = 0;; i++) {
      if (ready()) return true;
      relax();
      if ((i & 7) == 7 && Clock::now() - start >= kSpin) return false;
    }
  }

  // The wait is over (found by the spin or after a sleep): the next wait
  // spins only when this one ended soon after the one before.
  void done() {
    const Clock::time_point now = Clock::now();
    lastEnd_ = now - waitStart_ < kRecent ? now : Clock::time_point{};
  }

 private:
  static void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
  }

  Clock::time_point waitStart_{};
  Clock::time_point lastEnd_{};
};
