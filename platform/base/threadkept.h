// Per-thread scratch kept from call to call, so that a wait repeated again
// and again allocates nothing.
#pragma once

// The calling thread's own T, or null once the thread has destroyed it: a
// destructor that runs later at the thread's or program's end (one that
// still waits) must fall back to a T of its own.
template <class T>
T* threadKept() {
  static thread_local bool gone = false;
  if (gone) return nullptr;
  struct Holder {
    T value{};
    ~Holder() { gone = true; }
  };
  static thread_local Holder holder;
  return &holder.value;
}
