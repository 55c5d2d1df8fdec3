#include "transports/core/transport.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "platform/base/spinwait.h"
#include "platform/linkmgr/registry.h"
#include "platform/ui/hooks.h"
#include "platform/ui/postbacklog.h"
#include "transports/core/framereader.h"

namespace tcore {
namespace {

constexpr size_t kSocketSetMax = 352;
constexpr DWORD kWriteBlockLimitMs = 30000;
constexpr DWORD kWorkerStopMs = 5000;

struct SendNode {
  SendNode* next;
  size_t total;
  size_t sent;
  uint8_t* frame;
};

struct CB {
  explicit CB(bool raw) : reader(raw) {}
  ~CB() { freeQueue(); }
  int freeQueue() {
    int n = 0;
    while (head) {
      SendNode* next = head->next;
      std::free(head->frame);
      std::free(head);
      head = next;
      n++;
    }
    tail = nullptr;
    return n;
  }
  DWORD connId = 0;
  SOCKET sock = INVALID_SOCKET;
  int index = 0;
  FrameReader reader;
  SendNode* head = nullptr;
  SendNode* tail = nullptr;
  bool writeBlocking = false;
  DWORD blockTick = 0;
  bool uiRead = false;    // read by the UI thread (WSAAsyncSelect on the notify window)
  bool adopting = false;  // the UI thread is yet to take it up
};

struct Registrant {
  WNetLogProc log = nullptr;
  std::atomic<bool> running{false};
  bool listening = false;
  bool published = false;
  bool initialised = false;
  bool wsaStarted = false;
  int mode = WNET_MODE_CLIENT;
  int capacity = 0;
  std::vector<std::unique_ptr<CB>> table;
  HANDLE sendThread = nullptr;
  HANDLE sendSem = nullptr;
  DWORD sendTid = 0;
  HANDLE recvThread = nullptr;
  DWORD recvTid = 0;
  std::vector<SOCKET> sockSet;
  std::atomic<unsigned> setVersion{0};  // bumped on every change of sockSet
  SOCKET modeSock = INVALID_SOCKET;
};

// The library lock guards the index table. Each registrant has its own
// connection and socket locks: a window's send on one registrant never
// waits for another registrant's worker reading (a client and a server in
// one process would otherwise take turns on every packet).
struct Locks {
  Locks() {
    InitializeCriticalSection(&lib);
    for (int i = 0; i < kRegistrantSlots; i++) {
      InitializeCriticalSection(&conn[i]);
      InitializeCriticalSection(&sock[i]);
    }
  }
  CRITICAL_SECTION lib, conn[kRegistrantSlots], sock[kRegistrantSlots];
};

struct CallBlock {
  DWORD id;
  char name[28];
};

const NetOps* gOps = nullptr;
int gSlots[kRegistrantSlots] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
Registrant gRegs[kRegistrantSlots];
int gRegistrantCount = 0, gClientCount = 0, gServerCount = 0;
UINT gMsgPacketReceived, gMsgCallReceived, gMsgHangup, gMsgPacketSent, gMsgPacketProcessed;
HWND gNotify = nullptr;
std::atomic<bool> gRaw{false};
// The notify window's own messages, one of each per registrant index: a
// socket the UI thread reads is ready, and a connection made on another
// thread is to be read by the UI thread from now on.
constexpr UINT kMsgSocketReady = WM_USER + 0x100;
constexpr UINT kMsgAdopt = kMsgSocketReady + kRegistrantSlots;
const DWORD kReasonClosed = WNET_HANGUP_CLOSED;
const DWORD kReasonBadFrame = WNET_HANGUP_BAD_FRAME;
CallBlock gCallBlock = {0, "NoName"};

// Blocks handed to windows. A block is made once and kept: every block
// made is known, so only these are taken back, once each while out, and a
// block that came back waits in the free list for the next packet.
struct Block {
  PktRcvdParams params;  // first: windows get its address
  bool out;
};
static_assert(std::is_standard_layout_v<Block>, "a block's address is its parameters'");
struct BlockStore {
  std::mutex mu;
  std::unordered_set<PktRcvdParams*> known;
  std::vector<Block*> free;  // room for every known block
  int out = 0;
};
// Never destroyed: blocks may come back while the program ends.
BlockStore& gBlocks = *new BlockStore;
std::mutex& gBlockMu = gBlocks.mu;

Block* blockOf(PktRcvdParams* params) { return reinterpret_cast<Block*>(params); }

Locks& locks() {
  static Locks l;
  return l;
}

CRITICAL_SECTION& connLock(int index) { return locks().conn[index]; }
CRITICAL_SECTION& sockLock(int index) { return locks().sock[index]; }

struct Guard {
  explicit Guard(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Guard() { LeaveCriticalSection(&cs_); }
  CRITICAL_SECTION& cs_;
};

const char* tag() { return gOps ? gOps->tag : "[NET]"; }

void debugOut(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debugOut(const char* format, ...) {
  char text[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  OutputDebugStringA(text);
}

// --- the index table (under the library lock) -----------------------------------------

int openIndex(int registrant) {
  for (int i = 0; i < kRegistrantSlots; i++)
    if (gSlots[i] == -1) {
      gSlots[i] = registrant;
      return i;
    }
  debugOut("%s open:%s unavailable for rgstIdx=%d\n", tag(), gOps->indexWord, registrant);
  return -1;
}

void freeIndex(int registrant) {
  for (int i = 0; i < kRegistrantSlots; i++)
    if (registrant == -1 || gSlots[i] == registrant) gSlots[i] = -1;
}

int lowerOf(int registrant) {
  if (registrant == -1) return -1;
  for (int i = 0; i < kRegistrantSlots; i++)
    if (gSlots[i] == registrant) return i;
  return -1;
}

CB* findInTable(Registrant& r, DWORD connId) {
  for (auto& cb : r.table)
    if (cb->connId == connId) return cb.get();
  return nullptr;
}

void removeFromSet(Registrant& r, SOCKET s) {
  for (size_t i = 0; i < r.sockSet.size(); i++)
    if (r.sockSet[i] == s) {
      r.sockSet.erase(r.sockSet.begin() + (long)i);
      r.setVersion++;
      return;
    }
}

// The settings key: the first maker's when it can be opened, else the
// second's, made when missing.
HKEY settingsKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\KXV\\Tesmarin\\CurrentVersion\\Network", 0,
                    KEY_ALL_ACCESS, &key) == ERROR_SUCCESS)
    return key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network",
                      0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS)
    return key;
  return nullptr;
}

DWORD readPriority() {
  HKEY key = settingsKey();
  if (!key) return 0;
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExA(key, "Priority", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD)
    value = 0;
  RegCloseKey(key);
  return value;
}

// --- the notify window ---------------------------------------------------------------------

bool ensureNotifyWindow() {
  if (gNotify && IsWindow(gNotify)) return true;
  WNDCLASSA wc;
  if (!GetClassInfoA(nullptr, gOps->notifyClass, &wc)) {
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = gOps->notifyProc;
    wc.lpszClassName = gOps->notifyClass;
    if (!RegisterClassA(&wc)) return false;
  }
  gNotify = CreateWindowExA(0, gOps->notifyClass, gOps->notifyTitle, WS_OVERLAPPED, 0, 0, 0, 0,
                            nullptr, nullptr, nullptr, nullptr);
  return gNotify != nullptr;
}

// The window goes when no registrant runs and every block came back, so a
// block still in the program's queue always has a window to return to.
void maybeDestroyNotify() {
  bool idle;
  {
    std::lock_guard<std::mutex> lock(gBlockMu);
    idle = gBlocks.out == 0;
  }
  Guard g(locks().lib);
  if (idle && gRegistrantCount == 0 && gNotify) {
    HWND w = gNotify;
    gNotify = nullptr;
    if (IsWindow(w)) DestroyWindow(w);
  }
}

// --- notices the window must hear ------------------------------------------------------------
// A hang-up the window never hears leaves its session waiting on a dead
// connection for ever. When the queue refuses one (it is full) the notice
// waits here and a helper thread posts it once the queue has room; a call
// notice queues behind it, and the window's packets are refused while
// anything waits, so nothing overtakes it. The socket of a connection whose
// hang-up waits is shut but kept open until the notice went out: its id
// cannot come back on another connection before the window heard of it.

struct Notice {
  int index;
  int registrant;  // the slot's id when it was made: a stopped registrant hears no more
  UINT msg;
  DWORD connId;
  LPARAM lParam;
  SOCKET parked;
};

bool flushNotices();

struct Notices final : PostBacklog {
  ~Notices() { leave(); }
  bool postWaiting() override {
    std::lock_guard<std::mutex> lock(mu);
    return flushNotices();
  }
  using PostBacklog::retryLater;
  std::mutex mu;
  std::deque<Notice> waiting;
  std::atomic<bool> any{false};  // waiting is not empty
};
// Never destroyed: the helper may post from it while the program ends.
Notices& gNotices = *new Notices;

void closeParked(const Notice& n) {
  if (n.parked == INVALID_SOCKET) return;
  Guard g(sockLock(n.index));
  closesocket(n.parked);
}

// Under the notices lock: posts what waits, oldest first; false while the
// queue still refuses.
bool flushNotices() {
  while (!gNotices.waiting.empty()) {
    const Notice& n = gNotices.waiting.front();
    bool current;
    {
      Guard g(locks().lib);
      current = gSlots[n.index] == n.registrant;
    }
    if (current) {
      HWND window = WNetGetWinHandle(n.registrant);
      if (!PostMessageA(window, n.msg, (WPARAM)n.connId, n.lParam) && IsWindow(window)) return false;
    }
    closeParked(n);
    gNotices.waiting.pop_front();
  }
  gNotices.any = false;
  return true;
}

// Tells the registrant's window; a refused notice waits for room. A parked
// socket is closed once the window was told (at once when it was).
void postNotice(int index, UINT msg, DWORD connId, LPARAM lParam, SOCKET parked = INVALID_SOCKET) {
  Notice n{index, -1, msg, connId, lParam, parked};
  {
    Guard g(locks().lib);
    n.registrant = gSlots[index];
  }
  {
    std::lock_guard<std::mutex> lock(gNotices.mu);
    if (flushNotices()) {
      HWND window = WNetGetWinHandle(n.registrant);
      if (PostMessageA(window, msg, (WPARAM)connId, lParam) || !IsWindow(window)) {
        closeParked(n);
        return;
      }
    }
    if (parked != INVALID_SOCKET) {
      // The peer hears the end now; only the id is kept.
      Guard g(sockLock(index));
      ::shutdown(parked, SD_BOTH);
    }
    try {
      gNotices.waiting.push_back(n);
    } catch (const std::bad_alloc&) {
      closeParked(n);
      return;
    }
    gNotices.any = true;
    gNotices.retryLater();
  }
  log(index, connId, 0, "%s connID=%X the window's queue is full: its notice waits", tag(), connId);
}

// True when no notice waits, or every one could be posted now: the
// window's packets may go.
bool noticesPosted() {
  if (!gNotices.any) return true;
  std::lock_guard<std::mutex> lock(gNotices.mu);
  return flushNotices();
}

// A stopped registrant's notices go unheard, as its connections' ends do.
void dropNotices(int index) {
  std::lock_guard<std::mutex> lock(gNotices.mu);
  for (auto it = gNotices.waiting.begin(); it != gNotices.waiting.end();) {
    if (it->index != index) {
      ++it;
      continue;
    }
    closeParked(*it);
    it = gNotices.waiting.erase(it);
  }
  gNotices.any = !gNotices.waiting.empty();
}

// --- receiving ---------------------------------------------------------------------------------

// Packets cut from one read, posted once the connection lock is let go:
// the window's thread, woken by the post, then finds the lock free for its
// answer instead of sleeping on it until the worker is done.
struct Pending {
  PktRcvdParams* block;
  DWORD connId;
};

struct SinkContext {
  int index;
  DWORD connId;
  int failure;
  std::vector<Pending>* pending;
};

PktRcvdParams* takeBlock() {
  std::lock_guard<std::mutex> lock(gBlockMu);
  if (!gBlocks.free.empty()) {
    Block* b = gBlocks.free.back();
    gBlocks.free.pop_back();
    return &b->params;
  }
  Block* b = new (std::nothrow) Block{};
  if (!b) return nullptr;
  try {
    gBlocks.free.reserve(gBlocks.known.size() + 1);
    gBlocks.known.insert(&b->params);
  } catch (const std::bad_alloc&) {
    delete b;
    return nullptr;
  }
  return &b->params;
}

// Under the block lock: a block not out (any more) goes back to the free list.
void keepBlock(PktRcvdParams* block) {
  Block* b = blockOf(block);
  if (b->out) {
    b->out = false;
    gBlocks.out--;
  }
  b->params.packet = nullptr;
  gBlocks.free.push_back(b);  // never grows: it has room for every known block
}

void freeBlock(PktRcvdParams* block) {
  givePacket(block->packet);
  std::lock_guard<std::mutex> lock(gBlockMu);
  keepBlock(block);
}

bool deliverPacket(uint8_t* packet, size_t, void* context) {
  SinkContext* c = static_cast<SinkContext*>(context);
  PktRcvdParams* block = takeBlock();
  if (block) {
    block->registrant = (DWORD_PTR)(LONG_PTR)gSlots[c->index];
    block->ackWnd = gNotify;
    block->packet = packet;
    try {
      c->pending->push_back(Pending{block, c->connId});
      return true;
    } catch (const std::bad_alloc&) {
      std::lock_guard<std::mutex> lock(gBlockMu);
      keepBlock(block);
    }
  }
  log(c->index, c->connId, 1, "%s Out of memory on lpPktRcvdParams allocation.", tag());
  c->failure = kNoMemory;
  return false;
}

// Posts the packets in the order they came; false when one could not be
// posted: that one and the rest are freed (nobody would hand them back) and
// the caller ends the connection rather than lose packets unseen.
bool postPending(int index, std::vector<Pending>& pending) {
  if (pending.empty()) return true;
  {
    std::lock_guard<std::mutex> lock(gBlockMu);
    for (const Pending& p : pending) blockOf(p.block)->out = true;
    gBlocks.out += (int)pending.size();
  }
  size_t i = 0;
  // While a notice waits the queue is full, and a packet that got in
  // would reach the window before it.
  if (noticesPosted()) {
    for (; i < pending.size(); i++) {
      const Pending& p = pending[i];
      int registrant = (int)(LONG_PTR)p.block->registrant;
      if (!PostMessageA(WNetGetWinHandle(registrant), gMsgPacketReceived, (WPARAM)p.connId, (LPARAM)p.block))
        break;
    }
  }
  bool posted = i == pending.size();
  if (!posted) {
    log(index, pending[i].connId, 0, "%s READ:connID=%X packet could not be posted (%u)", tag(),
        pending[i].connId, (unsigned)GetLastError());
    for (size_t j = i; j < pending.size(); j++) freeBlock(pending[j].block);
  }
  pending.clear();
  return posted;
}

// One read of whatever the socket holds; the reader cuts it into frames,
// so a burst of small frames costs one call, not two per frame. Complete
// packets are left in pending.
int readFrom(int index, CB* cb, std::vector<Pending>& pending) {
  static thread_local uint8_t chunk[65536];
  int n, err;
  {
    Guard g(sockLock(index));
    n = recv(cb->sock, reinterpret_cast<char*>(chunk), (int)sizeof chunk, 0);
    err = WSAGetLastError();
  }
  if (n == SOCKET_ERROR) {
    if (err == WSAEWOULDBLOCK) return kReadBlocked;
    if (err == WSAESHUTDOWN || err == WSAECONNRESET) {
      log(index, cb->connId, 1, "%s READ:connID=%X %s, msgLen=%d cnt=%d", tag(), cb->connId,
          err == WSAECONNRESET ? "abort" : "close", (int)cb->reader.frameLength(), (int)cb->reader.held());
      return kPeerClosed;
    }
    log(index, cb->connId, 1, "%s READ Err %d:connID=%X", tag(), err, cb->connId);
    return kError;
  }
  if (n == 0) {
    log(index, cb->connId, 1, "%s READ:connID=%X %s, msgLen=%d cnt=%d", tag(), cb->connId, "close",
        (int)cb->reader.frameLength(), (int)cb->reader.held());
    return kPeerClosed;
  }
  SinkContext ctx{index, cb->connId, 0, &pending};
  switch (cb->reader.feed(chunk, (size_t)n, deliverPacket, &ctx)) {
    case FrameReader::kOk:
      return kDone;
    case FrameReader::kBadLength:
      log(index, cb->connId, 1, "%s READ:connID=%X Invalid logical msg length!", tag(), cb->connId);
      return kBadFrame;
    case FrameReader::kNoMemory:
      log(index, cb->connId, 0, "%s failed to allocate recvbuf", tag());
      return kNoMemory;
    case FrameReader::kRefused:
      break;
  }
  return ctx.failure ? ctx.failure : kError;
}

bool closing(int status) {
  return status == kPeerClosed || status == kError || status == kNoMemory || status == kBadFrame;
}

// Under the connection lock: one read of the connection, or every read to
// its end when the peer's close was told. On a fault the packets read
// before it are posted, then the hang-up, and false comes back; else the
// packets wait in pending for postRead, outside the lock.
bool readConnection(int index, CB* cb, std::vector<Pending>& pending, bool toTheEnd) {
  int st = readFrom(index, cb, pending);
  if (toTheEnd) {
    while (st == kDone) st = readFrom(index, cb, pending);
    if (!closing(st)) st = kPeerClosed;
  }
  if (!closing(st)) return true;
  postPending(index, pending);
  closeConnection(index, cb->connId, st);
  return false;
}

// A packet that could not be posted ends its connection rather than let
// the ones after it arrive without it.
void postRead(int index, SOCKET s, std::vector<Pending>& pending) {
  if (postPending(index, pending)) return;
  Guard g(connLock(index));
  if (findInTable(gRegs[index], (DWORD)s)) closeConnection(index, (DWORD)s, kError);
}

DWORD recvWorker(LPVOID param) {
  int index = (int)(intptr_t)param;
  Registrant& r = gRegs[index];
  platformSetThreadName("net-recv");
  std::unique_ptr<fd_set> work(new fd_set);
  std::vector<SOCKET> set;
  unsigned seenVersion = 0;
  std::vector<Pending> pending;
  pending.reserve(64);
  int lastErr = 0;
  SpinWait spinner;
  while (r.running) {
    // The set is copied again only when it changed: between a post and the
    // next wait the worker takes no lock a window's thread may want.
    unsigned version = r.setVersion.load();
    if (version != seenVersion || set.empty()) {
      Guard g(connLock(index));
      version = r.setVersion.load();
      set.assign(r.sockSet.begin(), r.sockSet.end());
      seenVersion = version;
    }
    if (!r.running || set.empty()) break;
    auto fill = [&] {
      work->fd_count = 0;
      for (SOCKET s : set) work->fd_array[work->fd_count++] = s;
    };
    // Within a burst the next packet is usually on its way: look again for
    // a moment before sleeping, so the window's reply costs no wake-up.
    int rc = 0;
    const timeval now{0, 0};
    spinner.spin([&] {
      fill();
      rc = select(0, work.get(), nullptr, nullptr, &now);
      return rc != 0 || !r.running;
    });
    if (rc == 0) {
      fill();
      rc = select(0, work.get(), nullptr, nullptr, nullptr);
    }
    spinner.done();
    if (rc == SOCKET_ERROR) {
      int err = WSAGetLastError();
      // A socket of the set closed meanwhile ends the wait; the next copy of
      // the set is without it. Anything else that repeats must not spin.
      if (err != lastErr)
        log(index, 0, 0, "%s select: rc=%d [%d,%d]", tag(), err, gSlots[index], index);
      else if (err != WSAENOTSOCK)
        Sleep(20);
      lastErr = err;
      set.clear();
      continue;
    }
    if (!r.running) break;
    for (UINT i = 0; i < work->fd_count; i++) {
      SOCKET s = work->fd_array[i];
      {
        Guard g(connLock(index));
        if (!r.running) break;
        if (s == r.modeSock) {
          if (r.listening) {
            int st = gOps->acceptCall(index);
            if (closing(st)) closeConnection(index, (DWORD)s, st);
          }
          continue;
        }
        CB* cb = findInTable(r, (DWORD)s);
        if (!cb || !readConnection(index, cb, pending, false)) continue;
      }
      postRead(index, s, pending);
    }
  }
  // Whatever a stop cut short is nobody's now.
  for (const Pending& p : pending) freeBlock(p.block);
  return 0;
}

// --- receiving on the UI thread --------------------------------------------------------------

// Under the connection lock: the UI thread reads the connection from now on,
// at once when this is that thread, else once the notify window's message
// comes, which is before the window hears of the call. False when the
// receive worker is to read it.
bool readOnUiThread(int index, CB* cb) {
  if (!gOps->readOnUiThread || !gNotify) return false;
  if (platformUiThreadId() == GetCurrentThreadId()) {
    if (WSAAsyncSelect(cb->sock, gNotify, kMsgSocketReady + (UINT)index, FD_READ | FD_CLOSE) != 0) return false;
    cb->uiRead = true;
    return true;
  }
  if (!PostMessageA(gNotify, kMsgAdopt + (UINT)index, (WPARAM)cb->sock, 0)) return false;
  cb->adopting = true;
  return true;
}

void adoptConnection(int index, SOCKET s) {
  Registrant& r = gRegs[index];
  Guard g(connLock(index));
  CB* cb = r.running ? findInTable(r, (DWORD)s) : nullptr;
  if (!cb || !cb->adopting) return;
  cb->adopting = false;
  if (WSAAsyncSelect(s, gNotify, kMsgSocketReady + (UINT)index, FD_READ | FD_CLOSE) == 0) {
    cb->uiRead = true;
    return;
  }
  // Nobody would ever read it: end it rather than leave the peer unheard.
  log(index, cb->connId, 0, "%s READ:connID=%X cannot be watched (%d)", tag(), cb->connId, WSAGetLastError());
  closeConnection(index, cb->connId, kError);
}

// A socket of the index is readable or closed: what it holds goes to the
// window as the receive worker would post it, packets before a hang-up.
void readReady(int index, SOCKET s, WORD event) {
  Registrant& r = gRegs[index];
  static thread_local std::vector<Pending> pending;
  {
    Guard g(connLock(index));
    CB* cb = r.running ? findInTable(r, (DWORD)s) : nullptr;
    // The close is told once, after the last bytes: read to the end then.
    if (!cb || !cb->uiRead || !readConnection(index, cb, pending, event == FD_CLOSE)) return;
  }
  postRead(index, s, pending);
}

// --- sending -----------------------------------------------------------------------------------

int pushHead(int index, CB* cb) {
  SendNode* n = cb->head;
  int rc, err;
  {
    Guard g(sockLock(index));
    rc = ::send(cb->sock, reinterpret_cast<const char*>(n->frame + n->sent), (int)(n->total - n->sent), 0);
    err = WSAGetLastError();
  }
  if (rc > 0) {
    cb->writeBlocking = false;
    n->sent += (size_t)rc;
    if (n->sent < n->total) return kDone;
    log(index, cb->connId, 1, "%s WRITE:connID=%X msgLen=%d cnt=%d", tag(), cb->connId, (int)n->total,
        (int)n->sent);
    cb->head = n->next;
    if (!cb->head) cb->tail = nullptr;
    std::free(n->frame);
    std::free(n);
    return kSent;
  }
  if (rc == 0 || err == WSAEWOULDBLOCK) {
    DWORD now = GetTickCount();
    if (!cb->writeBlocking) {
      cb->writeBlocking = true;
      cb->blockTick = now;
      log(index, cb->connId, 1, "%s WRITE blocking:connID=0x%X msgLen=%d cnt=%d", tag(), cb->connId,
          (int)n->total, (int)n->sent);
    }
    if ((DWORD)(now - cb->blockTick) > kWriteBlockLimitMs) {
      cb->writeBlocking = false;
      log(index, cb->connId, 1, "%s WRITE blocking timeout:connID=0x%X msgLen=%d cnt=%d", tag(),
          cb->connId, (int)n->total, (int)n->sent);
      return kError;
    }
    return kWriteBlocked;
  }
  cb->writeBlocking = false;
  if (err == WSAECONNRESET || err == WSAESHUTDOWN) {
    log(index, cb->connId, 1, "%s WRITE Err:connID=%X %s", tag(), cb->connId,
        err == WSAECONNRESET ? "abort" : "close");
    return kPeerClosed;
  }
  log(index, cb->connId, 0, "%s WRITE Err %d:connID=0x%X msgLen=%d cnt=%d", tag(), err, cb->connId,
      (int)n->total, (int)n->sent);
  return kError;
}

DWORD sendWorker(LPVOID param) {
  int index = (int)(intptr_t)param;
  Registrant& r = gRegs[index];
  platformSetThreadName("net-send");
  std::unique_ptr<fd_set> blocked(new fd_set);
  for (;;) {
    if (WaitForSingleObject(r.sendSem, INFINITE) != WAIT_OBJECT_0) {
      log(index, 0, 0, "%s send: wait failed %u", tag(), (unsigned)GetLastError());
      return 1;
    }
    if (!r.running) break;
    blocked->fd_count = 0;
    {
      Guard g(connLock(index));
      for (size_t i = 0; i < r.table.size();) {
        CB* cb = r.table[i].get();
        // Everything queued goes out now, in order, until the socket is full.
        int st = kSent;
        while (cb->head && (st == kSent || st == kDone)) st = pushHead(index, cb);
        if (closing(st)) {
          int freed = cb->freeQueue();
          log(index, cb->connId, 1, "%s WRITE:connID=%X %d send msg nodes freed!", tag(), cb->connId,
              freed);
          closeConnection(index, cb->connId, st);
          continue;  // the last CB took this place
        }
        if (st == kWriteBlocked && blocked->fd_count < FD_SETSIZE)
          blocked->fd_array[blocked->fd_count++] = cb->sock;
        i++;
      }
    }
    if (blocked->fd_count) {
      // Wait for room rather than spin; the write time-out still counts.
      timeval tv{0, 50000};
      select(0, nullptr, blocked.get(), nullptr, &tv);
      ReleaseSemaphore(r.sendSem, 1, nullptr);
    }
  }
  return 0;
}

// --- stopping ----------------------------------------------------------------------------------

void waitWorker(int index, HANDLE thread, const char* which) {
  if (WaitForSingleObject(thread, kWorkerStopMs) != WAIT_OBJECT_0) {
    // Its table must not go while it may still touch it.
    log(index, 0, 0, "%s %s worker still running after %u ms", tag(), which, (unsigned)kWorkerStopMs);
    WaitForSingleObject(thread, INFINITE);
  }
  CloseHandle(thread);
}

void teardownRegistrant(int index) {
  Registrant& r = gRegs[index];
  if (gOps->stopRegistrant) gOps->stopRegistrant(index);
  {
    // Closing every socket of the set ends the receive worker's wait.
    Guard g(connLock(index));
    r.sockSet.clear();
    r.setVersion++;
    r.running = false;
    Guard s(sockLock(index));
    if (r.modeSock != INVALID_SOCKET) closesocket(r.modeSock);
    r.modeSock = INVALID_SOCKET;
    r.listening = false;
    for (auto& cb : r.table)
      if (cb->sock != INVALID_SOCKET) {
        closesocket(cb->sock);
        cb->sock = INVALID_SOCKET;
      }
  }
  if (r.recvThread) {
    ResumeThread(r.recvThread);
    waitWorker(index, r.recvThread, "receive");
    r.recvThread = nullptr;
  }
  if (r.sendThread) {
    if (r.sendSem) ReleaseSemaphore(r.sendSem, 1, nullptr);
    ResumeThread(r.sendThread);
    waitWorker(index, r.sendThread, "send");
    r.sendThread = nullptr;
  }
  if (r.sendSem) CloseHandle(r.sendSem);
  r.sendSem = nullptr;
  {
    Guard g(connLock(index));
    r.table.clear();
    r.table.shrink_to_fit();
  }
  dropNotices(index);
  r.published = false;
}

void countRegistrant(Registrant& r, int delta) {
  Guard g(locks().lib);
  gRegistrantCount += delta;
  if (gRegistrantCount < 0) gRegistrantCount = 0;
  int& c = r.mode == WNET_MODE_SERVER ? gServerCount : gClientCount;
  c += delta;
  if (c < 0) c = 0;
}

void releaseSlot(int index) {
  Guard g(locks().lib);
  gSlots[index] = -1;
  gRegs[index].log = nullptr;
}

}  // namespace

// --- for the networks ------------------------------------------------------------------------

void setup(const NetOps* ops) {
  gOps = ops;
  locks();
  gMsgPacketReceived = RegisterWindowMessageA(WMU_PACKET_RECEIVED_NAME);
  gMsgCallReceived = RegisterWindowMessageA(WMU_CALL_RECEIVED_NAME);
  gMsgHangup = RegisterWindowMessageA(WMU_HANGUP_RECEIVED_NAME);
  gMsgPacketSent = RegisterWindowMessageA(WMU_PACKET_SENT_NAME);
  gMsgPacketProcessed = RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME);
}

int findLower(int registrant) {
  int index;
  {
    Guard g(locks().lib);
    index = lowerOf(registrant);
  }
  if (index < 0) debugOut("%s findlower:%s not found for rgstIdx=%d\n", tag(), gOps->indexWord, registrant);
  return index;
}

int findUpper(int index) {
  if (index < 0 || index >= kRegistrantSlots) {
    debugOut("%s findupper:%s=%d out of range\n", tag(), gOps->indexWord, index);
    return -1;
  }
  Guard g(locks().lib);
  return gSlots[index];
}

void log(int index, DWORD connId, int level, const char* format, ...) {
  if (index < 0 || index >= kRegistrantSlots) return;
  WNetLogProc proc = gRegs[index].log;
  if (!proc) return;
  char text[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(text, sizeof text, format, ap);
  va_end(ap);
  proc(connId, level, text);
}

void lockConnections(int index) { EnterCriticalSection(&connLock(index)); }
void unlockConnections(int index) { LeaveCriticalSection(&connLock(index)); }
void lockSockets(int index) { EnterCriticalSection(&sockLock(index)); }
void unlockSockets(int index) { LeaveCriticalSection(&sockLock(index)); }

bool addConnection(int index, SOCKET s) {
  Registrant& r = gRegs[index];
  if (r.table.size() >= (size_t)r.capacity || r.sockSet.size() >= kSocketSetMax) return false;
  std::unique_ptr<CB> cb(new (std::nothrow) CB(gRaw.load()));
  if (!cb) return false;
  cb->connId = (DWORD)s;
  cb->sock = s;
  cb->index = index;
  CB* added = cb.get();
  r.table.push_back(std::move(cb));
  if (!readOnUiThread(index, added)) {
    r.sockSet.push_back(s);
    r.setVersion++;
  }
  int rcv = 0, snd = 0, len = sizeof(int);
  getsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&rcv), &len);
  len = sizeof(int);
  getsockopt(s, SOL_SOCKET, SO_SNDBUF, reinterpret_cast<char*>(&snd), &len);
  log(index, (DWORD)s, 1, "socket %X rcvsize=%d sndsize=%d", (unsigned)s, rcv, snd);
  return true;
}

void setModeSocket(int index, SOCKET s, bool listening) {
  Registrant& r = gRegs[index];
  r.modeSock = s;
  r.listening = listening;
  r.sockSet.push_back(s);
  r.setVersion++;
}

SOCKET modeSocket(int index) { return gRegs[index].modeSock; }
bool isListening(int index) { return gRegs[index].listening; }
void setListening(int index, bool on) { gRegs[index].listening = on; }
void setPublished(int index) { gRegs[index].published = true; }

SOCKET swapModeSocket(int index, SOCKET fresh) {
  Registrant& r = gRegs[index];
  SOCKET old = r.modeSock;
  removeFromSet(r, old);
  r.sockSet.push_back(fresh);
  r.setVersion++;
  r.modeSock = fresh;
  return old;
}

void closeConnection(int index, DWORD connId, int status) {
  Registrant& r = gRegs[index];
  log(index, connId, 1, "%s close: 0x%x rc=%d", tag(), connId, status);
  if (r.modeSock != INVALID_SOCKET && (DWORD)r.modeSock == connId) {
    // The listening socket: it leaves the set too, or every later wait
    // would fail on it at once.
    {
      Guard g(sockLock(index));
      closesocket(r.modeSock);
    }
    removeFromSet(r, r.modeSock);
    r.modeSock = INVALID_SOCKET;
    r.listening = false;
  } else {
    size_t i = 0;
    while (i < r.table.size() && r.table[i]->connId != connId) i++;
    if (i == r.table.size()) return;
    SOCKET s = r.table[i]->sock;
    removeFromSet(r, s);
    if (i + 1 != r.table.size()) r.table[i] = std::move(r.table.back());
    r.table.pop_back();
    if (status != kLocalHangup && s != INVALID_SOCKET) {
      // Closed once the window was told.
      postNotice(index, gMsgHangup, connId, (LPARAM)(status == kBadFrame ? &kReasonBadFrame : &kReasonClosed), s);
      return;
    }
    if (s != INVALID_SOCKET) {
      Guard g(sockLock(index));
      closesocket(s);
    }
  }
  if (status != kLocalHangup)
    postNotice(index, gMsgHangup, connId, (LPARAM)(status == kBadFrame ? &kReasonBadFrame : &kReasonClosed));
}

int acceptCall(int index, const char* logPrefix, void (*tune)(SOCKET)) {
  SOCKET listener = modeSocket(index);
  lockSockets(index);
  SOCKET s = accept(listener, nullptr, nullptr);
  int err = WSAGetLastError();
  unlockSockets(index);
  if (s == INVALID_SOCKET) {
    // A caller that gave up before we took the call is no fault of ours.
    if (err == WSAEWOULDBLOCK || err == WSAECONNABORTED || err == WSAECONNRESET || err == WSAEINTR) return kDone;
    log(index, 0, 0, "%s accept failed, rc=%d", logPrefix, err);
    return kError;
  }
  if (tune) tune(s);
  if (!addConnection(index, s)) {
    // A full table refuses this caller only; the server goes on listening.
    log(index, (DWORD)s, 0, "%s connection table full, call refused", logPrefix);
    lockSockets(index);
    closesocket(s);
    unlockSockets(index);
    return kDone;
  }
  postCallReceived(index, s);
  return kDone;
}

void postCallReceived(int index, SOCKET s) { postNotice(index, gMsgCallReceived, (DWORD)s, (LPARAM)&gCallBlock); }

bool postPacket(int index, DWORD connId, uint8_t* packet) {
  std::vector<Pending> pending;
  SinkContext ctx{index, connId, 0, &pending};
  if (!deliverPacket(packet, 0, &ctx)) {
    givePacket(packet);
    return false;
  }
  return postPending(index, pending);
}

void postHangup(int index, DWORD connId, const DWORD* reason) { postNotice(index, gMsgHangup, connId, (LPARAM)reason); }

void postCall(int index, DWORD connId, const void* callBlock) {
  postNotice(index, gMsgCallReceived, connId, (LPARAM)callBlock);
}

HWND notifyWindow() { return gNotify; }
void setRaw() { gRaw = true; }
int capacity(int index) { return gRegs[index].capacity; }
int connectionCount(int index) {
  Guard g(connLock(index));
  return (int)gRegs[index].table.size();
}
bool readSettingDword(const char* name, DWORD* value) {
  HKEY key = settingsKey();
  if (!key) return false;
  DWORD v = 0, type = 0, size = sizeof v;
  bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&v), &size) == ERROR_SUCCESS &&
            type == REG_DWORD;
  RegCloseKey(key);
  if (ok) *value = v;
  return ok;
}

bool readSettingString(const char* name, char* buffer, DWORD size) {
  if (!buffer || size == 0) return false;
  HKEY key = settingsKey();
  if (!key) return false;
  DWORD type = 0, got = size - 1;
  std::memset(buffer, 0, size);
  bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) == ERROR_SUCCESS &&
            type == REG_SZ;
  RegCloseKey(key);
  buffer[size - 1] = '\0';
  return ok;
}

void writeSettingDword(const char* name, DWORD value) {
  HKEY key = settingsKey();
  if (!key) return;
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

int outstandingBlocks() {
  std::lock_guard<std::mutex> lock(gBlockMu);
  return gBlocks.out;
}

// --- the exports ---------------------------------------------------------------------------------

int init(int registrant, LPCSTR local, LPCSTR options, WNetLogProc logProc) {
  if (registrant == -1) return -1;
  int mode = WNetGetAppType(registrant);
  DWORD priority = readPriority();
  int index;
  {
    Guard g(locks().lib);
    if (gRegistrantCount == 0) freeIndex(-1);
    // One id, one slot: a second start of a running id would hide the first.
    if (lowerOf(registrant) >= 0) return -1;
    index = openIndex(registrant);
    if (index < 0) return -1;
  }
  Registrant& r = gRegs[index];
  r.log = logProc;
  r.mode = mode == WNET_MODE_SERVER ? WNET_MODE_SERVER : WNET_MODE_CLIENT;
  r.listening = r.published = r.wsaStarted = false;
  r.modeSock = INVALID_SOCKET;
  r.sockSet.clear();
  r.setVersion++;
  r.table.clear();
  countRegistrant(r, 1);
  {
    Guard g(locks().lib);
    for (auto& x : gRegs) x.initialised = true;
  }

  // Every failure below undoes what was done before it.
  auto fail = [&](int code) {
    teardownRegistrant(index);
    if (r.wsaStarted) WSACleanup();
    r.wsaStarted = false;
    countRegistrant(r, -1);
    releaseSlot(index);
    maybeDestroyNotify();
    return code;
  };

  int rc;
  if (!ensureNotifyWindow()) return fail(-1);
  if (gOps->ownWorkers) {
    r.capacity = r.mode == WNET_MODE_SERVER ? gOps->serverCapacity : gOps->clientCapacity;
    rc = r.mode == WNET_MODE_SERVER ? gOps->startServer(index, local) : gOps->startClient(index);
    if (rc < 0) return fail(rc);
    r.running = true;
    return WNET_STARTED;
  }
  WSADATA data;
  rc = WSAStartup(0x0101, &data);
  log(index, 0, 1, "%s WSAStartup:rc=%d ver req=%0x.%0x high=%0x.%0x agree=%0x.%0x IP framesize=%d",
      tag(), rc, 1, 1, LOBYTE(data.wHighVersion), HIBYTE(data.wHighVersion), LOBYTE(data.wVersion),
      HIBYTE(data.wVersion), (int)data.iMaxUdpDg);
  if (rc != 0) return fail(-11);
  r.wsaStarted = true;
  if (index == kRegistrantSlots - 1) {
    log(index, 0, 0, "%s err:max registrants", tag());
    return fail(-5);
  }
  r.capacity = r.mode == WNET_MODE_SERVER ? gOps->serverCapacity : gOps->clientCapacity;
  try {
    r.table.reserve((size_t)r.capacity);
    r.sockSet.reserve(kSocketSetMax);
  } catch (const std::bad_alloc&) {
    log(index, 0, 0, "%s err:out of memory", tag());
    return fail(-3);
  }
  r.sendThread = CreateThread(nullptr, 0, sendWorker, (LPVOID)(intptr_t)index, CREATE_SUSPENDED, &r.sendTid);
  if (!r.sendThread) {
    log(index, 0, 1, "%s create send thread failed", tag());
    return fail(-1);
  }
  if (priority) SetThreadPriority(r.sendThread, THREAD_PRIORITY_ABOVE_NORMAL);
  r.sendSem = CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr);
  if (!r.sendSem) {
    log(index, 0, 1, "%s create send semaphore failed", tag());
    return fail(-1);
  }
  log(index, 0, 1, "%s WRITE threadID=%X %s", tag(), (unsigned)r.sendTid, priority ? "hi" : "med");
  r.recvThread = CreateThread(nullptr, 0, recvWorker, (LPVOID)(intptr_t)index, CREATE_SUSPENDED, &r.recvTid);
  if (!r.recvThread) {
    log(index, 0, 1, "%s create rcv thread failed", tag());
    return fail(-4);
  }
  if (priority) SetThreadPriority(r.recvThread, THREAD_PRIORITY_ABOVE_NORMAL);
  log(index, 0, 1, "%s READ threadID=%X %s", tag(), (unsigned)r.recvTid, priority ? "hi" : "med");
  rc = r.mode == WNET_MODE_SERVER ? gOps->startServer(index, local) : gOps->startClient(index);
  if (rc < 0) return fail(rc);
  if (options && std::strcmp(options, "RAW") == 0) setRaw();
  r.running = true;
  ResumeThread(r.recvThread);
  ResumeThread(r.sendThread);
  return WNET_STARTED;
}

int send(int registrant, DWORD connId, const void* payload, int length) {
  int index = findLower(registrant);
  if (index < 0) return 0;
  if (length < 0 || (length > 0 && !payload)) return 0;
  if ((size_t)length > kPayloadMax) {
    log(index, 0, 0, "%s WRITE Err:msgLen %ld exceeds max!", tag(), (long)length);
    return 0;
  }
  // The prefix, the payload where the caller has it and the trailer go out
  // in one gathering write; a frame is built in a queue node only for what
  // the socket could not take.
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  const size_t total = (size_t)length + 5;
  uint8_t prefix[4];
  const uint32_t frameLength = (uint32_t)length + 4;
  prefix[0] = (uint8_t)frameLength;
  prefix[1] = (uint8_t)(frameLength >> 8);
  prefix[2] = (uint8_t)(frameLength >> 16);
  prefix[3] = (uint8_t)(frameLength >> 24);
  char trailer = (char)kFrameTrailer;
  Registrant& r = gRegs[index];
  {
    Guard g(connLock(index));
    // Only the registrant's own connections: its send worker is the one woken.
    CB* cb = r.running ? findInTable(r, connId) : nullptr;
    if (!cb) {
      log(index, connId, 0, "%s WRITE:connID=0x%X CB not found!", tag(), connId);
      return 0;
    }
    size_t sent = 0;
    if (!cb->head) {
      // Nothing waits before it: write it now, from this thread, and leave
      // the worker only what the socket could not take. A request and its
      // reply then cost no thread switch.
      WSABUF parts[3] = {{4, reinterpret_cast<CHAR*>(prefix)},
                         {(ULONG)length, const_cast<CHAR*>(reinterpret_cast<const CHAR*>(bytes))},
                         {1, &trailer}};
      DWORD taken = 0;
      int rc;
      {
        Guard k(sockLock(index));
        rc = WSASend(cb->sock, parts, 3, &taken, 0, nullptr, nullptr) == 0 ? (int)taken : SOCKET_ERROR;
      }
      if (rc == (int)total) {
        log(index, connId, 1, "%s WRITE:connID=%X msgLen=%d cnt=%d", tag(), connId, length + 5, length + 5);
        return 1;
      }
      if (rc > 0) sent = (size_t)rc;
    }
    SendNode* node = static_cast<SendNode*>(std::malloc(sizeof(SendNode)));
    if (!node) {
      log(index, connId, 0, "%s Out of memory on Send Msg Node", tag());
    } else if (!(node->frame = static_cast<uint8_t*>(std::malloc(total)))) {
      std::free(node);
      node = nullptr;
      log(index, connId, 0, "%s WRITE:connID=0x%X alloc buf failed", tag(), connId);
    }
    if (!node) {
      // Some of the frame is on the wire and the rest has nowhere to wait:
      // the stream cannot go on, so the connection ends rather than carry
      // a torn frame.
      if (sent) closeConnection(index, connId, kNoMemory);
      return 0;
    }
    frameSlice(bytes, (size_t)length, 0, total, node->frame);
    node->next = nullptr;
    node->total = total;
    node->sent = sent;
    if (cb->tail)
      cb->tail->next = node;
    else
      cb->head = node;
    cb->tail = node;
  }
  ReleaseSemaphore(r.sendSem, 1, nullptr);
  log(index, connId, 1, "%s WRITE:connID=0x%X queued %d bytes", tag(), connId, length);
  return 1;
}

void hangup(int registrant, DWORD connId) {
  int index = findLower(registrant);
  if (index < 0) return;
  log(index, connId, 1, "%s hangup socket %X", tag(), connId);
  Guard g(connLock(index));
  if (findInTable(gRegs[index], connId)) closeConnection(index, connId, kLocalHangup);
}

void abort(int registrant, DWORD connId) {
  if (registrant != -1) {
    MessageBeep(0x40);
    hangup(registrant, connId);
    return;
  }
  MessageBeep(0x30);
  // Every started registrant, whatever id the manager gave it.
  for (int index = 0; index < kRegistrantSlots; index++) {
    int id;
    {
      Guard g(locks().lib);
      id = gSlots[index];
    }
    if (id == -1) continue;
    teardownRegistrant(index);
    if (gRegs[index].wsaStarted) WSACleanup();
    gRegs[index].wsaStarted = false;
    releaseSlot(index);
  }
  {
    Guard g(locks().lib);
    gRegistrantCount = 0;
  }
  maybeDestroyNotify();
}

int shutdown(int registrant) {
  int index = findLower(registrant);
  if (index < 0) return -1;
  Registrant& r = gRegs[index];
  countRegistrant(r, -1);
  teardownRegistrant(index);
  if (r.wsaStarted) WSACleanup();
  r.wsaStarted = false;
  int registrants, servers;
  {
    Guard g(locks().lib);
    registrants = gClientCount;
    servers = gServerCount;
  }
  log(index, 0, 1, "WNetShutdown:%s=%d,registrants=%d TCPServers=%d", gOps->indexWord, index,
      registrants, servers);
  releaseSlot(index);
  maybeDestroyNotify();
  return index;
}

LRESULT notifyWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= kMsgSocketReady && msg < kMsgSocketReady + kRegistrantSlots) {
    readReady((int)(msg - kMsgSocketReady), (SOCKET)wParam, WSAGETSELECTEVENT(lParam));
    return 0;
  }
  if (msg >= kMsgAdopt && msg < kMsgAdopt + kRegistrantSlots) {
    adoptConnection((int)(msg - kMsgAdopt), (SOCKET)wParam);
    return 0;
  }
  if (msg == gMsgPacketProcessed && gMsgPacketProcessed != 0) {
    PktRcvdParams* block = reinterpret_cast<PktRcvdParams*>(lParam);
    uint8_t* packet;
    {
      std::lock_guard<std::mutex> lock(gBlockMu);
      if (!gBlocks.known.count(block) || !blockOf(block)->out) return 0;
      packet = block->packet;
      keepBlock(block);
    }
    givePacket(packet);
    if (gRegistrantCount == 0) maybeDestroyNotify();
    return 1;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace tcore
