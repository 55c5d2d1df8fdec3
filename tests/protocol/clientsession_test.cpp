// The session controller over the loop-back server: loading the tree on
// demand, fetches that fail or stall, the reply stream's errors, tree sync,
// and the requests' exact bytes.
#include "protocol/clientsession.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/groupitem.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "protocol/job.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "protocol/treesync.h"
#include "protocol/uploadjob.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

// One fixed time for the records, so that their bytes are the same in each run.
constexpr time_t kPosted = 0x30000000;
// Body of a section record as the server sends it. The leading byte is the item's kind, and the
// fields must stay in the order in which the client reads them.
Bytes section(DWORD id, DWORD parent, LPCSTR name) {
  return Out().b(4).l(id).l(parent).t(kPosted).l(1).w(0).s(name).w(0).n(0).w(0).l(0).l(0).l(0).bytes();
}
// Body of a subject record; the same string serves as its subject line and as its message text.
Bytes subject(DWORD id, DWORD parent, LPCSTR text) {
  return Out().b(19).w(0).b(0).l(id).l(parent).t(kPosted).l(1).b(0).b(0).s(text).s(text).bytes();
}
// Puts the flag word in front of a body. The flags tell the client which parts the record carries
// and how it joins the records around it.
Bytes record(WORD flags, const Bytes& body) { return Out().w(flags).raw(body).bytes(); }

class ClientSession : public ::testing::Test {
 protected:
  // The limit is cut to 5 s so that the time-out tests can pass it with small clock steps;
  // TearDown puts 38 s back because the setting is global.
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    requestTimeoutMs = 5000;
    session->setChangeObserver([this](CItem* item, UINT bits) { changes.emplace_back(item, bits); });
  }
  void TearDown() override {
    requestTimeoutMs = 38000;
    setMessageBoxHandler(nullptr, nullptr);
    // The connection is not deleted here, and tests that replace the session do not delete it
    // either; they make a new one along with the new session.
    delete session;
  }
  // A root-level section as the logon would have linked it.
  CSectionItem* rootSection(DWORD id) {
    auto* s = new CSectionItem;
    s->setId(id);
    // The links hold either an item or a code. Released children are fetched on their next use,
    // while the none code for the sibling says there is nothing further to ask for at this level.
    session->linkRootItem(s);
    s->setFirstChild(linkCode(kLinkReleased));
    s->setNextSibling(linkCode(kLinkNone));
    return s;
  }

  // The order of these members matters: the connection is built from the server's session, and the
  // session from the connection.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  std::vector<std::pair<CItem*, UINT>> changes;
};

TEST_F(ClientSession, ChildrenLoadOnDemandThroughTheOutline) {
  CSectionItem* main = rootSection(100);
  // Answers by exact request body: the children of 100 are postbox 101 and section 102, those of
  // 101 are subjects 103 and 104. Another request gets no reply, so a wrong body would show up as
  // a stall.
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 9 && r.body == Out().l(100).b(128).b(1).bytes())
      return {reply(r.jobId, record(0x1 | 0x1000 | 0x2000 | 0x40, Out().b(2).l(101).l(100).t(kPosted).l(1).bytes())),
              reply(r.jobId, record(0x1, section(102, 100, "Sub")))};
    if (r.opcode == 9 && r.body == Out().l(101).b(24).b(1).bytes())
      return {reply(r.jobId, record(0x1 | 0x2000 | 0x40, subject(103, 101, "one"))),
              reply(r.jobId, record(0x1, subject(104, 101, "two")))};
    return {};
  };
  CItemRef box;
  // Waits inside the call until the first child has arrived, and leaves it in the reference, which
  // keeps it alive.
  session->getFirstChild(box, main);
  ASSERT_FALSE(box.isNull());
  EXPECT_EQ(box->getKind(), kKindPostbox);
  // The wait ends with the first record; the rest of the reply follows.
  server.drain();
  ASSERT_TRUE(isNode(box->getNextSibling()));
  EXPECT_EQ(box->getNextSibling()->getId(), 102u);
  CItemRef first;
  session->getFirstChild(first, box.get());
  ASSERT_FALSE(first.isNull());
  EXPECT_EQ(first->getId(), 103u);
  CItemRef second;
  // Finds 104 already linked behind 103, so no third request goes out.
  session->getNextSibling(second, first.get());
  ASSERT_FALSE(second.isNull());
  EXPECT_EQ(second->getId(), 104u);
  EXPECT_EQ(second->getParent(), box.get());
  EXPECT_EQ(server.requests.size(), 2u) << "the second subject came with the first";
  EXPECT_EQ(conn->jobCount(), 0);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ClientSession, StreamEndsAndPendingIds) {
  CSectionItem* main = rootSection(100);
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 9) return {};
    // Three replies to one request: postbox 101, then a list of the ids 7, 8 and 9, then a bare
    // flag word that ends the stream before a sibling has come.
    return {reply(r.jobId, record(0x1 | 0x20, Out().b(2).l(101).l(100).t(kPosted).l(1).bytes())),
            reply(r.jobId, Out().w(0x8003).l(7).l(8).l(9).bytes()),
            reply(r.jobId, Out().w(0x0300).bytes())};
  };
  CItemRef box;
  session->getFirstChild(box, main);
  server.drain();
  ASSERT_FALSE(box.isNull());
  ASSERT_NE(box->getPendingList(), nullptr);
  // The three ids were not made into items; they wait on the postbox, the item that was current
  // when they came.
  EXPECT_EQ(box->getPendingList()->GetSize(), 3);
  EXPECT_EQ(linkValue(box->getNextSibling()), kLinkNone) << "the early end completes the current item";
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ClientSession, RepliesTheStreamMustNotCarry) {
  // message is the id the user is expected to see, with 0 leaving that unchecked; closes tells
  // whether the bad record must end the session or merely the fetch.
  struct Row {
    const char* what;
    Bytes rec;
    UINT message;
    bool closes;
  } rows[] = {
      {"a user", record(0x1, Out().b(12).l(5).l(100).t(kPosted).l(0).s("A").s("B").s("").bytes()), 1067, true},
      {"a postbox on a subject", record(0x11, subject(103, 100, "x")), 0, false},
      {"a child of the wrong kind", record(0x1, subject(103, 100, "x")), 1087, false},
      {"a parent out of the blue", record(0x1, section(103, 999, "x")), 1071, false},
  };
  for (Row& row : rows) {
    // A row may close its session, so the next one starts with a new session and connection, and
    // the server is pointed at the new connection before it delivers anything.
    delete session;
    conn = new CClientConnection(server.session(), "server");
    server.connection = conn;
    session = new CClientSession(conn, nullptr);
    spy.shown.clear();
    boxes.texts.clear();
    CSectionItem* main = rootSection(100);
    auto* me = new CUser;
    me->setId(2000);
    conn->itemCache().insert(me);
    conn->setCurrentUser(me);
    // A first child that is fine, then the record under test.
    server.respond = [&](const Request& r) -> std::vector<Bytes> {
      // The good postbox comes first so that the bad record meets a stream already under way, with
      // a current item and a parent.
      return {reply(r.jobId, record(0x1 | 0x40, Out().b(2).l(101).l(100).t(kPosted).l(1).bytes())),
              reply(r.jobId, row.rec)};
    };
    CItemRef box;
    session->getFirstChild(box, main);
    server.drain();
    EXPECT_EQ(conn->jobCount(), 0) << row.what;
    EXPECT_EQ(session->isClosing(), row.closes) << row.what;
    std::vector<UINT> said;
    for (auto& s : spy.shown) said.push_back(UINT(s.first));
    // This message comes as a message box, which lands in boxes, while the others go through the
    // main window that spy watches.
    if (row.message == 1087) {
      EXPECT_EQ(boxes.texts.size(), 1u) << row.what;
    } else if (row.message) {
      EXPECT_EQ(said, std::vector<UINT>{row.message}) << row.what;
    }
  }
}

// A group whose members do not fit one flat comes as one whole record per
// run of them, all but the last flagged that more follow: the fetch joins
// them. Anything else after a run leaves the list cut, which is bad data,
// not a smaller group.
TEST_F(ClientSession, AGroupsMembersInRunsAreReadWhole) {
  // Builds one run: the header, the number of ids in this run, the name, the ids and the closing
  // text. Flags 0x83 announce another run, 0x3 the last one.
  auto run = [](DWORD id, WORD flags, std::vector<DWORD> ids) {
    Out o;
    o.w(flags).b(13).l(id).l(0).t(kPosted).l(1).w(WORD(ids.size())).s("Thirds");
    for (DWORD m : ids) o.l(m);
    return o.s("Every third").bytes();
  };
  struct Row {
    const char* what;
    std::vector<Bytes> after;
    std::vector<DWORD> members;  // empty: the fetch fails and the session closes
  } rows[] = {
      {"the last run", {run(50, 0x3, {3, 4, 5})}, {1, 2, 3, 4, 5}},
      {"a run, then the last", {run(50, 0x83, {3}), run(50, 0x3, {4, 5})}, {1, 2, 3, 4, 5}},
      {"another group's run", {run(51, 0x3, {3})}, {}},
      {"a record without its summary", {Out().w(0x2).b(13).l(50).l(0).t(kPosted).l(1).bytes()}, {}},
      {"the end of the replies", {Out().w(0x0300).bytes()}, {}},
  };
  for (Row& row : rows) {
    delete session;
    conn = new CClientConnection(server.session(), "server");
    server.connection = conn;
    session = new CClientSession(conn, nullptr);
    spy.shown.clear();
    server.respond = [&](const Request& r) -> std::vector<Bytes> {
      // The first run, with members 1 and 2, is the same in each row and promises more; what
      // follows it decides the outcome.
      std::vector<Bytes> out{reply(r.jobId, run(50, 0x83, {1, 2}))};
      for (const Bytes& b : row.after) out.push_back(reply(r.jobId, b));
      return out;
    };
    auto* group = new CGroupItem;
    // The test holds its own reference, so the group can still be examined after a failed fetch
    // has closed the session.
    CItem::addRef(group);
    group->setId(50);
    const bool whole = !row.members.empty();
    EXPECT_EQ(session->fetchItem(group, 3), whole ? 1 : 0) << row.what;
    server.drain();
    EXPECT_EQ(conn->jobCount(), 0) << row.what;
    EXPECT_EQ(session->isClosing(), !whole) << row.what;
    if (whole) {
      // The order counts as well: {1, 2}, then {3}, then {4, 5} must give 1 to 5, with nothing
      // lost or doubled where the runs meet.
      EXPECT_EQ(std::vector<DWORD>(group->members.GetData(), group->members.GetData() + group->members.GetSize()),
                row.members)
          << row.what;
      EXPECT_STREQ(group->name, "Thirds") << row.what;
    }
    CItem::release(group);
  }
}

TEST_F(ClientSession, ASecondPersonalSectionRecordReplacesTheFirstSafely) {
  // The first record's sync job still holds it when the second arrives.
  CSectionItem* main = rootSection(100);
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 9) return {};
    return {reply(r.jobId, record(0x4000 | 0x40, section(900, 0, "Mine"))),
            reply(r.jobId, record(0x4000, section(901, 0, "Mine again")))};
  };
  CItemRef first;
  session->getFirstChild(first, main);
  server.drain();
  ASSERT_NE(conn->specialRecord(), nullptr);
  EXPECT_EQ(conn->specialRecord()->getId(), 901u);
  ASSERT_NE(conn->recursiveSync(), nullptr);
  // The sync must have moved to section 901 too; left on 900 it would go on working for the
  // replaced record.
  EXPECT_EQ(conn->recursiveSync()->item(), conn->specialRecord());
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ClientSession, ThePersonalSectionGetsItsPostboxLikeAnySection) {
  CSectionItem* main = rootSection(100);
  // Summary, a postbox that has children, the section has children.
  const WORD flags = 0x4000 | 0x1 | 0x10 | 0x400 | 0x1000;
  const Bytes personal =
      Out().b(4).w(1).b(0).l(900).l(0).t(kPosted).l(1).w(0).s("Mine").w(0).n(0).w(6).l(0).l(0).l(0).w(3).bytes();
  // Switches the server's answer for the second half, so that a different personal section arrives
  // under the same request.
  bool second = false;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 9) return {};
    if (second) return {reply(r.jobId, record(0x4000, section(950, 0, "Other")))};
    return {reply(r.jobId, record(flags, personal))};
  };
  CItemRef first;
  session->getFirstChild(first, main);
  server.drain();
  CItem* area = conn->specialRecord();
  ASSERT_NE(area, nullptr);
  // The record carries 6 in its rights field, which shows that the fields before it were read at
  // their right widths.
  EXPECT_EQ(static_cast<CSectionItem*>(area)->rights, 6);
  CItem* box = area->getFirstChild();
  ASSERT_TRUE(isNode(box));
  EXPECT_EQ(box->getKind(), kKindPostbox);
  // The record names no postbox id. The client makes one from the section's own, 900 + 1 = 901.
  EXPECT_EQ(box->getId(), 901u);
  EXPECT_EQ(box->getParent(), area);
  // Its postings are fetched on demand.
  EXPECT_EQ(box->getFirstChild(), linkCode(kLinkReleased));
  // The personal section hangs outside the loaded tree, reached through the connection and not
  // through a parent.
  EXPECT_FALSE(isNode(area->getParent()));
  // A new personal record lets the old one go with its postbox.
  second = true;
  CItemRef again;
  session->getFirstChild(again, main);
  server.drain();
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ClientSession, AFailedFetchIsNotLoadedAndIsAskedForAgain) {
  auto* item = new CReplyItem;
  item->setId(300);
  session->getPool()->add(item);
  CItemRef hold(item);
  int asked = 0;
  // First the server cannot find it, then it reports a job error, then it
  // answers.
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    EXPECT_EQ(r.opcode, 2);
    // The body starts with the mode given to fetchItem, then a count of one and the item's id.
    EXPECT_EQ(r.body, Out().b(2).n(1).l(300).bytes());
    ++asked;
    if (asked == 1) return {reply(r.jobId, Out().w(0x0100).bytes())};
    // A job error has its own shape, 18, the job's id and a cause, in place of a reply with a flag
    // word.
    if (asked == 2) return {Out().n(18).n(r.jobId).n(104).bytes()};
    return {reply(r.jobId, Out().w(0x3).b(11).l(300).l(0).t(kPosted).l(1).b(0).b(0).s("s").s("t").bytes())};
  };
  EXPECT_EQ(session->fetchItem(item, 2), 0);
  // The mark set when the request went out must be gone after a failure; left standing, it would
  // make the item look asked for and the next fetch would send nothing.
  EXPECT_FALSE(item->isContentRequested());
  EXPECT_EQ(session->fetchItem(item, 2), 0);
  EXPECT_EQ(session->fetchItem(item, 2), 1);
  EXPECT_EQ(asked, 3);
  EXPECT_STREQ(item->text, "t");
  server.drain();
  ASSERT_EQ(spy.shown.size(), 2u);
  // One message for each failed try: first the item not found, then the job error. The third try
  // adds none.
  EXPECT_EQ(spy.shown[0].first, 1102u);
  EXPECT_EQ(spy.shown[1].first, 1025u);  // the job error's cause
  EXPECT_FALSE(session->isClosing());
}

// A refusal the program has no words of its own for is shown at once, in a
// box whose loop paints the list under it: the rows refused read as empty
// while it is open (a paint would ask for them again, be refused again and
// wait under the box), and are asked for again on their next use after it.
TEST_F(ClientSession, RowsARefusalIsAboutReadEmptyWhileItsBoxIsOpen) {
  CSectionItem* main = rootSection(100);
  auto* thread = new CReplyItem;
  thread->setId(300);
  session->getPool()->add(thread);
  session->linkFirstChild(main, thread);
  // Marks the rows as not loaded, so that loadChildren has to ask the server.
  thread->setFirstChild(linkCode(kLinkReleased));
  CItemRef hold(thread);
  int asked = 0;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    EXPECT_EQ(r.opcode, 41);
    ++asked;
    // Refuses the request with cause 200, a number the message text has to show.
    return {Out().n(18).n(r.jobId).n(200).bytes()};
  };
  // The message box handler is a plain function with a context pointer, so what it sees is
  // gathered here and handed over by address.
  struct Seen {
    std::vector<std::string> texts;
    std::vector<uintptr_t> links;
    CItem* thread;
  } seen{{}, {}, thread};
  setMessageBoxHandler(
      [](const MessageBoxRequest& r, void* context) {
        auto* self = static_cast<Seen*>(context);
        self->texts.push_back(r.text ? r.text : "");
        // Reads the link at the moment the box is open; after loadChildren returns the link has
        // already changed again.
        self->links.push_back(linkValue(self->thread->getFirstChild()));
        return 1;
      },
      &seen);
  EXPECT_EQ(session->loadChildren(thread, nullptr), nullptr);
  server.drain();
  // Seen is local to this test, so the handler must stop pointing at it before the test ends.
  setMessageBoxHandler(Boxes::answer, &boxes);
  ASSERT_EQ(seen.texts.size(), 1u);
  EXPECT_NE(seen.texts[0].find("200"), std::string::npos) << seen.texts[0];
  EXPECT_EQ(seen.links[0], kLinkNone) << "the refused rows read empty under the box";
  EXPECT_EQ(linkValue(thread->getFirstChild()), kLinkReleased) << "asked for again on the next use";
  // One request in all: neither the open box nor its closing asked for the rows a second time.
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(session->isClosing());
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ClientSession, AStalledFetchAsksAndBacksOffBeforeClosing) {
  auto* item = new CReplyItem;
  item->setId(300);
  session->getPool()->add(item);
  CItemRef hold(item);
  // Each round of silence moves the clock past the fetch limit (3/4 of 5 s)
  // and past the question's back-off.
  server.respond = [&](const Request&) -> std::vector<Bytes> {
    // The fetch keeps this thread in its wait, so the clock steps are queued when the request
    // arrives. A step of 60 s is far past 3/4 of 5 s = 3.75 s.
    for (int i = 0; i < 4; ++i) PostMessageA(spy.hwnd, WM_APP + 1, 60000, 0);
    return {};
  };
  boxes.answers = {7, 7, 6};  // No, No, Yes
  std::vector<UINT> tips;
  static std::vector<UINT>* tipLog = &tips;
  CResponseWatch::setTipShower([](UINT id) { tipLog->push_back(id); });
  EXPECT_EQ(session->fetchItem(item, 2), 0);
  CResponseWatch::setTipShower(nullptr);
  EXPECT_EQ(boxes.texts.size(), 3u);
  // The two No answers went on waiting, and the Yes to the third question gave up and closed the
  // session.
  EXPECT_TRUE(session->isClosing());
  EXPECT_TRUE(tips.empty()) << "the tip follows a third No only";
  // The wait has unwound fully although the session closed from inside it.
  EXPECT_EQ(session->waitDepth(), 0);
}

TEST_F(ClientSession, AQuietSessionClosesAtTheFirstTimeOutWithoutAsking) {
  conn->setQuiet(TRUE);
  CSectionItem* main = rootSection(100);
  server.respond = [&](const Request&) -> std::vector<Bytes> {
    // One step of 6 s is enough to pass the 5 s limit, and a quiet session gets no question that
    // could prolong the wait.
    PostMessageA(spy.hwnd, WM_APP + 1, 6000, 0);
    return {};
  };
  CItemRef child;
  session->getFirstChild(child, main);
  EXPECT_TRUE(child.isNull());
  EXPECT_TRUE(boxes.texts.empty());
  EXPECT_TRUE(session->isClosing());
  // The link must not stay marked as requested, since no reply will come to resolve it; the
  // section now reads as having no children.
  EXPECT_EQ(linkValue(main->getFirstChild()), kLinkNone);
}

TEST_F(ClientSession, CloseListenersAndRelease) {
  struct L : CSessionListener {
    using CSessionListener::CSessionListener;
    std::vector<int>* log;
    int id;
    void detach() override {
      // Logs first and then calls the base, which cuts the tie to the session; that is why
      // a.session() is null at the end.
      log->push_back(id);
      CSessionListener::detach();
    }
  };
  std::vector<int> order;
  L a(session), b(session);
  a.log = b.log = &order;
  a.id = 1, b.id = 2;
  // The first close carries no message. The second brings one, but the session is already closing,
  // so it must have no effect.
  session->close(0, 0);
  session->close(1050, 0);
  server.drain();
  // Listener 1 registered first and is told last.
  EXPECT_EQ(order, (std::vector<int>{2, 1}));
  EXPECT_TRUE(spy.shown.empty()) << "neither a close without a message nor a second close shows anything";
  EXPECT_EQ(a.session(), nullptr);
}

// Uploads cut short are reported once, at the end of their own session.
TEST_F(ClientSession, UploadsCutShortByTheEndAreReported) {
  std::vector<CFileItem*> files;
  std::vector<std::string> paths;
  for (DWORD id : {31u, 32u}) {
    char path[] = "/tmp/tm-upload-XXXXXX";
    // mkstemp writes the final name into path, which must therefore be an array and not a string
    // literal.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // Three bytes on disk, matching the fileSize given to the item below.
    ASSERT_EQ(write(fd, "abc", 3), 3);
    ::close(fd);
    paths.push_back(path);
    auto* f = new CFileItem;
    f->setId(id);
    f->localPath = path;
    f->fileSize = 3;
    files.push_back(f);
  }
  ASSERT_TRUE(startPostUploads(conn, {files[0], files[1]}, nullptr, CUploadJob::kAfterNone, 0));
  // A second session, which ends first: the account is not its to give.
  auto* other = new CClientSession(new CClientConnection(nullptr, "other"), nullptr);
  conn->abortAllJobs();  // this session's line goes: the second file is still queued
  MSG msg;
  delete other;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  EXPECT_TRUE(spy.shown.empty()) << "the other session's end says nothing of these files";
  delete session;
  // The test ended the session itself; the null makes TearDown's delete do nothing.
  session = nullptr;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  ASSERT_EQ(spy.shown.size(), 1u) << "the warning is given once, by its own session's end";
  EXPECT_EQ(spy.shown[0].first, WPARAM(1060));
  // The uploads did not take over the items, so the test frees them, after the session whose jobs
  // used them has gone.
  for (CFileItem* f : files) delete f;
  for (const std::string& p : paths) unlink(p.c_str());
}

TEST_F(ClientSession, RequestBytes) {
  CSectionItem* main = rootSection(100);
  auto* doc = new CDocumentItem;
  doc->setId(0x200);
  session->getPool()->add(doc);
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    // Answers the calls that wait for a result. The other opcodes get no reply, so their jobs stay
    // pending, as the status check below expects.
    switch (r.opcode) {
      case 14: return {reply(r.jobId, Out().b(0).b(9).l(0x77).s("gw").bytes())};
      case 24: return {reply(r.jobId, Out().l(0x300).bytes())};
      case 25: return {reply(r.jobId, Out().l(0).bytes())};
      case 6: return {reply(r.jobId, {0})};
      default: return {};
    }
  };
  BYTE status = 0;
  conn->getSiblings(main, 128, 1);
  // Sending the request marks the link, so a second use can tell that the siblings are already on
  // their way.
  EXPECT_EQ(linkValue(main->getNextSibling()), kLinkRequested);
  conn->dropItem(0x200, 0, &status);
  EXPECT_EQ(status, kStatusPending);
  conn->removeMark(0x200, FALSE);
  conn->lockDocument(doc, &status);
  conn->unlockDocument(doc, &status);
  conn->setMark(0x200, 8, 0);
  // Asked twice on purpose: the bodies differ in their last byte, 0 for the first sync of the
  // section and 1 for the repeat.
  conn->requestTreeSync(main);
  conn->requestTreeSync(main);
  CFlat rec;
  EXPECT_EQ(conn->fetchRecord(0x200, 1, rec), 1);
  // The two leading bytes of the reply are already consumed, so the record is left at its first
  // long, 0x77.
  EXPECT_EQ(rec.getLong(), 0x77u);
  DWORD found = 0, v1 = 1, v2 = 1;
  EXPECT_EQ(conn->lookupPair(5, 6, found), 1);
  EXPECT_EQ(found, 0x300u);
  // The server answered with a zero long, which is reported as nothing found.
  EXPECT_EQ(conn->lookupItemIds(0x200, v1, v2), 0);
  CUser user;
  user.setId(9);
  EXPECT_EQ(conn->requestItemValue(&user, 1, 4), 1);
  EXPECT_TRUE(user.flagsWord & CUser::kForwardsMail);
  // The requests expected, in the order of the calls above: twelve calls, twelve rows.
  struct Want {
    int opcode;
    Bytes body;
  } want[] = {
      {10, Out().l(100).b(128).b(1).bytes()}, {4, Out().l(0x200).bytes()},  {36, Out().l(0x200).bytes()},
      {45, Out().l(0x200).bytes()},           {46, Out().l(0x200).bytes()}, {65, Out().l(0x200).b(8).b(0).bytes()},
      {31, Out().l(100).b(0).bytes()},        {31, Out().l(100).b(1).bytes()},
      {14, Out().n(1).l(0x200).bytes()},      {24, Out().l(5).l(6).bytes()}, {25, Out().l(0x200).bytes()},
      {6, Out().l(9).n(1).l(4).bytes()},
  };
  // Fatal when the counts differ, because the loop below indexes both lists with the same number.
  ASSERT_EQ(server.requests.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    EXPECT_EQ(server.requests[i].opcode, want[i].opcode) << i;
    EXPECT_EQ(server.requests[i].body, want[i].body) << i;
  }
}

TEST_F(ClientSession, AUserRecordUpdateGoesOutAfterTheNonce) {
  conn->setSessionKey(Bytes(16, 0x11).data());
  server.respond = [](const Request& r) -> std::vector<Bytes> {
    // Opcode 71 is answered with an eight-byte nonce; the update itself then gets a zero byte,
    // which counts as success.
    if (r.opcode == 71) return {reply(r.jobId, {1, 2, 3, 4, 5, 6, 7, 8})};
    return {reply(r.jobId, {0})};
  };
  CUser user;
  user.setId(9);
  user.name.last = "X";
  user.password = "pw";
  EXPECT_EQ(conn->updateRecord(&user, FALSE), 1);
  server.drain();
  ASSERT_EQ(server.requests.size(), 2u);
  EXPECT_TRUE(server.requests[0].body.empty()) << "only [71, id] first";
  const Bytes& second = server.requests[1].body;
  Out head;
  head.l(9);
  user.flatten(head.flat);
  // The body is the id and the flattened user with 32 bytes after them. The front is compared byte
  // by byte, the added part by its length alone.
  ASSERT_EQ(second.size(), head.bytes().size() + 32);
  EXPECT_EQ(Bytes(second.begin(), second.begin() + head.bytes().size()), head.bytes());
  // The typed password must not stay in the item once the update has gone out.
  EXPECT_TRUE(user.password.IsEmpty());
  EXPECT_EQ(conn->jobCount(), 0);
}

TEST_F(ClientSession, TreeSyncRemovesLocksAndEnds) {
  CSectionItem* main = rootSection(100);
  auto* box = new CDirEntry;
  box->setId(101);
  session->linkFirstChild(main, box);
  // The none codes close off the hand-built tree, so that walking it starts no fetch and the
  // sync's requests stay alone.
  box->setFirstChild(linkCode(kLinkNone));
  box->setNextSibling(linkCode(kLinkNone));
  auto* thread = new CSubjectItem;
  thread->setId(103);
  thread->childCount = 2;
  session->linkFirstChild(box, thread);
  auto* doc = new CDocumentItem;
  doc->setId(104);
  session->linkNextSibling(thread, doc);
  doc->setNextSibling(linkCode(kLinkNone));
  auto* user = new CUser;
  user->setId(55);
  // The lock record names its holder by id only; the user must be in the cache for lockHolder to
  // give this very object.
  conn->itemCache().insert(user);
  SHORT id = 0;
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    id = r.jobId;
    // In turn: document 104 is locked by user 55, subject 103 is removed, a batch announces three
    // records but stops short, and 255 ends the sync.
    return {reply(r.jobId, Out().b(0).b(7).l(104).l(55).bytes()),
            reply(r.jobId, Out().b(0).b(4).l(103).l(103).l(103).bytes()),
            reply(r.jobId, Out().b(3).w(5).b(1).b(9).bytes()),  // a batch of 3 that ends early
            reply(r.jobId, Out().b(255).bytes())};
  };
  conn->requestTreeSync(main);
  // Set as soon as the request is sent, before a reply has been handled.
  EXPECT_TRUE(main->wasTreeSynced());
  server.drain();
  EXPECT_EQ(doc->lockHolder(), user);
  EXPECT_EQ(session->findLoadedItem(103), nullptr) << "removed";
  // Removing the first child must move the postbox's link on to the next one.
  EXPECT_EQ(box->getFirstChild(), doc);
  EXPECT_EQ(conn->jobCount(), 0) << "op 255 ended the sync";
  // The batch that stopped short is dropped without ending the session.
  EXPECT_FALSE(session->isClosing());
}

// The end of a sync batch reloads the item the list that asked shows.
TEST_F(ClientSession, TheEndOfASyncBatchReloadsTheItemTheListShows) {
  CSectionItem* main = rootSection(100);
  auto* box = new CDirEntry;
  box->setId(101);
  session->linkFirstChild(main, box);
  box->setFirstChild(linkCode(kLinkNone));
  box->setNextSibling(linkCode(kLinkNone));
  struct List : CSessionWindow {
    HWND hwnd = nullptr;
    CItem* shows = nullptr;
    void onItemChanged(CItem*, UINT) override {}
    // Answers for its own window alone, so the session finds the shown item only if the job
    // carries the right handle.
    CItem* itemShownIn(HWND window) override { return window == hwnd ? shows : nullptr; }
  } list;
  list.hwnd = spy.hwnd;
  list.shows = main;
  session->addWindow(&list);
  server.respond = [&](const Request& r) -> std::vector<Bytes> {
    // A batch of one record: the section's counts, then sub-op 5, the batch's end.
    return {reply(r.jobId, Out().b(1).w(0).b(0).b(5).l(0).l(0).bytes()), reply(r.jobId, Out().b(255).bytes())};
  };
  const WORD id = conn->requestTreeSync(main);
  // The replies wait in the loop-back server until drain, which leaves time to find the job and
  // give it a window. After the drain the job would be gone.
  auto* job = dynamic_cast<CTreeSyncJob*>(conn->findJobLocked(id));
  ASSERT_NE(job, nullptr);
  job->setWindow(spy.hwnd);
  server.drain();
  std::vector<UINT> told;
  // Changes to other items may be reported as well; only those about the shown section are
  // compared.
  for (auto& [item, bits] : changes)
    if (item == main) told.push_back(bits);
  EXPECT_EQ(told, (std::vector<UINT>{CClientSession::kChangeReloadBegin, CClientSession::kChangeReloadEnd}));
  // The list lives on this test's stack, while the session lasts until TearDown, so it must be
  // taken out first.
  session->removeWindow(&list);
}

// Another client edits a message's text; a sync says so (op 10) and the
// message is read again as a window asks for it, with the details it
// shows. What is read is the new text whole, short or past the summary's
// 128 bytes, never the old start with the new rest.
TEST_F(ClientSession, AnEditedMessageIsReadAgainWhole) {
  CSectionItem* main = rootSection(100);
  auto* box = new CDirEntry;
  box->setId(101);
  session->linkFirstChild(main, box);
  box->setNextSibling(linkCode(kLinkNone));
  // The old text is 145 bytes and the new one below 169, both past 128. A details-only read would
  // bring the last 41 bytes of the new text, which joined to the old first 128 would give a
  // mixture.
  const std::string longOld = "Welcome to the Dorvel.\r\nSay hello. " + std::string(100, 'o') + "\r\nOLD TAIL";
  const std::string longNew = "Welcome, EDITED.\r\nSay hello. " + std::string(120, 'n') + "\r\nTAIL LINE - edited";
  struct {
    const char* what;
    std::string before, after;
  } cases[] = {
      {"short to short", "Bon appetit: 5.", "Bon appetit: 7 (changed again)."},
      {"long to long", longOld, longNew},
      {"short to long", "Short.", longNew},
      {"long to short", longOld, "Short now."},
  };
  // The server's record of the subject under a read's flags: the summary
  // holds the text's first 128 bytes unless the details come with it, the
  // details alone bring the rest.
  std::string text;
  auto recordUnder = [&](WORD flags) {
    Out o;
    // Echoes the mode as the record's flag word. Under mode 3 the whole text comes with the
    // summary; under mode 2 there is just the part past byte 128, empty for a short text.
    o.w(flags).b(19).w(0).b(0).l(103).l(101).t(kPosted).l(1);
    if (flags & kRecordSummary)
      o.b(0).b(0).s("Menu").s((flags & kRecordDetails) ? text.c_str() : text.substr(0, 128).c_str());
    else
      o.s(text.size() > 128 ? text.substr(128).c_str() : "");
    return o.bytes();
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the postbox for this round, since the message of the round before has been removed.
    box->setFirstChild(linkCode(kLinkNone));
    auto* message = new CSubjectItem;
    message->setId(103);
    message->subject = "Menu";
    message->text = c.before.c_str();
    session->linkFirstChild(box, message);
    message->setFirstChild(linkCode(kLinkNone));
    message->setNextSibling(linkCode(kLinkNone));
    // Makes the message look fully loaded, so that the sync has something to clear and the refetch
    // something old to replace.
    message->setSlots(kSlotContent);
    text = c.after;
    server.requests.clear();
    server.respond = [&](const Request& r) -> std::vector<Bytes> {
      // The sync reports an edit of message 103 and ends. A read is answered by the mode in its
      // first byte, so the text returned depends on what the client really asked for.
      if (r.opcode == 31) return {reply(r.jobId, Out().b(0).b(10).l(103).bytes()), reply(r.jobId, Out().b(255).bytes())};
      if (r.opcode == 2) return {reply(r.jobId, recordUnder(r.body.at(0)))};
      return {};
    };
    conn->requestTreeSync(main);
    server.drain();
    EXPECT_FALSE(message->hasContent()) << "the sync cleared it";
    // The rows ask for the details as they show the text.
    session->refetchItem(message, 2);
    server.drain();
    EXPECT_EQ(std::string(LPCSTR(message->text)), c.after);
    // The content mark is back, so drawing the message again would not ask for it once more.
    EXPECT_TRUE(message->hasContent());
    // Read whole once, it is read like any record again.
    message->clearContentBits();
    // The bits are cleared by hand this time, with no edit reported, so an ordinary details read
    // is enough.
    session->refetchItem(message, 2);
    server.drain();
    std::vector<BYTE> modes;
    for (const Request& r : server.requests)
      if (r.opcode == 2) modes.push_back(r.body.at(0));
    // Both calls passed 2. The first was widened to 3 because the edit had made the old start
    // useless, and the second stayed at 2, which shows that the widening ends after one whole
    // read.
    EXPECT_EQ(modes, (std::vector<BYTE>{3, 2}));
    session->removeItemFromStore(message);
    EXPECT_EQ(conn->jobCount(), 0);
  }
}

}  // namespace
