// Loopback ports for tests that start servers or need a port nobody
// answers on.
#pragma once

namespace tmtest {

// A loopback port held for as long as the object lives: a socket bound to
// it, with address reuse on and never listening. The system picks the port
// for no other socket meanwhile (neither for a bind to port 0 nor for an
// outgoing connection's own end), and a call to it is refused until a server
// listens there. A server that binds with address reuse shares the port, so the
// test starts it on the held port; a port that was only free a moment ago
// could be taken by another process before the server binds it.
class ReservedPort {
 public:
  ReservedPort();
  ~ReservedPort();
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  // 0 when no socket could be bound.
  unsigned short number() const { return number_; }

 private:
  int socket_ = -1;
  unsigned short number_ = 0;
};

}  // namespace tmtest
