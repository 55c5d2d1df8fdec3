// tcplink: the transport frames over TCP connections, for a client that
// calls servers and for a server that listens for them.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/ui/dialog.h"
#include "transports/core/transport.h"

namespace {

// Kept in host order and passed through htons. It applies when no port parameter is set and, in
// resolveAddress, the text names no service.
constexpr WORD kDefaultPort = 1456;

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
int startServer(int index, LPCSTR local);
int startClient(int index);
int acceptCall(int index);

// The entries are matched by position. The nullptr fills the slot where the Vines table puts its
// stop function, so this transport hands tcore none of its own.
const tcore::NetOps kOps = {
    "[TCP/IP]",     "TCPIdx",         "WinSockNotify", "Windows Sockets Window", notifyProc, 352, 10,
    startServer, startClient, acceptCall,     nullptr,
    false,       true,
};

// The constructor attribute runs this as the library is loaded, so tcore has the table before an
// exported function can be called.
__attribute__((constructor)) void attach() { tcore::setup(&kOps); }

LRESULT notifyProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}

// Turns "host[\nservice]" into a socket address; false after the cause was
// logged.
bool resolveAddress(int index, int addressForm, LPCSTR text, const char* proto, sockaddr_in* out) {
  std::string all = text ? text : "";
  // Text without a line feed is all host, because find then gives npos and substr(0, npos) takes
  // the whole string. "alpha\nsales" splits into host "alpha" and service "sales", while "\nsales"
  // has an empty host and so selects INADDR_ANY when addressForm is 0.
  size_t lf = all.find('\n');
  std::string host = all.substr(0, lf);
  bool hasService = lf != std::string::npos;
  std::string service = hasService ? all.substr(lf + 1) : "";
  ULONG addr;
  if (addressForm) {
    addr = inet_addr(host.c_str());
    if (addr == INADDR_NONE && host != "255.255.255.255") {
      tcore::log(index, 0, 0, "[TCP/IP] invalid address %s", host.c_str());
      return false;
    }
  } else if (host.empty() || host[0] == '0') {
    addr = INADDR_ANY;
  } else {
    // An unknown name fails, and the user is told: calling some other
    // machine instead would send the user's logon where it was never meant
    // to go.
    hostent* h = gethostbyname(host.c_str());
    if (!h || !h->h_addr_list || !h->h_addr_list[0]) {
      int err = WSAGetLastError();
      char format[256] = "";
      char message[512];
      if (WNetGetRscString(WNET_RSC_HOST_UNKNOWN, format, sizeof format) && std::strstr(format, "%s"))
        std::snprintf(message, sizeof message, format, host.c_str(), err);
      else
        std::snprintf(message, sizeof message, "[TCP/IP] host %s not found, error %d", host.c_str(), err);
      tcore::log(index, 0, 0, "%s", message);
      MessageBoxA(nullptr, message, "KXTCP Error", MB_OK | MB_ICONERROR);
      return false;
    }
    // The entry is already in network order, so it is copied as it stands. The memory behind h
    // belongs to the resolver and may be overwritten by a later lookup.
    std::memcpy(&addr, h->h_addr_list[0], sizeof addr);
  }
  // A configured port beats whatever the text says. With the parameter at 2000, "alpha\nsales"
  // goes to port 2000 and the service is not looked up; with 0 it goes to the port of "sales", and
  // plain "alpha" goes to 1456.
  WORD param = WNetGetWordParam(tcore::findUpper(index));
  USHORT port;
  if (param) {
    port = htons(param);
  } else if (!hasService) {
    port = htons(kDefaultPort);
  } else {
    // s_port is already in network order, so unlike the two cases above it gets no htons.
    servent* se = getservbyname(service.c_str(), proto);
    port = se ? (USHORT)se->s_port : 0;
  }
  std::memset(out, 0, sizeof *out);
  out->sin_family = AF_INET;
  out->sin_port = port;
  out->sin_addr.s_addr = addr;
  return true;
}

// Small request and reply exchanges must not wait for the network stack to
// gather more bytes; the sockets never block the workers.
void tuneConnection(SOCKET s) {
  int on = 1;
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  ULONG nb = 1;
  ioctlsocket(s, FIONBIO, &nb);
}

SOCKET openStream() {
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // Socket 0 stays open while the second one is made, so the second cannot be 0 again. If the
  // second attempt fails, the caller gets INVALID_SOCKET just as from a first failure.
  if (s == 0) {
    // 0 means "no connection" to the program.
    SOCKET other = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    closesocket(s);
    s = other;
  }
  return s;
}

// Non-blocking, no lingering, a backlog of 5.
bool listenOn(int index, SOCKET s) {
  tcore::lockSockets(index);
  ULONG nb = 1;
  linger off{0, 0};
  bool ok = ioctlsocket(s, FIONBIO, &nb) != SOCKET_ERROR &&
            setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off) !=
                SOCKET_ERROR &&
            listen(s, 5) != SOCKET_ERROR;
  // The && chain stops at the first failure, so this is that call's error. It is read before the
  // unlock could disturb it and used only when ok is false.
  int err = WSAGetLastError();
  tcore::unlockSockets(index);
  if (!ok) tcore::log(index, 0, 0, "[TCP/IP] listen failed, rc=%d", err);
  return ok;
}

// Each failing step has its own code: -12 no socket, -14 local name not resolved, -13 bind, -15
// listen. The socket is given to tcore only once it listens, so a failed start can close it here
// with nobody else holding it.
int startServer(int index, LPCSTR local) {
  SOCKET s = openStream();
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "[TCP/IP] open listen socket %X failed, rc=%d", (unsigned)s, WSAGetLastError());
    return -12;
  }
  sockaddr_in addr;
  bool named = local && *local;
  if (named) {
    if (!resolveAddress(index, 0, local, "tcp", &addr)) {
      tcore::log(index, 0, 0, "[TCP/IP] err:set specific addr");
      closesocket(s);
      return -14;
    }
  } else {
    WORD param = WNetGetWordParam(tcore::findUpper(index));
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(param ? param : kDefaultPort);
    addr.sin_addr.s_addr = INADDR_ANY;
  }
  // Lets a restarted server take its port back while connections of the
  // previous run linger; two listeners on one port are still refused.
  int on = 1;
  setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on);
  if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    tcore::log(index, 0, 0, "[TCP/IP] bind socket %X failed, rc=%d", (unsigned)s, WSAGetLastError());
    closesocket(s);
    return -13;
  }
  if (!listenOn(index, s)) {
    closesocket(s);
    return -15;
  }
  tcore::lockConnections(index);
  tcore::setModeSocket(index, s, true);
  tcore::unlockConnections(index);
  char where[64];
  std::snprintf(where, sizeof where, "%s", inet_ntoa(addr.sin_addr));
  tcore::log(index, 0, 0, "[TCP/IP] listen socket %X opened%s%s%s", (unsigned)s, "/bound to ", where,
             named ? "" : " (all TCP-configured adapters)");
  WNetAddSrcToList(tcore::findUpper(index), (int)sizeof addr, &addr, named ? (int)std::strlen(local) : 0,
                   named ? local : "");
  tcore::setPublished(index);
  return 0;
}

int startClient(int index) {
  // A spare socket in the set: closing it ends the receive worker's wait,
  // so the wait can take in a new connection.
  SOCKET s = openStream();
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "[TCP/IP] open select pulse socket %X failed, rc=%d", (unsigned)s,
               WSAGetLastError());
    return -12;
  }
  tcore::lockConnections(index);
  // This socket is neither bound nor connected. _WNetCall later swaps it for a fresh one and
  // closes it.
  tcore::setModeSocket(index, s, false);
  tcore::unlockConnections(index);
  return 0;
}

// Under the connection lock.
int acceptCall(int index) { return tcore::acceptCall(index, "[TCP/IP]", tuneConnection); }

}  // namespace

WNET_EXPORT int _WNetInit(int registrant, LPCSTR local, LPCSTR options, WNetLogProc log) {
  return tcore::init(registrant, local, options, log);
}

// Returns the socket itself as the connection id, with 0 for failure; that is why openStream must
// not hand out socket 0.
WNET_EXPORT DWORD _WNetCall(int registrant, int addressForm, LPCSTR remote) {
  int index = tcore::findLower(registrant);
  if (index < 0 || !remote || !*remote) return 0;
  sockaddr_in addr;
  if (!resolveAddress(index, addressForm, remote, "tcp", &addr)) return 0;
  SOCKET s = openStream();
  if (s == INVALID_SOCKET) {
    tcore::log(index, 0, 0, "Failed to open CALL socket=%X rc=%d", 0xFFFFFFFFu, WSAGetLastError());
    return 0;
  }
  if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == SOCKET_ERROR) {
    tcore::log(index, (DWORD)s, 1, "[TCP/IP] Failed to connect to %s, rc=%d", remote, WSAGetLastError());
    closesocket(s);
    return 0;
  }
  tcore::log(index, (DWORD)s, 1, "[TCP/IP] connected to %s", remote);
  // Only now is the socket made non-blocking. A non-blocking connect normally returns SOCKET_ERROR
  // while it is still in progress, and the test above would take that for a failed call.
  tuneConnection(s);
  SOCKET pulse = openStream();
  tcore::lockConnections(index);
  // Without a pulse the connection is not added, as the next call would have nothing to close to
  // wake the receive worker. The short circuit skips addConnection then, so the failure path has
  // sockets to close but no table entry to undo.
  bool added = pulse != INVALID_SOCKET && tcore::addConnection(index, s);
  SOCKET old = INVALID_SOCKET;
  // Swapped under the same lock as the add, so by the time the old pulse is closed both the
  // connection and its new pulse are in place.
  if (added) old = tcore::swapModeSocket(index, pulse);
  tcore::unlockConnections(index);
  if (!added) {
    tcore::log(index, (DWORD)s, 0, "[TCP/IP] no room for connection %X", (unsigned)s);
    tcore::lockSockets(index);
    closesocket(s);
    if (pulse != INVALID_SOCKET) closesocket(pulse);
    tcore::unlockSockets(index);
    return 0;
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
  // A registrant that already listens gets 1 without its socket being touched, so the call may be
  // repeated.
  if (tcore::isListening(index)) return 1;
  SOCKET s = tcore::modeSocket(index);
  if (s == INVALID_SOCKET || !listenOn(index, s)) return 0;
  tcore::setListening(index, true);
  return 1;
}

WNET_EXPORT int _WNetSend(int registrant, DWORD connId, const void* payload, int length, DWORD) {
  return tcore::send(registrant, connId, payload, length);
}

WNET_EXPORT int _WNetSendDatagram(int, LPCSTR, const void*, int) { return 0; }

WNET_EXPORT void _WNetHangup(int registrant, DWORD connId) { tcore::hangup(registrant, connId); }

WNET_EXPORT void _WNetAbort(int registrant, DWORD connId) { tcore::abort(registrant, connId); }

WNET_EXPORT int _WNetShutdown(int registrant) { return tcore::shutdown(registrant); }

WNET_EXPORT int _WNetLocalVer() { return 2; }

WNET_EXPORT int _WNetRemoteVer() { return WNET_STARTED; }

WNET_EXPORT LRESULT WinSockWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return tcore::notifyWndProc(hwnd, msg, wParam, lParam);
}
