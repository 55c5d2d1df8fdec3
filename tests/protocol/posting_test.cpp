// Posting over the loop-back server: the bytes of requests 3 and 70, the
// answer's id, time and attachment ids, refusals, and where the accepted
// item is filed.
#include "protocol/posting.h"

#include <gtest/gtest.h>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/results.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// Posts items through a client connection and checks the request bytes, the fate of the posted
// item and the status byte. A post sends its request at once and returns a job; the answer waits
// in the message queue until drain() dispatches it, so checks made before drain() see the pending
// state and those after it the accepted or refused one. The fixture gives the connection a current
// user and a root entry, box, whose chain of children shows where items are filed. Uploads are
// caught by a recording function instead of being started.
constexpr time_t kPosted = 0x31000000;

class Posting : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    // The author expected on posts that are not anonymous.
    auto* me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    box = new CDirEntry;
    box->setId(101);
    session->linkRootItem(box);
    // Both links start as kLinkNone, the code that the tests also expect at the ends of the chain
    // once a post has been filed.
    box->setFirstChild(linkCode(kLinkNone));
    box->setNextSibling(linkCode(kLinkNone));
    setPostUploadStarter(&Posting::upload);
    uploads.clear();
  }
  // The upload starter and the message box handler are set outside the fixture, so they are
  // withdrawn before the session and the boxes go.
  void TearDown() override {
    setPostUploadStarter(nullptr);
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  // Returns a raw pointer that the tests hand to a post or link into the session; they do not
  // delete it themselves.
  static CSubjectItem* subject(LPCSTR text) {
    auto* s = new CSubjectItem;
    s->subject = "me";
    s->text = text;
    return s;
  }
  // Answers every post with the id and the time, then the extra bytes.
  void accept(DWORD id, const Bytes& extra = {}) {
    server.respond = [id, extra](const Request& r) -> std::vector<Bytes> {
      return {reply(r.jobId, Out().l(id).t(kPosted).raw(extra).bytes())};
    };
  }

  struct Upload {
    std::vector<DWORD> ids;
    BOOL withStatus;
    int options, mode;
  };
  // Static because the upload starter is a plain function with no access to the fixture object,
  // which is why SetUp has to empty it for each test.
  static inline std::vector<Upload> uploads;
  static BOOL upload(CClientConnection*, const std::vector<CFileHolderItem*>& files, BYTE* status, int options,
                     int mode) {
    // Copies the ids instead of keeping the file pointers, so the record stays readable whatever
    // becomes of the items.
    Upload u{{}, status != nullptr, options, mode};
    for (CFileHolderItem* f : files) u.ids.push_back(f->getId());
    uploads.push_back(u);
    return TRUE;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  CDirEntry* box = nullptr;
};

TEST_F(Posting, RequestBytes) {
  // With no reply the jobs stay open, so the status stays pending and the posted items can still
  // be examined below.
  server.respond = [](const Request&) { return std::vector<Bytes>{}; };
  BYTE status = 0;
  // A subject under the postbox, posted anonymously.
  ASSERT_NE(conn->postItem(subject("Hello"), 101, box, nullptr, 0x0009, nullptr, &status, 0, kNoMarkTarget),
            nullptr);
  EXPECT_EQ(status, kStatusPending);
  // A reply names the item replied to; its attachment's record follows.
  auto* reply = new CReplyItem;
  reply->subject = "me";
  reply->text = "Re";
  auto* file = new CFileItem;
  file->fileName = "a.txt";
  file->fileSize = 7;
  file->fileTime = CTime(kPosted);
  reply->addAttachment(file);
  CSubjectItem replied;
  replied.setId(0x0203);
  conn->postItem(reply, 0x0203, linkCode(kLinkNotLoaded), &replied, 0, nullptr, nullptr, 0, kNoMarkTarget);
  // Any other kind goes as its client record.
  auto* folder = new CFolderItem;
  folder->subject = "F";
  folder->text = "T";
  conn->postRecord(folder, 101, box, 0, nullptr, nullptr, 0);

  // The word after the kind is the size of what follows: 4 for the file size, 4 for the time, 2
  // for the word and 6 for "a.txt" make 16.
  Bytes fileRecord = Out().b(1).w(16).l(7).t(kPosted).w(0).s("a.txt").bytes();
  Out folderRecord;
  // The expected bytes come from the folder's own flatten(), so this case checks that the record
  // is sent as flattened, not what its layout is.
  folder->flatten(folderRecord.flat);
  // The size word covers the two bytes after it and both strings, a string taking its length plus
  // one: 2 + 3 + 6 = 11 for "me" and "Hello", 2 + 3 + 3 = 8 for "me" and "Re". The id of the item
  // replied to and the attachment's record follow outside that count. The word after the parent id
  // repeats the options of the post, 9 in the first case.
  struct {
    int opcode;
    Bytes body;
  } want[] = {
      {3, Out().b(1).l(101).w(9).b(19).w(11).b(0).b(0).s("me").s("Hello").bytes()},
      {3, Out().b(1).l(0x0203).w(0).b(11).w(8).b(0).b(1).s("me").s("Re").l(0x0203).raw(fileRecord).bytes()},
      {3, Out().b(1).l(101).w(0).raw(folderRecord.bytes()).bytes()},
  };
  ASSERT_EQ(server.requests.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(server.requests[i].opcode, want[i].opcode) << i;
    EXPECT_EQ(server.requests[i].body, want[i].body) << i;
  }
  // The jobs are still waiting, and the first was given the address of the local status byte, so
  // they are ended before it goes out of scope.
  conn->abortAllJobs();
}

TEST_F(Posting, AUserRecordGoesOutAfterTheNonce) {
  conn->setSessionKey(Bytes(16, 0x22).data());
  // Called twice. The opening request has opcode 70 and gets eight bytes back; the second flat is
  // sent from inside drain() when those bytes arrive. It carries the job id without an opcode, so
  // it is logged with opcode -1 and answered like an ordinary post.
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 70) return {reply(r.jobId, {8, 7, 6, 5, 4, 3, 2, 1})};
    return {reply(r.jobId, Out().l(4321).t(kPosted).bytes())};
  };
  auto* user = new CUser;
  user->name.last = "New";
  user->password = "secret";
  BYTE status = 0;
  ASSERT_NE(conn->postRecord(user, 0, nullptr, 0, nullptr, &status, 0), nullptr);
  // Checked before drain(), so the password is cleared as soon as the post is made, without
  // waiting for the server's first answer.
  EXPECT_TRUE(user->password.IsEmpty()) << "the record's copy is wiped";
  server.drain();
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_TRUE(server.requests[0].body.empty()) << "only [70, id] first";
  EXPECT_EQ(server.requests[1].opcode, -1);
  EXPECT_EQ(server.requests[1].jobId, server.requests[0].jobId);
  // Builds the expected start of the second flat from a separate user with the same name and no
  // password. Of the block behind it only the length, 32 bytes, is checked.
  Out head;
  head.b(1).l(0).w(0);
  CUser copy;
  copy.name.last = "New";
  copy.flatten(head.flat);
  const Bytes& second = server.requests[1].body;
  ASSERT_EQ(second.size(), head.bytes().size() + 32) << "the record, then the key-change block";
  EXPECT_EQ(Bytes(second.begin(), second.begin() + head.bytes().size()), head.bytes());
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(isNode(box->getFirstChild())) << "a new user is not filed";
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Posting, AnAcceptedPostIsFiledAndRead) {
  conn->highestSeenId = 600;
  accept(500);
  BYTE status = 0;
  CSubjectItem* s = subject("Hello");
  // The position decides the place: the parent itself files the item below it, while a sibling, as
  // in the second post of this test, files it behind that sibling. The parent id sent is 101 in
  // both.
  conn->postItem(s, 101, box, nullptr, 0, nullptr, &status, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(status, 0);
  ASSERT_EQ(box->getFirstChild(), s);
  EXPECT_EQ(s->getId(), 500u);
  EXPECT_EQ(s->getPostedTime().GetTime(), kPosted);
  EXPECT_TRUE(s->isOpened());
  EXPECT_EQ(s->getAuthor(), conn->currentUser());
  EXPECT_EQ(linkValue(s->getFirstChild()), kLinkNone);
  EXPECT_EQ(linkValue(s->getNextSibling()), kLinkNone);
  EXPECT_FALSE(conn->isUnreadId(500)) << "the poster has read it";
  EXPECT_EQ(conn->highestSeenId, 600u) << "a lower id leaves the highest";

  // A post after it goes behind it; the highest id rises.
  accept(700);
  CSubjectItem* t = subject("Again");
  conn->postItem(t, 101, s, nullptr, kPostAnonymous, nullptr, nullptr, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(s->getNextSibling(), t);
  EXPECT_EQ(t->getPrevSibling(), s);
  EXPECT_EQ(t->getAuthor(), anonymousUser());
  EXPECT_EQ(conn->highestSeenId, 700u);
  EXPECT_TRUE(spy.shown.empty());
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Posting, FilingKeepsTheItemsAlreadyThere) {
  CSubjectItem* first = subject("one");
  first->setId(200);
  session->linkFirstChild(box, first);
  CSubjectItem* last = subject("two");
  last->setId(201);
  session->linkNextSibling(first, last);
  // Closes the chain at 201, so the list under the postbox counts as complete with two items.
  last->setNextSibling(linkCode(kLinkNone));
  // Filed after the first: the second stays behind the new one.
  accept(300);
  CSubjectItem* middle = subject("middle");
  // Here the position wins over the id: 300 lands between 200 and 201.
  conn->postItem(middle, 101, first, nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(first->getNextSibling(), middle);
  EXPECT_EQ(middle->getNextSibling(), last);
  EXPECT_EQ(last->getPrevSibling(), middle);
  // Filed under the postbox: in its order among the loaded children.
  accept(150);
  CSubjectItem* top = subject("top");
  // With the postbox as the position the id decides: 150 is lower than the loaded ids and goes to
  // the front.
  conn->postItem(top, 101, box, nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(box->getFirstChild(), top);
  EXPECT_EQ(top->getNextSibling(), first);
  EXPECT_EQ(first->getPrevSibling(), top);
  accept(400);
  CSubjectItem* end = subject("end");
  // No loaded child has an id above 400, so this one goes to the end, behind 201, and becomes the
  // item that carries kLinkNone.
  conn->postItem(end, 101, box, nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(last->getNextSibling(), end);
  EXPECT_EQ(linkValue(end->getNextSibling()), kLinkNone);
}

TEST_F(Posting, RefusalsShowTheirMessage) {
  // An id of 0 in the answer means refusal. Reason byte 4 selects message 1128; another value or
  // no byte gives 1066. Two bytes are too few for an id and are handled as a refusal too. A quiet
  // connection shows nothing, but its status still becomes 255.
  struct {
    const char* what;
    BOOL quiet;
    Bytes body;
    UINT message;
    BOOL mark;
  } cases[] = {
      {"subscribing section", FALSE, Out().l(0).b(4).bytes(), 1128, FALSE},
      {"other reason", FALSE, Out().l(0).b(0).bytes(), 1066, FALSE},
      {"no reason byte", FALSE, Out().l(0).bytes(), 1066, FALSE},
      {"cut before the id", FALSE, Bytes{1, 2}, 1066, FALSE},
      {"quiet", TRUE, Out().l(0).b(4).bytes(), 0, FALSE},
      // A mark is a post like any other.
      {"mark", FALSE, Out().l(0).b(0).bytes(), 1066, TRUE},
  };
  for (auto& c : cases) {
    spy.shown.clear();
    conn->setQuiet(c.quiet);
    Bytes body = c.body;
    server.respond = [body](const Request& r) -> std::vector<Bytes> { return {reply(r.jobId, body)}; };
    // Set anew for each case, as though the children were being fetched, so that a refusal that
    // touched the link would be seen.
    box->setFirstChild(linkCode(kLinkRequested));
    BYTE status = 0;
    if (c.mark) {
      auto* mark = new CMarkEntry;
      mark->targetId = 0x4321;
      mark->markFlags = 2 << 2;
      conn->postRecord(mark, 101, box, 0, nullptr, &status, 0);
    } else {
      conn->postItem(subject("x"), 101, box, nullptr, 0, nullptr, &status, 0, kNoMarkTarget);
    }
    server.drain();
    EXPECT_EQ(status, 255) << c.what;
    EXPECT_EQ(linkValue(box->getFirstChild()), kLinkRequested) << c.what << ": the list's fetch is left alone";
    if (c.message) {
      ASSERT_EQ(spy.shown.size(), 1u) << c.what;
      EXPECT_EQ(spy.shown[0].first, c.message) << c.what;
    } else {
      EXPECT_TRUE(spy.shown.empty()) << c.what;
    }
    EXPECT_EQ(conn->jobCount(), 0) << c.what;
  }
  conn->setQuiet(FALSE);
}

TEST_F(Posting, PostsThatAreNotFiled) {
  // A link code for the position: the parent id goes out, nothing is filed.
  accept(800);
  conn->postItem(subject("x"), 0x4444, linkCode(kLinkRequested), nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  EXPECT_EQ(server.requests.back().body, Out().b(1).l(0x4444).w(0).b(19).w(7).b(0).b(0).s("me").s("x").bytes());
  server.drain();
  EXPECT_EQ(linkValue(box->getFirstChild()), kLinkNone);
  EXPECT_EQ(session->findLoadedItem(800), nullptr);

  // The position leaves the session before the answer: accepted, not filed;
  // an unrelated item leaving changes nothing.
  CSubjectItem* here = subject("here");
  here->setId(50);
  session->linkFirstChild(box, here);
  here->setNextSibling(linkCode(kLinkNone));
  CSubjectItem other;
  // Leaves the next post unanswered, so that items can be reported as removed while its job is
  // still waiting.
  server.respond = [](const Request&) { return std::vector<Bytes>{}; };
  CPostJob* job = conn->postItem(subject("y"), 101, here, nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  ASSERT_NE(job, nullptr);
  conn->notifyJobsItemRemoved(&other);
  EXPECT_EQ(job->parentId(), 101u);
  // Only the notice is given; the item itself stays linked, so its next link can be checked after
  // the answer.
  conn->notifyJobsItemRemoved(here);
  EXPECT_EQ(job->parentId(), kNotFiled);
  // Sends the late answer by hand, using the job id of the logged request.
  server.deliver(reply(server.requests.back().jobId, Out().l(801).t(kPosted).bytes()));
  server.drain();
  EXPECT_EQ(linkValue(here->getNextSibling()), kLinkNone);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Posting, KindsAfterAcceptance) {
  // A new section gets its Dorvel entry below it.
  accept(500);
  auto* section = new CSectionItem;
  section->name = "S";
  conn->postRecord(section, 101, box, 0, nullptr, nullptr, 0);
  server.drain();
  ASSERT_EQ(box->getFirstChild(), section);
  ASSERT_TRUE(isNode(section->getFirstChild()));
  // The answer named only 500; the entry below the section takes the next id, 501.
  EXPECT_EQ(section->getFirstChild()->getId(), 501u);
  EXPECT_EQ(section->getFirstChild()->getKind(), kKindPostbox);
  EXPECT_EQ(linkValue(section->getFirstChild()->getNextSibling()), kLinkNone);
  EXPECT_FALSE(conn->isUnreadId(500));

  // An FYI stays unread for the poster's list.
  accept(900);
  // Starts at a value other than 0, so the check below shows that acceptance wrote it.
  BYTE status = 1;
  conn->postRecord(new CFyiItem, 101, linkCode(kLinkNone), 0, nullptr, &status, 0);
  server.drain();
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(conn->isUnreadId(900));
}

TEST_F(Posting, FilesFollowThePost) {
  // A subject's attachments get their ids in order and go to the upload.
  auto* s = subject("files");
  for (int i = 0; i < 2; ++i) s->addAttachment(new CFileItem);
  // After the post's own id and time comes one pair of id and time for each attachment, in the
  // order in which the files were added.
  accept(600, Out().l(601).t(kPosted).l(602).t(kPosted).bytes());
  BYTE status = 9;
  conn->postItem(s, 101, box, nullptr, 0, nullptr, &status, 5, kNoMarkTarget);
  server.drain();
  ASSERT_EQ(uploads.size(), 1u);
  EXPECT_EQ(uploads[0].ids, (std::vector<DWORD>{601, 602}));
  EXPECT_EQ(uploads[0].mode, 3);
  EXPECT_FALSE(uploads[0].withStatus) << "only a quiet connection hands its status to the upload";
  EXPECT_EQ(status, 0);

  // A document reads its first revision's id and uploads its own file.
  auto* doc = new CDocumentItem;
  doc->fileName = "d.doc";
  // For a document a single id follows the time, that of its first revision. The upload is still
  // listed under the document's own id, 700, and 701 is merely marked as read.
  accept(700, Out().l(701).bytes());
  conn->postRecord(doc, 101, s, 0, nullptr, nullptr, 4);
  server.drain();
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[1].ids, (std::vector<DWORD>{700}));
  EXPECT_EQ(uploads[1].options, 4);
  EXPECT_EQ(doc->revisionCount, 1);
  EXPECT_FALSE(conn->isUnreadId(701));

  // Ids the answer lacks name no file: nothing is uploaded.
  auto* t = subject("cut");
  t->addAttachment(new CFileItem);
  // The attachment's id is there but its time is missing, so the pair is incomplete and the upload
  // count stays at 2. The post itself still finishes.
  accept(800, Out().l(801).bytes());
  conn->postItem(t, 101, box, nullptr, 0, nullptr, nullptr, 0, kNoMarkTarget);
  server.drain();
  EXPECT_EQ(uploads.size(), 2u);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Posting, ParticipantsGoWithTheItemOrToTheJob) {
  auto* bob = new CUser;
  bob->setId(1001);
  conn->itemCache().insert(bob);
  // Takes a reference for the list before adding the raw pointer; whoever receives the list has to
  // release it. The reference counts below follow that handover.
  auto listOfBob = [bob] {
    auto* list = new CPtrArray;
    CItem::addRef(bob);
    list->Add(bob);
    return list;
  };
  // The participant form carries them and keeps their ids.
  accept(500);
  auto* ps = new CParticipantSubjectItem;
  ps->text = "p";
  conn->postItem(ps, 101, box, nullptr, 0, listOfBob(), nullptr, 0, kNoMarkTarget);
  // Refers into the request log, which may move its storage when the next request is added, so it
  // is used only before the second post.
  const Bytes& body = server.requests.back().body;
  ASSERT_GE(body.size(), 6u);
  // The flat ends in a count word and one four-byte id, six bytes together.
  EXPECT_EQ(Bytes(body.end() - 6, body.end()), Out().w(1).l(1001).bytes());
  EXPECT_EQ(bob->refCount(), 1) << "the list was let go at once";
  ASSERT_EQ(ps->participants.GetSize(), 1);
  EXPECT_EQ(ps->participants[0], 1001u);
  server.drain();

  // Any other post: they are the job's until its answer is handled.
  accept(501);
  CPostJob* job = conn->postItem(subject("x"), 101, ps, nullptr, 0, listOfBob(), nullptr, 0, kNoMarkTarget);
  ASSERT_NE(job, nullptr);
  // One reference was there before the post and the second belongs to the list that the job holds;
  // it goes when the answer has been handled.
  EXPECT_EQ(bob->refCount(), 2);
  server.drain();
  EXPECT_EQ(bob->refCount(), 1);
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(Posting, DropSubtreeTakesTheRunOutOfTheStore) {
  CSubjectItem* items[4];
  for (int i = 0; i < 4; ++i) {
    items[i] = subject("s");
    items[i]->setId(300 + DWORD(i));
    if (i == 0)
      session->linkFirstChild(box, items[0]);
    else
      session->linkNextSibling(items[i - 1], items[i]);
    items[i]->setFirstChild(linkCode(kLinkNone));
  }
  items[3]->setNextSibling(linkCode(kLinkNone));
  auto* below = new CReplyItem;
  below->setId(310);
  session->linkFirstChild(items[2], below);
  below->setNextSibling(linkCode(kLinkNone));

  // Takes out more than one item's branch: the item, the siblings after it and what lies below
  // them. Starting at 302 removes 302, 303 and the reply 310, and leaves 300 and 301.
  EXPECT_TRUE(conn->dropSubtree(items[2]));
  EXPECT_EQ(linkValue(items[1]->getNextSibling()), kLinkReleased) << "loaded again on demand";
  // Looks the items up by id because the pointers to dropped items should not be followed any
  // more.
  for (DWORD id : {302u, 303u, 310u}) EXPECT_EQ(session->getPool()->findById(id), nullptr) << id;
  EXPECT_EQ(session->getPool()->findById(301), items[1]);

  // From the first child: the parent's link takes the marker.
  EXPECT_TRUE(conn->dropSubtree(items[0]));
  EXPECT_EQ(linkValue(box->getFirstChild()), kLinkReleased);
  EXPECT_EQ(session->getPool()->findById(300), nullptr);
  EXPECT_EQ(session->getPool()->findById(301), nullptr);
  EXPECT_FALSE(conn->dropSubtree(nullptr));
}

}  // namespace
