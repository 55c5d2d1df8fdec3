/*
 * Chooses which of two socket implementations serves the web protocols and forwards the ws* calls
 * to it through socketLayer. That pointer starts at the local layer and follows the preference; it
 * is null while the routed layer is chosen but not installed, and most forwarders then return the
 * failure value of their call. wsStartup has to succeed once for each layer before its sockets are
 * used. The byte-order and dotted-address methods here are defaults that an implementation may
 * override.
 */
#include <cstdio>

#include "internet/ftpclient.h"
#include "internet/localwinsock.h"
#include "internet/winsockiface.h"
#include "items/socketchoice.h"

namespace {
LocalWinsock theLocalWinsock;
}

WinsockInterface* localWinsock = &theLocalWinsock;
WinsockInterface* winsockRPC = nullptr;
WinsockInterface* socketLayer = &theLocalWinsock;

void installSocketLayerChoice() {
  // Runs on a choice in the preference. The old session is deleted first, while socketLayer still
  // names the layer its sockets came from.
  setWinsockChoiceListener([](WinsockImplementation chosen, WinsockImplementation before) {
    // The FTP session's sockets belong to the layer that opened them.
    if (chosen != before) delete ftpConnection;
    socketLayer = chosen == kWinsockRPC ? winsockRPC : localWinsock;
  });
}

void setRoutedWinsock(WinsockInterface* routed) {
  winsockRPC = routed;
  // The preference may have named the routed layer before it was installed; the pointer is then
  // set here.
  if (chosenWinsockImplementation() == kWinsockRPC) socketLayer = routed;
}

bool parseDottedQuad(const char* text, ULONG* hostOrder) {
  if (!text) return false;
  const char* p = text;
  ULONG value = 0;
  for (int part = 0; part < 4; ++part) {
    if (*p < '0' || *p > '9') return false;
    unsigned n = 0;
    while (*p >= '0' && *p <= '9') {
      n = n * 10 + unsigned(*p - '0');
      // Tested after each digit, so n never exceeds 2559 and a long run of digits cannot overflow
      // it. Leading zeros stay decimal: 010 is 10.
      if (n > 255) return false;
      ++p;
    }
    value = (value << 8) | n;
    if (part < 3) {
      if (*p != '.') return false;
      ++p;
    }
  }
  if (*p != '\0') return false;
  *hostOrder = value;
  return true;
}

ULONG WinsockInterface::inet_addr(const char* text) {
  ULONG v;
  if (!parseDottedQuad(text, &v)) return INADDR_NONE;
  return htonl(v);
}

ULONG WinsockInterface::htonl(ULONG v) {
  // Swaps unconditionally, which suits a little-endian machine: 0x01020304 becomes 0x04030201. The
  // swap undoes itself, so ntohl can reuse it.
  return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}
USHORT WinsockInterface::htons(USHORT v) { return (USHORT)((v >> 8) | (v << 8)); }
ULONG WinsockInterface::ntohl(ULONG v) { return htonl(v); }
USHORT WinsockInterface::ntohs(USHORT v) { return htons(v); }

char* WinsockInterface::inet_ntoa(in_addr in) {
  static char text[16];
  ULONG v = ntohl(in.s_addr);
  std::snprintf(text, sizeof text, "%d.%d.%d.%d", int((v >> 24) & 0xff), int((v >> 16) & 0xff),
                int((v >> 8) & 0xff), int(v & 0xff));
  return text;
}

bool wsStartup() {
  // The routed layer may not be installed: nothing can start then.
  if (!socketLayer) return false;
  // The flag belongs to the layer, so after a switch the other layer is started separately. It is
  // set only after both steps succeed; a failed start is tried again at the next call.
  if (socketLayer->started) return true;
  if (!socketLayer->init()) return false;
  WSADATA data;
  if (socketLayer->WSAStartup(0x0101, &data) != 0) return false;
  socketLayer->started = true;
  return true;
}

int wsGetLastError() { return socketLayer ? socketLayer->WSAGetLastError() : WSANOTINITIALISED; }
int wsCancelAsyncRequest(HANDLE request) {
  return socketLayer ? socketLayer->WSACancelAsyncRequest(request) : SOCKET_ERROR;
}
HANDLE wsAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
  return socketLayer ? socketLayer->WSAAsyncGetHostByName(hwnd, msg, name, buf, buflen) : nullptr;
}
int wsAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  return socketLayer ? socketLayer->WSAAsyncSelect(s, hwnd, msg, events) : SOCKET_ERROR;
}
int wsShutdown(SOCKET s, int how) { return socketLayer ? socketLayer->shutdown(s, how) : SOCKET_ERROR; }
int wsCloseSocket(SOCKET s) { return socketLayer ? socketLayer->closesocket(s) : SOCKET_ERROR; }
int wsConnect(SOCKET s, const sockaddr* name, int length) {
  return socketLayer ? socketLayer->connect(s, name, length) : SOCKET_ERROR;
}
int wsBind(SOCKET s, const sockaddr* name, int length) {
  return socketLayer ? socketLayer->bind(s, name, length) : SOCKET_ERROR;
}
ULONG wsInetAddr(const char* text) { return socketLayer ? socketLayer->inet_addr(text) : INADDR_NONE; }
hostent* wsGetHostByName(const char* name) { return socketLayer ? socketLayer->gethostbyname(name) : nullptr; }
SOCKET wsSocket(int family, int type, int protocol) {
  return socketLayer ? socketLayer->socket(family, type, protocol) : INVALID_SOCKET;
}
int wsRecv(SOCKET s, char* buf, int length, int flags) {
  return socketLayer ? socketLayer->recv(s, buf, length, flags) : SOCKET_ERROR;
}
int wsSend(SOCKET s, const char* buf, int length, int flags) {
  return socketLayer ? socketLayer->send(s, buf, length, flags) : SOCKET_ERROR;
}
int wsSetSockOpt(SOCKET s, int level, int option, const char* value, int length) {
  return socketLayer ? socketLayer->setsockopt(s, level, option, value, length) : SOCKET_ERROR;
}
int wsListen(SOCKET s, int backlog) { return socketLayer ? socketLayer->listen(s, backlog) : SOCKET_ERROR; }
// The blocking calls also ask isReady: webCallBlocking may come here before any layer has started,
// and then the answer is simply not blocking.
BOOL wsIsBlocking() { return socketLayer && socketLayer->isReady() ? socketLayer->WSAIsBlocking() : FALSE; }
FARPROC_BLOCKINGHOOK wsSetBlockingHook(FARPROC_BLOCKINGHOOK hook) {
  return socketLayer && socketLayer->isReady() ? socketLayer->WSASetBlockingHook(hook) : nullptr;
}
int wsCancelBlockingCall() {
  return socketLayer && socketLayer->isReady() ? socketLayer->WSACancelBlockingCall() : 0;
}
USHORT wsHtons(USHORT v) { return socketLayer ? socketLayer->htons(v) : ::htons(v); }
SOCKET wsAccept(SOCKET s, sockaddr* addr, int* length) {
  return socketLayer ? socketLayer->accept(s, addr, length) : INVALID_SOCKET;
}
USHORT wsNtohs(USHORT v) { return socketLayer ? socketLayer->ntohs(v) : ::ntohs(v); }
// Falls back to the local layer, a static object, so the conversion works even without a current
// layer.
char* wsInetNtoa(in_addr in) { return (socketLayer ? socketLayer : localWinsock)->inet_ntoa(in); }
servent* wsGetServByName(const char* name, const char* proto) {
  return socketLayer ? socketLayer->getservbyname(name, proto) : nullptr;
}
int wsGetSockName(SOCKET s, sockaddr* name, int* length) {
  return socketLayer ? socketLayer->getsockname(s, name, length) : SOCKET_ERROR;
}
protoent* wsGetProtoByName(const char* name) { return socketLayer ? socketLayer->getprotobyname(name) : nullptr; }
