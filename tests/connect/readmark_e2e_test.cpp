// Read marking end to end over the network path (network session, network
// manager, tcplink) against the server double: the read list fetched at
// logon, an item marked read reaching the server and the read list file,
// the file's newer list sent back at the next logon, and a broken list
// from the server failing the logon without touching the stored one.
#include <gtest/gtest.h>

#include <memory>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/results.h"
#include "protocol/strings.h"
#include "protocol/transfers.h"
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

using Outcome = conntest::LogonOutcome;
using conntest::kAnn;
const DWORD kServerId = 24301;  // the fixture's

class ReadMarkE2E : public conntest::LogonE2ETest {
 protected:
  ReadMarkE2E() : LogonE2ETest("tesmarin-readmark") {}
  // A read list over the file the connection keeps.
  void onFile(CReadList& list) {
    list.setDirectory(folder.c_str());
    list.setFileKey(kServerId);
  }
};

TEST_F(ReadMarkE2E, AnItemMarkedReadReachesTheServerAndTheReadList) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(peer.count("request", "\"opcode\": 62"), 1) << "no list on disk: the server's is fetched";
  CClientConnection* c = s->connection();
  EXPECT_EQ(c->serverId, kServerId);
  EXPECT_TRUE(c->readList().isValid());
  EXPECT_EQ(c->readList().version(), 4u) << "the server's 3, counted up";

  CItem* welcome = load(s, 200);
  CItem* reply = load(s, 202);
  ASSERT_NE(welcome, nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_TRUE(welcome->isUnread()) << "unread in the server's list";
  EXPECT_TRUE(reply->isUnread());
  EXPECT_FALSE(load(s, 201)->isUnread());

  // Reading the subject: its id is cleared and reported.
  welcome->clearUnread();
  c->queueSeenId(welcome);
  EXPECT_TRUE(c->sendReadMark(welcome));
  EXPECT_FALSE(c->isUnreadId(200));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("read-mark", "\"id\": 200") == 1; }));

  // The rest below it, as the server counts it.
  ASSERT_NE(c->requestSubtreeRead(welcome), 0);
  ASSERT_TRUE(pumpUntil([&] { return !reply->isUnread(); }));
  EXPECT_FALSE(c->isUnreadId(202));
  ASSERT_TRUE(pumpUntil([&] { return c->jobCount() == 0; }));

  end(s);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("seen-ids", "200") == 1; })) << "the seen ids go out at the end";
  CReadList list;
  onFile(list);
  ASSERT_TRUE(list.load(kAnn)) << "the list is saved at the session's end";
  EXPECT_EQ(list.version(), 4u);
  EXPECT_EQ(list.getCell(0, 200), 0);
  EXPECT_EQ(list.getCell(0, 202), 0);
  EXPECT_EQ(list.getCell(0, 210), 0);

  // Next time ours is newer than the server's 3: it goes to the server.
  Outcome again;
  CClientSession* s2 = logOn(again);
  ASSERT_NE(s2, nullptr);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("read-list-upload") == 1; }));
  EXPECT_EQ(peer.count("read-list-upload", "\"ok\": true, \"version\": 4, \"unread\": []"), 1) << peer.events();
  EXPECT_EQ(peer.count("request", "\"opcode\": 62"), 1) << "nothing fetched";
  EXPECT_EQ(s2->connection()->readList().version(), 5u);
  end(s2);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ReadMarkE2E, ABrokenListFromTheServerFailsTheLogonAndKeepsTheStoredOne) {
  // A list on disk older than the server's, with 210 read.
  CReadList mine;
  onFile(mine);
  mine.setVersion(1);
  mine.setCell(0, 210, 0);
  ASSERT_TRUE(mine.save(kAnn));
  ASSERT_TRUE(peer.ok("script blocks cut"));

  Outcome outcome;
  EXPECT_EQ(logOn(outcome), nullptr);
  // The check tells the user itself; the logon's listener hears of the
  // failure without a status to show a second time.
  EXPECT_EQ(outcome.failed, std::vector<int>{0});
  EXPECT_EQ(boxes.texts, std::vector<std::string>{"Server returned error code 255."});
  if (CClientSession* s = connection ? connection->clientSession() : nullptr) {
    delete s;  // and its connection
    connection = nullptr;
  }

  CReadList after;
  onFile(after);
  ASSERT_TRUE(after.load(kAnn));
  EXPECT_EQ(after.version(), 1u);
  EXPECT_EQ(after.getCell(0, 210), 0);
}

}  // namespace
