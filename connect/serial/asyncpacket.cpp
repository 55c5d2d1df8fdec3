/*
 * Builds and takes apart the frames that carry packets over a serial line. buildFrame() gets the
 * packet's bytes from the virtual body(), escapes them and adds markers and a CRC. On the
 * receiving side feed() takes one raw byte at a time and returns 0 when a frame is complete;
 * checkCrc() then judges the collected bytes, and parsePacket() turns them into a packet object.
 * The order matters, since parsePacket() does not check the CRC and the next frame overwrites the
 * collected bytes.
 */
#include "connect/serial/asyncpacket.h"

#include <cstring>

#include "connect/asynctrace.h"

namespace {
struct CrcTable {
  WORD v[256];
  constexpr CrcTable() : v() {
    for (int i = 0; i < 256; ++i) {
      WORD c = WORD(i << 8);
      // An entry is what eight shifts of the byte leave, top bit first. For i = 1 the bit reaches
      // 0x8000 after seven shifts, and the eighth drops it and leaves 0x1021.
      for (int b = 0; b < 8; ++b) c = WORD((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
      v[i] = c;
    }
  }
};
constexpr CrcTable kCrc;

// 0x11 and 0x13 are XON and XOFF, which flow control could swallow, so 0x11 travels as DLE 0x51. A
// DLE is doubled, so it cannot pass for a marker.
inline void stuffByte(BYTE*& out, BYTE b) {
  if (b == kDle || b == 0x11 || b == 0x13) {
    *out++ = kDle;
    *out++ = b == kDle ? kDle : BYTE(b + 0x40);
  } else {
    *out++ = b;
  }
}
}  // namespace

WORD crc16Update(const BYTE* bytes, int count) {
  WORD crc = 0;
  for (int i = 0; i < count; ++i) crc = WORD((crc << 8) ^ kCrc.v[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

int CAsyncPacket::body(BYTE* out) const {
  out[0] = BYTE(type);
  return 1;
}

int CAsyncCallPacket::body(BYTE* out) const {
  out[0] = BYTE(type);
  out[1] = BYTE(version >> 8);
  out[2] = BYTE(version);
  return 3;
}

int CAsyncSeqPacket::body(BYTE* out) const {
  out[0] = BYTE(type);
  out[1] = subSession;
  out[2] = BYTE(seq >> 8);
  out[3] = BYTE(seq);
  return 4;
}

int CAsyncDataPacket::body(BYTE* out) const {
  CAsyncSeqPacket::body(out);
  int n = length > kDataPacketMax ? kDataPacketMax : length;
  std::memcpy(out + 4, data, size_t(n));
  return 4 + n;
}

// buffer must hold the worst case, with every byte escaped: 516 body bytes make 1032, the CRC 4
// and the three markers 6, together 1042.
int CAsyncPacket::buildFrame(BYTE* buffer) const {
  BYTE raw[4 + kDataPacketMax];
  int n = body(raw);
  BYTE* out = buffer;
  *out++ = kDle;
  *out++ = kStx;
  for (int i = 0; i < n; ++i) stuffByte(out, raw[i]);
  *out++ = kDle;
  *out++ = kEtx;
  // The CRC covers the body before escaping, because the receiver checks it after unescaping.
  WORD crc = crc16Update(raw, n);
  stuffByte(out, BYTE(crc >> 8));
  stuffByte(out, BYTE(crc));
  *out++ = kDle;
  *out++ = kEot;
  return int(out - buffer);
}

bool CFrameAssembler::unstuff(BYTE raw, Symbol& symbol, BYTE& value) {
  if (loneDle_) {
    loneDle_ = false;
    symbol = kData;
    switch (raw) {
      case kStx: symbol = kStart; break;
      case kEtx: symbol = kEndBody; break;
      case kEot: symbol = kEndFrame; break;
      case 0x51: value = 0x11; break;
      case 0x53: value = 0x13; break;
      default: value = raw; break;
    }
    return true;
  }
  if (raw == kDle) {
    loneDle_ = true;
    return false;
  }
  symbol = kData;
  value = raw;
  return true;
}

void CFrameAssembler::reset() {
  state_ = kHunting;
  loneDle_ = false;
  length_ = 0;
}

int CFrameAssembler::feed(BYTE raw) {
  Symbol symbol;
  BYTE value = 0;
  if (!unstuff(raw, symbol, value)) return kNeedMore;
  // A start marker begins a new frame in any state, so a frame cut short does not spoil the next
  // one.
  if (symbol == kStart) {
    length_ = 0;
    state_ = kBody;
    return kNeedMore;
  }
  switch (state_) {
    case kHunting: return kNeedMore;
    case kBody:
      if (symbol == kEndBody) {
        state_ = kCrc;
        return kNeedMore;
      }
      break;
    case kCrc:
      if (symbol == kEndFrame) {
        state_ = kHunting;
        // length_ is kept, as checkCrc() and the parser still need the collected bytes.
        return 0;
      }
      break;
  }
  // A marker out of place is kept as data: its CRC check fails.
  if (symbol == kEndBody) value = kEtx;
  if (symbol == kEndFrame) value = kEot;
  if (length_ == kFrameCollectMax) {
    state_ = kHunting;
    length_ = 0;
    return 10;
  }
  frame_[length_++] = value;
  return kNeedMore;
}

int CFrameAssembler::checkCrc() const {
  // The shortest frame is a type byte and the two CRC bytes.
  if (length_ < 3) return 12;
  WORD want = WORD((frame_[length_ - 2] << 8) | frame_[length_ - 1]);
  return crc16Update(frame_, length_ - 2) == want ? 0 : 11;
}

// Returns a new packet that the caller owns, or null with eventId untouched.
CAsyncPacket* parsePacket(const BYTE* frame, int length, WORD* eventId) {
  int n = length - 2;  // the CRC is not part of the body
  if (n < 1) return nullptr;
  int pos = 1;
  auto readSeq = [&](CAsyncSeqPacket* p) {
    if (pos < n) p->subSession = frame[pos++];
    if (pos + 1 < n) {
      p->seq = WORD((frame[pos] << 8) | frame[pos + 1]);
      pos += 2;
    }
    return p;
  };
  switch (char(frame[0])) {
    case '+': *eventId = kEvAckReceived; return readSeq(new CAsyncAckPacket);
    case '-': *eventId = kEvNakReceived; return readSeq(new CAsyncNakPacket);
    case 'S': *eventId = kEvSyncReceived; return readSeq(new CAsyncSyncPacket);
    case 'A': *eventId = kEvAcceptReceived; return new CAsyncAcceptCallPacket;
    case 'R': *eventId = kEvRejectReceived; return new CAsyncRejectCallPacket;
    case 'H': *eventId = kEvHangupReceived; return new CAsyncHangupPacket;
    case 'C': {
      auto* p = new CAsyncCallPacket(0);
      if (n >= 3) p->version = WORD((frame[1] << 8) | frame[2]);
      *eventId = kEvCallReceived;
      return p;
    }
    case 'D': {
      // A data part beyond a packet's 512 bytes cannot be held: the frame
      // is refused rather than written past the packet.
      if (n - 4 > kDataPacketMax) {
        asyncTraceError("Invalid packet length=%d", n - 4);
        return nullptr;
      }
      auto* p = new CAsyncDataPacket;
      readSeq(p);
      // Type, sub-session and sequence number take four bytes: a length of 10 gives n = 8 and 4
      // data bytes.
      p->length = WORD(n > 4 ? n - 4 : 0);
      std::memcpy(p->data, frame + 4, p->length);
      *eventId = kEvDataReceived;
      return p;
    }
    default:
      asyncTraceError("Invalid packet type=%c", frame[0]);
      return nullptr;
  }
}
