// A segment session's incoming stream fed arbitrary bytes in arbitrary
// pieces: the first byte picks how the rest is cut. Whatever the pieces,
// the messages and where the cutting stops must be those of one whole feed.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/winsock/segstream.h"

namespace {

constexpr uint32_t kMax = 70000;  // above a chunk, so a message may need a larger one

struct Result {
  std::vector<std::string> messages;
  bool bad = false;
};

Result feed(const uint8_t* data, size_t size, uint32_t rng) {
  Result r;
  int fd[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fd) != 0) std::abort();
  segment::StreamIn in;
  std::vector<segment::Slice> out;
  size_t pos = 0;
  while (pos < size && !r.bad) {
    // Whole: as much as the socket surely holds.
    size_t piece = size - pos < 32768 ? size - pos : 32768;
    if (rng) {
      rng = rng * 1103515245u + 12345u;
      piece = 1 + (rng >> 16) % 300;
      if (piece > size - pos) piece = size - pos;
    }
    if (::write(fd[0], data + pos, piece) != (ssize_t)piece) std::abort();
    pos += piece;
    pollfd w{fd[1], POLLIN, 0};
    while (!r.bad && ::poll(&w, 1, 0) == 1 && in.read(fd[1], kMax) > 0) in.cut(kMax, out, r.bad);
    for (const auto& s : out) {
      if (s.size() > kMax) std::abort();
      r.messages.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
    }
    out.clear();
  }
  ::close(fd[0]);
  ::close(fd[1]);
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 200000) return 0;
  const uint32_t rng = data[0] | 1u;
  const Result whole = feed(data + 1, size - 1, 0);
  const Result cut = feed(data + 1, size - 1, rng);
  // A stream stopped by a bad length has no further messages however cut;
  // otherwise the messages are the same.
  if (whole.bad != cut.bad || whole.messages != cut.messages) std::abort();
  return 0;
}
