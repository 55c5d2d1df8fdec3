// The transport frame: u32 little-endian payload length + 4, the payload,
// the trailer byte 0xEA. FrameReader reassembles frames from a stream of
// bytes that may arrive in any pieces, and hands each complete frame on as a
// packet buffer (u32 payload length, then the payload).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tcore {

constexpr size_t kFrameMax = 0x7FFF;                // whole frame, prefix and trailer included
constexpr size_t kPayloadMax = kFrameMax - 5;       // 32762
constexpr uint8_t kFrameTrailer = 0xEA;
constexpr size_t kInitialReadBuffer = 1024;

// Writes the frame of a payload into out (payload length + 5 bytes).
void encodeFrame(const uint8_t* payload, size_t length, uint8_t* out);
// Writes bytes [at, at + n) of the payload's frame into out, for networks
// that cut a frame into pieces: each piece is filled from the payload
// itself, with no whole frame built first.
void frameSlice(const uint8_t* payload, size_t length, size_t at, size_t n, uint8_t* out);

// Packet buffers come from here and go back here. Buffers given back are
// kept for the next packets of their size: a stream of packets handed from
// the receiving thread to the window's thread and back then costs no trip
// to the heap, whose per-thread arenas would otherwise shrink and grow
// again with every batch. takePacket answers nullptr when out of memory.
uint8_t* takePacket(size_t size);
void givePacket(uint8_t* packet);
// The room of a buffer from takePacket (at least the size asked for).
size_t packetRoom(const uint8_t* packet);

class FrameReader {
 public:
  enum Result { kOk, kBadLength, kNoMemory, kRefused };
  // Takes a complete packet buffer (from takePacket, u32 length + payload),
  // or returns false to refuse it (the reader then gives it back).
  typedef bool (*Sink)(uint8_t* packet, size_t payloadLength, void* context);

  explicit FrameReader(bool raw = false) : raw_(raw) {}
  ~FrameReader();
  FrameReader(const FrameReader&) = delete;
  FrameReader& operator=(const FrameReader&) = delete;

  // Where the next read should land and how many bytes it may ask for:
  // exactly what the current prefix or frame still lacks, so a read never
  // crosses a frame. nullptr when no buffer could be had.
  uint8_t* readSpace(size_t* want);
  // The read put n bytes at readSpace(); complete frames go to the sink.
  Result commit(size_t n, Sink sink, void* context);
  // Bytes from anywhere, any amount: copied in and reassembled.
  Result feed(const uint8_t* data, size_t n, Sink sink, void* context);

  void reset();
  size_t held() const { return cnt_; }
  size_t frameLength() const { return msgLen_; }
  bool raw() const { return raw_; }
  void setRaw(bool raw) { raw_ = raw; }

 private:
  Result takePrefix();
  bool ensure(size_t size);
  Result deliver(Sink sink, void* context);

  bool raw_;
  uint8_t* buf_ = nullptr;
  size_t size_ = 0;
  size_t cnt_ = 0;     // bytes of the current frame held
  size_t msgLen_ = 0;  // whole frame length; 0 while the prefix is incomplete
};

}  // namespace tcore
