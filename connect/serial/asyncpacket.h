// What crosses the serial line: packets, each sent as one frame.
//
// Frame: DLE STX, the stuffed body, DLE ETX, the stuffed CRC-16/XMODEM of
// the body (high byte first), DLE EOT. DLE, XON and XOFF in the body or CRC
// are sent as DLE DLE, DLE 'Q', DLE 'S', so a modem's software flow control
// never sees its own characters.
#pragma once

#include "platform/base/wintypes.h"

constexpr BYTE kDle = 0x10;
constexpr BYTE kStx = 0x02;
constexpr BYTE kEtx = 0x03;
constexpr BYTE kEot = 0x04;
constexpr int kDataPacketMax = 512;
// Body and CRC of the longest frame: type, sub-session, sequence, data, CRC.
constexpr int kFrameBodyMax = 4 + kDataPacketMax + 2;  // 518
// What the receiver collects before it gives up on a frame.
constexpr int kFrameCollectMax = 524;
constexpr int kFrameBufferSize = 1048;

// The events that announce each received packet type.
enum : WORD {
  kEvAckReceived = 3001,
  kEvNakReceived = 3002,
  kEvCallReceived = 3003,
  kEvDataReceived = 3004,
  kEvAcceptReceived = 3005,
  kEvRejectReceived = 3006,
  kEvHangupReceived = 3007,
  kEvSyncReceived = 3008,
};

WORD crc16Update(const BYTE* bytes, int count);

class CAsyncPacket {
 public:
  explicit CAsyncPacket(char type) : type(type) {}
  virtual ~CAsyncPacket() = default;
  // Writes the whole frame into buffer (at least kFrameBufferSize bytes)
  // and returns its length.
  int buildFrame(BYTE* buffer) const;
  // The body before stuffing; returns its length.
  virtual int body(BYTE* out) const;

  char type;
};

class CAsyncCallPacket : public CAsyncPacket {
 public:
  explicit CAsyncCallPacket(WORD version = 2) : CAsyncPacket('C'), version(version) {}
  int body(BYTE* out) const override;
  WORD version;
};

class CAsyncAcceptCallPacket : public CAsyncPacket {
 public:
  CAsyncAcceptCallPacket() : CAsyncPacket('A') {}
};
class CAsyncRejectCallPacket : public CAsyncPacket {
 public:
  CAsyncRejectCallPacket() : CAsyncPacket('R') {}
};
class CAsyncHangupPacket : public CAsyncPacket {
 public:
  CAsyncHangupPacket() : CAsyncPacket('H') {}
};

class CAsyncSeqPacket : public CAsyncPacket {
 public:
  CAsyncSeqPacket(char type, WORD seq, BYTE subSession) : CAsyncPacket(type), seq(seq), subSession(subSession) {}
  int body(BYTE* out) const override;
  WORD seq;
  BYTE subSession;
};

class CAsyncDataPacket : public CAsyncSeqPacket {
 public:
  CAsyncDataPacket() : CAsyncSeqPacket('D', 0, 0) {}
  CAsyncDataPacket(const CAsyncDataPacket& other) = default;
  int body(BYTE* out) const override;
  BYTE data[kDataPacketMax] = {};
  WORD length = 0;
};

class CAsyncAckPacket : public CAsyncSeqPacket {
 public:
  CAsyncAckPacket(WORD seq = 0, BYTE subSession = 0) : CAsyncSeqPacket('+', seq, subSession) {}
};
class CAsyncNakPacket : public CAsyncSeqPacket {
 public:
  CAsyncNakPacket(WORD seq = 0, BYTE subSession = 0) : CAsyncSeqPacket('-', seq, subSession) {}
};
class CAsyncSyncPacket : public CAsyncSeqPacket {
 public:
  CAsyncSyncPacket(WORD seq = 0, BYTE subSession = 0) : CAsyncSeqPacket('S', seq, subSession) {}
};

// The receive side: raw line bytes in, checked frames out.
class CFrameAssembler {
 public:
  enum Result { kNeedMore = -1 };
  // Feeds one raw byte. Returns kNeedMore while a frame is incomplete, 0
  // when a frame has been collected (body() and bodyLength() hold it with
  // its CRC), or 10 when it grew too long (dropped, back to hunting).
  int feed(BYTE raw);
  // 0, 11 (bad CRC) or 12 (too short) for the frame just collected.
  int checkCrc() const;
  const BYTE* frame() const { return frame_; }
  int frameLength() const { return length_; }
  void reset();

 private:
  enum Symbol { kData, kStart, kEndBody, kEndFrame };
  bool unstuff(BYTE raw, Symbol& symbol, BYTE& value);

  enum State { kHunting, kBody, kCrc } state_ = kHunting;
  bool loneDle_ = false;
  BYTE frame_[kFrameCollectMax] = {};
  int length_ = 0;
};

// Decodes a checked frame (body and CRC, as collected) into a packet and
// the event that announces it; null when the type is unknown or a data
// part does not fit a data packet (both traced).
CAsyncPacket* parsePacket(const BYTE* frame, int length, WORD* eventId);
