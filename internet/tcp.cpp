#include <cstring>
#include <unordered_map>
#include <vector>

#include "internet/internetconfig.h"
#include "items/socketchoice.h"
#include "internet/tcp.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/asynchost.h"
#include "shell/inifile.h"
#include "protocol/waittime.h"

namespace {

const char kWindowClass[] = "TesmarinWsock";
HWND notifyWnd = nullptr;
int receiveSize = 16384;
// How long one notice of arrived data may read on.
constexpr DWORD kReadTurnMs = 50;
bool initFailureShown = false;
unsigned hostTurn = 0;
ULONG nextConnectionId = 1;
DWORD silenceLimit = 0;  // 0: not read yet

std::unordered_map<ULONG, TcpAsyncConnection*> live;             // by id
std::unordered_map<uintptr_t, TcpAsyncConnection*> lookups;      // by lookup handle
std::unordered_map<SOCKET, TcpAsyncConnection*> sockets;         // by socket

TcpAsyncConnection* liveConnection(ULONG id) {
  auto it = live.find(id);
  return it == live.end() ? nullptr : it->second;
}

LRESULT CALLBACK notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case kHostLookupMsg: {
      auto it = lookups.find((uintptr_t)wParam);
      if (it != lookups.end()) it->second->lookupDone(HIWORD(lParam));
      return 0;
    }
    case kSocketEventMsg: {
      auto it = sockets.find((SOCKET)wParam);
      if (it != sockets.end()) it->second->socketEvent(LOWORD(lParam), HIWORD(lParam));
      return 0;
    }
    case kDeferredStartMsg:
      if (TcpAsyncConnection* c = liveConnection((ULONG)wParam)) c->deferredStart();
      return 0;
    case WM_TIMER:
      if ((ULONG)wParam & TcpAsyncConnection::kResumeTimerBit) {
        KillTimer(hwnd, wParam);
        if (TcpAsyncConnection* c = liveConnection((ULONG)wParam & ~TcpAsyncConnection::kResumeTimerBit))
          c->resumeReading();
        return 0;
      }
      if (TcpAsyncConnection* c = liveConnection((ULONG)wParam)) c->silenceExpired();
      return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

int readReceiveSize() {
  CWinApp* app = AfxGetApp();
  CString name = CString("Software\\KXV\\") +
                 (app && app->m_pszProfileName ? app->m_pszProfileName : kProgramIniFile);
  int v = CIniFile(HKEY_LOCAL_MACHINE, name).getInt("Internet", "rcvsize", 16384);
  // A receive buffer of nothing (or of a negative size) could never read.
  return v < 1 ? 16384 : v > (1 << 20) ? (1 << 20) : v;
}

// The window also carries failures of connections that could not start, so
// it is made even when the socket layer is not there.
HWND ensureWindow() {
  if (notifyWnd && IsWindow(notifyWnd)) return notifyWnd;
  // Registered again each time the window is made: a class that exists
  // already is simply kept.
  WNDCLASSA wc{};
  wc.lpfnWndProc = notifyProc;
  wc.lpszClassName = kWindowClass;
  RegisterClassA(&wc);
  receiveSize = readReceiveSize();
  notifyWnd = CreateWindowExA(0, kWindowClass, "wsock", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  return notifyWnd;
}

}  // namespace

bool tcpInit() {
  if (!wsStartup()) {
    if (!initFailureShown && chosenWinsockImplementation() != kWinsockRPC) {
      initFailureShown = true;
      AfxMessageBox("Error initializing TCP/IP.  No winsock compatibile TCP/IP transport installed?");
    }
    return false;
  }
  return ensureWindow() != nullptr;
}

HWND socketNotifyWindow() { return notifyWnd; }

void setTcpSilenceLimit(DWORD ms) { silenceLimit = ms; }

DWORD tcpSilenceLimit() {
  // The common wait time, "Timeout" of the program's settings.
  if (silenceLimit == 0) silenceLimit = waitTimeFromSetting(CIniFile().getString(nullptr, "Timeout", ""));
  return silenceLimit;
}
int tcpReceiveSize() { return receiveSize; }

ULONG* pickHostAddress(hostent* entry) {
  if (!entry || !entry->h_addr_list || !entry->h_addr_list[0]) return nullptr;
  int n = 0;
  while (entry->h_addr_list[n]) ++n;
  if (n < 2) return reinterpret_cast<ULONG*>(entry->h_addr_list[0]);
  // Every address takes its turn, the first one too.
  unsigned index = hostTurn++ % unsigned(n);
  return reinterpret_cast<ULONG*>(entry->h_addr_list[index]);
}

void resetHostAddressTurn() { hostTurn = 0; }

CString escapeUrlText(const char* text) {
  static const char hex[] = "0123456789abcdef";
  CString out;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
    if (*p < 0x21 || *p > 0x7A) {
      out += '%';
      out += hex[*p >> 4];
      out += hex[*p & 15];
    } else {
      out += char(*p);
    }
  }
  return out;
}

bool isNumericHost(const char* host) {
  for (const char* p = host ? host : ""; *p; ++p)
    if (!(*p == '.' || (*p >= '0' && *p <= '9'))) return false;
  return true;
}

// --- blocking connection --------------------------------------------------------------------

TcpConnection::~TcpConnection() { close(); }

void TcpConnection::close() {
  if (socket == INVALID_SOCKET) return;
  wsShutdown(socket, SD_BOTH);
  wsCloseSocket(socket);
  socket = INVALID_SOCKET;
}

bool TcpConnection::connect(const char* host, int port) {
  lastError = 0;
  if (!wsStartup()) return false;
  close();
  std::vector<ULONG> addrs;
  if (isNumericHost(host)) {
    ULONG a = wsInetAddr(host);
    if (a == INADDR_NONE) {
      lastError = WSAHOST_NOT_FOUND;
      return false;
    }
    addrs.push_back(a);
  } else {
    hostent* h = wsGetHostByName(host);
    if (!h) {
      lastError = wsGetLastError();
      return false;
    }
    ULONG* a = pickHostAddress(h);
    if (!a) {
      lastError = WSANO_DATA;
      return false;
    }
    addrs.push_back(*a);
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = wsHtons((USHORT)port);
  sa.sin_addr.s_addr = addrs[0];
  SOCKET s = wsSocket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    lastError = wsGetLastError();
    return false;
  }
  if (wsConnect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    lastError = wsGetLastError();
    wsCloseSocket(s);
    return false;
  }
  socket = s;
  peerAddress = addrs[0];
  return true;
}

bool TcpConnection::read(char* buffer, int* count, int max) {
  *count = 0;
  if (socket == INVALID_SOCKET) return false;
  int n = wsRecv(socket, buffer, max, 0);
  if (n < 0) {
    lastError = wsGetLastError();
    close();
    return false;
  }
  *count = n;
  return true;
}

int TcpConnection::write(const char* data, int length) {
  if (socket == INVALID_SOCKET) return -1;
  // A blocking send may take part of the bytes: the rest follows.
  int sent = 0;
  while (sent < length) {
    int n = wsSend(socket, data + sent, length - sent, 0);
    if (n <= 0) {
      lastError = wsGetLastError();
      close();
      return -1;
    }
    sent += n;
  }
  return sent;
}

// --- event-driven connection ----------------------------------------------------------------

TcpAsyncConnection::TcpAsyncConnection(const char* host, int port)
    : host(host ? host : ""), port(port), id(nextConnectionId++), layer(socketLayer) {
  if (nextConnectionId == 0) nextConnectionId = 1;
  live[id] = this;
  silenceMs = tcpSilenceLimit();
}

TcpAsyncConnection::~TcpAsyncConnection() {
  live.erase(id);
  if (lookup) {
    layer->WSACancelAsyncRequest(lookup);
    lookups.erase((uintptr_t)lookup);
    lookup = nullptr;
  }
  if (timerSet && notifyWnd) KillTimer(notifyWnd, id);
  if (yielding && notifyWnd) KillTimer(notifyWnd, id | kResumeTimerBit);
  close();
  delete[] hostBuffer;
}

void TcpAsyncConnection::setSilenceLimit(DWORD ms) { silenceMs = ms; }

void TcpAsyncConnection::armSilence() {
  if (!notifyWnd) return;
  if (silenceMs == 0) {
    if (timerSet) KillTimer(notifyWnd, id);
    timerSet = false;
    return;
  }
  timerSet = SetTimer(notifyWnd, id, silenceMs, nullptr) != 0;
}

void TcpAsyncConnection::fail(int code) {
  if (timerSet && notifyWnd) KillTimer(notifyWnd, id);
  timerSet = false;
  close();
  delete[] hostBuffer;
  hostBuffer = nullptr;
  state = kIdle;
  onError(code);  // may delete this
}

void TcpAsyncConnection::deferStart(int error) {
  deferredError = error;
  HWND w = ensureWindow();
  if (w) PostMessageA(w, kDeferredStartMsg, (WPARAM)id, 0);
}

void TcpAsyncConnection::start() {
  state = kIdle;
  if (!tcpInit()) {
    deferStart(0);
    return;
  }
  // The layer chosen now serves this connection to its end, even when the
  // user switches layers meanwhile.
  layer = socketLayer;
  armSilence();
  delete[] hostBuffer;
  hostBuffer = new char[MAXGETHOSTSTRUCT];
  if (isNumericHost(host)) {
    // No lookup; a text that is no address fails as an unknown host.
    ULONG a = layer->inet_addr(host);
    if (a == INADDR_NONE) {
      deferStart(WSAHOST_NOT_FOUND);
      return;
    }
    if (packHostEntry(host, &a, 1, hostBuffer, MAXGETHOSTSTRUCT) < 0) {
      deferStart(0);
      return;
    }
    deferStart(-1);
    return;
  }
  HANDLE h = layer->WSAAsyncGetHostByName(notifyWnd, kHostLookupMsg, host, hostBuffer, MAXGETHOSTSTRUCT);
  if (!h) {
    deferStart(0);
    return;
  }
  state = kLookingUp;
  lookup = h;
  lookups[(uintptr_t)h] = this;
}

void TcpAsyncConnection::deferredStart() {
  if (deferredError >= 0) {
    fail(deferredError);
    return;
  }
  connectTo(reinterpret_cast<hostent*>(hostBuffer));
}

void TcpAsyncConnection::lookupDone(int error) {
  lookups.erase((uintptr_t)lookup);
  lookup = nullptr;
  if (error) {
    fail(error);
    return;
  }
  connectTo(reinterpret_cast<hostent*>(hostBuffer));
}

void TcpAsyncConnection::connectTo(hostent* entry) {
  ULONG* addr = pickHostAddress(entry);
  if (!addr) {
    fail(WSANO_DATA);
    return;
  }
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = layer->htons((USHORT)port);
  sa.sin_addr.s_addr = *addr;
  SOCKET s = layer->socket(AF_INET, SOCK_STREAM, 0);
  if (s == INVALID_SOCKET) {
    fail(0);
    return;
  }
  socket = s;
  if (layer->WSAAsyncSelect(s, notifyWnd, kSocketEventMsg, FD_READ | FD_CONNECT | FD_CLOSE) != 0) {
    fail(0);
    return;
  }
  sockets[s] = this;
  state = kConnecting;
  if (layer->connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    int err = layer->WSAGetLastError();
    if (err != WSAEWOULDBLOCK) {
      // A refusal known at once is still a refusal.
      fail(err == WSAECONNREFUSED ? err : 0);
      return;
    }
  }
  onConnecting();
}

void TcpAsyncConnection::socketEvent(int event, int error) {
  switch (event) {
    case FD_CONNECT:
      if (state != kConnecting) return;
      if (error) {
        fail(error);
        return;
      }
      state = kConnected;
      armSilence();
      onConnected();
      return;
    case FD_READ:
      // While yielding the socket is left unread, so it tells no more.
      if (state != kConnected || yielding) return;
      // One event may stand for more than one buffer (the routed layer keeps
      // what the server pushed): read while buffers come full.
      readAvailable(false);
      return;
    case FD_CLOSE: {
      if (state != kConnected) return;
      // What arrived before the close is the page's end: read it first.
      const ULONG self = id;
      if (error == 0 && !readAvailable(true)) return;
      if (liveConnection(self) != this || state != kConnected) return;
      if (error) {
        // Cut off by the peer or the network: a failure, not an end.
        fail(error);
        return;
      }
      state = kIdle;
      if (timerSet && notifyWnd) KillTimer(notifyWnd, id);
      timerSet = false;
      onClosed();
      return;
    }
  }
}

bool TcpAsyncConnection::readAvailable(bool all) {
  const ULONG self = id;
  std::vector<char> buffer((size_t)receiveSize);
  const DWORD begun = GetTickCount();
  for (;;) {
    int n = layer->recv(socket, buffer.data(), receiveSize, 0);
    if (n <= 0) return true;
    armSilence();
    onData(buffer.data(), n);  // may delete this
    if (liveConnection(self) != this || state != kConnected) return false;
    if (!all && n < receiveSize) return true;
    // A server that never stops sending must not hold the program: after a
    // turn of reading the rest waits for the user's input and the paint.
    // Not so on a layer that takes data in unread: the messages that bring
    // it would keep the turn from coming while it piles up to the layer's
    // limit, and waiting does not slow the sender.
    if (!all && notifyWnd && !layer->takesArrivalsUnread() && GetTickCount() - begun >= kReadTurnMs) {
      yielding = SetTimer(notifyWnd, id | kResumeTimerBit, 0, nullptr) != 0;
      return true;
    }
  }
}

void TcpAsyncConnection::resumeReading() {
  yielding = false;
  if (state == kConnected) readAvailable(false);
}

void TcpAsyncConnection::silenceExpired() {
  if (state == kIdle) {
    if (timerSet && notifyWnd) KillTimer(notifyWnd, id);
    timerSet = false;
    return;
  }
  if (lookup) {
    layer->WSACancelAsyncRequest(lookup);
    lookups.erase((uintptr_t)lookup);
    lookup = nullptr;
  }
  fail(WSAETIMEDOUT);
}

void TcpAsyncConnection::send(const char* data, int length) {
  if (state != kConnected) return;
  // The socket is non-blocking: what does not fit now is offered again
  // once the peer took some (the request texts are small).
  int sent = 0;
  const DWORD begun = GetTickCount();
  while (sent < length) {
    int n = layer->send(socket, data + sent, length - sent, 0);
    if (n > 0) {
      sent += n;
      continue;
    }
    if (n < 0 && layer->WSAGetLastError() == WSAEWOULDBLOCK && GetTickCount() - begun < (silenceMs ? silenceMs : 30000)) {
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, 0);
      continue;
    }
    return;
  }
}

void TcpAsyncConnection::close() {
  if (socket != INVALID_SOCKET) {
    sockets.erase(socket);
    layer->closesocket(socket);
    socket = INVALID_SOCKET;
  }
  state = kIdle;
}
