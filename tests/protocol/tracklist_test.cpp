// The Track list over recorded replies of the loop-back server: how marks
// and FYIs are filed, what each Show mask and grouping links, New Only with
// ids the server only named, the activity level, the removal rules, web
// marks, and requests that end early.
#include "protocol/tracklist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "protocol/results.h"
#include "protocol/servermessages.h"
#include "platform/base/profile.h"
#include "shell/webmarks.h"
#include "tests/support/temp_home.h"
#include "tests/protocol/loopserver.h"

using namespace tmtest;

namespace {

constexpr WORD kMore = 0x0003 | 0x0020;
constexpr WORD kLast = 0x0003;
constexpr time_t kDay1 = 0x31000000;
constexpr time_t kDay2 = kDay1 + 3 * 86400;

Bytes mark(DWORD id, DWORD target, BYTE kind, LPCSTR title, LPCSTR name, DWORD section, BYTE flags = 0x08,
           time_t when = kDay1, WORD replyFlags = kMore) {
  return Out().w(replyFlags).b(6).l(id).l(1000).t(when).l(0).l(target).b(flags).b(0).s(title).s(name).l(section)
      .b(kind).bytes();
}

Bytes fyi(DWORD id, DWORD target, BYTE kind, DWORD thread, LPCSTR threadTitle, LPCSTR name, BYTE flags = 0,
          LPCSTR message = "look", time_t when = kDay1, WORD replyFlags = kMore) {
  return Out().w(replyFlags).b(7).l(id).l(1000).t(when).l(0).l(target).w(0).s(message).s(name).l(50).b(kind)
      .l(thread).s(threadTitle).b(flags).bytes();
}

Bytes end() { return Out().w(0x0100).bytes(); }

struct Rows : CTrackListWindow {
  int refreshes = 0;
  std::vector<std::pair<CItem*, UINT>> told;
  BOOL current = FALSE;
  void refresh() override { ++refreshes; }
  void invalidate() override {}
  void expandRoot(CItem*) override {}
  void onItemChanged(CItem* item, UINT flags) override { told.emplace_back(item, flags); }
  BOOL showsCurrentItem() override { return current; }
};

struct Shown {
  static inline std::vector<std::pair<int, int>> activity;
  static inline std::vector<std::string> status;
  static void show(int image, int icon) { activity.emplace_back(image, icon); }
  static void text(const CString& t) { status.emplace_back(LPCSTR(t)); }
};

class Track : public ::testing::Test {
 protected:
  void SetUp() override {
    server.connection = conn;
    spy.open();
    me = new CUser;
    me->setId(1000);
    conn->setCurrentUser(me);
    Shown::activity.clear();
    Shown::status.clear();
    TrackUiHooks h;
    h.showActivity = Shown::show;
    h.statusText = Shown::text;
    setTrackUiHooks(h);
    server.respond = [this](const Request& r) -> std::vector<Bytes> {
      std::vector<Bytes> out;
      auto it = script.find(r.opcode);
      if (it == script.end()) return out;
      for (const Bytes& body : it->second) out.push_back(reply(r.jobId, body));
      return out;
    };
  }
  void TearDown() override {
    delete list;
    setTrackUiHooks(TrackUiHooks());
    delete session;
  }
  // The list, asked for its entries with the window registered.
  void load(int mask = 31, BOOL newOnly = FALSE, int grouping = 0) {
    list->setWindow(&rows);
    list->setFilter(mask, newOnly, grouping);
    ASSERT_TRUE(list->requestList(TRUE));
  }
  // The session's own list, made anew, and a loaded subject shown marked.
  CSubjectItem* markedSubject(DWORD id, int level) {
    delete list;
    list = CTrackList::of(session);
    auto* subject = new CSubjectItem;
    subject->setId(id);
    session->linkRootItem(subject);
    subject->setNextSibling(linkCode(kLinkNone));
    subject->showMarkLevel(level);
    return subject;
  }
  std::vector<std::string> shown() {
    std::vector<std::string> out;
    walk(list->root() ? list->root()->getFirstChild() : nullptr, "", out);
    return out;
  }
  static void walk(CItem* item, const std::string& indent, std::vector<std::string>& out) {
    for (; isNode(item); item = item->getNextSibling()) {
      auto* e = static_cast<CTrackEntry*>(item);
      std::string label;
      if (auto* stub = dynamic_cast<CTrackStubEntry*>(e)) {
        label = "H" + std::string(LPCSTR(stub->title));
      } else if (e->getKind() == kKindMark) {
        auto* m = static_cast<CMarkEntry*>(e);
        label = "M" + std::to_string(m->targetId) + (m->isPlaceholder() ? "p" : "");
      } else {
        label = "F" + std::to_string(e->getId());
      }
      out.push_back(indent + label);
      walk(item->getFirstChild(), indent + " ", out);
    }
  }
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
  CUser* me = nullptr;
  CTrackList* list = new CTrackList(session);
  Rows rows;
  std::map<int, std::vector<Bytes>> script;
};

// A section mark, a subject mark, FYIs about two replies of one unmarked
// subject, an FYI about a bulletin and one about a web page.
std::vector<Bytes> recorded() {
  return {
      mark(1, 60, 4, "", "Eng:Research", 60),
      mark(2, 400, 19, "Plans", "Eng", 60),
      fyi(3, 701, 11, 700, "Budget", "Eng"),
      fyi(4, 702, 11, 700, "Budget", "Eng"),
      fyi(5, 800, 5, 0, "", "Eng"),
      fyi(6, 0, 0, 0, "", "", 0, "<web>http://a.example/x\nPage\nsee this"),
      fyi(7, 401, 11, 400, "Plans", "Eng", 0, "look", kDay2, kLast),
  };
}

TEST_F(Track, FilingSharesPlaceholdersAndKeepsColonsApart) {
  script[9] = recorded();
  load();
  // Request 9 for the user's record: id, 0 and the number 9.
  ASSERT_EQ(requestsOf(9).size(), 1u);
  EXPECT_EQ(requestsOf(9)[0]->body, Out().l(1000).b(0).n(9).bytes());
  EXPECT_EQ(list->getIdCount(), 7);
  EXPECT_EQ(list->busyCount(), 0);
  // The web FYI's placeholder (no name) sorts first; the reply FYIs share the
  // subject's placeholder, the bulletin FYI one of its own, and the FYI about
  // a reply of the marked subject goes below that mark.
  EXPECT_EQ(shown(), (std::vector<std::string>{"M800p", " F5", "M400", " F7", "M700p", " F3", " F4", "M60", "M0p",
                                               " F6"}));
  CMarkEntry* section = nullptr;
  for (CMarkEntry* m : list->marks())
    if (m->targetId == 60) section = m;
  ASSERT_TRUE(section);
  EXPECT_EQ(std::string(LPCSTR(section->text1)), "Eng : Research");
  EXPECT_TRUE(section->title.IsEmpty());
  for (CMarkEntry* m : list->marks()) {
    if (m->targetId == 700) {
      EXPECT_EQ(m->targetKind, kKindSubject);
      EXPECT_EQ(std::string(LPCSTR(m->title)), "Budget");
    }
    if (m->targetId == 800) {
      EXPECT_EQ(m->targetKind, kKindBulletin);
    }
    if (m->isWebMark()) {
      EXPECT_EQ(std::string(LPCSTR(static_cast<CWebMarkEntry*>(m)->url)), "http://a.example/x");
    }
  }
  // A real mark for the subject takes over its placeholder's FYIs.
  auto* real = new CMarkEntry;
  real->targetId = 700;
  real->targetKind = kKindSubject;
  real->text1 = "Eng";
  real->sectionId = 50;
  real->setMarkLevel(2);
  list->onNodeChanged(real);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M800p", " F5", "M400", " F7", "M700", " F3", " F4", "M60", "M0p",
                                               " F6"}));
}

TEST_F(Track, ActivityNoticesNameTheMarkedItemOrSection) {
  script[9] = {mark(1, 60, 4, "", "Eng:Research", 60), mark(2, 400, 19, "Plans", "Eng", 60),
               mark(3, 410, 19, "\x01Own", "Eng", 60), end()};
  load();
  const struct {
    DWORD entry;
    const char* notice;
  } cases[] = {
      {1, "You have new activity in marked section \"Eng : Research\""},
      // The bare title: "Mark" belongs to the entry's own title, not here.
      {2, "You have new activity about \"Plans\""},
      {3, "You have new activity about \"Own\""},
  };
  for (const auto& c : cases) {
    list->onActivityForId(c.entry);
    ASSERT_FALSE(Shown::status.empty());
    EXPECT_EQ(Shown::status.back(), c.notice);
  }
}

TEST_F(Track, ShowMasksAndDateGrouping) {
  script[9] = recorded();
  load();
  struct Case {
    int mask;
    std::vector<std::string> rows;
  } cases[] = {
      {31, {"M800p", " F5", "M400", " F7", "M700p", " F3", " F4", "M60", "M0p", " F6"}},
      {14, {"M800p", " F5", "M400", " F7", "M700p", " F3", " F4", "M60", "M0p", " F6"}},
      {10, {"M800p", " F5", "M400", " F7", "M700p", " F3", " F4", "M60", "M0p", " F6"}},
      {2, {"M400", "M60"}},
      {8, {"M800p", " F5", "M400", " F7", "M700p", " F3", " F4", "M0p", " F6"}},
      {4, {}},
  };
  for (const Case& c : cases) {
    list->setFilter(c.mask, FALSE, 0);
    EXPECT_EQ(shown(), c.rows) << "mask " << c.mask;
  }
  // By date: one heading per day, newest first, the later entry (or the
  // larger id) first; placeholders are not entries of their own.
  list->setFilter(31, FALSE, 1);
  const std::vector<std::string> byDate = shown();
  ASSERT_EQ(byDate.size(), 9u);
  EXPECT_EQ(byDate, (std::vector<std::string>{byDate[0], " F7", byDate[2], " F6", " F5", " F4", " F3", " M400",
                                              " M60"}));
  EXPECT_NE(byDate[0], byDate[2]);
  EXPECT_EQ(list->rowCount(), 9);
}

TEST_F(Track, NewOnlyLeavesNamedIdsUntilEverythingIsWanted) {
  script[9] = {Out().w(0x8002).l(90).l(91).bytes(), fyi(3, 701, 11, 700, "Budget", "Eng", 0x20), end()};
  script[2] = {mark(90, 500, 19, "Old", "Eng", 50, 0x08, kDay1, kMore), fyi(91, 501, 11, 500, "Old", "Eng", 0, "x",
                                                                            kDay1, kLast)};
  load(31, TRUE);
  EXPECT_TRUE(requestsOf(2).empty());
  EXPECT_EQ(list->pendingIds().size(), 2u);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M700p", " F3"}));
  // New Only off: one request 2 for both ids, then the rebuild.
  list->setFilter(31, FALSE, 0);
  server.drain();
  ASSERT_EQ(requestsOf(2).size(), 1u);
  EXPECT_EQ(requestsOf(2)[0]->body, Out().b(1).n(2).l(90).l(91).bytes());
  EXPECT_TRUE(list->pendingIds().empty());
  EXPECT_EQ(list->busyCount(), 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M500", " F91", "M700p", " F3"}));
}

TEST_F(Track, AnUnreadFyiRaisesTheActivityOnceAndANoticeFetchesTheEntry) {
  conn->readList().setCell(CRecordRows::rowOf(92), CRecordRows::bitOf(92), 1);
  conn->readList().setCell(CRecordRows::rowOf(93), CRecordRows::bitOf(93), 1);
  script[9] = {Out().w(0x8001).l(92).bytes(), end()};
  load(31, TRUE);
  EXPECT_EQ(list->getActivityLevel(), 4);
  EXPECT_EQ(Shown::activity.back(), std::make_pair(1, 28));
  const int beeps = platformBeepCount();
  // Activity on an id only named: that one entry is fetched with its notice,
  // the rows of the by-section grouping are not reset; the first unread FYI
  // beeps once, from the level's change.
  auto* ann = new CUser;
  ann->setId(77);
  ann->name.first = "Ann";
  ann->name.last = "Smith";
  session->cacheItem(ann);
  script[2] = {Out().w(kLast).b(7).l(92).l(1000).t(kDay2).l(77).l(702).w(0).s("hi").s("Eng").l(50).b(11).l(700)
                   .s("Budget").b(0).bytes()};
  const int refreshes = rows.refreshes;
  list->onActivityForId(92);
  ASSERT_EQ(requestsOf(2).size(), 1u);
  EXPECT_EQ(requestsOf(2)[0]->body, Out().b(1).n(1).l(92).bytes());
  EXPECT_EQ(rows.refreshes, refreshes);
  ASSERT_FALSE(Shown::status.empty());
  EXPECT_EQ(Shown::status.back().rfind("You have a new FYI from ", 0), 0u);
  EXPECT_NE(Shown::status.back().find("Ann"), std::string::npos);
  EXPECT_EQ(list->getActivityLevel(), 0);
  EXPECT_EQ(Shown::activity.back(), std::make_pair(14, 1082));
  EXPECT_EQ(platformBeepCount() - beeps, 1);
  // A second FYI (message 39) while the level is below 4 beeps from the
  // notice.
  setServerMessageHooks({nullptr, [](CClientSession* s, DWORD id) { CTrackList::find(s)->fetchEntryQuietly(id); }});
  script[2] = {Out().w(kLast).b(7).l(93).l(1000).t(kDay2).l(77).l(703).w(0).s("hi").s("Eng").l(50).b(11).l(700)
                   .s("Budget").b(0).bytes()};
  delete list;
  list = CTrackList::of(session);
  load(31, TRUE);
  list->setActivityLevel(0);
  const int before = platformBeepCount();
  server.deliver(Out().n(39).l(93).b(7).bytes());
  server.drain();
  EXPECT_EQ(platformBeepCount() - before, 1);
  EXPECT_EQ(list->getIdCount(), 1);
  setServerMessageHooks({});
}

TEST_F(Track, RemovalKeepsAGreyHolderUntilItsLastEntryGoes) {
  script[9] = {mark(2, 400, 19, "Plans", "Eng", 60), fyi(7, 401, 11, 400, "Plans", "Eng", 0, "x", kDay1, kLast)};
  load();
  list->updateItemById(400, 0);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M400p", " F7"}));
  EXPECT_EQ(list->getIdCount(), 1);  // the grey holder left the by-date order
  list->setFilter(31, FALSE, 1);
  EXPECT_EQ(list->rowCount(), 2);  // heading and FYI
  list->setFilter(31, FALSE, 0);
  CMarkEntry* holder = nullptr;
  CTrackEntry* entry = list->findByTarget(401, &holder);
  ASSERT_TRUE(entry);
  EXPECT_EQ(holder->targetId, 400u);
  list->updateItem(entry, 0);
  EXPECT_TRUE(list->marks().empty());
  EXPECT_EQ(list->getIdCount(), 0);
  EXPECT_TRUE(shown().empty());
}

TEST_F(Track, DroppingByEntryIdLeavesAMarkWhoseTargetHasThatId) {
  // FYI 401 and a mark of item 401: the drop of entry 401 takes the FYI.
  script[9] = {mark(2, 401, 19, "Other", "Eng", 60), fyi(401, 900, 11, 400, "Plans", "Eng", 0, "x", kDay1, kLast)};
  load();
  list->removeEntryById(401);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M401"}));
  EXPECT_EQ(list->getIdCount(), 1);
}

TEST_F(Track, ANewLevelOfAMarkedItemShowsInItsLine) {
  // Item 400 is loaded and marked at level 2; re-marking it through the
  // session (Mark commands) or through its entry (the Track window) shows
  // the new level at once.
  CSubjectItem* subject = markedSubject(400, 2);
  script[9] = {mark(2, 400, 19, "Plans", "Eng", 60, 0x08, kDay1, kLast)};
  load();
  auto* entry = static_cast<CMarkEntry*>(list->findByTarget(400, nullptr));
  ASSERT_TRUE(entry);
  ASSERT_EQ(entry->level(), 2);
  rows.told.clear();
  EXPECT_EQ(session->markItem(subject, 3, CClientSession::kNoTarget, FALSE), 1);
  EXPECT_EQ(entry->level(), 3);
  EXPECT_EQ(rows.told, (std::vector<std::pair<CItem*, UINT>>{{entry, 4}}));
  session->changeMark(entry, 1);
  EXPECT_EQ(entry->level(), 1);
  EXPECT_EQ(subject->markLevel(), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M400"}));
}

TEST_F(Track, AnItemUnmarkedOrDroppedLeavesTheList) {
  // Item 400 is loaded and marked, item 401 only tracked; unmarking the one
  // and deleting the other (each answered with status 0) takes their lines
  // away.
  CSubjectItem* subject = markedSubject(400, 2);
  script[9] = {mark(2, 400, 19, "Plans", "Eng", 60, 0x08, kDay1, kMore),
               mark(3, 401, 19, "Notes", "Eng", 60, 0x08, kDay1, kLast)};
  script[36] = {Bytes{0}};
  script[4] = {Bytes{0}};
  load();
  ASSERT_EQ(shown(), (std::vector<std::string>{"M400", "M401"}));
  EXPECT_EQ(session->markItem(subject, 0, CClientSession::kNoTarget, TRUE), 1);
  EXPECT_EQ(shown(), (std::vector<std::string>{"M401"}));
  BYTE status = kStatusPending;
  ASSERT_NE(conn->dropItem(401, 4, &status), 0);
  MSG m;
  while (status == kStatusPending && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(shown().empty());
}

TEST_F(Track, RequestsEndedEarlyClearTheBusyCount) {
  struct Case {
    const char* what;
    std::vector<Bytes> replies;
    int entries;
  } cases[] = {
      {"job error", {}, 0},
      {"cut flags", {Bytes{0x01}}, 0},
      {"foreign kind", {mark(2, 400, 19, "Plans", "Eng", 60), Out().w(kMore).b(2).l(5).l(1).t(kDay1).l(0).bytes()}, 1},
      // Last: a record cut short closes the session.
      {"cut record", {mark(2, 400, 19, "Plans", "Eng", 60), Bytes{0x00, 0x23, 6, 1, 2}}, 1},
  };
  const auto scripted = server.respond;
  for (Case& c : cases) {
    delete list;
    list = new CTrackList(session);
    script[9] = c.replies;
    server.respond = scripted;
    if (c.replies.empty()) {
      server.respond = [](const Request& r) -> std::vector<Bytes> {
        return {Out().n(18).n(r.jobId).b(1).bytes()};
      };
    }
    list->setWindow(&rows);
    list->setFilter(31, FALSE, 0);
    list->requestList(FALSE);
    server.drain();
    EXPECT_EQ(list->busyCount(), 0) << c.what;
    EXPECT_EQ(list->getIdCount(), c.entries) << c.what;
    if (session->isClosing()) break;
  }
}

// The pages marked for tracking come from the program's store with the list.
TEST_F(Track, TheListFilesTheStoredWebMarksOnce) {
  tmtest::TempHome home;
  resetWebMarks();
  addWebMark("Sales", "http://a.example/sales");
  addWebMark("News, today", "http://b.example/n?x=1,2");
  script[9] = {end()};
  auto urls = [this] {
    std::vector<std::string> out;
    for (CMarkEntry* m : list->marks())
      if (m->isWebMark()) out.push_back(LPCSTR(static_cast<CWebMarkEntry*>(m)->url));
    std::sort(out.begin(), out.end());
    return out;
  };
  load();
  const std::vector<std::string> both{"http://a.example/sales", "http://b.example/n?x=1,2"};
  EXPECT_EQ(urls(), both);
  ASSERT_TRUE(list->requestList(TRUE));
  EXPECT_EQ(urls(), both) << "asked again, the list does not file them twice";
  resetWebMarks();
  platformForgetProfiles();
}

TEST_F(Track, WebMarksKeepCommasOfTheirTitles) {
  list->setWindow(&rows);
  list->setFilter(31, FALSE, 0);
  struct Case {
    const char* text;
    const char* title;
    const char* url;
  } cases[] = {
      {"800000000,Plain,http://a.example/", "Plain", "http://a.example/"},
      {"800000000,Smith, Jones and Co,https://b.example/?q=1,2", "Smith, Jones and Co", "https://b.example/?q=1,2"},
      {"800000000,Old,style,text", "Old", "style,text"},
  };
  for (const Case& c : cases) {
    list->addWebMark(c.text, FALSE);
    CWebMarkEntry* found = nullptr;
    for (CMarkEntry* m : list->marks())
      if (m->isWebMark() && static_cast<CWebMarkEntry*>(m)->url == c.url) found = static_cast<CWebMarkEntry*>(m);
    ASSERT_TRUE(found) << c.text;
    EXPECT_EQ(std::string(LPCSTR(found->text1)), c.title);
    EXPECT_EQ(found->level(), 3);
    EXPECT_EQ(found->getId() & 0x7FFFF, 0x7FFFFu);
  }
  const size_t before = list->marks().size();
  list->addWebMark("800000000 no commas", FALSE);
  EXPECT_EQ(list->marks().size(), before);
}

}  // namespace
