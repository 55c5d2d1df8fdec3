// The transport's frame receiver fed arbitrary bytes in arbitrary pieces:
// the first byte picks the mode and how the rest is cut. Whatever the
// pieces, the packets and the result must be those of one whole feed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "transports/core/framereader.h"

namespace {

struct Got {
  std::vector<std::string> packets;
};

bool keep(uint8_t* packet, size_t payloadLength, void* context) {
  uint32_t len;
  std::memcpy(&len, packet, 4);
  if (len != payloadLength || payloadLength > tcore::kPayloadMax) std::abort();
  static_cast<Got*>(context)->packets.emplace_back(reinterpret_cast<char*>(packet) + 4, payloadLength);
  tcore::givePacket(packet);
  return true;
}

tcore::FrameReader::Result feed(const uint8_t* data, size_t size, bool raw, uint32_t rng, Got* got) {
  tcore::FrameReader r(raw);
  size_t pos = 0;
  while (pos < size) {
    size_t piece = size - pos;
    if (rng) {
      rng = rng * 1103515245u + 12345u;
      piece = 1 + (rng >> 16) % 9;
      if (piece > size - pos) piece = size - pos;
    }
    auto res = r.feed(data + pos, piece, keep, got);
    if (res != tcore::FrameReader::kOk) return res;
    pos += piece;
  }
  return tcore::FrameReader::kOk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool raw = data[0] & 1;
  uint32_t rng = data[0] | 0x100u;
  Got whole, pieces;
  auto a = feed(data + 1, size - 1, raw, 0, &whole);
  auto b = feed(data + 1, size - 1, raw, rng, &pieces);
  if (a != b || whole.packets != pieces.packets) std::abort();
  // The input as a payload: cut into pieces of any size, its frame is the
  // frame made whole.
  size_t length = size - 1 < tcore::kPayloadMax ? size - 1 : tcore::kPayloadMax;
  std::vector<uint8_t> frame(length + 5), sliced(length + 5);
  tcore::encodeFrame(data + 1, length, frame.data());
  size_t step = 1 + data[0] % 61;
  for (size_t at = 0; at < frame.size(); at += step) {
    size_t n = step < frame.size() - at ? step : frame.size() - at;
    tcore::frameSlice(data + 1, length, at, n, sliced.data() + at);
  }
  if (sliced != frame) std::abort();
  return 0;
}
