// Posting end to end over the network path (network session, network
// manager, tcplink) against the server double: a subject and a reply to it
// are posted, filed in the session's tree with the ids the server gave, and
// found by the next session; a refusal shows its message.
#include <gtest/gtest.h>

#include <memory>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/replyitem.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/posting.h"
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

class PostingE2E : public ::testing::Test {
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
    folder = tmtest::makeTempDir("tesmarin-posting");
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
  // The last loaded child of the item, loading the chain as the outline does.
  CItem* lastChild(CClientSession* s, CItem* parent) {
    CItemRef node;
    s->getFirstChild(node, parent);
    while (!node.isNull()) {
      CItemRef next;
      s->getNextSibling(next, node.get());
      if (next.isNull()) break;
      node = next;
    }
    return node.get();
  }
  // Posts and waits for the server's answer; the status byte.
  BYTE post(CClientConnection* c, CReplyItem* item, DWORD parentId, CItem* position, CItem* replyTo) {
    BYTE status = 0;
    if (!c->postItem(item, parentId, position, replyTo, 0, nullptr, &status, 0, kNoMarkTarget)) return 0xEE;
    pumpUntil([&] { return status != kStatusPending; });
    return status;
  }

  e2e::PeerProcess peer;
  std::string folder;
  Boxes boxes;
  tmtest::MainFrameSpy spy;
  std::unique_ptr<CClientNetWnd> wnd;
  CClientConnection* connection = nullptr;
};

TEST_F(PostingE2E, ASubjectAndAReplyArePostedFiledAndFoundAgain) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  CClientConnection* c = s->connection();
  CItem* box = load(s, 101);
  ASSERT_NE(box, nullptr);
  CItem* last = lastChild(s, box);
  ASSERT_NE(last, nullptr);

  auto* subject = new CSubjectItem;
  subject->subject = "Ann Smith";
  subject->text = "Moving day\r\nThe office moves on Monday.";
  ASSERT_EQ(post(c, subject, 101, last, nullptr), 0);
  const DWORD subjectId = subject->getId();
  EXPECT_NE(subjectId, 0u);
  EXPECT_EQ(last->getNextSibling(), subject) << "filed after the last subject";
  EXPECT_EQ(subject->getParent(), box);
  ASSERT_NE(subject->getAuthor(), nullptr);
  EXPECT_EQ(subject->getAuthor()->getId(), kAnn);
  EXPECT_FALSE(c->isUnreadId(subjectId));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("posted", "\"id\": " + std::to_string(subjectId)) == 1; }));

  auto* reply = new CReplyItem;
  reply->subject = "Ann Smith";
  reply->text = "Boxes are in the hall.";
  ASSERT_EQ(post(c, reply, subjectId, subject, subject), 0);
  EXPECT_EQ(subject->getFirstChild(), reply) << "the first reply goes under the subject";
  EXPECT_EQ(reply->getParent(), subject);
  EXPECT_GT(reply->getId(), subjectId);
  EXPECT_EQ(peer.count("post", "\"reply_to\": " + std::to_string(subjectId)), 1) << peer.events();
  const DWORD replyId = reply->getId();
  end(s);

  // A new session finds both where they were filed.
  Outcome again;
  CClientSession* s2 = logOn(again);
  ASSERT_NE(s2, nullptr);
  auto* found = dynamic_cast<CSubjectItem*>(load(s2, subjectId));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->text, "Moving day\r\nThe office moves on Monday.");
  auto* foundReply = dynamic_cast<CReplyItem*>(load(s2, replyId));
  ASSERT_NE(foundReply, nullptr);
  EXPECT_EQ(foundReply->getParent(), found);
  EXPECT_EQ(foundReply->text, "Boxes are in the hall.");
  end(s2);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(PostingE2E, ARefusedPostShowsItsMessage) {
  Outcome outcome;
  CClientSession* s = logOn(outcome);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(peer.ok("status 3 4"));
  auto* subject = new CSubjectItem;
  subject->text = "Refused";
  EXPECT_EQ(post(s->connection(), subject, 101, linkCode(kLinkNone), nullptr), 255);
  ASSERT_TRUE(pumpUntil([&] { return !spy.shown.empty(); }));
  EXPECT_EQ(spy.shown[0].first, 1128u);
  EXPECT_EQ(s->connection()->jobCount(), 0);
  end(s);
}

}  // namespace
