// tcplink in client mode talking to tcplink in server mode through the
// network manager over loopback, and to peers that break the rules.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/linkmgr/netlib.h"
#include "platform/linkmgr/registry.h"
#include "tests/support/ports.h"
#include "tests/transports/netfixture.h"
#include "platform/winsock/winsock.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"

using namespace nettest;

namespace {

std::string payloadOf(size_t n, int salt) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; i++) s[i] = (char)((i * 31 + (size_t)salt) & 0xff);
  return s;
}

std::string frameOf(const std::string& payload, uint8_t trailer = 0xEA) {
  uint32_t prefix = (uint32_t)payload.size() + 4;
  std::string f(reinterpret_cast<char*>(&prefix), 4);
  return f + payload + (char)trailer;
}

class TcplinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setUpUi();
    WSADATA d;
    WSAStartup(0x0101, &d);
    port = reserved.number();
    ASSERT_NE(port, 0);
    server = makeEndpoint();
    ASSERT_TRUE(registerEndpoint(server, WNET_MODE_SERVER, port, "127.0.0.1"));
  }
  void TearDown() override {
    destroyEndpoints();
    WSACleanup();
    platformResetUi();
  }

  // A client endpoint connected to the server; its connection id and the
  // server's id of the same connection.
  Endpoint* connectClient(DWORD* clientConn, DWORD* serverConn) {
    Endpoint* c = makeEndpoint();
    EXPECT_TRUE(registerEndpoint(c, WNET_MODE_CLIENT, port));
    size_t before = server->calls.size();
    *clientConn = WNetCall(c->handle, 0, "127.0.0.1");
    EXPECT_NE(*clientConn, 0u);
    EXPECT_TRUE(pumpUntil([&] { return server->calls.size() > before; }));
    *serverConn = server->calls.empty() ? 0 : server->calls.back();
    return c;
  }

  // A plain socket connected to the server, as a peer that frames by hand.
  SOCKET rawPeer(DWORD* serverConn) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    size_t before = server->calls.size();
    EXPECT_TRUE(pumpUntil([&] { return server->calls.size() > before; }));
    *serverConn = server->calls.empty() ? 0 : server->calls.back();
    return s;
  }

  // Held while the test runs: the server shares it, nobody else takes it.
  tmtest::ReservedPort reserved;
  WORD port = 0;
  Endpoint* server = nullptr;
};

TEST_F(TcplinkTest, PacketsCrossBothWaysWholeAndInOrder) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  // Sizes around the edges of the frame and of the reader's first buffer.
  const size_t sizes[] = {0, 1, 2, 3, 1019, 1020, 1024, 8000, WNET_PAYLOAD_MAX};
  int salt = 0;
  for (size_t n : sizes) {
    std::string p = payloadOf(n, salt++);
    ASSERT_EQ(WNetSend(client->handle, cc, p.data(), (int)p.size(), 0), 1) << n;
  }
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == std::size(sizes); }));
  salt = 0;
  for (size_t i = 0; i < std::size(sizes); i++) {
    EXPECT_EQ(server->packets[i].conn, sc);
    EXPECT_EQ(server->packets[i].bytes, payloadOf(sizes[i], salt++)) << sizes[i];
  }

  // Many small replies in a burst keep their order.
  for (int i = 0; i < 500; i++) {
    std::string p = "reply " + std::to_string(i);
    ASSERT_EQ(WNetSend(server->handle, sc, p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == 500; }));
  for (int i = 0; i < 500; i++) EXPECT_EQ(client->packets[(size_t)i].bytes, "reply " + std::to_string(i));
}

TEST_F(TcplinkTest, PacketTooLargeForAFrameIsRefusedWithAnError) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  std::string big(WNET_PAYLOAD_MAX + 1, 'z');
  EXPECT_EQ(WNetSend(client->handle, cc, big.data(), (int)big.size(), 0), 0);
  EXPECT_TRUE(TraceLog::contains("WRITE Err:msgLen 32763 exceeds max!"));
  EXPECT_EQ(WNetSend(client->handle, cc, "x", -1, 0), 0);
  EXPECT_EQ(WNetSend(client->handle, 12345, "x", 1, 0), 0);  // no such connection
  // The connection is still good.
  EXPECT_EQ(WNetSend(client->handle, cc, "ok", 2, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  EXPECT_EQ(server->packets[0].bytes, "ok");
}

TEST_F(TcplinkTest, LocalHangupIsSilentThePeerHearsIt) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  WNetHangup(client->handle, cc);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(sc, (DWORD)WNET_HANGUP_CLOSED));
  EXPECT_EQ(WNetSend(client->handle, cc, "x", 1, 0), 0);

  DWORD cc2, sc2;
  connectClient(&cc2, &sc2);
  Endpoint* client2 = connectClient(&cc2, &sc2);
  WNetHangup(server->handle, sc2);
  ASSERT_TRUE(pumpUntil([&] { return client2->hangups.size() == 1; }));
  EXPECT_EQ(client2->hangups[0], std::make_pair(cc2, (DWORD)WNET_HANGUP_CLOSED));
  pumpFor(30);
  EXPECT_TRUE(client->hangups.empty());
  EXPECT_EQ(server->hangups.size(), 1u);
}

TEST_F(TcplinkTest, FramesThatBreakTheRulesCloseTheConnection) {
  struct Case {
    const char* what;
    std::string bytes;
    bool delivered;  // the good frame sent first still arrives
  } cases[] = {
      {"length prefix below 4", std::string("\x03\x00\x00\x00\xEA", 5), true},
      {"length prefix of 0", std::string(4, '\0'), true},
      {"frame longer than the cap", std::string("\xFF\x7F\x00\x00", 4) + std::string(100, 'a'), true},
      {"huge length prefix", std::string("\xFF\xFF\xFF\xFF", 4), true},
  };
  for (auto& c : cases) {
    DWORD sc;
    SOCKET peer = rawPeer(&sc);
    size_t packetsBefore = server->packets.size(), hangupsBefore = server->hangups.size();
    std::string bytes = frameOf("good") + c.bytes;
    send(peer, bytes.data(), (int)bytes.size(), 0);
    ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() > hangupsBefore; })) << c.what;
    EXPECT_EQ(server->hangups.back(), std::make_pair(sc, (DWORD)WNET_HANGUP_BAD_FRAME)) << c.what;
    ASSERT_EQ(server->packets.size(), packetsBefore + 1) << c.what;
    EXPECT_EQ(server->packets.back().bytes, "good");
    char b;
    EXPECT_LE(recv(peer, &b, 1, 0), 0) << c.what;  // the server closed its end
    closesocket(peer);
  }
}

// The length comes from the prefix: a frame that ends in another byte than
// the trailer is delivered like any other.
TEST_F(TcplinkTest, AFrameWithAnotherLastByteIsDelivered) {
  DWORD sc;
  SOCKET peer = rawPeer(&sc);
  size_t packetsBefore = server->packets.size(), hangupsBefore = server->hangups.size();
  std::string bytes = frameOf("abc", 0x00) + frameOf("def");
  send(peer, bytes.data(), (int)bytes.size(), 0);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == packetsBefore + 2; }));
  EXPECT_EQ(server->packets[packetsBefore].bytes, "abc");
  EXPECT_EQ(server->packets[packetsBefore + 1].bytes, "def");
  EXPECT_EQ(server->hangups.size(), hangupsBefore);
  closesocket(peer);
}

TEST_F(TcplinkTest, PacketsTheQueueRefusesEndTheConnectionAndTheWindowHearsItOnce) {
  // Ten packets in one read meet a queue with room for three: those three
  // arrive in order, the rest are not dropped unseen on a live connection,
  // and the window hears that the connection ended once the queue has room.
  DWORD sc;
  SOCKET peer = rawPeer(&sc);
  // Made now, so that the socket the server accepts for it later would take
  // the lowest free id: the ended connection's, were it free already.
  SOCKET caller = socket(AF_INET, SOCK_STREAM, 0);
  size_t before = server->packets.size(), heardBefore = server->heard.size(), callsBefore = server->calls.size();
  platformSetPostLimit(3);
  std::string bytes;
  for (int i = 0; i < 10; i++) bytes += frameOf("p" + std::to_string(i));
  send(peer, bytes.data(), (int)bytes.size(), 0);
  // The server reads in the program's waits: they go on until its end closes.
  ASSERT_TRUE(pumpUntil([&] {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(peer, &readable);
    timeval now{0, 0};
    return select(0, &readable, nullptr, nullptr, &now) == 1;
  }));
  char b;
  EXPECT_LE(recv(peer, &b, 1, 0), 0);  // the server closed its end
  closesocket(peer);

  // A call while the hang-up waits: its notice waits behind it.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int accepted = TraceLog::count("rcvsize=");
  ASSERT_EQ(connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  DWORD start = GetTickCount();
  while (TraceLog::count("rcvsize=") == accepted && GetTickCount() - start < 5000) Sleep(2);
  ASSERT_GT(TraceLog::count("rcvsize="), accepted);
  EXPECT_TRUE(server->hangups.empty());

  platformSetPostLimit(10000);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == callsBefore + 1; }));
  // The new connection carries packets again.
  std::string hello = frameOf("hello");
  send(caller, hello.data(), (int)hello.size(), 0);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == before + 4; }));
  pumpFor(50);  // nothing more comes
  ASSERT_EQ(server->hangups.size(), 1u);
  EXPECT_EQ(server->hangups[0], std::make_pair(sc, (DWORD)WNET_HANGUP_CLOSED));
  EXPECT_EQ(server->heard.substr(heardBefore), "ppphcp");
  for (size_t i = 0; i < 3; i++) {
    EXPECT_EQ(server->packets[before + i].conn, sc);
    EXPECT_EQ(server->packets[before + i].bytes, "p" + std::to_string(i));
  }
  EXPECT_NE(server->calls[callsBefore], sc);  // not the id the window had yet to hear had ended
  EXPECT_EQ(server->packets[before + 3].conn, server->calls[callsBefore]);
  EXPECT_EQ(server->packets[before + 3].bytes, "hello");
  closesocket(caller);
}

TEST_F(TcplinkTest, APacketThatCameWhileTheQueueWasFullArrivesOnceThereIsRoom) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectAReadyNoticeTheQueueRefusedToComeLater(client, server, sc);
}

TEST_F(TcplinkTest, FramesArrivingInPiecesAreDeliveredWhole) {
  DWORD sc;
  SOCKET peer = rawPeer(&sc);
  std::string payload = payloadOf(0x7FFE - 4, 7);  // the largest frame accepted
  std::string bytes = frameOf("first") + frameOf(payload) + frameOf("");
  // The prefix in 2 + 2 bytes, then single bytes, then the rest at once.
  size_t pos = 0;
  auto put = [&](size_t n) {
    send(peer, bytes.data() + pos, (int)n, 0);
    pos += n;
    Sleep(2);
  };
  put(2);
  put(2);
  for (int i = 0; i < 20; i++) put(1);
  put(bytes.size() - pos);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 3; }));
  EXPECT_EQ(server->packets[0].bytes, "first");
  EXPECT_EQ(server->packets[1].bytes, payload);
  EXPECT_EQ(server->packets[2].bytes, "");
  EXPECT_TRUE(server->hangups.empty());
  closesocket(peer);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
}

TEST_F(TcplinkTest, SlowReaderLosesNothingAndWriteTimesOut) {
  DWORD sc;
  SOCKET peer = rawPeer(&sc);
  // Far more than the socket buffers hold while the peer reads nothing.
  const int count = 2000;
  for (int i = 0; i < count; i++) {
    std::string p = payloadOf(8000, i);
    ASSERT_EQ(WNetSend(server->handle, sc, p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([] { return TraceLog::contains("WRITE blocking:"); }));
  std::string got;
  std::vector<char> buf(65536);
  size_t want = (size_t)count * 8005;
  while (got.size() < want) {
    int n = recv(peer, buf.data(), (int)buf.size(), 0);
    ASSERT_GT(n, 0);
    got.append(buf.data(), (size_t)n);
  }
  for (int i = 0; i < count; i++)
    ASSERT_EQ(got.substr((size_t)i * 8005, 8005), frameOf(payloadOf(8000, i))) << i;
  EXPECT_TRUE(server->hangups.empty());

  // Now the peer stops reading for good: past 30 seconds of would-block the
  // connection is closed (the clock is moved, not waited for).
  TraceLog::clear();
  for (int i = 0; i < 3000; i++) WNetSend(server->handle, sc, got.data(), 8000, 0);
  ASSERT_TRUE(pumpUntil([] { return TraceLog::contains("WRITE blocking:"); }));
  // A write that gets through starts the count again, so move it on until
  // a whole blocked run has passed.
  for (int round = 0; round < 50 && server->hangups.empty(); round++) {
    platformShiftTickCount(30001);
    pumpUntil([&] { return server->hangups.size() == 1; }, 200);
  }
  ASSERT_EQ(server->hangups.size(), 1u);
  EXPECT_EQ(server->hangups[0], std::make_pair(sc, (DWORD)WNET_HANGUP_CLOSED));
  EXPECT_TRUE(TraceLog::contains("WRITE blocking timeout:"));
  closesocket(peer);
}

std::string lastBox;
int answerBox(const PlatformModalRequest& r, void*) {
  lastBox = std::string(r.caption ? r.caption : "") + ": " + (r.text ? r.text : "");
  return IDOK;
}

TEST_F(TcplinkTest, UnknownHostFailsTheCallInsteadOfCallingLocalhost) {
  Endpoint* client = makeEndpoint();
  ASSERT_TRUE(registerEndpoint(client, WNET_MODE_CLIENT, port));
  // The server listens on localhost at this very port, so a fallback would connect.
  lastBox.clear();
  platformSetModalHandler(answerBox, nullptr);
  EXPECT_EQ(WNetCall(client->handle, 0, "no-such-host.invalid"), 0u);
  platformSetModalHandler(nullptr, nullptr);
  EXPECT_TRUE(TraceLog::contains("no-such-host.invalid could not be found"));
  EXPECT_EQ(lastBox.rfind("KXTCP Error: ", 0), 0u) << lastBox;
  EXPECT_NE(lastBox.find("no-such-host.invalid could not be found"), std::string::npos) << lastBox;
  EXPECT_EQ(WNetCall(client->handle, 1, "not.a.dotted.address"), 0u);
  EXPECT_EQ(WNetCall(client->handle, 0, ""), 0u);
  pumpFor(30);
  EXPECT_TRUE(server->calls.empty());
  // An address form call and a refused port.
  EXPECT_NE(WNetCall(client->handle, 1, "127.0.0.1"), 0u);
  Endpoint* other = makeEndpoint();
  tmtest::ReservedPort nobody;
  ASSERT_TRUE(registerEndpoint(other, WNET_MODE_CLIENT, nobody.number()));
  EXPECT_EQ(WNetCall(other->handle, 0, "127.0.0.1"), 0u);
  EXPECT_TRUE(TraceLog::contains("Failed to connect to 127.0.0.1, rc=10061"));
}

TEST_F(TcplinkTest, ElevenRegistrantsRunTheTwelfthIsRefused) {
  // The server of the fixture holds one slot.
  std::vector<Endpoint*> clients;
  for (int i = 0; i < 10; i++) {
    clients.push_back(makeEndpoint());
    ASSERT_TRUE(registerEndpoint(clients.back(), WNET_MODE_CLIENT, port)) << i;
  }
  Endpoint* extra = makeEndpoint();
  EXPECT_FALSE(registerEndpoint(extra, WNET_MODE_CLIENT, port));
  EXPECT_TRUE(TraceLog::contains("err:max registrants"));
  EXPECT_FALSE(registerEndpoint(extra, WNET_MODE_CLIENT, port));  // the refusal left nothing behind
  // Stopping one registrant frees its slot and leaves the others working.
  DWORD cc = WNetCall(clients[1]->handle, 0, "127.0.0.1");
  ASSERT_NE(cc, 0u);
  ASSERT_EQ(WNetDeregister(clients[0]->handle, nullptr), 1);
  clients[0]->handle = 0;
  EXPECT_EQ(WNetSend(clients[1]->handle, cc, "still", 5, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  EXPECT_TRUE(registerEndpoint(extra, WNET_MODE_CLIENT, port));
}

TEST_F(TcplinkTest, ClientTableHoldsTenConnections) {
  Endpoint* client = makeEndpoint();
  ASSERT_TRUE(registerEndpoint(client, WNET_MODE_CLIENT, port));
  for (int i = 0; i < 10; i++) EXPECT_NE(WNetCall(client->handle, 0, "127.0.0.1"), 0u) << i;
  EXPECT_EQ(WNetCall(client->handle, 0, "127.0.0.1"), 0u);
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() >= 10; }));
}

TEST_F(TcplinkTest, NotifyWindowStaysUntilTheLastBlockComesBack) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  client->holdBlocks = true;
  WNetSend(server->handle, sc, "held", 4, 0);
  ASSERT_TRUE(pumpUntil([&] { return client->held.size() == 1; }));
  WNetDeregister(client->handle, nullptr);
  WNetDeregister(server->handle, nullptr);
  client->handle = server->handle = 0;
  EXPECT_NE(FindWindowA("WinSockNotify", nullptr), nullptr);
  client->returnHeld();
  EXPECT_EQ(FindWindowA("WinSockNotify", nullptr), nullptr);
  // A registrant started afterwards gets a window to return its blocks to.
  Endpoint* again = makeEndpoint();
  ASSERT_TRUE(registerEndpoint(again, WNET_MODE_SERVER, port, "127.0.0.1"));
  EXPECT_NE(FindWindowA("WinSockNotify", nullptr), nullptr);
}

// Blocks and packet buffers are kept for the next packets, so a block is
// taken back only while it is out: a second return of it is refused.
TEST_F(TcplinkTest, ABlockIsTakenBackOnceAndCarriesALaterPacket) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  client->holdBlocks = true;
  const UINT processed = RegisterWindowMessageA(WMU_PACKET_PROCESSED_NAME);
  WNetSend(server->handle, sc, "first", 5, 0);
  ASSERT_TRUE(pumpUntil([&] { return client->held.size() == 1; }));
  lpPktRcvdParams block = client->held[0];
  client->held.clear();
  EXPECT_EQ(SendMessageA(block->ackWnd, processed, 0, (LPARAM)block), 1);
  EXPECT_EQ(SendMessageA(block->ackWnd, processed, 0, (LPARAM)block), 0);
  WNetSend(server->handle, sc, "second packet", 13, 0);
  ASSERT_TRUE(pumpUntil([&] { return client->held.size() == 1; }));
  EXPECT_EQ(client->held[0], block);
  ASSERT_EQ(client->packets.size(), 2u);
  EXPECT_EQ(client->packets[1].bytes, "second packet");
  client->returnHeld();
}

TEST_F(TcplinkTest, AbortForAllEndsEveryRegistrantWhateverItsId) {
  // Move the manager's ids past the slot numbers.
  Endpoint* scratch = makeEndpoint();
  while (registerEndpoint(scratch, WNET_MODE_CLIENT, port) && scratch->handle <= 11) {
    WNetDeregister(scratch->handle, nullptr);
    scratch->handle = 0;
  }
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  ASSERT_GT(client->handle, 11);
  void* lib = dlopen(TCPLINK_DIR "/tcplink.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(lib, nullptr);
  auto abortAll = reinterpret_cast<WNetAbortFn>(dlsym(lib, "_WNetAbort"));
  auto shutdownFn = reinterpret_cast<WNetShutdownFn>(dlsym(lib, "_WNetShutdown"));
  abortAll(-1, 0);
  EXPECT_EQ(WNetSend(client->handle, cc, "x", 1, 0), 0);
  EXPECT_EQ(shutdownFn(client->handle), -1);
  EXPECT_EQ(shutdownFn(server->handle), -1);
  EXPECT_EQ(FindWindowA("WinSockNotify", nullptr), nullptr);
  dlclose(lib);
}

TEST_F(TcplinkTest, PrioritySettingRaisesTheWorkers) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  DWORD one = 1;
  RegSetValueExA(key, "Priority", 0, REG_DWORD, reinterpret_cast<BYTE*>(&one), sizeof one);
  Endpoint* client = makeEndpoint();
  ASSERT_TRUE(registerEndpoint(client, WNET_MODE_CLIENT, port));
  EXPECT_TRUE(TraceLog::contains(" hi"));
  RegDeleteValueA(key, "Priority");
  RegCloseKey(key);
}

// --- the discussion-server double ---------------------------------------------------------------

// The Python double, started per test as its own process.
class PeerServer {
 public:
  bool start(const char* script) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    // posix_spawn rather than fork: copying a sanitized process is slow.
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> args = {"python3", TESMARIN_PEER_SERVER, "--port", "0"};
    if (script) args.insert(args.end(), {"--script", script});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    out_ = fdopen(fds[0], "r");
    char line[128];
    while (out_ && fgets(line, sizeof line, out_)) {
      unsigned p;
      if (std::sscanf(line, "LISTENING %u", &p) == 1) {
        port = (WORD)p;
        return true;
      }
    }
    return false;
  }
  ~PeerServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_) fclose(out_);
  }
  WORD port = 0;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

bool havePython() { return access(TESMARIN_PEER_SERVER, R_OK) == 0 && system("python3 -c '' 2>/dev/null") == 0; }

class PeerServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!havePython()) GTEST_SKIP() << "python3 or the test server is missing";
    setUpUi();
  }
  void TearDown() override {
    destroyEndpoints();
    platformResetUi();
  }
  Endpoint* call(PeerServer& peer, DWORD* conn) {
    Endpoint* c = makeEndpoint();
    EXPECT_TRUE(registerEndpoint(c, WNET_MODE_CLIENT, peer.port));
    *conn = WNetCall(c->handle, 0, "127.0.0.1");
    EXPECT_NE(*conn, 0u);
    return c;
  }
};

const std::string kVersionPacket("\x7F\x00\x00\x0B\x01", 5);

TEST_F(PeerServerTest, VersionPacketAndKeepAliveAnswer) {
  for (const char* script : {(const char*)nullptr, "split"}) {
    PeerServer peer;
    ASSERT_TRUE(peer.start(script));
    DWORD conn;
    Endpoint* c = call(peer, &conn);
    ASSERT_TRUE(pumpUntil([&] { return c->packets.size() == 1; }));
    EXPECT_EQ(c->packets[0].bytes, kVersionPacket);
    ASSERT_EQ(WNetSend(c->handle, conn, "\x00\x04", 2, 0), 1);
    ASSERT_TRUE(pumpUntil([&] { return c->packets.size() == 2; }));
    EXPECT_EQ(c->packets[1].bytes, std::string("\x00\x03", 2));
    EXPECT_TRUE(c->hangups.empty());
  }
}

TEST_F(PeerServerTest, BrokenFramesFromTheServerEndTheConnection) {
  for (const char* script : {"short-length"}) {
    PeerServer peer;
    ASSERT_TRUE(peer.start(script));
    DWORD conn;
    Endpoint* c = call(peer, &conn);
    ASSERT_TRUE(pumpUntil([&] { return c->hangups.size() == 1; })) << script;
    EXPECT_EQ(c->hangups[0], std::make_pair(conn, (DWORD)WNET_HANGUP_BAD_FRAME)) << "not an orderly close";
    EXPECT_TRUE(c->packets.empty()) << script;
  }
}

}  // namespace
