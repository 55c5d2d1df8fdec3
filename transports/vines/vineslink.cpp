// vineslink: the transport frames over Vines SPP connections. One Vines
// socket serves the library while any registrant runs; receive blocks
// posted on it come back through one receive worker, and sends are cut
// into pieces of at most 5800 bytes that each registrant's send worker
// submits.
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/hooks.h"
#include "platform/vines/vnsapi.h"
#include "transports/core/framereader.h"
#include "transports/core/transport.h"

namespace {

// The largest data part of a block, for sends and receives alike. _WNetSend cuts a frame at
// multiples of it: 12000 payload bytes make a frame of 12005, sent as 5800, 5800 and 405.
constexpr int kPieceMax = 5800;
constexpr int kServerReceives = 5;
constexpr int kClientReceives = 2;
constexpr DWORD kStopWaitMs = 5000;
constexpr int kNetworkFailure = 59;
const DWORD kReasonClosed = WNET_HANGUP_CLOSED;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int startServer(int index, LPCSTR local);
int startClient(int index);
void stopRegistrant(int index);

// The accept slot is nullptr because calls arrive here as CONNECT events, which callArrived takes,
// and not on a listening socket.
const tcore::NetOps kOps = {
    "[Vines]",   "VINIdx",    "VinesNotify", "Vines Notify Window", notifyProc, 250, 8,
    startServer, startClient, nullptr,       stopRegistrant,        true,
};

__attribute__((constructor)) void attach() { tcore::setup(&kOps); }

void takeEvents();

// The notify window's own: events of the library's socket completed; a
// connection (wParam its id) is to be read by the UI thread in its waits;
// its bytes are there.
constexpr UINT kMsgEvents = WM_USER + 0x140;
constexpr UINT kMsgReadInWaits = WM_USER + 0x141;
constexpr UINT kMsgConnectionReady = WM_USER + 0x142;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgEvents) {
    takeEvents();
    return 0;
  }
  if (msg == kMsgReadInWaits) {
    VnsReadInWaits((DWORD)wParam, hwnd, kMsgConnectionReady);
    return 0;
  }
  if (msg == kMsgConnectionReady) {
    VnsReadNow((DWORD)wParam);
    takeEvents();
    return 0;
  }
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}

// Connections are read by the UI thread in its waits, where the windows
// that take the packets live, and their events are taken there: a packet
// then reaches its window without waking another thread.
void readInWaits(DWORD connId) {
  HWND notify = tcore::notifyWindow();
  // Either branch ends in the same VnsReadInWaits call on the UI thread. Other threads only post
  // the request and do not wait for it.
  if (platformUiThreadId() == GetCurrentThreadId())
    VnsReadInWaits(connId, notify, kMsgConnectionReady);
  else
    PostMessageA(notify, kMsgReadInWaits, connId, 0);
}

enum Kind { kReceive = 3, kSend = 4 };

// An event block: the interface's part first.
struct Block {
  // Must stay the first member: takeEvents casts the event pointer it gets from VnsSocketWait back
  // to a Block, and leaveSocket frees that pointer as if it were the block.
  VNS_EVENT ev;
  Block* next;
  int index;
  int kind;
  // Runs on past its declared length; kBlockSize gives every block room for kPieceMax + 1 bytes
  // here.
  BYTE data[1];
};

// Blocks of a piece come from a pool and go back to it: a stream of
// pieces made on one thread and freed on another then costs no trip to
// the heap, whose per-thread arenas would otherwise shrink and grow again
// with every batch.
constexpr size_t kBlockSize = offsetof(Block, data) + kPieceMax + 1;
// Caps the idle memory: 256 blocks hold about 1.5 MB of page-locked memory, and blocks beyond that
// are really freed.
constexpr size_t kPoolMax = 256;
// The mutex and the pool are made with new and never destroyed, so blocks freed while static
// objects are torn down, such as those of VCBs still in gVn, find both usable.
std::mutex& gPoolMu = *new std::mutex;
std::vector<void*>& gPool = *new std::vector<void*>;

// The size is only checked against the limit. Every block is allocated at full size, so a pooled
// one fits whatever request comes next. Only the header is cleared: the data of a reused block
// still holds old bytes and must be written before it is sent.
Block* newBlock(size_t size, int kind) {
  if (size > (size_t)kPieceMax) return nullptr;
  void* block = nullptr;
  {
    std::lock_guard<std::mutex> lock(gPoolMu);
    if (!gPool.empty()) {
      block = gPool.back();
      gPool.pop_back();
    }
  }
  if (!block) block = AllocPageLockedBuffer(kBlockSize);
  if (!block) return nullptr;
  Block* b = static_cast<Block*>(block);
  std::memset(b, 0, offsetof(Block, data));
  b->kind = kind;
  return b;
}

void freeBlock(void* block) {
  if (!block) return;
  {
    std::lock_guard<std::mutex> lock(gPoolMu);
    if (gPool.size() < kPoolMax) {
      gPool.push_back(block);
      return;
    }
  }
  FreePageLockedBuffer(block);
}

struct CallBlock {
  DWORD id;
  char name[28];
};

// One open connection. Its queue owns the blocks linked in it, so taking a VCB out of its table
// also drops the pieces not yet submitted. That may happen under gConnMu, and freeBlock then takes
// gPoolMu inside it; the pool code takes no further lock, so the order cannot be reversed.
struct VCB {
  explicit VCB(DWORD id) : connId(id) {}
  ~VCB() { freeQueue(); }
  int freeQueue() {
    int n = 0;
    while (head) {
      Block* next = head->next;
      freeBlock(head);
      head = next;
      n++;
    }
    tail = nullptr;
    return n;
  }
  DWORD connId;
  tcore::FrameReader reader;
  Block* head = nullptr;
  Block* tail = nullptr;
};

struct Vn {
  // Atomic because the send worker reads it without a lock. While it is false, the registrant gets
  // no new connections and its sends are refused.
  std::atomic<bool> running{false};
  bool server = false;
  std::string service;
  std::vector<std::unique_ptr<VCB>> table;
  int capacity = 0;
  HANDLE sendThread = nullptr;
  HANDLE sendSem = nullptr;
  // Its address goes to postCall, which works because gVn is static and its entries never move.
  CallBlock callBlock{};
};

// The connection lock guards every table; nothing waits for the network
// while it is held.
std::mutex gConnMu;
Vn gVn[tcore::kRegistrantSlots];

// The library's socket, kept while any registrant uses it.
std::mutex gSockMu;
// -1 while closed. gSockMu guards opening and closing together with the user count, and gUses
// keeps a registrant that joins or leaves twice from being counted twice.
int gSocket = -1;
VNS_PORT gPort;
int gSocketUsers = 0;
bool gUses[tcore::kRegistrantSlots];
// Lets takeEvents see that the socket is closing without taking gSockMu.
std::atomic<bool> gSocketOpen{false};

std::string portText(const VNS_PORT& p) {
  char text[40];
  std::snprintf(text, sizeof text, "%02X%02X:%02X%02X%02X%02X:%02X%02X:%02X%02X", p.family[0], p.family[1], p.net[0],
                p.net[1], p.net[2], p.net[3], p.subnet[0], p.subnet[1], p.port[0], p.port[1]);
  return text;
}

const char* serviceError(int code) {
  switch (code) {
    case 0x401: return "unknown name.";
    case 0x402: return "name search failure.";
    case 0x403: return "password too long.";
    case 0x404: return "invalid user/password pair.";
    case 0x407: return "assoc record too big.";
    case 0x408: return "unknown network or Vines server problem.";
    case 0x409: return "user not authorized.";
    case 0x709: return "user has not logged in.";
    case 0x70A: return "wrong port.";
    default: return " ";
  }
}

// Under gConnMu.
bool removeCB(DWORD connId, int* owner) {
  for (int i = 0; i < tcore::kRegistrantSlots; i++) {
    auto& t = gVn[i].table;
    for (size_t j = 0; j < t.size(); j++)
      if (t[j]->connId == connId) {
        // The last entry fills the gap, so the order of the table is not kept: removing A from A,
        // B, C leaves C, B.
        if (j + 1 != t.size()) t[j] = std::move(t.back());
        t.pop_back();
        *owner = i;
        return true;
      }
  }
  return false;
}

void disconnect(DWORD connId) {
  VNS_EVENT e{};
  e.socket = gSocket;
  e.reserved = -1;
  e.connId = connId;
  e.type = VNS_EVENT_DISCONNECT;
  VnsSocketSend(&e);
}

// Closes a connection the network or its bytes ended; the window hears of it.
void endConnection(DWORD connId, bool tellPeer) {
  int owner = -1;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    // Whoever removes the entry does the rest. A second report of the same end, or one that comes
    // after _WNetHangup took the entry out, finds nothing and returns, so the window hears of it
    // once.
    if (!removeCB(connId, &owner)) return;
  }
  tcore::log(owner, connId, 1, "[Vines] close: 0x%x rc=%d", connId, 101);
  if (tellPeer) disconnect(connId);
  tcore::postHangup(owner, connId, &kReasonClosed);
}

// Called from feed while gConnMu is held, so it only notes the packet; posting waits until the
// lock is released.
bool collect(uint8_t* packet, size_t, void* context) {
  static_cast<std::vector<uint8_t*>*>(context)->push_back(packet);
  return true;
}

void received(DWORD connId, const BYTE* data, size_t n) {
  std::vector<uint8_t*> packets;
  int owner = -1;
  bool bad = false;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    VCB* cb = nullptr;
    for (int i = 0; i < tcore::kRegistrantSlots && !cb; i++)
      for (auto& c : gVn[i].table)
        if (c->connId == connId) {
          cb = c.get();
          owner = i;
        }
    if (!cb) return;
    tcore::log(owner, connId, 1, "[Vines] READ:connID=%lX cnt=%d", (unsigned long)connId, (int)n);
    // The reader belongs to the connection, so a frame that was cut into several pieces can be put
    // together over several calls.
    switch (cb->reader.feed(data, n, collect, &packets)) {
      case tcore::FrameReader::kOk:
        break;
      case tcore::FrameReader::kNoMemory:
        tcore::log(owner, connId, 0, "[Vines] failed to allocate recvbuf");
        bad = true;
        break;
      default:
        tcore::log(owner, connId, 1, "[Vines] READ:connID=%lX Invalid logical msg length!", (unsigned long)connId);
        bad = true;
        break;
    }
  }
  // Once bad is set, the packets still in the list are given back and not posted. After a feed
  // error that means all those gathered in this call; after a failed post it means those behind
  // it, so the window gets no packet from beyond a gap.
  for (uint8_t* packet : packets) {
    if (bad)
      tcore::givePacket(packet);
    else if (!tcore::postPacket(owner, connId, packet))
      bad = true;
  }
  // Stands outside the locked block because endConnection locks gConnMu itself, and a std::mutex
  // cannot be locked twice by one thread.
  if (bad) endConnection(connId, true);
}

void resetForReceive(Block* b) {
  // Only the event is cleared. kind and index stay, so a block that is posted again is still a
  // receive and still logs under the same registrant.
  std::memset(&b->ev, 0, sizeof b->ev);
  b->ev.socket = gSocket;
  b->ev.data = b->data;
  b->ev.size = kPieceMax;
  b->ev.flags = 1;
  b->ev.reserved = -1;
}

// Returns how many blocks were posted, which may be fewer than n. For start, 3 of 5 is still a
// success and only 0 is a failure.
int postReceives(int index, int n) {
  int posted = 0;
  for (; posted < n; posted++) {
    Block* b = newBlock(kPieceMax, kReceive);
    if (!b) break;
    b->index = index;
    resetForReceive(b);
    if (VnsSocketReceive(&b->ev) != 0) {
      freeBlock(b);
      break;
    }
  }
  if (posted) tcore::log(index, 0, 1, "rgstIdx=%d,VINIdx=%d, %d Rcvs posted!", tcore::findUpper(index), index, posted);
  return posted;
}

// A call for the library's servers: the first running one takes it.
void callArrived(DWORD connId) {
  int taker = -1;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    for (int i = 0; i < tcore::kRegistrantSlots && taker < 0; i++) {
      Vn& v = gVn[i];
      // A full server is passed over, so one in a later slot may still take the call. When none
      // can, the connection is disconnected.
      if (!v.running || !v.server || v.table.size() >= (size_t)v.capacity) continue;
      v.table.push_back(std::make_unique<VCB>(connId));
      v.callBlock.id = (DWORD)tcore::findUpper(i);
      std::memset(v.callBlock.name, 0, sizeof v.callBlock.name);
      taker = i;
    }
  }
  if (taker < 0) {
    disconnect(connId);
    return;
  }
  // The entry is in the table before reading is asked for, so the first bytes find their VCB in
  // received.
  readInWaits(connId);
  tcore::postCall(taker, connId, &gVn[taker].callBlock);
}

// On the UI thread: takes the completed events, in the order they came.
void takeEvents() {
  VNS_EVENT* e = nullptr;
  // A wait time of 0 takes only what has already completed, so the UI thread is not held up. The
  // flag is read again on each turn because another thread may close the socket meanwhile.
  while (gSocketOpen && VnsSocketWait(&e, 0) == 0) {
    Block* b = reinterpret_cast<Block*>(e);
    if (b->kind == kSend || e->error == VNS_ERR_CLOSED) {
      freeBlock(b);
      continue;
    }
    int logIndex = b->index;
    tcore::log(logIndex, e->connId, 1, "[Vines] RecvThread:cid=%d err=%d typ=%d flg=%d msg=%x", (int)e->connId,
               e->error, e->type, e->flags, e->received);
    if (e->type == VNS_EVENT_DATA) {
      if (e->error)
        endConnection(e->connId, true);
      else
        received(e->connId, b->data, (size_t)e->received);
    } else if (e->type == VNS_EVENT_CONNECT) {
      if (!e->error) callArrived(e->connId);
    } else if (e->type == VNS_EVENT_DISCONNECT) {
      endConnection(e->connId, false);
    }
    // e points into b, so this wipes the event just handled; whatever is needed from it must be
    // read above. Posting the same block again keeps the number of waiting receives steady.
    resetForReceive(b);
    if (!gSocketOpen || VnsSocketReceive(&b->ev) != 0) freeBlock(b);
  }
}

bool joinSocket(int index) {
  std::lock_guard<std::mutex> lock(gSockMu);
  if (gUses[index]) return true;
  if (gSocketUsers == 0) {
    if (VnsOpenSocket(&gSocket, 3, 2, -1, &gPort, 0) != 0 || gSocket == -1) {
      tcore::log(index, 0, 0, "[Vines] open socket failed");
      return false;
    }
    tcore::log(index, 0, 1, "[Vines]:open family:%02X%02X net:%02X%02X%02X%02X subnet:%02X%02X port:%02X%02X",
               gPort.family[0], gPort.family[1], gPort.net[0], gPort.net[1], gPort.net[2], gPort.net[3],
               gPort.subnet[0], gPort.subnet[1], gPort.port[0], gPort.port[1]);
    // Set before notifications are asked for, because takeEvents does nothing while it is false
    // and an early message would go unused.
    gSocketOpen = true;
    VnsSocketNotify(tcore::notifyWindow(), kMsgEvents);
  }
  gUses[index] = true;
  gSocketUsers++;
  return true;
}

void leaveSocket(int index) {
  std::lock_guard<std::mutex> lock(gSockMu);
  if (!gUses[index]) return;
  gUses[index] = false;
  if (--gSocketUsers > 0) return;
  // Cleared first, so takeEvents stops taking events and posting blocks again. The loop after the
  // close then frees the blocks that the socket gives back.
  gSocketOpen = false;
  VnsSocketNotify(nullptr, 0);
  VnsCloseSocket(gSocket);
  VNS_EVENT* e;
  while (VnsSocketWait(&e, 0) == 0) freeBlock(e);
  gSocket = -1;
  VnsDone();
}

// One submitter at a time, so the pieces of a connection reach the
// interface in their order. Taken before the connection lock, never under
// it: the pieces are taken off their queues under the connection lock and
// handed over after it is let go, so a receive never waits for a send.
std::mutex gSubmitMu;

// Under gConnMu: moves the pieces waiting on the connection to batch.
void takeQueued(VCB* cb, std::vector<Block*>& batch) {
  // The next links are left as they are, since submit works from the batch and does not follow
  // them.
  for (Block* b = cb->head; b; b = b->next) batch.push_back(b);
  cb->head = cb->tail = nullptr;
}

// Under gSubmitMu: hands the pieces to the interface, which writes them or
// keeps them, so nothing waits for the network here. After a piece it
// refused the rest of that connection's pieces are dropped and the
// connection is ended.
void submit(int index, std::vector<Block*>& batch) {
  // With pieces A1, B1, A2 and A1 refused, B1 is still sent, A2 is freed unsent, and then A is
  // ended. Sending A2 would give the peer a frame with a hole in it.
  std::vector<DWORD> broken;
  for (Block* b : batch) {
    DWORD connId = b->ev.connId;
    bool ok = false;
    // ok serves twice: here it means that the connection is already broken, below that the piece
    // was taken.
    for (DWORD id : broken) ok |= id == connId;
    if (ok) {
      freeBlock(b);
      continue;
    }
    tcore::log(index, connId, 1, "[Vines] send:conn=0x%X 0x%x len=%d", connId, b->ev.flags, b->ev.size);
    b->ev.socket = gSocket;
    ok = VnsSocketSend(&b->ev) == 0 && b->ev.error == 0;
    if (ok) tcore::log(index, connId, 1, "[Vines] WRITE:connID=%X msgLen=%d", connId, b->ev.size);
    freeBlock(b);
    if (!ok) broken.push_back(connId);
  }
  batch.clear();
  for (DWORD connId : broken) endConnection(connId, true);
}

DWORD sendWorker(LPVOID param) {
  // The parameter is the index itself, not a pointer to it, so nothing has to outlive the thread's
  // start.
  int index = (int)(intptr_t)param;
  Vn& v = gVn[index];
  platformSetThreadName("vines-send");
  std::vector<Block*> batch;
  for (;;) {
    if (WaitForSingleObject(v.sendSem, INFINITE) != WAIT_OBJECT_0) break;
    // Tested after each wake, because stopRegistrant clears running and then releases the
    // semaphore once to get this thread out of its wait.
    if (!v.running) break;
    // Taken before the queues are emptied. Otherwise a sender on another thread could hand over
    // later pieces between the taking and the submitting here.
    std::lock_guard<std::mutex> order(gSubmitMu);
    {
      std::lock_guard<std::mutex> lock(gConnMu);
      for (auto& cb : v.table) takeQueued(cb.get(), batch);
    }
    submit(index, batch);
  }
  return 0;
}

int start(int index, LPCSTR local, bool server) {
  Vn& v = gVn[index];
  v.server = server;
  v.capacity = tcore::capacity(index);
  v.service.clear();
  if (!joinSocket(index)) {
    WNetSetLastErr(kNetworkFailure);
    return -1;
  }
  // Must be set before the worker is created, since a worker that wakes while it is false ends at
  // once.
  v.running = true;
  v.sendSem = CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr);
  if (!v.sendSem) {
    tcore::log(index, 0, 1, "[Vines] create send semaphore failed");
    return -1;
  }
  DWORD tid;
  v.sendThread = CreateThread(nullptr, 0, sendWorker, (LPVOID)(intptr_t)index, 0, &tid);
  if (!v.sendThread) {
    tcore::log(index, 0, 1, "[Vines] create send thread failed");
    return -1;
  }
  tcore::log(index, 0, 1, "[Vines] WRITE threadID=%X", (unsigned)tid);
  if (server) {
    int status = 0;
    if (VnsSetSppPort(local ? local : "", &gPort, &status) != 0) {
      tcore::log(index, 0, 0, "[Vines] Failed to start service,rc=%d %s", status, serviceError(status));
      WNetSetLastErr(kNetworkFailure);
      return -1;
    }
    v.service = local;
    tcore::log(index, 0, 0, "[Vines] %s bound to port:%s", local, portText(gPort).c_str());
  }
  if (postReceives(index, server ? kServerReceives : kClientReceives) == 0) return -1;
  return 0;
}

int startServer(int index, LPCSTR local) { return start(index, local, true); }
int startClient(int index) { return start(index, nullptr, false); }

void stopRegistrant(int index) {
  Vn& v = gVn[index];
  // Cleared before the table is emptied. _WNetCall and callArrived test it under gConnMu, so a
  // connection added at the same moment is either in the table when it is cleared below or is
  // refused.
  v.running = false;
  // start fills in the service only after the name was bound, so a client or a server that failed
  // earlier has nothing to withdraw.
  if (!v.service.empty()) {
    int status;
    VnsSetSppPort(v.service.c_str(), nullptr, &status);
    v.service.clear();
  }
  std::vector<DWORD> open;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    for (auto& cb : v.table) open.push_back(cb->connId);
    v.table.clear();
  }
  // Done after gConnMu is released, so nobody waits for the network behind it, and before
  // leaveSocket, because disconnect still needs gSocket.
  for (DWORD id : open) disconnect(id);
  if (v.sendThread) {
    ReleaseSemaphore(v.sendSem, 1, nullptr);
    if (WaitForSingleObject(v.sendThread, kStopWaitMs) != WAIT_OBJECT_0) WaitForSingleObject(v.sendThread, INFINITE);
    CloseHandle(v.sendThread);
    v.sendThread = nullptr;
  }
  // Closed only after the thread has ended, because the worker waits on this handle.
  if (v.sendSem) CloseHandle(v.sendSem);
  v.sendSem = nullptr;
  leaveSocket(index);
  tcore::log(index, 0, 1, "[Vines] shutdown:VINIdx=%d,registrants=%d Servers=%d", index, gSocketUsers,
             v.server ? 1 : 0);
}

}  // namespace

WNET_EXPORT int _WNetInit(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log) {
  WNetSetLastErr(0);
  int rc = tcore::init(registrant, local, options, log);
  // Reports the same error code that _WNetCall sets when it cannot get a block.
  if (rc == -3) WNetSetLastErr(8);
  return rc;
}

WNET_EXPORT DWORD _WNetCall(int registrant, int addressForm, LPCSTR remote) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !remote) return 0;
  Vn& v = gVn[index];
  Block* b = newBlock(0, kSend);
  if (!b) {
    WNetSetLastErr(8);
    return 0;
  }
  // Gives the block back to the pool on every return below, the successful one included.
  std::unique_ptr<Block, void (*)(void*)> owned(b, freeBlock);
  std::string shown = addressForm ? "" : remote;
  if (addressForm == 0) {
    int status = 0;
    if (VnsGetSppPort(remote, &b->ev.port, &status) != 0) {
      tcore::log(index, 0, 0, "Failed to connect to %s, rc=%d", remote, status);
      WNetSetLastErr(kNetworkFailure);
      return 0;
    }
    tcore::log(index, 0, 1, "[Vines]:StreetTalk resolved %s to port:%s", remote, portText(b->ev.port).c_str());
  } else {
    // Here remote is six raw bytes, not text: four of net, then two of subnet. The bytes not set
    // stay zero from newBlock. The bytes 00 00 00 01 00 02 give 0003:00000001:0002:00FB, and the
    // log shows that form because remote cannot be printed.
    b->ev.port.family[1] = 0x03;
    std::memcpy(b->ev.port.net, remote, 4);
    std::memcpy(b->ev.port.subnet, remote + 4, 2);
    b->ev.port.port[1] = 0xFB;
    shown = portText(b->ev.port);
  }
  b->ev.socket = gSocket;
  b->ev.reserved = -1;
  b->ev.type = VNS_EVENT_CONNECT;
  if (VnsSocketSend(&b->ev) != 0 || b->ev.error != 0) {
    tcore::log(index, 0, 0, "Failed to connect to %s, rc=%d", shown.c_str(), b->ev.error);
    WNetSetLastErr(kNetworkFailure);
    return 0;
  }
  DWORD connId = b->ev.connId;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    // The table is checked only once the connection exists, because its id comes from the
    // interface; when there is no room the connection is disconnected again.
    if (v.running && v.table.size() < (size_t)v.capacity) {
      v.table.push_back(std::make_unique<VCB>(connId));
      added = true;
    }
  }
  if (added) {
    readInWaits(connId);
    return connId;
  }
  tcore::log(index, connId, 0, "[Vines] connection table full");
  disconnect(connId);
  WNetSetLastErr(kNetworkFailure);
  return 0;
}

WNET_EXPORT int _WNetSend(int registrant, DWORD connId, const void* payload, int length, DWORD cookie) {
  int index = tcore::findLower(registrant);
  if (index < 0) return 0;
  if (!payload) {
    tcore::log(index, connId, 0, "NULL send msg!");
    return 0;
  }
  if (length < 0 || (size_t)length > tcore::kPayloadMax) {
    tcore::log(index, connId, 0, "[Vines]Invalid send msg length(>32767)!");
    return 0;
  }
  Vn& v = gVn[index];
  // The frame is five bytes longer than the payload, so a length of 0 still sends one piece of 5
  // bytes.
  size_t total = (size_t)length + 5;
  Block* pieces[(tcore::kFrameMax + kPieceMax - 1) / kPieceMax];
  size_t count = 0;
  for (size_t at = 0; at < total; at += kPieceMax) {
    size_t n = total - at < (size_t)kPieceMax ? total - at : (size_t)kPieceMax;
    // The whole frame is built before a lock is taken or a piece is queued. If one block cannot be
    // had, those already made are freed and the send fails as a whole, with no part of the frame
    // on its way.
    Block* b = newBlock(n, kSend);
    if (!b) {
      tcore::log(index, connId, 0, "[Vines] out of memory on snd NCB allocation!");
      for (size_t i = 0; i < count; i++) freeBlock(pieces[i]);
      return 0;
    }
    tcore::frameSlice(static_cast<const uint8_t*>(payload), (size_t)length, at, n, b->data);
    b->index = index;
    b->ev.data = b->data;
    b->ev.size = (int)n;
    b->ev.flags = 8;
    b->ev.reserved = -1;
    b->ev.connId = connId;
    b->ev.type = VNS_EVENT_DATA;
    (void)cookie;
    pieces[count++] = b;
  }
  std::vector<Block*> batch;
  std::lock_guard<std::mutex> order(gSubmitMu);
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    VCB* cb = nullptr;
    for (auto& c : v.table)
      if (c->connId == connId) cb = c.get();
    if (!cb || !v.running) {
      tcore::log(index, connId, 0, "[Vines] WRITE:connID=0x%X CB not found!", connId);
      for (size_t i = 0; i < count; i++) freeBlock(pieces[i]);
      return 0;
    }
    bool idle = !cb->head;
    // The pieces are linked in one go under the lock, so frames sent by two threads at the same
    // time do not mix.
    for (size_t i = 0; i < count; i++) {
      Block* p = pieces[i];
      p->next = nullptr;
      if (cb->tail)
        cb->tail->next = p;
      else
        cb->head = p;
      cb->tail = p;
    }
    // Nothing waited before them: they go from this thread at once, and a
    // request and its reply cost no switch to the send worker.
    if (!idle) {
      ReleaseSemaphore(v.sendSem, (LONG)count, nullptr);
      return 1;
    }
    takeQueued(cb, batch);
  }
  // gConnMu is free again here, but gSubmitMu is still held, which keeps this batch ahead of later
  // ones.
  submit(index, batch);
  // Means that the pieces were taken over, not that they arrived. If the interface refuses one,
  // submit ends the connection and the registrant learns of it from the posted hangup.
  return 1;
}

WNET_EXPORT int _WNetSendDatagram(int, LPCSTR, const void*, int) { return 0; }

// Looks only in the caller's own table, unlike removeCB, so it cannot close a connection of
// another registrant. No hangup is posted back to the caller, and a second call for the same id
// finds no entry and sends no disconnect.
WNET_EXPORT void _WNetHangup(int registrant, DWORD connId) {
  int index = tcore::findLower(registrant);
  if (index < 0) return;
  tcore::log(index, connId, 1, "[Vines] hangup socket %X", connId);
  bool had = false;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    auto& t = gVn[index].table;
    for (size_t j = 0; j < t.size(); j++)
      if (t[j]->connId == connId) {
        if (j + 1 != t.size()) t[j] = std::move(t.back());
        t.pop_back();
        had = true;
        break;
      }
  }
  if (had) disconnect(connId);
}

// Registrant -1 is left to the core. For others this is a hangup with a beep, so pieces still
// queued are dropped along with the VCB.
WNET_EXPORT void _WNetAbort(int registrant, DWORD connId) {
  if (registrant == -1) {
    tcore::abort(-1, connId);
    return;
  }
  MessageBeep(0x40);
  _WNetHangup(registrant, connId);
}

WNET_EXPORT int _WNetShutdown(int registrant) { return tcore::shutdown(registrant); }

WNET_EXPORT int _WNetLocalVer() { return 2; }

WNET_EXPORT int _WNetRemoteVer() { return WNET_STARTED; }

// Goes straight to the core: the three messages of this transport are handled only in notifyProc,
// the procedure given in kOps.
WNET_EXPORT LRESULT VinesWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}
