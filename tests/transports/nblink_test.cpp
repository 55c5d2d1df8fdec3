// nblink client and server registrants over the NetBIOS emulation, and a
// raw NetBIOS peer of the test's own that sends pieces as it likes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/linkmgr/netlib.h"
#include "platform/netbios/netbios.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/support/temp_home.h"
#include "tests/transports/netfixture.h"

using namespace nettest;

namespace {

std::string lastBox;
int answerBox(const PlatformModalRequest& r, void*) {
  lastBox = std::string(r.caption ? r.caption : "") + ": " + (r.text ? r.text : "");
  return IDOK;
}

// A NetBIOS name is NCBNAMSZ bytes filled up with spaces and has no terminator. The text may be no
// longer than that, since all of it is copied.
void pad(UCHAR out[NCBNAMSZ], const char* text) {
  std::memset(out, ' ', NCBNAMSZ);
  std::memcpy(out, text, std::strlen(text));
}

// The prefix is the payload's size plus 4, and the trailer byte follows the payload: "first" gives
// prefix 9 and 10 bytes in all.
std::string frameOf(const std::string& payload) {
  uint32_t prefix = (uint32_t)payload.size() + 4;
  return std::string(reinterpret_cast<char*>(&prefix), 4) + payload + '\xEA';
}

// A NetBIOS session of the test's own on adapter 1, sending raw pieces.
struct RawPeer {
  // The command carries no ASYNCH flag, so Netbios returns when the name is added or refused. A
  // constructor can't return that outcome, so the test reads it from added before it calls.
  explicit RawPeer(const char* name) {
    pad(own, name);
    NCB n{};
    n.ncb_command = NCBADDNAME;
    n.ncb_lana_num = 1;
    std::memcpy(n.ncb_name, own, NCBNAMSZ);
    added = Netbios(&n) == NRC_GOODRET;
  }
  ~RawPeer() {
    NCB n{};
    // The session is hung up before its name is deleted. Without a session lsn is still 0 and just
    // the name goes.
    if (lsn) {
      n.ncb_command = NCBHANGUP;
      n.ncb_lana_num = 1;
      n.ncb_lsn = lsn;
      Netbios(&n);
    }
    n = NCB{};
    n.ncb_command = NCBDELNAME;
    n.ncb_lana_num = 1;
    std::memcpy(n.ncb_name, own, NCBNAMSZ);
    Netbios(&n);
  }
  // Waits until the call is answered or fails. The session number is kept because send and the
  // destructor need it; on failure lsn stays as it was.
  bool call(const char* remote) {
    NCB n{};
    n.ncb_command = NCBCALL;
    n.ncb_lana_num = 1;
    std::memcpy(n.ncb_name, own, NCBNAMSZ);
    pad(n.ncb_callname, remote);
    if (Netbios(&n) != NRC_GOODRET) return false;
    lsn = n.ncb_lsn;
    return true;
  }
  // One call sends one NetBIOS message, and the piece need not match a frame. ncb_length is a
  // WORD, so a piece can hold at most 65535 bytes.
  bool send(const std::string& piece) {
    NCB n{};
    n.ncb_command = NCBSEND;
    n.ncb_lana_num = 1;
    n.ncb_lsn = lsn;
    n.ncb_buffer = reinterpret_cast<UCHAR*>(const_cast<char*>(piece.data()));
    n.ncb_length = (WORD)piece.size();
    return Netbios(&n) == NRC_GOODRET;
  }
  UCHAR own[NCBNAMSZ];
  UCHAR lsn = 0;
  bool added = false;
};

// Gives a test a server named TESMARIN on a network segment of its own, with modal boxes answered
// by answerBox; connectClient adds clients to it. What the server hears reaches its lists while
// the test's thread pumps messages, so tests wait with pumpUntil before they look.
class NblinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    segment_ = tmtest::makeTempDir("nb-segment");
    setenv("TESMARIN_NET_SEGMENT", segment_.c_str(), 1);
    setUpUi();
    lastBox.clear();
    platformSetModalHandler(answerBox, nullptr);
    server = makeEndpoint();
    ASSERT_TRUE(registerOn(server, WNET_TYPE_NETBIOS, WNET_MODE_SERVER, 0, "TESMARIN"));
  }
  void TearDown() override {
    // The endpoints go first, while the modal handler, the windows and the segment folder are
    // still there for them.
    destroyEndpoints();
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
    tmtest::removeTree(segment_);
  }
  // Registers one more client, calls the server and gives the connection's number at both ends.
  // Sends from the client take clientConn, sends from the server take serverConn.
  Endpoint* connectClient(DWORD* clientConn, DWORD* serverConn) {
    Endpoint* c = makeEndpoint();
    EXPECT_TRUE(registerOn(c, WNET_TYPE_NETBIOS, WNET_MODE_CLIENT, 0));
    // Earlier clients have left calls in the list, so the new one is known by growth beyond this
    // count; it is then the last entry.
    size_t before = server->calls.size();
    *clientConn = WNetCall(c->handle, 0, "TESMARIN");
    EXPECT_NE(*clientConn, 0u);
    EXPECT_TRUE(pumpUntil([&] { return server->calls.size() > before; }));
    *serverConn = server->calls.empty() ? 0 : server->calls.back();
    return c;
  }

  std::string segment_;
  Endpoint* server = nullptr;
};

TEST_F(NblinkTest, MessagesCrossInPiecesAndTheirSendsAreTold) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  // Frames of 8232 bytes go in one piece, of 8233 and more in two or more.
  const size_t sizes[] = {0, 8227, 8228, 9000, WNET_PAYLOAD_MAX};
  // A frame is 5 bytes longer than its payload: 8227 makes 8232 and still fits one piece, 8228
  // makes 8233 and is the smallest that needs two.
  for (size_t i = 0; i < std::size(sizes); i++) {
    std::string p(sizes[i], (char)('a' + i));
    ASSERT_EQ(WNetSend(client->handle, cc, p.data(), (int)p.size(), (DWORD)(100 + i)), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == std::size(sizes); }));
  for (size_t i = 0; i < std::size(sizes); i++) {
    EXPECT_EQ(server->packets[i].bytes, std::string(sizes[i], (char)('a' + i)));
    EXPECT_EQ(server->packets[i].conn, sc);
  }
  // Each send is told once, by its cookie. The order is not kept: a send
  // that completes on the UI thread is told from there at once, an earlier
  // one from the completion thread may come after it.
  ASSERT_TRUE(pumpUntil([&] { return client->sentCookies.size() == std::size(sizes); }));
  std::vector<DWORD> told = client->sentCookies;
  std::sort(told.begin(), told.end());
  for (size_t i = 0; i < std::size(sizes); i++) EXPECT_EQ(told[i], 100 + i);
  for (int i = 0; i < 100; i++) {
    std::string p = "reply " + std::to_string(i);
    ASSERT_EQ(WNetSend(server->handle, sc, p.data(), (int)p.size(), 0), 1);
  }
  ASSERT_TRUE(pumpUntil([&] { return client->packets.size() == 100; }));
  EXPECT_EQ(client->packets[99].bytes, "reply 99");
  EXPECT_TRUE(server->sentCookies.empty());  // no cookie, no notice

  // Refused without touching the connection.
  std::string big(WNET_PAYLOAD_MAX + 1, 'z');
  // One byte over the limit, a null pointer with a length of 1, and an unknown connection number:
  // each send returns 0, and the first two leave a trace line.
  EXPECT_EQ(WNetSend(client->handle, cc, big.data(), (int)big.size(), 0), 0);
  EXPECT_EQ(WNetSend(client->handle, cc, nullptr, 1, 0), 0);
  EXPECT_EQ(WNetSend(client->handle, 0x7777, "x", 1, 0), 0);
  EXPECT_TRUE(TraceLog::contains("[NB] Invalid send msg length(>32767)!"));
  EXPECT_TRUE(TraceLog::contains("[NB] NULL send msg!"));
  EXPECT_EQ(WNetSend(client->handle, cc, "ok", 2, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == std::size(sizes) + 1; }));
}

// A session whose receiver fell behind stops reading at its limit; the
// receives that catch up must start it reading again.
TEST_F(NblinkTest, AReceiverThatFellBehindCatchesUpWithEverything) {
  // Starts a command and returns: ASYNCH lets it complete later and set the event, if there is
  // one. The NCB and its buffer must stay in place until then, so callers keep them outside the
  // loop or wait before the next round.
  auto command = [](UCHAR cmd, NCB& n, const char* name, HANDLE ev) {
    n.ncb_command = cmd | ASYNCH;
    n.ncb_lana_num = 1;
    pad(n.ncb_name, name);
    n.ncb_event = ev;
    return Netbios(&n);
  };
  NCB add{};
  add.ncb_command = NCBADDNAME;
  add.ncb_lana_num = 1;
  pad(add.ncb_name, "SINK");
  ASSERT_EQ(Netbios(&add), NRC_GOODRET);
  // Saved now, because adding SOURCE with the same NCB overwrites ncb_num. NCBRECVANY finds the
  // name by this number.
  const UCHAR sink = add.ncb_num;
  add.ncb_command = NCBADDNAME;
  pad(add.ncb_name, "SOURCE");
  ASSERT_EQ(Netbios(&add), NRC_GOODRET);
  HANDLE listened = CreateEventA(nullptr, TRUE, FALSE, nullptr), called = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  NCB listen{}, call{};
  pad(listen.ncb_callname, "*");
  // The listen is posted before the call so that the call finds it waiting. The name "*" accepts
  // any caller.
  ASSERT_EQ(command(NCBLISTEN, listen, "SINK", listened), NRC_GOODRET);
  pad(call.ncb_callname, "SINK");
  ASSERT_EQ(command(NCBCALL, call, "SOURCE", called), NRC_GOODRET);
  ASSERT_EQ(WaitForSingleObject(listened, 3000), WAIT_OBJECT_0);
  ASSERT_EQ(WaitForSingleObject(called, 3000), WAIT_OBJECT_0);
  ASSERT_EQ(call.ncb_retcode, NRC_GOODRET);

  // Twelve messages of 32000 bytes, more than a session keeps unread.
  constexpr int kCount = 12;
  constexpr WORD kSize = 32000;
  std::vector<std::string> out;
  // Sized at once: a vector that grew would move NCBs whose sends are still running.
  std::vector<NCB> sends(kCount);
  HANDLE sent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < kCount; i++) {
    out.emplace_back(kSize, (char)('a' + i));
    sends[i].ncb_lsn = call.ncb_lsn;
    // The pointer stays good while out grows, because moving a string this long hands over its
    // heap storage and leaves the bytes where they are.
    sends[i].ncb_buffer = reinterpret_cast<UCHAR*>(out[i].data());
    sends[i].ncb_length = kSize;
    // Sends of a session go in order, so the event of the twelfth stands for all of them.
    ASSERT_EQ(command(NCBSEND, sends[i], "SOURCE", i + 1 == kCount ? sent : nullptr), NRC_GOODRET);
  }
  // No receive has been posted yet, and still all 384000 bytes must be accepted for sending.
  ASSERT_EQ(WaitForSingleObject(sent, 3000), WAIT_OBJECT_0);
  Sleep(200);  // the receiving side reads up to its limit and stops
  std::vector<UCHAR> buffer(kSize);
  HANDLE got = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  for (int i = 0; i < kCount; i++) {
    NCB recv{};
    // This is a manual-reset event, and from the second round on it is still set; left so, the
    // wait below would return before the message came.
    ResetEvent(got);
    recv.ncb_num = sink;
    recv.ncb_buffer = buffer.data();
    recv.ncb_length = kSize;
    ASSERT_EQ(command(NCBRECVANY, recv, "SINK", got), NRC_GOODRET);
    ASSERT_EQ(WaitForSingleObject(got, 3000), WAIT_OBJECT_0) << "message " << i << " never came";
    ASSERT_EQ(recv.ncb_retcode, NRC_GOODRET);
    // On completion ncb_length holds the size received instead of the buffer's size. The letters
    // differ by message, so this checks the order as well.
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + recv.ncb_length), out[i]);
  }
  NCB hang{};
  hang.ncb_command = NCBHANGUP;
  hang.ncb_lana_num = 1;
  hang.ncb_lsn = call.ncb_lsn;
  Netbios(&hang);
  for (const char* name : {"SINK", "SOURCE"}) {
    NCB del{};
    del.ncb_command = NCBDELNAME;
    del.ncb_lana_num = 1;
    pad(del.ncb_name, name);
    Netbios(&del);
  }
  for (HANDLE h : {listened, called, sent, got}) CloseHandle(h);
}

TEST_F(NblinkTest, AHangupRightAfterAStreamOfSendsComesAfterEveryPacket) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectHangupAfterAStreamOfSends(client, cc, server, sc);
}

TEST_F(NblinkTest, APacketTheFullQueueRefusesEndsTheConnectionAndBothEndsHearItOnce) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectARefusedPacketToEndTheConnectionOnce(client, cc, server, sc, {" on recv,", " on send !"}, true);
}

TEST_F(NblinkTest, APacketThatCameWhileTheQueueWasFullArrivesOnceThereIsRoom) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  expectAReadyNoticeTheQueueRefusedToComeLater(client, server, sc);
}

TEST_F(NblinkTest, CompletionsGoOnWhileTheWindowIsBusy) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  TraceLog::clear();
  // Cookies start at 1, since a send with cookie 0 brings no notice.
  for (int i = 1; i <= 5; i++) ASSERT_EQ(WNetSend(client->handle, cc, "x", 1, (DWORD)i), 1);
  // The window's thread pumps nothing meanwhile: every send still completes.
  DWORD start = GetTickCount();
  while (TraceLog::count("Send NCB freed!") < 5 && GetTickCount() - start < 3000) Sleep(10);
  EXPECT_EQ(TraceLog::count("Send NCB freed!"), 5);
  ASSERT_TRUE(pumpUntil([&] { return client->sentCookies.size() == 5; }));
}

TEST_F(NblinkTest, AnUnansweredCallFailsAndAHangupIsHeard) {
  Endpoint* client = makeEndpoint();
  ASSERT_TRUE(registerOn(client, WNET_TYPE_NETBIOS, WNET_MODE_CLIENT, 0));
  EXPECT_EQ(WNetCall(client->handle, 0, "NOBODY"), 0u);
  EXPECT_EQ(WNetGetLastErr(), 67);
  EXPECT_TRUE(TraceLog::contains("[NB] call target not responding, rc=0x14"));

  DWORD cc, sc, cc2, sc2;
  connectClient(&cc, &sc);
  Endpoint* other = connectClient(&cc2, &sc2);
  // The peer's hang-up ends that session; the receive goes on for the rest.
  WNetHangup(other->handle, cc2);
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(sc2, (DWORD)WNET_HANGUP_CLOSED));
  // The end that hangs up gets no notice itself. After that neither end can send on this
  // connection, while the first client's still works.
  EXPECT_TRUE(other->hangups.empty());
  EXPECT_EQ(WNetSend(server->handle, sc2, "x", 1, 0), 0);
  EXPECT_EQ(WNetSend(other->handle, cc2, "x", 1, 0), 0);
  EXPECT_EQ(WNetSend(server->handle, sc, "still", 5, 0), 1);
}

TEST_F(NblinkTest, PiecesMayEndOneFrameAndBeginTheNextBadFramesEndTheirSessionOnly) {
  DWORD cc, sc;
  Endpoint* client = connectClient(&cc, &sc);
  RawPeer raw("RAWPEER");
  ASSERT_TRUE(raw.added);
  ASSERT_TRUE(raw.call("TESMARIN"));
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == 2; }));
  DWORD rawConn = server->calls[1];
  std::string two = frameOf("first") + frameOf("second");
  // The first frame is 10 bytes long, so 14 bytes carry all of it and the 4-byte prefix of the
  // second. The 7 bytes left are "second" and its trailer.
  ASSERT_TRUE(raw.send(two.substr(0, 14)));
  ASSERT_TRUE(raw.send(two.substr(14)));
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 2; }));
  EXPECT_EQ(server->packets[0].bytes, "first");
  EXPECT_EQ(server->packets[1].bytes, "second");

  // A prefix below 4 ends that session with its hang-up message.
  ASSERT_TRUE(raw.send(std::string("\x02\x00\x00\x00", 4)));
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(server->hangups[0], std::make_pair(rawConn, (DWORD)WNET_HANGUP_CLOSED));
  EXPECT_TRUE(TraceLog::contains("Invalid logical msg length!"));
  EXPECT_EQ(WNetSend(client->handle, cc, "still", 5, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 3; }));
  destroyEndpoints();
  EXPECT_EQ(FindWindowA("NetBIOSNotify", nullptr), nullptr);
}

// A server keeps listens posted: callers that come at once, and callers
// that each follow the one before as soon as the server heard it, are all
// answered.
TEST_F(NblinkTest, CallersThatComeTogetherAreAllAnswered) {
  constexpr int kTogether = 4, kInTurn = 12;
  std::vector<std::unique_ptr<RawPeer>> peers;
  // All names are added before the first call, so that the calls themselves come close together.
  for (int i = 0; i < kTogether + kInTurn; i++) {
    peers.push_back(std::make_unique<RawPeer>(("CALLER" + std::to_string(i)).c_str()));
    ASSERT_TRUE(peers.back()->added);
  }
  std::vector<NCB> calls(kTogether);
  std::vector<HANDLE> answered;
  for (int i = 0; i < kTogether; i++) {
    answered.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    calls[i].ncb_command = NCBCALL | ASYNCH;
    calls[i].ncb_lana_num = 1;
    std::memcpy(calls[i].ncb_name, peers[i]->own, NCBNAMSZ);
    pad(calls[i].ncb_callname, "TESMARIN");
    calls[i].ncb_event = answered[i];
    ASSERT_EQ(Netbios(&calls[i]), NRC_GOODRET);
  }
  for (int i = 0; i < kTogether; i++) {
    // This thread waits without pumping, so the calls must be answered without the server's window
    // being served. The server hears of them later, in pumpUntil.
    ASSERT_EQ(WaitForSingleObject(answered[i], 5000), WAIT_OBJECT_0) << "caller " << i;
    EXPECT_EQ(calls[i].ncb_retcode, NRC_GOODRET) << "caller " << i << " of " << kTogether << " at once";
    // These calls did not go through RawPeer::call, so the session number is stored by hand; the
    // destructor then hangs up.
    peers[i]->lsn = calls[i].ncb_lsn;
    CloseHandle(answered[i]);
  }
  ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == kTogether; }));
  // Each caller calls as soon as the server has heard the one before.
  for (size_t i = kTogether; i < kTogether + kInTurn; i++) {
    EXPECT_TRUE(peers[i]->call("TESMARIN")) << "caller " << i;
    ASSERT_TRUE(pumpUntil([&] { return server->calls.size() == i + 1; })) << "caller " << i;
  }
}

TEST_F(NblinkTest, AnAdapterThatIsOffRefusesTheRegistration) {
  // An empty file of this name in the segment folder turns adapter 3 off. It has to be there
  // before the client registers.
  std::string off = segment_ + "/nb-lana3-off";
  int fd = ::open(off.c_str(), O_CREAT | O_WRONLY, 0600);
  ::close(fd);
  Endpoint* e = makeEndpoint();
  EXPECT_FALSE(registerOn(e, WNET_TYPE_NETBIOS, WNET_MODE_CLIENT, 3));
  EXPECT_TRUE(TraceLog::contains("KXNet: transport start failed, rc=-7"));
  EXPECT_EQ(lastBox, "WNetNB Error: NetBIOS adapter 3 could not be reset.");
}

TEST_F(NblinkTest, ClientsSharingTheirNameKeepItWhileAnyRuns) {
  DWORD c1, s1, c2, s2;
  Endpoint* first = connectClient(&c1, &s1);
  Endpoint* second = connectClient(&c2, &s2);
  WNetDeregister(first->handle, nullptr);
  first->handle = 0;
  ASSERT_TRUE(pumpUntil([&] { return server->hangups.size() == 1; }));
  EXPECT_EQ(WNetSend(second->handle, c2, "alive", 5, 0), 1);
  ASSERT_TRUE(pumpUntil([&] { return server->packets.size() == 1; }));
  EXPECT_EQ(server->packets[0].conn, s2);
  // A session that goes on does not prove that the shared name is still there; a new call made
  // under it does.
  EXPECT_NE(WNetCall(second->handle, 0, "TESMARIN"), 0u);
}

}  // namespace
