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

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

const char kWelcome[] = "\xC9" "CLAIR-7";  // Ann's password, in other case
const DWORD kAnn = 1000;
const DWORD kServerId = 24301;  // the fixture's

struct Outcome : CLogonListener {
  CClientConnection* connection = nullptr;
  std::vector<int> failed;
  int succeeded = 0;
  int onLogonFailed(BYTE status) override {
    failed.push_back(status);
    if (status > 1) reportServerResult(status, nullptr);
    return 0;
  }
  void onLogonSucceeded() override { ++succeeded; }
  bool ended() const { return succeeded || !failed.empty(); }
};

struct Boxes {
  std::vector<std::string> texts;
  static int answer(const MessageBoxRequest& r, void* context) {
    static_cast<Boxes*>(context)->texts.push_back(r.text ? r.text : "");
    return IDOK;
  }
};

class ReadMarkE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!conntest::havePython()) GTEST_SKIP() << "python3 or the server double is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    setMessageBoxHandler(Boxes::answer, &boxes);
    conntest::setWaitSeconds(2);
    requestTimeoutMs = 20000;
    addProtocolStrings();
    spy.open();
    listOfNetWnds = new CListOfNetWnds;
    wnd = std::make_unique<CClientNetWnd>();
    folder = tmtest::makeTempDir("tesmarin-readmark");
    ASSERT_TRUE(peer.start(TESMARIN_PEER_SERVER, nullptr, folder));
    ASSERT_EQ(wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port), 1);
  }
  void TearDown() override {
    delete connection;
    wnd.reset();
    delete listOfNetWnds;
    listOfNetWnds = nullptr;
    pumpFor(20);
    peer.stop();
    if (!folder.empty()) tmtest::removeTree(folder);
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    platformResetUi();
  }

  // Logs Ann on over a new connection whose read lists live in the test's
  // folder; the session, or null with the outcome kept.
  CClientSession* logOn(Outcome& outcome) {
    auto* remote = new CClientRemoteSession(wnd.get());
    if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
      delete remote;
      return nullptr;
    }
    connection = new CClientConnection(remote, "Main");
    connection->readList().setDirectory(folder.c_str());
    outcome.connection = connection;
    CUser user;
    user.name.last = "Smith";
    user.name.first = "Ann";
    user.password = kWelcome;
    if (!startLogon(connection, &outcome, &user)) return nullptr;
    if (!pumpUntil([&] { return outcome.ended(); })) return nullptr;
    CClientSession* s = outcome.succeeded ? connection->clientSession() : nullptr;
    if (s) {
      connection = nullptr;  // the session owns it now
      s->addRef();
    }
    return s;
  }
  // Ends the session the way its last window does.
  void end(CClientSession* s) {
    s->release();
    pumpFor(50);
  }
  CItem* load(CClientSession* s, DWORD id) {
    CItemRef item;
    s->getFirstChild(item, nullptr);
    // Walks the tree through the outline until the item is loaded.
    std::vector<CItemRef> stack;
    while (!item.isNull() || !stack.empty()) {
      if (item.isNull()) {
        item = stack.back();
        stack.pop_back();
        CItemRef next;
        s->getNextSibling(next, item.get());
        item = next;
        continue;
      }
      if (item->getId() == id) return item.get();
      stack.push_back(item);
      CItemRef child;
      s->getFirstChild(child, item.get());
      item = child;
    }
    return nullptr;
  }
  // A read list over the file the connection keeps.
  void onFile(CReadList& list) {
    list.setDirectory(folder.c_str());
    list.setFileKey(kServerId);
  }

  e2e::PeerProcess peer;
  std::string folder;
  Boxes boxes;
  tmtest::MainFrameSpy spy;
  std::unique_ptr<CClientNetWnd> wnd;
  CClientConnection* connection = nullptr;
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
  EXPECT_EQ(outcome.failed, std::vector<int>{kBlockBroken});
  ASSERT_FALSE(boxes.texts.empty());
  EXPECT_EQ(boxes.texts.front(), "Server returned error code 255.");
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
