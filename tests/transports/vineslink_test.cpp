// vineslink client and server registrants over the Vines emulation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/linkmgr/netlib.h"
#include "platform/vines/vnsapi.h"
#include "tests/support/temp_home.h"
#include "tests/transports/netfixture.h"

using namespace nettest;

namespace {

// Runs a server and one or more clients in one process against an emulated Vines segment kept in a
// temporary directory. SetUp leaves one server listening under kService, and connectClient adds a
// client and returns the connection number each side uses. Calls, packets and hangups pile up in
// each endpoint's lists, so the tests pump until a list reaches an expected size and only then
// read it. Framing is checked through the trace text, and one test speaks to the server over a raw
// socket to send what a client would not.
constexpr char kService[] = "Tesmarin@Servers@Org";

class VineslinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    segment_ = tmtest::makeTempDir("vines-segment");
    setenv("TESMARIN_NET_SEGMENT", segment_.c_str(), 1);
    setUpUi();
    server = makeEndpoint();
    ASSERT_TRUE(registerOn(server, WNET_TYPE_VINES, WNET_MODE_SERVER, 0, kService));
  }
  // Endpoints go first, while the UI and the segment directory they were registered with still
  // exist.
  void TearDown() override {
    destroyEndpoints();
    platformResetUi();
    tmtest::removeTree(segment_);
  }
  // Uses EXPECT rather than ASSERT because gtest's ASSERT macros need a function returning void; a
  // failed call therefore still returns, with 0 in the connection numbers that were not obtained.
  Endpoint* connectClient(DWORD* clientConn, DWORD* serverConn) {
    Endpoint* c = makeEndpoint();
    EXPECT_TRUE(registerOn(c, WNET_TYPE_VINES, WNET_MODE_CLIENT, 0));
    // The list also holds earlier clients' calls, so arrival is judged by growth, and the newest
    // entry is this client's connection.
    size_t before = server->calls.size();
    *clientConn = WNetCall(c->handle, 0, kService);
    EXPECT_NE(*clientConn, 0u);
    EXPECT_TRUE(pumpUntil([&] { return server->calls.size() > before; }));
    *serverConn = server->calls.empty() ? 0 : server->calls.back();
    return c;
  }

  std::string segment_;
  Endpoint* server = nullptr;
};

TEST_F(VineslinkTest, MessagesCrossInPiecesOfAtMost5800Bytes) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  // The sizes straddle the piece limit. With 5 bytes of framing, 5795 fills one piece of 5800
  // exactly, 5796 spills one byte into a second, and 6000 makes 6005, split as 5800 + 205, the two
  // lengths sought in the trace below. Size 0 must still arrive as a packet.
  const size_t sizes[] = {0, 5795, 5796, 6000, WNET_PAYLOAD_MAX};
  for (size_t i = 0; i < std::size(sizes); i++) {
    std::string p(sizes[i], (char)('a' + i));
    ASSERT_EQ(WNetSend(client->handle, cc, p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == std::size(sizes); }));
  for (size_t i = 0; i < std::size(sizes); i++) EXPECT_EQ(server->packets[i].bytes, std::string(sizes[i], (char)('a' + i)));
  EXPECT_TRUE(TraceLog::contains("len=5800"));
  EXPECT_TRUE(TraceLog::contains("len=205"));
  for (int i = 0; i < 100; i++) {
    std::string p = "reply " + std::to_string(i);
    ASSERT_EQ(WNetSend(server->handle, sc, p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == 100; }));
  EXPECT_EQ(client->packets[99].bytes, "reply 99");

  WNetHangup(client->handle, cc);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(sc, (DWORD)WNET_HANGUP_CLOSED));
  // The side that hangs up gets no notice of its own; only the peer hears of it.
  EXPECT_TRUE(client->hangups.empty());
}

TEST_F(VineslinkTest, AHangupRightAfterAStreamOfSendsComesAfterEveryPacket) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectHangupAfterAStreamOfSends(client, cc, server, sc);
}

TEST_F(VineslinkTest, APacketTheFullQueueRefusesEndsTheConnectionAndBothEndsHearItOnce) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectARefusedPacketToEndTheConnectionOnce(client, cc, server, sc, {"typ=3"}, true);
}

TEST_F(VineslinkTest, APacketThatCameWhileTheQueueWasFullArrivesOnceThereIsRoom) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectAReadyNoticeTheQueueRefusedToComeLater(client, server, sc);
}

TEST_F(VineslinkTest, UnknownNamesFailTheCallAndTheServiceStart) {
  Endpoint* client = makeEndpoint();
  ASSERT_TRUE(registerOn(client, WNET_TYPE_VINES, WNET_MODE_CLIENT, 0));
  EXPECT_EQ(WNetCall(client->handle, 0, "Nobody@Servers@Org"), 0u);
  EXPECT_TRUE(TraceLog::contains("Failed to connect to Nobody@Servers@Org, rc=1025"));
  Endpoint* other = makeEndpoint();
  EXPECT_FALSE(registerOn(other, WNET_TYPE_VINES, WNET_MODE_SERVER, 0, "not-a-streettalk-name"));
  EXPECT_TRUE(TraceLog::contains("[Vines] Failed to start service,rc=1025 unknown name."));
  // The failed start took nothing from the running ones.
  DWORD cc, sc;
  connectClient(&cc, &sc);
}

TEST_F(VineslinkTest, OneRegistrantStoppingLeavesTheOthersTheSocket) {
  DWORD c1, s1, c2, s2;
  Endpoint* first = connectClient(&c1, &s1);
  Endpoint* second = connectClient(&c2, &s2);
  WNetDeregister(first->handle, nullptr);
  // The number is dead once deregistered, so it is cleared before TearDown handles this endpoint.
  first->handle = 0;
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0].first, s1);
  ASSERT_EQ(WNetSend(second->handle, c2, "alive", 5, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  // An existing connection surviving is not enough: the remaining client must also be able to
  // place a new call.
  EXPECT_NE(WNetCall(second->handle, 0, kService), 0u);
}

TEST_F(VineslinkTest, ABadFrameEndsItsConnectionOnly) {
  DWORD cc, sc, cc2, sc2;
  Endpoint* client = connectClient(&cc, &sc);
  connectClient(&cc2, &sc2);
  // A raw SPP peer: a length prefix below 4.
  int raw;
  VNS_PORT mine;
  ASSERT_EQ(VnsOpenSocket(&raw, 3, 2, -1, &mine, 0), 0);
  VNS_EVENT e{};
  int status;
  ASSERT_EQ(VnsGetSppPort(kService, &e.port, &status), 0);
  e.socket = raw;
  e.type = VNS_EVENT_CONNECT;
  ASSERT_EQ(VnsSocketSend(&e), 0);
  // Two clients are already connected, so the raw peer is the third call and its connection is
  // calls[2].
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 3; }));
  // The explicit length keeps the three zero bytes, which would otherwise end the string after the
  // first. Read as little-endian, the prefix is 3, less than its own 4 bytes.
  std::string bad("\x03\x00\x00\x00", 4);
  e.type = VNS_EVENT_DATA;
  e.data = reinterpret_cast<BYTE*>(bad.data());
  e.size = (int)bad.size();
  ASSERT_EQ(VnsSocketSend(&e), 0);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(server->calls[2], (DWORD)WNET_HANGUP_CLOSED));
  VnsCloseSocket(raw);
  ASSERT_EQ(WNetSend(client->handle, cc, "ok", 2, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  // Destroyed early to check that the notification window goes with the last registrant; TearDown
  // calls this again.
  destroyEndpoints();
  EXPECT_EQ(FindWindowA("VinesNotify", nullptr), nullptr);
}

}  // namespace
