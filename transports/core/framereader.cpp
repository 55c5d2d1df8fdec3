#include "transports/core/framereader.h"

#include <cstdlib>
#include <cstring>

namespace tcore {

namespace {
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

void encodeFrame(const uint8_t* payload, size_t length, uint8_t* out) {
  putLe32(out, (uint32_t)(length + 4));
  if (length) std::memcpy(out + 4, payload, length);
  out[4 + length] = kFrameTrailer;
}

FrameReader::~FrameReader() { std::free(buf_); }

void FrameReader::reset() {
  std::free(buf_);
  buf_ = nullptr;
  size_ = cnt_ = msgLen_ = 0;
}

bool FrameReader::ensure(size_t size) {
  if (size <= size_) return true;
  uint8_t* grown = static_cast<uint8_t*>(std::realloc(buf_, size));
  if (!grown) return false;
  buf_ = grown;
  size_ = size;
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
    uint8_t* packet = static_cast<uint8_t*>(std::malloc(8));
    if (!packet) return kNoMemory;
    putLe32(packet, 4);
    std::memcpy(packet + 4, buf_, 4);
    cnt_ = 0;
    std::free(buf_);
    buf_ = nullptr;
    size_ = 0;
    if (!sink(packet, 4, context)) {
      std::free(packet);
      return kRefused;
    }
    return kOk;
  }
  if (buf_[msgLen_ - 1] != kFrameTrailer) return kBadTrailer;
  size_t payload = msgLen_ - 5;
  putLe32(buf_, (uint32_t)payload);
  uint8_t* packet;
  if (cnt_ == msgLen_) {
    // The buffer holds this frame alone: it becomes the packet.
    packet = buf_;
    buf_ = nullptr;
    size_ = cnt_ = msgLen_ = 0;
  } else {
    packet = static_cast<uint8_t*>(std::malloc(payload + 4));
    if (!packet) return kNoMemory;
    std::memcpy(packet, buf_, payload + 4);
    std::memmove(buf_, buf_ + msgLen_, cnt_ - msgLen_);
    cnt_ -= msgLen_;
    msgLen_ = 0;
  }
  if (!sink(packet, payload, context)) {
    std::free(packet);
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
      if (data[len - 1] != kFrameTrailer) return kBadTrailer;
      size_t payload = len - 5;
      uint8_t* packet = static_cast<uint8_t*>(std::malloc(payload + 4));
      if (!packet) return kNoMemory;
      putLe32(packet, (uint32_t)payload);
      std::memcpy(packet + 4, data + 4, payload);
      if (!sink(packet, payload, context)) {
        std::free(packet);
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
