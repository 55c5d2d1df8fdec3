#include "transports/core/framereader.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace tcore {

namespace {

// Size classes of 64 << k bytes, up to the largest frame; a buffer's class
// sits in a header before the bytes handed out.
constexpr int kClasses = 10;  // 64 .. 32768
constexpr size_t kHeader = 16;
constexpr size_t kKeptPerClass = 128;
static_assert((size_t(64) << (kClasses - 1)) >= kFrameMax + 1, "the largest class holds a whole frame");

struct Pool {
  std::mutex mu;
  std::vector<uint8_t*> kept[kClasses];
};

Pool& pool() {
  static Pool* p = new Pool;  // outlives every thread that may give a buffer back
  return *p;
}

int classOf(size_t size) {
  int c = 0;
  while (c < kClasses && (size_t(64) << c) < size) c++;
  return c;  // kClasses: larger than any class
}

uint32_t getLe32(const uint8_t* p) {
  return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void putLe32(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
}  // namespace

uint8_t* takePacket(size_t size) {
  const int c = classOf(size ? size : 1);
  if (c < kClasses) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mu);
    if (!p.kept[c].empty()) {
      uint8_t* b = p.kept[c].back();
      p.kept[c].pop_back();
      return b;
    }
  }
  const size_t room = c < kClasses ? size_t(64) << c : size;
  uint8_t* raw = static_cast<uint8_t*>(std::malloc(kHeader + room));
  if (!raw) return nullptr;
  std::memcpy(raw, &room, sizeof room);
  return raw + kHeader;
}

size_t packetRoom(const uint8_t* packet) {
  size_t room;
  std::memcpy(&room, packet - kHeader, sizeof room);
  return room;
}

void givePacket(uint8_t* packet) {
  if (!packet) return;
  const size_t room = packetRoom(packet);
  const int c = classOf(room);
  if (c < kClasses && (size_t(64) << c) == room) {
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mu);
    if (p.kept[c].size() < kKeptPerClass) {
      try {
        p.kept[c].push_back(packet);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  std::free(packet - kHeader);
}

void encodeFrame(const uint8_t* payload, size_t length, uint8_t* out) {
  putLe32(out, (uint32_t)(length + 4));
  if (length) std::memcpy(out + 4, payload, length);
  out[4 + length] = kFrameTrailer;
}

void frameSlice(const uint8_t* payload, size_t length, size_t at, size_t n, uint8_t* out) {
  uint8_t head[4];
  putLe32(head, (uint32_t)(length + 4));
  const size_t end = at + n;
  while (at < 4 && at < end) *out++ = head[at++];
  if (at < 4 + length && at < end) {
    size_t take = (end < 4 + length ? end : 4 + length) - at;
    std::memcpy(out, payload + (at - 4), take);
    out += take;
    at += take;
  }
  if (at == 4 + length && at < end) *out = kFrameTrailer;
}

FrameReader::~FrameReader() { givePacket(buf_); }

void FrameReader::reset() {
  givePacket(buf_);
  buf_ = nullptr;
  size_ = cnt_ = msgLen_ = 0;
}

bool FrameReader::ensure(size_t size) {
  if (size <= size_) return true;
  uint8_t* grown = takePacket(size);
  if (!grown) return false;
  if (cnt_) std::memcpy(grown, buf_, cnt_);
  givePacket(buf_);
  buf_ = grown;
  size_ = packetRoom(grown);
  return true;
}

uint8_t* FrameReader::readSpace(size_t* want) {
  if (!buf_ && !ensure(kInitialReadBuffer)) {
    *want = 0;
    return nullptr;
  }
  if (raw_)
    *want = 4 - cnt_;
  else
    *want = msgLen_ ? msgLen_ - cnt_ : 4 - cnt_;
  return buf_ + cnt_;
}

FrameReader::Result FrameReader::takePrefix() {
  uint32_t prefix = getLe32(buf_);
  // The prefix counts itself; below 4 the frame would be shorter than its
  // own length field, above the cap it cannot be a frame of ours.
  if (prefix < 4 || (size_t)prefix + 1 > kFrameMax) return kBadLength;
  msgLen_ = (size_t)prefix + 1;
  return ensure(msgLen_) ? kOk : kNoMemory;
}

FrameReader::Result FrameReader::deliver(Sink sink, void* context) {
  if (raw_) {
    // Unframed: every 4 bytes are a packet of their own.
    uint8_t* packet = takePacket(8);
    if (!packet) return kNoMemory;
    putLe32(packet, 4);
    std::memcpy(packet + 4, buf_, 4);
    cnt_ = 0;
    givePacket(buf_);
    buf_ = nullptr;
    size_ = 0;
    if (!sink(packet, 4, context)) {
      givePacket(packet);
      return kRefused;
    }
    return kOk;
  }
  // The length comes from the prefix alone; the trailer byte is not looked at.
  size_t payload = msgLen_ - 5;
  putLe32(buf_, (uint32_t)payload);
  uint8_t* packet;
  if (cnt_ == msgLen_) {
    // The buffer holds this frame alone: it becomes the packet.
    packet = buf_;
    buf_ = nullptr;
    size_ = cnt_ = msgLen_ = 0;
  } else {
    packet = takePacket(payload + 4);
    if (!packet) return kNoMemory;
    std::memcpy(packet, buf_, payload + 4);
    std::memmove(buf_, buf_ + msgLen_, cnt_ - msgLen_);
    cnt_ -= msgLen_;
    msgLen_ = 0;
  }
  if (!sink(packet, payload, context)) {
    givePacket(packet);
    return kRefused;
  }
  return kOk;
}

FrameReader::Result FrameReader::commit(size_t n, Sink sink, void* context) {
  cnt_ += n;
  for (;;) {
    if (raw_) {
      if (cnt_ < 4) return kOk;
    } else {
      if (!msgLen_) {
        if (cnt_ < 4) return kOk;
        Result r = takePrefix();
        if (r != kOk) return r;
      }
      if (cnt_ < msgLen_) return kOk;
    }
    Result r = deliver(sink, context);
    if (r != kOk) return r;
    if (!buf_) return kOk;
    if (cnt_ == 0) {
      // Nothing left of the stream: the buffer is given back between frames.
      reset();
      return kOk;
    }
  }
}

FrameReader::Result FrameReader::feed(const uint8_t* data, size_t n, Sink sink, void* context) {
  while (n > 0) {
    if (!raw_ && cnt_ == 0 && n >= 4) {
      // A frame begins with its whole prefix at hand: its buffer is had at
      // its size at once, and a frame that is all here is copied only once.
      uint32_t prefix = getLe32(data);
      if (prefix < 4 || (size_t)prefix + 1 > kFrameMax) return kBadLength;
      size_t len = (size_t)prefix + 1;
      if (n < len) {
        if (!ensure(len)) return kNoMemory;
        std::memcpy(buf_, data, n);
        cnt_ = n;
        msgLen_ = len;
        return kOk;
      }
      size_t payload = len - 5;
      uint8_t* packet = takePacket(payload + 4);
      if (!packet) return kNoMemory;
      putLe32(packet, (uint32_t)payload);
      std::memcpy(packet + 4, data + 4, payload);
      if (!sink(packet, payload, context)) {
        givePacket(packet);
        return kRefused;
      }
      data += len;
      n -= len;
      continue;
    }
    size_t want;
    uint8_t* space = readSpace(&want);
    if (!space) return kNoMemory;
    size_t take = want < n ? want : n;
    std::memcpy(space, data, take);
    data += take;
    n -= take;
    Result r = commit(take, sink, context);
    if (r != kOk) return r;
  }
  return kOk;
}

}  // namespace tcore
