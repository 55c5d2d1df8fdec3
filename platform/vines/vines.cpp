#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/spinwait.h"
#include "platform/ui/hooks.h"
#include "platform/ui/postbacklog.h"
#include "platform/vines/vnsapi.h"
#include "platform/winsock/segment.h"
#include "platform/winsock/segstream.h"

namespace {

using segment::keepSpare;
using segment::kStreamGapNs;
using segment::spareCopy;
using segment::steadyNs;
using segment::writeQueue;

constexpr uint32_t kPieceMax = 1u << 20;

struct Raw {
  int type;
  DWORD connId;
  segment::Slice data;
};

struct Sock {
  int listenFd = -1;
  VNS_PORT addr{};
  std::string key;
  std::deque<VNS_EVENT*> posted;
  std::deque<Raw> raws;
};

struct Conn {
  int fd = -1;
  int socket = 0;
  segment::StreamIn in;
  // Bytes waiting to be written: the writer writes them when it can, so a
  // send never blocks its caller.
  segment::OutQueue out;
  size_t outSent = 0;  // of the first
  uint64_t lastSend = 0;  // steady clock, nanoseconds
  bool writing = false;   // the writer writes out, outside the lock
  bool inWaits = false;   // read by the UI thread in its waits, not by the engine
  bool reading = false;   // a read outside the lock is under way
};

// The interface's lock, held briefly by the commands and the engine.
using Lock = BriefLock;

// Never destroyed: the engine waits on them until the process ends.
Lock& gMu = *new Lock;
// Told when events complete or a socket closes; waited on with gDoneMu.
std::condition_variable_any& gCv = *new std::condition_variable_any;
std::map<int, Sock>& gSocks = *new std::map<int, Sock>;
std::map<DWORD, Conn>& gConns = *new std::map<DWORD, Conn>;
// A completed event, and the piece its block takes: copied in by the wait
// that hands the event over, outside the lock.
struct Done {
  VNS_EVENT* e;
  segment::Slice data;
  bool fill;
};
// Under gDoneMu, a lock of their own, so that a wait for the next event
// does not meet the engine and the senders on gMu: the completed events,
// the sockets closed so far and those open.
Lock& gDoneMu = *new Lock;
std::deque<Done>& gCompleted = *new std::deque<Done>;
unsigned gCloses = 0;
int gOpenSockets = 0;
std::map<std::string, std::string>& gBound = *new std::map<std::string, std::string>;  // service -> key
int gNextSocket = 1;
DWORD gNextConn = 1;
int gWake = -1;
// Under gMu: events completed since the waiters were last woken. They are
// woken once the lock is let go, so they do not wake into a held lock.
bool gSignal = false;
// Counts what may end a socket wait (a completed event, a close), for the
// waits that look again before they sleep.
std::atomic<uint64_t> gTicks{0};

void engine();
void writer();
void drainInbox();

// Never destroyed: the helper may post from it while the program ends.
MessageBacklog& notices() {
  static auto* n = new MessageBacklog;
  return *n;
}

// Under gDoneMu: where the notice of completed events goes, and whether one
// is on its way (until a wait finds none left).
HWND gEventsHwnd = nullptr;
UINT gEventsMsg = 0;
bool gEventsTold = false;

// Under gDoneMu: an event completed.
void tellEvents() {
  if (!gEventsHwnd || gEventsTold) return;
  gEventsTold = true;
  notices().post(gEventsHwnd, gEventsMsg, 0, 0, 0);
}

segment::Waker* gWriterWake = nullptr;

void ensureEngine() {
  static std::once_flag once;
  std::call_once(once, [] {
    gWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    gWriterWake = new segment::Waker;  // never destroyed: the writer waits on it
    std::thread(engine).detach();
    std::thread(writer).detach();
  });
}

void wakeWriter() { gWriterWake->wake(); }

// Set while a wake is on its way, so that a stream of sends costs the
// engine one wake, not one a piece.
std::atomic<bool> gWakePending{false};

void wake() {
  if (gWakePending.exchange(true)) return;
  uint64_t one = 1;
  if (::write(gWake, &one, sizeof one) < 0) {
  }
}

std::string portKey(const BYTE* p, size_t n) { return "vn-port-" + segment::safeName(p, n); }

// Under gMu: hands waiting events of the socket to its posted blocks.
void match(Sock& s) {
  bool any = false;
  while (!s.posted.empty() && !s.raws.empty()) {
    any = true;
    VNS_EVENT* e = s.posted.front();
    s.posted.pop_front();
    Raw r = std::move(s.raws.front());
    s.raws.pop_front();
    e->type = r.type;
    e->connId = r.connId;
    std::lock_guard<Lock> done(gDoneMu);
    gCompleted.push_back(Done{e, std::move(r.data), true});
    tellEvents();
  }
  if (any) {
    gSignal = true;
    gTicks.fetch_add(1, std::memory_order_release);
  }
}

// Under gMu: a piece that came in; to a posted block when one waits and
// nothing is before it, else kept until a block is posted.
void arrived(Sock& s, DWORD connId, segment::Slice&& data) {
  s.raws.push_back(Raw{VNS_EVENT_DATA, connId, std::move(data)});
  match(s);
}

// Sockets of ended connections. Only the engine closes them, at the top of
// its round, and never the one the writer is writing to, so none is closed
// (and its number reused) under a read or a write made outside the lock.
std::vector<int>& gDeadFds = *new std::vector<int>;
int gWriterFd = -1;  // the socket the writer writes to outside the lock
int gUiReadFd = -1;  // the socket the UI thread reads outside the lock
// Told when the writer wrote a connection's bytes (a disconnect may wait).
std::condition_variable_any& gWritten = *new std::condition_variable_any;

void closeLater(Conn& c) {
  if (c.fd < 0) return;
  gDeadFds.push_back(c.fd);
  c.fd = -1;
  wake();
}

// Queues a piece's bytes (some of the length, all of the body) to write.
void queueOut(Conn& c, const BYTE* head, size_t headLen, const BYTE* body, size_t bodyLen) {
  segment::queueMessage(c.out, head, headLen, body, bodyLen, true);
}

// Under gMu: writes what the socket takes of the connection's waiting
// bytes, unless the writer is writing them; false when the connection
// broke.
bool flush(Conn& c) {
  if (c.writing || c.fd < 0) return true;
  return writeQueue(c.fd, c.out, c.outSent) >= 0;
}

void lost(DWORD connId) {
  auto it = gConns.find(connId);
  if (it == gConns.end()) return;
  closeLater(it->second);
  int socket = it->second.socket;
  gConns.erase(it);
  auto s = gSocks.find(socket);
  if (s == gSocks.end()) return;
  s->second.raws.push_back(Raw{VNS_EVENT_DISCONNECT, connId, {}});
  match(s->second);
}

// Lets the lock go, then wakes the waiters for events that completed.
void unlockAndSignal(std::unique_lock<Lock>& lock) {
  const bool signal = gSignal;
  gSignal = false;
  lock.unlock();
  if (signal) gCv.notify_all();
}

// The writer: writes the connection's waiting bytes outside the lock, so
// that sends, receives and waits go on meanwhile; what the socket could not
// take goes back before what came in the meantime. False when the
// connection broke.
bool writeOut(DWORD id, std::unique_lock<Lock>& lock) {
  auto at = gConns.find(id);
  if (at == gConns.end()) return true;
  Conn& c = at->second;
  if (c.writing || c.fd < 0 || c.out.empty()) return true;
  segment::OutQueue w;
  w.swap(c.out);
  size_t sent = c.outSent;
  c.outSent = 0;
  c.writing = true;
  const int fd = c.fd;
  gWriterFd = fd;
  unlockAndSignal(lock);
  const bool ok = writeQueue(fd, w, sent) >= 0;
  lock.lock();
  gWriterFd = -1;
  if (!gDeadFds.empty()) wake();
  gWritten.notify_all();
  auto it = gConns.find(id);
  if (it == gConns.end()) {  // ended meanwhile
    for (auto& v : w) keepSpare(v.own);
    return true;
  }
  Conn& now = it->second;
  now.writing = false;
  if (!w.empty()) {
    for (auto& v : now.out) w.push_back(std::move(v));
    now.out.swap(w);
    now.outSent = sent;
  }
  return ok;
}

// The connections the UI thread reads: the watch of the socket and where the
// notice that bytes are there goes. Touched on that thread only.
struct UiRead {
  int watch;
  HWND hwnd;
  UINT msg;
};
std::map<DWORD, UiRead>& gUiReads = *new std::map<DWORD, UiRead>;

void stopReading(DWORD id) {
  auto it = gUiReads.find(id);
  if (it == gUiReads.end()) return;
  platformUnwatchFd(it->second.watch);
  notices().drop((uint64_t)id + 1);
  gUiReads.erase(it);
}

// On the UI thread, in its wait: the connection's bytes are there. The
// notice is posted once; the next comes after the read.
void readable(int, short, void* context) {
  const DWORD id = (DWORD)(uintptr_t)context;
  auto it = gUiReads.find(id);
  if (it == gUiReads.end()) return;
  platformSetFdEvents(it->second.watch, 0);
  notices().post(it->second.hwnd, it->second.msg, (WPARAM)id, 0, (uint64_t)id + 1);
}

// On the UI thread: reads the connection's bytes and hands the pieces on
// as the engine would. False when the connection ended.
bool readHere(DWORD id) {
  std::unique_lock<Lock> lock(gMu);
  auto it = gConns.find(id);
  if (it == gConns.end() || it->second.fd < 0 || !it->second.inWaits) return false;
  // A read the engine began before the UI thread took the connection over
  // ends first; the socket is still readable then, and told again.
  if (it->second.reading) return true;
  const int fd = it->second.fd;
  std::vector<segment::Slice> ready;
  for (int reads = 0; reads < 4; reads++) {
    segment::StreamIn in = std::move(it->second.in);
    it->second.reading = true;
    gUiReadFd = fd;
    unlockAndSignal(lock);
    const ssize_t n = in.read(fd, kPieceMax);
    const int err = errno;
    bool bad = false;
    if (n > 0) in.cut(kPieceMax, ready, bad);
    lock.lock();
    gUiReadFd = -1;
    if (!gDeadFds.empty()) wake();
    it = gConns.find(id);
    if (it == gConns.end() || it->second.fd != fd) return false;
    Conn& c = it->second;
    c.reading = false;
    c.in = std::move(in);
    if (n <= 0) {
      if (n == 0 || (err != EAGAIN && err != EINTR)) {
        lost(id);
        unlockAndSignal(lock);
        return false;
      }
      break;
    }
    auto s = gSocks.find(c.socket);
    if (s != gSocks.end())
      for (auto& piece : ready) arrived(s->second, id, std::move(piece));
    ready.clear();
    if (bad) {
      lost(id);
      unlockAndSignal(lock);
      return false;
    }
    if (!c.in.filled()) break;
  }
  unlockAndSignal(lock);
  return true;
}

void engine() {
  platformSetThreadName("vines");
  SpinWait spinner;
  std::vector<pollfd> fds;
  std::vector<std::pair<int, DWORD>> who;  // (0 wake, 1 socket, 2 connection; id)
  std::vector<segment::Slice> ready;
  std::unique_lock<Lock> lock(gMu);
  for (;;) {
    segment::closeDead(gDeadFds, gWriterFd, gUiReadFd);
    fds.clear();
    who.clear();
    fds.push_back(pollfd{gWake, POLLIN, 0});
    who.push_back({0, 0});
    for (auto& [id, s] : gSocks) {
      fds.push_back(pollfd{s.listenFd, POLLIN, 0});
      who.push_back({1, (DWORD)id});
    }
    for (auto& [id, c] : gConns) {
      if (c.fd < 0 || c.inWaits) continue;
      fds.push_back(pollfd{c.fd, POLLIN, 0});
      who.push_back({2, id});
    }
    unlockAndSignal(lock);
    // Within a burst the next bytes are usually on their way: look again
    // for a moment before sleeping.
    if (!spinner.spin([&] { return ::poll(fds.data(), fds.size(), 0) != 0; }))
      ::poll(fds.data(), fds.size(), -1);
    spinner.done();
    lock.lock();
    for (size_t i = 0; i < fds.size(); i++) {
      if (!fds[i].revents) continue;
      if (who[i].first == 0) {
        gWakePending.store(false);
        uint64_t v;
        while (::read(gWake, &v, sizeof v) > 0) {
        }
      } else if (who[i].first == 1) {
        auto s = gSocks.find((int)who[i].second);
        if (s == gSocks.end() || s->second.listenFd != fds[i].fd) continue;
        int fd = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        DWORD id = gNextConn++;
        Conn c;
        c.fd = fd;
        c.socket = s->first;
        gConns[id] = c;
        s->second.raws.push_back(Raw{VNS_EVENT_CONNECT, id, {}});
        match(s->second);
      } else {
        DWORD id = who[i].second;
        auto it = gConns.find(id);
        if (it == gConns.end() || it->second.fd != fds[i].fd || it->second.inWaits) continue;
        if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        // Read outside the lock; the socket stays open, as only this
        // thread closes sockets. Whole pieces are cut before the lock is
        // taken again, so that it is held only to hand them on.
        const int fd = fds[i].fd;
        segment::StreamIn in = std::move(it->second.in);
        it->second.reading = true;
        unlockAndSignal(lock);
        const ssize_t n = in.read(fd, kPieceMax);
        const int err = errno;
        bool bad = false;
        ready.clear();
        if (n > 0) in.cut(kPieceMax, ready, bad);
        lock.lock();
        it = gConns.find(id);
        if (it == gConns.end() || it->second.fd != fd) {  // ended meanwhile: its bytes go with it
          ready.clear();
          continue;
        }
        Conn& c = it->second;
        c.reading = false;
        c.in = std::move(in);
        if (n <= 0) {
          if (n == 0 || (err != EAGAIN && err != EINTR)) lost(id);
          continue;
        }
        auto s = gSocks.find(c.socket);
        if (s != gSocks.end())
          for (auto& piece : ready) arrived(s->second, id, std::move(piece));
        ready.clear();
        if (bad) lost(id);
      }
    }
  }
}

// Writes the connections' waiting pieces, so that a stream of sends goes
// out in a few large writes and the engine is left to read.
void writer() {
  platformSetThreadName("vines-write");
  SpinWait spinner;
  std::vector<DWORD> ids;
  std::vector<pollfd> fds;
  std::unique_lock<Lock> lock(gMu);
  for (;;) {
    gWriterWake->clear();
    drainInbox();
    ids.clear();
    for (auto& [id, c] : gConns)
      if (c.fd >= 0 && !c.out.empty() && !c.writing) ids.push_back(id);
    fds.assign(1, pollfd{});
    for (DWORD id : ids) {
      if (!writeOut(id, lock)) {
        lost(id);
        continue;
      }
      // A full socket: written again once it takes bytes.
      auto it = gConns.find(id);
      if (it != gConns.end() && it->second.fd >= 0 && !it->second.out.empty())
        fds.push_back(pollfd{it->second.fd, POLLOUT, 0});
    }
    unlockAndSignal(lock);
    gWriterWake->sleep(fds, spinner, fds.size() == 1);
    lock.lock();
  }
}

// The pieces of a stream wait here, copied, for the writer, which hands a
// batch at a time to their connections under the interface's lock: a
// sender takes only this lock. Counted until they are on their connections,
// so that a later send never goes before them.
struct Queued {
  DWORD connId;
  segment::Buffer piece;
};
Lock& gInboxMu = *new Lock;
std::vector<Queued>& gInbox = *new std::vector<Queued>;
std::atomic<int> gInboxCount{0};
// When each connection last sent, for telling a stream from a lone piece.
constexpr DWORD kLastSlots = 256;
std::atomic<uint64_t> gLastData[kLastSlots];

// Under gMu: the pieces that waited in the inbox go to their connections;
// those of a connection that ended meanwhile go with it.
void drainInbox() {
  if (gInboxCount.load() == 0) return;
  static std::vector<Queued>& batch = *new std::vector<Queued>;
  {
    std::lock_guard<Lock> inbox(gInboxMu);
    batch.swap(gInbox);
  }
  for (Queued& q : batch) {
    auto it = gConns.find(q.connId);
    if (it == gConns.end() || it->second.fd < 0) {
      keepSpare(q.piece);
      continue;
    }
    segment::OutPiece p;
    const uint32_t len = (uint32_t)q.piece.size();
    std::memcpy(p.head, &len, 4);
    p.headLen = 4;
    p.own = std::move(q.piece);
    it->second.out.push_back(std::move(p));
  }
  gInboxCount.fetch_sub((int)batch.size());
  batch.clear();
}

// A piece of a stream, or one after pieces still in the inbox, goes to the
// inbox; false when it is to go the usual way.
bool toInbox(const VNS_EVENT* e) {
  const uint64_t now = steadyNs();
  std::atomic<uint64_t>& last = gLastData[e->connId % kLastSlots];
  const bool stream = now - last.exchange(now, std::memory_order_relaxed) < kStreamGapNs;
  if (!stream && gInboxCount.load() == 0) return false;
  Queued q{e->connId, spareCopy(e->data, (size_t)e->size)};
  gInboxCount.fetch_add(1);
  {
    std::lock_guard<Lock> inbox(gInboxMu);
    gInbox.push_back(std::move(q));
  }
  wakeWriter();
  return true;
}

bool validName(const char* name) {
  if (!name) return false;
  std::string s = name;
  size_t a = s.find('@'), b = a == std::string::npos ? a : s.find('@', a + 1);
  return a != std::string::npos && b != std::string::npos && a > 0 && b > a + 1 && b + 1 < s.size() &&
         s.find('@', b + 1) == std::string::npos && s.size() <= 63;
}

std::string nameKey(const char* name) {
  std::string lower = name;
  for (char& c : lower) c = (char)std::tolower((unsigned char)c);  // StreetTalk names ignore case
  return "vn-name-" + segment::safeName(lower.data(), lower.size());
}

}  // namespace

extern "C" {

int VnsOpenSocket(int* socket, int, int, int, VNS_PORT* port, int) {
  if (!socket || !port) return -1;
  ensureEngine();
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd);
    return -1;
  }
  std::lock_guard<Lock> lock(gMu);
  Sock s;
  s.listenFd = fd;
  uint32_t id = segment::processId();
  BYTE a[10] = {0, 3, (BYTE)(id >> 24), (BYTE)(id >> 16), (BYTE)(id >> 8), (BYTE)id, 0, 1, 0, 0xFB};
  // The process's well-known port first; later sockets get ports of their own.
  for (int n = 0; n < 256 && s.key.empty(); n++) {
    a[8] = (BYTE)(n ? 1 : 0);
    a[9] = (BYTE)(n ? n : 0xFB);
    std::string key = portKey(a + 2, 8);
    if (segment::claim(key, ntohs(sa.sin_port))) s.key = key;
  }
  if (s.key.empty()) {
    ::close(fd);
    return -1;
  }
  std::memcpy(&s.addr, a, sizeof s.addr);
  *port = s.addr;
  *socket = gNextSocket++;
  gSocks[*socket] = std::move(s);
  {
    std::lock_guard<Lock> done(gDoneMu);
    gOpenSockets++;
  }
  wake();
  return 0;
}

int VnsSetSppPort(LPCSTR service, const VNS_PORT* port, int* status) {
  int dummy;
  if (!status) status = &dummy;
  *status = 0;
  if (!validName(service)) {
    *status = VNS_ERR_UNKNOWN_NAME;
    return -1;
  }
  std::lock_guard<Lock> lock(gMu);
  std::string key = nameKey(service);
  if (!port) {
    segment::release(key);
    gBound.erase(key);
    return 0;
  }
  for (auto& [id, s] : gSocks)
    if (std::memcmp(&s.addr, port, sizeof s.addr) == 0) {
      uint16_t tcp;
      if (!segment::lookup(s.key, &tcp) || !segment::claim(key, tcp)) {
        *status = VNS_ERR_NOT_AUTHORIZED;
        return -1;
      }
      gBound[key] = s.key;
      return 0;
    }
  *status = VNS_ERR_WRONG_PORT;
  return -1;
}

int VnsGetSppPort(LPCSTR name, VNS_PORT* port, int* status) {
  int dummy;
  if (!status) status = &dummy;
  uint16_t tcp;
  if (!validName(name) || !port || !segment::lookup(nameKey(name), &tcp)) {
    *status = VNS_ERR_UNKNOWN_NAME;
    return -1;
  }
  const BYTE a[10] = {0, 3, 0x7F, 0, 0, 1, 0, 0, (BYTE)(tcp >> 8), (BYTE)tcp};
  std::memcpy(port, a, sizeof a);
  *status = 0;
  return 0;
}

int VnsSocketSend(VNS_EVENT* e) {
  if (!e) return -1;
  e->error = 0;
  if (e->type == VNS_EVENT_CONNECT) {
    uint16_t tcp = 0;
    const BYTE* p = reinterpret_cast<const BYTE*>(&e->port);
    if (p[2] == 0x7F && p[3] == 0 && p[4] == 0 && p[5] == 1)
      tcp = (uint16_t)(p[8] << 8 | p[9]);
    else if (!segment::lookup(portKey(p + 2, 8), &tcp))
      tcp = 0;
    int fd = tcp ? ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0) : -1;
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(tcp);
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      if (fd >= 0) ::close(fd);
      e->error = VNS_ERR_WRONG_PORT;
      return -1;
    }
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    std::lock_guard<Lock> lock(gMu);
    if (!gSocks.count(e->socket)) {
      ::close(fd);
      e->error = VNS_ERR_CLOSED;
      return -1;
    }
    DWORD id = gNextConn++;
    Conn c;
    c.fd = fd;
    c.socket = e->socket;
    gConns[id] = c;
    e->connId = id;
    wake();
    return 0;
  }
  if (e->type == VNS_EVENT_DATA && e->size > 0 && e->data && toInbox(e)) return 0;
  std::unique_lock<Lock> lock(gMu);
  // Pieces that wait in the inbox come before anything sent after them.
  drainInbox();
  auto it = gConns.find(e->connId);
  if (it == gConns.end()) {
    e->error = VNS_ERR_CLOSED;
    return -1;
  }
  if (e->type == VNS_EVENT_DISCONNECT) {
    // What was sent before the disconnect still goes out: written here,
    // or waited for while the writer writes it.
    const DWORD id = e->connId;
    for (int tries = 0; tries < 40; tries++) {
      Conn& c = it->second;
      if (c.fd < 0 || !flush(c) || (!c.writing && c.out.empty())) break;
      wakeWriter();
      gWritten.wait_for(lock, std::chrono::milliseconds(50));
      it = gConns.find(id);
      if (it == gConns.end()) return 0;  // ended meanwhile
    }
    if (it->second.fd >= 0) ::shutdown(it->second.fd, SHUT_RDWR);
    closeLater(it->second);
    gConns.erase(it);
    return 0;
  }
  if (e->type != VNS_EVENT_DATA || e->size < 0) {
    e->error = 1;
    return -1;
  }
  // The length and the piece in one write: the peer wakes once for both.
  // What the socket cannot take now waits for the writer, in order. A
  // piece soon after the last one is part of a stream: the writer writes
  // the stream's pieces together, a few large writes instead of one per
  // piece, and the sender goes on at once.
  Conn& c = it->second;
  uint32_t len = (uint32_t)e->size;
  size_t total = 4 + (size_t)len;
  size_t sent = 0;
  const uint64_t now = steadyNs();
  const bool stream = now - c.lastSend < kStreamGapNs;
  c.lastSend = now;
  if (c.out.empty() && !stream && !c.writing && c.fd >= 0) {
    iovec iov[2] = {{&len, 4}, {e->data, len}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = len ? 2 : 1;
    ssize_t w;
    do {
      w = ::sendmsg(c.fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (w < 0 && errno == EINTR);
    if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      e->error = VNS_ERR_CLOSED;
      return -1;
    }
    sent = w < 0 ? 0 : (size_t)w;
    if (sent == total) return 0;
  }
  const BYTE* head = reinterpret_cast<const BYTE*>(&len);
  const size_t headSent = sent < 4 ? sent : 4;
  const size_t from = sent > 4 ? sent - 4 : 0;
  queueOut(c, head + headSent, 4 - headSent, e->data + from, len - from);
  wakeWriter();
  return 0;
}

int VnsSocketReceive(VNS_EVENT* e) {
  if (!e) return -1;
  std::unique_lock<Lock> lock(gMu);
  auto s = gSocks.find(e->socket);
  if (s == gSocks.end()) {
    e->error = VNS_ERR_CLOSED;
    return -1;
  }
  e->error = 0;
  s->second.posted.push_back(e);
  match(s->second);
  const bool signal = gSignal;
  gSignal = false;
  lock.unlock();
  if (signal) gCv.notify_all();
  return 0;
}

int VnsSocketWait(VNS_EVENT** out, int wait) {
  if (!out) return -1;
  static thread_local SpinWait spinner;
  std::unique_lock<Lock> lock(gDoneMu);
  unsigned closes = gCloses;
  if (wait && gCompleted.empty() && gOpenSockets > 0) {
    // The next event of a burst is met without sleeping.
    const uint64_t seen = gTicks.load(std::memory_order_acquire);
    lock.unlock();
    spinner.spin([seen] { return gTicks.load(std::memory_order_acquire) != seen; });
    lock.lock();
    // A wait ends with the next event, or when a socket closes: with none
    // left open nothing would ever come.
    gCv.wait(lock, [&] { return !gCompleted.empty() || gCloses != closes || gOpenSockets == 0; });
    spinner.done();
  }
  if (gCompleted.empty()) {
    gEventsTold = false;  // the next event is told again
    return -1;
  }
  Done d = std::move(gCompleted.front());
  gCompleted.pop_front();
  lock.unlock();
  VNS_EVENT* e = d.e;
  if (d.fill) {
    const size_t n = d.data.size() < (size_t)e->size ? d.data.size() : (size_t)e->size;
    if (n && e->data) std::memcpy(e->data, d.data.data(), n);
    e->received = (int)n;
    e->error = n < d.data.size() ? 1 : 0;  // 1: the piece did not fit
    d.data = segment::Slice();
  }
  *out = e;
  return 0;
}

int VnsCloseSocket(int socket) {
  std::lock_guard<Lock> lock(gMu);
  auto s = gSocks.find(socket);
  if (s == gSocks.end()) return -1;
  ::close(s->second.listenFd);
  segment::release(s->second.key);
  for (auto it = gBound.begin(); it != gBound.end();)
    if (it->second == s->second.key) {
      segment::release(it->first);
      it = gBound.erase(it);
    } else {
      ++it;
    }
  for (auto it = gConns.begin(); it != gConns.end();)
    if (it->second.socket == socket) {
      closeLater(it->second);
      it = gConns.erase(it);
    } else {
      ++it;
    }
  {
    std::lock_guard<Lock> done(gDoneMu);
    for (VNS_EVENT* e : s->second.posted) {
      e->error = VNS_ERR_CLOSED;
      e->received = 0;
      gCompleted.push_back(Done{e, {}, false});
    }
    gCloses++;
    gOpenSockets--;
    if (!s->second.posted.empty()) tellEvents();
  }
  gSocks.erase(s);
  gTicks.fetch_add(1, std::memory_order_release);
  gCv.notify_all();
  wake();
  return 0;
}

int VnsDone() { return 0; }

void VnsSocketNotify(HWND hwnd, UINT msg) {
  std::lock_guard<Lock> done(gDoneMu);
  gEventsHwnd = hwnd;
  gEventsMsg = msg;
  gEventsTold = false;
  if (hwnd && !gCompleted.empty()) tellEvents();
}

BOOL VnsReadInWaits(DWORD connId, HWND hwnd, UINT msg) {
  if (!hwnd || platformUiThreadId() != GetCurrentThreadId()) return FALSE;
  {
    std::lock_guard<Lock> lock(gMu);
    auto it = gConns.find(connId);
    if (it == gConns.end() || it->second.fd < 0 || it->second.inWaits) return FALSE;
    int watch = platformWatchFd(it->second.fd, POLLIN, readable, (void*)(uintptr_t)connId);
    if (!watch) return FALSE;
    stopReading(connId);
    gUiReads[connId] = UiRead{watch, hwnd, msg};
    it->second.inWaits = true;
  }
  // The engine leaves it out of its next look.
  wake();
  return TRUE;
}

void VnsReadNow(DWORD connId) {
  if (platformUiThreadId() != GetCurrentThreadId()) return;
  if (!readHere(connId)) {
    stopReading(connId);
    return;
  }
  auto it = gUiReads.find(connId);
  if (it != gUiReads.end()) platformSetFdEvents(it->second.watch, POLLIN);
}

}  // extern "C"
