// The socket interface over the system's own socket library (linked, so it
// is always there: init only marks it loaded).
#pragma once

#include "internet/winsockiface.h"

// Puts the Winsock calls behind the WinsockInterface virtuals, so callers holding that interface
// reach the system library without naming it. The object has two pieces of state: a flag that
// isReady hands back unchanged and a startup counter. Because the flag begins false, init has to
// run before isReady can report true. The destructor is part of the contract too, since it does
// the cleanup for a library still started.
class LocalWinsock : public WinsockInterface {
 public:
  // Cleans the library up when it was started.
  ~LocalWinsock() override;

  bool init() override;
  bool isReady() override { return loaded; }
  int WSACleanup() override;
  int WSAStartup(WORD version, WSADATA* data) override;
  int WSAGetLastError() override;
  int WSACancelAsyncRequest(HANDLE request) override;
  HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) override;
  int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) override;
  int shutdown(SOCKET s, int how) override;
  int closesocket(SOCKET s) override;
  int connect(SOCKET s, const sockaddr* name, int length) override;
  int bind(SOCKET s, const sockaddr* name, int length) override;
  hostent* gethostbyname(const char* name) override;
  SOCKET socket(int family, int type, int protocol) override;
  int recv(SOCKET s, char* buf, int length, int flags) override;
  int send(SOCKET s, const char* buf, int length, int flags) override;
  int setsockopt(SOCKET s, int level, int option, const char* value, int length) override;
  int listen(SOCKET s, int backlog) override;
  BOOL WSAIsBlocking() override;
  int WSAUnhookBlockingHook() override;
  FARPROC_BLOCKINGHOOK WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) override;
  int WSACancelBlockingCall() override;
  SOCKET accept(SOCKET s, sockaddr* addr, int* length) override;
  servent* getservbyname(const char* name, const char* proto) override;
  int getsockname(SOCKET s, sockaddr* name, int* length) override;
  protoent* getprotobyname(const char* name) override;

  // False at construction, so a new object reports not ready.
  bool loaded = false;
  // Begins at zero, meaning nothing to clean up; Winsock expects one WSACleanup for each
  // successful WSAStartup.
  int startups = 0;
};
