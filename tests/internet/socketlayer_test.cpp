/*
 * Checks the socket layer from address text up to live connections: conversion, start-up, the
 * choice between a local and a routed implementation, host entries and asynchronous lookups. Tests
 * that switch layers put counting implementations behind localWinsock and setRoutedWinsock, set
 * appearancePrefs.tunnel and call selectWinsockImplementation, which updates socketLayer. These
 * settings are process-wide, so such tests save the old values and restore them at the end.
 * Connections and lookups answer while messages are pumped, so their tests pump until a recorder
 * has what it waits for.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internet/ftpclient.h"
#include "internet/localwinsock.h"
#include "items/socketchoice.h"
#include "internet/tcp.h"
#include "platform/winsock/asynchost.h"
#include "items/appearance.h"
#include "tests/internet/webfixture.h"

namespace {

// The web protocols follow the socket layer chosen, as the program sets up.
[[maybe_unused]] const bool layerChoiceInstalled = (installSocketLayerChoice(), true);

TEST(SocketLayer, InetAddrTakesOnlyFourDecimalParts) {
  struct Case {
    const char* text;
    ULONG hostOrder;  // INADDR_NONE: rejected
  } cases[] = {
      {"10.0.0.1", 0x0A000001}, {"127.000.000.001", 0x7F000001}, {"0.0.0.0", 0},
      {"255.255.255.255", INADDR_NONE}, {"256.1.1.1", INADDR_NONE}, {"300.1.1.1", INADDR_NONE},
      {"1.2.3", INADDR_NONE}, {"1.2.3.4.", INADDR_NONE}, {"1.2.3.4x", INADDR_NONE}, {".1.2.3", INADDR_NONE},
      {"1..2.3", INADDR_NONE}, {"", INADDR_NONE}, {"99999999999.1.1.1", INADDR_NONE},
  };
  for (const Case& c : cases) {
    ULONG got = localWinsock->inet_addr(c.text);
    if (c.hostOrder == INADDR_NONE) {
      EXPECT_EQ(got, INADDR_NONE) << c.text;
    } else {
      EXPECT_EQ(localWinsock->ntohl(got), c.hostOrder) << c.text;
    }
  }
  ULONG a = localWinsock->inet_addr("10.0.0.1");
  // A byte-order mistake shared by inet_addr and ntohl would cancel out in the loop above, so the
  // raw bytes are compared too.
  EXPECT_EQ(std::memcmp(&a, "\x0a\x00\x00\x01", 4), 0);  // network order in memory
}

TEST(SocketLayer, InetNtoaSharesOneBuffer) {
  in_addr a, b;
  std::memcpy(&a.s_addr, "\xc0\xa8\x01\x14", 4);
  std::memcpy(&b.s_addr, "\x0a\x00\x00\x01", 4);
  char* first = wsInetNtoa(a);
  EXPECT_STREQ(first, "192.168.1.20");
  char* second = wsInetNtoa(b);
  // Both calls hand back the same pointer, so the second overwrites the first text: a caller must
  // copy a result before converting another address.
  EXPECT_EQ(first, second);
  EXPECT_STREQ(first, "10.0.0.1");
}

// An implementation that counts its start-ups.
class CountingLayer : public LocalWinsock {
 public:
  bool init() override {
    inits++;
    // With canInit false the && stops here, so the base class init is not run.
    return canInit && LocalWinsock::init();
  }
  int WSAStartup(WORD version, WSADATA* data) override {
    startups++;
    lastVersion = version;
    return LocalWinsock::WSAStartup(version, data);
  }
  BOOL WSAIsBlocking() override {
    blockingAsked++;
    return FALSE;
  }
  // The count tells which of two layers carried a connection's bytes.
  int recv(SOCKET s, char* buf, int length, int flags) override {
    recvs++;
    return LocalWinsock::recv(s, buf, length, flags);
  }
  int inits = 0, startups = 0, blockingAsked = 0, recvs = 0;
  WORD lastVersion = 0;
  bool canInit = true;
};

TEST(SocketLayer, StartupRunsOncePerImplementationAndFollowsTheTunnelChoice) {
  CountingLayer local, routed;
  WinsockInterface* savedLocal = localWinsock;
  localWinsock = &local;
  const int savedTunnel = appearancePrefs.tunnel;
  appearancePrefs.tunnel = 0;
  selectWinsockImplementation();
  EXPECT_EQ(socketLayer, &local);

  EXPECT_FALSE(wsIsBlocking());  // not started: nothing is asked
  EXPECT_EQ(local.blockingAsked, 0);
  // A refused init must make wsStartup fail without being remembered as a start. The count of 1
  // below covers all three calls: the refused one, the one that starts the layer and the repeat
  // that finds it started.
  local.canInit = false;
  EXPECT_FALSE(wsStartup());
  local.canInit = true;
  EXPECT_TRUE(wsStartup());
  EXPECT_TRUE(wsStartup());
  EXPECT_EQ(local.startups, 1);
  // Winsock puts the major version in the low byte and the minor in the high byte, so this is a
  // request for 1.1.
  EXPECT_EQ(local.lastVersion, 0x0101);

  // The routed layer is not there: nothing starts; once it is, it starts.
  appearancePrefs.tunnel = 1;
  // The local layer has already started, yet that does not count for the routed choice: start-up
  // is tracked per implementation.
  selectWinsockImplementation();
  EXPECT_FALSE(wsStartup());
  // Installing the routed layer takes effect at once because the tunnel is already chosen; no
  // further selectWinsockImplementation call is needed.
  setRoutedWinsock(&routed);
  EXPECT_EQ(socketLayer, &routed);
  EXPECT_TRUE(wsStartup());
  EXPECT_EQ(routed.startups, 1);
  EXPECT_EQ(local.startups, 1);

  // Both layers live on this stack frame, so the globals must let go of them before the test
  // returns. The last select comes after localWinsock is restored, or socketLayer would keep
  // pointing at the dead object.
  setRoutedWinsock(nullptr);
  appearancePrefs.tunnel = savedTunnel;
  localWinsock = savedLocal;
  selectWinsockImplementation();
}

class Recorder : public TcpAsyncConnection {
 public:
  using TcpAsyncConnection::TcpAsyncConnection;
  void onConnected() override { connected = true; }
  // TCP may deliver the bytes in several pieces, so they are appended by count and not treated as
  // a terminated string.
  void onData(const char* bytes, int n) override { got.append(bytes, (size_t)n); }
  void onClosed() override { closed = true; }
  void onError(int code) override { error = code; }
  bool connected = false, closed = false;
  // Starts at -1 so that a reported code of 0 still ends the wait for "connected or failed".
  int error = -1;
  std::string got;
};

// A switch of layers leaves running connections on theirs; the FTP session
// (whose sockets belong to the old layer) closes.
TEST(SocketLayer, ConnectionsKeepTheirLayerAcrossASwitch) {
  CountingLayer local, routed;
  WinsockInterface* savedLocal = localWinsock;
  localWinsock = &local;
  const int savedTunnel = appearancePrefs.tunnel;
  appearancePrefs.tunnel = 0;
  selectWinsockImplementation();
  setRoutedWinsock(&routed);

  ASSERT_TRUE(wsStartup());
  SOCKET l = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(::listen(l, 1), 0);
  // Binding with port 0 let the system pick a free port; getsockname reads it back for the client
  // to call.
  int len = sizeof a;
  ASSERT_EQ(::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len), 0);

  Recorder c("127.0.0.1", ::ntohs(a.sin_port));
  // The connection starts under the local layer and the switch comes before any messages are
  // pumped, so connecting and receiving both happen after the change.
  c.start();
  ftpConnection = new FtpSession;
  appearancePrefs.tunnel = 1;
  selectWinsockImplementation();
  EXPECT_EQ(ftpConnection, nullptr);
  ASSERT_TRUE(webtest::pumpUntil([&] { return c.connected || c.error >= 0; }));
  SOCKET s = ::accept(l, nullptr, nullptr);
  ASSERT_NE(s, INVALID_SOCKET);
  ::send(s, "hello", 5, 0);
  ::closesocket(s);
  // The peer closes right after sending, so waiting for the close rather than for the first data
  // makes sure the whole text has arrived.
  ASSERT_TRUE(webtest::pumpUntil([&] { return c.closed; }));
  EXPECT_EQ(c.got, "hello");
  EXPECT_GT(local.recvs, 0);
  EXPECT_EQ(routed.recvs, 0);
  EXPECT_EQ(routed.startups, 0);
  ::closesocket(l);

  setRoutedWinsock(nullptr);
  appearancePrefs.tunnel = savedTunnel;
  selectWinsockImplementation();
  localWinsock = savedLocal;
  selectWinsockImplementation();
}

TEST(SocketLayer, HostEntriesArePackedIntoTheCallersBuffer) {
  const ULONG addrs[3] = {0x0100007f, 0x0200007f, 0x0300007f};
  // The start of the buffer is read as a hostent, which holds pointers, so it must be aligned for
  // them.
  alignas(8) char buf[1024];
  int used = packHostEntry("three.example", addrs, 3, buf, sizeof buf);
  ASSERT_GT(used, 0);
  hostent* h = reinterpret_cast<hostent*>(buf);
  EXPECT_STREQ(h->h_name, "three.example");
  EXPECT_EQ(h->h_length, 4);
  EXPECT_EQ(h->h_aliases[0], nullptr);
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(h->h_addr_list[i], nullptr);
    // The pointers must lead into the used part of the caller's buffer, so that the entry stays
    // valid without the input array.
    EXPECT_GE(h->h_addr_list[i], buf);
    EXPECT_LT(h->h_addr_list[i], buf + used);
    EXPECT_EQ(std::memcmp(h->h_addr_list[i], &addrs[i], 4), 0);
  }
  EXPECT_EQ(h->h_addr_list[3], nullptr);

  // Too small for all: the addresses that fit; too small for one: the size needed.
  int two = packHostEntry("three.example", addrs, 3, buf, used - 1);
  // One byte too few costs a whole address: the call still succeeds, and the list ends after two
  // entries.
  ASSERT_GT(two, 0);
  EXPECT_EQ(h->h_addr_list[2], nullptr);
  EXPECT_LT(packHostEntry("three.example", addrs, 3, buf, 40), 0);
}

TEST(SocketLayer, PickHostAddressTakesEveryAddressInTurn) {
  ULONG addrs[3] = {1, 2, 3};
  char* list[4] = {reinterpret_cast<char*>(&addrs[0]), reinterpret_cast<char*>(&addrs[1]),
                   reinterpret_cast<char*>(&addrs[2]), nullptr};
  hostent h{};
  h.h_addr_list = list;
  // The turn outlasts a call, so it is reset to make the sequence start at the first address
  // whatever ran before.
  resetHostAddressTurn();
  std::vector<ULONG> got;
  for (int i = 0; i < 6; ++i) got.push_back(*pickHostAddress(&h));
  EXPECT_EQ(got, (std::vector<ULONG>{1, 2, 3, 1, 2, 3}));
  // The list now has one entry, and the turn carried over from the longer list must still land
  // inside it.
  list[1] = nullptr;
  EXPECT_EQ(*pickHostAddress(&h), 1u);
  list[0] = nullptr;
  EXPECT_EQ(pickHostAddress(&h), nullptr);
}

TEST(SocketLayer, EscapeUrlTextAndNumericHosts) {
  EXPECT_EQ(std::string(escapeUrlText("A \xe9~")), "A%20%e9%7e");
  // A percent sign passes unchanged, so text that is already escaped is not escaped twice.
  EXPECT_EQ(std::string(escapeUrlText("\t%/?")), "%09%/?");
  // The check looks at the characters, not at whether the address is valid: digits and dots, or
  // nothing at all, count as numeric even where inet_addr rejects them.
  for (const char* h : {"", "1.2.3.4", "1.2.3", "300.1.1.1", "..."}) EXPECT_TRUE(isNumericHost(h)) << h;
  for (const char* h : {"localhost", "1.2.3.4a", "::1"}) EXPECT_FALSE(isNumericHost(h)) << h;
}

// --- the resolver ---------------------------------------------------------------------------

struct LookupNote {
  WPARAM handle;
  int length;
  int error;
};
// File-wide because the window procedure is a plain function that receives no pointer to the test.
std::vector<LookupNote> lookupNotes;

LRESULT CALLBACK lookupProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_USER + 7) {
    // The message carries the request handle in wParam; lParam packs the buffer length in its low
    // word and the error in its high word.
    lookupNotes.push_back({w, (int)WSAGETASYNCBUFLEN(l), (int)WSAGETASYNCERROR(l)});
    return 0;
  }
  return DefWindowProcA(hwnd, msg, w, l);
}

TEST(SocketLayer, AsyncLookupsAnswerCancelAndFail) {
  // A window class name can be registered once per process, so a repeated run of the test must not
  // try again.
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc{};
    wc.lpfnWndProc = lookupProc;
    wc.lpszClassName = "LookupRecorder";
    registered = RegisterClassA(&wc) != 0;
  }
  HWND hwnd = CreateWindowExA(0, "LookupRecorder", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  lookupNotes.clear();
  // Static storage keeps the buffers alive if an ASSERT leaves the test while a lookup is still
  // due to write into one.
  alignas(8) static char buf[MAXGETHOSTSTRUCT], unused[MAXGETHOSTSTRUCT], bad[MAXGETHOSTSTRUCT];
  HANDLE h = WSAAsyncGetHostByName(hwnd, WM_USER + 7, "localhost", buf, sizeof buf);
  ASSERT_NE(h, nullptr);
  HANDLE cancelled = WSAAsyncGetHostByName(hwnd, WM_USER + 7, "localhost", unused, sizeof unused);
  ASSERT_NE(cancelled, nullptr);
  std::memset(unused, 0x5a, sizeof unused);
  // The answer may beat the cancel. If the cancel succeeds, two notes are expected and the filled
  // buffer must stay as it is; otherwise the third note arrives as well.
  const bool cancelledInTime = WSACancelAsyncRequest(cancelled) == 0;
  HANDLE unknown = WSAAsyncGetHostByName(hwnd, WM_USER + 7, "no-such-host.invalid", bad, sizeof bad);
  ASSERT_NE(unknown, nullptr);
  ASSERT_TRUE(webtest::pumpUntil([&] { return lookupNotes.size() >= (cancelledInTime ? 2u : 3u); }));
  // The condition is never true, so this pumps for the full 100 ms to let a wrongly sent answer to
  // the cancelled request show up.
  webtest::pumpUntil([] { return false; }, 100);
  for (const LookupNote& n : lookupNotes) {
    if (cancelledInTime) {
      EXPECT_NE(n.handle, (WPARAM)cancelled);
    }
    if (n.handle == (WPARAM)h) {
      EXPECT_EQ(n.error, 0);
      hostent* e = reinterpret_cast<hostent*>(buf);
      ASSERT_NE(e->h_addr_list[0], nullptr);
      EXPECT_EQ(std::memcmp(e->h_addr_list[0], "\x7f\x00\x00\x01", 4), 0);
    } else if (n.handle == (WPARAM)unknown) {
      // Resolvers differ in how they report an unknown name, so the whole run of host lookup
      // errors is accepted.
      EXPECT_GE(n.error, WSAHOST_NOT_FOUND);
      EXPECT_LE(n.error, WSANO_DATA);
    }
  }
  if (cancelledInTime) {
    EXPECT_EQ(unused[0], 0x5a);  // nothing written after a cancel
  }
  EXPECT_EQ(WSACancelAsyncRequest(h), SOCKET_ERROR);  // already answered
  DestroyWindow(hwnd);
}

}  // namespace
