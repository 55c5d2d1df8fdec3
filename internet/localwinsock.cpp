/*
 * Forwards socket calls to the global functions of the same names and counts the successful
 * startups made through the object. The startup and cleanup methods keep the count, and the
 * destructor makes up the cleanups still owed. The other forwarding methods keep no state and
 * return the result as it comes.
 */
#include "internet/localwinsock.h"

#include "platform/winsock/asynchost.h"

LocalWinsock::~LocalWinsock() {
  // Three startups and one cleanup leave two to be made here. If init was not called, none are
  // made.
  if (loaded)
    while (startups-- > 0) ::WSACleanup();
}

bool LocalWinsock::init() {
  // No library is loaded here; the flag only lets the destructor clean up.
  loaded = true;
  return true;
}

int LocalWinsock::WSACleanup() {
  // The count stops at zero. At -1, the next startup would only bring it back to 0 and the
  // destructor would miss it.
  if (startups > 0) --startups;
  return ::WSACleanup();
}
int LocalWinsock::WSAStartup(WORD version, WSADATA* data) {
  int rc = ::WSAStartup(version, data);
  // A failed startup owes no cleanup, so it is not counted.
  if (rc == 0) ++startups;
  return rc;
}
int LocalWinsock::WSAGetLastError() { return ::WSAGetLastError(); }
int LocalWinsock::WSACancelAsyncRequest(HANDLE request) { return ::WSACancelAsyncRequest(request); }
HANDLE LocalWinsock::WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen) {
  // The buffer is filled after this returns, so the caller must keep it until the message arrives
  // or the request is cancelled.
  return ::WSAAsyncGetHostByName(hwnd, msg, name, buf, buflen);
}
int LocalWinsock::WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events) {
  return ::WSAAsyncSelect(s, hwnd, msg, events);
}
int LocalWinsock::shutdown(SOCKET s, int how) { return ::shutdown(s, how); }
int LocalWinsock::closesocket(SOCKET s) { return ::closesocket(s); }
int LocalWinsock::connect(SOCKET s, const sockaddr* name, int length) { return ::connect(s, name, length); }
int LocalWinsock::bind(SOCKET s, const sockaddr* name, int length) { return ::bind(s, name, length); }
// The result belongs to the socket library and a later lookup may overwrite it; copy what is
// needed and do not free it.
hostent* LocalWinsock::gethostbyname(const char* name) { return ::gethostbyname(name); }
SOCKET LocalWinsock::socket(int family, int type, int protocol) { return ::socket(family, type, protocol); }
int LocalWinsock::recv(SOCKET s, char* buf, int length, int flags) { return ::recv(s, buf, length, flags); }
int LocalWinsock::send(SOCKET s, const char* buf, int length, int flags) { return ::send(s, buf, length, flags); }
int LocalWinsock::setsockopt(SOCKET s, int level, int option, const char* value, int length) {
  return ::setsockopt(s, level, option, value, length);
}
int LocalWinsock::listen(SOCKET s, int backlog) { return ::listen(s, backlog); }
BOOL LocalWinsock::WSAIsBlocking() { return ::WSAIsBlocking(); }
int LocalWinsock::WSAUnhookBlockingHook() { return ::WSAUnhookBlockingHook(); }
FARPROC_BLOCKINGHOOK LocalWinsock::WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook) { return ::WSASetBlockingHook(hook); }
int LocalWinsock::WSACancelBlockingCall() { return ::WSACancelBlockingCall(); }
SOCKET LocalWinsock::accept(SOCKET s, sockaddr* addr, int* length) { return ::accept(s, addr, length); }
servent* LocalWinsock::getservbyname(const char* name, const char* proto) { return ::getservbyname(name, proto); }
int LocalWinsock::getsockname(SOCKET s, sockaddr* name, int* length) { return ::getsockname(s, name, length); }
protoent* LocalWinsock::getprotobyname(const char* name) { return ::getprotobyname(name); }
