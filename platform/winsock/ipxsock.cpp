/*
 * Carries IPX datagrams and SPX connections over loopback sockets, with the state of each
 * descriptor in one table behind gMu. Binding takes a loopback port from the system and claims a
 * segment record for the IPX socket number and node; sendTo and connectPort look that record up to
 * find the port. A datagram travels with a 30-byte header that sendTo builds and recvFrom checks,
 * then strips or keeps. A descriptor must enter the table through open or adopt before the other
 * calls act on it, and forget drops its state and its record.
 */
#include "platform/winsock/ipxsock.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/winsock/segment.h"

namespace ipxnet {
namespace {

// Checksum 2, length 2, hop count 1 and packet type 1, then two 12-byte addresses (network 4, node
// 6, socket 2): 6 + 24 = 30.
constexpr int kHeader = 30;
constexpr int kPacketMax = 576;
// 576 - 30 = 546 bytes of payload, the limit sendTo enforces and getOption reports.
constexpr int kDataMax = kPacketMax - kHeader;
constexpr uint8_t kNetwork[4] = {0x00, 0x00, 0x00, 0x01};
constexpr int kEWouldBlock = 10035;

// An empty key means there is no segment record to release. An adopted connection is in that state
// although its socket number is set.
struct State {
  bool stream = false;
  bool bound = false;
  bool broadcast = false;
  bool recvHeader = false;
  uint8_t packetType = 0;
  uint16_t socket = 0;
  bool hasPeer = false;
  Address peer{};
  std::string key;  // our record, when bound
};

std::mutex gMu;
std::unordered_map<int, State> gStates;
std::atomic<unsigned> gNextDynamic{0};

// Built from the process id, so all sockets of a process share one node and live processes differ.
// Process id 0x1234 gives 02 00 00 00 12 34.
void node(uint8_t out[6]) {
  uint32_t id = segment::processId();
  out[0] = 0x02;
  out[1] = 0x00;
  out[2] = (uint8_t)(id >> 24);
  out[3] = (uint8_t)(id >> 16);
  out[4] = (uint8_t)(id >> 8);
  out[5] = (uint8_t)id;
}

// Datagram socket 0x4000 of process 0x1234 becomes "ipx-dg-4000-020000001234". The kind is part of
// the key, so a datagram and a stream socket can hold the same number. The broadcast prefix in
// sendTo spells the same format and must change with it.
std::string keyOf(bool stream, uint16_t socket, const uint8_t nodeBytes[6]) {
  char text[32];
  std::snprintf(text, sizeof text, "ipx-%s-%04X-", stream ? "spx" : "dg", socket);
  return text + segment::safeName(nodeBytes, 6);
}

bool isBroadcast(const uint8_t n[6]) {
  for (int i = 0; i < 6; i++)
    if (n[i] != 0xFF) return false;
  return true;
}

// Network 0 counts as the local one, by IPX convention.
bool ourNetwork(const uint8_t n[4]) {
  return std::memcmp(n, kNetwork, 4) == 0 || (n[0] | n[1] | n[2] | n[3]) == 0;
}

// Reads errno, so it must be called before anything else can overwrite it. Values not listed
// become WSAEINVAL.
int err() {
  switch (errno) {
    case EAGAIN: return 10035;
    case EADDRINUSE: return 10048;
    case ECONNREFUSED: return 10061;
    case EMSGSIZE: return 10040;
    case ENOBUFS: case ENOMEM: return 10055;
    case EBADF: case ENOTSOCK: return 10038;
    default: return 10022;
  }
}

sockaddr_in loopback(uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return sa;
}

// The bind asked for port 0, so only the system knows which port was given; this reads it back in
// host order.
uint16_t boundPort(int fd) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) return 0;
  return ntohs(sa.sin_port);
}

// Under gMu: binds the descriptor on loopback and records the IPX socket
// number; 0 asks for a free one from the dynamic range.
int bindLocked(int fd, State& st, uint16_t socket) {
  if (st.bound) return -10022;
  sockaddr_in sa = loopback(0);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) return -err();
  uint16_t port = boundPort(fd);
  uint8_t me[6];
  node(me);
  if (socket) {
    std::string key = keyOf(st.stream, socket, me);
    // The claim fails while a live process, this one included, holds the number, which is reported
    // as WSAEADDRINUSE.
    if (!segment::claim(key, port)) return -10048;
    st.key = key;
    st.socket = socket;
  } else {
    // At most 16384 tries, one for each number from 0x4000 to 0x7FFF. Counter 0 gives 0x4000,
    // 0x3FFF gives 0x7FFF, and 0x4000 wraps round to 0x4000. The counter goes on between calls, so
    // numbers just given out are not the first to be tried again.
    for (int tries = 0; tries < 0x4000 && st.key.empty(); tries++) {
      uint16_t candidate = (uint16_t)(0x4000 + (gNextDynamic++ % 0x4000));
      std::string key = keyOf(st.stream, candidate, me);
      if (segment::claim(key, port)) {
        st.key = key;
        st.socket = candidate;
      }
    }
    if (st.key.empty()) return -10048;
  }
  st.bound = true;
  return 0;
}

// IPX header fields are big-endian whatever the host's order: 0x4001 is stored as 40 01.
void put16(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)(v >> 8);
  p[1] = (uint8_t)v;
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }

}  // namespace

void localAddress(Address* out) {
  std::memcpy(out->net, kNetwork, 4);
  node(out->node);
  out->socket = 0;
}

int open(int type, int protocol) {
  bool stream;
  if (type == 2 && protocol >= 1000 && protocol <= 1255)
    stream = false;
  else if ((type == 1 || type == 5) && (protocol == 1256 || protocol == 1257))
    stream = true;
  else
    return -10043;  // WSAEPROTONOSUPPORT
  int fd = ::socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) return -err();
  std::lock_guard<std::mutex> lock(gMu);
  State st;
  st.stream = stream;
  // The datagram protocol number carries the default packet type: 1004 gives type 4. IPX_PTYPE can
  // replace it later.
  st.packetType = stream ? 5 : (uint8_t)(protocol - 1000);
  gStates[fd] = st;
  return fd;
}

bool owns(int fd) {
  std::lock_guard<std::mutex> lock(gMu);
  return gStates.count(fd) != 0;
}

bool isStream(int fd) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  return it != gStates.end() && it->second.stream;
}

void forget(int fd) {
  std::string key;
  {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gStates.find(fd);
    if (it == gStates.end()) return;
    // The key is copied out so that the record's file is removed after gMu is let go.
    key = it->second.key;
    gStates.erase(it);
  }
  if (!key.empty()) segment::release(key);
}

int bind(int fd, const Address& a) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  if (it == gStates.end()) return -10038;
  // Only this node's own address (or "any": network and node 0).
  uint8_t me[6], zero[6] = {};
  node(me);
  if (!ourNetwork(a.net) || (std::memcmp(a.node, me, 6) != 0 && std::memcmp(a.node, zero, 6) != 0))
    return -10049;  // WSAEADDRNOTAVAIL
  return bindLocked(fd, it->second, a.socket);
}

// Makes no connection, it only finds the port. The table is checked under the lock and the record
// is read outside it, as that is file access. A missing record or a dead holder reads as
// WSAECONNREFUSED.
int connectPort(int fd, const Address& a, uint16_t* port) {
  {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gStates.find(fd);
    if (it == gStates.end()) return -10038;
    if (!it->second.stream) return -10045;  // WSAEOPNOTSUPP
  }
  if (!ourNetwork(a.net)) return -10051;  // WSAENETUNREACH
  if (!segment::lookup(keyOf(true, a.socket, a.node), port)) return -10061;
  return 0;
}

void connected(int fd, const Address& peer) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  if (it == gStates.end()) return;
  it->second.hasPeer = true;
  it->second.peer = peer;
}

// The new state keeps an empty key, so forgetting an accepted connection leaves the listener's
// record in place. It has no peer until connected is called for it.
void adopt(int listener, int fd) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(listener);
  if (it == gStates.end()) return;
  State st;
  st.stream = true;
  st.socket = it->second.socket;  // no record of its own: the listener answers for it
  st.packetType = 5;
  gStates[fd] = st;
}

int name(int fd, bool peer, Address* out) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  if (it == gStates.end()) return -10038;
  if (peer) {
    if (!it->second.hasPeer) return -10057;  // WSAENOTCONN
    *out = it->second.peer;
    return 0;
  }
  // The node is known even before a bind; the socket number stays 0 until then.
  localAddress(out);
  out->socket = it->second.socket;
  return 0;
}

int setOption(int fd, int level, int option, int value) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  if (it == gStates.end()) return 0;
  State& st = it->second;
  if (level == 0xffff && option == 0x0020) {  // SO_BROADCAST
    // Only noted here for the check in sendTo. The UDP descriptor needs no such option, because a
    // broadcast goes out as separate loopback datagrams.
    st.broadcast = value != 0;
    return 1;
  }
  if (level != 1000) return 0;
  switch (option) {
    case 0x4000:  // IPX_PTYPE
      st.packetType = (uint8_t)value;
      return 1;
    case 0x4005:  // IPX_RECVHDR
      st.recvHeader = value != 0;
      return 1;
    default:
      return -10042;  // WSAENOPROTOOPT
  }
}

int getOption(int fd, int level, int option, int* value) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gStates.find(fd);
  if (it == gStates.end()) return 0;
  const State& st = it->second;
  if (level == 0xffff && option == 0x0020) {
    *value = st.broadcast;
    return 1;
  }
  if (level != 1000) return 0;
  switch (option) {
    case 0x4000: *value = st.packetType; return 1;
    case 0x4005: *value = st.recvHeader; return 1;
    case 0x4006: *value = kDataMax; return 1;  // IPX_MAXSIZE
    default: return -10042;
  }
}

long sendTo(int fd, const void* data, size_t len, const Address& to) {
  if (len > (size_t)kDataMax) return -10040;  // WSAEMSGSIZE
  if (!data && len) return -10014;
  uint8_t packet[kPacketMax];
  bool broadcast;
  {
    // The lock covers the implicit bind and the header, which read and change the state; payload
    // and delivery need only the local packet and run without it.
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gStates.find(fd);
    if (it == gStates.end()) return -10038;
    State& st = it->second;
    if (st.stream) return -10045;
    if (!st.bound) {
      // A first send from an unbound socket takes a dynamic number, so that the header has a
      // source the receiver can answer.
      int rc = bindLocked(fd, st, 0);
      if (rc < 0) return rc;
    }
    broadcast = isBroadcast(to.node);
    if (broadcast && !st.broadcast) return -10013;  // WSAEACCES
    put16(packet, 0xFFFF);
    // The length counts the header too: 100 data bytes give 130, stored as 00 82.
    put16(packet + 2, (uint16_t)(kHeader + len));
    packet[4] = 0;
    packet[5] = st.packetType;
    std::memcpy(packet + 6, ourNetwork(to.net) ? kNetwork : to.net, 4);
    std::memcpy(packet + 10, to.node, 6);
    put16(packet + 16, to.socket);
    Address me;
    localAddress(&me);
    std::memcpy(packet + 18, me.net, 4);
    std::memcpy(packet + 22, me.node, 6);
    put16(packet + 28, st.socket);
  }
  if (len) std::memcpy(packet + kHeader, data, len);
  // Comes after the implicit bind, so a send refused here still leaves the socket bound.
  if (!ourNetwork(to.net)) return -10051;  // no router leaves the segment
  size_t total = kHeader + len;
  auto deliver = [&](uint16_t port) {
    sockaddr_in sa = loopback(port);
    // A datagram is not waited for: a full receiver loses it, as on the wire.
    ::sendto(fd, packet, total, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  };
  if (broadcast) {
    // The key without its node part matches every node that holds this socket number, the sender
    // too if it does.
    char prefix[32];
    std::snprintf(prefix, sizeof prefix, "ipx-dg-%04X-", to.socket);
    for (auto& [key, port] : segment::list(prefix)) deliver(port);
  } else {
    uint16_t port;
    if (segment::lookup(keyOf(false, to.socket, to.node), &port)) deliver(port);
  }
  // The full length is returned even if no record matched or the receiver lost the packet: a
  // datagram carries no promise of delivery.
  return (long)len;
}

long recvFrom(int fd, void* buf, size_t len, Address* from) {
  bool header;
  {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gStates.find(fd);
    if (it == gStates.end()) return -10038;
    if (it->second.stream) return -10045;
    if (!it->second.bound) return -10022;
    header = it->second.recvHeader;
  }
  // One byte more than the largest packet, so an oversized datagram arrives as 577 bytes and is
  // dropped instead of being cut to 576 and looking whole.
  uint8_t packet[kPacketMax + 1];
  // Goes round past dropped datagrams until a valid one is found or the receive fails, with
  // WSAEWOULDBLOCK once the queue is empty.
  for (;;) {
    sockaddr_in sa;
    socklen_t salen = sizeof sa;
    long n = ::recvfrom(fd, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sa), &salen);
    if (n < 0) return errno == EAGAIN ? -kEWouldBlock : -err();
    // Only whole IPX packets from this machine; anything else is dropped.
    if (n < kHeader || n > kPacketMax || get16(packet + 2) != n || sa.sin_addr.s_addr != htonl(INADDR_LOOPBACK))
      continue;
    if (from) {
      std::memcpy(from->net, packet + 18, 4);
      std::memcpy(from->node, packet + 22, 6);
      from->socket = get16(packet + 28);
    }
    const uint8_t* src = header ? packet : packet + kHeader;
    size_t have = header ? (size_t)n : (size_t)n - kHeader;
    size_t copy = have < len ? have : len;
    if (copy) std::memcpy(buf, src, copy);
    // The datagram has already left the queue, so its tail is lost. With 100 data bytes and len
    // 60, the first 60 are copied, from is filled in, and WSAEMSGSIZE is returned.
    if (have > len) return -10040;  // truncated, as Winsock says it
    return (long)copy;
  }
}

}  // namespace ipxnet
