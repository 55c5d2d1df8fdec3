/*
 * Moves length-prefixed messages over stream sockets while reusing buffers on both sides. Outgoing
 * messages wait in a queue that writeQueue sends in gathered writes, passing owned buffers to
 * keepSpare for spareCopy to draw on. Incoming bytes go into pooled chunks, from which StreamIn
 * cuts slices that share the chunk. Waker lets one thread sleep until another has work for it. The
 * pools have their own mutexes, but a queue or a StreamIn has none, so its users must not touch it
 * at the same time.
 */
#include "platform/winsock/segstream.h"

#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "platform/base/spinwait.h"

namespace segment {

namespace {

// Their own lock: the engines fill them outside the interfaces' locks.
std::mutex& gSpareMu = *new std::mutex;
// Allocated and never deleted, so a thread that ends late in the program's exit can still return
// its spares.
std::vector<Buffer>& gSpares = *new std::vector<Buffer>;
constexpr size_t kSparesMax = 512;

// Each thread keeps a few spares of its own and trades them with the shared
// ones in batches, so that the threads handing a stream's buffers to each
// other seldom meet on the lock.
constexpr size_t kBatch = 16;
struct LocalSpares {
  std::vector<Buffer> list;
  ~LocalSpares() {
    std::lock_guard<std::mutex> lock(gSpareMu);
    for (Buffer& v : list)
      if (gSpares.size() < kSparesMax) gSpares.push_back(std::move(v));
  }
};
thread_local LocalSpares tSpares;

}  // namespace

Waker::Waker() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// pending_ is set before asleep_ is read, while sleep sets asleep_ before it reads pending_. At
// least one side therefore sees the other, and no wake is lost; swapping either pair would break
// that.
void Waker::wake() {
  pending_.store(true);
  if (asleep_.load()) {
    uint64_t one = 1;
    if (::write(fd_, &one, sizeof one) < 0) {
    }
  }
}

// fds needs at least one entry, since fds[0] is overwritten. pending_ is left set: without a
// clear() before the next look for work, the following sleep returns at once.
void Waker::sleep(std::vector<pollfd>& fds, SpinWait& spinner, bool spin) {
  fds[0] = pollfd{fd_, POLLIN, 0};
  if (!spin || !spinner.spin([this] { return pending(); })) {
    asleep_.store(true);
    // Seen after asleep_ is set, or the waker sees asleep_ and writes.
    if (!pending_.load()) ::poll(fds.data(), fds.size(), -1);
    asleep_.store(false);
    uint64_t v;
    // Empties the event counter, as a count left over would end the next poll at once. The
    // descriptor is non-blocking, so the loop stops when nothing is left.
    while (::read(fd_, &v, sizeof v) > 0) {
    }
  }
  spinner.done();
}

uint64_t steadyNs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

void keepSpare(Buffer& v) {
  // Buffers without storage or above 64 KiB are left with the caller, so the spares never hold on
  // to large blocks.
  if (!v.capacity() || v.capacity() > 65536) return;
  v.clear();
  std::vector<Buffer>& local = tSpares.list;
  local.push_back(std::move(v));
  // At 32 local spares, 16 go to the shared list and 16 stay. Those that find the shared list full
  // are freed by pop_back.
  if (local.size() < 2 * kBatch) return;
  std::lock_guard<std::mutex> lock(gSpareMu);
  for (size_t i = 0; i < kBatch; i++) {
    if (gSpares.size() < kSparesMax) gSpares.push_back(std::move(local.back()));
    local.pop_back();
  }
}

Buffer spareCopy(const void* data, size_t len) {
  std::vector<Buffer>& local = tSpares.list;
  if (local.empty()) {
    std::lock_guard<std::mutex> lock(gSpareMu);
    for (size_t i = 0; i < kBatch && !gSpares.empty(); i++) {
      local.push_back(std::move(gSpares.back()));
      gSpares.pop_back();
    }
  }
  Buffer v;
  if (!local.empty()) {
    v = std::move(local.back());
    local.pop_back();
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  // assign reuses the spare's storage when it is large enough and allocates otherwise.
  v.assign(p, p + len);
  return v;
}

void queueMessage(OutQueue& q, const void* head, size_t headLen, const void* body, size_t bodyLen, bool keep) {
  OutPiece p;
  // headLen must be at most 4, the size of OutPiece::head.
  std::memcpy(p.head, head, headLen);
  p.headLen = headLen;
  if (keep) {
    p.own = spareCopy(body, bodyLen);
  } else {
    p.body = static_cast<const unsigned char*>(body);
    p.bodyLen = bodyLen;
  }
  q.push_back(std::move(p));
}

namespace {

constexpr size_t kChunk = 65536;
// A read is worth making into the rest of a chunk only while this much is left.
constexpr size_t kRoomMin = 16384;

std::mutex& gChunkMu = *new std::mutex;
std::vector<Chunk*>& gChunks = *new std::vector<Chunk*>;

std::shared_ptr<Chunk> newChunk(size_t n) {
  Chunk* c = nullptr;
  if (n == kChunk) {
    std::lock_guard<std::mutex> lock(gChunkMu);
    if (!gChunks.empty()) {
      c = gChunks.back();
      gChunks.pop_back();
    }
  }
  if (!c) c = new Chunk(n);
  return std::shared_ptr<Chunk>(c, [](Chunk* done) {
    // Only chunks of the standard size are pooled, at most 64 of them (4 MiB); larger ones are
    // freed. This runs in whichever thread drops the last reference.
    if (done->cap == kChunk) {
      std::lock_guard<std::mutex> lock(gChunkMu);
      if (gChunks.size() < 64) {
        gChunks.push_back(done);
        return;
      }
    }
    delete done;
  });
}

}  // namespace

ssize_t StreamIn::read(int fd, uint32_t max) {
  // Room for the whole of the message begun, and for a read worth making.
  size_t need = kChunk;
  if (len_ >= 4) {
    uint32_t m;
    std::memcpy(&m, data(), 4);
    // A pending message of 100000 bytes asks for 100004, so that it ends up contiguous in one
    // chunk.
    if (m <= max && 4 + (size_t)m > need) need = 4 + (size_t)m;
  }
  const size_t end = start_ + len_;
  // Slices may still share the old chunk, so its bytes are never shifted down; a new chunk is
  // taken instead. With 1000 bytes cut from a standard chunk, 64536 remain, less than need, and it
  // is replaced.
  if (!chunk_ || chunk_->cap - end < kRoomMin || chunk_->cap - start_ < need) {
    // Leaves room for a read behind the bytes held: 65000 held bytes give a chunk of 81384. Room
    // is thus never 0, and a recv result of 0 can only mean that the peer closed.
    std::shared_ptr<Chunk> next = newChunk(need < len_ + kRoomMin ? len_ + kRoomMin : need);
    if (len_) std::memcpy(next->bytes.get(), data(), len_);
    chunk_ = std::move(next);
    start_ = 0;
  }
  unsigned char* into = chunk_->bytes.get() + start_ + len_;
  const size_t room = chunk_->cap - start_ - len_;
  const ssize_t n = ::recv(fd, into, room, MSG_DONTWAIT);
  filled_ = n > 0 && (size_t)n == room;
  if (n > 0) len_ += (size_t)n;
  return n;
}

void StreamIn::cut(uint32_t max, std::vector<Slice>& out, bool& bad) {
  bad = false;
  while (len_ >= 4) {
    uint32_t m;
    std::memcpy(&m, data(), 4);
    if (m > max) {
      // The messages before the bad length are already in out, and the length itself stays
      // unconsumed.
      bad = true;
      return;
    }
    // With 10 bytes held and a first length of 3, 7 are consumed and the remaining 3 wait for the
    // next read.
    if (len_ - 4 < m) return;
    out.emplace_back(chunk_, data() + 4, m);
    consume(4 + (size_t)m);
  }
}


void closeDead(std::vector<int>& dead, int busy, int reading) {
  size_t kept = 0;
  // Survivors are packed to the front in place; kept never passes the element being read.
  for (int fd : dead)
    if (fd == busy || fd == reading)
      dead[kept++] = fd;
    else
      ::close(fd);
  dead.resize(kept);
}

// sent counts the bytes of the front piece already written, and must be kept with the queue
// between calls.
ssize_t writeQueue(int fd, OutQueue& q, size_t& sent) {
  ssize_t total = 0;
  while (!q.empty()) {
    iovec iov[64];
    size_t k = 0;
    size_t skip = sent;  // within the first piece
    for (const OutPiece& p : q) {
      // A piece may need three entries, so gathering stops when fewer are free.
      if (k + 3 > 64) break;
      const std::pair<const unsigned char*, size_t> parts[3] = {
          {p.head, p.headLen}, {p.own.data(), p.own.size()}, {p.body, p.bodyLen}};
      for (const auto& [base, len] : parts) {
        // Also drops empty parts. With sent 10, a 4-byte head and a 100-byte body, the head is
        // skipped and the body starts at 6 with 94 bytes left.
        if (skip >= len) {
          skip -= len;
          continue;
        }
        iov[k].iov_base = const_cast<unsigned char*>(base) + skip;
        iov[k].iov_len = len - skip;
        skip = 0;
        k++;
      }
    }
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = k;
    ssize_t n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    total += n;
    size_t left = (size_t)n;
    // If 250 bytes went out of three 104-byte pieces, two are popped and sent becomes 42 for the
    // third.
    while (left && !q.empty()) {
      size_t rest = q.front().size() - sent;
      if (left < rest) {
        sent += left;
        break;
      }
      left -= rest;
      keepSpare(q.front().own);
      q.pop_front();
      sent = 0;
    }
  }
  return total;
}

}  // namespace segment
