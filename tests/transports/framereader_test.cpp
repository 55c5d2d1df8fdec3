/*
 * Tests the reader that cuts a byte stream into packets, and the pool of packet buffers behind it.
 * Small helpers build a frame as it travels and the packet expected from it, and a sink collects
 * what the reader delivers. Bytes go in either through feed, in pieces of a chosen size, or
 * through readSpace and commit, where the reader says how much it wants next.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transports/core/framereader.h"

using tcore::FrameReader;

namespace {

struct Got {
  std::vector<std::string> packets;  // whole packet buffers: length field and payload
};

// The sink owns the packet it is handed, so it copies the 4-byte length field and the payload and
// then gives the buffer back. True tells the reader to go on.
bool keep(uint8_t* packet, size_t payloadLength, void* context) {
  static_cast<Got*>(context)->packets.emplace_back(reinterpret_cast<char*>(packet), payloadLength + 4);
  tcore::givePacket(packet);
  return true;
}

// The prefix is the payload's size plus 4, so "abc" gives 7 in a frame of 8 bytes, trailer
// included.
std::string frame(const std::string& payload, char trailer = '\xEA') {
  uint32_t prefix = (uint32_t)payload.size() + 4;
  return std::string(reinterpret_cast<char*>(&prefix), 4) + payload + trailer;
}

// The length field of a packet holds the payload's size alone: 3 for "abc", where the frame's
// prefix is 7.
std::string packet(const std::string& payload) {
  uint32_t n = (uint32_t)payload.size();
  return std::string(reinterpret_cast<char*>(&n), 4) + payload;
}

// Feeds the stream in pieces of the given size (0: all at once).
FrameReader::Result run(const std::string& stream, size_t piece, Got* got, bool raw = false) {
  FrameReader r(raw);
  size_t step = piece ? piece : stream.size();
  for (size_t pos = 0; pos < stream.size(); pos += step) {
    auto res = r.feed(reinterpret_cast<const uint8_t*>(stream.data()) + pos, std::min(step, stream.size() - pos),
                      keep, got);
    if (res != FrameReader::kOk) return res;
  }
  return FrameReader::kOk;
}

TEST(FrameReader, StreamsGiveTheSamePacketsInAnyPieces) {
  std::string big(tcore::kPayloadMax, 'q');
  struct Case {
    const char* what;
    std::string stream;
    FrameReader::Result result;
    std::vector<std::string> packets;
  } cases[] = {
      {"abc", frame("abc"), FrameReader::kOk, {std::string("\x03\x00\x00\x00" "abc", 7)}},
      {"empty payload", frame(""), FrameReader::kOk, {packet("")}},
      {"three frames", frame("a") + frame("") + frame("bc"), FrameReader::kOk, {packet("a"), packet(""), packet("bc")}},
      {"largest frame", frame(big), FrameReader::kOk, {packet(big)}},
      {"one past the largest", frame(big + "x"), FrameReader::kBadLength, {}},
      {"prefix 3", std::string("\x03\x00\x00\x00", 4), FrameReader::kBadLength, {}},
      {"a frame whose last byte is not the trailer", frame("ok") + frame("no", '\x00'), FrameReader::kOk,
       {packet("ok"), packet("no")}},
      {"incomplete frame waits", frame("abc").substr(0, 6), FrameReader::kOk, {}},
  };
  for (auto& c : cases) {
    // Pieces of 1, 2 and 3 bytes split even the prefix, and 1000 cuts the largest frame many
    // times; 0 feeds the stream whole.
    for (size_t piece : {0, 1, 2, 3, 5, 1000}) {
      Got got;
      EXPECT_EQ(run(c.stream, piece, &got), c.result) << c.what << " in pieces of " << piece;
      EXPECT_EQ(got.packets, c.packets) << c.what << " in pieces of " << piece;
    }
  }
}

TEST(FrameReader, ReadsNeverCrossAFrameAndTheBufferGoesBack) {
  FrameReader r;
  std::string stream = frame(std::string(3000, 'a')) + frame("b");
  Got got;
  size_t pos = 0, reads = 0;
  while (pos < stream.size()) {
    size_t want;
    uint8_t* space = r.readSpace(&want);
    ASSERT_NE(space, nullptr);
    // The stream ends with its second frame, so a request beyond it would mean that the reader
    // asked across a frame's end.
    ASSERT_LE(want, stream.size() - pos);
    std::memcpy(space, stream.data() + pos, want);
    pos += want;
    reads++;
    ASSERT_EQ(r.commit(want, keep, &got), FrameReader::kOk);
  }
  EXPECT_EQ(reads, 4u);  // prefix, rest of frame, prefix, rest of frame
  EXPECT_EQ(got.packets.size(), 2u);
  EXPECT_EQ(r.held(), 0u);
}

TEST(FrameReader, RawDeliversEveryFourBytes) {
  Got got;
  // Raw mode looks for no prefix or trailer. Pieces of 3 make both groups of four span two feeds,
  // and the last two bytes, "ij", stay undelivered.
  EXPECT_EQ(run("abcdefghij", 3, &got, true), FrameReader::kOk);
  EXPECT_EQ(got.packets, (std::vector<std::string>{packet("abcd"), packet("efgh")}));
}

// Pieces cut from anywhere in a frame put together give the whole frame.
TEST(FrameReader, SlicesOfAFrameMakeTheWholeFrame) {
  for (const std::string& payload : {std::string(), std::string("x"), std::string(9000, 'p')}) {
    const std::string whole = frame(payload);
    // The empty payload's frame has 5 bytes, so pieces of 4 part its prefix from its trailer. The
    // longest frame has 9005, of which pieces of 5800 leave 3205 and pieces of 8232 leave 773.
    for (size_t piece : {1u, 3u, 4u, 5u, 5800u, 8232u}) {
      SCOPED_TRACE(std::to_string(payload.size()) + "/" + std::to_string(piece));
      std::string joined;
      for (size_t at = 0; at < whole.size(); at += piece) {
        size_t n = std::min(piece, whole.size() - at);
        std::string out(n, '?');
        tcore::frameSlice(reinterpret_cast<const uint8_t*>(payload.data()), payload.size(), at, n,
                          reinterpret_cast<uint8_t*>(out.data()));
        joined += out;
      }
      EXPECT_EQ(joined, whole);
    }
  }
}

bool refuse(uint8_t*, size_t, void*) { return false; }

TEST(FrameReader, RefusedPacketIsReported) {
  FrameReader r;
  std::string s = frame("abc");
  EXPECT_EQ(r.feed(reinterpret_cast<const uint8_t*>(s.data()), s.size(), refuse, nullptr), FrameReader::kRefused);
}

// A buffer given back serves the next packet of its size: a steady stream
// of packets takes nothing more from the heap.
TEST(FrameReader, PacketBuffersGivenBackServeTheNextPackets) {
  struct Case {
    // The two sizes of a pair must be served by one buffer even where the second is larger: a
    // buffer taken for 1 byte has to do for 64, and one taken for 100 has to do for 128.
    size_t first, second;
  } cases[] = {{1, 64}, {100, 128}, {8004, 8004}, {tcore::kFrameMax, tcore::kFrameMax - 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    uint8_t* a = tcore::takePacket(c.first);
    ASSERT_NE(a, nullptr);
    EXPECT_GE(tcore::packetRoom(a), c.first);
    std::memset(a, 0x5A, c.first);  // the whole room asked for is usable
    tcore::givePacket(a);
    uint8_t* b = tcore::takePacket(c.second);
    EXPECT_EQ(b, a);
    tcore::givePacket(b);
  }
}

}  // namespace
