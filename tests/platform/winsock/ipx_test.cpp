// IPX datagrams and SPX streams of the socket stand-in within a segment.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/winsock/segment.h"
#include "platform/winsock/winsock.h"
#include "platform/winsock/wsipx.h"
#include "tests/support/temp_home.h"

namespace {

// Exercises IPX datagrams and SPX streams between sockets of one process. Each test gets a fresh
// folder as its network segment, named in the environment before WSAStartup, so names claimed in
// one test cannot clash with another's. Most sockets come from a helper that binds them and reads
// back their full address, which the tests then send to, compare or alter.
class IpxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    segment_ = tmtest::makeTempDir("ipx-segment");
    setenv("TESMARIN_NET_SEGMENT", segment_.c_str(), 1);
    WSADATA d;
    WSAStartup(0x0101, &d);
  }
  void TearDown() override {
    WSACleanup();
    tmtest::removeTree(segment_);
  }
  // Takes the number in host order; 0 asks for a free one. The address is read back after binding
  // because only then are the network, node and chosen number filled in. A failed bind is reported
  // here, so callers need not check it.
  SOCKET datagramSocket(USHORT number, SOCKADDR_IPX* bound = nullptr) {
    SOCKET s = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
    SOCKADDR_IPX a{};
    a.sa_family = AF_IPX;
    a.sa_socket = htons(number);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    if (bound) *bound = a;
    return s;
  }
  std::string segment_;
};

TEST_F(IpxTest, DatagramsCarryTheHeaderAndReachEverySocketOfABroadcast) {
  SOCKADDR_IPX a, b;
  SOCKET first = datagramSocket(0x4100, &a);
  // One number, one holder on this node.
  SOCKET clash = socket(AF_IPX, SOCK_DGRAM, NSPROTO_IPX);
  EXPECT_EQ(bind(clash, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEADDRINUSE);
  closesocket(clash);
  SOCKET sender = datagramSocket(0, &b);
  EXPECT_NE(ntohs(b.sa_socket), 0);
  // Both sockets sit on the same node and differ only in their socket number.
  EXPECT_EQ(std::memcmp(a.sa_nodenum, b.sa_nodenum, 6), 0);

  // Broadcasts need the option; they reach the socket of that number.
  SOCKADDR_IPX all = a;
  std::memset(all.sa_netnum, 0, 4);
  // A node of all FF bytes addresses every node, and network 0 means the local one. The socket
  // number stays that of the first socket.
  std::memset(all.sa_nodenum, 0xFF, 6);
  EXPECT_EQ(sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr*>(&all), sizeof all), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEACCES);
  BOOL on = TRUE;
  setsockopt(sender, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on);
  EXPECT_EQ(sendto(sender, "hi", 2, 0, reinterpret_cast<sockaddr*>(&all), sizeof all), 2);
  char buf[600];
  SOCKADDR_IPX from{};
  int fromLen = sizeof from;
  ASSERT_EQ(recvfrom(first, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fromLen), 2);
  EXPECT_EQ(std::string(buf, 2), "hi");
  EXPECT_EQ(from.sa_socket, b.sa_socket);

  // With IPX_RECVHDR the 30-byte header comes first, its length big-endian.
  setsockopt(first, NSPROTO_IPX, IPX_RECVHDR, reinterpret_cast<const char*>(&on), sizeof on);
  std::string most(546, 'm');
  EXPECT_EQ(sendto(sender, most.data(), 546, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), 546);
  // 30 bytes of header and 546 of data make 576, which fits the 600-byte buffer.
  ASSERT_EQ(recv(first, buf, sizeof buf, 0), 576);
  // 576 is 0x0240, so the bytes are 02 and 40. The casts keep a byte above 0x7F from turning
  // negative.
  EXPECT_EQ((unsigned char)buf[2] << 8 | (unsigned char)buf[3], 576);
  // The sender's socket number fills the header's last two bytes, in network order on both sides.
  EXPECT_EQ(std::memcmp(buf + 28, &b.sa_socket, 2), 0);
  int max = 0, len = sizeof max;
  ASSERT_EQ(getsockopt(first, NSPROTO_IPX, IPX_MAXSIZE, reinterpret_cast<char*>(&max), &len), 0);
  EXPECT_EQ(max, 546);
  EXPECT_EQ(sendto(sender, most.data(), 547, 0, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  closesocket(first);
  closesocket(sender);
}

TEST_F(IpxTest, ANameOfAProcessThatIsGoneIsFree) {
  pid_t child = fork();
  // _exit leaves the child without running the test program's own cleanup.
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  SOCKADDR_IPX probe;
  // This socket is opened only to learn the node number, which is part of the record's name.
  closesocket(datagramSocket(0x4200, &probe));
  // A record of the dead process for the number we want.
  std::string key = "ipx-dg-4201-" + segment::safeName(probe.sa_nodenum, 6);
  int fd = ::open((segment_ + "/" + key).c_str(), O_CREAT | O_WRONLY, 0600);
  // The child has been waited for, so its process number no longer stands for a running process.
  std::string text = std::to_string(child) + " 1\n";
  ASSERT_EQ(::write(fd, text.data(), text.size()), (ssize_t)text.size());
  ::close(fd);
  // The bind inside the helper is the check: it fails if the dead process's record still holds
  // 0x4201.
  SOCKET s = datagramSocket(0x4201);
  closesocket(s);
}

TEST_F(IpxTest, SpxStreamsConnectByNodeAndSocket) {
  SOCKET listener = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  SOCKADDR_IPX a{};
  a.sa_family = AF_IPX;
  a.sa_socket = htons(0x864F);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(listen(listener, 5), 0);
  int len = sizeof a;
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
  EXPECT_NE(a.sa_netnum[3] | a.sa_nodenum[5], 0);
  SOCKET caller = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  // Caller and listener share one thread, so connect has to finish before accept is called.
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  SOCKET taken = accept(listener, nullptr, nullptr);
  ASSERT_NE(taken, INVALID_SOCKET);
  EXPECT_EQ(send(caller, "ping", 4, 0), 4);
  char buf[8];
  EXPECT_EQ(recv(taken, buf, sizeof buf, 0), 4);
  // Nobody at that socket number.
  SOCKET lost = socket(AF_IPX, SOCK_STREAM, NSPROTO_SPX);
  // The node stays the same and only the number changes, so the refusal comes from the missing
  // listener.
  a.sa_socket = htons(0x1234);
  EXPECT_EQ(connect(lost, reinterpret_cast<sockaddr*>(&a), sizeof a), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  for (SOCKET s : {listener, caller, taken, lost}) closesocket(s);
}

}  // namespace
