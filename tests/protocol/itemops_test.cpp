// The session's item operations over the loop-back server: where a post is
// filed and what it raises, marks, FYIs, deletes that the server accepts or
// refuses, locks, and the ordered insertion and moves of the local tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/posting.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

constexpr time_t kPosted = 0x31000000;

// Section 100 at the top, its postbox 101; in the postbox folder 300 and
// subject 400, which holds reply 401.
class ItemOps : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    section = new CSectionItem;
    section->setId(100);
    section->name = "Top";
    session->linkRootItem(section);
    section->setNextSibling(linkCode(kLinkNone));
    box = new CDirEntry;
    box->setId(101);
    session->linkFirstChild(section, box);
    box->setNextSibling(linkCode(kLinkNone));
    folder = new CFolderItem;
    folder->setId(300);
    session->linkFirstChild(box, folder);
    folder->setFirstChild(linkCode(kLinkNone));
    subject = newSubject("s", 400);
    session->linkNextSibling(folder, subject);
    subject->setNextSibling(linkCode(kLinkNone));
    subject->childCount = 1;
    reply1 = new CReplyItem;
    reply1->setId(401);
    session->linkFirstChild(subject, reply1);
    reply1->setFirstChild(linkCode(kLinkNone));
    reply1->setNextSibling(linkCode(kLinkNone));
    session->setChangeObserver([this](CItem* item, UINT bits) { changes.emplace_back(item, bits); });
    session->setTrackEntrySink([this](CItem* entry) {
      CItem::addRef(entry);
      tracked.push_back(entry);
    });
  }
  void TearDown() override {
    for (CItem* e : tracked) CItem::release(e);
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  static CSubjectItem* newSubject(LPCSTR text, DWORD id = 0) {
    auto* s = new CSubjectItem;
    s->subject = "me";
    s->text = text;
    s->setId(id);
    return s;
  }
  // Every request of the opcode is answered with the body.
  void answer(int opcode, const Bytes& body) { answers[opcode] = body; }
  void SetUpServer() {
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      auto it = answers.find(r.opcode);
      if (it == answers.end()) return {};
      return {reply(r.jobId, it->second)};
    };
  }
  std::vector<const Request*> requestsOf(int opcode) {
    std::vector<const Request*> out;
    for (const Request& r : server.requests)
      if (r.opcode == opcode) out.push_back(&r);
    return out;
  }
  // The ids of the parent's children, as a window walks them (loading).
  std::vector<DWORD> childIds(CItem* parent) {
    std::vector<DWORD> ids;
    CItemRef c;
    session->getFirstChild(c, parent);
    while (!c.isNull()) {
      ids.push_back(c->getId());
      CItemRef next;
      session->getNextSibling(next, c.get());
      c = next;
    }
    return ids;
  }
  bool told(CItem* item, UINT bits) {
    for (auto& c : changes)
      if (c.first == item && c.second == bits) return true;
    return false;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  CUser* me = nullptr;
  CSectionItem* section = nullptr;
  CDirEntry* box = nullptr;
  CFolderItem* folder = nullptr;
  CSubjectItem* subject = nullptr;
  CReplyItem* reply1 = nullptr;
  std::map<int, Bytes> answers;
  std::vector<std::pair<CItem*, UINT>> changes;
  std::vector<CItem*> tracked;
};

TEST_F(ItemOps, SubmitFilesWhereTheChildrenEnd) {
  SetUpServer();
  answer(3, Out().l(500).t(kPosted).bytes());
  // Loaded replies: filed after the last one, the thread's count raised.
  auto* r = new CReplyItem;
  r->subject = "me";
  r->text = "again";
  EXPECT_EQ(session->submitItem(subject, r, 0, nullptr, TRUE, 0), 1);
  EXPECT_EQ(reply1->getNextSibling(), r);
  EXPECT_EQ(subject->childCount, 2);
  EXPECT_TRUE(told(section, CClientSession::kChangeChildList));
  ASSERT_EQ(requestsOf(3).size(), 1u);
  EXPECT_EQ(Bytes(requestsOf(3)[0]->body.begin(), requestsOf(3)[0]->body.begin() + 7), Out().b(1).l(400).w(0).bytes());

  // No children yet: filed first under the parent.
  answer(3, Out().l(501).t(kPosted).bytes());
  auto* first = new CReplyItem;
  first->text = "first";
  EXPECT_EQ(session->submitItem(r, first, 0, nullptr, TRUE, 0), 1);
  EXPECT_EQ(r->getFirstChild(), first);

  // Children never loaded: position 1, the parent's links left alone.
  answer(3, Out().l(502).t(kPosted).bytes());
  reply1->setFirstChild(linkCode(kLinkNotLoaded));
  auto* unseen = new CReplyItem;
  EXPECT_EQ(session->submitItem(reply1, unseen, 0, nullptr, TRUE, 0), 1);
  EXPECT_EQ(linkValue(reply1->getFirstChild()), kLinkNotLoaded);
  EXPECT_EQ(session->findLoadedItem(502), nullptr);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ItemOps, ARefusedOrUnansweredPostUndoesItsCounts) {
  struct {
    const char* what;
    bool jobError;
  } cases[] = {{"refused", false}, {"job error", true}};
  for (auto& c : cases) {
    const bool jobError = c.jobError;
    server.respond = [jobError](const Request& r) -> std::vector<Bytes> {
      if (jobError) return {Out().n(18).n(r.jobId).n(7).bytes()};
      return {reply(r.jobId, Out().l(0).b(0).bytes())};
    };
    auto* r = new CReplyItem;
    r->text = "no";
    EXPECT_EQ(session->submitItem(subject, r, 0, nullptr, TRUE, 0), 0) << c.what;
    EXPECT_EQ(subject->childCount, 1) << c.what;
    EXPECT_EQ(linkValue(reply1->getNextSibling()), kLinkNone) << c.what << ": the requested marker ends";
    EXPECT_EQ(conn->jobCount(), 0) << c.what;
  }
}

TEST_F(ItemOps, MarkRequests) {
  SetUpServer();
  answer(36, Out().b(0).bytes());
  answer(3, Out().l(900).t(kPosted).bytes());
  struct {
    int shown, level;
    int opcode;
    Bytes body;
  } cases[] = {
      {2, 1, 65, Out().l(400).b(0x06).b(0).bytes()},
      {1, 3, 65, Out().l(400).b(0x0C).b(0).bytes()},
      {2, 0, 36, Out().l(400).bytes()},
  };
  for (auto& c : cases) {
    server.requests.clear();
    subject->showMarkLevel(c.shown);
    EXPECT_EQ(session->markItem(subject, c.level, CClientSession::kNoTarget, TRUE), 1);
    ASSERT_EQ(server.requests.size(), 1u) << c.level;
    EXPECT_EQ(server.requests[0].opcode, c.opcode) << c.level;
    EXPECT_EQ(server.requests[0].body, c.body) << c.level;
    EXPECT_EQ(subject->markLevel(), c.level);
    EXPECT_TRUE(told(subject, CClientSession::kChangeState));
  }
  // Not marked yet: a mark record is posted, not filed in the tree; once
  // the server took it, it joins the Track list.
  server.requests.clear();
  EXPECT_EQ(session->markItem(subject, 1, CClientSession::kNoTarget, TRUE), 1);
  ASSERT_EQ(requestsOf(3).size(), 1u);
  CMarkEntry expect;
  expect.targetId = 400;
  expect.markFlags = 0x06;
  Out record;
  expect.flatten(record.flat);
  EXPECT_EQ(requestsOf(3)[0]->body, Out().b(1).l(0).w(0).raw(record.bytes()).bytes());
  EXPECT_EQ(session->findLoadedItem(900), nullptr);
  EXPECT_EQ(subject->markLevel(), 1);
  ASSERT_EQ(tracked.size(), 1u);
  EXPECT_EQ(tracked[0]->getId(), 900u);
  EXPECT_EQ(static_cast<CMarkEntry*>(tracked[0])->targetId, 400u);

  // A target: filed in the Track list at once, no request.
  server.requests.clear();
  EXPECT_EQ(session->markItem(reply1, 2, 100, FALSE), 1);
  EXPECT_TRUE(server.requests.empty());
  ASSERT_EQ(tracked.size(), 2u);
  auto* entry = static_cast<CMarkEntry*>(tracked[1]);
  EXPECT_EQ(entry->getId(), 402u);
  EXPECT_EQ(entry->targetId, 401u);
  EXPECT_EQ(entry->sectionId, 100u);
  EXPECT_EQ(entry->markFlags, 0x08);
  EXPECT_EQ(entry->text1, "Top");
  EXPECT_EQ(session->markItem(reply1, 2, 7777, FALSE), 0) << "a target that is not loaded";
}

TEST_F(ItemOps, APostWithAMarkLevelMarksItsThreadAndSendsTheFyi) {
  SetUpServer();
  answer(3, Out().l(600).t(kPosted).bytes());
  auto* bob = new CUser;
  bob->setId(1001);
  conn->itemCache().insert(bob);
  auto* users = new CPtrArray;
  CItem::addRef(bob);
  users->Add(bob);
  subject->showMarkLevel(2);
  auto* r = new CReplyItem;
  r->text = "marked";
  EXPECT_EQ(session->submitItem(subject, r, 0x0008, users, TRUE, 0), 1);
  server.drain();
  ASSERT_EQ(tracked.size(), 1u) << "the thread is marked under its section";
  EXPECT_EQ(static_cast<CMarkEntry*>(tracked[0])->targetId, 400u);
  EXPECT_EQ(static_cast<CMarkEntry*>(tracked[0])->sectionId, 100u);
  // The FYI to the users follows the accepted post.
  auto posts = requestsOf(3);
  ASSERT_EQ(posts.size(), 2u);
  CFlat fyi(DWORD(posts[1]->body.size()), posts[1]->body.data());
  EXPECT_EQ(fyi.getByte(), 1);
  EXPECT_EQ(fyi.getLong(), 0u);
  EXPECT_EQ(fyi.getShort(), 0);
  EXPECT_EQ(fyi.getByte(), kKindFyi);
}

TEST_F(ItemOps, FyiAnonymousOnlyWhereAllowed) {
  SetUpServer();
  answer(3, Out().l(700).t(kPosted).bytes());
  CPtrArray users;
  users.Add(me);
  const int saved = anonymousPostingAllowed;
  struct {
    int allowed;
    BOOL asked;
    WORD flags;
  } cases[] = {{1, TRUE, 1}, {0, TRUE, 0}, {1, FALSE, 0}};
  for (auto& c : cases) {
    server.requests.clear();
    anonymousPostingAllowed = c.allowed;
    EXPECT_EQ(session->sendFyi(subject, users, "look", c.asked, TRUE), 1);
    ASSERT_EQ(server.requests.size(), 1u);
    CFyiItem want(subject, users);
    want.message = "look";
    Out record;
    want.flatten(record.flat);
    EXPECT_EQ(server.requests[0].body, Out().b(1).l(0).w(c.flags).raw(record.bytes()).bytes()) << c.allowed;
  }
  anonymousPostingAllowed = saved;
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ItemOps, DeleteChangesTheTreeOnlyWhenAccepted) {
  struct {
    const char* what;
    Bytes answer;
    bool jobError;
    int result;
  } cases[] = {
      {"refused", Out().b(5).bytes(), false, 0},
      {"job error", {}, true, 0},
      {"accepted", Out().b(0).bytes(), false, 1},
  };
  for (auto& c : cases) {
    boxes.texts.clear();
    Bytes body = c.answer;
    const bool jobError = c.jobError;
    server.respond = [body, jobError](const Request& r) -> std::vector<Bytes> {
      if (jobError) return {Out().n(18).n(r.jobId).n(9).bytes()};
      return {reply(r.jobId, body)};
    };
    changes.clear();
    EXPECT_EQ(session->deleteItem(reply1), c.result) << c.what;
    EXPECT_EQ(server.requests.back().opcode, 4);
    EXPECT_EQ(server.requests.back().body, Out().l(401).bytes());
    if (c.result) {
      EXPECT_EQ(linkValue(subject->getFirstChild()), kLinkNone) << c.what;
      EXPECT_EQ(session->findLoadedItem(401), nullptr);
      EXPECT_EQ(subject->childCount, 0);
      EXPECT_TRUE(boxes.texts.empty());
    } else {
      EXPECT_EQ(subject->getFirstChild(), reply1) << c.what;
      EXPECT_EQ(session->findLoadedItem(401), reply1) << c.what;
      EXPECT_EQ(subject->childCount, 1) << c.what;
      EXPECT_FALSE(told(reply1, CClientSession::kChangeRemoving)) << c.what;
      ASSERT_EQ(boxes.texts.size(), 1u) << c.what << ": 1034 once";
      EXPECT_NE(boxes.texts[0].find("could not delete"), std::string::npos) << boxes.texts[0];
    }
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

TEST_F(ItemOps, TheOnlyRootSectionStays) {
  SetUpServer();
  answer(4, Out().b(0).bytes());
  EXPECT_EQ(session->deleteItem(section), 0);
  EXPECT_TRUE(server.requests.empty());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "You cannot delete the only root-level section in a dorvel.");
  // With a second root-level section that one becomes the root.
  auto* other = new CSectionItem;
  other->setId(110);
  session->linkNextSibling(section, other);
  other->setNextSibling(linkCode(kLinkNone));
  EXPECT_EQ(session->deleteItem(section), 1);
  EXPECT_EQ(session->rootLink(), other);
}

TEST_F(ItemOps, LocksFollowTheServersAnswer) {
  SetUpServer();
  auto* doc = new CDocumentItem;
  doc->setId(310);
  session->linkFirstChild(folder, doc);
  doc->setNextSibling(linkCode(kLinkNone));
  auto* other = new CUser;
  other->setId(1002);
  conn->itemCache().insert(other);
  doc->setLockHolder(other);
  answer(45, Out().b(6).bytes());
  EXPECT_EQ(session->lockDocument(doc), 0) << "another user holds it";
  EXPECT_EQ(doc->lockHolder(), other);
  doc->setLockHolder(nullptr);
  answer(45, Out().b(0).bytes());
  EXPECT_EQ(session->lockDocument(doc), 1);
  EXPECT_EQ(doc->lockHolder(), me);
  answer(46, Out().b(0).bytes());
  EXPECT_EQ(session->unlockDocument(doc), 1);
  EXPECT_EQ(doc->lockHolder(), nullptr);
  EXPECT_TRUE(told(doc, CClientSession::kChangeState));
  EXPECT_EQ(requestsOf(45).back()->body, Out().l(310).bytes());
  EXPECT_EQ(conn->jobCount(), 0);
}

// While a mark, FYI or lock waits for the server, its item leaves the tree
// or a list reply puts a newer copy of it in its place. Afterwards the
// operation acts on the copy the tree holds, never on the one it started
// with, and says when there is none.
TEST_F(ItemOps, AnItemReplacedOrGoneDuringTheWait) {
  SetUpServer();
  answer(3, Out().l(900).t(kPosted).bytes());
  for (int op : {45, 46}) answer(op, Out().b(0).bytes());
  enum Fate { kGone, kReplaced };
  enum Op { kMark, kFyi, kLock, kUnlock };
  DWORD id = 410;
  for (Op op : {kMark, kFyi, kLock, kUnlock}) {
    for (Fate fate : {kGone, kReplaced}) {
      SCOPED_TRACE(testing::Message() << "operation " << op << (fate == kGone ? ", gone" : ", replaced"));
      const BOOL document = op == kLock || op == kUnlock;
      CItem* parent = document ? static_cast<CItem*>(folder) : box;
      auto make = [&]() -> CItem* {
        if (!document) return newSubject("s", id);
        auto* doc = new CDocumentItem;
        doc->setId(id);
        if (op == kUnlock) doc->setLockHolder(me);
        return doc;
      };
      ++id;
      CItemRef held(make());
      CItemRef copy(make());
      session->addItemInOrder(parent, held.get());
      ASSERT_EQ(session->findLoadedItem(id), held.get());
      const int opcode = op == kLock ? 45 : op == kUnlock ? 46 : 3;
      server.respond = [&, opcode](const Request& r) -> std::vector<Bytes> {
        if (r.opcode == opcode) {
          if (fate == kGone)
            session->removeItemFromStore(held.get());
          else
            session->addItemInOrder(parent, copy.get());
        }
        auto it = answers.find(r.opcode);
        return it == answers.end() ? std::vector<Bytes>{} : std::vector<Bytes>{reply(r.jobId, it->second)};
      };
      changes.clear();
      CPtrArray users;
      users.Add(me);
      const int result = op == kMark   ? session->markItem(held.get(), 2, CClientSession::kNoTarget, TRUE)
                         : op == kFyi  ? session->sendFyi(held.get(), users, "look", FALSE, TRUE)
                         : op == kLock ? session->lockDocument(held.get())
                                       : session->unlockDocument(held.get());
      CItem* live = session->findLoadedItem(id);
      EXPECT_EQ(live, fate == kGone ? nullptr : copy.get());
      EXPECT_EQ(result, fate == kGone ? CClientSession::kItemGone : 1);
      // The one it started with is as it was, and no window hears of it.
      EXPECT_FALSE(told(held.get(), CClientSession::kChangeState));
      if (op == kMark) {
        EXPECT_EQ(held->markLevel(), 0);
        if (live) {
          EXPECT_EQ(live->markLevel(), 2);
          EXPECT_TRUE(told(live, CClientSession::kChangeState));
        }
      }
      if (document) {
        EXPECT_EQ(static_cast<CDocumentItem*>(held.get())->lockHolder(), op == kUnlock ? me : nullptr);
        if (live) {
          EXPECT_EQ(static_cast<CDocumentItem*>(live)->lockHolder(), op == kLock ? me : nullptr);
          EXPECT_EQ(told(live, CClientSession::kChangeState), op == kUnlock);
        }
      }
      if (live) session->removeItemFromStore(live);
      if (fate == kGone) {
        // Never filed: no pool deletes it.
        CItem* unused = copy.get();
        copy.release();
        delete unused;
      }
      EXPECT_EQ(conn->jobCount(), 0);
    }
  }
}

TEST_F(ItemOps, OrderedInsertAndMoves) {
  // A newer copy of subject 400 takes the old one's place.
  auto* copy = newSubject("new", 400);
  session->addItemInOrder(box, copy);
  EXPECT_EQ(folder->getNextSibling(), copy);
  EXPECT_EQ(copy->getPrevSibling(), folder);
  EXPECT_EQ(session->findLoadedItem(400), copy);
  // Kind first, then id: a folder goes before subjects, subject 350 before 400.
  auto* f2 = new CFolderItem;
  f2->setId(305);
  session->addItemInOrder(box, f2);
  auto* s350 = newSubject("mid", 350);
  session->addItemInOrder(box, s350);
  std::vector<DWORD> order;
  for (CItem* n = box->getFirstChild(); isNode(n); n = n->getNextSibling()) order.push_back(n->getId());
  EXPECT_EQ(order, (std::vector<DWORD>{300, 305, 350, 400}));

  // A subject moved into a folder of the Dorvel: the windows hear 0x3100.
  changes.clear();
  session->moveItem(s350, folder);
  EXPECT_EQ(folder->getFirstChild(), s350);
  EXPECT_EQ(s350->getParent(), folder);
  EXPECT_EQ(f2->getNextSibling(), copy);
  EXPECT_EQ(folder->childCount, 1);
  EXPECT_TRUE(told(folder, 0x3100));
  EXPECT_TRUE(told(s350, CClientSession::kChangeRemoving));
}

// A subject moved into a folder whose rows are not loaded yet: while the
// folder's list is fetched another client removes the subject, and a post
// is filed (a filing deletes what the store let go of and nothing holds).
// The subject stays out of the folder, and later walks of the folder and
// filings meet only what the server listed there.
TEST_F(ItemOps, AMovedItemThatGoesWhileItsPlaceLoadsStaysOut) {
  auto* target = new CFolderItem;
  target->setId(310);
  session->addItemInOrder(box, target, FALSE);
  target->setFirstChild(linkCode(kLinkNotLoaded));
  target->setNextSibling(linkCode(kLinkNone));
  CItem* moved = subject;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 9) return {};
    session->notifyWindows(moved, CClientSession::kChangeRemoving);
    session->removeItemFromStore(moved);
    session->addItemInOrder(box, newSubject("posted", 500), FALSE);
    return {reply(r.jobId, Out().w(0x1).b(19).w(0).b(0).l(600).l(310).t(kPosted).l(1).b(0).b(0).s("c").s("c").bytes())};
  };
  session->moveItem(moved, target);
  server.drain();
  EXPECT_EQ(session->findLoadedItem(400), nullptr);
  EXPECT_EQ(session->findLoadedItem(401), nullptr) << "its reply went with it";
  // Another filing, then the folder's rows and the postbox's as a window
  // walks them.
  session->addItemInOrder(box, newSubject("later", 501), FALSE);
  EXPECT_EQ(childIds(target), (std::vector<DWORD>{600}));
  EXPECT_EQ(childIds(box), (std::vector<DWORD>{300, 310, 500, 501}));
  EXPECT_EQ(conn->jobCount(), 0);
}

// The request of a move this session makes; an accepted one files the item
// under its new parent as the list's move job does.
class MoveJob : public CStatusJob {
 public:
  MoveJob(CClientConnection* c, CItem* item, CItem* target)
      : CStatusJob(c, 0, 43, nullptr), item_(item), target_(target) {}

 protected:
  void onStatus(BYTE status) override {
    CClientConnection* c = client();
    if (status == 0 && c && c->clientSession()) c->clientSession()->moveAccepted(item_.get(), target_.get());
  }

 private:
  CItemRef item_;
  CItemRef target_;
};

// This session moves subjects from News to Archive while a sync of News is
// under way, which reports the subject's old place empty (as a server
// reports a move: a removal and a new item), and maybe while a load the
// user started waits. However the answers interleave, every moved subject
// stands in Archive, once, and no longer in News.
TEST_F(ItemOps, AMoveAnsweredAroundASyncOfItsOldPlaceStaysFiled) {
  auto* archive = new CSectionItem;
  archive->setId(110);
  session->linkNextSibling(section, archive);
  archive->setNextSibling(linkCode(kLinkNone));
  auto* archiveBox = new CDirEntry;
  archiveBox->setId(111);
  session->linkFirstChild(archive, archiveBox);
  archiveBox->setNextSibling(linkCode(kLinkNone));
  CSubjectItem* old = newSubject("old", 410);
  session->linkFirstChild(archiveBox, old);
  old->setFirstChild(linkCode(kLinkNone));
  old->setNextSibling(linkCode(kLinkNone));
  // A thread of News whose replies the user opens.
  CSubjectItem* opened = newSubject("opened", 420);
  session->addItemInOrder(box, opened, FALSE);
  std::vector<DWORD> held{410};  // what the server lists in Archive
  auto recordOf = [](DWORD id, WORD flags) {
    return Out().w(WORD(0x1 | flags)).b(19).w(0).b(0).l(id).l(111).t(kPosted).l(1).b(0).b(0).s("m").s("m").bytes();
  };
  enum Order { kAnswerFirst, kSyncFirst, kInsideALoad };
  struct {
    const char* what;
    Order order;
    bool batch;
  } cases[] = {
      {"answer, then the sync", kAnswerFirst, false},
      {"answer, then the sync's batch", kAnswerFirst, true},
      {"the sync, then the answer", kSyncFirst, false},
      {"the sync's batch, then the answer", kSyncFirst, true},
      {"both inside the user's load", kInsideALoad, false},
  };
  DWORD id = 430;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    ++id;
    opened->setFirstChild(linkCode(kLinkNotLoaded));
    session->addItemInOrder(box, newSubject("moving", id), FALSE);
    CItem* moving = session->findLoadedItem(id);
    ASSERT_NE(moving, nullptr);
    const bool batch = c.batch;
    std::vector<Bytes> answerFlats, syncFlats;
    server.respond = [&, batch](const Request& r) -> std::vector<Bytes> {
      switch (r.opcode) {
        case 43:
          held.push_back(id);
          answerFlats = {reply(r.jobId, Out().b(0).bytes())};
          return {};
        case 31:
          syncFlats = {batch ? reply(r.jobId, Out().b(1).w(1).b(0).b(4).l(id).l(id).bytes())
                             : reply(r.jobId, Out().b(0).b(4).l(id).l(101).l(id).bytes()),
                       reply(r.jobId, Out().b(255).bytes())};
          return {};
        case 9:
        case 41: {  // the opened thread's replies: none
          std::vector<Bytes> out = answerFlats;
          out.insert(out.end(), syncFlats.begin(), syncFlats.end());
          out.push_back(reply(r.jobId, Out().w(0x0300).bytes()));
          return out;
        }
        case 10: {  // what Archive lists after an id
          CFlat f(DWORD(r.body.size()), r.body.data());
          const DWORD after = f.getLong();
          std::vector<DWORD> rest;
          for (DWORD h : held)
            if (h > after) rest.push_back(h);
          std::vector<Bytes> out;
          for (size_t i = 0; i < rest.size(); ++i)
            out.push_back(reply(r.jobId, recordOf(rest[i], i + 1 < rest.size() ? 0x2040 : 0)));
          if (out.empty()) out.push_back(reply(r.jobId, Out().w(0x0300).bytes()));
          return out;
        }
      }
      return {};
    };
    auto* job = new MoveJob(conn, moving, archiveBox);
    job->requestFlat().putLong(id);
    job->requestFlat().putLong(101);
    job->requestFlat().putLong(111);
    job->requestFlat().putString(CString());
    ASSERT_TRUE(job->send());
    conn->requestTreeSync(section);
    if (c.order == kInsideALoad) {
      CItemRef replies;
      session->getFirstChild(replies, opened);
      EXPECT_TRUE(replies.isNull());
    } else {
      for (const Bytes& f : c.order == kAnswerFirst ? answerFlats : syncFlats) server.deliver(f);
      server.drain();
      for (const Bytes& f : c.order == kAnswerFirst ? syncFlats : answerFlats) server.deliver(f);
    }
    server.drain();
    EXPECT_EQ(childIds(archiveBox), held);
    const std::vector<DWORD> news = childIds(box);
    EXPECT_EQ(std::count(news.begin(), news.end(), id), 0);
    CItem* filed = session->findLoadedItem(id);
    EXPECT_TRUE(filed && filed->getParent() == archiveBox) << "the store finds it in Archive";
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

}  // namespace
