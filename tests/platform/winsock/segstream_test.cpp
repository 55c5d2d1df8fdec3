// The segment's session streams: messages read in chunks and cut where
// their lengths say, and queued bytes written in gathered writes.
#include "platform/winsock/segstream.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Pair {
  Pair() { EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd)); }
  ~Pair() {
    ::close(fd[0]);
    ::close(fd[1]);
  }
  int fd[2];
};

std::string framed(const std::string& body) {
  const uint32_t len = (uint32_t)body.size();
  return std::string(reinterpret_cast<const char*>(&len), 4) + body;
}

// Writes the bytes in pieces of the given sizes (the last one repeated),
// reading whatever has come after each; the messages cut, in order.
std::vector<std::string> pass(const std::string& bytes, const std::vector<size_t>& pieces, uint32_t max, bool* bad,
                              std::vector<segment::Slice>* kept = nullptr) {
  Pair p;
  segment::StreamIn in;
  std::vector<segment::Slice> out;
  std::vector<std::string> got;
  *bad = false;
  size_t at = 0, k = 0;
  while (at < bytes.size() && !*bad) {
    // As much of the piece as the socket takes; the reader makes room.
    const size_t n = std::min(pieces[std::min(k++, pieces.size() - 1)], bytes.size() - at);
    const ssize_t sent = ::send(p.fd[0], bytes.data() + at, n, MSG_DONTWAIT);
    if (sent > 0) at += (size_t)sent;
    pollfd w{p.fd[1], POLLIN, 0};
    while (::poll(&w, 1, 0) == 1 && in.read(p.fd[1], max) > 0) {
      in.cut(max, out, *bad);
      if (*bad) break;
    }
    for (auto& s : out) got.emplace_back(reinterpret_cast<const char*>(s.data()), s.size());
    if (kept) kept->insert(kept->end(), out.begin(), out.end());
    out.clear();
  }
  return got;
}

TEST(SegmentStream, MessagesComeWholeAndInOrderHoweverTheBytesArrive) {
  std::vector<std::string> bodies = {"", "a", std::string(8232, 'b'), std::string(100000, 'c'),
                                     std::string(5800, 'd'), "end"};
  for (int i = 0; i < 40; i++) bodies.push_back(std::string(1000 + 97 * i, char('e' + i % 20)));
  std::string bytes;
  for (const auto& b : bodies) bytes += framed(b);
  const std::vector<std::vector<size_t>> splits = {{7}, {13}, {4096}, {65536}, {2, 70000, 5}, {bytes.size()}};
  for (const auto& split : splits) {
    bool bad;
    std::vector<segment::Slice> kept;
    EXPECT_EQ(bodies, pass(bytes, split, 1u << 20, &bad, &kept)) << "first piece " << split[0];
    EXPECT_FALSE(bad);
    // A message keeps its bytes while it is held, whatever came after it.
    ASSERT_EQ(bodies.size(), kept.size());
    EXPECT_EQ(std::string(100000, 'c'), std::string(reinterpret_cast<const char*>(kept[3].data()), kept[3].size()));
  }
}

TEST(SegmentStream, ALengthAboveTheLimitStopsTheCuttingAfterTheMessagesBeforeIt) {
  const std::string bytes = framed("one") + framed(std::string(300, 'x')) + framed("never");
  bool bad;
  EXPECT_EQ(std::vector<std::string>{"one"}, pass(bytes, {1}, 256, &bad));
  EXPECT_TRUE(bad);
  // A length too large for any chunk reads no further than the limit allows.
  const uint32_t huge = 0xFFFFFFFFu;
  EXPECT_TRUE(pass(std::string(reinterpret_cast<const char*>(&huge), 4) + "xx", {6}, 1u << 20, &bad).empty());
  EXPECT_TRUE(bad);
}

TEST(SegmentStream, AQueueGoesOutInOrderFromWhereItWasLeft) {
  Pair p;
  segment::OutQueue q;
  const std::string kept(9000, 'k'), lent(70000, 'l');
  const uint32_t len = (uint32_t)lent.size();
  segment::queueMessage(q, "\x04\x00\x00\x00", 4, "keep", 4, true);
  segment::queueMessage(q, reinterpret_cast<const char*>(&len) + 1, 3, lent.data(), lent.size(), false);
  segment::OutPiece own;
  own.own.assign(kept.begin(), kept.end());
  q.push_back(own);
  const std::string want = framed("keep") + std::string(reinterpret_cast<const char*>(&len) + 1, 3) + lent + kept;
  // The first two bytes went out before: the rest follows them.
  size_t sent = 2;
  std::string got;
  char buf[65536];
  while (!q.empty()) {
    ASSERT_GE(segment::writeQueue(p.fd[0], q, sent), 0);
    ssize_t n;
    while ((n = ::recv(p.fd[1], buf, sizeof buf, MSG_DONTWAIT)) > 0) got.append(buf, (size_t)n);
  }
  EXPECT_EQ(want.substr(2), got);
  EXPECT_EQ(0u, sent);
}

}  // namespace
