// Switching the current user end to end over the network path against the
// server double: by record and by e-mail address, the new user's read list
// fetched, and the server's refusals.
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

class UserSwitchE2E : public ::testing::Test {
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
    folder = tmtest::makeTempDir("tesmarin-switch");
    // Bob has a personal area of his own here.
    std::string fixture = TESMARIN_PEER_SERVER;
    fixture = fixture.substr(0, fixture.rfind('/')) + "/fixtures/switch_dorvel.json";
    ASSERT_TRUE(peer.start(TESMARIN_PEER_SERVER, fixture.c_str(), folder));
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
  e2e::PeerProcess peer;
  std::string folder;
  Boxes boxes;
  tmtest::MainFrameSpy spy;
  std::unique_ptr<CClientNetWnd> wnd;
  CClientConnection* connection = nullptr;
};

TEST_F(UserSwitchE2E, ByRecordAndByAddress) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  ASSERT_NE(load(s, 200), nullptr);
  EXPECT_NE(c->specialRecord(), nullptr) << "Ann's personal area";
  ASSERT_NE(c->currentUser(), nullptr);
  EXPECT_EQ(c->currentUser()->getId(), kAnn);

  CUser bob;
  bob.setId(1001);
  bob.name.last = "Jones";
  EXPECT_EQ(s->switchUser(&bob), 0);
  ASSERT_NE(c->currentUser(), nullptr);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_EQ(c->userId, 1001u);
  EXPECT_EQ(peer.count("switch", "\"id\": 1001"), 1);
  EXPECT_EQ(peer.count("fetch", "\"ids\": [98]"), 1) << "the personal area is asked for again";
  EXPECT_EQ(c->readList().version(), 10u) << "Bob's list, version 9, fetched and counted up";
  EXPECT_NE(load(s, 200), nullptr) << "the tree loads again below the root";

  // An address two users share, one nobody has, then Ann's by her address.
  EXPECT_EQ(s->switchUserByEmail("ann@example.org"), 118);
  EXPECT_EQ(s->switchUserByEmail("nobody@example.org"), 103);
  EXPECT_EQ(c->currentUser()->getId(), 1001u) << "a failed lookup keeps the user";
  EXPECT_EQ(s->switchUserByEmail("BOB@example.org"), 0);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_EQ(c->currentUser()->name.last, "Jones") << "the record fetched from the server";

  // A user the server does not know.
  CUser ghost;
  ghost.setId(4242);
  EXPECT_EQ(s->switchUser(&ghost), 255);
  EXPECT_EQ(c->currentUser()->getId(), 1001u);
  EXPECT_EQ(c->jobCount(), 0);
  end(s);
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
}

}  // namespace
