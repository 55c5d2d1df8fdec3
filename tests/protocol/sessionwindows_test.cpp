// What the session offers its list windows: item changes told to every
// registered window (which may come and go while they are told), the
// postbox below a section, and the continuation of a tree sync by job id.
#include <gtest/gtest.h>

#include "items/direntry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "protocol/clientsession.h"
#include "protocol/treesync.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Records the flags of each call. onTold runs inside the call, so a test can change the list of
// windows while the session is still going through it.
struct Window : CSessionWindow {
  CClientSession* session = nullptr;
  std::vector<UINT> told;
  std::function<void()> onTold;
  void onItemChanged(CItem*, UINT flags) override {
    told.push_back(flags);
    if (onTold) onTold();
  }
};

class SessionWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
  }
  void TearDown() override { delete session; }

  // Declared in the order they depend on each other: the connection needs the server's session,
  // and the client session needs the connection.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
};

TEST_F(SessionWindows, WindowsMayComeAndGoWhileTheyAreTold) {
  Window a, b, c, late;
  for (Window* w : {&a, &b, &c}) session->addWindow(w);
  // Were it registered twice, the first round would give a.told two entries instead of {4}.
  session->addWindow(&a);  // once only
  // The first window closes the second and opens another.
  a.onTold = [&] {
    session->removeWindow(&b);
    session->addWindow(&late);
  };
  session->notifyWindows(nullptr, 4);
  EXPECT_EQ(a.told, std::vector<UINT>{4});
  EXPECT_TRUE(b.told.empty());
  // The removal of b during the round must not make the session skip c, which comes after it.
  EXPECT_EQ(c.told, std::vector<UINT>{4});
  EXPECT_TRUE(late.told.empty()) << "told from the next change on";
  // Without this the next round would run the removal and the adding again.
  a.onTold = nullptr;
  session->notifyWindows(nullptr, 8);
  EXPECT_EQ(late.told, std::vector<UINT>{8});
  EXPECT_EQ(a.told.size(), 2u);

  // A window that ends the session stops the round.
  a.onTold = [&] { session->notifyListenersClosing(0); };
  session->notifyWindows(nullptr, 2);
  // Window c has been told 4 and 8; the 2 reaches only a, which closes the session before c has
  // its turn.
  EXPECT_EQ(c.told.size(), 2u);
  session->notifyWindows(nullptr, 2);
  EXPECT_EQ(a.told.size(), 3u) << "nothing while closing";
  // These windows are locals and the session lives until TearDown, so it must not keep pointers to
  // them; b was removed in the first round.
  for (Window* w : {&a, &c, &late}) session->removeWindow(w);
}

TEST_F(SessionWindows, PostboxesAndTheFirstItemPastThem) {
  auto* top = new CSectionItem;
  top->setId(100);
  session->linkRootItem(top);
  top->setNextSibling(linkCode(kLinkNone));
  auto* box = new CDirEntry;
  box->setId(101);
  session->linkFirstChild(top, box);
  // The tree is 100 with the children 101 (the postbox) and 102, and 103 below 102. Each open end
  // is set to kLinkNone, so the lookups can finish without asking the server, as the last check
  // confirms.
  box->setFirstChild(linkCode(kLinkNone));
  auto* sub = new CSectionItem;
  sub->setId(102);
  session->linkNextSibling(box, sub);
  sub->setNextSibling(linkCode(kLinkNone));
  auto* post = new CSubjectItem;
  post->setId(103);
  session->linkFirstChild(sub, post);
  post->setFirstChild(linkCode(kLinkNone));
  post->setNextSibling(linkCode(kLinkNone));

  CItemRef found;
  session->findPostbox(found, top);
  EXPECT_EQ(found.get(), box);
  // The same reference is used again on purpose: it still holds box from the call before, so a
  // miss has to clear it.
  session->findPostbox(found, sub);
  EXPECT_TRUE(found.isNull()) << "a first child that is no postbox";
  session->findPostbox(found, nullptr);
  EXPECT_TRUE(found.isNull());
  session->firstChildPastPostbox(found, top);
  EXPECT_EQ(found.get(), sub);
  session->firstChildPastPostbox(found, sub);
  EXPECT_EQ(found.get(), post);
  // Without a parent the search starts at the root, where the first item is top; as that is no
  // postbox, it is itself the result.
  session->firstChildPastPostbox(found, nullptr);
  EXPECT_EQ(found.get(), top);
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(SessionWindows, OnlyATreeSyncStillRunningForTheItemIsContinued) {
  auto* section = new CSectionItem;
  section->setId(100);
  session->linkRootItem(section);
  auto* other = new CReplyItem;
  other->setId(300);
  session->getPool()->add(other);
  // This item is in the pool but not linked into the tree, so the test keeps a reference of its
  // own to it.
  CItemRef hold(other);

  const WORD id = session->requestTreeSync(section);
  ASSERT_NE(id, 0);
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].opcode, 31);
  // The job id is right but the item is not, and in the next call it is the other way round; both
  // must match before anything is sent.
  EXPECT_FALSE(session->continueTreeSync(id, other)) << "a sync of another item";
  EXPECT_FALSE(session->continueTreeSync(0, section));
  EXPECT_TRUE(session->continueTreeSync(id, section));
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_EQ(server.requests[1].opcode, 32);
  // The continuation is a new request, 32 after 31, under the same job id, so its replies belong
  // to the sync already running.
  EXPECT_EQ(server.requests[1].jobId, SHORT(id));

  // Ended: its id may serve another job, which is not asked for more.
  server.deliver(reply(SHORT(id), Out().b(255).bytes()));
  server.drain();
  EXPECT_FALSE(session->continueTreeSync(id, section));
  EXPECT_EQ(server.requests.size(), 2u);
}

}  // namespace
