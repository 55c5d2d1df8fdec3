/*
 * Keeps a loopback TCP port taken while the object lives, by binding a socket without listening.
 */
#include "tests/support/ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tmtest {

ReservedPort::ReservedPort() {
  socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0) return;
  int on = 1;
  // The port stays 0, so bind picks a free one and getsockname tells which; number_ is set only if
  // all steps succeed.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 &&
      ::bind(socket_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(socket_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    number_ = ntohs(a.sin_port);
}

ReservedPort::~ReservedPort() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace tmtest
