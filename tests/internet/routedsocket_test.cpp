// The routed socket layer against a scripted server on a loop-back session:
// the messages each call sends, the replies and notifications it reads, the
// receive buffer, ids, the address cache and the errors of calls nobody
// waits for.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internet/winsockrpc.h"
#include "platform/winsock/asynchost.h"
#include "tests/protocol/loopserver.h"

namespace {

using tmtest::Bytes;
using tmtest::LoopServer;
using tmtest::Out;
using tmtest::Request;

constexpr WORD kJob = 0x9001;
constexpr UINT kSocketMsg = WM_USER + 7;
constexpr UINT kLookupMsg = WM_USER + 8;

struct Posted {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
};
std::vector<Posted> arrived;

LRESULT CALLBACK recordingProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSocketMsg || msg == kLookupMsg) {
    arrived.push_back({msg, wParam, lParam});
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

Bytes hostRecord(std::vector<std::vector<BYTE>> addresses, int length = 4) {
  Out o;
  o.s("h").n(0).n(2).n(length).n(int(addresses.size()));
  for (auto& a : addresses) o.raw(a);
  return o.bytes();
}

// A flat from the server on the channel.
struct Msg {
  explicit Msg(BYTE action) { o.n(SHORT(kJob)).b(action); }
  Msg& b(BYTE v) { return o.b(v), *this; }
  Msg& w(WORD v) { return o.w(v), *this; }
  Msg& l(DWORD v) { return o.l(v), *this; }
  Msg& n(int v) { return o.n(v), *this; }
  Msg& raw(const Bytes& v) { return o.raw(v), *this; }
  Out o;
};

class RoutedSockets : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    server.respond = [this](const Request& r) {
      std::vector<Bytes> out;
      if (r.opcode != -1 || r.body.empty()) return out;
      sent.push_back(r.body);
      auto it = replies.find(r.body[0]);
      if (it != replies.end()) out = it->second(r.body);
      return out;
    };
    WNDCLASSA wc{};
    wc.lpfnWndProc = recordingProc;
    wc.lpszClassName = "routedtest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "routedtest", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    job = new WinsockRPCClientJob(conn, kJob, &rpc);
    arrived.clear();
    rpc.mRPCInitStatus = 1;
  }
  void TearDown() override {
    delete conn;  // ends the job
  }

  void deliver(Msg& m) {
    server.deliver(m.o.bytes());
    server.drain();
  }
  void answer(BYTE action, std::function<std::vector<Bytes>(const Bytes&)> f) { replies[action] = std::move(f); }
  void answerWith(BYTE action, Msg& m) {
    Bytes b = m.o.bytes();
    replies[action] = [b](const Bytes&) { return std::vector<Bytes>{b}; };
  }
  std::vector<Posted> posted() {
    server.drain();
    std::vector<Posted> out;
    out.swap(arrived);
    return out;
  }
  // An asynchronous socket known to the server as 40.
  SOCKET asyncSocket(long events = FD_READ | FD_CONNECT | FD_CLOSE) {
    SOCKET s = rpc.socket(AF_INET, SOCK_STREAM, 0);
    deliver(Msg(kRpcSocket).w(WORD(s)).l(40));
    EXPECT_EQ(rpc.WSAAsyncSelect(s, window, kSocketMsg, events), 0);
    return s;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  WinsockRPC rpc;
  WinsockRPCClientJob* job = nullptr;
  HWND window = nullptr;
  std::vector<Bytes> sent;
  std::map<BYTE, std::function<std::vector<Bytes>(const Bytes&)>> replies;
};

TEST_F(RoutedSockets, CallsSendTheirMessagesAndReadTheirReplies) {
  SOCKET s = rpc.socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(s, 1u);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], Out().b(kRpcSocket).n(2).n(1).n(0).w(1).bytes());
  deliver(Msg(kRpcSocket).w(1).l(77));
  EXPECT_EQ(rpc.findSocket(1)->m_serverSocket, 77);

  // A blocking connect waits for its reply.
  answerWith(kRpcConnect, Msg(kRpcConnect).n(0));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(80);
  to.sin_addr.s_addr = rpc.inet_addr("10.0.0.1");
  ASSERT_EQ(rpc.connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  Bytes expect = Out().b(kRpcConnect).w(1).w(AF_INET).raw({0, 80, 10, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}).n(16).bytes();
  EXPECT_EQ(sent.back(), expect);

  // A blocking receive takes no more than it asked for.
  answerWith(kRpcRecv, Msg(kRpcRecv).n(6).raw({'a', 'b', 'c', 'd', 'e', 'f'}));
  char buffer[8] = {};
  EXPECT_EQ(rpc.recv(s, buffer, 4, 0), 4);
  EXPECT_EQ(std::string(buffer, 4), "abcd");
  EXPECT_EQ(buffer[4], 0);

  // An error reply ends the wait with the server's code.
  answerWith(kRpcSend, Msg(kRpcSend).n(-1).n(WSAECONNRESET));
  EXPECT_EQ(rpc.send(s, "xy", 2, 0), SOCKET_ERROR);
  EXPECT_EQ(rpc.WSAGetLastError(), WSAECONNRESET);
  EXPECT_EQ(sent.back(), Out().b(kRpcSend).w(1).n(2).n(0).raw({'x', 'y'}).bytes());

  // Names the layer does not know fail without a message.
  const size_t before = sent.size();
  EXPECT_EQ(rpc.recv(99, buffer, 4, 0), SOCKET_ERROR);
  EXPECT_EQ(rpc.WSAGetLastError(), WSAEBADF);
  EXPECT_EQ(sent.size(), before);

  // The record goes when the server confirms the close.
  answerWith(kRpcCloseSocket, Msg(kRpcCloseSocket).n(0).w(1));
  EXPECT_EQ(rpc.closesocket(s), 0);
  EXPECT_EQ(rpc.socketCount(), 0u);
}

TEST_F(RoutedSockets, IdsWrapAndSkipThoseInUse) {
  SOCKET first = rpc.socket(AF_INET, SOCK_STREAM, 0);
  SOCKET second = rpc.socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(first, 1u);
  EXPECT_EQ(second, 2u);
  for (int i = 3; i <= 0x7FFF; ++i) ASSERT_EQ(rpc.takeSocketId(), WORD(i));
  // 1 and 2 are still open: the count starts again at 3.
  EXPECT_EQ(rpc.takeSocketId(), 3);
  EXPECT_EQ(rpc.takeLookupHandle(), 1);
}

TEST_F(RoutedSockets, AsynchronousSocketsReadWhatTheServerPushed) {
  SOCKET s = asyncSocket();
  deliver(Msg(kRpcSocketEvent).w(WORD(s)).l(FD_CONNECT));
  deliver(Msg(kRpcSocketEvent).w(WORD(s)).l(FD_READ).n(5).raw({'h', 'e', 'l', 'l', 'o'}));
  auto events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].msg, kSocketMsg);
  EXPECT_EQ(events[0].wParam, s);
  EXPECT_EQ(events[0].lParam, FD_CONNECT);
  EXPECT_EQ(events[1].lParam, FD_READ);

  char buffer[8] = {};
  EXPECT_EQ(rpc.recv(s, buffer, 3, MSG_PEEK), 3);
  EXPECT_EQ(std::string(buffer, 3), "hel");
  EXPECT_EQ(rpc.recv(s, buffer, 8, 0), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  // Nothing held: would block, not a bad socket.
  EXPECT_EQ(rpc.recv(s, buffer, 8, 0), SOCKET_ERROR);
  EXPECT_EQ(rpc.WSAGetLastError(), WSAEWOULDBLOCK);
  deliver(Msg(kRpcSocketEvent).w(WORD(s)).l(FD_CLOSE));
  EXPECT_EQ(rpc.recv(s, buffer, 8, 0), 0) << "the end of the stream";

  // A socket that chose only FD_CLOSE hears nothing of data but keeps it.
  SOCKET quiet = asyncSocket(FD_CLOSE);
  posted();
  deliver(Msg(kRpcSocketEvent).w(WORD(quiet)).l(FD_READ).n(2).raw({'o', 'k'}));
  EXPECT_TRUE(posted().empty());
  EXPECT_EQ(rpc.recv(quiet, buffer, 8, 0), 2);

  // Data past the limit fails the socket instead of growing without end.
  WinsockRPCClientSocket* record = rpc.findSocket(WORD(quiet));
  record->available = WinsockRPCClientSocket::kMaxBuffered - 1;
  record->end = record->readOffset = 0;
  record->storage.resize(WinsockRPCClientSocket::kMaxBuffered);
  deliver(Msg(kRpcSocketEvent).w(WORD(quiet)).l(FD_READ).n(2).raw({'n', 'o'}));
  events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].lParam, WSAMAKESELECTREPLY(FD_CLOSE, WSAENOBUFS));
}

TEST_F(RoutedSockets, ErrorsNobodyWaitsForReachTheirOwnSocketOnly) {
  SOCKET s = asyncSocket();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  EXPECT_EQ(rpc.connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to), 0) << "returns at once";
  deliver(Msg(kRpcConnect).n(-1).n(WSAECONNREFUSED));
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].lParam, WSAMAKESELECTREPLY(FD_CONNECT, WSAECONNREFUSED));

  // The next blocking call, of another kind, is not failed by it.
  answerWith(kRpcListen, Msg(kRpcListen).n(0));
  EXPECT_EQ(rpc.listen(s, 1), 0);
  // Calls naming the failed socket fail with its error.
  EXPECT_EQ(rpc.send(s, "x", 1, 0), SOCKET_ERROR);
  EXPECT_EQ(rpc.WSAGetLastError(), WSAECONNREFUSED);

  // A socket the server could not make hears so as a failed connect.
  SOCKET t = rpc.socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(rpc.WSAAsyncSelect(t, window, kSocketMsg, FD_CONNECT | FD_READ | FD_CLOSE), 0);
  deliver(Msg(kRpcSocket).w(WORD(t)).l(0xFFFFFFFF).n(WSAEMFILE));
  events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wParam, t);
  EXPECT_EQ(events[0].lParam, WSAMAKESELECTREPLY(FD_CONNECT, WSAEMFILE));
}

TEST_F(RoutedSockets, LookupsAreCachedByExactName) {
  answerWith(kRpcGetHostByName, Msg(kRpcGetHostByName).w(1).raw(hostRecord({{10, 1, 2, 3}, {10, 1, 2, 4}})));
  hostent* h = rpc.gethostbyname("Web");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(std::memcmp(h->h_addr_list[0], "\x0a\x01\x02\x03", 4), 0);
  EXPECT_EQ(h->h_addr_list[1], nullptr);
  size_t asked = sent.size();
  ASSERT_NE(rpc.gethostbyname("Web"), nullptr);
  EXPECT_EQ(sent.size(), asked) << "from the cache";
  ASSERT_NE(rpc.gethostbyname("web"), nullptr);
  EXPECT_EQ(sent.size(), asked + 1) << "other letter case: asked again";

  // A cached name is answered before the call returns.
  char buffer[MAXGETHOSTSTRUCT];
  HANDLE handle = rpc.WSAAsyncGetHostByName(window, kLookupMsg, "Web", buffer, sizeof buffer);
  ASSERT_NE(handle, nullptr);
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wParam, (WPARAM)(uintptr_t)handle);
  EXPECT_EQ(WSAGETASYNCERROR(events[0].lParam), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<hostent*>(buffer)->h_addr_list[0], "\x0a\x01\x02\x03", 4), 0);
  // One too small for the entry hears so instead of reading garbage.
  char small[8];
  ASSERT_NE(rpc.WSAAsyncGetHostByName(window, kLookupMsg, "Web", small, sizeof small), nullptr);
  events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(WSAGETASYNCERROR(events[0].lParam), WSAENOBUFS);

  // Addresses that are not four bytes are refused, and nothing is cached.
  answerWith(kRpcGetHostByName, Msg(kRpcGetHostByName).w(1).raw(hostRecord({std::vector<BYTE>(16, 1)}, 16)));
  EXPECT_EQ(rpc.gethostbyname("six"), nullptr);
  EXPECT_EQ(rpc.WSAGetLastError(), WSANO_DATA);
  EXPECT_EQ(rpc.cachedAddress("six"), nullptr);
}

TEST_F(RoutedSockets, LookupsThroughTheServerAnswerTheirWindow) {
  char buffer[MAXGETHOSTSTRUCT];
  HANDLE first = rpc.WSAAsyncGetHostByName(window, kLookupMsg, "a.example", buffer, sizeof buffer);
  HANDLE second = rpc.WSAAsyncGetHostByName(window, kLookupMsg, "b.example", buffer, sizeof buffer);
  HANDLE third = rpc.WSAAsyncGetHostByName(window, kLookupMsg, "c.example", buffer, sizeof buffer);
  ASSERT_TRUE(first && second && third);
  EXPECT_EQ(sent[0], Out().b(kRpcAsyncGetHostByName).s("a.example").w(WORD((uintptr_t)first)).bytes());
  // The server accepts the first, refuses the second at once.
  deliver(Msg(kRpcAsyncGetHostByName).l(5));
  deliver(Msg(kRpcAsyncGetHostByName).l(0).n(WSAHOST_NOT_FOUND));
  auto events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].wParam, (WPARAM)(uintptr_t)second);
  EXPECT_EQ(WSAGETASYNCERROR(events[0].lParam), WSAHOST_NOT_FOUND);

  deliver(Msg(kRpcLookupDone).w(WORD((uintptr_t)first)).l(0).raw(hostRecord({{10, 9, 9, 9}})));
  events = posted();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(WSAGETASYNCERROR(events[0].lParam), 0);
  EXPECT_EQ(std::memcmp(reinterpret_cast<hostent*>(buffer)->h_addr_list[0], "\x0a\x09\x09\x09", 4), 0);
  EXPECT_NE(rpc.cachedAddress("a.example"), nullptr);

  // A cancelled lookup posts nothing; one the channel loses fails.
  EXPECT_EQ(rpc.WSACancelAsyncRequest(third), 0);
  deliver(Msg(kRpcLookupFailed).w(WORD((uintptr_t)third)).l(WSAMAKEASYNCREPLY(0, WSAHOST_NOT_FOUND)));
  EXPECT_TRUE(posted().empty());
  HANDLE lost = rpc.WSAAsyncGetHostByName(window, kLookupMsg, "d.example", buffer, sizeof buffer);
  SOCKET s = asyncSocket();
  posted();
  conn->abortAllJobs();
  EXPECT_EQ(rpc.job, nullptr);
  events = posted();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].wParam, (WPARAM)(uintptr_t)lost);
  EXPECT_EQ(WSAGETASYNCERROR(events[0].lParam), WSAENETDOWN);
  EXPECT_EQ(events[1].wParam, s);
  EXPECT_EQ(events[1].lParam, WSAMAKESELECTREPLY(FD_CONNECT, WSAENETDOWN));
  EXPECT_EQ(rpc.lookupCount(), 0u);
  // Without a channel calls fail as the network being down.
  EXPECT_EQ(rpc.listen(s, 1), SOCKET_ERROR);
  EXPECT_EQ(rpc.WSAGetLastError(), WSAENETDOWN);
}

}  // namespace
