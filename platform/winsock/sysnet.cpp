/*
 * Wraps the Linux socket, poll, eventfd and name lookup calls in functions that take plain
 * integers and pointers. Most failures come back as a negated Winsock error number, translated
 * from errno by wsaError and fail. The descriptors made by socket and accept do not block, so a
 * call that cannot finish yet returns -10035 and the caller waits in poll before it tries again.
 * Another thread ends such a wait early by writing to an event descriptor that sits in the same
 * poll list. Addresses and ports pass through in network byte order.
 */
#include "platform/winsock/sysnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace sysnet {
namespace {

// Several errno values share one number: EAGAIN and EINPROGRESS both give 10035, so callers test a
// single value for "not yet". Values not listed become 10022. The result is positive; fail negates
// it.
int wsaError(int e) {
  switch (e) {
    case EINTR: return 10004;
    case EBADF: return 10038;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10035;  // a non-blocking connect under way
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    case ECONNRESET: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case EPIPE: case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    default: return 10022;
  }
}
// Has to run straight after the failed call, before another library call can change errno.
int fail() { return -wsaError(errno); }

// Clearing the whole structure also zeroes its padding. Port and address are stored unswapped,
// since callers hand them over in network order.
sockaddr_in makeAddr(uint32_t addr, uint16_t port) {
  sockaddr_in sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = port;
  sa.sin_addr.s_addr = addr;
  return sa;
}

// MSG_NOSIGNAL makes a send to a closed peer return EPIPE, reported as 10058, instead of raising
// SIGPIPE and ending the process. Flag bits other than 1 and 2 are dropped.
int sysFlags(int winFlags) {
  int f = MSG_NOSIGNAL;
  if (winFlags & 1) f |= MSG_OOB;
  if (winFlags & 2) f |= MSG_PEEK;
  return f;
}

}  // namespace

// Takes Winsock's numbers for family and type, and turns away what it does not know before a
// descriptor exists.
int socket(int af, int type, int protocol) {
  if (af != 2) return -10047;
  int t = type == 1 ? SOCK_STREAM : type == 2 ? SOCK_DGRAM : -1;
  if (t < 0) return -10044;
  // A protocol must fit its type: type 1 with IPPROTO_UDP gives -10043. After this check 0 can be
  // passed below, because the type alone picks the protocol.
  if (protocol != 0 && !((t == SOCK_STREAM && protocol == IPPROTO_TCP) ||
                         (t == SOCK_DGRAM && protocol == IPPROTO_UDP)))
    return -10043;
  // Always non-blocking underneath: blocking is done by waiting in poll, so
  // that a close from another thread or a blocking hook can end the wait.
  int fd = ::socket(AF_INET, t | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  return fd < 0 ? fail() : fd;
}

void close(int fd) { ::close(fd); }

// A connect that has only started returns -10035, by way of EINPROGRESS. Its outcome is read with
// pendingError once the socket turns writable.
int connect(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sa = makeAddr(addr, port);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : fail();
}

int bind(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sa = makeAddr(addr, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == 0 ? 0 : fail();
}

int listen(int fd, int backlog) { return ::listen(fd, backlog) == 0 ? 0 : fail(); }

// On Linux an accepted socket does not inherit the listener's non-blocking state, so accept4 sets
// it again. addr and port are written on success only.
int accept(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  int s = ::accept4(fd, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (s < 0) return fail();
  *addr = sa.sin_addr.s_addr;
  *port = sa.sin_port;
  return s;
}

// May take fewer than len bytes; the caller has to send the rest.
long send(int fd, const void* buf, size_t len, int winFlags) {
  ssize_t n = ::send(fd, buf, len, sysFlags(winFlags));
  return n < 0 ? fail() : n;
}

// Uses sendmsg because writev has no flags argument and could not carry MSG_NOSIGNAL. The count is
// checked before the copy, which keeps the fixed array from overflowing.
long sendv(int fd, const Slice* parts, size_t count, int winFlags) {
  iovec iov[16];
  if (count > 16) return -10022;  // WSAEINVAL
  for (size_t i = 0; i < count; i++) iov[i] = iovec{const_cast<void*>(parts[i].data), parts[i].len};
  msghdr m{};
  m.msg_iov = iov;
  m.msg_iovlen = count;
  ssize_t n = ::sendmsg(fd, &m, sysFlags(winFlags));
  return n < 0 ? fail() : n;
}

long recv(int fd, void* buf, size_t len, int winFlags) {
  ssize_t n = ::recv(fd, buf, len, sysFlags(winFlags));
  return n < 0 ? fail() : n;
}

// Any value besides 0 and 1 shuts down both directions.
int shutdown(int fd, int how) {
  int h = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, h) == 0 ? 0 : fail();
}

// addr and port stay untouched on failure, such as asking for the peer of an unconnected socket,
// which gives -10057.
int sockname(int fd, bool peer, uint32_t* addr, uint16_t* port) {
  sockaddr_in sa;
  socklen_t len = sizeof sa;
  int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len)
                : ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  if (rc != 0) return fail();
  *addr = sa.sin_addr.s_addr;
  *port = sa.sin_port;
  return 0;
}

int available(int fd) {
  int n = 0;
  return ::ioctl(fd, FIONREAD, &n) == 0 ? n : fail();
}

// Returns a positive number, unlike its neighbours, also when getsockopt itself fails. The kernel
// clears SO_ERROR as it is read, so a result can be fetched only once.
int pendingError(int fd) {
  int e = 0;
  socklen_t len = sizeof e;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &e, &len) != 0) return wsaError(errno);
  return e == 0 ? 0 : wsaError(e);
}

namespace {
// Winsock option to the C library's; false when unknown.
bool mapOption(int level, int name, int* sysLevel, int* sysName) {
  // The outputs count only after true: an unknown name at this level has already set sysLevel.
  if (level == 0xffff) {
    *sysLevel = SOL_SOCKET;
    switch (name) {
      case 0x0001: *sysName = SO_DEBUG; return true;
      case 0x0002: *sysName = SO_ACCEPTCONN; return true;
      case 0x0004: *sysName = SO_REUSEADDR; return true;
      case 0x0008: *sysName = SO_KEEPALIVE; return true;
      case 0x0010: *sysName = SO_DONTROUTE; return true;
      case 0x0020: *sysName = SO_BROADCAST; return true;
      case 0x0080: *sysName = SO_LINGER; return true;
      case 0x0100: *sysName = SO_OOBINLINE; return true;
      case 0x1001: *sysName = SO_SNDBUF; return true;
      case 0x1002: *sysName = SO_RCVBUF; return true;
      case 0x1007: *sysName = SO_ERROR; return true;
      case 0x1008: *sysName = SO_TYPE; return true;
      default: return false;
    }
  }
  if (level == 6 && name == 1) {
    *sysLevel = IPPROTO_TCP;
    *sysName = TCP_NODELAY;
    return true;
  }
  return false;
}
}  // namespace

int setOption(int fd, int level, int name, int value, int value2) {
  int sl, sn;
  // The sense is inverted, so value 1 gives l_onoff 0. Handled ahead of mapOption, which does not
  // know this name.
  if (level == 0xffff && name == ~0x0080) {  // SO_DONTLINGER
    linger l{value ? 0 : 1, 0};
    return ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : fail();
  }
  if (!mapOption(level, name, &sl, &sn)) return -10042;
  // Option numbers are unique only within a level, hence the test of both. Linger needs a
  // two-field structure where the other options take one int.
  if (sn == SO_LINGER && sl == SOL_SOCKET) {
    linger l{value, value2};
    return ::setsockopt(fd, sl, sn, &l, sizeof l) == 0 ? 0 : fail();
  }
  return ::setsockopt(fd, sl, sn, &value, sizeof value) == 0 ? 0 : fail();
}

int getOption(int fd, int level, int name, int* value, int* value2) {
  int sl, sn;
  if (!mapOption(level, name, &sl, &sn)) return -10042;
  if (sn == SO_LINGER && sl == SOL_SOCKET) {
    linger l{};
    socklen_t len = sizeof l;
    if (::getsockopt(fd, sl, sn, &l, &len) != 0) return fail();
    *value = l.l_onoff;
    *value2 = l.l_linger;
    return 0;
  }
  // Goes through pendingError so the caller sees a Winsock number; this read clears the error too.
  if (sn == SO_ERROR) {
    *value = pendingError(fd);
    return 0;
  }
  socklen_t len = sizeof *value;
  if (::getsockopt(fd, sl, sn, value, &len) != 0) return fail();
  // Back to the numbers that socket takes for a type.
  if (sn == SO_TYPE) *value = *value == SOCK_STREAM ? 1 : *value == SOCK_DGRAM ? 2 : *value;
  return 0;
}

int poll(PollFd* fds, size_t count, int timeoutMs) {
  // A wait of a few sockets (every wait of a transport's worker) costs no
  // allocation.
  pollfd few[16];
  // Allocates nothing until resized, which happens from 17 entries on.
  std::vector<pollfd> many;
  pollfd* p = few;
  if (count > 16) {
    many.resize(count);
    p = many.data();
  }
  // An entry with a negative fd is ignored by the system and comes back with revents 0; waitFor
  // relies on this for entries that must not report.
  for (size_t i = 0; i < count; i++) {
    p[i].fd = fds[i].fd;
    p[i].events = (short)(((fds[i].events & kIn) ? POLLIN : 0) | ((fds[i].events & kOut) ? POLLOUT : 0));
    p[i].revents = 0;
  }
  int n;
  // A signal restarts the wait, so callers do not see EINTR.
  do {
    n = ::poll(p, count, timeoutMs);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail();
  // Errors, hang-ups and bad descriptors are reported by the system even when events is 0.
  for (size_t i = 0; i < count; i++) {
    short r = 0;
    if (p[i].revents & POLLIN) r |= kIn;
    if (p[i].revents & POLLOUT) r |= kOut;
    if (p[i].revents & POLLERR) r |= kErr;
    if (p[i].revents & (POLLHUP | POLLRDHUP)) r |= kHup;
    if (p[i].revents & POLLNVAL) r |= kInvalid;
    fds[i].revents = r;
  }
  return n;
}

int makeWakeFd() { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

// Adds 1 to the counter, so wakes before a drain merge. The result can be ignored: a write refused
// for a full counter leaves the descriptor readable, which is all a waiter needs.
void wake(int fd) {
  uint64_t one = 1;
  ssize_t n = ::write(fd, &one, sizeof one);
  (void)n;
}

// One read takes the whole count: after three wakes a single drain leaves nothing readable. With
// the count at zero it returns at once.
void drainWake(int fd) {
  uint64_t v;
  ssize_t n = ::read(fd, &v, sizeof v);
  (void)n;
}

// Fills out only when the lookup succeeds; a failed one leaves the earlier contents. The aliases
// are always left empty.
int resolveHost(const char* name, HostInfo* out) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list each address once per type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  int rc = ::getaddrinfo(name, nullptr, &hints, &res);
  if (rc != 0) {
    switch (rc) {
      case EAI_AGAIN: return -11002;
      case EAI_FAIL: return -11003;
#ifdef EAI_NODATA
      case EAI_NODATA: return -11004;
#endif
      default: return -11001;
    }
  }
  out->name = res->ai_canonname ? res->ai_canonname : name;
  out->aliases.clear();
  out->addrs.clear();
  for (addrinfo* a = res; a; a = a->ai_next) {
    if (a->ai_family != AF_INET) continue;
    uint32_t v = reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Keeps the resolver's order and drops repeats.
    for (uint32_t x : out->addrs) seen = seen || x == v;
    if (!seen) out->addrs.push_back(v);
  }
  ::freeaddrinfo(res);
  return out->addrs.empty() ? -11004 : 0;
}

// The strings in result point into buf, so they are copied out before returning. A zero return
// with a null result means not found. The port stays in network order.
bool serviceByName(const char* name, const char* proto, std::string* canonical, uint16_t* port,
                   std::string* protoName) {
  servent se, *result = nullptr;
  char buf[1024];
  if (::getservbyname_r(name, proto, &se, buf, sizeof buf, &result) != 0 || !result) return false;
  *canonical = result->s_name;
  *port = (uint16_t)result->s_port;
  *protoName = result->s_proto;
  return true;
}

bool protocolByName(const char* name, std::string* canonical, int* number) {
  protoent pe, *result = nullptr;
  char buf[1024];
  if (::getprotobyname_r(name, &pe, buf, sizeof buf, &result) != 0 || !result) return false;
  *canonical = result->p_name;
  *number = result->p_proto;
  return true;
}

// inet_aton also takes short forms: "127.1" gives 127.0.0.1.
bool parseDotted(const char* text, uint32_t* addr) {
  in_addr a;
  if (::inet_aton(text, &a) == 0) return false;
  *addr = a.s_addr;
  return true;
}

}  // namespace sysnet
