// Logged-on sessions over the program's whole network path: the network
// session, the network manager, tcplink and loopback to the server double.
// Logon and its refusals, the tree loaded on demand, tree sync after the
// double's Dorvel changed, a stalled server, a dropped line, bad records,
// and the session's life: the table of eight, release during a wait, and a
// connection that goes while a logon is still pending.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <memory>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/results.h"
#include "protocol/strings.h"
#include "protocol/treesync.h"
#include "items/itemiterators.h"
#include "shell/sessiontable.h"
#include "tests/connect/connectfixture.h"
#include "tests/connect/e2e_peer.h"
#include "tests/connect/logon_e2e.h"
#include "tests/protocol/loopserver.h"
#include "tests/support/temp_home.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

// Plays the Open Session dialog's part: reports a refusal the way the
// dialog does and keeps what it was told.
struct LogonOutcome : CLogonListener {
  CClientConnection* connection = nullptr;
  std::vector<int> failed;
  int succeeded = 0;
  int onLogonFailed(BYTE status) override {
    failed.push_back(status);
    if (status != 0 && status != 1 && !connection->isQuiet()) reportServerResult(status, nullptr);
    return 0;
  }
  void onLogonSucceeded() override { ++succeeded; }
  bool ended() const { return succeeded || !failed.empty(); }
};

// A session of the table that is not ours.
struct OtherSession : COpenSession {
  int useCount() const override { return 1; }
  BOOL isQuiet() const override { return FALSE; }
  void notifyListenersClosing(int) override {}
  BOOL currentUserName(CString&) override { return FALSE; }
};

// Message boxes: texts kept, answers from a list (then Yes, so that an
// unexpected question ends the wait at once), and a step run at each box.
struct Boxes {
  std::vector<std::string> texts;
  std::deque<int> answers;
  std::function<void()> onBox;
  static int answer(const MessageBoxRequest& r, void* context) {
    auto* self = static_cast<Boxes*>(context);
    self->texts.push_back(r.text ? r.text : "");
    if (self->onBox) self->onBox();
    if (self->answers.empty()) return IDYES;
    int a = self->answers.front();
    self->answers.pop_front();
    return a;
  }
};

const char kQuestion[] = "Server is not responding.  Would you like to close the connection?";
const char kWelcome[] = "\xC9" "CLAIR-7";  // Ann's password, in other case: 1252's tables lower it

class SessionE2E : public conntest::LogonE2ETest {
 protected:
  SessionE2E() : LogonE2ETest("tesmarin-e2e") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Boxes answered from a list, in place of the common fixture's.
    setMessageBoxHandler(Boxes::answer, &boxes);
  }
  void TearDown() override {
    for (auto* s : sessions)
      if (isOpenSession(s)) delete s;
    LogonE2ETest::TearDown();
  }

  // Calls the double and builds a connection over the session.
  CClientConnection* open() {
    auto* session = new CClientRemoteSession(wnd.get());
    if (wnd->call(session, "127.0.0.1", 0) != kCallConnected) {
      delete session;
      return nullptr;
    }
    return connection = new CClientConnection(session, "Main");
  }
  // Logs on over the connection; the listener keeps the outcome.
  void logon(LogonOutcome& outcome, LPCSTR last, LPCSTR first, LPCSTR password) {
    outcome.connection = connection;
    CUser user;
    user.name.last = last;
    user.name.first = first;
    user.password = password;
    ASSERT_NE(startLogon(connection, &outcome, &user), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return outcome.ended(); }));
  }
  // A logged-on session held by one window, as the dialog leaves it.
  CClientSession* loggedOn() {
    if (!open()) return nullptr;
    LogonOutcome outcome;
    logon(outcome, "Smith", "Ann", kWelcome);
    CClientSession* s = connection->clientSession();
    if (outcome.succeeded != 1 || !s) return nullptr;
    connection = nullptr;  // the session owns it now
    s->addRef();
    sessions.push_back(s);
    return s;
  }
  // Ids below item, loading what is missing through the outline.
  static std::vector<DWORD> walk(CClientSession* s, CItem* item) {
    std::vector<DWORD> ids;
    CItemRef child;
    s->getFirstChild(child, item);
    while (!child.isNull()) {
      ids.push_back(child->getId());
      for (DWORD id : walk(s, child.get())) ids.push_back(id);
      CItemRef next;
      s->getNextSibling(next, child.get());
      child = next;
    }
    return ids;
  }
  static std::vector<DWORD> children(CClientSession* s, CItem* item) {
    std::vector<DWORD> ids;
    CItemRef child;
    s->getFirstChild(child, item);
    while (!child.isNull()) {
      ids.push_back(child->getId());
      CItemRef next;
      s->getNextSibling(next, child.get());
      child = next;
    }
    return ids;
  }
  // The section's postbox, loaded.
  static CItem* postbox(CClientSession* s, DWORD section) {
    CItem* item = s->findLoadedItem(section);
    if (!item) return nullptr;
    CItemRef box;
    s->getFirstChild(box, item);
    return box.get();
  }
  std::vector<UINT> shownIds() const {
    std::vector<UINT> ids;
    for (auto& [id, text] : spy.shown) ids.push_back(UINT(id));
    return ids;
  }

  Boxes boxes;
  std::vector<CClientSession*> sessions;
};

TEST_F(SessionE2E, LogsOnAndLoadsTheTreeOnDemand) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(isOpenSession(s));
  EXPECT_EQ(countOpenSessions(), 1);
  CString name;
  ASSERT_TRUE(s->currentUserName(name));
  EXPECT_NE(name.Find("Smith"), -1) << LPCSTR(name);

  // The root items came with the logon; the rest loads as the walk asks.
  EXPECT_EQ(children(s, nullptr), (std::vector<DWORD>{100, 500}));
  const std::vector<DWORD> dorvel = {101, 200, 201, 202, 203, 210, 220, 230, 231, 232, 233, 240, 250, 260,
                                     110, 111, 120, 121, 300};
  EXPECT_EQ(walk(s, s->findLoadedItem(100)), dorvel);
  const int requests = peer.count("request");

  // Everything is in memory now: the iterator walks it all without a load,
  // and a second walk asks the server for nothing.
  NodeTreeIterator it(s->findLoadedItem(100));
  std::vector<DWORD> iterated;
  while (CItem* item = it.next()) iterated.push_back(item->getId());
  EXPECT_EQ(iterated, dorvel);
  EXPECT_FALSE(it.isIncomplete());
  EXPECT_EQ(walk(s, s->findLoadedItem(100)), dorvel);
  EXPECT_EQ(peer.count("request"), requests);

  CItem* welcome = s->findLoadedItem(200);
  ASSERT_NE(welcome, nullptr);
  EXPECT_EQ(s->fetchItem(welcome, 2), 1);
  EXPECT_TRUE(spy.shown.empty());
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SessionE2E, EachRefusalGivesItsMessageAndTheLineStaysForAnotherTry) {
  struct Case {
    const char *last, *first, *password;
    int status;
    UINT messageId;       // posted to the main frame by id
    const char* text;     // or the server's own text
  } cases[] = {
      {"Smith", "Ann", "eclair-7", 104, 1025, nullptr},  // wrong password
      {"Nobody", "", "x", 103, 1040, nullptr},           // unknown user
      {"Busy", "Dana", "dana", 117, 1143, nullptr},      // refused by the server
      {"Notice", "Eve", "eve", 113, 0, "Logons pause at noon."},
  };
  ASSERT_NE(open(), nullptr);
  for (auto& c : cases) {
    spy.shown.clear();
    LogonOutcome outcome;
    logon(outcome, c.last, c.first, c.password);
    EXPECT_EQ(outcome.failed, std::vector<int>{c.status}) << c.last;
    pumpFor(20);
    ASSERT_EQ(spy.shown.size(), 1u) << c.last;
    EXPECT_EQ(spy.shown[0].first, c.messageId) << c.last;
    if (c.text) {
      EXPECT_EQ(spy.shown[0].second, c.text);
    }
    EXPECT_EQ(connection->clientSession(), nullptr);
    EXPECT_EQ(connection->jobCount(), 0);
  }
  EXPECT_STREQ(platformFindString(1025), "Password is incorrect.  Reenter password and press OK. ");
  EXPECT_STREQ(platformFindString(1040), "User name not found.  Reenter name and press OK.");

  // The dialog's retry goes over the same line.
  LogonOutcome outcome;
  logon(outcome, "Smith", "Ann", kWelcome);
  EXPECT_EQ(outcome.succeeded, 1);
  CClientSession* s = connection->clientSession();
  ASSERT_NE(s, nullptr);
  connection = nullptr;
  sessions.push_back(s);
  EXPECT_EQ(peer.count("connected"), 1);
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(SessionE2E, TreeSyncRelocatesAndInsertsWhatChangedOnTheServer) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  CItem* box = postbox(s, 100);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(children(s, box), (std::vector<DWORD>{200, 210, 220, 230, 240, 250, 260}));
  ASSERT_EQ(children(s, s->findLoadedItem(200)), (std::vector<DWORD>{201, 203}));

  ASSERT_TRUE(peer.ok(R"(change insert 101 {"id": 270, "kind": "subject", "subject": "New", "owner": 1000})"));
  ASSERT_TRUE(peer.ok("change move 203 210"));  // a reply moves to another thread
  CClientConnection* c = s->connection();
  ASSERT_NE(c->requestTreeSync(s->findLoadedItem(100)), 0);
  ASSERT_TRUE(pumpUntil([&] { return c->jobCount() == 0; }));

  EXPECT_EQ(children(s, box), (std::vector<DWORD>{200, 210, 220, 230, 240, 250, 260, 270}));
  EXPECT_EQ(children(s, s->findLoadedItem(200)), std::vector<DWORD>{201});
  EXPECT_EQ(children(s, s->findLoadedItem(210)), std::vector<DWORD>{203});
  CItem* moved = s->findLoadedItem(203);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->getParent(), s->findLoadedItem(210));
  EXPECT_FALSE(s->isClosing());
  EXPECT_TRUE(spy.shown.empty());
}

TEST_F(SessionE2E, AStalledServerBringsTheQuestionAndYesClosesTheSession) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  CItem* box = postbox(s, 100);  // came with the logon
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(peer.ok("script stall 9"));
  // Each question moves the clock past the wait and the question's back-off,
  // from inside the wait, so nothing sleeps.
  auto later = [&] { PostMessageA(spy.hwnd, WM_APP + 1, 120000, 0); };
  boxes.onBox = later;
  boxes.answers = {IDNO, IDYES};
  later();
  EXPECT_TRUE(children(s, box).empty());
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{kQuestion, kQuestion}));
  EXPECT_TRUE(s->isClosing());
  EXPECT_EQ(s->waitDepth(), 0);
  pumpFor(20);
  EXPECT_TRUE(spy.shown.empty()) << "the user chose to close: nothing more is said";
  // The window lets go; the session and its line go with it.
  EXPECT_TRUE(s->release());
  EXPECT_FALSE(isOpenSession(s));
  EXPECT_TRUE(pumpUntil([&] { return peer.count("disconnected") == 1; }));
}

TEST_F(SessionE2E, ASessionReleasedDuringAWaitGoesOnceTheHandlerThatWaitedReturns) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  CItem* box = postbox(s, 100);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(peer.ok("script stall 9"));
  // The window goes while the load waits; the wait ends at the question.
  boxes.onBox = [&] {
    EXPECT_FALSE(s->release());
    EXPECT_TRUE(isOpenSession(s)) << "a wait still runs in it";
  };
  boxes.answers = {IDYES};
  PostMessageA(spy.hwnd, WM_APP + 1, 60000, 0);
  {
    // The load runs in a handler, as a window's command does.
    PlatformHandler command;
    EXPECT_TRUE(children(s, box).empty());  // returns through the session: it must still be there
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_TRUE(isOpenSession(s));
    EXPECT_TRUE(s->isClosing());
  }
  EXPECT_FALSE(isOpenSession(s));
  EXPECT_EQ(countOpenSessions(), 0);
  EXPECT_TRUE(pumpUntil([&] { return peer.count("disconnected") == 1; }));
}

TEST_F(SessionE2E, ADroppedLineEndsTheSessionWithItsMessage) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  CItem* box = postbox(s, 100);
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(peer.ok("script drop-mid 9"));
  children(s, box);
  ASSERT_TRUE(pumpUntil([&] { return wnd->sessionCount() == 0; }));
  EXPECT_TRUE(s->isClosing());
  pumpFor(20);
  EXPECT_EQ(shownIds(), std::vector<UINT>{sessionEndMessageId(kEndServerClosed)});
  EXPECT_EQ(s->connection()->error(), kEndServerClosed);
  EXPECT_EQ(s->connection()->jobCount(), 0);
  EXPECT_TRUE(boxes.texts.empty()) << "no question: the session is closing";
  EXPECT_TRUE(s->release());
}

TEST_F(SessionE2E, ForbiddenAndTruncatedRecordsCloseTheSession) {
  const char* scripts[] = {"script bad-kind 77 9", "script truncate 9"};
  for (const char* script : scripts) {
    CClientSession* s = loggedOn();
    ASSERT_NE(s, nullptr) << script;
    spy.shown.clear();
    CItem* box = postbox(s, 100);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(peer.ok(script));
    EXPECT_TRUE(children(s, box).empty()) << script;
    pumpFor(20);
    EXPECT_TRUE(s->isClosing()) << script;
    ASSERT_EQ(shownIds(), std::vector<UINT>{1099}) << script;
    EXPECT_EQ(spy.shown[0].second.rfind("The client has received invalid data; the session has been closed.", 0), 0u)
        << script;
    EXPECT_TRUE(s->release());
    ASSERT_TRUE(peer.ok("script clear"));
  }
}

TEST_F(SessionE2E, ANinthSessionIsRefusedAndGoesWithItsConnection) {
  OtherSession others[CSessionTable::kSlots];
  for (auto& o : others) ASSERT_TRUE(addOpenSession(&o));
  for (BOOL quiet : {FALSE, TRUE}) {
    boxes.texts.clear();
    ASSERT_NE(open(), nullptr);
    connection->setQuiet(quiet);
    LogonOutcome outcome;
    logon(outcome, "Smith", "Ann", kWelcome);
    EXPECT_EQ(connection->clientSession(), nullptr) << quiet;
    EXPECT_EQ(outcome.succeeded, 0) << "a refused session is no logon";
    EXPECT_EQ(outcome.failed, std::vector<int>{1}) << quiet;
    EXPECT_EQ(countOpenSessions(), CSessionTable::kSlots);
    const std::vector<std::string> told = {kTooManySessionsText};
    EXPECT_EQ(boxes.texts, quiet ? std::vector<std::string>{} : told);
    delete connection;  // takes the refused session with it
    connection = nullptr;
  }
  for (auto& o : others) removeOpenSession(&o);
}

TEST_F(SessionE2E, AConnectionThatGoesEndsItsPendingLogon) {
  ASSERT_TRUE(peer.ok("script stall 67"));
  ASSERT_NE(open(), nullptr);
  LogonOutcome outcome;
  outcome.connection = connection;
  CUser user;
  user.name.last = "Smith";
  user.password = "x";
  ASSERT_NE(startLogon(connection, &outcome, &user), nullptr);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("request", "\"opcode\": 67") == 1; }));
  EXPECT_EQ(connection->jobCount(), 1);
  delete connection;
  connection = nullptr;
  // The job ended with its connection and told the dialog.
  EXPECT_EQ(outcome.failed, std::vector<int>{kStatusTimedOut});
}

}  // namespace

namespace {
// The walk an automation client makes: the ids the server named and did
// not send are fetched on the way.
std::vector<DWORD> walkAll(CClientSession* s, CItem* parent) {
  std::vector<DWORD> ids;
  parent->fetchPendingChildren(s, TRUE, -1);
  CItemRef child;
  s->getFirstChild(child, parent);
  while (!child.isNull() && ids.size() < 1000) {
    ids.push_back(child->getId());
    child->fetchPendingSiblings(s, TRUE, -1);
    CItemRef next;
    s->getNextSibling(next, child.get());
    child = next;
  }
  return ids;
}
}  // namespace

TEST_F(SessionE2E, SubjectsMovedWhileTheirListsAreReadAreListedOnceWhereTheServerHoldsThem) {
  CClientSession* s = loggedOn();
  ASSERT_NE(s, nullptr);
  // News and Archive hold more subjects than one reply of a list carries:
  // the rest are named by id and fetched as a walk reaches them.
  std::vector<DWORD> news, archive{300};
  for (DWORD n = 0; n < 40; ++n) {
    for (DWORD section : {111u, 121u}) {
      const DWORD id = (section == 111 ? 6000 : 6100) + n;
      ASSERT_TRUE(peer.ok("change insert " + std::to_string(section) + " {\"id\": " + std::to_string(id) +
                          ", \"kind\": \"subject\", \"subject\": \"Filler\", \"owner\": 1001}"));
      (section == 111 ? news : archive).push_back(id);
    }
  }
  ASSERT_TRUE(peer.ok(R"(change insert 111 {"id": 7000, "kind": "subject", "subject": "Moving", "owner": 1000})"));
  // The Dorvel's subsections follow its postbox.
  walkAll(s, s->findLoadedItem(100));
  CItem* newsBox = postbox(s, 110);
  CItem* archiveBox = postbox(s, 120);
  ASSERT_NE(newsBox, nullptr);
  ASSERT_NE(archiveBox, nullptr);
  // The first reply of News's list: the rest only named.
  CItemRef first;
  s->getFirstChild(first, newsBox);
  ASSERT_FALSE(first.isNull());

  // Another user moves a subject named but not read yet to Archive: it is
  // not listed in News, where the server no longer holds it.
  ASSERT_TRUE(peer.ok("change move 6030 121"));
  news.erase(std::find(news.begin(), news.end(), 6030));
  archive.push_back(6030);
  news.push_back(7000);
  EXPECT_EQ(walkAll(s, newsBox), news);

  // This session moves one to Archive, whose list is not read yet: the
  // list read for the move names it among the ids it did not send. It is
  // listed once, and the subjects after it in News stay there.
  ASSERT_TRUE(peer.ok("change move 7000 121"));
  s->moveItem(s->findLoadedItem(7000), archiveBox);
  news.pop_back();
  archive.push_back(7000);
  // And one older than all Archive holds: the session files it first, the
  // server lists it last.
  walkAll(s, postbox(s, 100));
  CItem* last = s->findLoadedItem(260);
  ASSERT_NE(last, nullptr);
  ASSERT_TRUE(peer.ok("change move 260 121"));
  s->moveItem(last, archiveBox);
  archive.push_back(260);
  std::vector<DWORD> walked = walkAll(s, archiveBox);
  std::sort(walked.begin(), walked.end());
  std::sort(archive.begin(), archive.end());
  EXPECT_EQ(walked, archive);
  EXPECT_EQ(walkAll(s, newsBox), news);
  EXPECT_FALSE(s->isClosing());
}
