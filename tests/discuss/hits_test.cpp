// The search request body, the search results as replies arrive, and the
// resolving of a hit list row's reference (request 33), over the loop-back
// server.
#include <gtest/gtest.h>

#include "discuss/hitlists.h"
#include "discuss/hitresources.h"
#include "discuss/searchpane.h"
#include <unistd.h>

#include <memory>
#include <tuple>

#include "items/fileitems.h"
#include "items/fyiitem.h"
#include "items/user.h"
#include "shell/itemmenu.h"
#include "items/itemref.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "platform/base/kernel.h"
#include "platform/base/profile.h"
#include "protocol/clientsession.h"
#include "shell/datetext.h"
#include "shell/inifile.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

constexpr time_t kPosted = 0x30000000;

// The bytes of one item record with the id, parent and text the caller picks; everything else is
// fixed. The tests put it behind a reply's flag word with raw(), so the order of the fields here
// has to be the order in which addReply() reads them.
Bytes subjectRecord(DWORD id, DWORD parent, LPCSTR text) {
  return Out().b(19).w(0).b(0).l(id).l(parent).t(kPosted).l(1).b(0).b(0).s(text).s(text).bytes();
}
// With its child count and state, as a record under flag 0x10 carries them.
Bytes countedSectionRecord(DWORD id, DWORD parent, LPCSTR name) {
  return Out().b(4).w(3).b(0).l(id).l(parent).t(kPosted).l(1).w(0).s(name).w(0).n(0).w(0).l(0).l(0).l(0).bytes();
}

// --- the request body ------------------------------------------------------------------------

Bytes bodyOf(const SearchForm& form, SearchCheck* check = nullptr, CString* message = nullptr) {
  // The limit of 200 is fixed here and comes out as the last four bytes of the body. The bytes are
  // returned whatever the check says, so that a test can also see what a refused form leaves
  // behind.
  CFlat body;
  CString text;
  const SearchCheck got = buildSearchBody(form, 200, body, text);
  if (check) *check = got;
  if (message) *message = text;
  const BYTE* p = body.getBuffer();
  return Bytes(p, p + body.getSize());
}

class SearchBody : public ::testing::Test {
 protected:
  // With a bias of zero the dates typed into a form mean the same on every machine. The bias, the
  // profiles and the hit limit outlast a single test, so TearDown() puts all three back.
  void SetUp() override { platformSetTimeZoneBias(0); }
  void TearDown() override {
    platformClearTimeZoneBias();
    platformForgetProfiles();
    resetSearchHitLimit();
  }
};

TEST_F(SearchBody, SixLettersWithoutBulletinsByteForByte) {
  SearchForm form;
  form.text = "budget";
  form.bulletins = 0;
  // In order: a four-byte and a two-byte number, the from and to dates of four bytes each, an
  // empty string, five numbers, the text behind its length 6, one more number, three empty id
  // lists of four bytes each, and the hit limit of 200.
  const Bytes want = {1, 0, 0, 0,  0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0,  1, 1, 1, 1, 0,
                      6, 'b', 'u', 'd', 'g', 'e', 't', 0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
                      200, 0, 0, 0};
  EXPECT_EQ(bodyOf(form), want);
}

TEST_F(SearchBody, DatesSortAndChosenIds) {
  SearchForm form;
  form.text = "x";
  form.postedSince = "3/1/95-3/5/95";
  form.sort = 1;
  form.userIds = {1000, 1001};
  form.groupIds = {2};
  form.sectionIds = {100};
  CFlat f;
  CString message;
  ASSERT_EQ(buildSearchBody(form, 50, f, message), SearchCheck::kOk);
  // From here the body is read back in the order it was written. Strings and numbers have no fixed
  // width, so each has to be read, even when its value is not checked, to reach the field behind
  // it.
  f.setReadPos(0);
  EXPECT_EQ(f.getLong(), 4u);
  f.getShort();
  EXPECT_EQ(f.getLong(), DWORD(CTime(1995, 3, 1, 0, 0, 0).GetTime()));
  EXPECT_EQ(f.getLong(), DWORD(CTime(1995, 3, 5, 0, 0, 0).GetTime()));
  CString s;
  f.getString(s);
  for (int i = 0; i < 5; ++i) f.getNumber();
  f.getString(s);
  EXPECT_EQ(s, "x");
  f.getNumber();
  // Each id list is a four-byte count followed by its ids: 2, 1000, 1001 for the users, then 1, 2
  // for the groups and 1, 100 for the sections. The hit limit closes the body, and nothing may
  // follow it.
  EXPECT_EQ(f.getLong(), 2u);
  EXPECT_EQ(f.getLong(), 1000u);
  EXPECT_EQ(f.getLong(), 1001u);
  EXPECT_EQ(f.getLong(), 1u);
  EXPECT_EQ(f.getLong(), 2u);
  EXPECT_EQ(f.getLong(), 1u);
  EXPECT_EQ(f.getLong(), 100u);
  EXPECT_EQ(f.getLong(), 50u);
  EXPECT_EQ(f.bytesLeft(), 0u);

  // One date alone: up to now.
  form.postedSince = "12/25/1995";
  // The clock is read before the body is built, so the end date cannot lie before this value; the
  // five seconds allowed below cover a slow run.
  const DWORD before = DWORD(CTime::GetCurrentTime().GetTime());
  ASSERT_EQ(buildSearchBody(form, 50, f, message), SearchCheck::kOk);
  // Position 6 is the from date, behind the four-byte and two-byte fields. The same CFlat is used
  // again, so this also shows that a build starts the body afresh: had it been appended, 3/1/95
  // would still stand here.
  f.setReadPos(6);
  EXPECT_EQ(f.getLong(), DWORD(CTime(1995, 12, 25, 0, 0, 0).GetTime()));
  const DWORD to = f.getLong();
  EXPECT_GE(to, before);
  EXPECT_LE(to, before + 5);
}

TEST_F(SearchBody, WhatStartRefuses) {
  // With messages wanted, an empty text is refused, and "anytime" changes the reason given;
  // without messages the same empty text passes. In the last row the from date is good and only
  // the to date fails, as February has no 30th day, so the two ends of a range are told apart.
  struct Case {
    const char* text;
    const char* since;
    int messages;
    SearchCheck want;
  } cases[] = {
      {"", "", 1, SearchCheck::kNeedKeyword},
      {"", "anytime", 1, SearchCheck::kAnytimeTooBroad},
      {"", "", 0, SearchCheck::kOk},  // files by name, say
      {"word", "Anytime", 1, SearchCheck::kOk},
      {"word", "13/45/95", 1, SearchCheck::kBadFromDate},
      {"word", "3/1/95-2/30/95", 1, SearchCheck::kBadToDate},
  };
  for (const Case& c : cases) {
    SearchForm form;
    form.text = c.text;
    form.postedSince = c.since;
    form.messages = c.messages;
    SearchCheck got;
    CString message;
    const Bytes body = bodyOf(form, &got, &message);
    EXPECT_EQ(got, c.want) << c.text << "|" << c.since;
    // A refusal has to leave no partly written body. For an accepted form, bytes 6 to 13 hold the
    // two dates.
    if (c.want != SearchCheck::kOk) {
      EXPECT_TRUE(body.empty());
    } else {
      // "Anytime" sends no dates: both are a plain 0.
      EXPECT_EQ(Bytes(body.begin() + 6, body.begin() + 14), Bytes(8, 0));
    }
    if (c.want == SearchCheck::kBadFromDate || c.want == SearchCheck::kBadToDate) {
      EXPECT_NE(message.Find("is not a valid date"), -1) << LPCSTR(message);
    }
  }
}

TEST_F(SearchBody, HitLimitFromTheIniFile) {
  // Values from 10 to 500 count, both ends included. Anything else gives the default of 200 and is
  // not moved to the nearest bound: 9 does not become 10, nor 501 become 500. A number with other
  // characters behind it, as in "50x", is refused whole.
  const struct {
    const char* value;
    WORD want;
  } cases[] = {{nullptr, 200}, {"10", 10}, {"500", 500}, {"9", 200}, {"501", 200}, {"abc", 200}, {"50x", 200}};
  for (const auto& c : cases) {
    CIniFile().writeString(nullptr, "MaxSearchHits", c.value);
    // Both the profile and the limit worked out from it may be remembered, so both are dropped
    // after the write; otherwise a case could be answered with the value of the one before.
    platformForgetProfiles();
    resetSearchHitLimit();
    EXPECT_EQ(searchHitLimit(), c.want) << (c.value ? c.value : "none");
  }
}

// --- the search results ----------------------------------------------------------------------

class Results : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    setMessageBoxHandler(Boxes::answer, &boxes);
    addHitResources();
    hits.setSession(session);
  }
  void TearDown() override {
    // The list was given the session in SetUp(), so it goes before the session is deleted. The
    // handler is taken out while boxes, which it points to, still exists.
    hitsHolder.reset();
    setMessageBoxHandler(nullptr, nullptr);
    delete session;
  }
  // Feeds one reply body straight to the list, without the server. The result is TRUE when this
  // reply ended the search and FALSE while more are expected.
  BOOL reply(const Bytes& bytes) {
    CFlat f(DWORD(bytes.size()), bytes.data());
    return hits.addReply(f);
  }
  // The ids are those of the items the hits link to, in list order, not ids of the hit rows
  // themselves. The cast relies on every row of a search list being a CHitItem.
  std::vector<DWORD> ids() {
    std::vector<DWORD> out;
    for (CItem* h = hits.firstHit(); isNode(h); h = h->getNextSibling())
      out.push_back(static_cast<CHitItem*>(h)->linkTarget()->getId());
    return out;
  }

  // The order of these members matters, as they are initialised from top to bottom: the connection
  // needs the server, the session needs the connection, and hits refers to what hitsHolder owns.
  // After hitsHolder.reset() the reference hits must not be used.
  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  Boxes boxes;
  std::unique_ptr<CSearchHits> hitsHolder = std::make_unique<CSearchHits>();
  CSearchHits& hits = *hitsHolder;
};

TEST_F(Results, RepliesBuildTheHitsAndEndTheSearch) {
  const WORD more = CSearchHits::kMoreReplies, none = CSearchHits::kNoResult;
  // No result: the server's text is shown.
  EXPECT_TRUE(reply(Out().w(none).b(1).s("Nothing for that.").bytes()));
  EXPECT_TRUE(hits.noResult());
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Nothing for that.");

  // Hits, then a no-result reply that ends the search and keeps them.
  hits.onSearchStarted();
  EXPECT_FALSE(reply(Out().w(more | 1).raw(subjectRecord(200, 101, "Welcome")).s("Dorvel").bytes()));
  EXPECT_FALSE(
      reply(Out().w(more | 0x10 | 1).raw(countedSectionRecord(110, 100, "News")).l(7).w(8).s("Dorvel").bytes()));
  // The byte behind the flags is 0 here and no text follows, while the first reply had 1 and a
  // text. So no second message box appears, and since hits had already arrived, noResult() stays
  // false.
  EXPECT_TRUE(reply(Out().w(none).b(0).bytes()));
  EXPECT_EQ(ids(), (std::vector<DWORD>{200, 110}));
  EXPECT_FALSE(hits.noResult());
  EXPECT_EQ(boxes.texts.size(), 1u);
  auto* first = hits.firstHit();
  EXPECT_EQ(first->text1, "Dorvel");
  EXPECT_EQ(first->text2, "Welcome");

  // One reply both first and last.
  hits.onSearchStarted();
  EXPECT_TRUE(reply(Out().w(1).raw(subjectRecord(210, 101, "Lunch")).s("Dorvel").bytes()));
  // Only 210 is left, because onSearchStarted() dropped 200 and 110 of the search before.
  EXPECT_EQ(ids(), (std::vector<DWORD>{210}));

  // A reply cut short ends the search with what arrived.
  hits.onSearchStarted();
  EXPECT_FALSE(reply(Out().w(more | 1).raw(subjectRecord(240, 101, "Books")).s("Dorvel").bytes()));
  // A single byte is too short even for the two-byte flag word, so this reply cannot be read at
  // all.
  EXPECT_TRUE(reply(Bytes{0x81}));
  EXPECT_EQ(ids(), (std::vector<DWORD>{240}));

  // An end is an end even when its flags also say more follow and bytes
  // come after them: the hits stay and nothing is said.
  hits.onSearchStarted();
  EXPECT_FALSE(reply(Out().w(more | 1).raw(subjectRecord(250, 101, "Maps")).s("Dorvel").bytes()));
  EXPECT_TRUE(reply(Out().w(none | more).b(0xFF).b(0xFF).b(0xFF).bytes()));
  EXPECT_EQ(ids(), (std::vector<DWORD>{250}));
  EXPECT_EQ(boxes.texts.size(), 1u);
  // The stray bytes must not count as an error either: nothing is reported to the main frame, and
  // the session stays open.
  EXPECT_TRUE(spy.shown.empty());
  EXPECT_FALSE(session->isClosing());
}

TEST_F(Results, AFileHitRefersToItsHolder) {
  auto* file = new CFileItem;
  file->setId(77);
  // The second argument is the id of the item that holds the file. A file's reference gives that
  // holder, 55, as the id and puts the file's own 77 in extra. The section below is referred to by
  // its own id 60, its holder 1 is left out, and extra is 0.
  CHitItem fileHit(file, 55);
  DWORD id;
  BYTE kind;
  DWORD extra;
  fileHit.getReference(id, kind, extra);
  EXPECT_EQ(std::make_tuple(id, kind, extra), std::make_tuple(DWORD(55), BYTE(kKindFile), DWORD(77)));
  auto* section = new CSectionItem;
  section->setId(60);
  CHitItem sectionHit(section, 1);
  sectionHit.getReference(id, kind, extra);
  EXPECT_EQ(std::make_tuple(id, kind, extra), std::make_tuple(DWORD(60), BYTE(kKindSection), DWORD(0)));
}

// --- referenced items ------------------------------------------------------------------------

// A hit list that tells what it would show.
class ShownHits : public CHits {
 public:
  // The string ids given to clearContext() and the item ids given to showInContext(), oldest
  // first. They are recorded in place of being displayed, so a test can check the last message
  // with back(); a null item is recorded as 0.
  std::vector<UINT> messages;
  std::vector<DWORD> shown;
  void clearContext(UINT id) override { messages.push_back(id); }
  void showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD) override {
    shown.push_back(item ? item->getId() : 0);
  }
  CItem* rootRecord() override { return nullptr; }
  // Sets the focus item directly and does nothing more, so a test decides itself whether
  // showReferenced() follows. The line is marked unknown because the row was never put into the
  // list's lines.
  void select(CItem* row) {
    focusItem_.assignPtr(row);
    focusLine_ = kFocusUnknown;
  }
};

class Referenced : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    addHitResources();
    // A window of its own: the path is walked from the list's queue.
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    ASSERT_TRUE(host.CreateEx(0, nullptr, "host", WS_OVERLAPPED, 0, 0, 300, 300, nullptr, nullptr));
    ASSERT_TRUE(list.Create(nullptr, "list", WS_CHILD, CRect(0, 0, 200, 200), &host, 1));
    list.setSession(session);
    // Each request 33 uses up one entry of answers, sent back behind the job id of the request.
    // With answers empty the server stays silent, which the tests of cancelling and waiting depend
    // on.
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      if (r.opcode != 33 || answers.empty()) return {};
      Bytes body = answers.front();
      answers.erase(answers.begin());
      return {Out().n(r.jobId).raw(body).bytes()};
    };
  }
  void TearDown() override {
    // The list lets go of its focus row first, then the list and its parent window go, and only
    // then are the rows released. The session comes last, as the list was working with it.
    list.select(nullptr);
    listHolder.reset();
    host.DestroyWindow();
    for (CFyiItem* f : rows) CItem::release(f);
    delete session;
  }
  // An FYI about the target, in the given section.
  CFyiItem* fyiAbout(DWORD target, BYTE kind, DWORD section) {
    auto* f = new CFyiItem;
    // This reference belongs to the fixture and is given back in TearDown(), so a row stays alive
    // when the list moves its selection to another one.
    CItem::addRef(f);
    f->targetId = target;
    f->targetKind = kind;
    f->sectionId = section;
    rows.push_back(f);
    return f;
  }
  // The pointers lead into the server's own record of requests, so use them before anything more
  // is sent.
  std::vector<const Request*> requestsOf(int opcode) {
    std::vector<const Request*> out;
    for (const Request& r : server.requests)
      if (r.opcode == opcode) out.push_back(&r);
    return out;
  }

  LoopServer server;
  CClientConnection* conn = new CClientConnection(server.session(), "server");
  CClientSession* session = new CClientSession(conn, nullptr);
  MainFrameSpy spy;
  CWnd host;
  std::unique_ptr<ShownHits> listHolder = std::make_unique<ShownHits>();
  ShownHits& list = *listHolder;
  std::vector<Bytes> answers;
  std::vector<CFyiItem*> rows;
};

TEST_F(Referenced, RefusalsAndBadPathsSayWhy) {
  // This section becomes the connection's special record. The first two cases get the same answer,
  // 'c', and differ only in the section of the row: 60 gives the message about authority, 900 the
  // one about the participant.
  auto* personal = new CSectionItem;
  personal->setId(900);
  conn->setSpecialRecord(personal);
  struct Case {
    const char* what;
    Bytes answer;
    DWORD section;
    UINT want;
  } cases[] = {
      {"no authority", Out().n(0).b('c').bytes(), 60, kStrRefNoAuthority},
      {"own area", Out().n(0).b('c').bytes(), 900, kStrRefNoParticipant},
      {"remote", Out().n(0).b('~').bytes(), 60, kStrRefRemote},
      {"deleted", Out().n(0).b('x').bytes(), 60, kStrRefDeleted},
      {"same-plus-one first", Out().n(3).l(0xFFFFFFFF).l(5).bytes(), 60, kStrRefNotLocated},
      {"nothing loaded", Out().n(2).l(4242).bytes(), 60, kStrRefNotLocated},
  };
  for (const Case& c : cases) {
    list.messages.clear();
    answers = {c.answer};
    // The target 5000 is 0x1388, which gives the bytes 88 13 00 00, low byte first, that the
    // requests are compared with after the loop.
    list.select(fyiAbout(5000, kKindReply, c.section));
    list.showReferenced(nullptr);
    server.drain();
    ASSERT_FALSE(list.messages.empty()) << c.what;
    EXPECT_EQ(list.messages.back(), c.want) << c.what;
    // A refusal has to clean up like a success: a job left behind or a busy depth above 0 would
    // carry over into the next case.
    EXPECT_EQ(list.resolveJob(), nullptr) << c.what;
    EXPECT_EQ(session->busyDepth(), 0) << c.what;
  }
  // Every request was [u32 id, byte 1].
  for (const Request* r : requestsOf(33)) EXPECT_EQ(r->body, (Bytes{0x88, 0x13, 0, 0, 1}));
}

TEST_F(Referenced, ALoadedTargetNeedsNoRequest) {
  auto* section = new CSectionItem;
  section->setId(100);
  session->linkRootItem(section);
  // A small tree, section 100 with box 101 inside it; the null links end the chains of siblings
  // and children. The row then refers to the section itself, which is found without a request 33.
  auto* box = new CDirEntry;
  box->setId(101);
  session->linkFirstChild(section, box);
  session->linkNextSibling(section, nullptr);
  session->linkNextSibling(box, nullptr);
  session->linkFirstChild(box, nullptr);
  list.select(fyiAbout(100, kKindSection, 0));
  list.showReferenced(nullptr);
  server.drain();
  EXPECT_TRUE(requestsOf(33).empty());
}

// The date pane of a Track or search row gives the posted time of the item
// the row stands for, never the row's own time (when the mark was made);
// nothing while that item is not loaded.
TEST_F(Referenced, TheDatePaneShowsTheTargetsPostedTime) {
  // The two times differ, and both the mark and the hit get the second one as their own, so a pane
  // that showed the row's own time would fail the comparison.
  const CTime posted(1629839520), marked(1700000000);
  auto* section = new CSectionItem;
  section->setId(100);
  section->setPostedTime(posted);
  session->linkRootItem(section);
  session->linkNextSibling(section, nullptr);
  auto* mark = new CMarkEntry;
  CItem::addRef(mark);
  mark->targetKind = kKindSection;
  mark->setPostedTime(marked);
  CHitItem hit(section, 0);
  hit.setPostedTime(marked);
  const std::string shown = LPCSTR(formatDateTime(posted, kDateText, kTimeNoSeconds, ' '));
  const struct {
    const char* what;
    CItem* row;
    DWORD target;
    std::string want;
  } cases[] = {
      {"mark of a loaded section", mark, 100, shown},
      {"mark of an item not loaded", mark, 4711, ""},
      {"search hit", &hit, 0, shown},
  };
  for (const auto& c : cases) {
    // One mark serves two cases: 100 is the section linked above, while nothing with the id 4711
    // was ever loaded. For the search hit this value plays no part, as the hit holds its section
    // directly.
    mark->targetId = c.target;
    list.select(c.row);
    EXPECT_EQ(std::string(list.datePaneText()), c.want) << c.what;
  }
  // The last row selected is hit, which lives on this function's stack, so the list has to let go
  // of it before the function returns.
  list.select(nullptr);
  CItem::release(mark);
}

// Go To on a hit whose item was deleted since the search says it can no
// longer be found, also while the context pane still holds the item.
TEST_F(Referenced, GoToAnItemDeletedSinceSaysItCannotBeFound) {
  auto* section = new CSectionItem;
  section->setId(100);
  session->linkRootItem(section);
  session->linkNextSibling(section, nullptr);
  auto* reply = new CReplyItem;
  reply->setId(5000);
  session->linkFirstChild(section, reply);
  session->linkNextSibling(reply, nullptr);
  session->linkFirstChild(reply, nullptr);
  ASSERT_EQ(session->findLoadedItem(5000), reply);
  // This reference plays the part of the context pane: the reply object lives on after it has left
  // the store. Go To must therefore ask the store and not be content that the object still exists.
  CItemRef held(reply);
  ASSERT_TRUE(session->removeItemFromStore(reply));
  list.select(fyiAbout(5000, kKindReply, 100));
  list.messages.clear();
  list.goTo();
  ASSERT_FALSE(list.messages.empty());
  EXPECT_EQ(list.messages.back(), kStrRefNotLocated);
}

TEST_F(Referenced, ANewSelectionCancelsTheRunningJob) {
  // The server keeps quiet: the first job still runs when the second row
  // is selected.
  list.select(fyiAbout(5000, kKindReply, 60));
  list.showReferenced(nullptr);
  ASSERT_NE(list.resolveJob(), nullptr);
  // The id is taken now because the second showReferenced() replaces the job. Request 18 is the
  // cancel, and it has to name this job, not the new one.
  const WORD first = list.resolveJob()->jobId();
  list.select(fyiAbout(6000, kKindReply, 60));
  list.showReferenced(nullptr);
  server.drain();
  ASSERT_EQ(requestsOf(33).size(), 2u);
  auto cancels = requestsOf(18);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0]->jobId, SHORT(first));
  // A cut reply ends the second job: the busy state goes.
  server.deliver(Out().n(list.resolveJob()->jobId()).bytes());
  server.drain();
  EXPECT_EQ(list.resolveJob(), nullptr);
  EXPECT_EQ(session->busyDepth(), 0);
}

TEST_F(Referenced, TheWaitIsToldAndASilentServerEndsItWithAMessage) {
  list.select(fyiAbout(5000, kKindReply, 60));
  list.showReferenced(nullptr);
  server.drain();
  ASSERT_NE(list.resolveJob(), nullptr);
  // Kept for the check of the cancel below, when the job itself is gone.
  const SHORT jobId = SHORT(list.resolveJob()->jobId());
  ASSERT_FALSE(list.messages.empty());
  EXPECT_EQ(list.messages.back(), kStrPleaseWait);
  EXPECT_EQ(session->busyDepth(), 1);
  // The wait time passes without an answer.
  platformShiftTickCount(requestTimeoutMs + 1);
  // Moving the tick count makes the wait time seem over at once. The loop then allows 300 rounds
  // of 10 ms, about three seconds, for the list to notice, and stops as soon as the job is gone.
  for (int i = 0; i < 300 && list.resolveJob(); ++i) {
    server.drain();
    usleep(10000);
  }
  EXPECT_EQ(list.resolveJob(), nullptr);
  EXPECT_EQ(list.messages.back(), kStrRefNotLocated);
  EXPECT_EQ(session->busyDepth(), 0);
  EXPECT_EQ(conn->jobCount(), 0);
  server.drain();
  EXPECT_EQ(server.requests.back().whole, Out().n(18).n(jobId).n(0).bytes()) << "the server hears the cancel";

  // The user moved on to a row that needed no request: the silence ends the
  // job without a word over what that row shows.
  list.select(fyiAbout(7000, kKindReply, 60));
  list.showReferenced(nullptr);
  // Only the focus moves; showReferenced() is not called, so the job for 7000 is still running.
  // The messages are cleared after that, which removes the request to wait, and any text added
  // later would come from the job's end.
  list.select(fyiAbout(8000, kKindReply, 60));
  list.messages.clear();
  platformShiftTickCount(requestTimeoutMs + 1);
  for (int i = 0; i < 300 && list.resolveJob(); ++i) {
    server.drain();
    usleep(10000);
  }
  EXPECT_EQ(list.resolveJob(), nullptr);
  EXPECT_TRUE(list.messages.empty());
  EXPECT_EQ(session->busyDepth(), 0);
}

}  // namespace

namespace {

// The labels of the menu in order, with " (grey)" added to those that cannot be chosen, so one
// comparison covers wording, order and state.
std::vector<std::string> menuOf(CHits& list, CItem* row) {
  CItemMenu menu;
  list.fillHitMenu(menu, row);
  std::vector<std::string> out;
  for (int i = 0; i < int(menu.GetMenuItemCount()); ++i) {
    char text[64] = {};
    ::GetMenuStringA(menu.m_hMenu, UINT(i), text, sizeof text - 1, MF_BYPOSITION);
    const UINT state = ::GetMenuState(menu.m_hMenu, UINT(i), MF_BYPOSITION);
    out.push_back(std::string(text) + ((state & MF_GRAYED) ? " (grey)" : ""));
  }
  return out;
}

TEST(HitMenus, RowsOfferWhatMakesSenseForThem) {
  addHitResources();
  CInBox inbox;
  auto* fyi = new CFyiItem;
  CItem::addRef(fyi);
  auto* holder = new CMarkEntry;  // level 0: only holds other entries
  CItem::addRef(holder);
  // An FYI can be dropped, so its entry reads "Drop". A holder and no row at all give the same
  // menu, with "Delete" in that place and everything grey.
  EXPECT_EQ(menuOf(inbox, fyi), (std::vector<std::string>{"Go to", "Drop", "Info..."}));
  EXPECT_EQ(menuOf(inbox, holder),
            (std::vector<std::string>{"Go to (grey)", "Delete (grey)", "Info... (grey)"}));
  EXPECT_EQ(menuOf(inbox, nullptr),
            (std::vector<std::string>{"Go to (grey)", "Delete (grey)", "Info... (grey)"}));
  CSearchHits hits;
  auto* user = new CUser;
  user->setId(1000);
  CHitItem userHit(user, 0);
  // Search results offer neither "Drop" nor "Delete". A user can be looked up with "Info..." but
  // is no place to go to, so "Go to" is grey.
  EXPECT_EQ(menuOf(hits, &userHit), (std::vector<std::string>{"Go to (grey)", "Info..."}));
  CItem::release(fyi);
  CItem::release(holder);
}

}  // namespace
