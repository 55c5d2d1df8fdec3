// The IPX/SPX side of the socket stand-in, below the Winsock shapes: an IPX
// datagram socket is a loopback UDP socket, an SPX socket a loopback TCP
// socket, and the segment records which IPX socket number of which node
// each of them answers for. Results: >= 0, else minus a Winsock error.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ipxnet {

struct Address {
  uint8_t net[4];
  uint8_t node[6];
  uint16_t socket;  // host order
};

// The segment's network number and this process's node.
void localAddress(Address* out);

// A new descriptor for (type, protocol), or minus the error.
int open(int type, int protocol);
bool owns(int fd);
bool isStream(int fd);
// The socket was closed: its records go.
void forget(int fd);
int bind(int fd, const Address& a);
// The loopback port that reaches an SPX listener at a.
int connectPort(int fd, const Address& a, uint16_t* port);
void connected(int fd, const Address& peer);
// A connection accepted on listener joins the family.
void adopt(int listener, int fd);
int name(int fd, bool peer, Address* out);
// 1 when the option is the family's (and was handled), 0 when it is not, or
// minus the error.
int setOption(int fd, int level, int option, int value);
int getOption(int fd, int level, int option, int* value);
// One datagram; never blocks.
long sendTo(int fd, const void* data, size_t len, const Address& to);
// One datagram without waiting (minus WSAEWOULDBLOCK when none is there);
// malformed ones are dropped. The header is kept when IPX_RECVHDR is on.
long recvFrom(int fd, void* buf, size_t len, Address* from);

}  // namespace ipxnet
