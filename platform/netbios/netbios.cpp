#include "platform/netbios/netbios.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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
#include "platform/winsock/segment.h"
#include "platform/winsock/segstream.h"

namespace {

using segment::kStreamGapNs;
using segment::steadyNs;

constexpr int kLanas = MAX_LANA + 1;
constexpr size_t kHello = 2 * NCBNAMSZ;
constexpr uint32_t kMessageMax = 1u << 20;
// A session stops reading while this much waits for a receive.
constexpr size_t kQueuedMax = 256 * 1024;

struct Message {
  segment::Slice data;
  size_t taken = 0;
};

enum class State { kIncoming, kCalling, kSession };

struct Conn {
  int fd = -1;
  State state = State::kSession;
  int lana = 0;
  UCHAR lsn = 0;
  UCHAR num = 0;  // the local name's number
  UCHAR name[NCBNAMSZ] = {};
  UCHAR remote[NCBNAMSZ] = {};
  segment::StreamIn in;
  std::deque<Message> messages;
  size_t queued = 0;
  uint64_t id = 0;  // found again by it after the lock was let go
  segment::OutQueue out;
  size_t outSent = 0;  // of the first
  uint64_t outTotal = 0;  // bytes ever given to the connection to write
  uint64_t written = 0;   // bytes ever written
  bool writing = false;   // the writer writes out, outside the lock
  std::deque<std::pair<uint64_t, NCB*>> sends;  // completes once written passed its end
  uint64_t lastSend = 0;                      // steady clock, nanoseconds
  NCB* call = nullptr;
  bool connecting = false;
  bool closed = false;  // by the peer; reported to the next receive
  UCHAR closeCode = NRC_SCLOSED;
  bool inWaits = false;  // read by the UI thread in its waits, not by the engine
  bool reading = false;  // a read outside the lock is under way
};

struct Name {
  UCHAR name[NCBNAMSZ];
  UCHAR num;
  int listenFd;
  std::string key;
};

struct Lana {
  std::vector<Name> names;
  UCHAR nextNum = 2;
  std::vector<NCB*> listens, recvAnys;
};

// The interface's lock, held briefly by the commands and the engine.
using Lock = BriefLock;

// Never destroyed: the engine and the completion thread wait on them until
// the process ends, and a condition destroyed under a waiter hangs the exit.
Lock& gMu = *new Lock;
std::condition_variable_any& gDone = *new std::condition_variable_any;
int gDoneWaiters = 0;  // under gMu: threads waiting on gDone

// Under gMu.
void doneChanged() {
  if (gDoneWaiters) gDone.notify_all();
}
// Never destroyed either: the engine walks them until the process ends,
// also while the exit destroys what it would otherwise destroy.
Lana* const gLanas = new Lana[kLanas];
std::vector<std::unique_ptr<Conn>>& gConns = *new std::vector<std::unique_ptr<Conn>>;
int gWake = -1;

std::mutex& gPostMu = *new std::mutex;
std::condition_variable& gPostCv = *new std::condition_variable;
std::vector<NCB*>& gPosts = *new std::vector<NCB*>;
bool gPosterIdle = false;  // under gPostMu: the poster waits for work
std::atomic<bool> gPostsWaiting{false};  // completions are in gPosts

void engine();
void writer();
void drainInbox();
void poster();

segment::Waker* gWriterWake = nullptr;

void ensureThreads() {
  static std::once_flag once;
  std::call_once(once, [] {
    gWake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    gWriterWake = new segment::Waker;  // never destroyed: the writer waits on it
    std::thread(engine).detach();
    std::thread(writer).detach();
    std::thread(poster).detach();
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

// Whether an adapter is off is looked up in the segment by the commands
// that set a session up (a reset first of all); the data commands of a
// session answer from what the last look found, so a packet costs no trip
// to the file system.
std::atomic<bool> gLanaOff[kLanas];

bool adapterOff(int lana, UCHAR command) {
  if (command == NCBSEND || command == NCBRECVANY || command == NCBHANGUP || command == NCBCANCEL)
    return gLanaOff[lana].load(std::memory_order_relaxed);
  std::string path = segment::folder() + "/nb-lana" + std::to_string(lana) + "-off";
  bool off = ::access(path.c_str(), F_OK) == 0;
  gLanaOff[lana].store(off, std::memory_order_relaxed);
  return off;
}

std::string keyOf(const UCHAR name[NCBNAMSZ]) { return "nb-" + segment::safeName(name, NCBNAMSZ); }

void signalDone(NCB* ncb, UCHAR code);

// Set while the UI thread reads a session in its waits: the completion
// routines of what it completes run there, once it let the lock go, rather
// than on the completion thread.
thread_local std::vector<NCB*>* tHere = nullptr;

// Completions of asynchronous blocks made under the lock, told once this
// thread lets it go: waking their owners takes far longer than the rest.
struct Signal {
  NCB* ncb;
  UCHAR code;
};
thread_local std::vector<Signal> tSignals;

// Under gMu.
void complete(NCB* ncb, UCHAR code) {
  if ((ncb->ncb_command & ASYNCH) && (ncb->ncb_post || ncb->ncb_event)) {
    tSignals.push_back(Signal{ncb, code});
    return;
  }
  doneChanged();
  signalDone(ncb, code);
}

// Under gMu (told while it is held).
void flushSignals() {
  for (const Signal& s : tSignals) signalDone(s.ncb, s.code);
  tSignals.clear();
}

// Blocks whose completion is being told outside the lock. A cancel that
// finds its target among them waits until it is told: once the cancel
// returns, its caller may free the block.
std::mutex& gFlightMu = *new std::mutex;
std::condition_variable& gLanded = *new std::condition_variable;
std::vector<NCB*>& gInFlight = *new std::vector<NCB*>;
int gFlightWaiters = 0;  // under gFlightMu

// Under gMu: these blocks are about to be told outside it.
void takeOff(const std::vector<Signal>& signals, NCB* extra) {
  std::lock_guard<std::mutex> flight(gFlightMu);
  for (const Signal& s : signals) gInFlight.push_back(s.ncb);
  if (extra) gInFlight.push_back(extra);
}

// Without gMu: they were told.
void landed(const std::vector<Signal>& signals, NCB* extra) {
  std::lock_guard<std::mutex> flight(gFlightMu);
  auto gone = [&](NCB* ncb) {
    for (size_t i = 0; i < gInFlight.size(); i++)
      if (gInFlight[i] == ncb) {
        gInFlight[i] = gInFlight.back();
        gInFlight.pop_back();
        return;
      }
  };
  for (const Signal& s : signals) gone(s.ncb);
  if (extra) gone(extra);
  if (gFlightWaiters) gLanded.notify_all();
}

// Under gMu: waits until the block is no longer being told.
void waitLanded(NCB* ncb) {
  std::unique_lock<std::mutex> flight(gFlightMu);
  gFlightWaiters++;
  gLanded.wait(flight, [ncb] { return std::find(gInFlight.begin(), gInFlight.end(), ncb) == gInFlight.end(); });
  gFlightWaiters--;
}

void unlockAndSignal(std::unique_lock<Lock>& lock) {
  if (tSignals.empty()) {
    lock.unlock();
    return;
  }
  thread_local std::vector<Signal> flying;
  flying.swap(tSignals);
  takeOff(flying, nullptr);
  lock.unlock();
  for (const Signal& s : flying) signalDone(s.ncb, s.code);
  landed(flying, nullptr);
  flying.clear();
}

// Completes a block; without the lock only for one that nobody waits for in
// a call (an event or a completion routine tells its owner). How it is told
// is read first, then the fields are set, then the signal: the owner may
// free the block as soon as it sees the fields.
void signalDone(NCB* ncb, UCHAR code) {
  NcbPostProc post = ncb->ncb_post;
  HANDLE event = ncb->ncb_event;
  ncb->ncb_retcode = code;
  ncb->ncb_cmd_cplt = code;
  if (post && tHere) {
    tHere->push_back(ncb);
  } else if (post) {
    bool idle;
    {
      std::lock_guard<std::mutex> lock(gPostMu);
      gPosts.push_back(ncb);
      gPostsWaiting.store(true, std::memory_order_release);
      idle = gPosterIdle;
      gPosterIdle = false;
    }
    // Outside its lock, so the poster does not wake into a held lock.
    if (idle) gPostCv.notify_one();
  } else if (event) {
    SetEvent(event);
  }
}

// Completion routines run here, one after another, never on the engine;
// all that completed meanwhile are taken at once.
void poster() {
  platformSetThreadName("netbios-post");
  std::vector<NCB*> batch;
  SpinWait spinner;
  for (;;) {
    {
      // The next completion of a burst is met without sleeping, and then
      // costs its maker no wake-up.
      if (!gPostsWaiting.load(std::memory_order_acquire)) {
        spinner.spin([] { return gPostsWaiting.load(std::memory_order_acquire); });
        spinner.done();
      }
      std::unique_lock<std::mutex> lock(gPostMu);
      while (gPosts.empty()) {
        gPosterIdle = true;
        gPostCv.wait(lock);
      }
      gPosterIdle = false;
      batch.swap(gPosts);
      gPostsWaiting.store(false, std::memory_order_relaxed);
    }
    for (NCB* ncb : batch) ncb->ncb_post(ncb);
    batch.clear();
  }
}

Name* findName(int lana, const UCHAR name[NCBNAMSZ]) {
  for (Name& n : gLanas[lana].names)
    if (std::memcmp(n.name, name, NCBNAMSZ) == 0) return &n;
  return nullptr;
}

Conn* findSession(int lana, UCHAR lsn) {
  for (auto& c : gConns)
    if (c->lana == lana && c->state == State::kSession && c->lsn == lsn) return c.get();
  return nullptr;
}

UCHAR newLsn(int lana) {
  for (int lsn = 1; lsn < 255; lsn++)
    if (!findSession(lana, (UCHAR)lsn)) return (UCHAR)lsn;
  return 0;
}

// Sockets of ended connections. Only the engine closes them, at the top of
// its round, and never the one the writer is writing to, so none is closed
// (and its number reused) under a read or a write made outside the lock.
std::vector<int>& gDeadFds = *new std::vector<int>;
int gWriterFd = -1;  // the socket the writer writes to outside the lock
int gUiReadFd = -1;  // the socket the UI thread reads outside the lock
// Sends of connections that broke or ended while the writer wrote from
// their buffers: they complete once the writer is done with them.
std::vector<std::pair<uint64_t, NCB*>>& gHeldSends = *new std::vector<std::pair<uint64_t, NCB*>>;
uint64_t gNextId = 1;

void closeLater(Conn* c) {
  if (c->fd < 0) return;
  gDeadFds.push_back(c->fd);
  c->fd = -1;
  wake();
}

Conn* findById(uint64_t id) {
  for (auto& c : gConns)
    if (c->id == id) return c.get();
  return nullptr;
}

// The connection's sends fail; those whose buffers the writer may be
// reading wait for it.
void failSends(Conn* c) {
  for (auto& [offset, ncb] : c->sends)
    if (c->writing)
      gHeldSends.push_back({c->id, ncb});
    else
      complete(ncb, NRC_SCLOSED);
  c->sends.clear();
}

void dropConn(Conn* c) {
  closeLater(c);
  failSends(c);
  for (size_t i = 0; i < gConns.size(); i++)
    if (gConns[i].get() == c) {
      gConns.erase(gConns.begin() + (long)i);
      return;
    }
}

// Completes the sends that went out whole.
void sendsWritten(Conn* c) {
  while (!c->sends.empty() && c->sends.front().first <= c->written) {
    complete(c->sends.front().second, NRC_GOODRET);
    c->sends.pop_front();
  }
}

// Queues a message (what is left of its length, then its body) to write
// from the sender's buffer, which stays the sender's until the send completes.
void queueOut(Conn* c, const UCHAR* head, size_t headLen, const UCHAR* body, size_t bodyLen) {
  segment::queueMessage(c->out, head, headLen, body, bodyLen, false);
  c->outTotal += headLen + bodyLen;
}

// Writes what it can of the connection's queued bytes, unless the writer
// is writing them. False when the connection broke.
bool flushOut(Conn* c) {
  if (c->writing || c->fd < 0) return true;
  ssize_t n = segment::writeQueue(c->fd, c->out, c->outSent);
  if (n < 0) return false;
  c->written += (uint64_t)n;
  sendsWritten(c);
  return true;
}

// When each session last sent, by adapter and session: a send soon after
// the one before is part of a stream (toInbox, sendMessage).
std::atomic<uint64_t> gLastSendNs[kLanas][256];

// Under gMu: a message of the session was taken. What the session sends
// next answers it and goes out at once, however soon: a request and its
// reply that come faster than the gap of a stream are no stream, and would
// otherwise each wait for the writer.
void answering(Conn* c) {
  c->lastSend = 0;
  gLastSendNs[c->lana][c->lsn].store(0, std::memory_order_relaxed);
}

// Hands queued messages and closes to the waiting receives of the adapter.
void deliver(int lana) {
  Lana& l = gLanas[lana];
  for (size_t i = 0; i < l.recvAnys.size();) {
    NCB* ncb = l.recvAnys[i];
    Conn* from = nullptr;
    for (auto& c : gConns)
      if (c->lana == lana && c->state == State::kSession && (ncb->ncb_num == 0xFF || c->num == ncb->ncb_num) &&
          (!c->messages.empty() || c->closed)) {
        from = c.get();
        break;
      }
    if (!from) {
      i++;
      continue;
    }
    l.recvAnys.erase(l.recvAnys.begin() + (long)i);
    ncb->ncb_lsn = from->lsn;
    ncb->ncb_num = from->num;
    if (from->messages.empty()) {
      ncb->ncb_length = 0;
      UCHAR code = from->closeCode;
      dropConn(from);
      complete(ncb, code);
      continue;
    }
    answering(from);
    Message& m = from->messages.front();
    size_t left = m.data.size() - m.taken;
    size_t n = left < ncb->ncb_length ? left : ncb->ncb_length;
    if (n) std::memcpy(ncb->ncb_buffer, m.data.data() + m.taken, n);
    m.taken += n;
    // A session that stopped reading at the limit reads again: the engine
    // may be asleep in a poll that left it out.
    if (from->queued >= kQueuedMax && from->queued - n < kQueuedMax) wake();
    from->queued -= n;
    ncb->ncb_length = (WORD)n;
    UCHAR code = NRC_GOODRET;
    if (m.taken < m.data.size()) {
      code = NRC_INCOMP;  // the rest comes with the next receive
    } else {
      from->messages.pop_front();
    }
    complete(ncb, code);
  }
}

void peerClosed(Conn* c, UCHAR code) {
  if (c->state == State::kCalling) {
    NCB* call = c->call;
    c->call = nullptr;
    dropConn(c);
    if (call) complete(call, NRC_NOCALL);
    return;
  }
  if (c->state == State::kIncoming) {
    dropConn(c);
    return;
  }
  closeLater(c);
  c->closed = true;
  c->closeCode = code;
  failSends(c);
  c->out.clear();
  c->outSent = 0;
  deliver(c->lana);
}

// Under gMu, after a read of the session's socket that got no bytes: none
// means the peer closed it; an error, but for one that only says try again,
// means the line broke.
void readGotNothing(Conn* c, ssize_t n, int err) {
  if (n == 0)
    peerClosed(c, NRC_SCLOSED);
  else if (err != EAGAIN && err != EINTR)
    peerClosed(c, NRC_SABORT);
}

// Under gMu: the receive that takes the session's next message now, off
// its list; null when none waits or a message of the session is before it.
NCB* takeWaitingReceive(Conn* c) {
  if (!c->messages.empty() || c->closed) return nullptr;
  Lana& l = gLanas[c->lana];
  for (size_t i = 0; i < l.recvAnys.size(); i++) {
    NCB* ncb = l.recvAnys[i];
    if (ncb->ncb_num != 0xFF && ncb->ncb_num != c->num) continue;
    l.recvAnys.erase(l.recvAnys.begin() + (long)i);
    ncb->ncb_lsn = c->lsn;
    ncb->ncb_num = c->num;
    answering(c);
    return ncb;
  }
  return nullptr;
}

// Fills the receive with what fits of a message: the bytes it took.
size_t fillReceive(NCB* ncb, const UCHAR* data, size_t len) {
  size_t n = len < ncb->ncb_length ? len : ncb->ncb_length;
  if (n) std::memcpy(ncb->ncb_buffer, data, n);
  ncb->ncb_length = (WORD)n;
  return n;
}

// A message of a session: into a receive that waits for it when nothing of
// the session is queued before it, else queued for the next receive; what
// did not fit comes with the next receive.
void arrived(Conn* c, segment::Slice&& data) {
  const size_t len = data.size();
  NCB* ncb = takeWaitingReceive(c);
  const size_t n = ncb ? fillReceive(ncb, data.data(), len) : 0;
  if (!ncb || n < len) {
    c->queued += len - n;
    c->messages.push_back(Message{std::move(data), n});
  }
  if (ncb) complete(ncb, n < len ? NRC_INCOMP : NRC_GOODRET);
}

// Parses what arrived. False when the connection is to end.
bool parse(Conn* c) {
  if (c->state == State::kIncoming) {
    if (c->in.size() < kHello) return true;
    Lana& l = gLanas[c->lana];
    const UCHAR* called = c->in.data();
    const UCHAR* caller = c->in.data() + NCBNAMSZ;
    NCB* listen = nullptr;
    if (std::memcmp(called, c->name, NCBNAMSZ) == 0)
      for (size_t i = 0; i < l.listens.size(); i++) {
        NCB* n = l.listens[i];
        if (std::memcmp(n->ncb_name, c->name, NCBNAMSZ) == 0 &&
            (n->ncb_callname[0] == '*' || std::memcmp(n->ncb_callname, caller, NCBNAMSZ) == 0)) {
          listen = n;
          l.listens.erase(l.listens.begin() + (long)i);
          break;
        }
      }
    UCHAR lsn = listen ? newLsn(c->lana) : 0;
    UCHAR answer = lsn ? 0 : 1;
    ::send(c->fd, &answer, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (!lsn) {
      if (listen) complete(listen, NRC_LOCTFUL);
      return false;
    }
    std::memcpy(c->remote, caller, NCBNAMSZ);
    c->in.consume(kHello);
    c->state = State::kSession;
    c->lsn = lsn;
    listen->ncb_lsn = lsn;
    std::memcpy(listen->ncb_callname, caller, NCBNAMSZ);
    complete(listen, NRC_GOODRET);
  }
  if (c->state == State::kCalling) {
    if (!c->in.size()) return true;
    NCB* call = c->call;
    c->call = nullptr;
    UCHAR lsn = c->in.data()[0] == 0 ? newLsn(c->lana) : 0;
    if (!lsn) {
      if (call) complete(call, NRC_REMTFUL);
      return false;
    }
    c->in.consume(1);
    c->state = State::kSession;
    c->lsn = lsn;
    if (call) {
      call->ncb_lsn = lsn;
      complete(call, NRC_GOODRET);
    }
  }
  std::vector<segment::Slice> ready;
  bool bad;
  c->in.cut(kMessageMax, ready, bad);
  for (auto& m : ready) arrived(c, std::move(m));
  if (bad) return false;
  deliver(c->lana);
  return true;
}

void accepted(int lana, const Name& n) {
  int fd = ::accept4(n.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  auto c = std::make_unique<Conn>();
  c->id = gNextId++;
  c->fd = fd;
  c->state = State::kIncoming;
  c->lana = lana;
  c->num = n.num;
  std::memcpy(c->name, n.name, NCBNAMSZ);
  gConns.push_back(std::move(c));
}

// The writer: writes the connection's waiting bytes outside the lock, so
// that the commands go on meanwhile; what the socket could not take goes
// back before what came in the meantime. False when the connection broke;
// c is null when it ended meanwhile.
bool writeOut(Conn*& c, std::unique_lock<Lock>& lock) {
  if (c->writing || c->fd < 0 || c->out.empty()) return true;
  segment::OutQueue w;
  w.swap(c->out);
  size_t sent = c->outSent;
  c->outSent = 0;
  c->writing = true;
  const uint64_t id = c->id;
  const int fd = c->fd;
  gWriterFd = fd;
  unlockAndSignal(lock);
  const ssize_t n = segment::writeQueue(fd, w, sent);
  lock.lock();
  gWriterFd = -1;
  if (!gDeadFds.empty()) wake();
  for (size_t i = 0; i < gHeldSends.size();)
    if (gHeldSends[i].first == id) {
      complete(gHeldSends[i].second, NRC_SCLOSED);
      gHeldSends.erase(gHeldSends.begin() + (long)i);
    } else {
      i++;
    }
  c = findById(id);
  if (!c || c->fd < 0) {  // ended or closed meanwhile, its sends told so
    if (c) c->writing = false;
    return true;
  }
  c->writing = false;
  if (n > 0) c->written += (uint64_t)n;
  if (!w.empty()) {
    for (auto& v : c->out) w.push_back(std::move(v));
    c->out.swap(w);
    c->outSent = sent;
  }
  sendsWritten(c);
  doneChanged();  // a hang-up may wait for these bytes
  return n >= 0;
}

// The sessions the UI thread reads, by connection: the watch of the socket
// and where the notice that bytes are there goes. Touched on that thread only.
struct UiRead {
  int watch;
  HWND hwnd;
  UINT msg;
  WPARAM session;  // (lana << 8) | lsn
};
std::map<uint64_t, UiRead>& gUiReads = *new std::map<uint64_t, UiRead>;

// Never destroyed: the helper may post from it while the program ends.
MessageBacklog& uiNotices() {
  static auto* n = new MessageBacklog;
  return *n;
}

void stopReading(uint64_t id) {
  auto it = gUiReads.find(id);
  if (it == gUiReads.end()) return;
  platformUnwatchFd(it->second.watch);
  uiNotices().drop(id);
  gUiReads.erase(it);
}

// On the UI thread, in its wait: the session's bytes are there. The notice
// is posted once; the next comes after the read.
void readable(int, short, void* context) {
  const uint64_t id = (uint64_t)(uintptr_t)context;
  auto it = gUiReads.find(id);
  if (it == gUiReads.end()) return;
  platformSetFdEvents(it->second.watch, 0);
  uiNotices().post(it->second.hwnd, it->second.msg, it->second.session, 0, id);
}

// On the UI thread: reads the session's bytes and hands them on as the
// engine would; the completion routines of the receives they fill run
// here. False when the session ended.
bool readHere(uint64_t id) {
  std::vector<NCB*> here;
  tHere = &here;
  bool gone = false;
  {
    std::unique_lock<Lock> lock(gMu);
    Conn* c = findById(id);
    gone = !c || c->fd < 0 || !c->inWaits || c->closed;
    // A read the engine began before the UI thread took the session over
    // ends first; the socket is still readable then, and told again.
    bool again = !gone && !c->reading;
    const int fd = gone ? -1 : c->fd;
    std::vector<segment::Slice> ready;
    for (int reads = 0; again && reads < 4; reads++) {
      segment::StreamIn in = std::move(c->in);
      c->reading = true;
      gUiReadFd = fd;
      unlockAndSignal(lock);
      const ssize_t n = in.read(fd, kMessageMax);
      const int err = errno;
      bool bad = false;
      if (n > 0) in.cut(kMessageMax, ready, bad);
      lock.lock();
      gUiReadFd = -1;
      if (!gDeadFds.empty()) wake();
      again = false;
      c = findById(id);
      if (!c || c->fd != fd) {
        gone = true;
        break;
      }
      c->reading = false;
      c->in = std::move(in);
      if (n <= 0) {
        readGotNothing(c, n, err);
        // The close may have been handed to a receive, and the session gone with it.
        c = findById(id);
        gone = !c || c->fd < 0 || c->closed;
        break;
      }
      for (auto& m : ready) arrived(c, std::move(m));
      ready.clear();
      if (bad) {
        peerClosed(c, NRC_SABORT);
        gone = true;
        break;
      }
      deliver(c->lana);
      again = c->in.filled();
    }
    unlockAndSignal(lock);
  }
  // A routine may post the next receive, which a waiting message fills at
  // once: its routine joins the list rather than nesting.
  for (size_t i = 0; i < here.size(); i++) {
    NCB* ncb = here[i];
    ncb->ncb_post(ncb);
  }
  tHere = nullptr;
  return !gone;
}

void engine() {
  platformSetThreadName("netbios");
  SpinWait spinner;
  struct Source {
    int kind;  // 0 wake, 1 name, 2 connection
    int lana;
    uint64_t id;
  };
  std::vector<pollfd> fds;
  std::vector<Source> who;
  std::vector<segment::Slice> ready;
  std::unique_lock<Lock> lock(gMu);
  for (;;) {
    segment::closeDead(gDeadFds, gWriterFd, gUiReadFd);
    fds.clear();
    who.clear();
    fds.push_back(pollfd{gWake, POLLIN, 0});
    who.push_back({0, 0, 0});
    for (int l = 0; l < kLanas; l++)
      for (const Name& n : gLanas[l].names) {
        fds.push_back(pollfd{n.listenFd, POLLIN, 0});
        who.push_back({1, l, 0});
      }
    for (auto& c : gConns) {
      if (c->fd < 0 || c->inWaits) continue;
      short ev = 0;
      if (!c->connecting && c->queued < kQueuedMax) ev |= POLLIN;
      if (c->connecting) ev |= POLLOUT;
      fds.push_back(pollfd{c->fd, ev, 0});
      who.push_back({2, c->lana, c->id});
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
      if (who[i].kind == 0) {
        gWakePending.store(false);
        uint64_t v;
        while (::read(gWake, &v, sizeof v) > 0) {
        }
        continue;
      }
      if (who[i].kind == 1) {
        int lana = who[i].lana;
        for (const Name& n : gLanas[lana].names)
          if (n.listenFd == fds[i].fd) {
            accepted(lana, n);
            break;
          }
        continue;
      }
      Conn* c = findById(who[i].id);
      if (!c || c->fd != fds[i].fd || c->inWaits) continue;
      if (c->connecting && (fds[i].revents & (POLLOUT | POLLERR | POLLHUP))) {
        int err = 0;
        socklen_t len = sizeof err;
        ::getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &err, &len);
        c->connecting = false;
        if (err) {
          peerClosed(c, NRC_SABORT);
          continue;
        }
      }
      if (fds[i].revents & POLLOUT) {
        // Connected: the greeting goes now; anything after it is the writer's.
        if (!flushOut(c)) {
          peerClosed(c, NRC_SABORT);
          continue;
        }
        if (!c->out.empty()) wakeWriter();
      }
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)) || c->fd < 0) continue;
      // Read outside the lock; the socket stays open, as only this thread
      // closes sockets. A session's whole messages are cut before the lock
      // is taken again, so that it is held only to hand them on. A read that
      // filled its room is likely followed by more: read again at once,
      // without a round of the poll, a few times.
      const uint64_t id = c->id;
      const int fd = c->fd;
      const bool session = c->state == State::kSession;
      bool again = true, greeting = false;
      for (int reads = 0; again && reads < 4 && !c->inWaits; reads++) {
        segment::StreamIn in = std::move(c->in);
        c->reading = true;
        unlockAndSignal(lock);
        const ssize_t n = in.read(fd, kMessageMax);
        const int err = errno;
        bool bad = false;
        ready.clear();
        if (session && n > 0) in.cut(kMessageMax, ready, bad);
        lock.lock();
        again = false;
        c = findById(id);
        if (!c || c->fd != fd) {  // ended meanwhile: its bytes go with it
          ready.clear();
          break;
        }
        c->reading = false;
        c->in = std::move(in);
        if (n <= 0) {
          readGotNothing(c, n, err);
          break;
        }
        if (!session) {
          greeting = true;
          break;
        }
        for (auto& m : ready) arrived(c, std::move(m));
        ready.clear();
        if (bad) {
          peerClosed(c, NRC_SABORT);
          break;
        }
        deliver(c->lana);
        again = c->in.filled() && c->queued < kQueuedMax;
      }
      if (!greeting) continue;
      // Before the session: the greeting and its answer.
      if (!parse(c)) {
        if (c->state == State::kSession)
          peerClosed(c, NRC_SABORT);
        else
          dropConn(c);
      }
    }
  }
}

// Writes the sessions' queued messages, so that a stream of sends goes out
// in a few large writes and the engine is left to read.
void writer() {
  platformSetThreadName("netbios-write");
  SpinWait spinner;
  std::vector<uint64_t> ids;
  std::vector<pollfd> fds;
  std::unique_lock<Lock> lock(gMu);
  for (;;) {
    gWriterWake->clear();
    drainInbox();
    ids.clear();
    for (auto& c : gConns)
      if (!c->connecting && c->fd >= 0 && !c->out.empty() && !c->writing) ids.push_back(c->id);
    fds.assign(1, pollfd{});
    for (uint64_t id : ids) {
      Conn* c = findById(id);
      if (!c || c->connecting || c->fd < 0) continue;
      if (!writeOut(c, lock)) {
        peerClosed(c, NRC_SABORT);
        continue;
      }
      // A full socket: written again once it takes bytes.
      if (c && c->fd >= 0 && !c->out.empty()) fds.push_back(pollfd{c->fd, POLLOUT, 0});
    }
    unlockAndSignal(lock);
    // Within a burst the next message is usually on its way: look again for
    // a moment before sleeping.
    gWriterWake->sleep(fds, spinner, fds.size() == 1);
    lock.lock();
  }
}

// --- the commands, under gMu; NRC_PENDING leaves the block for later ---------------------------

UCHAR reset(int lana) {
  Lana& l = gLanas[lana];
  for (size_t i = gConns.size(); i-- > 0;)
    if (gConns[i]->lana == lana) {
      if (gConns[i]->call) complete(gConns[i]->call, NRC_CMDCAN);
      gConns[i]->call = nullptr;
      dropConn(gConns[i].get());
    }
  for (NCB* n : l.listens) complete(n, NRC_CMDCAN);
  for (NCB* n : l.recvAnys) complete(n, NRC_CMDCAN);
  l.listens.clear();
  l.recvAnys.clear();
  for (Name& n : l.names) {
    ::close(n.listenFd);
    segment::release(n.key);
  }
  l.names.clear();
  l.nextNum = 2;
  return NRC_GOODRET;
}

UCHAR addName(int lana, NCB* ncb) {
  Lana& l = gLanas[lana];
  if (findName(lana, ncb->ncb_name)) return NRC_DUPNAME;
  if (l.names.size() >= 250) return NRC_NAMTFUL;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return NRC_NORES;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd);
    return NRC_NORES;
  }
  std::string key = keyOf(ncb->ncb_name);
  if (!segment::claim(key, ntohs(sa.sin_port))) {
    ::close(fd);
    return NRC_INUSE;
  }
  Name n;
  std::memcpy(n.name, ncb->ncb_name, NCBNAMSZ);
  n.num = l.nextNum++;
  if (l.nextNum == 0xFF) l.nextNum = 2;
  n.listenFd = fd;
  n.key = key;
  l.names.push_back(n);
  ncb->ncb_num = n.num;
  wake();
  return NRC_GOODRET;
}

UCHAR deleteName(int lana, NCB* ncb) {
  Lana& l = gLanas[lana];
  for (size_t i = 0; i < l.names.size(); i++) {
    if (std::memcmp(l.names[i].name, ncb->ncb_name, NCBNAMSZ) != 0) continue;
    Name n = l.names[i];
    l.names.erase(l.names.begin() + (long)i);
    ::close(n.listenFd);
    segment::release(n.key);
    for (size_t j = 0; j < l.listens.size();)
      if (std::memcmp(l.listens[j]->ncb_name, n.name, NCBNAMSZ) == 0) {
        complete(l.listens[j], NRC_NAMERR);
        l.listens.erase(l.listens.begin() + (long)j);
      } else {
        j++;
      }
    bool active = false;
    for (auto& c : gConns)
      if (c->lana == lana && c->num == n.num && c->state == State::kSession && !c->closed) active = true;
    wake();
    return active ? NRC_ACTSES : NRC_GOODRET;
  }
  return NRC_NOWILD;
}

UCHAR call(int lana, NCB* ncb) {
  Name* own = findName(lana, ncb->ncb_name);
  if (!own) return NRC_NOWILD;
  uint16_t port;
  if (!segment::lookup(keyOf(ncb->ncb_callname), &port)) return NRC_NOCALL;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return NRC_NORES;
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(port);
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  if (rc != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return NRC_NOCALL;
  }
  auto c = std::make_unique<Conn>();
  c->id = gNextId++;
  c->fd = fd;
  c->state = State::kCalling;
  c->lana = lana;
  c->num = own->num;
  std::memcpy(c->name, own->name, NCBNAMSZ);
  std::memcpy(c->remote, ncb->ncb_callname, NCBNAMSZ);
  c->call = ncb;
  c->connecting = rc != 0;
  segment::OutPiece greeting;
  greeting.own.assign(ncb->ncb_callname, ncb->ncb_callname + NCBNAMSZ);
  greeting.own.insert(greeting.own.end(), own->name, own->name + NCBNAMSZ);
  c->outTotal = greeting.size();
  c->out.push_back(std::move(greeting));
  gConns.push_back(std::move(c));
  wake();
  wakeWriter();
  return NRC_PENDING;
}

UCHAR hangup(int lana, NCB* ncb, std::unique_lock<Lock>& lock) {
  Conn* c = findSession(lana, ncb->ncb_lsn);
  if (!c) return NRC_SNUMOUT;
  // What was sent before the hang-up still goes out: written here, or
  // waited for while the writer writes it.
  const uint64_t id = c->id;
  const DWORD start = GetTickCount();
  while (c->fd >= 0 && (c->writing || !c->out.empty()) && GetTickCount() - start < 2000) {
    if (!flushOut(c) || (!c->writing && c->out.empty())) break;
    wakeWriter();
    flushSignals();
    gDoneWaiters++;
    gDone.wait_for(lock, std::chrono::milliseconds(50));
    gDoneWaiters--;
    c = findById(id);
    if (!c) return NRC_GOODRET;  // ended meanwhile
  }
  dropConn(c);
  wake();
  return NRC_GOODRET;
}

UCHAR sendMessage(int lana, NCB* ncb, bool mayWrite) {
  Conn* c = findSession(lana, ncb->ncb_lsn);
  if (!c) return NRC_SNUMOUT;
  if (c->closed) return NRC_SCLOSED;
  uint32_t len = ncb->ncb_length;
  const UCHAR* p = reinterpret_cast<const UCHAR*>(&len);
  // A send soon after the last one is part of a stream: the writer writes
  // the stream's messages together, a few large writes instead of one per
  // message, and the sender goes on at once. A lone send goes out here.
  const uint64_t now = steadyNs();
  const bool stream = !mayWrite || now - c->lastSend < kStreamGapNs;
  c->lastSend = now;
  if (!stream && c->out.empty() && !c->writing && !c->connecting && c->fd >= 0) {
    // Nothing waits before it: the length and the message in one write,
    // straight from the caller's buffer.
    iovec iov[2] = {{&len, 4}, {ncb->ncb_buffer, len}};
    msghdr m{};
    m.msg_iov = iov;
    m.msg_iovlen = len ? 2 : 1;
    ssize_t n;
    do {
      n = ::sendmsg(c->fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      c->sends.push_back({0, ncb});
      peerClosed(c, NRC_SABORT);
      return NRC_PENDING;  // completed by the close
    }
    size_t sent = n < 0 ? 0 : (size_t)n;
    c->outTotal += sent;
    c->written += sent;
    if (sent == 4 + (size_t)len) return NRC_GOODRET;
    const size_t head = sent < 4 ? sent : 4;
    const size_t from = sent > 4 ? sent - 4 : 0;
    queueOut(c, p + head, 4 - head, ncb->ncb_buffer + from, len - from);
    c->sends.push_back({c->outTotal, ncb});
    wakeWriter();
    return NRC_PENDING;
  }
  queueOut(c, p, 4, ncb->ncb_buffer, len);
  c->sends.push_back({c->outTotal, ncb});
  // A stream, or bytes not yet written before it: the writer writes it.
  wakeWriter();
  return NRC_PENDING;
}

// The sends of a stream wait here for the writer, which hands a batch at a
// time to their sessions under the interface's lock: a sender takes only
// this lock. Counted until they are on their sessions, so that a later send
// of the same thread never goes before them.
Lock& gInboxMu = *new Lock;
std::vector<NCB*>& gInbox = *new std::vector<NCB*>;
std::atomic<int> gInboxCount{0};

// Under gMu: the sends that waited in the inbox go to their sessions.
void drainInbox() {
  if (gInboxCount.load() == 0) return;
  static std::vector<NCB*>& batch = *new std::vector<NCB*>;
  {
    std::lock_guard<Lock> inbox(gInboxMu);
    batch.swap(gInbox);
  }
  for (NCB* ncb : batch) {
    UCHAR rc = sendMessage(ncb->ncb_lana_num, ncb, false);
    if (rc != NRC_PENDING) complete(ncb, rc);
  }
  gInboxCount.fetch_sub((int)batch.size());
  batch.clear();
}

// An asynchronous send of a stream, or one after sends still in the inbox,
// goes to the inbox; false when it is to go the usual way.
bool toInbox(NCB* ncb) {
  if (!(ncb->ncb_command & ASYNCH) || (!ncb->ncb_post && !ncb->ncb_event)) return false;
  const uint64_t now = steadyNs();
  std::atomic<uint64_t>& last = gLastSendNs[ncb->ncb_lana_num][ncb->ncb_lsn];
  const bool stream = now - last.exchange(now, std::memory_order_relaxed) < kStreamGapNs;
  if (!stream && gInboxCount.load() == 0) return false;
  ncb->ncb_retcode = ncb->ncb_cmd_cplt = NRC_PENDING;
  gInboxCount.fetch_add(1);
  {
    std::lock_guard<Lock> inbox(gInboxMu);
    gInbox.push_back(ncb);
  }
  wakeWriter();
  return true;
}

// A receive that a waiting message fills whole takes the message, to be
// copied in once the lock is let go (taken); others wait their turn.
UCHAR receiveAny(int lana, NCB* ncb, segment::Slice* taken, bool* took) {
  Lana& l = gLanas[lana];
  if (taken && l.recvAnys.empty())
    for (auto& c : gConns) {
      if (c->lana != lana || c->state != State::kSession || (ncb->ncb_num != 0xFF && c->num != ncb->ncb_num))
        continue;
      if (c->messages.empty()) {
        if (c->closed) break;  // its close is told under the lock
        continue;
      }
      Message& m = c->messages.front();
      if (m.taken || m.data.size() > ncb->ncb_length) break;
      ncb->ncb_lsn = c->lsn;
      ncb->ncb_num = c->num;
      if (c->queued >= kQueuedMax && c->queued - m.data.size() < kQueuedMax) wake();
      c->queued -= m.data.size();
      *taken = std::move(m.data);
      *took = true;
      answering(c.get());
      c->messages.pop_front();
      return NRC_PENDING;
    }
  l.recvAnys.push_back(ncb);
  deliver(lana);
  return NRC_PENDING;
}

UCHAR cancel(int lana, NCB* target) {
  if (!target) return NRC_CANOCCR;
  Lana& l = gLanas[lana];
  for (auto* list : {&l.listens, &l.recvAnys})
    for (size_t i = 0; i < list->size(); i++)
      if ((*list)[i] == target) {
        list->erase(list->begin() + (long)i);
        complete(target, NRC_CMDCAN);
        return NRC_GOODRET;
      }
  for (auto& c : gConns)
    if (c->call == target) {
      c->call = nullptr;
      complete(target, NRC_CMDCAN);
      dropConn(c.get());
      return NRC_GOODRET;
    }
  // Completed already, perhaps still being told on another thread.
  waitLanded(target);
  return NRC_CANOCCR;
}

UCHAR adapterStatus(int lana, NCB* ncb) {
  if (!ncb->ncb_buffer || ncb->ncb_length < 6) return NRC_BUFLEN;
  std::memset(ncb->ncb_buffer, 0, ncb->ncb_length);
  uint32_t id = segment::processId();
  const UCHAR address[6] = {0x02, (UCHAR)lana, (UCHAR)(id >> 24), (UCHAR)(id >> 16), (UCHAR)(id >> 8), (UCHAR)id};
  std::memcpy(ncb->ncb_buffer, address, 6);
  return NRC_GOODRET;
}

}  // namespace

BOOL NetbiosReadInWaits(UCHAR lana, UCHAR lsn, HWND hwnd, UINT msg) {
  if (lana >= kLanas || !hwnd || platformUiThreadId() != GetCurrentThreadId()) return FALSE;
  {
    std::lock_guard<Lock> lock(gMu);
    Conn* c = findSession(lana, lsn);
    if (!c || c->fd < 0 || c->closed || c->inWaits) return FALSE;
    int watch = platformWatchFd(c->fd, POLLIN, readable, (void*)(uintptr_t)c->id);
    if (!watch) return FALSE;
    stopReading(c->id);
    gUiReads[c->id] = UiRead{watch, hwnd, msg, ((WPARAM)lana << 8) | lsn};
    c->inWaits = true;
  }
  // The engine leaves it out of its next look.
  wake();
  return TRUE;
}

void NetbiosReadNow(UCHAR lana, UCHAR lsn) {
  if (lana >= kLanas || platformUiThreadId() != GetCurrentThreadId()) return;
  uint64_t id = 0;
  {
    std::lock_guard<Lock> lock(gMu);
    Conn* c = findSession(lana, lsn);
    if (c && c->inWaits) id = c->id;
  }
  if (!id) {
    // A notice of a session that ended: its watch goes with it.
    std::vector<uint64_t> gone;
    {
      std::lock_guard<Lock> lock(gMu);
      for (auto& [key, r] : gUiReads)
        if (r.session == (((WPARAM)lana << 8) | lsn) && !findById(key)) gone.push_back(key);
    }
    for (uint64_t key : gone) stopReading(key);
    return;
  }
  if (!readHere(id)) {
    stopReading(id);
    return;
  }
  auto it = gUiReads.find(id);
  if (it != gUiReads.end()) platformSetFdEvents(it->second.watch, POLLIN);
}

UCHAR Netbios(NCB* ncb) {
  if (!ncb) return NRC_ILLCMD;
  bool async = ncb->ncb_command & ASYNCH;
  UCHAR command = ncb->ncb_command & 0x7F;
  int lana = ncb->ncb_lana_num;
  if (lana >= kLanas || adapterOff(lana, command)) {
    ncb->ncb_retcode = ncb->ncb_cmd_cplt = NRC_BRIDGE;
    return NRC_BRIDGE;
  }
  ensureThreads();
  if (command == NCBSEND && toInbox(ncb)) return NRC_GOODRET;
  // On the UI thread the routines of what this call completes run here, once
  // the lock is let go, as they do for the sessions it reads: a send then
  // costs no wake of the completion thread.
  struct RunHere {
    std::vector<NCB*> list;
    bool mine = false;
    ~RunHere() {
      if (!mine) return;
      for (size_t i = 0; i < list.size(); i++) {
        NCB* n = list[i];
        n->ncb_post(n);
      }
      tHere = nullptr;
    }
  } here;
  if (!tHere && platformUiThreadId() == GetCurrentThreadId()) {
    tHere = &here.list;
    here.mine = true;
  }
  std::unique_lock<Lock> lock(gMu);
  // Sends that wait in the inbox come before any command made after them
  // that they could tell apart from a later send.
  if (command != NCBRECVANY) drainInbox();
  ncb->ncb_retcode = ncb->ncb_cmd_cplt = NRC_PENDING;
  segment::Slice taken;
  bool took = false;
  UCHAR rc;
  switch (command) {
    case NCBRESET: rc = reset(lana); break;
    case NCBASTAT: rc = adapterStatus(lana, ncb); break;
    case NCBADDNAME: rc = addName(lana, ncb); break;
    case NCBDELNAME: rc = deleteName(lana, ncb); break;
    case NCBCALL: rc = call(lana, ncb); break;
    case NCBLISTEN:
      if (!findName(lana, ncb->ncb_name)) {
        rc = NRC_NOWILD;
      } else {
        gLanas[lana].listens.push_back(ncb);
        rc = NRC_PENDING;
      }
      break;
    case NCBHANGUP: rc = hangup(lana, ncb, lock); break;
    case NCBSEND: rc = sendMessage(lana, ncb, true); break;
    case NCBRECVANY:
      rc = receiveAny(lana, ncb, async && (ncb->ncb_event || ncb->ncb_post) ? &taken : nullptr, &took);
      break;
    case NCBDGSEND: rc = ncb->ncb_length > 512 ? NRC_BUFLEN : NRC_GOODRET; break;
    case NCBCANCEL: rc = cancel(lana, reinterpret_cast<NCB*>(ncb->ncb_buffer)); break;
    default: rc = NRC_ILLCMD; break;
  }
  if (rc != NRC_PENDING) complete(ncb, rc);
  if (took) {
    const std::vector<Signal> none;
    takeOff(none, ncb);
    unlockAndSignal(lock);
    if (taken.size()) std::memcpy(ncb->ncb_buffer, taken.data(), taken.size());
    ncb->ncb_length = (WORD)taken.size();
    taken = segment::Slice();
    signalDone(ncb, NRC_GOODRET);
    landed(none, ncb);
    return NRC_GOODRET;
  }
  if (async) {
    unlockAndSignal(lock);
    return NRC_GOODRET;
  }
  flushSignals();  // under the lock: the wait may be long
  gDoneWaiters++;
  gDone.wait(lock, [ncb] { return ncb->ncb_cmd_cplt != NRC_PENDING; });
  gDoneWaiters--;
  return ncb->ncb_retcode;
}
