// The session layer's handling of received packets on a client window,
// without a network: blocks are handed to the window as the transport
// would post them.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "connect/netconnection.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "connect/strings.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "tests/connect/connectfixture.h"
#include "tests/protocol/protocol_doubles.h"

using namespace conntest;

namespace {

using Bytes = std::vector<BYTE>;

int acks = 0;
UINT processedMsg = 0;
LRESULT ackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == processedMsg) {
    ++acks;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// A batch of flats as the server sends it: 7F, u16 count, counted flats.
Bytes batchOf(const std::vector<Bytes>& flats) {
  Bytes b = {0x7F, BYTE(flats.size()), BYTE(flats.size() >> 8)};
  for (auto& f : flats) {
    if (f.size() < 255) {
      b.push_back(BYTE(f.size()));
    } else {
      b.insert(b.end(), {0xFF, BYTE(f.size()), BYTE(f.size() >> 8)});
    }
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// A job error [18, job, cause] for the job.
Bytes jobError(WORD job, BYTE cause) { return {18, 0xFF, BYTE(job), BYTE(job >> 8), cause}; }

class PacketsTest : public ::testing::Test {
 protected:
  static constexpr DWORD kConn = 77;

  void SetUp() override {
    platformResetUi();
    processedMsg = netMessages().packetProcessed;
    WNDCLASSA wc{};
    wc.lpfnWndProc = ackProc;
    wc.lpszClassName = "PacketAck";
    RegisterClassA(&wc);
    ackWnd = CreateWindowExA(0, "PacketAck", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    acks = 0;
    boxes.install();
    wnd = std::make_unique<CClientNetWnd>();
    session = new CClientRemoteSession(wnd.get());
    connection = new CNetConnection(-1, kConn, FALSE);
    session->setConnection(connection);
    ASSERT_EQ(wnd->addSession(session), 0);
    client = std::make_unique<CClientConnection>(session, "server");
    client->setSessionController(&controller);
  }
  void TearDown() override {
    client.reset();
    wnd.reset();
    boxes.remove();
    platformResetUi();
  }

  // Hands the packet to the window in a block the size of the packet, so a
  // read past its end is caught.
  void deliver(const Bytes& payload) {
    std::unique_ptr<BYTE[]> buffer(new BYTE[4 + payload.size()]);
    DWORD n = DWORD(payload.size());
    std::memcpy(buffer.get(), &n, 4);
    if (!payload.empty()) std::memcpy(buffer.get() + 4, payload.data(), payload.size());
    PktRcvdParams block{0, ackWnd, buffer.get()};
    wnd->OnPktRcvd(kConn, LPARAM(&block));
  }
  bool sessionAlive() { return wnd->sessionCount() == 1; }

  HWND ackWnd = nullptr;
  Boxes boxes;
  tmtest::TestController controller;
  std::unique_ptr<CClientNetWnd> wnd;
  CClientRemoteSession* session = nullptr;
  CNetConnection* connection = nullptr;
  std::unique_ptr<CClientConnection> client;
};

TEST_F(PacketsTest, FirstPacketIsTheVersionAndAShortOneIsNoVersion) {
  deliver({0x7F, 0x00, 0x00, 0x0B});  // one byte short
  EXPECT_FALSE(connection->isValidated());
  deliver({});
  EXPECT_FALSE(connection->isValidated());
  deliver({0x7F, 0x00, 0x00, 0x0A, 0x01});
  EXPECT_TRUE(connection->isValidated());
  EXPECT_EQ(connection->peerVersion(), 0x010A);
  EXPECT_EQ(acks, 3);
  EXPECT_TRUE(sessionAlive());
}

TEST_F(PacketsTest, OnlyTheFiveExactWordsAreControlWords) {
  connection->noteVersion(kNetProtocolVersion);
  // Batches of one to four flats read as words in the control range; every
  // flat of them reaches its job.
  for (BYTE count = 1; count <= 4; ++count) {
    std::vector<tmtest::JobLog> logs(count);
    std::vector<Bytes> flats;
    for (BYTE i = 0; i < count; ++i) {
      auto* job = new tmtest::RecordingJob(client.get(), logs[i], 0, 5);
      job->registerJob(FALSE);
      flats.push_back(jobError(job->jobId(), BYTE(40 + i)));
    }
    deliver(batchOf(flats));
    for (BYTE i = 0; i < count; ++i) {
      EXPECT_EQ(logs[i].dones, std::vector<int>{1}) << int(count) << " flats, flat " << int(i);
      EXPECT_EQ(logs[i].alive, 0);
    }
  }
  // A single flat whose first bytes look like a word, and words with a tail.
  for (Bytes data : {Bytes{0x00, 0x01, 0x00}, Bytes{0x00, 0x02, 0x07, 0x07}, Bytes{0x7F, 0x01}}) {
    deliver(data);
    EXPECT_TRUE(sessionAlive());
    EXPECT_EQ(client->error(), CConnection::kNoError);
  }
  // A word outside the five is data too.
  deliver({0x00, 0x06});
  EXPECT_TRUE(sessionAlive());

  // The keep-alive word notes activity; the version question and the
  // are-you-alive question leave the session as it is.
  session->setLastActivity(GetTickCount() - 500000);
  deliver({0x00, 0x03});
  EXPECT_LT(DWORD(GetTickCount() - session->lastActivity()), 10000u);
  deliver({0x00, 0x05});
  deliver({0x00, 0x04});
  EXPECT_TRUE(sessionAlive());
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_EQ(acks, 4 + 3 + 1 + 3);

  // The hang-up word ends the session as the server's closing the line
  // does: the user is told, and the session's windows go.
  deliver({0x00, 0x01});
  EXPECT_EQ(wnd->sessionCount(), 0);
  EXPECT_EQ(client->error(), kEndServerClosed);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"The server has closed the connection."});
  ASSERT_FALSE(controller.closes.empty());
  EXPECT_EQ(controller.closes.back(), (std::pair<UINT, int>{0u, 1}));
  EXPECT_EQ(acks, 12);
}

TEST_F(PacketsTest, ServerFullWordEndsWithItsMessage) {
  connection->noteVersion(kNetProtocolVersion);
  deliver({0x00, 0x02});
  EXPECT_EQ(wnd->sessionCount(), 0);
  EXPECT_EQ(client->error(), 3);
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"No more server connection slots available."});
  EXPECT_EQ(controller.closes, (std::vector<std::pair<UINT, int>>{{0u, 1}}));
}

TEST_F(PacketsTest, PacketLargerThanAFrameClosesWithTheIncorrectDataMessage) {
  connection->noteVersion(kNetProtocolVersion);
  tmtest::JobLog log;
  auto* job = new tmtest::RecordingJob(client.get(), log, 0, 5);
  job->registerJob(FALSE);
  Bytes huge(0x8000, 0x7F);
  deliver(huge);
  EXPECT_EQ(acks, 1);
  EXPECT_EQ(wnd->sessionCount(), 0);
  EXPECT_EQ(client->error(), 4);
  EXPECT_EQ(log.dones, std::vector<int>{0});  // aborted, not left waiting
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], platformFindString(CClientConnection::kBadDataMessage));
  EXPECT_EQ(controller.closes.size(), 1u);
}

TEST_F(PacketsTest, PacketOfAnUnknownConnectionIsStillHandedBack) {
  std::unique_ptr<BYTE[]> buffer(new BYTE[6]{2, 0, 0, 0, 0x00, 0x01});
  PktRcvdParams block{0, ackWnd, buffer.get()};
  wnd->OnPktRcvd(kConn + 1, LPARAM(&block));
  EXPECT_EQ(acks, 1);
  EXPECT_TRUE(sessionAlive());
}

TEST_F(PacketsTest, KeepAlivesGoAfterTheIdleMinutesAcrossTheTickWrap) {
  // Make the clock read just past the wrap.
  platformShiftTickCount(DWORD(0x100) - GetTickCount());
  session->setLastActivity(0xFFFFFF00);  // 512 ms ago
  wnd->sendKeepAlives(2);
  EXPECT_EQ(session->lastActivity(), 0xFFFFFF00u);
  platformShiftTickCount(2 * 60000);
  wnd->sendKeepAlives(2);
  EXPECT_LT(DWORD(GetTickCount() - session->lastActivity()), 1000u);
}

}  // namespace
