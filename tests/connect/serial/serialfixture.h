// Shared helpers of the serial stack's tests: a message pump and a channel
// that lives in memory, fed and read by the test.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "connect/serial/asyncpacket.h"
#include "connect/serial/channel.h"
#include "platform/ui/winuser.h"

// done is tested before the clock, so a condition that already holds succeeds even with ms at 0.
// Waits last at most 5 ms at a time, so a change made by another thread without a message is
// noticed too.
template <typename P>
bool pumpUntil(P done, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (DWORD(GetTickCount() - start) > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
  return true;
}
inline void pumpFor(DWORD ms) {
  // The condition never holds, so this runs the full time and its false result is expected.
  pumpUntil([] { return false; }, ms);
}

// The bytes of a packet's frame.
inline std::vector<BYTE> frameOf(const CAsyncPacket& p) {
  BYTE buffer[kFrameBufferSize];
  int n = p.buildFrame(buffer);
  return std::vector<BYTE>(buffer, buffer + n);
}

// A channel in memory: what the stack writes is decoded into packets the
// test reads; what the test feeds is read by the stack. An abort stays
// until cleared, so a read and a write pending together both see it.
class CMemoryChannel : public CChannel {
 public:
  WORD open(int, int) override { return 0; }
  WORD close(int) override { return 0; }
  void abort() override {
    std::lock_guard<std::mutex> hold(m_);
    aborted_ = true;
    // Readers and writers wait on the same condition variable, so all of them must be woken.
    cv_.notify_all();
  }
  void clearAbort() override {
    std::lock_guard<std::mutex> hold(m_);
    aborted_ = false;
  }
  // length holds the buffer's size on entry and the bytes read on return, 0 on failure. An abort
  // comes before waiting data; a hang-up comes after it, so bytes fed before the line dropped are
  // still delivered.
  WORD read(BYTE* buffer, DWORD* length, DWORD timeoutMs, int) override {
    std::unique_lock<std::mutex> hold(m_);
    auto ready = [&] { return aborted_ || hungUp_ || !in_.empty(); };
    if (timeoutMs == INFINITE)
      cv_.wait(hold, ready);
    else if (!cv_.wait_for(hold, std::chrono::milliseconds(timeoutMs), ready)) {
      *length = 0;
      return kChanTimeout;
    }
    if (aborted_) {
      *length = 0;
      return kChanAborted;
    }
    if (hungUp_ && in_.empty()) {
      *length = 0;
      return kChanCarrierLost;
    }
    DWORD n = 0;
    // Takes what is there without waiting to fill the buffer: with room for 100 and 3 bytes
    // queued, it returns 3.
    while (n < *length && !in_.empty()) {
      buffer[n++] = in_.front();
      in_.pop_front();
    }
    *length = n;
    return 0;
  }
  WORD write(const BYTE* buffer, DWORD* length, DWORD, int) override {
    std::unique_lock<std::mutex> hold(m_);
    // The timeout is ignored: a held write waits until it is released or aborted. Abort is checked
    // before failWrites_, so an aborted write is not reported as a line error.
    cv_.wait(hold, [&] { return !holdWrites_ || aborted_; });
    if (aborted_) return kChanAborted;
    if (failWrites_) return kChanCommError;
    for (DWORD i = 0; i < *length; ++i) {
      // The assembler outlives the call, so a frame may span several writes. Frames with a bad CRC
      // or an unknown packet are dropped.
      int r = assembler_.feed(buffer[i]);
      if (r == 0 && assembler_.checkCrc() == 0) {
        WORD id;
        if (CAsyncPacket* p = parsePacket(assembler_.frame(), assembler_.frameLength(), &id)) sent_.push_back(p);
      }
    }
    // Counts successful calls, not packets; held, aborted and failed writes do not add to it.
    ++writes_;
    return 0;
  }
  void setConfig(const CAsyncAddress*) override {}
  WORD purgeRx() override { return 0; }
  WORD purgeTx() override { return 0; }
  WORD rxCount(DWORD* count) override {
    std::lock_guard<std::mutex> hold(m_);
    *count = DWORD(in_.size());
    return 0;
  }
  void getConfig(CAsyncAddress* address) override { *address = CAsyncAddress(); }
  UINT portNumber() override { return 1; }

  ~CMemoryChannel() override {
    // Frees just the packets nobody took. No lock is held, so the threads using the channel must
    // have ended first.
    for (CAsyncPacket* p : sent_) delete p;
  }

  void feed(const std::vector<BYTE>& bytes) {
    std::lock_guard<std::mutex> hold(m_);
    in_.insert(in_.end(), bytes.begin(), bytes.end());
    cv_.notify_all();
  }
  void feed(const CAsyncPacket& p) { feed(frameOf(p)); }
  void hangUp() {
    std::lock_guard<std::mutex> hold(m_);
    hungUp_ = true;
    cv_.notify_all();
  }
  void setHoldWrites(bool on) {
    std::lock_guard<std::mutex> hold(m_);
    holdWrites_ = on;
    cv_.notify_all();
  }
  void setFailWrites(bool on) {
    std::lock_guard<std::mutex> hold(m_);
    // No wake-up is needed, since no wait depends on this flag; a write reads it once it is past
    // the hold.
    failWrites_ = on;
  }
  // Packets written so far, taken by the caller.
  std::vector<CAsyncPacket*> takeSent() {
    std::lock_guard<std::mutex> hold(m_);
    std::vector<CAsyncPacket*> out;
    // The swap hands over ownership: the caller deletes the packets, and sentCount() starts again
    // from 0.
    out.swap(sent_);
    return out;
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> hold(m_);
    return sent_.size();
  }
  int writes() {
    std::lock_guard<std::mutex> hold(m_);
    return writes_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<BYTE> in_;
  bool aborted_ = false, hungUp_ = false, holdWrites_ = false, failWrites_ = false;
  CFrameAssembler assembler_;
  std::vector<CAsyncPacket*> sent_;
  int writes_ = 0;
};
