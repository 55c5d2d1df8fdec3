// The one socket interface of the web protocols, in the shape of Windows
// Sockets 1.1, with two implementations: the local socket library and
// sockets routed through the discussion server. socketLayer names the one in
// use; the ws* functions forward to it, so protocol code never knows which
// serves it. Include after the standard headers (see winsock.h).
#pragma once

#include "platform/mfc/object.h"
#include "platform/winsock/winsock.h"

class WinsockInterface : public CObject {
 public:
  ~WinsockInterface() override = default;

  virtual bool init() = 0;
  virtual bool isReady() = 0;
  virtual int WSACleanup() = 0;
  virtual int WSAStartup(WORD version, WSADATA* data) = 0;
  virtual int WSAGetLastError() = 0;
  virtual int WSACancelAsyncRequest(HANDLE request) = 0;
  virtual HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) = 0;
  virtual int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) = 0;
  virtual int shutdown(SOCKET s, int how) = 0;
  virtual int closesocket(SOCKET s) = 0;
  virtual int connect(SOCKET s, const sockaddr* name, int length) = 0;
  virtual int bind(SOCKET s, const sockaddr* name, int length) = 0;
  // Exactly four decimal parts of 0..255 and nothing after them; anything
  // else is INADDR_NONE.
  virtual ULONG inet_addr(const char* text);
  virtual hostent* gethostbyname(const char* name) = 0;
  virtual SOCKET socket(int family, int type, int protocol) = 0;
  virtual int recv(SOCKET s, char* buf, int length, int flags) = 0;
  virtual int send(SOCKET s, const char* buf, int length, int flags) = 0;
  virtual int setsockopt(SOCKET s, int level, int option, const char* value, int length) = 0;
  virtual int listen(SOCKET s, int backlog) = 0;
  virtual BOOL WSAIsBlocking() = 0;
  virtual int WSAUnhookBlockingHook() = 0;
  virtual FARPROC_BLOCKINGHOOK WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) = 0;
  virtual int WSACancelBlockingCall() = 0;
  virtual ULONG htonl(ULONG v);
  virtual USHORT htons(USHORT v);
  virtual SOCKET accept(SOCKET s, sockaddr* addr, int* length) = 0;
  virtual ULONG ntohl(ULONG v);
  virtual USHORT ntohs(USHORT v);
  // One static buffer shared by all calls.
  virtual char* inet_ntoa(in_addr in);
  virtual servent* getservbyname(const char* name, const char* proto) = 0;
  virtual int getsockname(SOCKET s, sockaddr* name, int* length) = 0;
  virtual protoent* getprotobyname(const char* name) = 0;
  // True when arriving data is taken in whether it is read or not (the
  // server pushes it over the session): leaving it unread only piles it up
  // in memory and never slows its sender.
  virtual bool takesArrivalsUnread() const { return false; }

  bool started = false;
};

// Strict dotted quad as inet_addr reads it; false for anything else (the
// all-ones address included, so it is never taken for a host).
bool parseDottedQuad(const char* text, ULONG* hostOrder);

extern WinsockInterface* socketLayer;
extern WinsockInterface* localWinsock;
// Null until the routed layer is installed (setRoutedWinsock).
extern WinsockInterface* winsockRPC;
void setRoutedWinsock(WinsockInterface* routed);
// Makes the web protocols follow the socket layer chosen by the "Tunnel"
// preference; done once at start-up.
void installSocketLayerChoice();

// Starts the current implementation once: init, then WSAStartup 1.1.
bool wsStartup();

int wsGetLastError();
int wsCancelAsyncRequest(HANDLE request);
HANDLE wsAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen);
int wsAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);
int wsShutdown(SOCKET s, int how);
int wsCloseSocket(SOCKET s);
int wsConnect(SOCKET s, const sockaddr* name, int length);
int wsBind(SOCKET s, const sockaddr* name, int length);
ULONG wsInetAddr(const char* text);
hostent* wsGetHostByName(const char* name);
SOCKET wsSocket(int family, int type, int protocol);
int wsRecv(SOCKET s, char* buf, int length, int flags);
int wsSend(SOCKET s, const char* buf, int length, int flags);
int wsSetSockOpt(SOCKET s, int level, int option, const char* value, int length);
int wsListen(SOCKET s, int backlog);
BOOL wsIsBlocking();
FARPROC_BLOCKINGHOOK wsSetBlockingHook(FARPROC_BLOCKINGHOOK hook);
int wsCancelBlockingCall();
USHORT wsHtons(USHORT v);
SOCKET wsAccept(SOCKET s, sockaddr* addr, int* length);
USHORT wsNtohs(USHORT v);
char* wsInetNtoa(in_addr in);
servent* wsGetServByName(const char* name, const char* proto);
int wsGetSockName(SOCKET s, sockaddr* name, int* length);
protoent* wsGetProtoByName(const char* name);
