// Asynchronous host lookup of the socket stand-in. A resolver thread looks
// the name up; the answer, a hostent whose pointers point into the caller's
// buffer, is written there and then msg is posted to hwnd with wParam the
// handle and lParam WSAMAKEASYNCREPLY(length, error). Include after
// winsock.h.
#pragma once

#include "platform/winsock/winsock.h"

#define WSAMAKEASYNCREPLY(buflen, error) MAKELONG(buflen, error)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)

// 0 on failure (WSAGetLastError tells why). The buffer must stay valid
// until the message arrives or the request is cancelled.
HANDLE WSAAsyncGetHostByName(HWND hwnd, UINT msg, const char* name, char* buf, int buflen);
// After a successful cancel nothing is written to the buffer and no message
// comes. A request already answered fails with WSAEINVAL.
int WSACancelAsyncRequest(HANDLE request);

// Lays out a host entry in buf: the hostent, its pointer lists, the
// addresses and the name. Returns the bytes used, or minus the bytes needed
// when buf is too small for the entry with at least one address.
int packHostEntry(const char* name, const ULONG* addrs, int count, char* buf, int buflen);
