// spxlink: the transport frames over SPX connections of the IPX family, for
// a client that calls servers (by name or by address) and a server that
// listens for them. Servers are found by name and advertised through SAP.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "transports/core/transport.h"
#include "platform/winsock/wsipx.h"

namespace {

constexpr USHORT kSpxSocket = 0x864F;
constexpr USHORT kSapSocket = 0x0452;
constexpr USHORT kServerType = 0x0575;
constexpr int kEntrySize = 64;
constexpr int kNameSize = 48;
constexpr int kMaxEntries = 7;
constexpr int kHopsDown = 16;
constexpr DWORD kSapWaitMs = 15000;
constexpr DWORD kAdvertiseMs = 60000;
// An entry nobody confirmed for three advertising periods is gone.
constexpr DWORD kAgeMs = 3 * kAdvertiseMs;
// Answers came and then nothing more: every agent that answers has answered.
constexpr DWORD kQuietMs = 500;
constexpr int kNetworkFailure = 59;

// Templates of the network manager.
constexpr int kRscNameTaken = 18;
constexpr int kRscLooking = 40;
constexpr int kRscServersFound = 41;
constexpr int kRscNotFound = 42;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int startServer(int index, LPCSTR local);
int startClient(int index);
int acceptCall(int index);
void stopRegistrant(int index);

const tcore::NetOps kOps = {
    "[NWLINK]",  "TCPIdx",    "NWLinkNotify", "NWLink WinSock Notify Window", notifyProc, 352, 10,
    startServer, startClient, acceptCall,     stopRegistrant,
    false,       true,
};

__attribute__((constructor)) void attach() { tcore::setup(&kOps); }

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}

struct IpxAddr {
  BYTE net[4];
  BYTE node[6];
  USHORT socket;  // host order
  bool operator==(const IpxAddr& o) const {
    return std::memcmp(net, o.net, 4) == 0 && std::memcmp(node, o.node, 6) == 0 && socket == o.socket;
  }
};

struct Server {
  std::string name;
  IpxAddr addr;
  int hops;
  DWORD seen;
};

// --- SAP state: one per library, alive while any registrant runs ------------------------------

std::mutex gSapMu;
SOCKET gSap = INVALID_SOCKET;
HANDLE gSapThread = nullptr;
std::atomic<bool> gSapRunning{false};
bool gUsesSap[tcore::kRegistrantSlots];
int gSapUsers = 0;
int gMaxDatagram = IPX_PACKET_MAX - IPX_HEADER_SIZE;
std::vector<Server> gServers;
std::string gWanted;
bool gFound = false;
unsigned gAnswers = 0;
DWORD gAnswerTick = 0;
int gAdvertiser = -1;
BYTE gOwnEntry[kEntrySize];
DWORD gLastAdvertise = 0;
IpxAddr gBound[tcore::kRegistrantSlots];

USHORT get16(const BYTE* p) { return (USHORT)(p[0] << 8 | p[1]); }
void put16(BYTE* p, USHORT v) {
  p[0] = (BYTE)(v >> 8);
  p[1] = (BYTE)v;
}

std::string hexAddress(const BYTE net[4], const BYTE node[6], bool upper) {
  char text[32];
  std::snprintf(text, sizeof text,
                upper ? "%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X" : "%02x%02x%02x%02x:%02x%02x%02x%02x%02x%02x",
                net[0], net[1], net[2], net[3], node[0], node[1], node[2], node[3], node[4], node[5]);
  return text;
}

// Under gSapMu: the index whose log takes the SAP texts.
int sapLogIndex() {
  if (gAdvertiser >= 0) return gAdvertiser;
  for (int i = 0; i < tcore::kRegistrantSlots; i++)
    if (gUsesSap[i]) return i;
  return -1;
}

std::string formatTemplate(int id, const char* arg, const char* fallback) {
  char format[256] = "";
  char text[512];
  if (WNetGetRscString(id, format, sizeof format) && (!arg || std::strstr(format, "%s")))
    std::snprintf(text, sizeof text, format, arg ? arg : "");
  else
    std::snprintf(text, sizeof text, fallback, arg ? arg : "");
  return text;
}

DWORD sapWaitLimit() {
  DWORD ms;
  return tcore::readSettingDword("SAPWait", &ms) && ms < kSapWaitMs ? ms : kSapWaitMs;
}

bool useSap() {
  char text[16];
  if (!tcore::readSettingString("useSAP", text, sizeof text)) return true;
  return text[0] == '1';
}

// Under gSapMu.
bool sendSap(const BYTE* data, int length, const IpxAddr& to) {
  if (gSap == INVALID_SOCKET) return false;
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  std::memcpy(a.sa_netnum, to.net, 4);
  std::memcpy(a.sa_nodenum, to.node, 6);
  a.sa_socket = htons(to.socket);
  return sendto(gSap, reinterpret_cast<const char*>(data), length, 0, reinterpret_cast<sockaddr*>(&a), sizeof a) !=
         SOCKET_ERROR;
}

IpxAddr sapBroadcast() {
  IpxAddr a{};
  std::memset(a.node, 0xFF, 6);
  a.socket = kSapSocket;
  return a;
}

// Under gSapMu: the library's own advertisement with these hops.
void advertiseLocked(int hops) {
  if (gAdvertiser < 0) return;
  put16(gOwnEntry + 62, (USHORT)hops);
  BYTE packet[2 + kEntrySize];
  put16(packet, 2);
  std::memcpy(packet + 2, gOwnEntry, kEntrySize);
  sendSap(packet, sizeof packet, sapBroadcast());
  gLastAdvertise = GetTickCount();
  char name[kNameSize + 1] = {};
  std::memcpy(name, gOwnEntry + 2, kNameSize);
  tcore::log(gAdvertiser, 0, 1, "SAP %s %s,%s,%d hop[s]", hops >= kHopsDown ? "shutdown" : "advertise", name,
             hexAddress(gOwnEntry + 50, gOwnEntry + 54, false).c_str(), hops);
}

void sendQuery(int index, int kind) {
  BYTE query[4];
  put16(query, kind == 1 ? 1 : 3);
  put16(query + 2, kServerType);
  std::lock_guard<std::mutex> lock(gSapMu);
  tcore::log(index, 0, 1, "Sending specific query!");
  sendSap(query, sizeof query, sapBroadcast());
}

// Under gSapMu: one 64-byte entry of an answer. Only printable names that
// end within their 48 bytes; a server going down (16 hops) leaves the list.
void takeEntry(const BYTE* e, DWORD now) {
  if (get16(e) != kServerType) return;
  size_t len = strnlen(reinterpret_cast<const char*>(e + 2), kNameSize);
  if (len == 0) return;
  std::string name(reinterpret_cast<const char*>(e + 2), len);
  for (unsigned char c : name)
    if (c < 0x20 || c > 0x7E) {
      tcore::log(sapLogIndex(), 0, 1, "SAP entry with an unprintable name dropped");
      return;
    }
  IpxAddr addr;
  std::memcpy(addr.net, e + 50, 4);
  std::memcpy(addr.node, e + 54, 6);
  addr.socket = get16(e + 60);
  int hops = get16(e + 62);
  // One entry per name: a server that restarted on another address
  // advertises anew, and its newer word replaces the older one at once.
  auto it = gServers.begin();
  while (it != gServers.end() && it->name != name) ++it;
  if (hops >= kHopsDown) {
    // Only the address going down leaves: not the one that replaced it.
    if (it != gServers.end() && it->addr == addr) gServers.erase(it);
    return;
  }
  if (it != gServers.end() && it->addr == addr) {
    it->hops = hops;
    it->seen = now;
  } else if (it != gServers.end()) {
    tcore::log(sapLogIndex(), 0, 0, "SAP name %s @ %s found,%d hops", name.c_str(),
               hexAddress(addr.net, addr.node, false).c_str(), hops);
    *it = Server{name, addr, hops, now};
  } else {
    tcore::log(sapLogIndex(), 0, 0, "SAP name %s @ %s found,%d hops", name.c_str(),
               hexAddress(addr.net, addr.node, false).c_str(), hops);
    try {
      gServers.push_back(Server{name, addr, hops, now});
    } catch (...) {
      tcore::log(sapLogIndex(), 0, 0, "Out of memory on SAPClientListNode allocation!");
      return;
    }
  }
  if (!gWanted.empty() && name == gWanted) gFound = true;
}

// One datagram of the SAP socket. Whatever is wrong with it drops it alone:
// the socket stays for the next.
void readSap(SOCKET s) {
  BYTE packet[IPX_PACKET_MAX + 1];
  SOCKADDR_IPX from{};
  int fromLen = sizeof from;
  int n = recvfrom(s, reinterpret_cast<char*>(packet), sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
  std::lock_guard<std::mutex> lock(gSapMu);
  if (n == SOCKET_ERROR) {
    int err = WSAGetLastError();
    if (err != WSAEWOULDBLOCK && err != WSAENOTSOCK)
      tcore::log(sapLogIndex(), 0, 1, "[NWLINK] READ IPX Err %d:connID=%X", err, (unsigned)s);
    return;
  }
  // Answers come from the SAP agents' socket; anything else could name any
  // address for any server.
  if (ntohs(from.sa_socket) != kSapSocket) {
    tcore::log(sapLogIndex(), 0, 1, "SAP answer from socket %04X ignored", ntohs(from.sa_socket));
    return;
  }
  if (n < IPX_HEADER_SIZE + 2) return;
  int length = get16(packet + 2);
  if (length > n) length = n;
  int data = length - IPX_HEADER_SIZE;
  if (data < 2) return;
  USHORT type = get16(packet + IPX_HEADER_SIZE);
  if (type != 2 && type != 4) return;
  DWORD now = GetTickCount();
  gAnswers++;
  gAnswerTick = now;
  int entries = (data - 2) / kEntrySize;
  if (entries > kMaxEntries) entries = kMaxEntries;
  for (int i = 0; i < entries; i++) takeEntry(packet + IPX_HEADER_SIZE + 2 + i * kEntrySize, now);
}

void sapTick() {
  std::lock_guard<std::mutex> lock(gSapMu);
  DWORD now = GetTickCount();
  for (auto it = gServers.begin(); it != gServers.end();)
    if ((DWORD)(now - it->seen) > kAgeMs)
      it = gServers.erase(it);
    else
      ++it;
  if (gAdvertiser >= 0 && (DWORD)(now - gLastAdvertise) >= kAdvertiseMs) advertiseLocked(1);
}

// Reads answers, advertises and ages the list while any registrant runs.
DWORD sapWorker(LPVOID) {
  platformSetThreadName("net-sap");
  fd_set set;
  while (gSapRunning) {
    SOCKET s;
    {
      std::lock_guard<std::mutex> lock(gSapMu);
      s = gSap;
    }
    if (s == INVALID_SOCKET) break;
    set.fd_count = 1;
    set.fd_array[0] = s;
    timeval tv{0, 250000};
    int rc = select(0, &set, nullptr, nullptr, &tv);
    if (!gSapRunning) break;
    if (rc > 0) readSap(s);
    if (rc == SOCKET_ERROR) Sleep(50);
    sapTick();
  }
  return 0;
}

// Opens the library's SAP socket for its first user; false after the cause was logged.
bool joinSap(int index) {
  std::lock_guard<std::mutex> lock(gSapMu);
  if (gUsesSap[index]) return true;
  if (gSap == INVALID_SOCKET) {
    SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    if (s == INVALID_SOCKET) {
      tcore::log(index, 0, 0, "[NWLINK] open dynamic UDP socket 0x%X failed,rc=%d", (unsigned)s, WSAGetLastError());
      return false;
    }
    SOCKADDR_IPX a{};
    a.sa_family = AF_IPX;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
      tcore::log(index, 0, 0, "[NWLINK] bind dynamic UDP socket 0x%X failed,rc=%d", (unsigned)s, WSAGetLastError());
      closesocket(s);
      return false;
    }
    BOOL on = TRUE;
    setsockopt(s, NSPROTO_IPX, IPX_RECVHDR, reinterpret_cast<const char*>(&on), sizeof on);
    setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    int max = 0, len = sizeof max;
    if (getsockopt(s, NSPROTO_IPX, IPX_MAXSIZE, reinterpret_cast<char*>(&max), &len) == 0 && max > 0)
      gMaxDatagram = max;
    gSap = s;
    gSapRunning = true;
    DWORD tid;
    gSapThread = CreateThread(nullptr, 0, sapWorker, nullptr, 0, &tid);
    if (!gSapThread) {
      gSapRunning = false;
      closesocket(gSap);
      gSap = INVALID_SOCKET;
      tcore::log(index, 0, 0, "[NWLINK] create SAP thread failed");
      return false;
    }
  }
  gUsesSap[index] = true;
  gSapUsers++;
  return true;
}

void stopRegistrant(int index) {
  HANDLE thread = nullptr;
  {
    std::lock_guard<std::mutex> lock(gSapMu);
    if (!gUsesSap[index]) return;
    if (gAdvertiser == index) {
      advertiseLocked(kHopsDown);
      gAdvertiser = -1;
    }
    gUsesSap[index] = false;
    if (--gSapUsers > 0) return;
    // The last user: the socket, its reader and the list go.
    gSapRunning = false;
    closesocket(gSap);
    gSap = INVALID_SOCKET;
    thread = gSapThread;
    gSapThread = nullptr;
    gServers.clear();
  }
  if (thread) {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
}

// Waits for SAP answers: until the wanted name came, the answers stopped
// coming, or the time is up. On the window's thread the wait cursor shows
// and the windows go on painting meanwhile.
void waitForSap(int index, bool wantName, unsigned answersBefore) {
  DWORD limit = sapWaitLimit();
  bool ui = GetCurrentThreadId() == platformUiThreadId();
  int registrant = tcore::findUpper(index);
  HWND app = WNetGetWinHandle(registrant);
  HCURSOR oldCursor = nullptr;
  HWND oldCapture = nullptr;
  if (ui) {
    oldCursor = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    oldCapture = GetCapture();
    if (app) SetCapture(app);
  }
  DWORD start = GetTickCount();
  for (;;) {
    DWORD now = GetTickCount();
    {
      std::lock_guard<std::mutex> lock(gSapMu);
      if (wantName && gFound) break;
      if (gAnswers != answersBefore && (DWORD)(now - gAnswerTick) >= kQuietMs) break;
    }
    if ((DWORD)(now - start) >= limit || tcore::findUpper(index) != registrant) break;
    if (ui) {
      MSG m;
      while (PeekMessageA(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessageA(&m);
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_PAINT);
    } else {
      Sleep(10);
    }
  }
  if (ui) {
    SetCursor(oldCursor);
    if (GetCapture() == app) ReleaseCapture();
    if (oldCapture) SetCapture(oldCapture);
  }
}

// Asks the SAP agents about the name; the listed addresses that claim it.
std::vector<IpxAddr> lookUp(int index, const std::string& name) {
  unsigned before;
  {
    std::lock_guard<std::mutex> lock(gSapMu);
    gWanted = name;
    gFound = false;
    before = gAnswers;
  }
  sendQuery(index, 1);
  waitForSap(index, true, before);
  std::vector<IpxAddr> out;
  std::lock_guard<std::mutex> lock(gSapMu);
  gWanted.clear();
  for (const Server& s : gServers)
    if (s.name == name) out.push_back(s.addr);
  return out;
}

// Small request and reply exchanges must not wait for the stack to gather
// more bytes; the sockets never block the workers.
void tuneConnection(SOCKET s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  ULONG nb = 1;
  ioctlsocket(s, FIONBIO, &nb);
}

// Non-blocking, a graceful close, a backlog of 5.
bool listenOn(int index, SOCKET s) {
  tcore::lockSockets(index);
  ULONG nb = 1;
  // Lingering forbidden: a close lets the last reply go out instead of
  // resetting the connection under it.
  BOOL dontLinger = TRUE;
  bool ok = ioctlsocket(s, FIONBIO, &nb) != SOCKET_ERROR &&
            setsockopt(s, SOL_SOCKET, SO_DONTLINGER, reinterpret_cast<const char*>(&dontLinger), sizeof dontLinger) !=
                SOCKET_ERROR &&
            listen(s, 5) != SOCKET_ERROR;
  int err = WSAGetLastError();
  tcore::unlockSockets(index);
  if (!ok) tcore::log(index, 0, 0, "[NWLINK] listen failed, rc=%d", err);
  return ok;
}

int startServer(int index, LPCSTR local) {
  if (!joinSap(index)) {
    WNetSetLastErr(kNetworkFailure);
    return -1;
  }
  SOCKET s = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "[NWLINK] open listen socket 0x%X failed, rc=%d", (unsigned)s, WSAGetLastError());
    WNetSetLastErr(kNetworkFailure);
    return -12;
  }
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  a.sa_socket = htons(kSpxSocket);
  // A socket of an earlier run that still holds the address is not closed
  // by number here: that number may be anybody's socket by now.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
    tcore::log(index, 0, 0, "[NWLINK] bind socket %X failed, rc=%d", (unsigned)s, WSAGetLastError());
    closesocket(s);
    WNetSetLastErr(kNetworkFailure);
    return -13;
  }
  tcore::writeSettingDword("prevSPXSocket", (DWORD)s);
  int len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  IpxAddr own;
  std::memcpy(own.net, a.sa_netnum, 4);
  std::memcpy(own.node, a.sa_nodenum, 6);
  own.socket = kSpxSocket;
  gBound[index] = own;
  std::string where = ":bound to " + hexAddress(own.net, own.node, true);
  tcore::log(index, 0, 0, "[NWLINK] listen socket 0x%X opened%s (avail=%d)", (unsigned)s, where.c_str(),
             tcore::capacity(index));
  if (!listenOn(index, s)) {
    closesocket(s);
    WNetSetLastErr(kNetworkFailure);
    return -15;
  }
  tcore::lockConnections(index);
  tcore::setModeSocket(index, s, true);
  tcore::unlockConnections(index);

  std::string name = local && *local ? std::string(local).substr(0, kNameSize) : "localhost";
  if (useSap()) {
    // Another live server under this name is a conflict; our own address
    // (a restart) or a server going down is not.
    bool taken = false;
    for (const IpxAddr& other : lookUp(index, name))
      if (!(other == own)) taken = true;
    if (taken) {
      std::string text = formatTemplate(kRscNameTaken, name.c_str(), "Another server already advertises the name %s.");
      tcore::log(index, 0, 0, "%s", text.c_str());
      MessageBoxA(nullptr, text.c_str(), "WNet Error", MB_OK | MB_ICONERROR);
      WNetSetLastErr(kNetworkFailure);
      return -1;
    }
    std::lock_guard<std::mutex> lock(gSapMu);
    std::memset(gOwnEntry, 0, sizeof gOwnEntry);
    put16(gOwnEntry, kServerType);
    std::memcpy(gOwnEntry + 2, name.data(), name.size());
    std::memcpy(gOwnEntry + 50, own.net, 4);
    std::memcpy(gOwnEntry + 54, own.node, 6);
    put16(gOwnEntry + 60, kSpxSocket);
    gAdvertiser = index;
    advertiseLocked(1);
  }
  BYTE address[16] = {};
  std::memcpy(address, &a, sizeof a);
  WNetAddSrcToList(tcore::findUpper(index), 16, address, (int)name.size(), name.c_str());
  tcore::setPublished(index);
  return 0;
}

int startClient(int index) {
  if (!joinSap(index)) {
    WNetSetLastErr(kNetworkFailure);
    return -1;
  }
  // A spare socket in the set: closing it ends the receive worker's wait,
  // so the wait can take in a new connection.
  SOCKET s = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "[NWLINK] open select pulse socket %X failed, rc=%d", (unsigned)s, WSAGetLastError());
    WNetSetLastErr(kNetworkFailure);
    return -12;
  }
  tcore::lockConnections(index);
  tcore::setModeSocket(index, s, false);
  tcore::unlockConnections(index);
  return 0;
}

// Under the connection lock.
int acceptCall(int index) { return tcore::acceptCall(index, "[NWLINK]", tuneConnection); }

DWORD callFailed() {
  WNetSetLastErr(kNetworkFailure);
  return 0;
}

}  // namespace

WNET_EXPORT int _WNetInit(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log) {
  WNetSetLastErr(0);
  int rc = tcore::init(registrant, local, options, log);
  if (rc == -5) WNetSetLastErr(5);
  if (rc == -3) WNetSetLastErr(8);
  if (rc == -11) WNetSetLastErr(kNetworkFailure);
  return rc;
}

WNET_EXPORT DWORD _WNetCall(int registrant, int addressForm, LPCSTR remote) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !remote) return 0;
  IpxAddr to{};
  std::string shown;
  if (addressForm == 0) {
    std::string name = std::string(remote).substr(0, kNameSize);
    if (name.empty()) return 0;
    tcore::log(index, 0, 1, "%s", formatTemplate(kRscLooking, name.c_str(), "Looking for the server %s.").c_str());
    std::vector<IpxAddr> found = lookUp(index, name);
    if (found.empty()) {
      tcore::log(index, 0, 1, "%s", formatTemplate(kRscNotFound, name.c_str(), "The server %s could not be found.").c_str());
      return callFailed();
    }
    // The list keeps one address per name, the latest advertised.
    to = found[0];
    shown = name;
  } else {
    std::memcpy(to.net, remote, 4);
    std::memcpy(to.node, remote + 4, 6);
    shown = hexAddress(to.net, to.node, true);
  }
  to.socket = kSpxSocket;

  SOCKET s = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "[NWLINK] Failed to open call socket=%X rc=%d", (unsigned)s, WSAGetLastError());
    return callFailed();
  }
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  std::memcpy(a.sa_netnum, to.net, 4);
  std::memcpy(a.sa_nodenum, to.node, 6);
  a.sa_socket = htons(kSpxSocket);
  if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
    tcore::log(index, (DWORD)s, 1, "[NWLINK] Failed to connect to %s, rc=%d", shown.c_str(), WSAGetLastError());
    closesocket(s);
    return callFailed();
  }
  tcore::log(index, (DWORD)s, 1, "[NWLINK] connected to %s", shown.c_str());
  tuneConnection(s);
  SOCKET pulse = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  if (pulse == INVALID_SOCKET)
    tcore::log(index, (DWORD)s, 0, "[NWLINK] Failed to open pulse socket=%X rc=%d", (unsigned)pulse,
               WSAGetLastError());
  tcore::lockConnections(index);
  bool added = pulse != INVALID_SOCKET && tcore::addConnection(index, s);
  SOCKET old = INVALID_SOCKET;
  if (added) old = tcore::swapModeSocket(index, pulse);
  tcore::unlockConnections(index);
  if (!added) {
    tcore::lockSockets(index);
    closesocket(s);
    if (pulse != INVALID_SOCKET) closesocket(pulse);
    tcore::unlockSockets(index);
    return callFailed();
  }
  // Closing the old pulse ends the receive worker's wait; its next wait
  // includes the new connection.
  tcore::lockSockets(index);
  if (old != INVALID_SOCKET) closesocket(old);
  tcore::unlockSockets(index);
  return (DWORD)s;
}

WNET_EXPORT int _WNetListen(int registrant) {
  int index = tcore::findLower(registrant);
  if (index < 0) return 0;
  if (tcore::isListening(index)) return 1;
  SOCKET s = tcore::modeSocket(index);
  if (s == INVALID_SOCKET || !listenOn(index, s)) return 0;
  tcore::setListening(index, true);
  return 1;
}

WNET_EXPORT int _WNetSend(int registrant, DWORD connId, const void* payload, int length, DWORD) {
  return tcore::send(registrant, connId, payload, length);
}

WNET_EXPORT int _WNetSendDatagram(int registrant, LPCSTR destination, const void* data, int length) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !destination) return 0;
  int n = length & 0xFFFF;
  std::lock_guard<std::mutex> lock(gSapMu);
  if (n > gMaxDatagram) {
    WNetSetLastErr(50);
    return 0;
  }
  IpxAddr to;
  if (std::strcmp(destination, "_SAP_") == 0) {
    to = sapBroadcast();
  } else {
    const BYTE* d = reinterpret_cast<const BYTE*>(destination);
    std::memcpy(to.net, d, 4);
    std::memcpy(to.node, d + 4, 6);
    to.socket = get16(d + 10);
  }
  if (!sendSap(static_cast<const BYTE*>(data), n, to)) {
    WNetSetLastErr(kNetworkFailure);
    return 0;
  }
  return 1;
}

// The server query of the IPX/SPX network: 1 when servers are known.
WNET_EXPORT int _WNetServerQuery(int registrant, int kind) {
  int index = tcore::findLower(registrant);
  if (index < 0) return 0;
  unsigned before;
  {
    std::lock_guard<std::mutex> lock(gSapMu);
    before = gAnswers;
  }
  sendQuery(index, kind);
  waitForSap(index, false, before);
  bool any;
  {
    std::lock_guard<std::mutex> lock(gSapMu);
    any = !gServers.empty();
  }
  if (kind != 1 && any) {
    HWND bar = WNetGetStatusBarCtrlHandle(registrant);
    if (bar) SetWindowTextA(bar, formatTemplate(kRscServersFound, nullptr, "Servers found.").c_str());
  }
  return any ? 1 : 0;
}

WNET_EXPORT void _WNetHangup(int registrant, DWORD connId) { tcore::hangup(registrant, connId); }

WNET_EXPORT void _WNetAbort(int registrant, DWORD connId) { tcore::abort(registrant, connId); }

WNET_EXPORT int _WNetShutdown(int registrant) { return tcore::shutdown(registrant); }

WNET_EXPORT int _WNetLocalVer() { return 2; }

WNET_EXPORT int _WNetRemoteVer() { return WNET_STARTED; }

WNET_EXPORT LRESULT WinSockWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}
