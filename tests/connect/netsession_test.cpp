// Network sessions end to end: the program's session, through the network
// manager and tcplink, against the discussion-server double over loopback.
#include <gtest/gtest.h>

#include <memory>

#include "connect/listofnetwnds.h"
#include "connect/netconnection.h"
#include "connect/nettrace.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "platform/ui/hooks.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "tests/connect/connectfixture.h"
#include "tests/protocol/protocol_doubles.h"

using namespace conntest;

namespace {

// The double's cause for a request made before logon.
constexpr int kNotAuthorised = 99;

class NetSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!havePython()) GTEST_SKIP() << "python3 or the server double is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    boxes.install();
    setWaitSeconds(1);
    listOfNetWnds = new CListOfNetWnds;
    wnd = std::make_unique<CClientNetWnd>();
  }
  void TearDown() override {
    wnd.reset();
    delete listOfNetWnds;
    listOfNetWnds = nullptr;
    pumpFor(20);
    boxes.remove();
    platformResetUi();
  }

  // Registers for the double's port and calls it; the call's result.
  int open(PeerServer& peer, CClientRemoteSession** out) {
    if (wnd->registrationState() != CSessionWnd::kRegistered) {
      EXPECT_EQ(wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port), 1);
    }
    auto* session = new CClientRemoteSession(wnd.get());
    int result = wnd->call(session, "127.0.0.1", 0);
    if (result == kCallConnected) {
      *out = session;
    } else {
      delete session;
      *out = nullptr;
    }
    return result;
  }

  // A request the double answers with a job error before logon.
  OutcomeJob* request(CClientConnection* c, JobOutcome& outcome, BOOL now = TRUE) {
    auto* job = new OutcomeJob(c, 2, outcome);
    job->requestFlat().putByte(0).putNumber(1).putLong(1);
    if (now)
      job->send();
    else
      c->queueRequest(job->requestFlat());
    return job;
  }

  Boxes boxes;
  std::unique_ptr<CClientNetWnd> wnd;
};

TEST_F(NetSessionTest, CallsChecksTheVersionAndCarriesEnvelopesBothWays) {
  PeerServer peer;
  ASSERT_TRUE(peer.start(nullptr));
  CClientRemoteSession* session;
  ASSERT_EQ(open(peer, &session), kCallConnected);
  EXPECT_EQ(session->transportType(), WNET_TYPE_TCPIP);
  EXPECT_NE(session->connectionId(), 0u);
  auto connection = std::make_unique<CClientConnection>(session, "peer");

  // Three requests in one envelope; the three answers come back in one
  // batch (7F 03 00 ...), whose first bytes read like a control word.
  JobOutcome outcomes[3];
  request(connection.get(), outcomes[0], FALSE);
  request(connection.get(), outcomes[1], FALSE);
  request(connection.get(), outcomes[2], TRUE);
  ASSERT_TRUE(pumpUntil([&] { return outcomes[0].ended && outcomes[1].ended && outcomes[2].ended; }));
  for (auto& o : outcomes) {
    EXPECT_TRUE(o.error);
    EXPECT_EQ(o.cause, kNotAuthorised);
  }
  EXPECT_EQ(wnd->sessionCount(), 1);

  // Past the keep-alive minutes the timer sends the keep-alive word.
  EXPECT_EQ(listOfNetWnds->keepAliveMinutes(), 2);
  platformShiftTickCount(2 * 60000 + 1000);
  platformAdvanceClock(CListOfNetWnds::kTimerPeriod);
  ASSERT_TRUE(pumpUntil([&] { return peer.hasEvent("keep-alive"); }));

  // A packet no frame can carry is refused where it is handed over, and
  // the session goes on.
  std::vector<BYTE> tooLong(WNET_PAYLOAD_MAX + 1, 1);
  CFlat big;
  big.putBytes(tooLong.data(), DWORD(tooLong.size()));
  big.finish();
  SetLastError(0);
  EXPECT_FALSE(session->send(&big, 0));
  EXPECT_EQ(GetLastError(), 111u);  // ERROR_BUFFER_OVERFLOW
  JobOutcome after;
  request(connection.get(), after);
  ASSERT_TRUE(pumpUntil([&] { return after.ended; }));
  EXPECT_EQ(after.cause, kNotAuthorised);

  // Letting the connection go hangs the session up; the double sees it.
  connection.reset();
  EXPECT_EQ(wnd->sessionCount(), 0);
  ASSERT_TRUE(pumpUntil([&] { return peer.hasEvent("disconnected"); }));
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(NetSessionTest, ServerEndsTheSessionWithEachReasonsMessage) {
  struct Case {
    const char* script;
    int error;              // the connection's recorded error
    const char* message;    // null: none
  } cases[] = {
      {"hangup", kEndServerClosed, "The server has closed the connection."},
      {"server-full", kEndNoServerSlot, "No more server connection slots available."},
      {"drop", kEndServerClosed, "The server has closed the connection."},
  };
  for (auto& c : cases) {
    PeerServer peer;
    ASSERT_TRUE(peer.start(c.script));
    wnd = std::make_unique<CClientNetWnd>();
    boxes.texts.clear();
    CClientRemoteSession* session;
    ASSERT_EQ(open(peer, &session), kCallConnected) << c.script;
    tmtest::TestController controller;
    auto connection = std::make_unique<CClientConnection>(session, "peer");
    connection->setSessionController(&controller);
    JobOutcome outcome;
    request(connection.get(), outcome);
    ASSERT_TRUE(pumpUntil([&] { return wnd->sessionCount() == 0; })) << c.script;
    EXPECT_TRUE(outcome.ended && !outcome.error) << c.script;  // aborted with the session
    EXPECT_EQ(connection->error(), c.error) << c.script;
    EXPECT_EQ(connection->session(), nullptr);
    if (c.message) {
      EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.script;
      EXPECT_EQ(controller.closes.size(), 1u) << c.script;
    } else {
      EXPECT_TRUE(boxes.texts.empty()) << c.script;
    }
    pumpFor(20);  // the transport's own word of the closed line finds no session
    connection.reset();
  }
}

TEST_F(NetSessionTest, CallsThatFailReturnTheirResult) {
  struct Case {
    const char* script;
    int result;
  } cases[] = {
      {"wrong-version", kCallWrongVersion},          // as soon as it arrives
      {"short-version", kCallIncorrectData},         // no version packet
      {"silence", kCallUnreachable},                 // after the wait time
      {"short-length", kCallIncorrectData},
      {"full-before-version", kCallServerFull},      // the server says why it hangs up
  };
  for (auto& c : cases) {
    PeerServer peer;
    ASSERT_TRUE(peer.start(c.script));
    wnd = std::make_unique<CClientNetWnd>();
    CClientRemoteSession* session;
    EXPECT_EQ(open(peer, &session), c.result) << c.script;
    EXPECT_EQ(wnd->sessionCount(), 0) << c.script;
  }
  // Nobody listening, and no address at all.
  WORD port;
  {
    PeerServer gone;
    ASSERT_TRUE(gone.start(nullptr));
    port = gone.port;
  }
  wnd = std::make_unique<CClientNetWnd>();
  ASSERT_EQ(wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, port), 1);
  CClientRemoteSession session(wnd.get());
  EXPECT_EQ(wnd->call(&session, "127.0.0.1", 0), kCallUnreachable);
  // The library's own reason is kept for the message, once.
  EXPECT_EQ(takeCallReason().rfind("[TCP/IP] Failed to connect to 127.0.0.1, rc=", 0), 0u);
  EXPECT_EQ(takeCallReason(), "");
  EXPECT_EQ(wnd->call(&session, "", 0), kCallNoAddress);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(NetSessionTest, LineDownReasonsBecomeEndReasonsAndMessages) {
  PeerServer peer;
  ASSERT_TRUE(peer.start(nullptr));
  struct Case {
    DWORD reason;  // of the network manager
    int end;
    const char* message;
  } cases[] = {
      {WNET_HANGUP_LOST, kEndLineLost, "Connection to server has been lost."},
      {WNET_HANGUP_NO_SEND_RESPONSE, kEndNoSendResponse, "Connection to server was lost (no response to send)."},
      {WNET_HANGUP_CLOSED, kEndServerClosed, "The server has closed the connection."},
      {WNET_HANGUP_DROPPED, kEndNoServerSlot, "No more server connection slots available."},
      {9, kEndLineLost, "Connection to server has been lost."},
  };
  for (auto& c : cases) {
    boxes.texts.clear();
    CClientRemoteSession* session;
    ASSERT_EQ(open(peer, &session), kCallConnected);
    tmtest::TestController controller;
    auto connection = std::make_unique<CClientConnection>(session, "peer");
    connection->setSessionController(&controller);
    PostMessageA(wnd->hwnd(), netMessages().hangupReceived, session->connectionId(), LPARAM(&c.reason));
    ASSERT_TRUE(pumpUntil([&] { return wnd->sessionCount() == 0; }));
    EXPECT_EQ(connection->error(), c.end) << c.reason;
    EXPECT_EQ(boxes.texts, std::vector<std::string>{c.message}) << c.reason;
    EXPECT_EQ(controller.closes, (std::vector<std::pair<UINT, int>>{{0u, 1}})) << c.reason;
  }
}

TEST_F(NetSessionTest, NinthCallOnAWindowIsRefused) {
  PeerServer peer;
  ASSERT_TRUE(peer.start(nullptr));
  std::vector<std::unique_ptr<CClientConnection>> connections;
  for (int i = 0; i < kNetSessionLimit; i++) {
    CClientRemoteSession* session;
    ASSERT_EQ(open(peer, &session), kCallConnected) << i;
    connections.push_back(std::make_unique<CClientConnection>(session, "peer"));
  }
  CClientRemoteSession ninth(wnd.get());
  EXPECT_EQ(wnd->call(&ninth, "127.0.0.1", 0), kCallNoLocalSlot);
  EXPECT_EQ(ninth.connection(), nullptr);  // the server was never called
  reportTransportError(kCallNoLocalSlot);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0].rfind("No more local network connection slots are available.", 0), 0u);
  connections.clear();
  EXPECT_EQ(wnd->sessionCount(), 0);
}

}  // namespace
