// nblink: the transport frames over NetBIOS sessions. Every request is a
// network control block completed by the NetBIOS interface: one pending
// receive-any and (in a server) a few pending listens per registrant, each
// with a thread that waits for their completion, and sends cut into pieces
// of at most 8232 bytes that a send worker submits.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/netbios/netbios.h"
#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "transports/core/framereader.h"
#include "transports/core/transport.h"

namespace {

constexpr int kPieceMax = 8232;
// Listens a server keeps posted: a caller that comes while one listen's
// call is being taken is answered by another, not refused.
constexpr int kListens = 4;
constexpr DWORD kCallWaitMs = 10000;
constexpr DWORD kHangupWaitMs = 7000;
constexpr DWORD kDatagramWaitMs = 10000;
constexpr DWORD kAddNameWaitMs = 15000;
constexpr DWORD kDeleteNameWaitMs = 7000;
constexpr DWORD kStopWaitMs = 5000;
constexpr int kDatagramMax = 512;
constexpr int kSessionFailed = 1201;
const DWORD kReasonClosed = WNET_HANGUP_CLOSED;
const DWORD kReasonNoResponse = WNET_HANGUP_NO_SEND_RESPONSE;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int startServer(int index, LPCSTR local);
int startClient(int index);
void stopRegistrant(int index);

const tcore::NetOps kOps = {
    "[NB]",      "NBIdx",     "NetBIOSNotify", "NetBIOS Notify Window", notifyProc, 202, 10,
    startServer, startClient, nullptr,         stopRegistrant,          true,
};

UINT gMsgPacketSent = 0;

__attribute__((constructor)) void attach() {
  tcore::setup(&kOps);
  gMsgPacketSent = RegisterWindowMessageA(WMU_PACKET_SENT_NAME);
}

// The notify window's own, wParam a session's connection id: the UI thread
// is to read the session in its waits; the session's bytes are there.
constexpr UINT kMsgReadInWaits = WM_USER + 0x140;
constexpr UINT kMsgSessionReady = WM_USER + 0x141;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kMsgReadInWaits) {
    NetbiosReadInWaits((UCHAR)(wParam >> 8), (UCHAR)wParam, hwnd, kMsgSessionReady);
    return 0;
  }
  if (msg == kMsgSessionReady) {
    NetbiosReadNow((UCHAR)(wParam >> 8), (UCHAR)wParam);
    return 0;
  }
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}

// Sessions are read by the UI thread in its waits, where the windows that
// take the packets live: a packet then reaches its window without waking
// another thread. One it cannot take is read by the interface as before.
void readInWaits(DWORD connId) {
  HWND notify = tcore::notifyWindow();
  if (platformUiThreadId() == GetCurrentThreadId())
    NetbiosReadInWaits((UCHAR)(connId >> 8), (UCHAR)connId, notify, kMsgSessionReady);
  else
    PostMessageA(notify, kMsgReadInWaits, connId, 0);
}

// One request: the control block first, so a completion's NCB is the request.
struct Request {
  NCB ncb;
  Request* next;
  int registrant;
  int index;
  HWND app;
  DWORD cookie;
  DWORD connId;
  bool last;
  bool pooled;
  UCHAR data[1];
};

// Requests that carry a piece come from a pool and go back to it: a
// stream of pieces made on one thread and freed on the completion thread
// then costs no trip to the heap, whose per-thread arenas would otherwise
// shrink and grow again with every batch.
constexpr size_t kPooledSize = offsetof(Request, data) + kPieceMax + 1;
constexpr size_t kPoolMax = 256;
std::mutex& gPoolMu = *new std::mutex;
std::vector<void*>& gPool = *new std::vector<void*>;

// Each thread keeps a few of its own and trades them with the pool in
// batches, so that the thread making pieces and the one freeing them seldom
// meet on the pool's lock.
constexpr size_t kBatch = 16;
struct LocalPool {
  std::vector<void*> list;
  ~LocalPool() {
    for (void* block : list) {
      std::lock_guard<std::mutex> lock(gPoolMu);
      if (gPool.size() < kPoolMax)
        gPool.push_back(block);
      else
        FreePageLockedBuffer(block);
    }
  }
};
thread_local LocalPool tPool;

Request* newRequest(size_t dataSize) {
  const bool pooled = dataSize <= (size_t)kPieceMax;
  void* block = nullptr;
  if (pooled) {
    std::vector<void*>& local = tPool.list;
    if (local.empty()) {
      std::lock_guard<std::mutex> lock(gPoolMu);
      for (size_t i = 0; i < kBatch && !gPool.empty(); i++) {
        local.push_back(gPool.back());
        gPool.pop_back();
      }
    }
    if (!local.empty()) {
      block = local.back();
      local.pop_back();
    }
  }
  if (!block) block = AllocPageLockedBuffer(pooled ? kPooledSize : offsetof(Request, data) + dataSize + 1);
  if (!block) return nullptr;
  Request* r = static_cast<Request*>(block);
  // A piece's bytes are written over at once; only small blocks start blank.
  std::memset(r, 0, offsetof(Request, data) + (dataSize <= 512 ? dataSize + 1 : 0));
  r->pooled = pooled;
  return r;
}

void freeRequest(void* block) {
  if (!block) return;
  if (!static_cast<Request*>(block)->pooled) {
    FreePageLockedBuffer(block);
    return;
  }
  std::vector<void*>& local = tPool.list;
  local.push_back(block);
  if (local.size() < 2 * kBatch) return;
  std::lock_guard<std::mutex> lock(gPoolMu);
  for (size_t i = 0; i < kBatch; i++) {
    if (gPool.size() < kPoolMax)
      gPool.push_back(local.back());
    else
      FreePageLockedBuffer(local.back());
    local.pop_back();
  }
}

struct CallBlock {
  DWORD id;
  char name[28];
};

struct NbCB {
  explicit NbCB(DWORD id, UCHAR s) : connId(id), lsn(s) {}
  ~NbCB() { freeQueue(); }
  int freeQueue() {
    int n = 0;
    while (head) {
      Request* next = head->next;
      freeRequest(head);
      head = next;
      n++;
    }
    tail = nullptr;
    return n;
  }
  DWORD connId;
  UCHAR lsn;
  tcore::FrameReader reader;
  Request* head = nullptr;
  Request* tail = nullptr;
};

struct Nb {
  std::atomic<bool> running{false};
  bool server = false;
  UCHAR lana = 0;
  UCHAR name[NCBNAMSZ] = {};
  UCHAR num = 0;
  bool nameAdded = false;
  bool usesLana = false;
  Request* nameBlock = nullptr;
  std::vector<std::unique_ptr<NbCB>> table;
  int capacity = 0;
  Request* recv = nullptr;
  HANDLE recvEvent = nullptr;  // set when no receive is posted any more
  int recvCount = 0;
  // Each listen tells its caller's name in a call block of its own: the
  // window reads it later, when another listen may have taken a call.
  Request* listens[kListens] = {};
  HANDLE listenEvents[kListens] = {};
  CallBlock callBlocks[kListens] = {};
  HANDLE listenThread = nullptr;
  HANDLE sendThread = nullptr;
  HANDLE sendSem = nullptr;
};

// The connection lock guards every registrant's table.
std::mutex gConnMu;
Nb gNb[tcore::kRegistrantSlots];

// Adapters and names shared by this library's registrants: an adapter is
// reset only by its first user and freed by its last, a name deleted only
// when no registrant holds it any more.
struct HeldName {
  UCHAR lana;
  UCHAR name[NCBNAMSZ];
  UCHAR num;
  int holders;
};
std::mutex gShareMu;
int gLanaUsers[MAX_LANA + 1];
std::vector<HeldName> gNames;
int gClients = 0, gServers = 0;

// --- texts ---------------------------------------------------------------------------------------

const char* codeName(UCHAR code) {
  switch (code) {
    case 0x00: return "success";
    case 0x01: return "bad buf size";
    case 0x03: return "bad cmd";
    case 0x05: return "timeout";
    case 0x06: return "incomplete msg";
    case 0x08: return "bad lsn";
    case 0x09: return "no rsc";
    case 0x0A: return "sess normal close";
    case 0x0B: return "cmd cancelled";
    case 0x0D: return "dup name";
    case 0x0E: return "name table full";
    case 0x0F: return "name deregistered";
    case 0x11: return "name table full";
    case 0x12: return "sess open rej";
    case 0x13: return "bad name number";
    case 0x14: return "no answer";
    case 0x15: return "bad name";
    case 0x16: return "name in use";
    case 0x17: return "name deleted";
    case 0x18: return "sess abnormal close";
    case 0x19: return "name conflict";
    case 0x21: return "interface busy";
    case 0x22: return "excess pending cmds";
    case 0x23: return "bad adapter number";
    case 0x25: return "invalid cmd cancel";
    case 0xFF: return "cmd pending";
    default: return code == 0x40 || (code >= 0x50 && code <= 0xF6) ? "adapter malfunction" : "";
  }
}

int managerError(UCHAR code) {
  switch (code) {
    case 0x00: case 0x0B: case 0x0F: case 0x24: return 0;
    case 0x05: case 0x09: case 0x21: return 170;
    case 0x08: case 0x13: case 0x15: case 0x16: case 0x17: case 0x19: return 1200;
    case 0x0A: return 1201;
    case 0x14: return 67;
    default: return 59;
  }
}

std::string shown(const UCHAR name[NCBNAMSZ]) {
  std::string s(reinterpret_cast<const char*>(name), NCBNAMSZ);
  for (char& c : s)
    if ((unsigned char)c < 0x20 || (unsigned char)c > 0x7E) c = '.';
  return s;
}

void padName(UCHAR out[NCBNAMSZ], const char* text) {
  std::memset(out, ' ', NCBNAMSZ);
  size_t n = text ? strnlen(text, NCBNAMSZ) : 0;
  if (n) std::memcpy(out, text, n);
}

void reportError(int index, UCHAR code, const char* what, UCHAR lana) {
  tcore::log(index, 0, 0, "[NB] %s: rc=0x%x", what, code);
  if (code == 0x23 || code == 0x40 || (code >= 0x50 && code <= 0xF6)) {
    char format[256] = "", text[320];
    if (WNetGetRscString(36, format, sizeof format) && std::strstr(format, "%d"))
      std::snprintf(text, sizeof text, format, (int)lana);
    else
      std::snprintf(text, sizeof text, "NetBIOS adapter %d could not be used.", (int)lana);
    tcore::log(index, 0, 0, "%s", text);
    MessageBoxA(nullptr, text, "WNetNB Error", MB_OK | MB_ICONERROR);
  } else if (code == 0x22) {
    MessageBoxA(nullptr, "Too many NETBIOS commands (increase NetHeapSize in SYSTEM.INI) or NETBIOS not loaded",
                "WNet Error", MB_OK | MB_ICONERROR);
  }
}

// --- requests --------------------------------------------------------------------------------------

void cancelRequest(int index, Request* r) {
  if (r->ncb.ncb_cmd_cplt != NRC_PENDING) {
    tcore::log(index, 0, 1, "Not pending on cancel!");
    return;
  }
  NCB c{};
  c.ncb_command = NCBCANCEL;
  c.ncb_buffer = reinterpret_cast<UCHAR*>(&r->ncb);
  c.ncb_lana_num = r->ncb.ncb_lana_num;
  Netbios(&c);
}

// Submits the command and waits up to ms for it; on time-out cancels it
// and waits for its end, so the block is free to go afterwards.
UCHAR submitAndWait(int index, Request* r, UCHAR command, DWORD ms, bool* timedOut = nullptr) {
  HANDLE ev = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  r->ncb.ncb_command = command | ASYNCH;
  r->ncb.ncb_event = ev;
  r->ncb.ncb_post = nullptr;
  UCHAR rc = Netbios(&r->ncb);
  if (rc != NRC_GOODRET) {
    CloseHandle(ev);
    return rc;
  }
  if (WaitForSingleObject(ev, ms) != WAIT_OBJECT_0) {
    if (timedOut) *timedOut = true;
    cancelRequest(index, r);
    WaitForSingleObject(ev, INFINITE);
  }
  CloseHandle(ev);
  return r->ncb.ncb_retcode;
}

void freeWhenDone(NCB* ncb) { freeRequest(ncb); }

// Hangs a session up without waiting for it.
void dropSession(UCHAR lana, UCHAR lsn) {
  Request* r = newRequest(0);
  if (!r) return;
  r->ncb.ncb_command = NCBHANGUP | ASYNCH;
  r->ncb.ncb_lsn = lsn;
  r->ncb.ncb_lana_num = lana;
  r->ncb.ncb_post = freeWhenDone;
  Netbios(&r->ncb);
}

// Under gConnMu: the CB of a connection in any registrant's table.
NbCB* findCB(DWORD connId, int* owner) {
  for (int i = 0; i < tcore::kRegistrantSlots; i++)
    for (auto& cb : gNb[i].table)
      if (cb->connId == connId) {
        *owner = i;
        return cb.get();
      }
  return nullptr;
}

// Under gConnMu.
bool removeCB(DWORD connId, int* owner, int* freed = nullptr) {
  for (int i = 0; i < tcore::kRegistrantSlots; i++) {
    auto& t = gNb[i].table;
    for (size_t j = 0; j < t.size(); j++)
      if (t[j]->connId == connId) {
        if (freed) *freed = t[j]->freeQueue();
        if (j + 1 != t.size()) t[j] = std::move(t.back());
        t.pop_back();
        *owner = i;
        return true;
      }
  }
  return false;
}

// Ends a session the network or its bytes broke: the CB goes and the
// window hears of it.
void endSession(DWORD connId, const DWORD* reason, bool hangUp) {
  int owner = -1;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    if (!removeCB(connId, &owner)) return;
  }
  if (hangUp) dropSession((UCHAR)(connId >> 8), (UCHAR)connId);
  tcore::postHangup(owner, connId, reason);
}

// --- the notice of a sent message ------------------------------------------------------------------
// Sent, not posted, so the block lives while the window reads it; from a
// thread of its own, so a window that is busy (waiting in a hang-up or a
// call) holds up no completion of the interface.
// Notices need not come in the order of their sends: a send that completes
// on the UI thread (which reads the sessions) is told at once, while an
// earlier one may still wait for the completion thread. Each notice names
// its send by its cookie, and the program sends without one.

// Never destroyed: the notice thread waits on them until the process ends.
std::mutex& gNoticeMu = *new std::mutex;
std::condition_variable& gNoticeCv = *new std::condition_variable;
std::deque<std::pair<HWND, PktSentParams*>>& gNotices = *new std::deque<std::pair<HWND, PktSentParams*>>;

DWORD noticeWorker(LPVOID) {
  platformSetThreadName("nb-notice");
  for (;;) {
    std::pair<HWND, PktSentParams*> n;
    {
      std::unique_lock<std::mutex> lock(gNoticeMu);
      gNoticeCv.wait(lock, [] { return !gNotices.empty(); });
      n = gNotices.front();
      gNotices.pop_front();
    }
    SendMessageA(n.first, gMsgPacketSent, 0, (LPARAM)n.second);
    std::free(n.second);
  }
  return 0;
}

void notice(int index, HWND app, int registrant, DWORD cookie) {
  static std::once_flag once;
  std::call_once(once, [] {
    DWORD tid;
    HANDLE t = CreateThread(nullptr, 0, noticeWorker, nullptr, 0, &tid);
    if (t) CloseHandle(t);
  });
  PktSentParams* p = static_cast<PktSentParams*>(std::malloc(sizeof(PktSentParams)));
  if (!p) {
    tcore::log(index, 0, 1, "Out of memory on lpPktSentParams allocation.");
    return;
  }
  p->registrant = (DWORD_PTR)(LONG_PTR)registrant;
  p->context = cookie;
  std::lock_guard<std::mutex> lock(gNoticeMu);
  gNotices.push_back({app, p});
  gNoticeCv.notify_one();
}

// --- receiving -------------------------------------------------------------------------------------

bool collect(uint8_t* packet, size_t, void* context) {
  static_cast<std::vector<uint8_t*>*>(context)->push_back(packet);
  return true;
}

// One received piece: it may end one frame and begin the next.
void received(int index, DWORD connId, const UCHAR* data, size_t n) {
  std::vector<uint8_t*> packets;
  int owner = -1;
  bool bad = false;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    NbCB* cb = findCB(connId, &owner);
    if (!cb) {
      tcore::log(index, connId, 0, "[NB] READ:connID=0x%0X CB not found!", connId);
      return;
    }
    tcore::log(owner, connId, 1, "[NB] READ:connID=0x%0X cnt=%d", connId, (int)n);
    switch (cb->reader.feed(data, n, collect, &packets)) {
      case tcore::FrameReader::kOk:
        break;
      case tcore::FrameReader::kNoMemory:
        tcore::log(owner, connId, 0, "[NB] failed to allocate recvbuf");
        bad = true;
        break;
      default:
        tcore::log(owner, connId, 1, "[NB] READ:connID=0x%0X Invalid logical msg length!", connId);
        bad = true;
        break;
    }
  }
  // In order; after a packet that could not be posted the rest go unposted.
  for (uint8_t* packet : packets) {
    if (bad)
      tcore::givePacket(packet);
    else if (!tcore::postPacket(owner, connId, packet))
      bad = true;
  }
  if (bad) endSession(connId, &kReasonClosed, true);
}

void receiveDone(NCB* ncb);

bool postReceive(int index) {
  Nb& nb = gNb[index];
  Request* r = nb.recv;
  std::memset(&r->ncb, 0, sizeof r->ncb);
  r->index = index;
  r->ncb.ncb_command = NCBRECVANY | ASYNCH;
  r->ncb.ncb_num = nb.num;
  r->ncb.ncb_buffer = r->data;
  r->ncb.ncb_length = kPieceMax;
  r->ncb.ncb_lana_num = nb.lana;
  r->ncb.ncb_post = receiveDone;
  return Netbios(&r->ncb) == NRC_GOODRET;
}

// The receive's completion routine: on the interface's completion thread,
// or on the UI thread for the sessions it reads in its waits. It posts the
// next receive; the registrant's stop hears when there is none any more.
void receiveDone(NCB* ncb) {
  Request* r = reinterpret_cast<Request*>(ncb);
  const int index = r->index;
  Nb& nb = gNb[index];
  UCHAR code = ncb->ncb_retcode;
  nb.recvCount++;
  if (!nb.running || code == NRC_CMDCAN) {
    SetEvent(nb.recvEvent);
    return;
  }
  DWORD connId = ((DWORD)nb.lana << 8) | ncb->ncb_lsn;
  if (code == NRC_GOODRET || code == NRC_INCOMP) {
    received(index, connId, r->data, ncb->ncb_length);
  } else {
    tcore::log(index, connId, code == NRC_SCLOSED ? 1 : 0, "rgstIdx=%d,%s on %s, eventIdx=%d",
               tcore::findUpper(index), codeName(code), ncb->ncb_lsn ? "recv" : "recv any", nb.recvCount);
    WNetSetLastErr(kSessionFailed);
    // Whatever the code, that session is over and the others still listen.
    if (ncb->ncb_lsn)
      endSession(connId, &kReasonClosed, code != NRC_SCLOSED && code != NRC_SABORT);
    else
      Sleep(100);  // a fault of the adapter itself must not spin
    tcore::log(index, 0, 1, "Reposting Rcv NCB");
  }
  if (!nb.running || !postReceive(index)) {
    if (nb.running) tcore::log(index, 0, 0, "[NB] recv: rc=0x%x", nb.recv->ncb.ncb_retcode);
    SetEvent(nb.recvEvent);
  }
}

bool postListen(int index, int which) {
  Nb& nb = gNb[index];
  Request* r = nb.listens[which];
  std::memset(&r->ncb, 0, sizeof r->ncb);
  r->ncb.ncb_command = NCBLISTEN | ASYNCH;
  std::memcpy(r->ncb.ncb_name, nb.name, NCBNAMSZ);
  padName(r->ncb.ncb_callname, "*");
  r->ncb.ncb_lana_num = nb.lana;
  r->ncb.ncb_event = nb.listenEvents[which];
  return Netbios(&r->ncb) == NRC_GOODRET;
}

DWORD listenWorker(LPVOID param) {
  int index = (int)(intptr_t)param;
  Nb& nb = gNb[index];
  platformSetThreadName("nb-listen");
  int eventIdx = 0;
  // The listens still posted: one the interface gave back for good (its
  // repost refused) is waited for no more.
  int posted = kListens;
  while (posted > 0) {
    DWORD got = WaitForMultipleObjects(kListens, nb.listenEvents, FALSE, INFINITE);
    if (!nb.running || got >= WAIT_OBJECT_0 + kListens) break;
    const int which = int(got - WAIT_OBJECT_0);
    Request* r = nb.listens[which];
    UCHAR code = r->ncb.ncb_retcode;
    eventIdx++;
    if (code == NRC_CMDCAN) {
      --posted;
      continue;
    }
    if (code == NRC_GOODRET) {
      const UCHAR lsn = r->ncb.ncb_lsn;
      UCHAR caller[NCBNAMSZ];
      std::memcpy(caller, r->ncb.ncb_callname, NCBNAMSZ);
      // The listen goes again before the call is told: a caller that comes
      // as soon as this one was heard finds it posted.
      tcore::log(index, 0, 1, "Reposting listen NCB");
      if (!postListen(index, which)) --posted;
      DWORD connId = ((DWORD)nb.lana << 8) | lsn;
      CallBlock& block = nb.callBlocks[which];
      bool added = false;
      {
        std::lock_guard<std::mutex> lock(gConnMu);
        if (nb.table.size() < (size_t)nb.capacity) {
          nb.table.push_back(std::make_unique<NbCB>(connId, lsn));
          block.id = (DWORD)tcore::findUpper(index);
          std::memset(block.name, 0, sizeof block.name);
          std::memcpy(block.name, caller, NCBNAMSZ);
          added = true;
        }
      }
      if (added) {
        readInWaits(connId);
        tcore::postCall(index, connId, &block);
      } else {
        tcore::log(index, connId, 0, "[NB] connection table full, call refused");
        dropSession(nb.lana, lsn);
      }
      continue;
    } else {
      tcore::log(index, 0, 0, "rgstIdx=%d,%s on %s, eventIdx=%d", tcore::findUpper(index), codeName(code), "listen",
                 eventIdx);
      WNetSetLastErr(kSessionFailed);
      Sleep(100);
    }
    if (!postListen(index, which)) --posted;
  }
  return 0;
}

// --- sending ----------------------------------------------------------------------------------------

void sendDone(NCB* ncb) {
  Request* r = reinterpret_cast<Request*>(ncb);
  UCHAR code = ncb->ncb_retcode;
  bool current = tcore::findUpper(r->index) == r->registrant;
  if (current) tcore::log(r->index, r->connId, 1, "Send NCB freed!");
  if (code == NRC_GOODRET) {
    if (current && r->last && r->cookie) notice(r->index, r->app, r->registrant, r->cookie);
  } else if (current) {
    tcore::log(r->index, r->connId, 0, "[NB] rgstIdx=%d,conn=0x%0X,%s on %s !", r->registrant, r->connId,
               codeName(code), "send");
    WNetSetLastErr(kSessionFailed);
    endSession(r->connId, &kReasonNoResponse, true);
  }
  freeRequest(r);
}

// One submitter at a time, so the pieces of a session reach the interface
// in their order. Taken before the connection lock, never under it: the
// pieces are taken off their queues under the connection lock and handed
// over after it is let go, so a receive never waits for a send.
std::mutex gSubmitMu;

// Under gConnMu: moves the pieces waiting on the session to batch.
void takeQueued(NbCB* cb, std::vector<Request*>& batch) {
  for (Request* r = cb->head; r; r = r->next) batch.push_back(r);
  cb->head = cb->tail = nullptr;
}

// Under gSubmitMu: hands the pieces to the interface, which writes each
// or keeps it, so nothing waits for the network here. A piece refused at
// once never reaches its completion routine: sendDone gets it here.
void submit(int index, std::vector<Request*>& batch) {
  for (Request* r : batch) {
    tcore::log(index, r->connId, 1, "[NB] WRITE:conn=0x%0X len=%d", r->connId, (int)r->ncb.ncb_length);
    if (Netbios(&r->ncb) != NRC_GOODRET) sendDone(&r->ncb);
  }
  batch.clear();
}

DWORD sendWorker(LPVOID param) {
  int index = (int)(intptr_t)param;
  Nb& nb = gNb[index];
  platformSetThreadName("nb-send");
  std::vector<Request*> batch;
  for (;;) {
    if (WaitForSingleObject(nb.sendSem, INFINITE) != WAIT_OBJECT_0) break;
    if (!nb.running) break;
    std::lock_guard<std::mutex> order(gSubmitMu);
    {
      std::lock_guard<std::mutex> lock(gConnMu);
      for (auto& cb : nb.table) takeQueued(cb.get(), batch);
    }
    submit(index, batch);
  }
  return 0;
}

// --- starting and stopping ------------------------------------------------------------------------

int start(int index, LPCSTR local, bool server) {
  Nb& nb = gNb[index];
  int registrant = tcore::findUpper(index);
  nb.server = server;
  nb.lana = LOBYTE(WNetGetWordParam(registrant));
  nb.capacity = tcore::capacity(index);
  nb.num = 0;
  nb.nameAdded = nb.usesLana = false;
  {
    std::lock_guard<std::mutex> lock(gShareMu);
    (server ? gServers : gClients)++;
    tcore::log(index, 0, 1, "[NB] clients=%d,servers=%d,nRecvNCBs=%d", gClients, gServers, 1);
  }
  if (nb.lana > MAX_LANA) {
    reportError(index, NRC_BRIDGE, "reset", nb.lana);
    WNetSetLastErr(managerError(NRC_BRIDGE));
    return -7;
  }
  Request* block = newRequest(512);
  if (!block) {
    WNetSetLastErr(8);
    return -3;
  }
  std::unique_ptr<Request, void (*)(void*)> work(block, freeRequest);
  {
    std::lock_guard<std::mutex> lock(gShareMu);
    if (gLanaUsers[nb.lana] == 0) {
      std::memset(&block->ncb, 0, sizeof block->ncb);
      block->ncb.ncb_command = NCBRESET;
      block->ncb.ncb_lana_num = nb.lana;
      block->ncb.ncb_lsn = 0;           // allocate
      block->ncb.ncb_callname[0] = 200; // sessions
      UCHAR rc = Netbios(&block->ncb);
      if (rc != NRC_GOODRET) {
        tcore::log(index, 0, 0, "[NB] Could not reset, rc=0x%x!", rc);
        reportError(index, rc, "reset", nb.lana);
        WNetSetLastErr(managerError(rc));
        return -7;
      }
    }
    gLanaUsers[nb.lana]++;
    nb.usesLana = true;
  }
  if (server && local && *local) {
    padName(nb.name, local);
  } else {
    std::memset(&block->ncb, 0, sizeof block->ncb);
    block->ncb.ncb_command = NCBASTAT;
    block->ncb.ncb_lana_num = nb.lana;
    block->ncb.ncb_buffer = block->data;
    block->ncb.ncb_length = 512;
    padName(block->ncb.ncb_callname, "*");
    UCHAR rc = Netbios(&block->ncb);
    static const UCHAR zero[6] = {};
    if (rc == NRC_GOODRET && std::memcmp(block->data, zero, 6) == 0) rc = 0x50;
    if (rc != NRC_GOODRET) {
      tcore::log(index, 0, 0, "[NB] Could not build default name, rc=0x%x!", rc);
      WNetSetLastErr(managerError(rc));
      return -7;
    }
    char text[NCBNAMSZ + 1];
    std::snprintf(text, sizeof text, "ZQC_%02X%02X%02X%02X%02X%02X", block->data[0], block->data[1], block->data[2],
                  block->data[3], block->data[4], block->data[5]);
    padName(nb.name, text);
    tcore::log(index, 0, 1, "rgstIdx=%d,NBIdx=%d:defaultName=%s", registrant, index, text);
  }

  // The name: added once however many registrants of ours hold it.
  tcore::log(index, 0, 0, "rgstIdx=%d,NBIdx=%d,Adding %s name %s", registrant, index, server ? "server" : "client",
             shown(nb.name).c_str());
  UCHAR rc = NRC_GOODRET;
  {
    std::lock_guard<std::mutex> lock(gShareMu);
    for (HeldName& h : gNames)
      if (h.lana == nb.lana && std::memcmp(h.name, nb.name, NCBNAMSZ) == 0) {
        h.holders++;
        nb.num = h.num;
        nb.nameAdded = true;
      }
  }
  if (!nb.nameAdded) {
    nb.nameBlock = newRequest(0);
    if (!nb.nameBlock) {
      WNetSetLastErr(8);
      return -3;
    }
    std::memcpy(nb.nameBlock->ncb.ncb_name, nb.name, NCBNAMSZ);
    nb.nameBlock->ncb.ncb_lana_num = nb.lana;
    bool late = false;
    rc = submitAndWait(index, nb.nameBlock, NCBADDNAME, kAddNameWaitMs, &late);
    if (late) tcore::log(index, 0, 0, "[NB] AddName event 15 sec timeout!");
    if (rc == NRC_GOODRET || rc == NRC_DUPNAME) {
      nb.num = rc == NRC_GOODRET ? nb.nameBlock->ncb.ncb_num : 0xFF;
      nb.nameAdded = true;
      std::lock_guard<std::mutex> lock(gShareMu);
      HeldName h{nb.lana, {}, nb.num, 1};
      std::memcpy(h.name, nb.name, NCBNAMSZ);
      gNames.push_back(h);
    }
  }
  if (!nb.nameAdded) {
    reportError(index, rc, "add name", nb.lana);
    char format[256] = "", text[320];
    if (WNetGetRscString(34, format, sizeof format) && std::strstr(format, "%d"))
      std::snprintf(text, sizeof text, format, (int)rc);
    else
      std::snprintf(text, sizeof text, "NetBIOS error %d.", (int)rc);
    tcore::log(index, 0, 0, "%s", text);
    MessageBoxA(nullptr, text, "KXNetNB Error", MB_OK | MB_ICONERROR);
    WNetSetLastErr(managerError(rc));
    return -7;
  }
  BYTE number[NCBNAMSZ];
  std::memset(number, ' ', sizeof number);
  number[0] = nb.num;
  WNetAddSrcToList(registrant, NCBNAMSZ, nb.name, NCBNAMSZ, reinterpret_cast<LPCSTR>(number));

  nb.running = true;
  nb.sendSem = CreateSemaphoreA(nullptr, 0, 0x7fffffff, nullptr);
  DWORD tid = 0;
  nb.sendThread = nb.sendSem ? CreateThread(nullptr, 0, sendWorker, (LPVOID)(intptr_t)index, 0, &tid) : nullptr;
  if (!nb.sendThread) {
    tcore::log(index, 0, 1, nb.sendSem ? "[NB] create send thread failed" : "[NB] create send thread semaphore failed");
    return -1;
  }
  tcore::log(index, 0, 1, "[NB] WRITE threadID=%X %s", (unsigned)tid, "med");

  nb.recv = newRequest(kPieceMax);
  nb.recvEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  nb.recvCount = 0;
  if (!nb.recv || !nb.recvEvent) return -9;
  if (!postReceive(index)) {
    reportError(index, nb.recv->ncb.ncb_retcode, "recv", nb.lana);
    SetEvent(nb.recvEvent);
    return -9;
  }
  tcore::log(index, 0, 1, "[NB] connID=0x%0X rgstIdx=%d NBIdx=%d Recv posted!", 0u, registrant, index);

  if (server) {
    for (int i = 0; i < kListens; i++) {
      nb.listens[i] = newRequest(0);
      nb.listenEvents[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
      if (!nb.listens[i] || !nb.listenEvents[i]) return -8;
      if (!postListen(index, i)) {
        reportError(index, nb.listens[i]->ncb.ncb_retcode, "listen", nb.lana);
        return -8;
      }
    }
    nb.listenThread = CreateThread(nullptr, 0, listenWorker, (LPVOID)(intptr_t)index, 0, &tid);
    if (!nb.listenThread) {
      tcore::log(index, 0, 0, "[NB] create listen thread failed");
      return -8;
    }
    tcore::log(index, 0, 1, "rgstIdx=%d,NBIdx=%d, Listen posted!", registrant, index);
  }
  return 0;
}

int startServer(int index, LPCSTR local) { return start(index, local, true); }
int startClient(int index) { return start(index, nullptr, false); }

// Ends the listen worker: the cancels complete the listens, which wake it.
void endListens(int index) {
  Nb& nb = gNb[index];
  for (Request* r : nb.listens)
    if (r) cancelRequest(index, r);
  if (nb.listenThread) {
    if (nb.listenEvents[0]) SetEvent(nb.listenEvents[0]);
    if (WaitForSingleObject(nb.listenThread, kStopWaitMs) != WAIT_OBJECT_0)
      WaitForSingleObject(nb.listenThread, INFINITE);
    CloseHandle(nb.listenThread);
    nb.listenThread = nullptr;
  }
  for (int i = 0; i < kListens; i++) {
    Request*& r = nb.listens[i];
    // A listen may still be with the interface (its post failed or the
    // worker never ran): then it is waited for, never freed under it.
    if (r && r->ncb.ncb_cmd_cplt == NRC_PENDING) cancelRequest(index, r);
    if (r) freeRequest(r);
    if (nb.listenEvents[i]) CloseHandle(nb.listenEvents[i]);
    r = nullptr;
    nb.listenEvents[i] = nullptr;
  }
}

// Ends the chain of receives: a cancel completes the one posted, whose
// routine then posts no other; one that completed meanwhile sees the stop.
void endReceive(int index) {
  Nb& nb = gNb[index];
  if (nb.recv && nb.recvEvent) {
    DWORD start = GetTickCount();
    for (;;) {
      if (nb.recv->ncb.ncb_cmd_cplt == NRC_PENDING) cancelRequest(index, nb.recv);
      if (WaitForSingleObject(nb.recvEvent, 20) == WAIT_OBJECT_0) break;
      if (start && GetTickCount() - start > kStopWaitMs) {
        tcore::log(index, 0, 0, "[NB] the receive is slow to end");
        start = 0;
      }
    }
  }
  if (nb.recv) freeRequest(nb.recv);
  if (nb.recvEvent) CloseHandle(nb.recvEvent);
  nb.recv = nullptr;
  nb.recvEvent = nullptr;
}

void stopRegistrant(int index) {
  Nb& nb = gNb[index];
  int registrant = tcore::findUpper(index);
  nb.running = false;
  endListens(index);
  endReceive(index);
  if (nb.sendThread) {
    ReleaseSemaphore(nb.sendSem, 1, nullptr);
    if (WaitForSingleObject(nb.sendThread, kStopWaitMs) != WAIT_OBJECT_0) WaitForSingleObject(nb.sendThread, INFINITE);
    CloseHandle(nb.sendThread);
    nb.sendThread = nullptr;
  }
  if (nb.sendSem) CloseHandle(nb.sendSem);
  nb.sendSem = nullptr;
  // Its sessions end with it; the peers hear of it.
  std::vector<UCHAR> sessions;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    for (auto& cb : nb.table) sessions.push_back(cb->lsn);
    nb.table.clear();
  }
  for (UCHAR lsn : sessions) {
    Request* r = newRequest(0);
    if (!r) continue;
    r->ncb.ncb_lsn = lsn;
    r->ncb.ncb_lana_num = nb.lana;
    submitAndWait(index, r, NCBHANGUP, kHangupWaitMs);
    freeRequest(r);
  }
  if (nb.nameAdded) {
    bool last = true;
    {
      std::lock_guard<std::mutex> lock(gShareMu);
      for (size_t i = 0; i < gNames.size(); i++)
        if (gNames[i].lana == nb.lana && std::memcmp(gNames[i].name, nb.name, NCBNAMSZ) == 0) {
          last = --gNames[i].holders == 0;
          if (last) gNames.erase(gNames.begin() + (long)i);
          break;
        }
    }
    if (last) {
      Request* r = nb.nameBlock ? nb.nameBlock : newRequest(0);
      nb.nameBlock = nullptr;
      if (r) {
        tcore::log(index, 0, 0, "[NB] rgstIdx=%d,NBIdx=%d,Deleting %s name %s", registrant, index,
                   nb.server ? "server" : "client", shown(nb.name).c_str());
        std::memset(&r->ncb, 0, sizeof r->ncb);
        std::memcpy(r->ncb.ncb_name, nb.name, NCBNAMSZ);
        r->ncb.ncb_lana_num = nb.lana;
        bool late = false;
        UCHAR rc = submitAndWait(index, r, NCBDELNAME, kDeleteNameWaitMs, &late);
        if (late) tcore::log(index, 0, 0, "[NB] DeleteName event 7 sec timeout!");
        if (rc == NRC_ACTSES)
          tcore::log(index, 0, 0, "RgstIdx=%d,NBIdx=%d,Name %s Deregistered with active sessions!", registrant, index,
                     shown(nb.name).c_str());
        if (rc == NRC_NOWILD)
          tcore::log(index, 0, 0, "RgstIdx=%d,NBIdx=%d,Name %s not found!", registrant, index, shown(nb.name).c_str());
        freeRequest(r);
      }
    }
    nb.nameAdded = false;
  }
  if (nb.nameBlock) freeRequest(nb.nameBlock);
  nb.nameBlock = nullptr;
  if (nb.usesLana) {
    std::lock_guard<std::mutex> lock(gShareMu);
    if (--gLanaUsers[nb.lana] == 0 && nb.server) {
      NCB n{};
      n.ncb_command = NCBRESET;
      n.ncb_lana_num = nb.lana;
      n.ncb_lsn = 1;  // free
      Netbios(&n);
    }
    nb.usesLana = false;
  }
  tcore::log(index, 0, 1, "NBShutdown:RgstIdx=%d,NBIdx=%d,NBRegistrations=%d NBClients=%d NBServers=%d", registrant,
             index, 0, gClients, gServers);
}

}  // namespace

WNET_EXPORT int _WNetInit(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log) {
  WNetSetLastErr(0);
  int rc = tcore::init(registrant, local, options, log);
  if (rc == -3) WNetSetLastErr(8);
  return rc;
}

WNET_EXPORT DWORD _WNetCall(int registrant, int, LPCSTR remote) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !remote) return 0;
  LPCSTR own = WNetGetSrcAddr(registrant);
  if (!own) return 0;
  Nb& nb = gNb[index];
  Request* r = newRequest(0);
  if (!r) {
    WNetSetLastErr(8);
    return 0;
  }
  std::memcpy(r->ncb.ncb_name, own, NCBNAMSZ);
  padName(r->ncb.ncb_callname, remote);
  r->ncb.ncb_lana_num = nb.lana;
  tcore::log(index, 0, 1, "[NB] calling %s from %s", shown(r->ncb.ncb_callname).c_str(), shown(r->ncb.ncb_name).c_str());
  UCHAR rc = submitAndWait(index, r, NCBCALL, kCallWaitMs);
  UCHAR lsn = r->ncb.ncb_lsn;
  freeRequest(r);
  if (rc != NRC_GOODRET) {
    tcore::log(index, 0, 1, "[NB] call target not responding, rc=0x%x", rc);
    WNetSetLastErr(managerError(rc));
    return 0;
  }
  DWORD connId = ((DWORD)nb.lana << 8) | lsn;
  bool added = false;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    if (nb.table.size() < (size_t)nb.capacity) {
      nb.table.push_back(std::make_unique<NbCB>(connId, lsn));
      added = true;
    }
  }
  if (added) {
    readInWaits(connId);
    return connId;
  }
  tcore::log(index, connId, 0, "[NB] connection table full");
  dropSession(nb.lana, lsn);
  return 0;
}

WNET_EXPORT int _WNetSend(int registrant, DWORD connId, const void* payload, int length, DWORD cookie) {
  int index = tcore::findLower(registrant);
  if (index < 0) return 0;
  if (!payload) {
    tcore::log(index, connId, 0, "[NB] NULL send msg!");
    return 0;
  }
  if (length < 0 || (size_t)length > tcore::kPayloadMax) {
    tcore::log(index, connId, 0, "[NB] Invalid send msg length(>32767)!");
    return 0;
  }
  Nb& nb = gNb[index];
  size_t total = (size_t)length + 5;
  Request* pieces[(tcore::kFrameMax + kPieceMax - 1) / kPieceMax];
  size_t count = 0;
  HWND app = WNetGetWinHandle(registrant);
  for (size_t at = 0; at < total; at += kPieceMax) {
    size_t n = total - at < (size_t)kPieceMax ? total - at : (size_t)kPieceMax;
    Request* r = newRequest(n);
    if (!r) {
      tcore::log(index, connId, 1, "[NB] out of memory on snd NCB allocation!");
      for (size_t i = 0; i < count; i++) freeRequest(pieces[i]);
      return 0;
    }
    tcore::frameSlice(static_cast<const uint8_t*>(payload), (size_t)length, at, n, r->data);
    r->ncb.ncb_command = NCBSEND | ASYNCH;
    r->ncb.ncb_buffer = r->data;
    r->ncb.ncb_length = (WORD)n;
    r->ncb.ncb_lana_num = nb.lana;
    r->ncb.ncb_post = sendDone;
    r->registrant = registrant;
    r->index = index;
    r->app = app;
    r->connId = connId;
    r->last = at + n == total;
    r->cookie = r->last ? cookie : 0;
    pieces[count++] = r;
  }
  std::vector<Request*> batch;
  std::lock_guard<std::mutex> order(gSubmitMu);
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    NbCB* cb = nullptr;
    for (auto& c : nb.table)
      if (c->connId == connId) cb = c.get();
    if (!cb || !nb.running) {
      tcore::log(index, connId, 0, "[NB] WRITE:connID=0x%X CB not found!", connId);
      for (size_t i = 0; i < count; i++) freeRequest(pieces[i]);
      return 0;
    }
    bool idle = !cb->head;
    for (size_t i = 0; i < count; i++) {
      Request* p = pieces[i];
      p->ncb.ncb_lsn = cb->lsn;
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
      ReleaseSemaphore(nb.sendSem, (LONG)count, nullptr);
      return 1;
    }
    takeQueued(cb, batch);
  }
  submit(index, batch);
  return 1;
}

WNET_EXPORT int _WNetSendDatagram(int registrant, LPCSTR destination, const void* data, int length) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !destination || length < 0 || (length && !data)) return 0;
  if (length > kDatagramMax) {
    WNetSetLastErr(50);
    return 0;
  }
  Request* r = newRequest((size_t)length);
  if (!r) {
    WNetSetLastErr(8);
    return 0;
  }
  if (length) std::memcpy(r->data, data, (size_t)length);
  padName(r->ncb.ncb_callname, destination);
  r->ncb.ncb_buffer = r->data;
  r->ncb.ncb_length = (WORD)length;
  r->ncb.ncb_lana_num = gNb[index].lana;
  UCHAR rc = submitAndWait(index, r, NCBDGSEND, kDatagramWaitMs);
  freeRequest(r);
  if (rc != NRC_GOODRET) WNetSetLastErr(managerError(rc));
  return rc == NRC_GOODRET ? 1 : 0;
}

WNET_EXPORT void _WNetHangup(int registrant, DWORD connId) {
  int index = tcore::findLower(registrant);
  if (index < 0) return;
  Nb& nb = gNb[index];
  UCHAR lsn = 0;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    for (auto& c : nb.table)
      if (c->connId == connId) lsn = c->lsn;
  }
  if (!lsn) return;
  Request* r = newRequest(0);
  if (r) {
    r->ncb.ncb_lsn = lsn;
    r->ncb.ncb_lana_num = nb.lana;
    submitAndWait(index, r, NCBHANGUP, kHangupWaitMs);
    freeRequest(r);
  }
  int owner, freed = 0;
  {
    std::lock_guard<std::mutex> lock(gConnMu);
    if (!removeCB(connId, &owner, &freed)) return;
  }
  if (freed) tcore::log(index, connId, 1, "[NB] WRITE:connID=0x%0X, %d send msg nodes freed!", connId, freed);
}

WNET_EXPORT void _WNetAbort(int registrant, DWORD connId) {
  if (registrant == -1) {
    tcore::abort(-1, connId);
    return;
  }
  MessageBeep(0x30);
  _WNetHangup(registrant, connId);
}

WNET_EXPORT int _WNetShutdown(int registrant) { return tcore::shutdown(registrant); }

WNET_EXPORT int _WNetLocalVer() { return 2; }

WNET_EXPORT int _WNetRemoteVer() { return WNET_STARTED; }

WNET_EXPORT LRESULT NBWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}
