// The IPX/SPX family of the socket stand-in: IPX datagrams and SPX streams
// between the processes of one network segment (see segment.h). Each
// process is one IPX node; datagrams carry the 30-byte IPX header and hold
// at most 576 bytes with it.
#pragma once

#include "platform/winsock/winsock.h"

#define AF_IPX 6
#define PF_IPX AF_IPX
#define SOCK_SEQPACKET 5

#define NSPROTO_IPX 1000
#define NSPROTO_SPX 1256
#define NSPROTO_SPXII 1257

struct sockaddr_ipx {
  SHORT sa_family;
  char sa_netnum[4];
  char sa_nodenum[6];
  USHORT sa_socket;  // network byte order
};
typedef struct sockaddr_ipx SOCKADDR_IPX;
typedef struct sockaddr_ipx* PSOCKADDR_IPX;
typedef struct sockaddr_ipx* LPSOCKADDR_IPX;

// Options at level NSPROTO_IPX.
#define IPX_PTYPE 0x4000
#define IPX_RECVHDR 0x4005
#define IPX_MAXSIZE 0x4006

#define IPX_HEADER_SIZE 30
#define IPX_PACKET_MAX 576
