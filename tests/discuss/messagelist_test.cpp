// The message list over a session and the loop-back server: rows from a
// section's subjects, painting that waits for children without blocking,
// the empty-section texts, the delayed tree sync of the root, row numbers
// for the scroll bar, and the session's item changes.
#include <gtest/gtest.h>

#include "discuss/hitlists.h"
#include "items/user.h"
#include "tests/discuss/messagelistfixture.h"

using namespace listtest;

namespace {

constexpr DWORD kTop = 100, kSection = 200, kOther = 300;

}  // namespace

TEST_F(MessageListTest, PaintsTheSubjectsOfTheSectionAndWaitsForUnknownChildren) {
  CSectionItem* top = topSection(kTop);
  CSectionItem* section = sectionAfter(top, kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  // The server has not said whether the second subject has replies.
  subs[1]->setFirstChild(linkCode(kLinkNotLoaded));
  std::vector<Request> held;
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 41) held.push_back(r);
    return {};
  };
  list->resetToRoot(section);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201})) << "painting stops at the row whose children are unknown";
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].body, Out().l(202).b(1).b(1).bytes()) << "one child is enough to know, asked without waiting";
  EXPECT_TRUE(list->waitTimerRunning());
  EXPECT_EQ(session->busyDepth(), 1) << "the list waits for data";

  // A second paint while the answer is on its way asks nothing more.
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(requestsOf(41).size(), 1u);

  // The answer: one reply below the subject. The rows go on at once.
  server->deliver(tmtest::reply(held[0].jobId, replyRecord(kRecordSummary, 301, 202, "first answer")));
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203})) << "the subject stays collapsed";
  EXPECT_FALSE(list->waitTimerRunning());
  EXPECT_EQ(session->busyDepth(), 0);
  EXPECT_TRUE(list->hasChildren(subs[1]));
  EXPECT_FALSE(list->isExpanded(subs[1]));

  // Expanded, the reply shows below its subject, one step in.
  list->setRowExpanded(subs[1], TRUE, TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 301, 203}));
  int x0 = 0, x2 = 0;
  list->indentOf(subs[1], x0);
  list->indentOf(list->lines().at(2)->item.get(), x2);
  EXPECT_EQ(x2 - x0, 19);
  EXPECT_GT(inkRight(2, 16), 60) << "rows draw their text";
}

TEST_F(MessageListTest, AnEmptySectionSaysWhyInDarkBlue) {
  struct Case {
    const char* what;
    WORD rights;
    bool withPostbox;
    BOOL newOnly;
    const char* text;
  } cases[] = {
      {"no read right, no postbox", 0, false, FALSE, "You do not have permission to view items in this section."},
      {"no read right", CSectionItem::kRightPost, true, FALSE,
       "You do not have permission to view items in this section."},
      {"New Only", CSectionItem::kRightRead, true, TRUE, "There are no new items in this section."},
      {"empty", CSectionItem::kRightRead, true, FALSE, "There are no items in this section."},
  };
  CSectionItem* top = topSection(kTop);
  CItem* prev = top;
  DWORD id = kSection;
  for (const Case& c : cases) {
    CSectionItem* section = sectionAfter(prev, id, c.rights);
    prev = section;
    id += 10;
    if (c.withPostbox) postbox(section);
    session->setNewOnly(c.newOnly);
    list->resetToRoot(section);
    pump();
    EXPECT_TRUE(list->lines().isEmpty()) << c.what;
    CClientDC dc(list);
    const int expected = 2 + dc.GetTextExtent(c.text).cx;
    EXPECT_NEAR(inkRight(2, 18), expected, 3) << c.what;
    bool darkBlue = false;
    for (int x = 2; x < expected && !darkBlue; ++x)
      for (int y = 2; y < 18 && !darkBlue; ++y) {
        const COLORREF p = platformWindowPixel(list->m_hWnd, x, y);
        darkBlue = GetBValue(p) >= 100 && GetRValue(p) < 60 && GetGValue(p) < 60;
      }
    EXPECT_TRUE(darkBlue) << c.what;
  }

  // Rows that come later wipe the text.
  CSectionItem* filled = sectionAfter(prev, 900);
  auto subs = subjects(postbox(filled), {901});
  session->setNewOnly(FALSE);
  list->resetToRoot(filled);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{901}));
  EXPECT_LT(inkRight(22, 40), 0) << "nothing below the row";
}

TEST_F(MessageListTest, NoEmptyTextWhileTheFirstRowsAreOnTheirWay) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201});
  subs[0]->setFirstChild(linkCode(kLinkNotLoaded));
  list->resetToRoot(section);
  pump();
  EXPECT_TRUE(list->lines().isEmpty());
  EXPECT_EQ(requestsOf(41).size(), 1u);
  EXPECT_LT(inkRight(2, 18), 0) << "a section still loading is not empty";
}

// The server refused the section's rows (a job error leaves the postbox's
// link released): the list does not claim the section is empty.
TEST_F(MessageListTest, NoEmptyTextForRowsTheServerRefused) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  postbox(section)->setFirstChild(linkCode(kLinkNotLoaded));
  answer = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 9) return {Out().n(18).n(SHORT(r.jobId)).n(99).bytes()};
    return {};
  };
  list->resetToRoot(section);
  pump();
  EXPECT_EQ(requestsOf(9).size(), 1u);
  EXPECT_TRUE(list->lines().isEmpty());
  EXPECT_LT(inkRight(2, 18), 0) << "rows not known are not no rows";
}

TEST_F(MessageListTest, TheRootIsSyncedOnlyWhereTheUserStays) {
  CSectionItem* top = topSection(kTop);
  CSectionItem* first = sectionAfter(top, kSection);
  CSectionItem* second = sectionAfter(first, kOther);
  subjects(postbox(first), {201});
  postbox(second)->setFirstChild(linkCode(kLinkReleased));
  answer = [](const Request& r) -> std::vector<Bytes> {
    if (r.opcode == 9) return {tmtest::reply(r.jobId, Out().w(kStreamEnds).bytes())};
    return {};  // tree syncs stay open
  };

  // Two sections within the delay: one request, for the second. Real time
  // passes too while the test runs: the second section's wait is checked
  // with a second to spare, well after the first's would have ended.
  list->resetToRoot(first);
  pump();
  platformAdvanceClock(3000);
  pump();
  list->resetToRoot(second);
  pump();
  platformAdvanceClock(6000);
  pump();
  EXPECT_TRUE(requestsOf(31).empty());
  platformAdvanceClock(1010);
  pump();
  auto syncs = requestsOf(31);
  ASSERT_EQ(syncs.size(), 1u);
  EXPECT_EQ(syncs[0].body, Out().l(kOther).b(0).bytes()) << "never synced before: its rows were not loaded";
  EXPECT_EQ(list->pendingSyncJob(), WORD(syncs[0].jobId));
  EXPECT_FALSE(list->rootSyncTimerRunning());
  platformAdvanceClock(20000);
  pump();
  EXPECT_EQ(requestsOf(31).size(), 1u) << "one sync per stay";

  // Leaving lets the running sync go on instead of starting another; a
  // section the server announced new content for is synced at once, and
  // says that its rows were loaded before.
  first->setServerUpdate();
  list->resetToRoot(first);
  pump();
  auto more = requestsOf(32);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].jobId, syncs[0].jobId);
  EXPECT_EQ(more[0].body, Out().l(kOther).bytes());
  syncs = requestsOf(31);
  ASSERT_EQ(syncs.size(), 2u);
  EXPECT_EQ(syncs[1].body, Out().l(kSection).b(1).bytes());
  EXPECT_FALSE(first->hasServerUpdate());

  // A sync that ended is not asked again when the root changes.
  server->deliver(tmtest::reply(syncs[1].jobId, Out().b(255).bytes()));
  pump();
  list->resetToRoot(second);
  pump();
  EXPECT_EQ(requestsOf(32).size(), 1u);
}

TEST_F(MessageListTest, RowNumbersCountCollapsedThreadsAsOpen) {
  EXPECT_EQ(list->rowCount(), 0);
  CItemRef none;
  EXPECT_EQ(list->itemAtRow(3, none), nullptr) << "no rows without a section";

  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201, 202, 203});
  // The second discussion has 40 replies, not loaded.
  subs[1]->childCount = 40;
  subs[1]->setFirstChild(linkCode(kLinkReleased));
  section->childCount = 43;
  section->newTotal = 5;
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 203}));
  EXPECT_EQ(list->rowCount(), 43);
  session->setNewOnly(TRUE);
  EXPECT_EQ(list->rowCount(), 5) << "New Only counts the new items";
  session->setNewOnly(FALSE);

  // From a cold cache and then one row away through the cache.
  EXPECT_EQ(list->rowOfItem(subs[2]), 42);
  EXPECT_EQ(list->rowOfItem(subs[1]), 1);
  EXPECT_EQ(list->rowOfItem(subs[0]), 0);
  EXPECT_EQ(list->rowOfItem(subs[2]), 42);
  EXPECT_EQ(list->rowOfItem(nullptr), 0);

  struct Case {
    int row;
    DWORD id;
  } cases[] = {{0, 201}, {1, 202}, {10, 202}, {21, 202}, {30, 203}, {42, 203}, {60, 203}};
  for (const Case& c : cases) {
    CItemRef item;
    list->itemAtRow(c.row, item);
    ASSERT_FALSE(item.isNull()) << c.row;
    EXPECT_EQ(item->getId(), c.id) << "row " << c.row;
  }

  // Opened, the replies are rows of their own.
  auto reps = replies(subs[1], 301, 40);
  list->setRowExpanded(subs[1], TRUE, TRUE);
  pump();
  EXPECT_EQ(list->rowOfItem(reps[4]), 6);
  EXPECT_EQ(list->rowOfItem(reps[5]), 7);
  EXPECT_EQ(list->rowOfItem(reps[3]), 5);
  EXPECT_EQ(list->rowOfItem(subs[2]), 42);
  for (int row : {2, 6, 41}) {
    CItemRef item;
    list->itemAtRow(row, item);
    ASSERT_FALSE(item.isNull()) << row;
    EXPECT_EQ(item->getId(), DWORD(301 + row - 2)) << "row " << row;
  }
}

TEST_F(MessageListTest, ADeletedRowLeavesTheRowsAroundIt) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  std::vector<DWORD> ids;
  for (DWORD i = 1; i <= 30; ++i) ids.push_back(200 + i);
  auto subs = subjects(postbox(section), ids);
  list->resetToRoot(section);
  pump();
  list->scrollToTop(subs[4], 0);
  pump();
  ASSERT_GE(list->lines().count(), 6);
  ASSERT_EQ(lineIds()[0], 205u);

  // The first row goes: its predecessor becomes the first row and the rows
  // below stay.
  session->notifyWindows(subs[4], CClientSession::kChangeRemoving);
  ASSERT_TRUE(session->removeItemFromStore(subs[4]));
  pump();
  std::vector<DWORD> shown = lineIds();
  ASSERT_GE(shown.size(), 4u);
  EXPECT_EQ(std::vector<DWORD>(shown.begin(), shown.begin() + 4), (std::vector<DWORD>{204, 206, 207, 208}));
  EXPECT_EQ(session->getPool()->findById(205), nullptr) << "the list let go of it";

  // A row further down: the rows before it stay, the rest follow on.
  session->notifyWindows(subs[7], CClientSession::kChangeRemoving);
  ASSERT_TRUE(session->removeItemFromStore(subs[7]));
  pump();
  shown = lineIds();
  ASSERT_GE(shown.size(), 5u);
  EXPECT_EQ(std::vector<DWORD>(shown.begin(), shown.begin() + 5), (std::vector<DWORD>{204, 206, 207, 209, 210}));
}

TEST_F(MessageListTest, ASilentServerIsQuestionedWhileRowsWaitAndTheListClosesTheSession) {
  requestTimeoutMs = 5000;
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201});
  // An open discussion whose replies the server does not send.
  subs[0]->setFirstChild(linkCode(kLinkReleased));
  list->resetToRoot(section);
  pump();
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  ASSERT_EQ(requestsOf(41).size(), 1u);
  ASSERT_TRUE(list->waitTimerRunning());
  boxes.answers = {IDNO, IDYES};

  later(5001);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Server is not responding.  Would you like to close the connection?");
  EXPECT_FALSE(session->isClosing());
  later(5001);
  EXPECT_EQ(boxes.texts.size(), 1u) << "not again within the back-off";
  later(50000);
  EXPECT_EQ(boxes.texts.size(), 2u);
  EXPECT_TRUE(session->isClosing());
  EXPECT_FALSE(list->waitTimerRunning());
  EXPECT_EQ(session->busyDepth(), 0) << "the list no longer waits for rows";
  requestTimeoutMs = 38000;
}

TEST_F(MessageListTest, DeletingTheFirstRowBeforeRowsNotLoadedReadsThemAgain) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201});
  // An open discussion fills the window; the subjects after it are still
  // on the server.
  replies(subs[0], 301, 20);
  subs[0]->setNextSibling(linkCode(kLinkReleased));
  answer = [](const Request& r) -> std::vector<Bytes> {
    const Bytes box = Out().l(kSection + 1).bytes();
    if (r.opcode != 9 || !std::equal(box.begin(), box.end(), r.body.begin())) return {};
    return {tmtest::reply(r.jobId, Out()
                                       .w(kRecordSummary)
                                       .b(19).w(0).b(0).l(202).l(kSection + 1).t(kPosted).l(1).b(0).b(0)
                                       .s("Second").s("Second")
                                       .bytes())};
  };
  list->resetToRoot(section);
  pump();
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  ASSERT_EQ(lineIds()[0], 201u);
  ASSERT_EQ(lineIds().back(), 300u + DWORD(lineIds().size()) - 1);
  // The subjects after it were asked for; the answer has not come.
  EXPECT_EQ(requestsOf(10).size(), 1u);

  session->notifyWindows(subs[0], CClientSession::kChangeRemoving);
  ASSERT_TRUE(session->removeItemFromStore(subs[0]));
  later(20);
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{202})) << "not an empty section";
  EXPECT_EQ(requestsOf(9).size(), 1u);
}

TEST_F(MessageListTest, DeleteIsOfferedForTheUsersOwnLeafItemsOrWithTheRightToDeleteAny) {
  auto* me = new CUser;
  me->setId(2000);
  conn->itemCache().insert(me);
  conn->setCurrentUser(me);
  auto* other = new CUser;
  other->setId(2001);
  conn->itemCache().insert(other);

  CSectionItem* top = topSection(kTop);
  CSectionItem* mine = sectionAfter(top, kSection, CSectionItem::kRightRead | CSectionItem::kRightPost);
  auto subs = subjects(postbox(mine), {201, 202, 203});
  subs[0]->setAuthor(me);
  subs[1]->setAuthor(me);
  replies(subs[1], 301, 1);
  subs[2]->setAuthor(other);
  CSectionItem* admin = sectionAfter(mine, kOther, CSectionItem::kRightRead | CSectionItem::kRightDeleteAny);
  auto theirs = subjects(postbox(admin), {401});
  theirs[0]->setAuthor(other);
  replies(theirs[0], 501, 1);

  struct Case {
    const char* what;
    CSectionItem* section;
    CItem* item;
    BOOL deletable;
  } cases[] = {
      {"own, nothing below", mine, subs[0], TRUE},
      {"own, with a reply", mine, subs[1], FALSE},
      {"another user's", mine, subs[2], FALSE},
      {"anyone's with the right to delete any", admin, theirs[0], TRUE},
  };
  for (const Case& c : cases) {
    list->resetToRoot(c.section);
    pump();
    list->setFocusLine(c.item, list->lineOfItem(c.item), FALSE);
    ASSERT_EQ(list->getCurrentNode(), c.item) << c.what;
    EXPECT_EQ(list->canDelete(), c.deletable) << c.what;
  }
  list->resetToRoot(mine);
  pump();
  EXPECT_FALSE(list->canDelete()) << "no current item";
}

TEST_F(MessageListTest, ItemsTheServerReportsShowUp) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  CDirEntry* box = postbox(section);
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(list->source(), nullptr);

  // The first subject of an empty section.
  auto subs = subjects(box, {201});
  session->notifyWindows(subs[0], CClientSession::kChangeReleased);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201}));
  EXPECT_LT(inkRight(24, 60), 0) << "the empty text is gone";

  // One more after the last row.
  auto* next = new CSubjectItem;
  next->setId(202);
  session->linkNextSibling(subs[0], next);
  next->setFirstChild(linkCode(kLinkNone));
  next->setNextSibling(linkCode(kLinkNone));
  next->computeLevel();
  session->notifyWindows(next, CClientSession::kChangeReleased);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202}));

  // A sync that reloads the root's rows: none while it runs, all after.
  session->notifyWindows(box, CClientSession::kChangeReloadBegin);
  pump();
  EXPECT_TRUE(list->lines().isEmpty());
  EXPECT_EQ(list->source(), nullptr);
  session->notifyWindows(box, CClientSession::kChangeReloadEnd);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 202}));
}

TEST_F(MessageListTest, FullTextRowsGrowAndFetchTheirContentWithoutWaiting) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  auto subs = subjects(postbox(section), {201, 202});
  auto reps = replies(subs[0], 301, 2);
  CString words;
  for (int i = 0; i < 12; ++i) words += "several words of text ";
  reps[0]->text = words;
  reps[0]->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 301, 302, 202}));
  const int summary = list->lines().at(1)->height;

  // Present content: the row is measured again and painted in full.
  EXPECT_EQ(list->setFullText(reps[0], TRUE), 1);
  EXPECT_TRUE(list->showsFullText(reps[0]));
  const int full = list->lines().at(1)->height;
  EXPECT_GT(full, 3 * summary);
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(list->lines().at(1)->height, full);
  EXPECT_GT(inkRight(list->lines().at(1)->top + summary + 4, list->lines().at(1)->top + full - 4), kWidth / 2)
      << "the text fills the lines below the summary";
  EXPECT_TRUE(requestsOf(2).empty());

  // Content still on the server: asked for without waiting, and the row
  // stops the paint until it comes.
  EXPECT_EQ(list->setFullText(reps[1], TRUE), 2);
  EXPECT_EQ(list->lines().at(2)->height, 5 * summary);
  list->Invalidate(TRUE);
  pump();
  ASSERT_EQ(requestsOf(2).size(), 1u);
  EXPECT_EQ(requestsOf(2)[0].body, Out().b(2).n(1).l(302).bytes());
  EXPECT_EQ(list->unpaintedRect().top, list->lines().at(1)->top) << "the paint stops after the row before it";
  EXPECT_TRUE(list->waitTimerRunning());
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(requestsOf(2).size(), 1u) << "asked once while on its way";

  // Back to the summary: the row is painted again without its content.
  EXPECT_EQ(list->setFullText(reps[1], FALSE), 2);
  list->Invalidate(TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{201, 301, 302, 202}));
  EXPECT_EQ(list->lines().at(2)->height, summary);
  EXPECT_FALSE(list->waitTimerRunning());
}

TEST_F(MessageListTest, AReplyChainDrawsItsConnectorToTheBottomOnlyWhileItContinues) {
  CItem* prev = topSection(kTop);
  DWORD id = kSection;
  // A discussion of count replies, opened; the last may have more after it
  // that the server has not sent.
  auto showThread = [&](int count, bool more) {
    CSectionItem* section = sectionAfter(prev, id);
    prev = section;
    auto subs = subjects(postbox(section), {id + 10, id + 11});
    auto reps = replies(subs[0], id + 100, count);
    id += 1000;
    if (more) reps.back()->setNextSibling(linkCode(kLinkReleased));
    list->resetToRoot(section);
    pump();
    list->setRowExpanded(subs[0], TRUE, TRUE);
    pump();
  };
  // The window ends a little into a row, so that the row's own connector
  // stays clear of the bottom.
  showThread(30, false);
  const int height = list->lines().last()->top + 17;
  list->MoveWindow(0, 0, kWidth, height);
  showThread(30, false);
  const int rows = list->lines().count();
  ASSERT_LT(rows, 30) << "the replies fill the window";
  const int column = 12 + 7;
  const COLORREF line = list->connectorColour();
  EXPECT_EQ(platformWindowPixel(list->m_hWnd, column, height - 2), line) << "the chain goes on below the window";

  // The same rows, but the last one on screen ends the chain.
  showThread(rows - 1, false);
  ASSERT_EQ(list->lines().count(), rows);
  EXPECT_NE(platformWindowPixel(list->m_hWnd, column, height - 2), line);
  EXPECT_EQ(platformWindowPixel(list->m_hWnd, column, list->lines().last()->top + 2), line)
      << "it joins the last reply";

  showThread(rows - 1, true);
  EXPECT_EQ(platformWindowPixel(list->m_hWnd, column, height - 2), line) << "more may follow";
}

TEST_F(MessageListTest, RowsLeavingTheTreeTakeTheLinesThatShowThemAlong) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  std::vector<DWORD> ids;
  for (DWORD i = 1; i <= 30; ++i) ids.push_back(200 + i);
  auto subs = subjects(postbox(section), ids);
  // The server sends the dropped subjects again, one per request.
  answer = [&](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 10) return {};
    CFlat f(DWORD(r.body.size()), r.body.data());
    const DWORD after = f.getLong();
    const DWORD id = after + 1;
    const WORD more = id < 230 ? WORD(kStreamHasSiblings) : WORD(0);
    return {tmtest::reply(r.jobId, Out()
                                       .w(WORD(kRecordSummary | more))
                                       .b(19).w(0).b(0).l(id).l(kSection + 1).t(kPosted).l(1).b(0).b(0)
                                       .s("Again").s("Again")
                                       .bytes())};
  };
  list->resetToRoot(section);
  pump();
  const std::vector<DWORD> first = lineIds();
  ASSERT_GE(first.size(), 8u);

  // Below the window: the rows shown stay as they are.
  session->dropChildrenFrom(subs[25]);
  pump();
  EXPECT_EQ(lineIds(), first);
  EXPECT_TRUE(requestsOf(10).empty());

  // Inside the window: the rows before stay, the rest come again.
  list->setFocusLine(subs[6], 6, FALSE);
  session->dropChildrenFrom(subs[5]);
  EXPECT_EQ(list->focusItem(), nullptr) << "the focus row left the tree";
  pump();
  EXPECT_EQ(lineIds(), first);
  EXPECT_FALSE(requestsOf(10).empty());

  // Above a window that shows rows after it: nothing stale stays on screen.
  list->scrollToTop(session->getPool()->findById(212), 0);
  pump();
  ASSERT_EQ(lineIds()[0], 212u);
  CItem* third = session->getPool()->findById(203);
  ASSERT_NE(third, nullptr);
  session->dropChildrenFrom(third);
  pump();
  std::vector<DWORD> chain;
  for (CItem* n = section->getFirstChild()->getFirstChild(); isNode(n); n = n->getNextSibling())
    chain.push_back(n->getId());
  const std::vector<DWORD> shown = lineIds();
  ASSERT_FALSE(shown.empty());
  ASSERT_LE(shown.size(), chain.size());
  EXPECT_TRUE(std::equal(shown.begin(), shown.end(), chain.begin())) << "every row shown is in the tree";
  EXPECT_EQ(lineIds()[0], 201u) << "the list starts again at its top";
}

TEST_F(MessageListTest, PendingRowsOfTheSectionAreAskedForWithoutStoppingThePaintToWait) {
  // A paint that waited would soon be asked whether to give up.
  requestTimeoutMs = 300;
  boxes.answers = {IDYES};
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  CDirEntry* box = postbox(section);
  subjects(box, {201});
  list->resetToRoot(section);
  // Before the first paint the server names rows it has not sent.
  auto* ids = new CDWordArray;
  ids->Add(205);
  ids->Add(206);
  box->setPendingList(ids);
  pump();
  ASSERT_EQ(requestsOf(2).size(), 1u) << "asked for";
  EXPECT_TRUE(list->lines().isEmpty());
  EXPECT_TRUE(list->waitTimerRunning());
  EXPECT_FALSE(session->isClosing()) << "the paint did not wait for the answer";
  EXPECT_TRUE(boxes.texts.empty());
  requestTimeoutMs = 38000;
}

TEST_F(MessageListTest, APageDownWaitingForSubjectsGoesOnWhenTheyArrive) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  std::vector<DWORD> ids;
  for (DWORD id = 201; id <= 215; ++id) ids.push_back(id);
  auto subs = subjects(postbox(section), ids);
  // The subjects after the last one are still on the server.
  subs.back()->setNextSibling(linkCode(kLinkReleased));
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds().front(), 201u);
  list->SendMessage(WM_VSCROLL, SB_PAGEDOWN, 0);
  ASSERT_TRUE(list->pageDownPending());
  EXPECT_EQ(session->busyDepth(), 1) << "the list waits for data";

  // They arrive: the retrieval links them and repaints the waiting windows.
  auto* next = new CSubjectItem;
  next->setId(216);
  session->linkNextSibling(subs.back(), next);
  next->setFirstChild(linkCode(kLinkNone));
  next->setNextSibling(linkCode(kLinkNone));
  next->computeLevel();
  session->invalidateWindows();
  pump();
  EXPECT_FALSE(list->pageDownPending());
  EXPECT_GT(lineIds().front(), 201u);
  EXPECT_EQ(lineIds().back(), 216u);
  EXPECT_EQ(session->busyDepth(), 0);
}

TEST_F(MessageListTest, GoToOpensTheThreadsAboveAnItemAndMakesItTheFocusAndFirstRow) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  std::vector<DWORD> ids;
  for (DWORD i = 1; i <= 30; ++i) ids.push_back(200 + i);
  auto subs = subjects(postbox(section), ids);
  auto reps = replies(subs[9], 401, 3);
  subs[9]->childCount = 3;
  // Their content is here: full-text rows need not wait for it.
  for (CReplyItem* r : reps) r->setSlots(kSlotContent);
  for (CSubjectItem* t : subs) t->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds()[0], 201u);
  ASSERT_FALSE(list->isExpanded(subs[9]));

  // A reply inside a closed thread far below: the thread opens, the reply
  // is the focus and the first row, and shows its full text. New Only,
  // which would hide the read reply, is switched off.
  session->setNewOnly(TRUE);
  list->showItem(reps[1]);
  pump();
  EXPECT_FALSE(session->newOnly());
  EXPECT_TRUE(list->isExpanded(subs[9]));
  EXPECT_EQ(list->focusItem(), reps[1]);
  ASSERT_FALSE(list->lines().isEmpty());
  EXPECT_EQ(lineIds()[0], 402u);
  EXPECT_TRUE(list->showsFullText(reps[1]));

  // Top-level rows show their full text only when unread.
  subs[20]->setUnread();
  struct {
    CSubjectItem* row;
    bool fullText;
  } tops[] = {{subs[20], true}, {subs[25], false}};
  for (const auto& t : tops) {
    list->showItem(t.row);
    pump();
    EXPECT_EQ(list->focusItem(), t.row);
    EXPECT_EQ(lineIds()[0], t.row->getId());
    EXPECT_EQ(bool(list->showsFullText(t.row)), t.fullText) << t.row->getId();
  }

  // An item that is no row of this list changes nothing.
  CSectionItem* other = sectionAfter(section, kSection + 10);
  auto strays = subjects(postbox(other), {901});
  EXPECT_FALSE(list->loadTopLevelUntil(strays[0]));
  list->showItem(strays[0]);
  pump();
  EXPECT_EQ(list->focusItem(), subs[25]);
  EXPECT_EQ(lineIds()[0], subs[25]->getId());
}

namespace {

// Posts through the session, as another program does, with the id the
// server gives the new item.
void postAccepted(std::function<std::vector<Bytes>(const Request&)>& answer,
                  CClientSession* session, CItem* parent, CItem* item, DWORD id) {
  answer = [id](const Request& r) -> std::vector<Bytes> {
    if (r.opcode != 3) return {};
    return {tmtest::reply(r.jobId, Out().l(id).t(kPosted).bytes())};
  };
  EXPECT_EQ(session->submitItem(parent, item, 0, nullptr, FALSE, 0), 1);
}

CReplyItem* newReply(const char* text) {
  auto* r = new CReplyItem;
  r->subject = "Re: Subject 201";
  r->text = text;
  r->setSlots(kSlotContent);
  return r;
}

CSubjectItem* newSubject(const char* title) {
  auto* s = new CSubjectItem;
  s->subject = title;
  s->text = "Posted elsewhere.";
  s->setSlots(kSlotContent);
  return s;
}

}  // namespace

TEST_F(MessageListTest, ASubjectPostedWithoutTheWindowJoinsTheListWhenTheServerAcceptsIt) {
  CSectionItem* top = topSection(kTop);
  CSectionItem* section = sectionAfter(top, kSection);
  CDirEntry* box = postbox(section);
  auto subs = subjects(box, {201, 202});
  list->resetToRoot(section);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202}));
  list->setFocusLine(subs[0], 0, FALSE);
  pump();
  // Posted by another program through the session, as automation does.
  postAccepted(answer, session, box, newSubject("From outside"), 250);
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{201, 202, 250}));
  EXPECT_EQ(list->focusItem(), subs[0]) << "the selected row stays";
  EXPECT_EQ(list->focusLine(), 0);
  EXPECT_EQ(list->lines().at(0)->top, 0) << "the top row stays";
  EXPECT_GT(inkRight(list->lines().at(2)->top + 2, list->lines().at(2)->top + 14), 60) << "the new row is drawn";
}

// The new row takes its place among the lines wherever it sorts; the
// selected row keeps its item, the first line its row and place, whether
// the row lands on screen, above the first line or below the last.
TEST_F(MessageListTest, APostAcceptedElsewhereLeavesTheSelectionAndTheFirstRowWhereTheyWere) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  CDirEntry* box = postbox(section);
  std::vector<DWORD> ids;
  for (DWORD i = 0; i < 30; ++i) ids.push_back(300 + 10 * i);  // 300, 310, ... 590
  auto subs = subjects(box, ids);
  for (CSubjectItem* s : subs) s->setSlots(kSlotContent);
  list->resetToRoot(section);
  pump();
  // Scrolled so that 350 is the first row, 380 selected.
  list->showItem(subs[5]);
  pump();
  list->setFocusLine(subs[8], 3, FALSE);
  pump();
  const std::vector<DWORD> before = lineIds();
  ASSERT_EQ(before.front(), 350u);
  ASSERT_GT(before.size(), 6u);
  ASSERT_LT(before.back(), 590u) << "rows go on below the window";

  struct Case {
    const char* what;
    DWORD id;
    int focusLineAfter;
  } cases[] = {
      {"above the first row", 345, 3},
      {"between the first row and the selected one", 355, 4},
      {"just after the selected row", 385, 4},
      {"below the last line", 585, 4},
  };
  std::vector<DWORD> shown = before;
  for (const Case& c : cases) {
    postAccepted(answer, session, box, newSubject(c.what), c.id);
    pump();
    const std::vector<DWORD> now = lineIds();
    ASSERT_FALSE(now.empty()) << c.what;
    EXPECT_EQ(list->lines().at(0)->top, 0) << c.what;
    EXPECT_EQ(list->focusItem(), subs[8]) << c.what;
    EXPECT_EQ(list->focusLine(), c.focusLineAfter) << c.what;
    // What shows is what showed, with the new row in its place.
    std::vector<DWORD> want = shown;
    if (c.id > shown.front()) want.push_back(c.id);
    std::sort(want.begin(), want.end());
    want.resize(now.size());
    EXPECT_EQ(now, want) << c.what;
    shown = now;
  }
  // Rows that push the selected one off the bottom: the selection stays on
  // its item, below the last line.
  for (DWORD id = 356; id < 380 && list->focusLine() >= 0; ++id) {
    postAccepted(answer, session, box, newSubject("push"), id);
    pump();
  }
  EXPECT_EQ(list->focusItem(), subs[8]);
  EXPECT_EQ(list->focusLine(), int(kFocusBelow));
  EXPECT_EQ(lineIds().front(), 350u);
  EXPECT_EQ(list->lines().at(0)->top, 0);
}

// Every list of the session that shows the parent hears of the post: a
// second window on the section, a thread open in one list and closed in the
// other, and a section that had no rows.
TEST_F(MessageListTest, EveryListShowingTheParentTakesThePostedRowIn) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  CDirEntry* box = postbox(section);
  auto subs = subjects(box, {201, 202});
  for (CSubjectItem* s : subs) s->setSlots(kSlotContent);
  replies(subs[0], 290, 1)[0]->setSlots(kSlotContent);
  auto* other = new CMessageList;
  const CRect r(0, 300, kWidth, 300 + kHeight);
  ASSERT_TRUE(other->Create(nullptr, "other", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId + 1));
  other->setSession(session);
  list->resetToRoot(section);
  other->resetToRoot(section);
  pump();
  list->setRowExpanded(subs[0], TRUE, TRUE);
  pump();
  list->setFocusLine(subs[1], 2, FALSE);
  other->setFocusLine(subs[1], 1, FALSE);
  pump();

  postAccepted(answer, session, subs[0], newReply("An answer."), 301);
  pump();
  EXPECT_EQ(lineIdsOf(list), (std::vector<DWORD>{201, 290, 301, 202})) << "in the open thread";
  EXPECT_EQ(list->focusLine(), 3);
  EXPECT_EQ(lineIdsOf(other), (std::vector<DWORD>{201, 202})) << "the closed thread stays closed";
  EXPECT_EQ(other->focusLine(), 1);

  postAccepted(answer, session, box, newSubject("From outside"), 250);
  pump();
  EXPECT_EQ(lineIdsOf(list), (std::vector<DWORD>{201, 290, 301, 202, 250}));
  EXPECT_EQ(lineIdsOf(other), (std::vector<DWORD>{201, 202, 250}));
  for (CMessageList* l : {list, other}) EXPECT_EQ(l->focusItem(), subs[1]);
  delete other;

  // The first subject of a section without rows.
  CSectionItem* empty = sectionAfter(section, kOther);
  CDirEntry* emptyBox = postbox(empty);
  list->resetToRoot(empty);
  pump();
  ASSERT_TRUE(list->lines().isEmpty());
  postAccepted(answer, session, emptyBox, newSubject("The first"), 350);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{350}));
}

// A pane that shows one thread of a section (the context of a hit) takes a
// reply posted into that thread, and no subject posted beside it, before it
// or after it.
TEST_F(MessageListTest, APaneShowingOneThreadTakesOnlyPostsIntoThatThread) {
  CSectionItem* section = sectionAfter(topSection(kTop), kSection);
  CDirEntry* box = postbox(section);
  auto subs = subjects(box, {201, 202});
  for (CSubjectItem* s : subs) s->setSlots(kSlotContent);
  CReplyItem* first = replies(subs[0], 290, 1)[0];
  first->setSlots(kSlotContent);
  auto* pane = new CHitContext;
  const CRect r(0, 300, kWidth, 300 + kHeight);
  ASSERT_TRUE(pane->Create(nullptr, "pane", WS_CHILD | WS_VISIBLE, r, &host, CMessageList::kChildId + 2));
  pane->setSession(session);
  pane->showHit(box, subs[0], first, 0, nullptr);
  pump();
  ASSERT_EQ(lineIdsOf(pane), (std::vector<DWORD>{201, 290}));
  postAccepted(answer, session, box, newSubject("After"), 250);
  pump();
  postAccepted(answer, session, box, newSubject("Before"), 150);
  pump();
  EXPECT_EQ(lineIdsOf(pane), (std::vector<DWORD>{201, 290}));
  EXPECT_EQ(pane->listSource()->firstTopLevel(), subs[0]);
  postAccepted(answer, session, subs[0], newReply("Another answer."), 291);
  pump();
  EXPECT_EQ(lineIdsOf(pane), (std::vector<DWORD>{201, 290, 291}));
  EXPECT_EQ(pane->focusItem(), first);
  delete pane;
}
