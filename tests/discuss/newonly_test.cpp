// New Only and Next New in the message list: which threads New Only shows,
// that toggling it acts on every list of the session and comes back to the
// same rows, and how Next New walks, wraps, asks and folds.
#include <gtest/gtest.h>

#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200;

class NewOnlyTest : public MessageListTest {
 protected:
  // The session keeps its flag in the profile: later tests start without.
  void TearDown() override {
    session->setNewOnly(FALSE);
    MessageListTest::TearDown();
  }
  // A section whose subjects carry the state bits given (id 201 on).
  std::vector<CSubjectItem*> sectionWith(std::vector<BYTE> states, BYTE sectionState = kStateNew) {
    CSectionItem* top = topSection(kTop);
    // The flag a session before this one left in the profile.
    session->setNewOnly(FALSE);
    section = sectionAfter(top, kSection);
    section->setState(sectionState);
    std::vector<DWORD> ids;
    for (size_t i = 0; i < states.size(); ++i) ids.push_back(DWORD(201 + i));
    auto subs = subjects(postbox(section), ids);
    for (size_t i = 0; i < states.size(); ++i) {
      if (states[i]) subs[i]->setState(states[i]);
      subs[i]->setSlots(kSlotContent);
    }
    return subs;
  }
  void show() {
    list->resetToRoot(section);
    pump();
  }
  CSectionItem* section = nullptr;
};

TEST_F(NewOnlyTest, ShowsAThreadByItsRootsNewStateAloneInEveryListAndTogglesBack) {
  // Table: the thread root's state decides; a new reply below an old root
  // does not bring the thread in.
  struct Row {
    BYTE state;
    bool shown;
  } rows[] = {{0, false}, {kStateNew, true}, {kStateOpened, true}, {kStateUnread, true},
              {kStateNewBelow, false}, {kStateDetached, false}};
  std::vector<BYTE> states;
  for (const Row& r : rows) states.push_back(r.state);
  auto subs = sectionWith(states);
  auto below = replies(subs[0], 301, 1);
  below[0]->setState(kStateNew | kStateUnread);
  auto shownReplies = replies(subs[1], 311, 2);
  show();
  const std::vector<DWORD> all = lineIds();
  ASSERT_EQ(all.size(), std::size(rows));

  // A second list of the same session.
  auto* second = new CMessageList;
  CRect r(0, 300, kWidth, 300 + kHeight);
  ASSERT_TRUE(second->Create(nullptr, "list2", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId + 1));
  second->setSession(session);
  second->resetToRoot(section);
  pump();

  list->OnNewOnly();
  pump();
  EXPECT_TRUE(session->newOnly());
  std::vector<DWORD> expected;
  for (size_t i = 0; i < std::size(rows); ++i)
    if (rows[i].shown) expected.push_back(DWORD(201 + i));
  EXPECT_EQ(lineIds(), expected);
  std::vector<DWORD> secondIds;
  for (int i = 0; i < second->lines().count(); ++i) secondIds.push_back(second->lines().at(i)->item->getId());
  EXPECT_EQ(secondIds, expected) << "every list of the session follows";

  // Every reply of a shown discussion shows.
  list->setRowExpanded(subs[1], TRUE, TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{202, 311, 312, 203, 204}));
  list->setRowExpanded(subs[1], FALSE, TRUE);
  pump();

  list->OnNewOnly();
  pump();
  EXPECT_FALSE(session->newOnly());
  EXPECT_EQ(lineIds(), all) << "two toggles give the same rows";
  delete second;
}

TEST_F(NewOnlyTest, TheWalkOfNewOnlyStopsAtRowsNotLoadedWithoutWaiting) {
  auto subs = sectionWith({0, kStateNew});
  // The rows after the second subject are still on the server.
  subs[1]->setNextSibling(linkCode(kLinkNotLoaded));
  subs[0]->setNextSibling(linkCode(kLinkNotLoaded));
  std::vector<Request> asked;
  answer = [&](const Request& req) -> std::vector<Bytes> {
    asked.push_back(req);
    return {};
  };
  session->setNewOnly(TRUE);
  show();
  EXPECT_TRUE(lineIds().empty()) << "the first new row lies behind a link not loaded";
  EXPECT_FALSE(asked.empty()) << "its siblings were asked for";
  EXPECT_EQ(session->busyDepth(), 1) << "the list waits for data without blocking";
}

TEST_F(NewOnlyTest, ASectionWithNothingNewReadsNoRowsInNewOnly) {
  // The section's rows are still on the server: its own new bit tells
  // whether New Only has anything to show there.
  struct Case {
    const char* what;
    BYTE sectionState;
    BOOL newOnly;
    bool asked;
  } cases[] = {
      {"New Only, nothing new in the section", 0, TRUE, false},
      {"New Only, a section that holds new items", kStateNew, TRUE, true},
      {"everything shown, nothing new", 0, FALSE, true},
  };
  CItem* prev = topSection(kTop);
  DWORD id = kSection;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    section = sectionAfter(prev, id += 100);
    prev = section;
    section->setState(c.sectionState);
    postbox(section)->setFirstChild(linkCode(kLinkNotLoaded));
    answer = [](const Request& r) -> std::vector<Bytes> {
      if (r.opcode == 9 || r.opcode == 41) return {tmtest::reply(r.jobId, Out().w(kStreamEnds).bytes())};
      return {};
    };
    server->requests.clear();
    session->setNewOnly(c.newOnly);
    show();
    EXPECT_EQ(!requestsOf(9).empty() || !requestsOf(41).empty(), c.asked);
    EXPECT_TRUE(lineIds().empty());
    session->setNewOnly(FALSE);
  }
}

TEST_F(NewOnlyTest, NextNewFindsTheNextUnreadItemAndFoldsTheThreadLeftBehind) {
  auto subs = sectionWith({kStateNew, 0, kStateNew});
  auto first = replies(subs[0], 301, 2);
  first[1]->setState(kStateUnread | kStateNew);
  auto third = replies(subs[2], 321, 1);
  third[0]->setState(kStateUnread | kStateNew);
  for (CItem* i : {static_cast<CItem*>(first[0]), static_cast<CItem*>(first[1]), static_cast<CItem*>(third[0])})
    i->setSlots(kSlotContent);
  show();
  const int beeps = platformBeepCount();

  list->OnNextNew();
  pump();
  EXPECT_EQ(list->getCurrentNode(), first[1]) << "the first unread item";
  EXPECT_TRUE(list->isExpanded(subs[0]));
  EXPECT_TRUE(list->showsFullText(first[1]));

  list->OnNextNew();
  pump();
  EXPECT_EQ(list->getCurrentNode(), third[0]) << "the thread of an old root is passed over";
  EXPECT_FALSE(list->isExpanded(subs[0])) << "the thread left behind folds";
  EXPECT_FALSE(list->showsFullText(first[1]));
  EXPECT_TRUE(list->isExpanded(subs[2]));
  EXPECT_EQ(platformBeepCount(), beeps);
  EXPECT_TRUE(boxes.texts.empty());

  // Shown items were read. A new reply above: from the last row the walk
  // wraps once and asks before going back; No beeps and leaves the selection.
  first[0]->setState(kStateUnread);
  boxes.answers = {IDNO};
  list->OnNextNew();
  pump();
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "There are new items prior to the selected item.  Do you wish to view them?");
  EXPECT_EQ(list->getCurrentNode(), third[0]);
  EXPECT_EQ(platformBeepCount(), beeps + 1);

  boxes.answers = {IDYES};
  list->OnNextNew();
  pump();
  EXPECT_EQ(list->getCurrentNode(), first[0]);
  EXPECT_FALSE(list->isExpanded(subs[2]));
  EXPECT_FALSE(list->nextNewRunning());
}

TEST_F(NewOnlyTest, NextNewBeepsWhenNothingIsNewAndTheLastOldThreadIsSearchedThroughItsReplies) {
  {
    // A root without the new bit: nothing is searched.
    auto subs = sectionWith({kStateUnread}, 0);
    show();
    const int beeps = platformBeepCount();
    list->OnNextNew();
    pump();
    EXPECT_EQ(platformBeepCount(), beeps + 1);
    EXPECT_EQ(list->getCurrentNode(), nullptr);
  }
  section->setState(kStateNew);
  // The last thread root is not new: its replies are still searched.
  CItem* last = section->getFirstChild()->getFirstChild();
  auto reps = replies(last, 401, 1);
  reps[0]->setState(kStateUnread);
  reps[0]->setSlots(kSlotContent);
  last->clearState(kStateUnread);
  list->OnNextNew();
  pump();
  EXPECT_EQ(list->getCurrentNode(), reps[0]);
}

TEST_F(NewOnlyTest, ARefusedContentFetchEndsNextNewSilently) {
  auto subs = sectionWith({kStateNew});
  auto reps = replies(subs[0], 301, 1);
  reps[0]->setState(kStateUnread);
  answer = [&](const Request& req) -> std::vector<Bytes> {
    // The server has no such item.
    if (req.opcode == 2) return {tmtest::reply(req.jobId, Out().w(0x0100).bytes())};
    return {};
  };
  show();
  const int beeps = platformBeepCount();
  list->OnNextNew();
  pump();
  EXPECT_EQ(platformBeepCount(), beeps);
  EXPECT_EQ(list->getCurrentNode(), nullptr);
  EXPECT_FALSE(list->nextNewRunning());
}

}  // namespace
