/*
 * Measures raw loopback TCP between the calling thread and one helper thread. Each measurement
 * opens its own connected pair of sockets, starts a thread that echoes or drains one end, and
 * drives the other end itself. Shutting down the driving end is what ends the helper's read loop,
 * so it has to come before the join, and both descriptors are closed only after the join.
 */
#include "net_plain.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// One thread can do both ends: the kernel completes the handshake against the listen backlog, so
// connect returns before accept is called. Port 0 in the bind lets the system choose, and
// getsockname tells connect which port that was.
void connectedPair(int* a, int* b) {
  int l = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(l, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  listen(l, 1);
  socklen_t len = sizeof sa;
  getsockname(l, reinterpret_cast<sockaddr*>(&sa), &len);
  *a = socket(AF_INET, SOCK_STREAM, 0);
  connect(*a, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  *b = accept(l, nullptr, nullptr);
  close(l);
  int on = 1;
  // Without this, Nagle's algorithm could hold back small writes until earlier ones are
  // acknowledged.
  setsockopt(*a, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  setsockopt(*b, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// TCP keeps no message boundaries, so one message may arrive in pieces. False means the peer
// closed or recv failed, which ends the echo loops.
bool readAll(int fd, char* buf, size_t n) {
  size_t got = 0;
  while (got < n) {
    ssize_t r = recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += (size_t)r;
  }
  return true;
}

}  // namespace

unsigned short freePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  return ntohs(a.sin_port);
}

void plainTcpPingPong(benchmark::State& state, size_t out, size_t back) {
  int a, b;
  connectedPair(&a, &b);
  std::thread echo([b, out, back] {
    std::vector<char> in(out), reply(back, 'p');
    while (readAll(b, in.data(), out)) send(b, reply.data(), back, MSG_NOSIGNAL);
  });
  std::vector<char> request(out, 'q'), in(back);
  for (auto _ : state) {
    send(a, request.data(), out, MSG_NOSIGNAL);
    readAll(a, in.data(), back);
  }
  shutdown(a, SHUT_RDWR);
  echo.join();
  close(a);
  close(b);
}

void plainTcpThroughput(benchmark::State& state, size_t n) {
  int a, b;
  connectedPair(&a, &b);
  std::thread sink([b] {
    std::vector<char> buf(65536);
    while (recv(b, buf.data(), buf.size(), 0) > 0) {
    }
  });
  std::vector<char> out(n, 't');
  for (auto _ : state) send(a, out.data(), n, MSG_NOSIGNAL);
  state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)n);
  shutdown(a, SHUT_RDWR);
  sink.join();
  close(a);
  close(b);
}

double plainTcpRoundTripNs(size_t out, size_t back, int rounds) {
  int a, b;
  connectedPair(&a, &b);
  std::thread echo([b, out, back] {
    std::vector<char> in(out), reply(back, 'p');
    while (readAll(b, in.data(), out)) send(b, reply.data(), back, MSG_NOSIGNAL);
  });
  std::vector<char> request(out, 'q'), in(back);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; i++) {
    send(a, request.data(), out, MSG_NOSIGNAL);
    readAll(a, in.data(), back);
  }
  // Taken before the shutdown and join, so ending the thread is not timed.
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  shutdown(a, SHUT_RDWR);
  echo.join();
  close(a);
  close(b);
  return rounds > 0 ? ns / rounds : 0;
}

double plainTcpBytesPerSecond(size_t n, int sends) {
  int a, b;
  connectedPair(&a, &b);
  uint64_t got = 0;
  std::thread sink([b, &got] {
    std::vector<char> buf(65536);
    ssize_t r;
    while ((r = recv(b, buf.data(), buf.size(), 0)) > 0) got += (uint64_t)r;
  });
  std::vector<char> out(n, 't');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < sends; i++) send(a, out.data(), n, MSG_NOSIGNAL);
  // Closes only the sending direction: bytes still queued reach the sink before its recv returns
  // 0. The join then makes got final, and the time covers delivery, not just the sends.
  shutdown(a, SHUT_WR);
  sink.join();
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(a);
  close(b);
  return s > 0 ? (double)got / s : 0;
}
