#include "platform/winsock/segstream.h"

#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace segment {

namespace {

// Their own lock: the engines fill them outside the interfaces' locks.
std::mutex& gSpareMu = *new std::mutex;
std::vector<Buffer>& gSpares = *new std::vector<Buffer>;

}  // namespace

uint64_t steadyNs() {
  timespec t;
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return (uint64_t)t.tv_sec * 1000000000u + (uint64_t)t.tv_nsec;
}

void keepSpare(Buffer& v) {
  if (!v.capacity() || v.capacity() > 65536) return;
  v.clear();
  std::lock_guard<std::mutex> lock(gSpareMu);
  if (gSpares.size() < 512) gSpares.push_back(std::move(v));
}

Buffer spareCopy(const void* data, size_t len) {
  Buffer v;
  {
    std::lock_guard<std::mutex> lock(gSpareMu);
    if (!gSpares.empty()) {
      v = std::move(gSpares.back());
      gSpares.pop_back();
    }
  }
  const unsigned char* p = static_cast<const unsigned char*>(data);
  v.assign(p, p + len);
  return v;
}

void queueBytes(BufferQueue& q, const void* head, size_t headLen, const void* body, size_t bodyLen) {
  Buffer v = spareCopy(head, headLen);
  v.reserve(headLen + bodyLen);
  const unsigned char* b = static_cast<const unsigned char*>(body);
  if (bodyLen) v.insert(v.end(), b, b + bodyLen);
  q.push_back(std::move(v));
}

size_t cutMessages(const void* data, size_t have, uint32_t max, std::vector<Buffer>& ready, bool& bad) {
  const unsigned char* p = static_cast<const unsigned char*>(data);
  size_t at = 0;
  bad = false;
  while (have - at >= 4) {
    uint32_t len;
    std::memcpy(&len, p + at, 4);
    if (len > max) {
      bad = true;
      break;
    }
    if (have - at - 4 < len) break;
    ready.push_back(spareCopy(p + at + 4, len));
    at += 4 + len;
  }
  return at;
}

ssize_t writeQueue(int fd, BufferQueue& q, size_t& sent) {
  ssize_t total = 0;
  while (!q.empty()) {
    iovec iov[64];
    size_t k = 0;
    for (const Buffer& v : q) {
      if (k == 64) break;
      iov[k].iov_base = const_cast<unsigned char*>(v.data()) + (k ? 0 : sent);
      iov[k].iov_len = v.size() - (k ? 0 : sent);
      k++;
    }
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = k;
    ssize_t n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      return -1;
    }
    total += n;
    size_t left = (size_t)n;
    while (left && !q.empty()) {
      size_t rest = q.front().size() - sent;
      if (left < rest) {
        sent += left;
        break;
      }
      left -= rest;
      keepSpare(q.front());
      q.pop_front();
      sent = 0;
    }
  }
  return total;
}

}  // namespace segment
