// Windows Sockets 1.1 stand-in over BSD sockets: the calls the transports
// and the socket layer make, with Winsock's numbers, layouts and errors.
// Sockets are blocking unless made non-blocking with FIONBIO or
// WSAAsyncSelect; a blocking call ends when another thread closes the
// socket, and on a thread with a blocking hook it keeps calling the hook.
//
// The C library declares its own fd_set, timeval and select in headers that
// almost every translation unit pulls in; they are included first here and
// the Winsock shapes take over those names by macro. Include this header
// after the standard ones.
#pragma once

#include <sys/select.h>
#include <sys/time.h>
#include <sys/types.h>

#include "platform/base/wintypes.h"

typedef UINT_PTR SOCKET;
#define INVALID_SOCKET ((SOCKET)(~0))
#define SOCKET_ERROR (-1)

#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define FD_SETSIZE 512

struct WsFdSet {
  UINT fd_count;
  SOCKET fd_array[FD_SETSIZE];
};
struct WsTimeval {
  long tv_sec;
  long tv_usec;
};
#define fd_set WsFdSet
#define timeval WsTimeval
#define select wsSelect

int __WSAFDIsSet(SOCKET s, fd_set* set);
inline void wsFdClr(SOCKET s, fd_set* set) {
  for (UINT i = 0; i < set->fd_count; i++) {
    if (set->fd_array[i] == s) {
      for (; i + 1 < set->fd_count; i++) set->fd_array[i] = set->fd_array[i + 1];
      set->fd_count--;
      return;
    }
  }
}
inline void wsFdSet(SOCKET s, fd_set* set) {
  for (UINT i = 0; i < set->fd_count; i++)
    if (set->fd_array[i] == s) return;
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}
#define FD_CLR(s, set) wsFdClr((SOCKET)(s), (set))
#define FD_SET(s, set) wsFdSet((SOCKET)(s), (set))
#define FD_ZERO(set) ((set)->fd_count = 0)
#define FD_ISSET(s, set) __WSAFDIsSet((SOCKET)(s), (fd_set*)(set))

// --- addresses -----------------------------------------------------------------
#define AF_UNSPEC 0
#define AF_INET 2
#define PF_INET AF_INET
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define IPPROTO_IP 0
#define IPPROTO_TCP 6
#define IPPROTO_UDP 17
#define INADDR_ANY 0x00000000u
#define INADDR_LOOPBACK 0x7f000001u
#define INADDR_NONE 0xffffffffu

struct in_addr {
  ULONG s_addr;  // network byte order
};
struct sockaddr {
  USHORT sa_family;
  char sa_data[14];
};
struct sockaddr_in {
  SHORT sin_family;
  USHORT sin_port;  // network byte order
  struct in_addr sin_addr;
  char sin_zero[8];
};
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* PSOCKADDR_IN;
typedef struct sockaddr_in* LPSOCKADDR_IN;
typedef struct in_addr IN_ADDR;

struct hostent {
  char* h_name;
  char** h_aliases;
  SHORT h_addrtype;
  SHORT h_length;
  char** h_addr_list;
};
#define h_addr h_addr_list[0]
struct servent {
  char* s_name;
  char** s_aliases;
  SHORT s_port;  // network byte order
  char* s_proto;
};
struct protoent {
  char* p_name;
  char** p_aliases;
  SHORT p_proto;
};
typedef struct hostent HOSTENT;
typedef struct hostent* LPHOSTENT;
typedef struct servent SERVENT;
typedef struct servent* LPSERVENT;
typedef struct protoent PROTOENT;
typedef struct protoent* LPPROTOENT;
#define MAXGETHOSTSTRUCT 1024

struct linger {
  USHORT l_onoff;
  USHORT l_linger;
};
typedef struct linger LINGER;

// --- options and flags -------------------------------------------------------------
#define SOL_SOCKET 0xffff
#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER ((int)(~SO_LINGER))
#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008
#define TCP_NODELAY 0x0001

#define FIONBIO ((long)0x8004667Eu)
#define FIONREAD ((long)0x4004667Fu)

#define MSG_OOB 0x1
#define MSG_PEEK 0x2

#define SD_RECEIVE 0
#define SD_SEND 1
#define SD_BOTH 2

#define SOMAXCONN 5

// --- start-up ----------------------------------------------------------------------
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128
struct WSAData {
  WORD wVersion;
  WORD wHighVersion;
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  USHORT iMaxSockets;
  USHORT iMaxUdpDg;
  char* lpVendorInfo;
};
typedef struct WSAData WSADATA;
typedef WSADATA* LPWSADATA;

// --- errors --------------------------------------------------------------------------
#define WSABASEERR 10000
#define WSAEINTR 10004
#define WSAEBADF 10009
#define WSAEACCES 10013
#define WSAEFAULT 10014
#define WSAEINVAL 10022
#define WSAEMFILE 10024
#define WSAEWOULDBLOCK 10035
#define WSAEINPROGRESS 10036
#define WSAEALREADY 10037
#define WSAENOTSOCK 10038
#define WSAEDESTADDRREQ 10039
#define WSAEMSGSIZE 10040
#define WSAEPROTOTYPE 10041
#define WSAENOPROTOOPT 10042
#define WSAEPROTONOSUPPORT 10043
#define WSAESOCKTNOSUPPORT 10044
#define WSAEOPNOTSUPP 10045
#define WSAEPFNOSUPPORT 10046
#define WSAEAFNOSUPPORT 10047
#define WSAEADDRINUSE 10048
#define WSAEADDRNOTAVAIL 10049
#define WSAENETDOWN 10050
#define WSAENETUNREACH 10051
#define WSAENETRESET 10052
#define WSAECONNABORTED 10053
#define WSAECONNRESET 10054
#define WSAENOBUFS 10055
#define WSAEISCONN 10056
#define WSAENOTCONN 10057
#define WSAESHUTDOWN 10058
#define WSAETOOMANYREFS 10059
#define WSAETIMEDOUT 10060
#define WSAECONNREFUSED 10061
#define WSAELOOP 10062
#define WSAENAMETOOLONG 10063
#define WSAEHOSTDOWN 10064
#define WSAEHOSTUNREACH 10065
#define WSASYSNOTREADY 10091
#define WSAVERNOTSUPPORTED 10092
#define WSANOTINITIALISED 10093
#define WSAHOST_NOT_FOUND 11001
#define WSATRY_AGAIN 11002
#define WSANO_RECOVERY 11003
#define WSANO_DATA 11004

// --- asynchronous notification ---------------------------------------------------
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

typedef BOOL (*FARPROC_BLOCKINGHOOK)();

// --- calls ---------------------------------------------------------------------------
int WSAStartup(WORD versionRequested, LPWSADATA data);
int WSACleanup();
int WSAGetLastError();
void WSASetLastError(int error);

SOCKET socket(int af, int type, int protocol);
int closesocket(SOCKET s);
int bind(SOCKET s, const struct sockaddr* name, int nameLen);
int listen(SOCKET s, int backlog);
SOCKET accept(SOCKET s, struct sockaddr* addr, int* addrLen);
int connect(SOCKET s, const struct sockaddr* name, int nameLen);
int send(SOCKET s, const char* buf, int len, int flags);
int recv(SOCKET s, char* buf, int len, int flags);
// A gathering send: the buffers go out in one write, in their order. No
// overlapped form: overlapped and completion must be null (else
// WSAEINVAL). 0 with the bytes taken in *sent, or SOCKET_ERROR.
typedef struct _WSABUF {
  ULONG len;
  CHAR* buf;
} WSABUF, *LPWSABUF;
int WSASend(SOCKET s, LPWSABUF buffers, DWORD count, LPDWORD sent, DWORD flags, void* overlapped,
            void* completion);
// Datagrams of the IPX family (wsipx.h); other sockets: as send and recv
// when no address is given.
int sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to, int toLen);
int recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from, int* fromLen);
int shutdown(SOCKET s, int how);
int ioctlsocket(SOCKET s, long cmd, ULONG* argp);
int setsockopt(SOCKET s, int level, int optName, const char* optVal, int optLen);
int getsockopt(SOCKET s, int level, int optName, char* optVal, int* optLen);
int getsockname(SOCKET s, struct sockaddr* name, int* nameLen);
int getpeername(SOCKET s, struct sockaddr* name, int* nameLen);
// The sets hold SOCKETs; nfds is ignored as in Winsock. A socket of the sets
// that is closed meanwhile (or was never valid) fails the call with
// WSAENOTSOCK. A stream socket that is neither connected nor listening never
// becomes ready, but closing it ends the wait.
int select(int nfds, fd_set* readFds, fd_set* writeFds, fd_set* exceptFds,
           const struct timeval* timeout);

// The results point into storage of the calling thread, valid until its
// next call of the same function.
struct hostent* gethostbyname(const char* name);
struct servent* getservbyname(const char* name, const char* proto);
struct protoent* getprotobyname(const char* name);
ULONG inet_addr(const char* text);
char* inet_ntoa(struct in_addr in);

inline USHORT htons(USHORT v) { return (USHORT)((v >> 8) | (v << 8)); }
inline USHORT ntohs(USHORT v) { return htons(v); }
inline ULONG htonl(ULONG v) {
  return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}
inline ULONG ntohl(ULONG v) { return htonl(v); }

// The socket becomes non-blocking; the events are posted to hwnd as msg with
// wParam the socket and lParam WSAMAKESELECTREPLY(event, error). FD_READ,
// FD_WRITE and FD_ACCEPT come again after the call that re-enables them
// (recv, send that would block, accept); FD_CLOSE comes once, after the
// data. events 0 (or hwnd NULL) cancels the notifications.
int WSAAsyncSelect(SOCKET s, HWND hwnd, UINT msg, long events);

// Per thread, as in Winsock.
FARPROC_BLOCKINGHOOK WSASetBlockingHook(FARPROC_BLOCKINGHOOK hook);
int WSAUnhookBlockingHook();
BOOL WSAIsBlocking();
int WSACancelBlockingCall();
