// Messages the server sends on its own, delivered over the loop-back server.
#include "protocol/servermessages.h"

#include <gtest/gtest.h>

#include "items/groupitem.h"
#include "items/sectionitem.h"
#include "platform/ui/dialog.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "tests/protocol/loopserver.h"
#include "tests/protocol/protocol_doubles.h"

using namespace tmtest;

namespace {

// Holds its own copies of the strings, so a box can be checked after the request is gone.
struct SeenBox {
  std::string text, caption;
  UINT type;
  MessageBoxKind kind;
};

class ServerMessages : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(answerBox, this);
    // Records each item change with its bits, in the order told, so tests can check both the count
    // and the latest entry.
    session->setChangeObserver([this](CItem* item, UINT bits) { changes.emplace_back(item, bits); });
  }
  void TearDown() override {
    setMessageBoxHandler(nullptr, nullptr);
    // The hooks are set for the whole program, not for one session; cleared here, they cannot run
    // in the next test.
    setServerMessageHooks({});
    delete session;
  }
  static int answerBox(const MessageBoxRequest& r, void* context) {
    auto* self = static_cast<ServerMessages*>(context);
    self->boxes.push_back({r.text ? r.text : "", r.caption ? r.caption : "", r.type, r.kind});
    // Runs while the box counts as open, before any answer is returned. Tests use it to let a
    // message arrive or the session close in the middle of a question.
    if (self->duringBox) self->duringBox();
    return self->answer;
  }
  void send(const Bytes& flat) {
    server.deliver(flat);
    server.drain();
  }
  // Makes a loaded section at the root with both links set to kLinkNone, so that it has neither a
  // child nor a next sibling.
  CSectionItem* rootSection(DWORD id) {
    auto* s = new CSectionItem;
    s->setId(id);
    session->linkRootItem(s);
    s->setFirstChild(linkCode(kLinkNone));
    s->setNextSibling(linkCode(kLinkNone));
    return s;
  }

  // The order of these members matters: conn is built from server.session(), and session from
  // conn, and members are initialized in the order they are declared.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  std::vector<SeenBox> boxes;
  std::function<void()> duringBox;
  int answer = IDOK;
  std::vector<std::pair<CItem*, UINT>> changes;
};

TEST(ServerMessageIds, UnhandledIdsCloseTheSessionKnownOnesDoNot) {
  TestSession transport;
  TestController controller;
  CClientConnection conn(&transport, "server");
  conn.setSessionController(&controller);
  struct {
    int id;
    bool closes;
  } cases[] = {{0, false}, {40, false}, {52, false}, {44, false}, {1, true},  {3, true},
               {16, true}, {31, true},  {56, true},  {59, true},  {127, true}, {300, true}};
  // The controller only records the close, so one connection can serve every row; the record is
  // emptied first so that each row counts its own closes.
  for (const auto& c : cases) {
    controller.closes.clear();
    Out o;
    o.n(c.id);
    o.flat.finish();
    // The flat has just been written, so it goes back to its start before the connection reads it.
    o.flat.rewind();
    conn.onFlat(&o.flat);
    if (c.closes) {
      ASSERT_EQ(controller.closes.size(), 1u) << c.id;
      EXPECT_EQ(controller.closes[0], std::make_pair(UINT(1086), 1)) << c.id;
    } else {
      EXPECT_TRUE(controller.closes.empty()) << c.id;
    }
  }
  // The controller is a local of this test, so the connection lets go of it before both are
  // destroyed.
  conn.setSessionController(nullptr);
}

TEST(ServerMessageIds, AMessageForTheUserThatDoesNotReadWholeIsIncorrectData) {
  TestSession transport;
  TestController controller;
  CClientConnection conn(&transport, "server");
  conn.setSessionController(&controller);
  // Each case has the known id 30 and a bad body, yet ends with the same close (1086, 1) as an
  // unhandled id.
  const Bytes cases[] = {
      Out().n(30).n(0).s("hello").raw({1}).bytes(),  // a byte too many
      Out().n(30).n(0).bytes(),                      // no text
      Out().n(30).n(0).s("a\x01\x02b").bytes(),      // binary junk for text
  };
  for (const Bytes& bytes : cases) {
    controller.closes.clear();
    Out o;
    o.raw(bytes);
    o.flat.finish();
    o.flat.rewind();
    conn.onFlat(&o.flat);
    ASSERT_EQ(controller.closes.size(), 1u);
    EXPECT_EQ(controller.closes[0], std::make_pair(UINT(1086), 1));
  }
  conn.setSessionController(nullptr);
}

TEST(ServerMessageIds, DataThatCannotBeReadBeforeTheLogonEndsTheConnection) {
  MainFrameSpy spy;
  spy.open();
  TestSession transport;
  // No session controller is set here, so the connection has to record the error and hang up by
  // itself.
  CClientConnection conn(&transport, "server");
  Out o;
  o.n(59);
  o.flat.finish();
  o.flat.rewind();
  conn.onFlat(&o.flat);
  EXPECT_EQ(conn.error(), CConnection::kIncorrectDataError);
  EXPECT_EQ(transport.hangups, 1) << "the line goes";
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  // The text reaches the main frame through the message queue, so it can be checked only after the
  // loop above has dispatched it.
  ASSERT_EQ(spy.shown.size(), 1u);
  EXPECT_EQ(spy.shown[0].first, WPARAM(1086));
  setMainFrameWindow(nullptr);
}

TEST_F(ServerMessages, PlainNoticeIsOneWindowPerConnectionShowingTheLatestText) {
  send(Out().n(30).n(0).s("first").bytes());
  HWND notice = serverNoticeWindow(conn);
  ASSERT_NE(notice, nullptr);
  // 0x40 adds an icon but leaves the button bits at 0, as in the first message, so this is still a
  // plain notice and the same window takes the new text.
  send(Out().n(30).n(0x40).s("second").bytes());
  EXPECT_EQ(serverNoticeWindow(conn), notice);
  char text[64] = {};
  GetDlgItemTextA(notice, kNoticeTextId, text, sizeof text);
  EXPECT_STREQ(text, "second");
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(server.requests.empty()) << "a notice is not answered";
  SendMessageA(notice, WM_COMMAND, IDOK, 0);
  // After OK the lookup gives null, so a closed notice is not found again for this connection.
  EXPECT_EQ(serverNoticeWindow(conn), nullptr);
}

TEST_F(ServerMessages, AQuestionIsAnsweredWithTheChosenButton) {
  answer = IDYES;
  send(Out().n(30).n(MB_YESNO).s("Shut down?").bytes());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, kOwnBox);
  EXPECT_EQ(boxes[0].text, "Shut down?");
  EXPECT_EQ(boxes[0].caption, "Message from Server");
  ASSERT_EQ(server.requests.size(), 1u);
  // The answer repeats the message id 30 and then gives the button: with IDYES that is 30, 6.
  EXPECT_EQ(server.requests[0].whole, Out().n(30).n(IDYES).bytes());
  EXPECT_FALSE(serverMessageBoxShowing());
}

TEST_F(ServerMessages, TheServerCannotMakeABoxSystemModalOrUndefined) {
  send(Out().n(30).n(MB_SYSTEMMODAL | MB_OKCANCEL | 0x30).s("careful").bytes());
  ASSERT_EQ(boxes.size(), 1u);
  // Only the system modal bit is taken out: 0x1031 comes in and 0x31 is shown, so the buttons and
  // the icon stay as the server asked.
  EXPECT_EQ(boxes[0].type, UINT(MB_OKCANCEL | 0x30));
  for (int undefined : {6, 7, 15}) send(Out().n(30).n(undefined).s("odd").bytes());
  EXPECT_EQ(boxes.size(), 1u) << "undefined button sets become the plain notice";
  EXPECT_NE(serverNoticeWindow(conn), nullptr);
}

TEST_F(ServerMessages, ASecondBoxWhileOneIsOpenIsDropped) {
  duringBox = [this] {
    duringBox = nullptr;
    Out o;
    o.n(30).n(MB_YESNO).s("second");
    o.flat.finish();
    o.flat.rewind();
    // Goes straight to the connection while answerBox is still running, so the second question
    // arrives before the first has its answer.
    conn->onFlat(&o.flat);
  };
  answer = IDNO;
  send(Out().n(30).n(MB_YESNO).s("first").bytes());
  ASSERT_EQ(boxes.size(), 1u);
  // One answer for two questions: the dropped one is not answered on the user's behalf.
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].whole, Out().n(30).n(IDNO).bytes());
}

TEST_F(ServerMessages, BoxesThatWaitedInTheOpenBoxsPacketAreDropped) {
  // One packet: two questions and a notice; the second question waited
  // while the first was open. A later packet may ask again.
  Bytes packet = {0x7F, 3, 0};
  for (const Bytes& flat : {Out().n(30).n(MB_OKCANCEL).s("one").bytes(), Out().n(30).n(MB_OKCANCEL).s("two").bytes(),
                            Out().n(30).n(0).s("notice").bytes()}) {
    // Each message follows its length in a single byte, so none here may be longer than 255. The
    // second byte of the packet is 3 for these three messages and 1 for the single one below.
    packet.push_back(BYTE(flat.size()));
    packet.insert(packet.end(), flat.begin(), flat.end());
  }
  // All three messages are handled before this call returns, so the checks follow without a drain.
  server.session()->onReceive(new CFlat(DWORD(packet.size()), packet.data()));
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "one");
  EXPECT_NE(serverNoticeWindow(conn), nullptr) << "a notice is no box: it still shows";
  Bytes later = {0x7F, 1, 0};
  const Bytes flat = Out().n(30).n(MB_OKCANCEL).s("later").bytes();
  later.push_back(BYTE(flat.size()));
  later.insert(later.end(), flat.begin(), flat.end());
  server.session()->onReceive(new CFlat(DWORD(later.size()), later.data()));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, "later");
}

TEST_F(ServerMessages, NoAnswerWhenTheSessionClosedDuringTheBox) {
  // The box still returns IDOK afterwards, but that answer must not be sent on the closed session.
  // The session object itself stays until TearDown deletes it.
  duringBox = [this] { session->close(0, 1); };
  send(Out().n(30).n(MB_YESNO).s("q").bytes());
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(ServerMessages, AQuietConnectionShowsAndSendsNothing) {
  conn->setQuiet(TRUE);
  // Both forms are tried, a question and a plain notice, since they are shown in different ways;
  // the question also goes unanswered.
  send(Out().n(30).n(MB_YESNO).s("q").bytes());
  send(Out().n(30).n(0).s("n").bytes());
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(serverNoticeWindow(conn), nullptr);
  EXPECT_TRUE(server.requests.empty());
}

TEST_F(ServerMessages, ItemStateMessagesMarkLoadedItemsAndTellTheWindows) {
  CSectionItem* s = rootSection(100);
  send(Out().n(57).l(100).bytes());
  EXPECT_TRUE(s->isNew());
  EXPECT_TRUE(s->hasServerUpdate());
  send(Out().n(58).l(100).bytes());
  EXPECT_TRUE(s->hasNewBelow());
  // One change for each of the two messages; the one for message 58 comes second and carries the
  // bits 2.
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], std::make_pair(static_cast<CItem*>(s), UINT(2)));
  // Id 999 is not loaded and the next message ends before its id is complete. Both are passed over
  // without a change or a box, so the count stays at 2.
  send(Out().n(57).l(999).bytes());
  send(Out().n(57).b(1).bytes());  // cut short
  EXPECT_EQ(changes.size(), 2u);
  EXPECT_TRUE(boxes.empty());
}

// Kept outside the fixture because the hooks below capture nothing and need a place to write to.
// It outlives a test, so the test that uses it resets it first.
struct HookLog {
  std::vector<int> slots;
  std::vector<DWORD> tracked, quietFetches;
  int upgrades = 0;
  CPtrArray groups;
  bool groupsLoaded = false;
} hookLog;

TEST_F(ServerMessages, UpdatesAndNoticesReachTheirOwners) {
  hookLog.slots.clear();
  hookLog.tracked.clear();
  hookLog.quietFetches.clear();
  hookLog.upgrades = 0;
  hookLog.groupsLoaded = false;
  ServerMessageHooks h;
  h.forgetUserSlot = [](CClientConnection*, int slot) { hookLog.slots.push_back(slot); };
  h.trackActivity = [](CClientSession*, DWORD id) { hookLog.tracked.push_back(id); };
  h.fetchTrackEntryQuietly = [](CClientSession*, DWORD id) { hookLog.quietFetches.push_back(id); };
  h.upgradeOffer = [](CClientConnection*, CFlat*) { ++hookLog.upgrades; };
  // Null stands for a list not loaded yet, which differs from a loaded list that is empty.
  h.groupList = [](CClientConnection*) { return hookLog.groupsLoaded ? &hookLog.groups : nullptr; };
  setServerMessageHooks(h);

  send(Out().n(17).b(0).b(12).l(0).s("Smith").bytes());  // id 0: only traced
  EXPECT_TRUE(hookLog.slots.empty());
  send(Out().n(17).b(0).b(12).l(55).s("Smith").bytes());
  ASSERT_EQ(hookLog.slots.size(), 1u);
  // The hook gets the slot worked out from the name, not the id 55, so the test asks the session's
  // own collator for the expected value.
  EXPECT_EQ(hookLog.slots[0], session->collator().nameSlot("Smith"));

  // The tracked id is the first one, 7, and not the 100 after it. Of the two messages 39, the one
  // ending in 7 leads to a fetch of id 8, while the one ending in 3 leads to none.
  send(Out().n(35).l(7).b(0).l(100).bytes());
  send(Out().n(39).l(8).b(7).bytes());
  send(Out().n(39).l(9).b(3).bytes());
  send(Out().n(44).bytes());
  EXPECT_EQ(hookLog.tracked, std::vector<DWORD>{7});
  EXPECT_EQ(hookLog.quietFetches, std::vector<DWORD>{8});
  EXPECT_EQ(hookLog.upgrades, 1);

  // Group updates touch only a loaded list.
  auto* g = new CGroupItem;
  g->setId(40);
  hookLog.groups.Add(g);
  // The same message is sent twice: while the hook gives null the group stays in the list, and
  // once the list counts as loaded group 40 is taken out.
  send(Out().n(17).b(0).b(13).l(40).bytes());
  EXPECT_EQ(hookLog.groups.GetSize(), 1);
  hookLog.groupsLoaded = true;
  send(Out().n(17).b(0).b(13).l(40).bytes());
  EXPECT_EQ(hookLog.groups.GetSize(), 0);
  hookLog.groupsLoaded = false;
  EXPECT_TRUE(server.requests.empty());
  EXPECT_TRUE(boxes.empty());
}

TEST_F(ServerMessages, AFailedFetchOfANewSectionLeavesTheTreeAlone) {
  // This setting is shared by all sessions, so the test sets it back at its end.
  requestTimeoutMs = 2000;
  CSectionItem* parent = rootSection(100);
  auto* child = new CSectionItem;
  child->setId(101);
  session->linkFirstChild(parent, child);
  // Marks 101 as the last in the chain below 100. A section 102 would have to be linked after it,
  // so this link shows whether the failed fetch changed the tree.
  child->setNextSibling(linkCode(kLinkNone));
  // The server refuses the fetch with a job error.
  server.respond = [](const Request& r) -> std::vector<Bytes> { return {Out().n(18).n(r.jobId).n(5).bytes()}; };
  send(Out().n(17).b(1).b(4).l(102).l(100).bytes());
  ASSERT_EQ(server.requests.size(), 1u);
  EXPECT_EQ(server.requests[0].opcode, 2);
  // The request names one id: the count 1 and then 102. The parent 100 is not part of it.
  EXPECT_EQ(server.requests[0].body, Out().b(1).n(1).l(102).bytes());
  EXPECT_EQ(linkValue(child->getNextSibling()), kLinkNone);
  // An id already in the chain asks for nothing.
  send(Out().n(17).b(1).b(4).l(101).l(100).bytes());
  EXPECT_EQ(server.requests.size(), 1u);
  requestTimeoutMs = 38000;
}

}  // namespace
