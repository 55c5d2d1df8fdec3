/*
 * Checks the byte format of the serial packets in both directions. Going out, frameOf turns a
 * packet into DLE STX, a stuffed body, DLE ETX, a stuffed CRC and DLE EOT. Coming in,
 * CFrameAssembler takes one byte at a time until a frame ends, checkCrc judges it, and parsePacket
 * builds a packet from the collected bytes and names its event. That order matters, because
 * parsePacket does not check the CRC itself.
 */
#include <gtest/gtest.h>

#include <memory>

#include "connect/serial/asyncpacket.h"
#include "tests/connect/serial/serialfixture.h"

namespace {

// Takes ints so that computed values such as crc >> 8 can stand in the list; a braced list of BYTE
// would reject them as narrowing.
std::vector<BYTE> bytes(std::initializer_list<int> list) {
  std::vector<BYTE> out;
  for (int b : list) out.push_back(BYTE(b));
  return out;
}

// Feeds raw bytes; returns each result other than "need more" with the
// frame collected at that point.
struct Fed {
  std::vector<int> results;
  std::vector<std::vector<BYTE>> frames;
};
Fed feedAll(CFrameAssembler& a, const std::vector<BYTE>& raw) {
  Fed f;
  for (BYTE b : raw) {
    int r = a.feed(b);
    if (r == CFrameAssembler::kNeedMore) continue;
    // A 0 from feed means only that a frame is complete, so the CRC verdict is recorded in its
    // place. In these tests 10 is too long, 11 a wrong CRC and 12 too short.
    f.results.push_back(r == 0 ? a.checkCrc() : r);
    // Copied at once, since the assembler goes on to collect the next frame.
    f.frames.emplace_back(a.frame(), a.frame() + a.frameLength());
  }
  return f;
}

TEST(Crc, XmodemCheckValue) {
  const char* text = "123456789";
  EXPECT_EQ(crc16Update(reinterpret_cast<const BYTE*>(text), 9), 0x31C3);
  // No bytes leave the starting value 0, and the null pointer is not read.
  EXPECT_EQ(crc16Update(nullptr, 0), 0);
}

TEST(Framing, KnownFrames) {
  CAsyncDataPacket data;
  data.seq = 0x1011;
  data.subSession = 0x13;
  data.length = 2;
  data.data[0] = 0x10;
  data.data[1] = 0x41;
  struct Case {
    const char* name;
    std::unique_ptr<CAsyncPacket> packet;
    std::vector<BYTE> frame;
  } cases[] = {
      {"accept", std::make_unique<CAsyncAcceptCallPacket>(), bytes({0x10, 0x02, 0x41, 0x10, 0x03, 0x58, 0xE5, 0x10, 0x04})},
      {"call v2", std::make_unique<CAsyncCallPacket>(2),
       bytes({0x10, 0x02, 0x43, 0x00, 0x02, 0x10, 0x03, 0x64, 0xBF, 0x10, 0x04})},
      {"ack 1/5", std::make_unique<CAsyncAckPacket>(5, 1),
       bytes({0x10, 0x02, 0x2B, 0x01, 0x00, 0x05, 0x10, 0x03, 0x4E, 0xC4, 0x10, 0x04})},
  };
  for (auto& c : cases) EXPECT_EQ(frameOf(*c.packet), c.frame) << c.name;

  // DLE, XON and XOFF in the body are stuffed; the CRC follows the same rule.
  std::vector<BYTE> f = frameOf(data);
  // Sub-session 0x13 goes out as 10 53, sequence 0x1011 as 10 10 10 51, and the first data byte as
  // 10 10. A DLE is doubled, while XON and XOFF follow a DLE with 0x40 added. These 11 bytes end
  // before the plain 0x41.
  std::vector<BYTE> head(f.begin(), f.begin() + 11);
  EXPECT_EQ(head, bytes({0x10, 0x02, 'D', 0x10, 0x53, 0x10, 0x10, 0x10, 0x51, 0x10, 0x10}));
}

TEST(Framing, CrcBytesAreStuffed) {
  // Data packets whose CRC high byte is DLE, and whose low byte is XON: the
  // CRC goes out stuffed, high byte first.
  struct Want {
    bool high;
    BYTE value;
    std::vector<BYTE> tail;  // what follows DLE ETX
  };
  for (Want w : {Want{true, 0x10, {}}, Want{false, 0x11, {}}}) {
    bool found = false;
    // Tries two-byte payloads until the CRC has the wanted byte in the wanted half.
    for (int v = 0; v < 0x10000 && !found; ++v) {
      CAsyncDataPacket p;
      p.length = 2;
      p.data[0] = BYTE(v >> 8);
      p.data[1] = BYTE(v);
      // The CRC is taken over the body before stuffing: type, sub-session, two sequence bytes,
      // then data.
      BYTE body[6] = {'D', 0, 0, 0, p.data[0], p.data[1]};
      WORD crc = crc16Update(body, 6);
      BYTE hi = BYTE(crc >> 8), lo = BYTE(crc);
      // The other CRC byte must need no stuffing. The tail is then exactly 7 bytes: DLE ETX, three
      // for the CRC, DLE EOT.
      bool plainOther = w.high ? (lo != 0x10 && lo != 0x11 && lo != 0x13) : (hi != 0x10 && hi != 0x11 && hi != 0x13);
      if ((w.high ? hi : lo) != w.value || !plainOther || p.data[0] == 0x10 || p.data[1] == 0x10) continue;
      found = true;
      std::vector<BYTE> f = frameOf(p);
      std::vector<BYTE> tail(f.end() - 7, f.end());
      std::vector<BYTE> want = w.high ? bytes({0x10, 0x03, 0x10, 0x10, lo, 0x10, 0x04})
                                      : bytes({0x10, 0x03, hi, 0x10, 0x51, 0x10, 0x04});
      EXPECT_EQ(tail, want) << v;
    }
    EXPECT_TRUE(found);
  }
}

TEST(Framing, RoundTripOfEveryType) {
  CAsyncDataPacket full;
  full.seq = 0x1113;
  full.subSession = 0x10;
  full.length = kDataPacketMax;
  // Fills the packet with DLE, XON and XOFF only, so each data byte takes two on the line. The
  // smallest possible frame is then 2 + 1 + 6 + 1024 + 2 + 2 + 2 = 1039 bytes, and a CRC with both
  // bytes stuffed makes it 1041.
  for (int i = 0; i < kDataPacketMax; ++i) full.data[i] = BYTE(i % 3 == 0 ? 0x10 : i % 3 == 1 ? 0x11 : 0x13);
  std::vector<BYTE> f = frameOf(full);
  // Every byte but the type stuffed, CRC included at most: within the buffer.
  EXPECT_GE(f.size(), 2u + 1 + 6 + 1024 + 2 + 2 + 2);
  EXPECT_LE(f.size(), size_t(kFrameBufferSize));

  struct Case {
    std::unique_ptr<CAsyncPacket> packet;
    WORD event;
  } cases[] = {
      {std::make_unique<CAsyncAckPacket>(7, 1), kEvAckReceived},
      {std::make_unique<CAsyncNakPacket>(4095, 1), kEvNakReceived},
      {std::make_unique<CAsyncSyncPacket>(0x1013, 1), kEvSyncReceived},
      {std::make_unique<CAsyncCallPacket>(2), kEvCallReceived},
      {std::make_unique<CAsyncAcceptCallPacket>(), kEvAcceptReceived},
      {std::make_unique<CAsyncRejectCallPacket>(), kEvRejectReceived},
      {std::make_unique<CAsyncHangupPacket>(), kEvHangupReceived},
      {std::make_unique<CAsyncDataPacket>(full), kEvDataReceived},
  };
  for (auto& c : cases) {
    CFrameAssembler a;
    Fed fed = feedAll(a, frameOf(*c.packet));
    ASSERT_EQ(fed.results, std::vector<int>{0}) << c.packet->type;
    WORD id = 0;
    std::unique_ptr<CAsyncPacket> back(parsePacket(a.frame(), a.frameLength(), &id));
    ASSERT_TRUE(back) << c.packet->type;
    EXPECT_EQ(id, c.event);
    // Framing the parsed packet again compares all the fields that travel, without a comparison
    // for each type.
    EXPECT_EQ(frameOf(*back), frameOf(*c.packet)) << c.packet->type;
  }
}

TEST(Framing, AssemblyAmidNoise) {
  std::vector<BYTE> ack = frameOf(CAsyncAckPacket(5, 1));
  std::vector<BYTE> nak = frameOf(CAsyncNakPacket(6, 1));
  std::vector<BYTE> bad = ack;
  // Index 3 is the sub-session, behind DLE, STX and the type: 01 becomes 00 while the CRC stays as
  // it was.
  bad[3] ^= 0x01;  // a flipped bit in the body

  struct Case {
    const char* name;
    std::vector<BYTE> raw;
    std::vector<int> results;
  } cases[] = {
      {"noise around frames", bytes({0x00, 0x41, 0x10, 0x03, 0x10, 0x04, 0x99}), {}},
      {"bad CRC then good", {}, {11, 0}},
      {"cut off by a new frame", {}, {0}},
      {"too short", bytes({0x10, 0x02, 0x41, 0x10, 0x03, 0x58, 0x10, 0x04}), {12}},
      {"two bytes and CRC", {}, {0}},
  };
  // The ACK goes in after 00 41, which leaves a stray DLE ETX DLE EOT between the two frames. With
  // no DLE STX before it, that end gives no result.
  cases[0].raw.insert(cases[0].raw.begin() + 2, ack.begin(), ack.end());
  cases[0].raw.insert(cases[0].raw.end(), nak.begin(), nak.end());
  cases[0].results = {0, 0};
  cases[1].raw = bad;
  cases[1].raw.insert(cases[1].raw.end(), nak.begin(), nak.end());
  // Keeps DLE STX and three body bytes. The DLE STX of the NAK starts the collection afresh, and
  // the cut frame is dropped without a result of its own.
  cases[2].raw.assign(ack.begin(), ack.begin() + 5);
  cases[2].raw.insert(cases[2].raw.end(), nak.begin(), nak.end());
  BYTE two[2] = {'Z', 1};
  WORD crc = crc16Update(two, 2);
  // The type 'Z' belongs to no packet, yet the result is 0: the assembler checks only length and
  // CRC and leaves types to parsePacket.
  cases[4].raw = bytes({0x10, 0x02, 'Z', 1, 0x10, 0x03, crc >> 8, crc & 0xFF, 0x10, 0x04});
  for (auto& c : cases) {
    CFrameAssembler a;
    EXPECT_EQ(feedAll(a, c.raw).results, c.results) << c.name;
  }
}

TEST(Framing, FrameLengthLimitAndOverrun) {
  // 524 collected bytes are checked; one more gives "too long".
  for (int length : {524, 525}) {
    CFrameAssembler a;
    std::vector<BYTE> raw = bytes({0x10, 0x02});
    raw.insert(raw.end(), size_t(length), 0x44);
    raw.insert(raw.end(), {0x10, 0x03, 0x10, 0x04});
    Fed fed = feedAll(a, raw);
    ASSERT_FALSE(fed.results.empty());
    // 524 bytes of 0x44 get as far as the CRC check and fail there with 11; with 525 the length is
    // refused first.
    EXPECT_EQ(fed.results[0], length == 524 ? 11 : 10) << length;
  }
  // A data frame of 524 bytes with a good CRC carries 518 data bytes: more
  // than a packet holds, so it is refused, not written past the packet.
  std::vector<BYTE> body = {'D', 1, 0, 0};
  // 4 header bytes, 518 of data and 2 of CRC make 524, the longest frame the assembler lets
  // through. The limit on data therefore has to be kept by parsePacket.
  body.insert(body.end(), 518, 0x55);
  WORD crc = crc16Update(body.data(), int(body.size()));
  std::vector<BYTE> raw = bytes({0x10, 0x02});
  raw.insert(raw.end(), body.begin(), body.end());
  raw.insert(raw.end(), {0x10, 0x03, BYTE(crc >> 8), BYTE(crc), 0x10, 0x04});
  CFrameAssembler a;
  ASSERT_EQ(feedAll(a, raw).results, std::vector<int>{0});
  WORD id = 0;
  EXPECT_EQ(parsePacket(a.frame(), a.frameLength(), &id), nullptr);
}

TEST(Framing, UnknownTypeAndShortFieldsDecode) {
  BYTE unknown[] = {'Q', 0, 0};
  WORD id = 0;
  EXPECT_EQ(parsePacket(unknown, 3, &id), nullptr);
  // An ACK with only its sub-session: the sequence stays 0.
  BYTE shortAck[] = {'+', 7, 0, 0};
  // The length passed in includes the two CRC bytes, so 4 means type, sub-session and CRC, with
  // nothing left for a sequence.
  std::unique_ptr<CAsyncPacket> p(parsePacket(shortAck, 4, &id));
  ASSERT_TRUE(p);
  EXPECT_EQ(static_cast<CAsyncSeqPacket*>(p.get())->subSession, 7);
  EXPECT_EQ(static_cast<CAsyncSeqPacket*>(p.get())->seq, 0);
}

}  // namespace
