// netbridge: a server of one of the emulated networks in front of the
// server double. It registers with the network manager in server mode;
// every call it takes gets a TCP connection of its own to the double, the
// packets pass unchanged both ways, and a hang-up on either side ends the
// other. For IPX it can also be the segment's SAP agent on socket 0x0452.
//
//   netbridge <spx|netbios|vines> <name> <double port> [--sap]
//
// Prints "LISTENING <transport> <name> <address>" once it takes calls.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/linkmgr/netlib.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "transports/core/framereader.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsipx.h"

namespace {

constexpr UINT kSocketMessage = WM_USER + 40;
constexpr UINT kSapMessage = WM_USER + 41;
// Three minutes. An advert not renewed for longer is dropped when the next SAP datagram comes in,
// for no timer does it.
constexpr DWORD kSapAgeMs = 180000;

UINT msgReceived, msgProcessed, msgCall, msgHangup;
int gHandle = 0;
USHORT gDoublePort = 0;

// One call and its TCP connection to the double. gByConn owns the Link and gBySock leads to it
// from a socket message, so an entry is added to or taken from both maps together.
struct Link {
  SOCKET sock;
  tcore::FrameReader reader;
};
std::map<DWORD, Link*> gByConn;
std::map<SOCKET, DWORD> gBySock;

// Ends both sides of a call; hangUp is false when the network side has already gone. A number no
// longer in the map is passed over, so a second report of the same end does nothing.
void endLink(DWORD conn, bool hangUp) {
  auto it = gByConn.find(conn);
  if (it == gByConn.end()) return;
  Link* l = it->second;
  gBySock.erase(l->sock);
  closesocket(l->sock);
  gByConn.erase(it);
  delete l;
  if (hangUp) WNetHangup(gHandle, conn);
}

// The connect is made while the socket still blocks. WSAAsyncSelect comes last: it makes the
// socket non-blocking, and its messages need the map entries to find the call.
void callArrived(HWND hwnd, DWORD conn) {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(gDoublePort);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
    if (s != INVALID_SOCKET) closesocket(s);
    WNetHangup(gHandle, conn);
    return;
  }
  Link* l = new Link{s, tcore::FrameReader()};
  gByConn[conn] = l;
  gBySock[s] = conn;
  WSAAsyncSelect(s, hwnd, kSocketMessage, FD_READ | FD_CLOSE);
}

// Gets the packet as its owner and gives the buffer back. The first 4 bytes are the length field,
// which is skipped because WNetSend takes the length as an argument.
bool toNetwork(uint8_t* packet, size_t length, void* context) {
  DWORD conn = *static_cast<DWORD*>(context);
  WNetSend(gHandle, conn, packet + 4, (int)length, 0);
  tcore::givePacket(packet);
  return true;
}

void fromDouble(SOCKET s) {
  auto it = gBySock.find(s);
  // A message posted before the link ended can still be in the queue.
  if (it == gBySock.end()) return;
  DWORD conn = it->second;
  char buf[65536];
  // One recv for a message is enough, because Winsock posts FD_READ again when data remains.
  // FD_CLOSE comes here too; with no data left, recv gives 0 and the call ends.
  int n = recv(s, buf, sizeof buf, 0);
  if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) return;
  if (n <= 0) {
    endLink(conn, true);
    return;
  }
  if (gByConn[conn]->reader.feed(reinterpret_cast<uint8_t*>(buf), (size_t)n, toNetwork, &conn) !=
      tcore::FrameReader::kOk)
    endLink(conn, true);
}

void toDouble(DWORD conn, const BYTE* packet) {
  auto it = gByConn.find(conn);
  if (it == gByConn.end()) return;
  uint32_t len;
  std::memcpy(&len, packet, 4);
  std::vector<uint8_t> frame(len + 5);
  tcore::encodeFrame(packet + 4, len, frame.data());
  ULONG nb = 0;
  ioctlsocket(it->second->sock, FIONBIO, &nb);
  size_t at = 0;
  // A full socket buffer gives WSAEWOULDBLOCK, and the loop sleeps and tries the rest again. It
  // goes on until the frame is out or the link has ended, so frames can't mix; other calls wait
  // meanwhile.
  while (at < frame.size()) {
    int w = send(it->second->sock, reinterpret_cast<const char*>(frame.data() + at), (int)(frame.size() - at), 0);
    if (w == SOCKET_ERROR) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) {
        Sleep(1);
        continue;
      }
      endLink(conn, true);
      return;
    }
    at += (size_t)w;
  }
}

// --- the SAP agent ---------------------------------------------------------------------------------

struct Advert {
  // The first 2 bytes are the service type that queries ask for, the first 62 together tell one
  // server from another, and the last 2 count hops.
  std::string entry;  // 64 bytes
  DWORD seen;
};
SOCKET gSap = INVALID_SOCKET;
std::vector<Advert> gAdverts;

void sapRead() {
  char buf[600];
  SOCKADDR_IPX from{};
  int len = sizeof from;
  int n = recvfrom(gSap, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
  if (n < 4) return;
  DWORD now = GetTickCount();
  // Unsigned subtraction gives the right age even after the tick count wraps: 0x10 minus
  // 0xFFFFFFF0 is 0x20.
  for (auto it = gAdverts.begin(); it != gAdverts.end();)
    it = now - it->seen > kSapAgeMs ? gAdverts.erase(it) : it + 1;
  int type = (unsigned char)buf[0] << 8 | (unsigned char)buf[1];
  // Types 1 and 3 are queries, answered as 2 and 4: the first lists up to seven servers of the
  // type asked for, 450 bytes at most, the second names the first match. With no match nothing is
  // sent.
  if (n == 4 && (type == 1 || type == 3)) {
    std::string answer(2, '\0');
    answer[1] = type == 1 ? 2 : 4;
    for (const Advert& a : gAdverts) {
      if ((answer.size() - 2) / 64 == 7) break;
      if (a.entry.compare(0, 2, buf + 2, 2) != 0) continue;
      answer += a.entry;
      if (type == 3) break;
    }
    if (answer.size() > 2) sendto(gSap, answer.data(), (int)answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
    return;
  }
  if (type != 2) return;
  // Takes whole entries only, and seven at most: 66 bytes hold one, 129 still one, 130 two.
  for (int i = 0; i + 2 + 64 <= n && i < 7 * 64; i += 64) {
    std::string e(buf + 2 + i, 64);
    // A hop count of 16 or more says that the server is going down. It removes a known entry and
    // is not stored for an unknown one.
    bool down = (unsigned char)e[63] >= 16;
    bool known = false;
    for (auto it = gAdverts.begin(); it != gAdverts.end(); ++it)
      if (it->entry.compare(0, 62, e, 0, 62) == 0) {
        known = true;
        if (down) {
          gAdverts.erase(it);
        } else {
          it->entry = e;
          it->seen = now;
        }
        break;
      }
    if (!known && !down) gAdverts.push_back(Advert{e, now});
  }
}

LRESULT bridgeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == msgReceived) {
    lpPktRcvdParams block = reinterpret_cast<lpPktRcvdParams>(l);
    toDouble((DWORD)w, block->packet);
    SendMessageA(block->ackWnd, msgProcessed, 0, l);
    return 0;
  }
  if (m == msgCall) {
    callArrived(h, (DWORD)w);
    return 0;
  }
  if (m == msgHangup) {
    endLink((DWORD)w, false);
    return 0;
  }
  if (m == kSocketMessage) {
    fromDouble((SOCKET)w);
    return 0;
  }
  if (m == kSapMessage) {
    sapRead();
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

void trace(DWORD, int, LPCSTR text) {
  if (std::getenv("NETBRIDGE_TRACE")) std::fprintf(stderr, "%s\n", text);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: netbridge <spx|netbios|vines> <name> <double port> [--sap]\n");
    return 2;
  }
  std::string transport = argv[1];
  const char* name = argv[2];
  gDoublePort = (USHORT)std::atoi(argv[3]);
  bool sap = argc > 4 && std::strcmp(argv[4], "--sap") == 0;
  int type;
  WORD value = 0;
  if (transport == "spx") {
    type = WNET_TYPE_SPX;
    value = 0x864F;
  } else if (transport == "netbios") {
    type = WNET_TYPE_NETBIOS;
  } else if (transport == "vines") {
    type = WNET_TYPE_VINES;
  } else {
    std::fprintf(stderr, "netbridge: unknown transport %s\n", transport.c_str());
    return 2;
  }
  platformResetUi();
  msgReceived = RegisterWindowMessageA(WMU_PACKET_RECEIVED_NAME);
  msgProcessed = RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME);
  msgCall = RegisterWindowMessageA(WMU_CALL_RECEIVED_NAME);
  msgHangup = RegisterWindowMessageA(WMU_HANGUP_RECEIVED_NAME);
  WNDCLASSA wc{};
  wc.lpfnWndProc = bridgeProc;
  wc.lpszClassName = "NetBridge";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, "NetBridge", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  WSADATA d;
  WSAStartup(0x0101, &d);
  if (sap) {
    // The agent first: the server's start asks it whether the name is taken.
    gSap = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    SOCKADDR_IPX a{};
    a.sa_family = AF_IPX;
    a.sa_socket = htons(0x0452);
    if (bind(gSap, reinterpret_cast<sockaddr*>(&a), sizeof a) == SOCKET_ERROR) {
      std::fprintf(stderr, "netbridge: SAP socket 0452 is taken\n");
      return 1;
    }
    BOOL on = TRUE;
    setsockopt(gSap, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
    WSAAsyncSelect(gSap, hwnd, kSapMessage, FD_READ);
  }
  if (!WNetRegister(WNET_MODE_SERVER, 0x10D, type, hwnd, value, name, "QWServer", trace, &gHandle)) {
    std::fprintf(stderr, "netbridge: the %s server could not start (error %d)\n", transport.c_str(), WNetGetLastErr());
    return 1;
  }
  std::string address = name;
  if (type == WNET_TYPE_SPX) {
    // The two bytes of address family are skipped; then come four of network and six of node.
    // Without an address the text stays empty.
    const BYTE* a = reinterpret_cast<const BYTE*>(WNetGetSrcAddr(gHandle));
    char text[40] = "";
    if (a)
      std::snprintf(text, sizeof text, "#%02X%02X%02X%02X:%02X%02X%02X%02X%02X%02X", a[2], a[3], a[4], a[5], a[6],
                    a[7], a[8], a[9], a[10], a[11]);
    address = text;
  }
  std::printf("LISTENING %s %s %s\n", transport.c_str(), name, address.c_str());
  // Whoever waits for this line through a pipe would otherwise not see it until the buffer filled.
  std::fflush(stdout);
  MSG m;
  while (GetMessageA(&m, nullptr, 0, 0) > 0) DispatchMessageA(&m);
  return 0;
}
