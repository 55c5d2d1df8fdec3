// The BSD side of the socket stand-in. Only plain types cross this line, so
// the C library's socket headers and the Winsock shapes never meet in one
// file. Results: >= 0 on success, else minus a Winsock error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace sysnet {

int socket(int af, int type, int protocol);
void close(int fd);
int connect(int fd, uint32_t addr, uint16_t port);  // addr and port in network order
int bind(int fd, uint32_t addr, uint16_t port);
int listen(int fd, int backlog);
int accept(int fd, uint32_t* addr, uint16_t* port);
long send(int fd, const void* buf, size_t len, int winFlags);
long recv(int fd, void* buf, size_t len, int winFlags);
// Several buffers in one write, in their order.
struct Slice {
  const void* data;
  size_t len;
};
long sendv(int fd, const Slice* parts, size_t count, int winFlags);
int shutdown(int fd, int how);
int sockname(int fd, bool peer, uint32_t* addr, uint16_t* port);
int available(int fd);  // bytes readable now
int pendingError(int fd);  // SO_ERROR as a Winsock number (0 none)
// Winsock level and option; values as ints (linger as onoff and seconds).
int setOption(int fd, int level, int name, int value, int value2);
int getOption(int fd, int level, int name, int* value, int* value2);

enum : short { kIn = 1, kOut = 2, kErr = 4, kHup = 8, kInvalid = 16 };
struct PollFd {
  int fd;
  short events;
  short revents;
};
// timeoutMs < 0 waits without end. Returns the number of ready entries, or a
// negative Winsock error.
int poll(PollFd* fds, size_t count, int timeoutMs);

// An event descriptor a waiting thread adds to its poll so others can wake it.
int makeWakeFd();
void wake(int fd);
void drainWake(int fd);

struct HostInfo {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addrs;  // network order
};
int resolveHost(const char* name, HostInfo* out);  // 0 or minus WSAHOST_NOT_FOUND...
bool serviceByName(const char* name, const char* proto, std::string* canonical, uint16_t* port,
                   std::string* protoName);
bool protocolByName(const char* name, std::string* canonical, int* number);
bool parseDotted(const char* text, uint32_t* addr);

}  // namespace sysnet
