// The byte streams of the segment's sessions (NetBIOS sessions, Vines
// connections): buffers handed over are kept for the next ones, so a stream
// costs no trip to the heap, and a queue of them goes out in gathered writes
// from a writer thread of their own.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

class SpinWait;

namespace segment {

using Buffer = std::vector<unsigned char>;

// Bytes waiting to be written: a message's length (what is left of it),
// then bytes of the stand-in's own, then bytes the sender keeps until its
// send completes, so that those are never copied.
struct OutPiece {
  unsigned char head[4] = {};
  size_t headLen = 0;
  Buffer own;
  const unsigned char* body = nullptr;
  size_t bodyLen = 0;
  size_t size() const { return headLen + own.size() + bodyLen; }
};
using OutQueue = std::deque<OutPiece>;

// Sends closer together than this make a stream, which the writers write
// together rather than one send at a time.
constexpr uint64_t kStreamGapNs = 20000;
uint64_t steadyNs();

// How a thread that writes (or reads) for others is woken: the waker makes
// no system call while the thread is awake.
class Waker {
 public:
  Waker();
  void wake();
  // Before the thread looks for work: wakes from now on are for what comes next.
  void clear() { pending_.store(false); }
  bool pending() const { return pending_.load(std::memory_order_relaxed); }
  // Sleeps until woken or until one of fds is ready; fds[0] is left for the
  // waker's own. A woken thread that was busy a moment ago looks again for
  // a while before it sleeps, unless spin is false.
  void sleep(std::vector<pollfd>& fds, SpinWait& spinner, bool spin);

 private:
  int fd_ = -1;
  std::atomic<bool> pending_{false};
  std::atomic<bool> asleep_{false};
};

// Gives a buffer back for reuse (left empty); safe from any thread.
void keepSpare(Buffer& v);
// A kept buffer (or a new one) holding a copy of the bytes.
Buffer spareCopy(const void* data, size_t len);
// Queues a message: what is left of its length (head), then its body, kept
// (copied) when keep is true, else written from where it is.
void queueMessage(OutQueue& q, const void* head, size_t headLen, const void* body, size_t bodyLen, bool keep);

// Received bytes are read into chunks; the messages cut from a chunk share
// it, and it goes back to the spares when the last of them is let go, so a
// message is never copied on its way in.
struct Chunk {
  explicit Chunk(size_t n) : bytes(new unsigned char[n]), cap(n) {}
  std::unique_ptr<unsigned char[]> bytes;
  size_t cap;
};
class Slice {
 public:
  Slice() = default;
  Slice(std::shared_ptr<Chunk> chunk, const unsigned char* data, size_t size)
      : chunk_(std::move(chunk)), data_(data), size_(size) {}
  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  std::shared_ptr<Chunk> chunk_;
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

// A stream's bytes on their way in: read into a chunk, cut into messages
// (each a 4-byte length, then its bytes), the rest kept for the next read.
class StreamIn {
 public:
  // Reads what the socket has (at most the room of a chunk): bytes read, 0
  // when the peer closed, -1 with errno set.
  ssize_t read(int fd, uint32_t max);
  // Moves the whole messages read so far to out; bad is set at a length
  // above max, where the cutting stops.
  void cut(uint32_t max, std::vector<Slice>& out, bool& bad);
  // The bytes not yet cut, for what comes before the messages (a greeting).
  const unsigned char* data() const { return chunk_ ? chunk_->bytes.get() + start_ : nullptr; }
  size_t size() const { return len_; }
  // Whether the last read filled all the room it had: more is likely waiting.
  bool filled() const { return filled_; }
  void consume(size_t n) {
    start_ += n;
    len_ -= n;
  }

 private:
  std::shared_ptr<Chunk> chunk_;
  size_t start_ = 0, len_ = 0;
  bool filled_ = false;
};

// Closes the sockets of ended connections, all but busy (the one a writer
// is writing to outside the lock) and reading (the one the UI thread reads
// outside it), which stay for the next call.
void closeDead(std::vector<int>& dead, int busy, int reading = -1);

// Writes the queue from sent on until it is written or the socket takes no
// more; written buffers are kept for reuse. Bytes written, or -1 when the
// connection broke.
ssize_t writeQueue(int fd, OutQueue& q, size_t& sent);

}  // namespace segment
