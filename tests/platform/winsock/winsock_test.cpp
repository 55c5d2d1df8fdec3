/*
 * Runs the platform's Winsock calls over loopback TCP connections: blocking and gathering
 * transfers, error numbers, select, cancelling through a blocking hook, name lookup and
 * notification by window message. Most tests take a connected client and server from the fixture,
 * which brackets a test with WSAStartup and WSACleanup; one plain test runs outside it to see
 * calls refused. Blocking hooks and window procedures are plain functions without a context
 * argument, so they share state with their tests through hookCalls, nest and notes, which a test
 * must reset before it installs the callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "platform/winsock/winsock.h"

namespace {

class WinsockTest : public ::testing::Test {
 protected:
  // 0x0101 asks for version 1.1, the major number in the low byte and the minor in the high one. A
  // fatal failure here keeps the test body from running.
  void SetUp() override {
    WSADATA d;
    ASSERT_EQ(WSAStartup(0x0101, &d), 0);
    EXPECT_EQ(d.wVersion, 0x0101);
  }
  void TearDown() override { WSACleanup(); }

  // A listening socket on a free loopback port.
  SOCKET listener(USHORT* port) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    EXPECT_NE(s, INVALID_SOCKET);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s, 5), 0);
    int len = sizeof a;
    // The bind left sin_port at 0, so the system picked a free port; this call reads back which
    // one. It stays in network byte order.
    EXPECT_EQ(getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    *port = a.sin_port;
    return s;
  }

  // Expects the port as listener gives it, already in network byte order, hence no htons. The raw
  // connect result is returned because some tests expect it to fail.
  int connectTo(SOCKET s, USHORT port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = port;
    return connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }

  // A connected pair: client and accepted server side.
  void pair(SOCKET* client, SOCKET* server) {
    USHORT port;
    SOCKET l = listener(&port);
    *client = socket(AF_INET, SOCK_STREAM, 0);
    // The listen backlog holds the finished connection, so one thread can connect first and accept
    // afterwards. A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(connectTo(*client, port), 0);
    *server = accept(l, nullptr, nullptr);
    ASSERT_NE(*server, INVALID_SOCKET);
    // The accepted socket does not depend on the listener, which can therefore go at once.
    closesocket(l);
  }
};

TEST_F(WinsockTest, BlockingStreamCarriesBytesAndReportsTheEnd) {
  SOCKET c, s;
  pair(&c, &s);
  std::string big(200000, 'x');  // more than the buffers hold: a blocking send waits for the reader
  std::thread reader([&] {
    std::string got;
    char buf[4096];
    int n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, (size_t)n);
    // Zero is the orderly end of the stream; a negative value would mean that the loop stopped on
    // an error instead.
    EXPECT_EQ(n, 0);
    EXPECT_EQ(got, big);
    closesocket(s);
  });
  EXPECT_EQ(send(c, big.data(), (int)big.size(), 0), (int)big.size());
  // Ends the sending direction alone, so the reader drains what is queued and then gets 0. Without
  // it the reader would wait on and the join would not return.
  shutdown(c, SD_SEND);
  reader.join();
  closesocket(c);
}

TEST_F(WinsockTest, GatheringSendWritesTheBuffersInOrder) {
  SOCKET c, s;
  pair(&c, &s);
  std::string head = "HEAD", big(300000, 'b'), tail = "T";
  WSABUF parts[3] = {{(ULONG)head.size(), head.data()}, {(ULONG)big.size(), big.data()},
                     {(ULONG)tail.size(), tail.data()}};
  std::string got;
  std::thread reader([&] {
    char buf[8192];
    int n;
    while ((n = recv(s, buf, sizeof buf, 0)) > 0) got.append(buf, (size_t)n);
  });
  // Blocking: more than the buffers hold, so the send waits for the reader part way.
  DWORD sent = 0;
  // A blocking gather reports the whole count, 4 + 300000 + 1 = 300005, and not just the part the
  // first write took.
  EXPECT_EQ(WSASend(c, parts, 3, &sent, 0, nullptr, nullptr), 0);
  EXPECT_EQ(sent, head.size() + big.size() + tail.size());
  shutdown(c, SD_SEND);
  reader.join();
  // The reader thread fills got without a lock, so it may be compared only after the join.
  EXPECT_EQ(got, head + big + tail);

  // Non-blocking with nobody reading: what the socket takes, then WSAEWOULDBLOCK.
  SOCKET c2, s2;
  pair(&c2, &s2);
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(c2, FIONBIO, &on), 0);
  DWORD total = 0;
  int rc = 0;
  // A partly taken send still returns 0 with the taken bytes in sent, so the loop ends at the
  // first outright refusal. The cap of 1000 turns ends a run that is not refused, and keeps total
  // near 300 million at most, well inside a DWORD.
  for (int i = 0; i < 1000 && rc == 0; i++) {
    rc = WSASend(c2, parts, 3, &sent, 0, nullptr, nullptr);
    if (rc == 0) total += sent;
  }
  EXPECT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  EXPECT_GT(total, 0u);
  // The overlapped form is not offered.
  int dummy;
  EXPECT_EQ(WSASend(c2, parts, 1, &sent, 0, &dummy, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
  for (SOCKET x : {c, s, c2, s2}) closesocket(x);
}

TEST_F(WinsockTest, ErrorsCarryWinsockNumbers) {
  USHORT port;
  SOCKET l = listener(&port);
  // Closing the listener leaves a port number that was just in use but has nobody listening, so
  // the connect below is refused.
  closesocket(l);
  SOCKET c = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  EXPECT_EQ(connectTo(c, port), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
  closesocket(c);

  SOCKET a, b;
  pair(&a, &b);
  ULONG on = 1;
  ASSERT_EQ(ioctlsocket(b, FIONBIO, &on), 0);
  char buf[8];
  EXPECT_EQ(recv(b, buf, sizeof buf, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  // A reset peer: the next send or receive says so.
  linger hard{1, 0};
  // Linger switched on with a zero time makes closesocket send a reset in place of an orderly end;
  // otherwise the peer's recv would return 0.
  setsockopt(a, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  closesocket(a);
  // Lets the reset arrive. The receiving socket is non-blocking, so a recv that came too early
  // would report WSAEWOULDBLOCK.
  Sleep(20);
  int rc = recv(b, buf, sizeof buf, 0);
  EXPECT_EQ(rc, SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
  closesocket(b);

  // The handle is already closed, so a second close must be refused and not reach some other
  // socket.
  EXPECT_EQ(closesocket(b), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

// Stays outside the fixture because it needs the state before a successful WSAStartup.
TEST(WinsockStartup, SocketsNeedStartup) {
  EXPECT_EQ(socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
  EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
  WSADATA d;
  // 0x0001 asks for version 1.0, which is refused; the structure is filled in all the same and
  // names 1.1 as the highest version offered.
  EXPECT_EQ(WSAStartup(0x0001, &d), WSAVERNOTSUPPORTED);
  EXPECT_EQ(d.wHighVersion, 0x0101);
}

TEST_F(WinsockTest, SelectWaitsForReadabilityAndTimesOut) {
  SOCKET c, s;
  pair(&c, &s);
  SOCKET idle = socket(AF_INET, SOCK_STREAM, 0);  // never connected: never ready
  fd_set r;
  FD_ZERO(&r);
  FD_SET(s, &r);
  FD_SET(idle, &r);
  timeval tv{0, 20000};
  EXPECT_EQ(select(0, &r, nullptr, nullptr, &tv), 0);
  // A time-out empties the set, which is why both sockets must be put in again before the next
  // select.
  EXPECT_EQ(r.fd_count, 0u);

  send(c, "hi", 2, 0);
  FD_ZERO(&r);
  FD_SET(s, &r);
  FD_SET(idle, &r);
  // With no time limit this returns only because the two bytes make one socket readable; the idle
  // one must be taken out of the set.
  EXPECT_EQ(select(0, &r, nullptr, nullptr, nullptr), 1);
  EXPECT_TRUE(FD_ISSET(s, &r));
  EXPECT_FALSE(FD_ISSET(idle, &r));

  fd_set w;
  FD_ZERO(&w);
  FD_SET(c, &w);
  EXPECT_EQ(select(0, nullptr, &w, nullptr, &tv), 1);
  closesocket(idle);
  closesocket(c);
  closesocket(s);
}

// An object of the thread made before its first wait is destroyed after
// the wait's kept lists, and may still wait (as static destructors at exit do).
struct WaitsWhenDestroyed {
  SOCKET s = INVALID_SOCKET;
  bool waited = false;
  ~WaitsWhenDestroyed() {
    if (s == INVALID_SOCKET) return;
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{0, 1000};
    // The result is not checked: the point is that this wait, run while the thread is ending,
    // returns at all.
    select(0, &r, nullptr, nullptr, &tv);
  }
};

TEST_F(WinsockTest, AWaitAfterTheThreadsListsAreGoneStillWorks) {
  SOCKET c, s;
  pair(&c, &s);
  std::thread([s] {
    // Thread-local objects are destroyed in reverse order of construction, so this must come
    // before the thread's first select. Below it, the object would go first and the late wait
    // would not be tested.
    static thread_local WaitsWhenDestroyed late;
    late.s = s;
    fd_set r;
    FD_ZERO(&r);
    FD_SET(s, &r);
    timeval tv{0, 1000};
    EXPECT_EQ(select(0, &r, nullptr, nullptr, &tv), 0);
  }).join();
  // The join returns after the thread's own destructors have run, so the socket was still open for
  // the late wait.
  closesocket(c);
  closesocket(s);
}

TEST_F(WinsockTest, ClosingASocketEndsAnotherThreadsWait) {
  SOCKET c, s;
  pair(&c, &s);
  SOCKET idle = socket(AF_INET, SOCK_STREAM, 0);
  // The last error belongs to the thread that got it, so both threads read their own and hand it
  // over here.
  std::atomic<int> selectErr{0}, recvErr{0};
  std::thread waiter([&] {
    fd_set r;
    FD_ZERO(&r);
    FD_SET(idle, &r);
    EXPECT_EQ(select(0, &r, nullptr, nullptr, nullptr), SOCKET_ERROR);
    selectErr = WSAGetLastError();
  });
  std::thread reader([&] {
    char b;
    EXPECT_EQ(recv(s, &b, 1, 0), SOCKET_ERROR);
    recvErr = WSAGetLastError();
  });
  // Gives both threads time to be inside their calls, so that the closes meet waits already under
  // way.
  Sleep(50);
  closesocket(idle);
  closesocket(s);
  waiter.join();
  reader.join();
  EXPECT_EQ(selectErr.load(), WSAENOTSOCK);
  EXPECT_EQ(recvErr.load(), WSAENOTSOCK);
  closesocket(c);
}

std::atomic<int> hookCalls{0};
BOOL cancellingHook() {
  // Cancels in the third round, which also shows that the blocking call keeps calling the hook
  // while it waits.
  if (++hookCalls == 3) WSACancelBlockingCall();
  return FALSE;
}

TEST_F(WinsockTest, BlockingHookRunsAndCanCancel) {
  SOCKET c, s;
  pair(&c, &s);
  hookCalls = 0;
  EXPECT_EQ(WSASetBlockingHook(cancellingHook), nullptr);
  char b;
  // Nobody writes to the peer, so only the hook's cancel can end this recv.
  EXPECT_EQ(recv(s, &b, 1, 0), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEINTR);
  EXPECT_GE(hookCalls.load(), 3);
  EXPECT_FALSE(WSAIsBlocking());
  EXPECT_EQ(WSAUnhookBlockingHook(), 0);
  EXPECT_EQ(WSACancelBlockingCall(), SOCKET_ERROR);  // nothing blocks now
  closesocket(c);
  closesocket(s);
}

// A call started by the hook inside another call: its end, and its cancel,
// leave the outer call blocking; a cancel after it ends the outer call.
struct Nesting {
  SOCKET outerPeer = INVALID_SOCKET;  // writes to what the outer call reads
  SOCKET idle = INVALID_SOCKET;       // what the inner call waits on
  bool cancelInner = false;
  int depth = 0, hookCalls = 0, innerResult = 0, innerError = 0;
  BOOL blockingAfterInner = FALSE;
  int cancelAfterInner = 0;
};
Nesting nest;

// Serves both levels of blocking call. The first call, made by the outer recv, starts a 50 ms
// select; that select calls the hook again with depth at 1, where it either cancels or does
// nothing.
BOOL nestingHook() {
  if (++nest.hookCalls == 400) send(nest.outerPeer, "x", 1, 0);  // never hang the test
  if (nest.depth) {
    if (nest.cancelInner) WSACancelBlockingCall();
    return FALSE;
  }
  // The count, not the depth, keeps later rounds from nesting again, since depth is back at 0 once
  // the inner select has ended.
  if (nest.hookCalls != 1) return FALSE;
  nest.depth++;
  fd_set r;
  FD_ZERO(&r);
  FD_SET(nest.idle, &r);
  timeval tv{0, 50000};
  nest.innerResult = select(0, &r, nullptr, nullptr, &tv);
  // Read straight away, before the calls below can change the thread's last error.
  nest.innerError = nest.innerResult < 0 ? WSAGetLastError() : 0;
  nest.depth--;
  nest.blockingAfterInner = WSAIsBlocking();
  if (nest.cancelInner)
    send(nest.outerPeer, "y", 1, 0);  // the outer call reads on
  else
    nest.cancelAfterInner = WSACancelBlockingCall();
  return FALSE;
}

TEST_F(WinsockTest, NestedBlockingCallsKeepTheirOwnStateAndCancel) {
  struct Case {
    bool cancelInner;
    int innerResult, innerError;
    int outerResult, outerError;
    char outerByte;
  } cases[] = {
      // The inner call times out; the cancel that follows ends the outer one.
      {false, 0, 0, SOCKET_ERROR, WSAEINTR, 0},
      // The inner call is cancelled; the outer one still reads its byte.
      {true, SOCKET_ERROR, WSAEINTR, 1, 0, 'y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cancelInner ? "inner cancelled" : "inner timed out");
    SOCKET a, b;
    pair(&a, &b);
    nest = Nesting{};
    nest.outerPeer = a;
    nest.idle = socket(AF_INET, SOCK_STREAM, 0);
    nest.cancelInner = c.cancelInner;
    // A null result means no hook was left installed, so the unhook at the end of the first case
    // is needed for the second one to pass.
    ASSERT_EQ(WSASetBlockingHook(nestingHook), nullptr);
    char got = 0;
    EXPECT_EQ(recv(b, &got, 1, 0), c.outerResult);
    if (c.outerResult < 0) {
      EXPECT_EQ(WSAGetLastError(), c.outerError);
    }
    EXPECT_EQ(got, c.outerByte);
    EXPECT_EQ(nest.innerResult, c.innerResult);
    EXPECT_EQ(nest.innerError, c.innerError);
    EXPECT_TRUE(nest.blockingAfterInner);
    // Zero in both cases for different reasons: the first stores the cancel's success there, the
    // second leaves the initial value untouched.
    EXPECT_EQ(nest.cancelAfterInner, 0);
    EXPECT_LT(nest.hookCalls, 400);
    EXPECT_FALSE(WSAIsBlocking());
    EXPECT_EQ(WSAUnhookBlockingHook(), 0);
    closesocket(nest.idle);
    closesocket(a);
    closesocket(b);
  }
}

TEST_F(WinsockTest, NamesAndAddresses) {
  struct {
    const char* text;
    ULONG addr;
  } cases[] = {
      {"127.0.0.1", htonl(0x7f000001)},
      {"10.1.2.3", htonl(0x0a010203)},
      {"1.2.3", htonl(0x01020003)},  // the short forms fill from the right
      {"not an address", INADDR_NONE},
      {"", INADDR_NONE},
  };
  for (auto& c : cases) EXPECT_EQ(inet_addr(c.text), c.addr) << c.text;
  in_addr in;
  // Byte by byte, c0 a8 00 01 is 192.168.0.1.
  in.s_addr = htonl(0xc0a80001);
  EXPECT_STREQ(inet_ntoa(in), "192.168.0.1");

  hostent* h = gethostbyname("localhost");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->h_addrtype, AF_INET);
  EXPECT_EQ(h->h_length, 4);
  ULONG a;
  // h_addr is a char pointer with no promised alignment, so the address is copied out and not read
  // through a cast.
  std::memcpy(&a, h->h_addr, 4);
  EXPECT_EQ(a, htonl(INADDR_LOOPBACK));
  EXPECT_EQ(gethostbyname("no-such-host.invalid"), nullptr);
  EXPECT_EQ(WSAGetLastError(), WSAHOST_NOT_FOUND);

  servent* se = getservbyname("ftp", "tcp");
  ASSERT_NE(se, nullptr);
  EXPECT_EQ((USHORT)se->s_port, htons(21));
  EXPECT_EQ(getservbyname("no-such-service", "tcp"), nullptr);
  protoent* pe = getprotobyname("tcp");
  ASSERT_NE(pe, nullptr);
  EXPECT_EQ(pe->p_proto, IPPROTO_TCP);
}

// --- asynchronous notification through the message queue ---------------------------------------

struct Note {
  SOCKET s;
  int event;
  int error;
};
std::vector<Note> notes;
const UINT kSockMsg = WM_USER + 41;

// The message carries the socket in wParam, and the event and error packed into lParam.
LRESULT recordProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kSockMsg) {
    notes.push_back(Note{(SOCKET)w, WSAGETSELECTEVENT(l), WSAGETSELECTERROR(l)});
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Dispatches messages until done() holds, and returns false if ms passes first. The test comes
// before each message, so later ones stay queued. With a predicate that is always false it simply
// pumps for ms, which shows that nothing more arrives.
template <typename P>
bool pumpUntil(P done, DWORD ms = 3000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    // The unsigned difference stays right when the tick count wraps past zero.
    if (GetTickCount() - start > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

int countOf(int event) {
  int n = 0;
  for (auto& x : notes) n += x.event == event;
  return n;
}

TEST_F(WinsockTest, AsyncSelectPostsAcceptReadAndCloseInOrder) {
  platformResetUi();
  notes.clear();
  WNDCLASSA wc{};
  wc.lpfnWndProc = recordProc;
  wc.lpszClassName = "SockRecorder";
  ASSERT_TRUE(RegisterClassA(&wc));
  HWND hwnd = CreateWindowExA(0, "SockRecorder", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);

  USHORT port;
  SOCKET l = listener(&port);
  ASSERT_EQ(WSAAsyncSelect(l, hwnd, kSockMsg, FD_ACCEPT), 0);
  SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(connectTo(c, port), 0);
  ASSERT_TRUE(pumpUntil([] { return countOf(FD_ACCEPT) == 1; }));
  SOCKET s = accept(l, nullptr, nullptr);
  ASSERT_NE(s, INVALID_SOCKET);

  ASSERT_EQ(WSAAsyncSelect(s, hwnd, kSockMsg, FD_READ | FD_CLOSE), 0);
  send(c, "abcdef", 6, 0);
  closesocket(c);
  // FD_READ comes once until recv takes some; it comes again while bytes
  // remain; FD_CLOSE only after the last byte was read.
  ASSERT_TRUE(pumpUntil([] { return countOf(FD_READ) == 1; }));
  pumpUntil([] { return false; }, 60);
  EXPECT_EQ(countOf(FD_READ), 1);
  EXPECT_EQ(countOf(FD_CLOSE), 0);
  char buf[4];
  // Takes 3 of the 6 bytes, which arms FD_READ again for the rest while the close still has to
  // wait.
  EXPECT_EQ(recv(s, buf, 3, 0), 3);
  ASSERT_TRUE(pumpUntil([] { return countOf(FD_READ) == 2; }));
  EXPECT_EQ(countOf(FD_CLOSE), 0);
  EXPECT_EQ(recv(s, buf, 3, 0), 3);
  ASSERT_TRUE(pumpUntil([] { return countOf(FD_CLOSE) == 1; }));
  EXPECT_EQ(notes.back().error, 0);
  EXPECT_EQ(notes.back().s, s);
  pumpUntil([] { return false; }, 60);
  EXPECT_EQ(countOf(FD_CLOSE), 1);

  // A non-blocking connect reports its end with FD_CONNECT.
  SOCKET c2 = socket(AF_INET, SOCK_STREAM, 0);
  // WSAAsyncSelect also makes the socket non-blocking, so the connect below returns at once with
  // WSAEWOULDBLOCK.
  ASSERT_EQ(WSAAsyncSelect(c2, hwnd, kSockMsg, FD_CONNECT), 0);
  EXPECT_EQ(connectTo(c2, port), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEWOULDBLOCK);
  ASSERT_TRUE(pumpUntil([] { return countOf(FD_CONNECT) == 1; }));
  EXPECT_EQ(notes.back().error, 0);

  closesocket(c2);
  closesocket(s);
  closesocket(l);
  DestroyWindow(hwnd);
  platformResetUi();
}

}  // namespace
