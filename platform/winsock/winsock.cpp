/*
 * Implements the Winsock calls over sysnet for internet sockets and ipxnet for IPX, with a Sock
 * record in gSocks for each open socket. A blocking call tries the operation, waits in waitFor
 * when it would block, and tries again. Notification runs the other way: WSAAsyncSelect registers
 * a watch, asyncReady turns readiness into window messages and disarms what it posted, and later
 * socket calls arm it again through rearm. gMu guards the shared tables, while the last error,
 * blocking hook and wake descriptor belong to each thread. WSAStartup has to succeed before socket
 * does.
 */
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/threadkept.h"
#include "platform/ui/hooks.h"
#include "platform/ui/postbacklog.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/ipxsock.h"
#include "platform/winsock/sysnet.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsipx.h"

namespace {

// socket starts a datagram socket as kDatagram and other types as kFresh. connect moves a socket
// to kConnecting or kConnected, and one that fails after starting falls back to kFresh. The kind
// decides which poll events carry a meaning.
enum class Kind { kFresh, kConnecting, kConnected, kListening, kDatagram };

// lookup hands out copies of this record, so a change must go through update or be made under gMu,
// and a copy may be stale after a wait.
struct Sock {
  // The system reuses descriptor numbers. Waits, watches and queued notices therefore compare or
  // carry this number to tell a new socket from a closed one with the same fd.
  uint64_t serial = 0;
  Kind kind = Kind::kFresh;
  bool nonBlocking = false;
  // asynchronous notification
  HWND hwnd = nullptr;
  UINT msg = 0;
  // The FD_ bits asked for in WSAAsyncSelect.
  long events = 0;
  // 0 while no watch is registered.
  int watchId = 0;
  // An armed flag allows one post of its event; posting clears it and rearm sets it again.
  // closeSent limits FD_CLOSE to one per selection.
  bool readArmed = false, writeArmed = false, acceptArmed = false, closeSent = false;
};

// Lives on the stack of the waiting thread. closesocket follows the pointer under gMu, so the
// waiter has to leave gWaiters before waitFor returns.
struct Waiter {
  const std::vector<std::pair<int, uint64_t>>* socks;
  int wakeFd;
};

// Guards the three tables below and gNextSerial. It is not recursive: a function given to update
// must not call lookup, update or rearm.
std::mutex gMu;
std::unordered_map<int, Sock> gSocks;
std::vector<Waiter*> gWaiters;
// Watches of sockets closed away from the UI thread, dropped by their next callback.
std::unordered_map<uint64_t, int> gOrphanWatches;
// Starts at 1, so 0 is left for a record that has no serial yet.
uint64_t gNextSerial = 1;
// Successful WSAStartup calls not yet matched by WSACleanup; atomic because it is used outside
// gMu.
std::atomic<int> gStarted{0};

// One blocking call of the thread. The hook may start another call inside
// it, so the calls form a stack: each keeps its own cancel, and the end of
// an inner call leaves the outer one blocking as it was.
struct BlockingCall {
  BlockingCall* outer;
  bool cancelled = false;
  BlockingCall();
  ~BlockingCall();
  BlockingCall(const BlockingCall&) = delete;
  BlockingCall& operator=(const BlockingCall&) = delete;
};

struct ThreadState {
  int error = 0;
  // Made at the thread's first wait and kept for later ones.
  int wakeFd = -1;
  FARPROC_BLOCKINGHOOK hook = nullptr;
  BlockingCall* innermost = nullptr;
  ~ThreadState() {
    if (wakeFd >= 0) sysnet::close(wakeFd);
    wakeFd = -1;  // a later wait at the thread's end makes a new one, never the closed number
  }
};
thread_local ThreadState tls;

// Constructor and destructor push and pop the thread's stack of calls, so these objects must be
// locals that end in reverse order.
BlockingCall::BlockingCall() : outer(tls.innermost) { tls.innermost = this; }
BlockingCall::~BlockingCall() { tls.innermost = outer; }

int wakeFd() {
  if (tls.wakeFd < 0) tls.wakeFd = sysnet::makeWakeFd();
  return tls.wakeFd;
}

// Takes a positive Winsock number; results from sysnet and ipxnet are negative and have to be
// negated first.
int failWith(int error) {
  tls.error = error;
  return SOCKET_ERROR;
}

bool onUiThread() { return platformUiThreadId() == GetCurrentThreadId(); }

// Values beyond the int range, INVALID_SOCKET among them, become -1, which is not a key in gSocks.
int fdOf(SOCKET s) { return s > 0x7fffffff ? -1 : (int)s; }

// Looks the socket up; false with WSAENOTSOCK set when it is not ours.
bool lookup(SOCKET s, Sock* out) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gSocks.find(fdOf(s));
  if (it == gSocks.end()) {
    tls.error = WSAENOTSOCK;
    return false;
  }
  *out = it->second;
  return true;
}

// Runs f on the live record while gMu is held. Returns false, without setting an error, when the
// socket was closed in the meantime.
template <typename F>
bool update(SOCKET s, F f) {
  std::lock_guard<std::mutex> lock(gMu);
  auto it = gSocks.find(fdOf(s));
  if (it == gSocks.end()) return false;
  f(it->second);
  return true;
}

// One socket of a wait. waitFor compares fd and serial with gSocks and fills revents.
struct Entry {
  int fd;
  uint64_t serial;
  short events;  // sysnet::kIn / kOut; 0 = never ready
  short revents;
};

// Waits until an entry is ready, the time runs out (0), a socket of the wait
// is closed (-WSAENOTSOCK) or the blocking call is cancelled (-WSAEINTR).
int waitFor(std::vector<Entry>& entries, int timeoutMs) {
  // The thread's own lists, kept from wait to wait: a worker that waits
  // again and again costs no allocation. A wait inside a blocking hook's
  // wait has lists of its own.
  struct Kept {
    std::vector<std::pair<int, uint64_t>> socks;
    std::vector<sysnet::PollFd> polls;
  };
  // Counts the waits under way on this thread. A nested wait must not touch the kept lists,
  // because the outer wait still uses them and closesocket may be reading its socks.
  static thread_local int depth = 0;
  std::vector<std::pair<int, uint64_t>> ownSocks;
  std::vector<sysnet::PollFd> ownPolls;
  Kept* kept = depth ? nullptr : threadKept<Kept>();
  std::vector<std::pair<int, uint64_t>>& socks = kept ? kept->socks : ownSocks;
  std::vector<sysnet::PollFd>& p = kept ? kept->polls : ownPolls;
  // Lowers the count on every way out of the function.
  struct Depth {
    int& d;
    ~Depth() { d--; }
  } inWait{++depth};
  // Filled before the waiter is registered and left unchanged until it is removed, since other
  // threads read it in between.
  socks.clear();
  for (auto& e : entries) socks.push_back({e.fd, e.serial});
  Waiter w;
  w.socks = &socks;
  w.wakeFd = wakeFd();
  {
    // Registration comes before the first look for closed sockets. A close is then either seen by
    // that look or wakes the poll; a wake that comes early stays pending in the event descriptor.
    std::lock_guard<std::mutex> lock(gMu);
    gWaiters.push_back(&w);
  }
  // From here WSACancelBlockingCall can reach this wait, and changing the hook is refused.
  BlockingCall call;
  DWORD start = GetTickCount();
  bool hookBusy = false;
  int result = 0;
  p.resize(entries.size() + 1);
  for (;;) {
    bool closed = false;
    {
      std::lock_guard<std::mutex> lock(gMu);
      for (auto& e : entries) {
        auto it = gSocks.find(e.fd);
        // A new socket under the same number has another serial, so the old one still counts as
        // closed.
        if (it == gSocks.end() || it->second.serial != e.serial) closed = true;
      }
    }
    if (closed) {
      result = -WSAENOTSOCK;
      break;
    }
    if (call.cancelled) {
      result = -WSAEINTR;
      break;
    }
    int remaining = -1;
    if (timeoutMs >= 0) {
      // Unsigned subtraction survives a wrap of the tick count: start 0xFFFFFFF0 and now 0x10 give
      // 32 ms.
      DWORD spent = GetTickCount() - start;
      remaining = spent >= (DWORD)timeoutMs ? 0 : timeoutMs - (int)spent;
    }
    int slice = remaining;
    // With a hook set, the poll is cut into slices of at most 10 ms so the hook runs often: 25 ms
    // left gives 10, 4 gives 4, no limit gives 10. After a hook returned nonzero the slice is 0,
    // so it is called again without delay.
    if (tls.hook) slice = hookBusy ? 0 : (remaining < 0 || remaining > 10 ? 10 : remaining);
    // An entry without events gets fd -1, which poll ignores; its real number could still report a
    // hang-up.
    for (size_t i = 0; i < entries.size(); i++)
      p[i] = sysnet::PollFd{entries[i].events ? entries[i].fd : -1, entries[i].events, 0};
    // The wake descriptor takes the extra last slot and is not counted as a ready entry.
    p[entries.size()] = sysnet::PollFd{w.wakeFd, sysnet::kIn, 0};
    int n = sysnet::poll(p.data(), p.size(), slice);
    if (n < 0) {
      result = n;
      break;
    }
    // Left undrained, it would make the next poll return at once. The loop then checks again for
    // closed sockets.
    if (p[entries.size()].revents) sysnet::drainWake(w.wakeFd);
    int ready = 0;
    for (size_t i = 0; i < entries.size(); i++) {
      entries[i].revents = p[i].revents;
      if (p[i].revents) ready++;
    }
    if (ready) {
      result = ready;
      break;
    }
    // Tested after the poll, so a timeout of 0 still looks once.
    if (remaining == 0) break;
    // The hook may cancel this call or close its sockets, which the next turn checks before
    // polling.
    if (tls.hook) hookBusy = tls.hook() != FALSE;
  }
  {
    std::lock_guard<std::mutex> lock(gMu);
    gWaiters.erase(std::find(gWaiters.begin(), gWaiters.end(), &w));
  }
  return result;
}

// Has no time limit: it ends by readiness, a close, a cancel or a poll error. The serial must come
// from the caller's first lookup, so that a socket replaced since then is noticed.
int waitOne(SOCKET s, uint64_t serial, short events) {
  std::vector<Entry> e{Entry{fdOf(s), serial, events, 0}};
  return waitFor(e, -1);
}

// --- asynchronous notification ----------------------------------------------------------

short wantedEvents(const Sock& k) {
  // With FD_READ wanted, read interest follows readArmed, so data already announced does not keep
  // waking the watch. With FD_CLOSE alone it stays on until the close is posted, because the end
  // of a stream shows as readable.
  short ev = 0;
  if (k.kind == Kind::kConnecting) return POLLOUT;
  if (k.kind == Kind::kListening) return k.acceptArmed ? POLLIN : 0;
  // The peer's end of a stream shows apart from its data, so readable
  // data needs no look ahead to tell FD_READ from FD_CLOSE.
  if (!k.closeSent && (k.readArmed || ((k.events & FD_CLOSE) && !(k.events & FD_READ))))
    ev |= k.kind == Kind::kConnected ? POLLIN | POLLRDHUP : POLLIN;
  if (k.writeArmed) ev |= POLLOUT;
  return ev;
}

// Arms only events the program selected, and does nothing without a watch. The watch itself is
// changed after gMu is released, and on the UI thread alone.
void rearm(SOCKET s, bool read, bool write, bool acc) {
  int id = 0;
  short ev = 0;
  update(s, [&](Sock& k) {
    if (!k.watchId) return;
    if (read && (k.events & FD_READ)) k.readArmed = true;
    if (write && (k.events & FD_WRITE)) k.writeArmed = true;
    if (acc && (k.events & FD_ACCEPT)) k.acceptArmed = true;
    id = k.watchId;
    ev = wantedEvents(k);
  });
  if (id && onUiThread()) platformSetFdEvents(id, ev);
}

// A notice is posted once: FD_READ, FD_ACCEPT and FD_WRITE come again only
// after the call that takes them up. One the full queue refused waits, by
// the socket's serial, behind any before it, and goes once there is room.
// Never destroyed: the helper may post from it while the program ends.
MessageBacklog& notices() {
  static auto* n = new MessageBacklog;
  return *n;
}

// Callback of the watch from WSAAsyncSelect. The context holds the socket's serial, not a pointer,
// so a late call for a closed socket is recognised. Messages are collected under gMu and posted
// after it is released.
void asyncReady(int fd, short revents, void* context) {
  uint64_t serial = (uint64_t)(uintptr_t)context;
  struct Post {
    long event;
    int error;
  };
  std::vector<Post> posts;
  HWND hwnd = nullptr;
  UINT msg = 0;
  int id = 0;
  short ev = 0;
  {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gSocks.find(fd);
    // The socket is gone or its number belongs to another. If closesocket ran on another thread it
    // left the watch id here, and this call takes it off.
    if (it == gSocks.end() || it->second.serial != serial) {
      auto o = gOrphanWatches.find(serial);
      if (o != gOrphanWatches.end()) {
        id = o->second;
        gOrphanWatches.erase(o);
      }
    } else {
      Sock& k = it->second;
      hwnd = k.hwnd;
      msg = k.msg;
      id = k.watchId;
      if (k.kind == Kind::kListening) {
        if ((revents & POLLIN) && k.acceptArmed) {
          k.acceptArmed = false;
          posts.push_back({FD_ACCEPT, 0});
        }
      } else if (k.kind == Kind::kConnecting) {
        // Reading the result also clears it, so it is taken once and its outcome kept in kind.
        int err = sysnet::pendingError(fd);
        k.kind = err ? Kind::kFresh : Kind::kConnected;
        if (k.events & FD_CONNECT) posts.push_back({FD_CONNECT, err});
        // A fresh connection can be written to at once, so FD_WRITE follows FD_CONNECT. It is
        // armed again only when a send would block.
        if (!err && (k.events & FD_WRITE)) {
          k.writeArmed = false;
          posts.push_back({FD_WRITE, 0});
        }
      } else {
        if ((revents & (POLLIN | POLLHUP | POLLERR)) && !k.closeSent) {
          // Plain readable data on a connected stream needs no system call. With an end or error
          // bit, a one-byte peek tells remaining data from the end. If the peer sends 5 bytes and
          // closes, the first peek gives 1 and FD_READ is posted; once the program has read them
          // all, recv arms it again, the next peek gives 0 and FD_CLOSE follows.
          const bool dataOnly = k.kind == Kind::kConnected && !(revents & (POLLRDHUP | POLLHUP | POLLERR));
          char c;
          long n = dataOnly ? 1 : sysnet::recv(fd, &c, 1, MSG_PEEK);
          if (n > 0) {
            if (k.readArmed) {
              k.readArmed = false;
              posts.push_back({FD_READ, 0});
            }
          } else if (n == 0 || n != -WSAEWOULDBLOCK) {
            k.closeSent = true;
            k.readArmed = false;
            // An orderly end carries error 0; a failure carries its positive number, so -10054 is
            // posted as 10054.
            if (k.events & FD_CLOSE) posts.push_back({FD_CLOSE, n == 0 ? 0 : (int)-n});
          }
        }
        if ((revents & POLLOUT) && k.writeArmed) {
          k.writeArmed = false;
          posts.push_back({FD_WRITE, 0});
        }
      }
      // Computed after the flags were cleared, so posted events drop out of the interest.
      ev = wantedEvents(k);
      // Interest in POLLIN without FD_READ would spin while data waits.
      if ((ev & POLLIN) && !k.readArmed && k.kind == Kind::kConnected && !posts.empty()) ev &= ~(POLLIN | POLLRDHUP);
    }
  }
  // No window is known for a closed socket or one whose selection was cancelled; at most the
  // leftover watch has to go.
  if (!hwnd) {
    if (id) platformUnwatchFd(id);
    return;
  }
  platformSetFdEvents(id, ev);
  // The serial tags each notice, so that closesocket and a new WSAAsyncSelect can drop those still
  // waiting.
  for (auto& p : posts) notices().post(hwnd, msg, (WPARAM)fd, (LPARAM)WSAMAKESELECTREPLY(p.event, p.error), serial);
}

}  // namespace

// --- start-up and errors ----------------------------------------------------------------------

int WSAStartup(WORD versionRequested, LPWSADATA data) {
  // The low byte is the major version. A request for 2.2 succeeds and is answered with 1.1, while
  // 1.0 is refused with wHighVersion already filled in. Errors are returned directly and not
  // stored for WSAGetLastError, and only a success is counted.
  BYTE major = LOBYTE(versionRequested), minor = HIBYTE(versionRequested);
  if (!data) return WSAEFAULT;
  std::memset(data, 0, sizeof *data);
  data->wHighVersion = 0x0101;
  if (major < 1 || (major == 1 && minor < 1)) {
    data->wVersion = 0x0101;
    return WSAVERNOTSUPPORTED;
  }
  data->wVersion = 0x0101;
  std::snprintf(data->szDescription, sizeof data->szDescription, "Tesmarin Windows Sockets 1.1");
  std::snprintf(data->szSystemStatus, sizeof data->szSystemStatus, "Running");
  data->iMaxSockets = 32767;
  data->iMaxUdpDg = 65467;
  gStarted++;
  return 0;
}

int WSACleanup() {
  int v = gStarted.load();
  // Lowers the count only while it is above zero; a failed exchange reloads v. A plain decrement
  // could go below zero when two threads clean up together.
  while (v > 0 && !gStarted.compare_exchange_weak(v, v - 1)) {
  }
  if (v <= 0) return failWith(WSANOTINITIALISED);
  return 0;
}

// Success does not clear the value; it stays until the next failure or WSASetLastError on this
// thread.
int WSAGetLastError() { return tls.error; }
void WSASetLastError(int error) { tls.error = error; }

// --- sockets ------------------------------------------------------------------------------------

SOCKET socket(int af, int type, int protocol) {
  if (gStarted.load() <= 0) {
    tls.error = WSANOTINITIALISED;
    return INVALID_SOCKET;
  }
  // Both return a descriptor or a negated error.
  int fd = af == AF_IPX ? ipxnet::open(type, protocol) : sysnet::socket(af, type, protocol);
  if (fd < 0) {
    tls.error = -fd;
    return INVALID_SOCKET;
  }
  std::lock_guard<std::mutex> lock(gMu);
  Sock k;
  k.serial = gNextSerial++;
  k.kind = type == SOCK_DGRAM ? Kind::kDatagram : Kind::kFresh;
  gSocks[fd] = k;
  return (SOCKET)fd;
}

// Works with waits on other threads: the record goes first, then the waiters are woken, and the
// descriptor is closed last, so its number cannot be reused before the old socket is out of the
// tables.
int closesocket(SOCKET s) {
  int fd = fdOf(s);
  int watch = 0;
  uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(gMu);
    auto it = gSocks.find(fd);
    if (it == gSocks.end()) return failWith(WSAENOTSOCK);
    watch = it->second.watchId;
    serial = it->second.serial;
    gSocks.erase(it);
    // Done in the same locked section as the erase, so a woken thread finds the record missing and
    // returns -WSAENOTSOCK.
    for (Waiter* w : gWaiters)
      for (auto& [wfd, wserial] : *w->socks)
        if (wfd == fd && wserial == serial) sysnet::wake(w->wakeFd);
    // Watches are removed on the UI thread only, so another thread parks the id by serial for
    // asyncReady.
    if (watch && !onUiThread()) gOrphanWatches[serial] = watch;
  }
  if (watch && onUiThread()) platformUnwatchFd(watch);
  if (watch) notices().drop(serial);
  ipxnet::forget(fd);
  sysnet::close(fd);
  return 0;
}

// Sets the error itself, so callers just return SOCKET_ERROR. Network and node bytes are copied as
// they stand; the socket number is turned to host order.
static bool toIpx(const struct sockaddr* name, int len, ipxnet::Address* a) {
  if (!name || len < (int)sizeof(sockaddr_ipx)) {
    tls.error = WSAEFAULT;
    return false;
  }
  const sockaddr_ipx* x = reinterpret_cast<const sockaddr_ipx*>(name);
  if (x->sa_family != AF_IPX) {
    tls.error = WSAEAFNOSUPPORT;
    return false;
  }
  std::memcpy(a->net, x->sa_netnum, 4);
  std::memcpy(a->node, x->sa_nodenum, 6);
  a->socket = ntohs(x->sa_socket);
  return true;
}

// Writes nothing and reports no error when the buffer is missing or too small, because accept and
// recvfrom may be called without one. Callers that require the address check its size first.
static void fromIpx(struct sockaddr* name, int* len, const ipxnet::Address& a) {
  if (!name || !len || *len < (int)sizeof(sockaddr_ipx)) return;
  sockaddr_ipx* x = reinterpret_cast<sockaddr_ipx*>(name);
  std::memset(x, 0, sizeof *x);
  x->sa_family = AF_IPX;
  std::memcpy(x->sa_netnum, a.net, 4);
  std::memcpy(x->sa_nodenum, a.node, 6);
  x->sa_socket = htons(a.socket);
  *len = sizeof(sockaddr_ipx);
}

// Address and port stay in network order, as sysnet expects them.
static bool toInet(const struct sockaddr* name, int len, uint32_t* addr, uint16_t* port) {
  if (!name || len < (int)sizeof(sockaddr_in)) {
    tls.error = WSAEFAULT;
    return false;
  }
  const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(name);
  if (in->sin_family != AF_INET) {
    tls.error = WSAEAFNOSUPPORT;
    return false;
  }
  *addr = in->sin_addr.s_addr;
  *port = in->sin_port;
  return true;
}

static void fromInet(struct sockaddr* name, int* len, uint32_t addr, uint16_t port) {
  if (!name || !len || *len < (int)sizeof(sockaddr_in)) return;
  sockaddr_in* in = reinterpret_cast<sockaddr_in*>(name);
  std::memset(in, 0, sizeof *in);
  in->sin_family = AF_INET;
  in->sin_port = port;
  in->sin_addr.s_addr = addr;
  *len = sizeof(sockaddr_in);
}

int bind(SOCKET s, const struct sockaddr* name, int nameLen) {
  Sock k;
  // A descriptor number that is not in gSocks is refused, even if the process has it open for
  // something else.
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (ipxnet::owns(fdOf(s))) {
    ipxnet::Address a;
    if (!toIpx(name, nameLen, &a)) return SOCKET_ERROR;
    int rc = ipxnet::bind(fdOf(s), a);
    return rc < 0 ? failWith(-rc) : 0;
  }
  uint32_t addr;
  uint16_t port;
  if (!toInet(name, nameLen, &addr, &port)) return SOCKET_ERROR;
  int rc = sysnet::bind(fdOf(s), addr, port);
  return rc < 0 ? failWith(-rc) : 0;
}

int listen(SOCKET s, int backlog) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  int rc = sysnet::listen(fdOf(s), backlog);
  if (rc < 0) return failWith(-rc);
  // The kind has to change before rearm, since wantedEvents polls for FD_ACCEPT only on a
  // listening socket. This way a selection made before listen starts to work here.
  update(s, [](Sock& x) { x.kind = Kind::kListening; });
  rearm(s, false, false, true);
  return 0;
}

SOCKET accept(SOCKET s, struct sockaddr* addrOut, int* addrLen) {
  Sock k;
  if (!lookup(s, &k)) return INVALID_SOCKET;
  if (k.kind != Kind::kListening) {
    tls.error = WSAEINVAL;
    return INVALID_SOCKET;
  }
  // Another thread may take the connection between the wait and the retry, so would-block leads to
  // another wait.
  for (;;) {
    uint32_t addr;
    uint16_t port;
    int fd = sysnet::accept(fdOf(s), &addr, &port);
    if (fd >= 0) {
      Sock n;
      {
        std::lock_guard<std::mutex> lock(gMu);
        // The new socket gets a serial of its own, so waits on an earlier holder of this number do
        // not match it.
        n.serial = gNextSerial++;
        n.kind = Kind::kConnected;
        n.nonBlocking = k.nonBlocking;  // inherited from the listening socket
        gSocks[fd] = n;
      }
      if (ipxnet::owns(fdOf(s))) {
        // The caller's IPX address is not carried over the loopback.
        ipxnet::adopt(fdOf(s), fd);
        ipxnet::Address unknown{};
        fromIpx(addrOut, addrLen, unknown);
      } else {
        fromInet(addrOut, addrLen, addr, port);
      }
      rearm(s, false, false, true);
      return (SOCKET)fd;
    }
    if (fd != -WSAEWOULDBLOCK || k.nonBlocking) {
      // FD_ACCEPT may come again after a failed call as well as a successful one.
      rearm(s, false, false, true);
      tls.error = -fd;
      return INVALID_SOCKET;
    }
    int w = waitOne(s, k.serial, sysnet::kIn);
    if (w < 0) {
      tls.error = -w;
      return INVALID_SOCKET;
    }
  }
}

int connect(SOCKET s, const struct sockaddr* name, int nameLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  uint32_t addr;
  uint16_t port;
  if (ipxnet::owns(fdOf(s))) {
    ipxnet::Address a;
    if (!toIpx(name, nameLen, &a)) return SOCKET_ERROR;
    int rc = ipxnet::connectPort(fdOf(s), a, &port);
    if (rc < 0) return failWith(-rc);
    ipxnet::connected(fdOf(s), a);
    // An IPX connect becomes a connection to a port on the loopback address. connectPort gives
    // that port in host order, hence the swap.
    addr = htonl(INADDR_LOOPBACK);
    port = htons(port);
  } else if (!toInet(name, nameLen, &addr, &port)) {
    return SOCKET_ERROR;
  }
  if (k.kind == Kind::kConnected) return failWith(WSAEISCONN);
  if (k.kind == Kind::kConnecting) return failWith(WSAEALREADY);
  int rc = sysnet::connect(fdOf(s), addr, port);
  if (rc == 0) {
    update(s, [](Sock& x) { x.kind = Kind::kConnected; });
    return 0;
  }
  if (rc != -WSAEWOULDBLOCK) return failWith(-rc);
  // Recorded before any waiting, so that the watch and select treat the socket as connecting and
  // look for writability.
  update(s, [](Sock& x) { x.kind = Kind::kConnecting; });
  if (k.nonBlocking) {
    if (k.watchId && onUiThread()) {
      // k was copied before the kind changed, so the record is read again for the right events.
      Sock now;
      if (lookup(s, &now)) platformSetFdEvents(now.watchId, wantedEvents(now));
    }
    return failWith(WSAEWOULDBLOCK);
  }
  int w = waitOne(s, k.serial, sysnet::kOut);
  if (w < 0) return failWith(-w);
  // Writable only means the attempt has ended; the pending error tells whether it worked. A
  // failure returns the socket to kFresh, where connect may be tried again.
  int err = sysnet::pendingError(fdOf(s));
  update(s, [err](Sock& x) { x.kind = err ? Kind::kFresh : Kind::kConnected; });
  return err ? failWith(err) : 0;
}

// A blocking socket keeps going until all len bytes are taken: if the first turn takes 600 of
// 1000, the next starts at buf + 600 with 400 left. A non-blocking one returns after the first
// bytes taken.
int send(SOCKET s, const char* buf, int len, int flags) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (k.kind == Kind::kDatagram && ipxnet::owns(fdOf(s))) return failWith(WSAENOTCONN);
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  int sent = 0;
  for (;;) {
    long n = sysnet::send(fdOf(s), buf + sent, (size_t)(len - sent), flags);
    if (n >= 0) {
      sent += (int)n;
      if (sent >= len || k.nonBlocking) return sent;
      continue;
    }
    // Bytes already taken are reported in preference to the error, or the caller would send them
    // twice.
    if (n != -WSAEWOULDBLOCK) return sent ? sent : failWith((int)-n);
    if (k.nonBlocking) {
      // FD_WRITE is armed only here, after a send that would block.
      rearm(s, false, true, false);
      return sent ? sent : failWith(WSAEWOULDBLOCK);
    }
    int w = waitOne(s, k.serial, sysnet::kOut);
    if (w < 0) return sent ? sent : failWith(-w);
  }
}

int WSASend(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD sentOut, DWORD flags, void* overlapped,
            void* completion) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  // Overlapped sending is not offered. The limit of 16 matches the local arrays and the one in
  // sysnet::sendv.
  if (overlapped || completion || count > 16) return failWith(WSAEINVAL);
  if (k.kind == Kind::kDatagram && ipxnet::owns(fdOf(s))) return failWith(WSAENOTCONN);
  if ((count && !buffers) || !sentOut) return failWith(WSAEFAULT);
  sysnet::Slice parts[16];
  size_t total = 0;
  for (DWORD i = 0; i < count; i++) {
    if (buffers[i].len && !buffers[i].buf) return failWith(WSAEFAULT);
    parts[i] = sysnet::Slice{buffers[i].buf, buffers[i].len};
    total += buffers[i].len;
  }
  size_t sent = 0;
  for (;;) {
    // What is left: the parts after the bytes already taken.
    sysnet::Slice rest[16];
    // Drops the bytes already sent, part by part. With parts of 10, 20 and 30 bytes and 15 sent,
    // the first is skipped, the second starts at its byte 5 with 15 left, and the third goes
    // whole. Empty parts fall out too.
    size_t n = 0, skip = sent;
    for (DWORD i = 0; i < count; i++) {
      if (skip >= parts[i].len) {
        skip -= parts[i].len;
        continue;
      }
      rest[n++] = sysnet::Slice{static_cast<const char*>(parts[i].data) + skip, parts[i].len - skip};
      skip = 0;
    }
    // With nothing left to send, as when all buffers are empty, no system call is made and the
    // call succeeds with 0.
    long w = n ? sysnet::sendv(fdOf(s), rest, n, (int)flags) : 0;
    if (w >= 0) {
      sent += (size_t)w;
      if (sent >= total || k.nonBlocking) break;
      continue;
    }
    if (w != -WSAEWOULDBLOCK) {
      // A partial send counts as success, so that sentOut tells the caller where to go on.
      if (sent) break;
      return failWith((int)-w);
    }
    if (k.nonBlocking) {
      rearm(s, false, true, false);
      if (sent) break;
      return failWith(WSAEWOULDBLOCK);
    }
    int wr = waitOne(s, k.serial, sysnet::kOut);
    if (wr < 0) {
      if (sent) break;
      return failWith(-wr);
    }
  }
  *sentOut = (DWORD)sent;
  return 0;
}

int recv(SOCKET s, char* buf, int len, int flags) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  // recvfrom hands back to recv only sockets that fail this same test, so the two cannot call each
  // other endlessly.
  if (k.kind == Kind::kDatagram && ipxnet::owns(fdOf(s))) return recvfrom(s, buf, len, flags, nullptr, nullptr);
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  for (;;) {
    long n = sysnet::recv(fdOf(s), buf, (size_t)len, flags);
    // Data, the end of the stream, an error and a non-blocking would-block all end the call, and
    // each arms FD_READ again.
    if (n >= 0 || n != -WSAEWOULDBLOCK || k.nonBlocking) {
      if (k.watchId) rearm(s, true, false, false);
      return n >= 0 ? (int)n : failWith((int)-n);
    }
    int w = waitOne(s, k.serial, sysnet::kIn);
    if (w < 0) return failWith(-w);
  }
}

int shutdown(SOCKET s, int how) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  int rc = sysnet::shutdown(fdOf(s), how);
  return rc < 0 ? failWith(-rc) : 0;
}

int ioctlsocket(SOCKET s, long cmd, ULONG* argp) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (!argp) return failWith(WSAEFAULT);
  if (cmd == FIONBIO) {
    // A socket under WSAAsyncSelect stays non-blocking.
    if (!*argp && k.watchId) return failWith(WSAEINVAL);
    bool nb = *argp != 0;
    // Only the record changes. The descriptor stays non-blocking, and the flag decides whether a
    // call waits or returns WSAEWOULDBLOCK.
    update(s, [nb](Sock& x) { x.nonBlocking = nb; });
    return 0;
  }
  if (cmd == FIONREAD) {
    int n = sysnet::available(fdOf(s));
    if (n < 0) return failWith(-n);
    *argp = (ULONG)n;
    return 0;
  }
  return failWith(WSAEINVAL);
}

int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (!optVal) return failWith(WSAEFAULT);
  // ipxnet is asked first: a negative result is an error, a positive one means it handled the
  // option, and 0 passes it on to the system socket.
  if (optLen >= 1 && optName != SO_LINGER) {
    int value = 0;
    if (optLen >= (int)sizeof(int))
      std::memcpy(&value, optVal, sizeof value);
    else
      value = (unsigned char)optVal[0];
    int rc = ipxnet::setOption(fdOf(s), level, optName, value);
    if (rc < 0) return failWith(-rc);
    if (rc > 0) return 0;
  }
  int v = 0, v2 = 0;
  if (level == SOL_SOCKET && optName == SO_LINGER) {
    if (optLen < (int)sizeof(linger)) return failWith(WSAEFAULT);
    // Copied with memcpy because optVal need not be aligned. The fields are widened to the ints
    // that sysnet takes.
    linger l;
    std::memcpy(&l, optVal, sizeof l);
    v = l.l_onoff;
    v2 = l.l_linger;
  } else if (optLen >= (int)sizeof(int)) {
    std::memcpy(&v, optVal, sizeof v);
  } else if (optLen >= 1) {
    v = (unsigned char)optVal[0];  // a BOOL given as one byte
  } else {
    return failWith(WSAEFAULT);
  }
  int rc = sysnet::setOption(fdOf(s), level, optName, v, v2);
  return rc < 0 ? failWith(-rc) : 0;
}

int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (!optVal || !optLen) return failWith(WSAEFAULT);
  int v = 0, v2 = 0;
  // Same convention as in setsockopt: a positive result means v holds the answer.
  int own = ipxnet::getOption(fdOf(s), level, optName, &v);
  if (own < 0) return failWith(-own);
  if (own > 0) {
    if (*optLen < (int)sizeof(int)) return failWith(WSAEFAULT);
    std::memcpy(optVal, &v, sizeof v);
    *optLen = sizeof v;
    return 0;
  }
  int rc = sysnet::getOption(fdOf(s), level, optName, &v, &v2);
  if (rc < 0) return failWith(-rc);
  if (level == SOL_SOCKET && optName == SO_LINGER) {
    if (*optLen < (int)sizeof(linger)) return failWith(WSAEFAULT);
    // Narrowed back to the 16-bit fields of the Winsock structure.
    linger l{(USHORT)v, (USHORT)v2};
    std::memcpy(optVal, &l, sizeof l);
    *optLen = sizeof l;
    return 0;
  }
  if (*optLen < (int)sizeof(int)) return failWith(WSAEFAULT);
  std::memcpy(optVal, &v, sizeof v);
  *optLen = sizeof v;
  return 0;
}

static int ipxName(SOCKET s, bool peer, struct sockaddr* name, int* nameLen) {
  // Checked here because fromIpx would leave a short buffer unwritten without an error.
  if (!name || !nameLen || *nameLen < (int)sizeof(sockaddr_ipx)) return failWith(WSAEFAULT);
  ipxnet::Address a;
  int rc = ipxnet::name(fdOf(s), peer, &a);
  if (rc < 0) return failWith(-rc);
  fromIpx(name, nameLen, a);
  return 0;
}

int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int toLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  // Without a target this is a plain send, which refuses an IPX datagram socket with WSAENOTCONN.
  if (!to) return send(s, buf, len, flags);
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  // Naming a target works for IPX datagram sockets only.
  if (!ipxnet::owns(fdOf(s)) || k.kind != Kind::kDatagram) return failWith(WSAEOPNOTSUPP);
  ipxnet::Address a;
  if (!toIpx(to, toLen, &a)) return SOCKET_ERROR;
  long n = ipxnet::sendTo(fdOf(s), buf, (size_t)len, a);
  return n < 0 ? failWith((int)-n) : (int)n;
}

int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (len < 0 || (!buf && len > 0)) return failWith(WSAEFAULT);
  if (!ipxnet::owns(fdOf(s)) || k.kind != Kind::kDatagram) {
    // The sender can be told for IPX datagrams alone; without from the call is an ordinary recv.
    if (from) return failWith(WSAEOPNOTSUPP);
    return recv(s, buf, len, flags);
  }
  if (from && (!fromLen || *fromLen < (int)sizeof(sockaddr_ipx))) return failWith(WSAEFAULT);
  for (;;) {
    ipxnet::Address a;
    long n = ipxnet::recvFrom(fdOf(s), buf, (size_t)len, &a);
    // Under WSAAsyncSelect the next datagram is told of again.
    if (k.watchId && n != -WSAEWOULDBLOCK) rearm(s, true, false, false);
    // The sender is also given with WSAEMSGSIZE, where the call still fails.
    if (n >= 0 || n == -WSAEMSGSIZE) fromIpx(from, fromLen, a);
    if (n >= 0) return (int)n;
    if (n != -WSAEWOULDBLOCK || k.nonBlocking) return failWith((int)-n);
    int w = waitOne(s, k.serial, sysnet::kIn);
    if (w < 0) return failWith(-w);
  }
}

int getsockname(SOCKET s, struct sockaddr* name, int* nameLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (ipxnet::owns(fdOf(s))) return ipxName(s, false, name, nameLen);
  if (!name || !nameLen || *nameLen < (int)sizeof(sockaddr_in)) return failWith(WSAEFAULT);
  uint32_t addr;
  uint16_t port;
  int rc = sysnet::sockname(fdOf(s), false, &addr, &port);
  if (rc < 0) return failWith(-rc);
  fromInet(name, nameLen, addr, port);
  return 0;
}

int getpeername(SOCKET s, struct sockaddr* name, int* nameLen) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (ipxnet::owns(fdOf(s))) return ipxName(s, true, name, nameLen);
  if (!name || !nameLen || *nameLen < (int)sizeof(sockaddr_in)) return failWith(WSAEFAULT);
  uint32_t addr;
  uint16_t port;
  int rc = sysnet::sockname(fdOf(s), true, &addr, &port);
  if (rc < 0) return failWith(-rc);
  fromInet(name, nameLen, addr, port);
  return 0;
}

int __WSAFDIsSet(SOCKET s, fd_set* set) {
  // A null set counts as empty.
  for (UINT i = 0; set && i < set->fd_count; i++)
    if (set->fd_array[i] == s) return 1;
  return 0;
}

// Builds one Entry for each socket of each set, waits on them together and rewrites the sets with
// the ready ones. The first argument is ignored. entries, ids and which run in parallel: index i
// means the same request in all three.
int wsSelect(int, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
             const struct timeval* timeout) {
  // Kept from call to call: a worker selecting again and again allocates
  // nothing. A select inside a blocking hook's select has lists of its own.
  struct Lists {
    std::vector<Entry> entries;
    std::vector<SOCKET> ids;
    std::vector<int> which;  // 0 read, 1 write, 2 except
  };
  static thread_local int depth = 0;
  Lists own;
  Lists* kept = depth ? nullptr : threadKept<Lists>();
  Lists& lists = kept ? *kept : own;
  struct Depth {
    int& d;
    ~Depth() { d--; }
  } inSelect{++depth};
  std::vector<Entry>& entries = lists.entries;
  std::vector<SOCKET>& ids = lists.ids;
  std::vector<int>& which = lists.which;
  entries.clear();
  ids.clear();
  which.clear();
  {
    std::lock_guard<std::mutex> lock(gMu);
    fd_set* sets[3] = {readFds, writeFds, exceptFds};
    for (int w = 0; w < 3; w++) {
      if (!sets[w]) continue;
      // Checked before the loop, so a wrong count cannot read past fd_array.
      if (sets[w]->fd_count > FD_SETSIZE) return failWith(WSAEINVAL);
      for (UINT i = 0; i < sets[w]->fd_count; i++) {
        SOCKET s = sets[w]->fd_array[i];
        auto it = gSocks.find(fdOf(s));
        if (it == gSocks.end()) return failWith(WSAENOTSOCK);
        const Sock& k = it->second;
        short ev = 0;
        // A stream socket that is neither connected nor listening has
        // nothing to report; polling it would only say it hung up.
        if (k.kind != Kind::kFresh) {
          // A running connect reports through the write or except set, and both poll for
          // writability because that is how its end shows. An entry left with 0 events only takes
          // part in the check for closed sockets.
          if (w == 0 && k.kind != Kind::kConnecting) ev = sysnet::kIn;
          if (w == 1 || (w == 2 && k.kind == Kind::kConnecting)) ev = sysnet::kOut;
        }
        entries.push_back(Entry{fdOf(s), k.serial, ev, 0});
        ids.push_back(s);
        which.push_back(w);
      }
    }
  }
  if (entries.empty()) return failWith(WSAEINVAL);
  int ms = -1;
  if (timeout) {
    // Microseconds are rounded up, so 1 us waits 1 ms and does not become an empty poll; 2 s and
    // 500 us give 2001 ms. The result is then held between 0 and the largest int.
    long long t = (long long)timeout->tv_sec * 1000 + (timeout->tv_usec + 999) / 1000;
    ms = t < 0 ? 0 : t > 0x7fffffff ? 0x7fffffff : (int)t;
  }
  int rc = waitFor(entries, ms);
  if (rc < 0) return failWith(-rc);
  // Emptied only after the wait succeeded, so a failed call leaves the caller's sets as they were.
  // The handles are still in ids. On a timeout every set ends up empty.
  if (readFds) readFds->fd_count = 0;
  if (writeFds) writeFds->fd_count = 0;
  if (exceptFds) exceptFds->fd_count = 0;
  int count = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    short r = entries[i].revents;
    bool ready = false;
    // A hang-up or error counts as readable, because a recv would then return without waiting.
    if (which[i] == 0) ready = r & (sysnet::kIn | sysnet::kHup | sysnet::kErr);
    // A refused connect shows as writable and in error at once; it belongs in the except set, not
    // here.
    if (which[i] == 1) ready = (r & sysnet::kOut) && !(r & sysnet::kErr);
    if (which[i] == 2) ready = r & sysnet::kErr;  // a connect that failed
    if (!ready) continue;
    fd_set* set = which[i] == 0 ? readFds : which[i] == 1 ? writeFds : exceptFds;
    set->fd_array[set->fd_count++] = ids[i];
    // A socket ready in two sets counts twice.
    count++;
  }
  return count;
}

// --- names ------------------------------------------------------------------------------------

namespace {
// The hostent points into the vectors and strings beside it. There is one store per thread, so a
// result holds until that thread's next lookup.
struct HostStore {
  sysnet::HostInfo info;
  std::vector<uint32_t> addrs;
  std::vector<char*> aliasPtrs, addrPtrs;
  hostent h;
};
struct ServStore {
  std::string name, proto;
  // Holds just the terminator: an empty alias list.
  char* aliases[1] = {nullptr};
  servent s;
};
struct ProtoStore {
  std::string name;
  char* aliases[1] = {nullptr};
  protoent p;
};
thread_local HostStore hostStore;
thread_local ServStore servStore;
thread_local ProtoStore protoStore;
thread_local char ntoaBuf[16];
}  // namespace

struct hostent* gethostbyname(const char* name) {
  if (!name) {
    tls.error = WSAEFAULT;
    return nullptr;
  }
  HostStore& st = hostStore;
  int rc = sysnet::resolveHost(name, &st.info);
  if (rc < 0) {
    tls.error = -rc;
    return nullptr;
  }
  // The address list must be complete before pointers into it are taken, since growing the vector
  // would move its elements. Both pointer lists are rebuilt each time and end with a null.
  st.addrs = st.info.addrs;
  st.aliasPtrs.clear();
  for (auto& a : st.info.aliases) st.aliasPtrs.push_back(a.data());
  st.aliasPtrs.push_back(nullptr);
  st.addrPtrs.clear();
  for (auto& a : st.addrs) st.addrPtrs.push_back(reinterpret_cast<char*>(&a));
  st.addrPtrs.push_back(nullptr);
  st.h.h_name = st.info.name.data();
  st.h.h_aliases = st.aliasPtrs.data();
  st.h.h_addrtype = AF_INET;
  st.h.h_length = 4;
  st.h.h_addr_list = st.addrPtrs.data();
  return &st.h;
}

struct servent* getservbyname(const char* name, const char* proto) {
  if (!name) {
    tls.error = WSAEFAULT;
    return nullptr;
  }
  ServStore& st = servStore;
  uint16_t port;
  if (!sysnet::serviceByName(name, proto, &st.name, &port, &st.proto)) {
    // Every failed lookup becomes WSANO_DATA, as sysnet gives no finer reason.
    tls.error = WSANO_DATA;
    return nullptr;
  }
  st.s.s_name = st.name.data();
  st.s.s_aliases = st.aliases;
  // Still in network order; the cast keeps the bits.
  st.s.s_port = (SHORT)port;
  st.s.s_proto = st.proto.data();
  return &st.s;
}

struct protoent* getprotobyname(const char* name) {
  if (!name) {
    tls.error = WSAEFAULT;
    return nullptr;
  }
  ProtoStore& st = protoStore;
  int number;
  if (!sysnet::protocolByName(name, &st.name, &number)) {
    tls.error = WSANO_DATA;
    return nullptr;
  }
  st.p.p_name = st.name.data();
  st.p.p_aliases = st.aliases;
  st.p.p_proto = (SHORT)number;
  return &st.p;
}

ULONG inet_addr(const char* text) {
  uint32_t a;
  if (!text || !sysnet::parseDotted(text, &a)) return INADDR_NONE;
  return a;
}

char* inet_ntoa(struct in_addr in) {
  // Network order puts the first octet at the lowest address, so reading bytes in memory order
  // works on any host. The next call on this thread overwrites the text.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&in.s_addr);
  std::snprintf(ntoaBuf, sizeof ntoaBuf, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return ntoaBuf;
}

// --- asynchronous selection and blocking hooks ---------------------------------------------------

int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  Sock k;
  if (!lookup(s, &k)) return SOCKET_ERROR;
  if (!onUiThread()) return failWith(WSAEINVAL);
  // A new selection replaces the old one. Its queued notices are dropped as well, or messages for
  // the earlier window could still arrive.
  if (k.watchId) {
    platformUnwatchFd(k.watchId);
    notices().drop(k.serial);
    update(s, [](Sock& x) {
      x.watchId = 0;
      x.hwnd = nullptr;
      x.events = 0;
    });
  }
  // A null window or an empty mask only cancels; the socket stays non-blocking.
  if (!hwnd || !events) return 0;
  // The watch gets its events only after the record holds the window, message and armed flags that
  // asyncReady reads.
  int id = platformWatchFd(fdOf(s), 0, asyncReady, (void*)(uintptr_t)k.serial);
  if (!id) return failWith(WSAENOBUFS);
  short ev = 0;
  update(s, [&](Sock& x) {
    x.nonBlocking = true;
    x.hwnd = hwnd;
    x.msg = msg;
    x.events = events;
    x.watchId = id;
    x.readArmed = events & FD_READ;
    // Before a connection exists FD_WRITE stays unarmed; asyncReady posts it when the connect
    // completes.
    x.writeArmed = (events & FD_WRITE) && x.kind == Kind::kConnected;
    x.acceptArmed = events & FD_ACCEPT;
    x.closeSent = false;
    ev = wantedEvents(x);
  });
  platformSetFdEvents(id, ev);
  return 0;
}

FARPROC_BLOCKINGHOOK WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) {
  // waitFor reads the hook on every turn, so it may not change under a running wait. A null return
  // with this error differs from "no earlier hook" only by WSAGetLastError.
  if (tls.innermost) {
    tls.error = WSAEINPROGRESS;
    return nullptr;
  }
  FARPROC_BLOCKINGHOOK old = tls.hook;
  tls.hook = hook;
  return old;
}

int WSAUnhookBlockingHook() {
  if (tls.innermost) return failWith(WSAEINPROGRESS);
  tls.hook = nullptr;
  return 0;
}

BOOL WSAIsBlocking() { return tls.innermost ? TRUE : FALSE; }

// The call that runs now is the innermost: an outer call is only resumed
// when it has ended, and a hook that still wants it stopped cancels again.
int WSACancelBlockingCall() {
  // Reaches only calls of the same thread, in practice from inside its hook. waitFor sees the flag
  // after the hook returns and ends with -WSAEINTR, provided no socket was found closed first.
  if (!tls.innermost) return failWith(WSAEINVAL);
  tls.innermost->cancelled = true;
  return 0;
}
