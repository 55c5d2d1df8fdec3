// Keys, mouse and the scroll bar on an outline view: the focus row moves
// and the window scrolls from its first or last line, rows come in as they
// are measured, tall rows step by their own lines, and a page-down that
// meets rows not loaded tries again shortly.
#include "tests/discuss/outlinefixture.h"

#include <utility>

#include "shell/messagebox.h"

using namespace outlinetest;

namespace {

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

TEST_F(OutlineTest, DownSelectsTheFirstRowOnlyWhenTheTopOfTheOutlineShows) {
  struct {
    DWORD firstShown;
    DWORD focus;  // 0: none
  } cases[] = {{1, 1}, {3, 0}};
  for (auto& c : cases) {
    TearDown();
    source = std::make_unique<TreeSource>();
    SetUp();
    flat(20);
    open();
    if (c.firstShown != 1) {
      CItemRef row;
      view->itemAtRow(int(c.firstShown) - 1, row);
      view->scrollToTop(row.get(), 0);
      pump();
    }
    key(VK_DOWN);
    EXPECT_EQ(view->focusItem() ? view->focusItem()->getId() : 0, c.focus) << c.firstShown;
    if (c.focus) {
      EXPECT_EQ(view->focusLine(), 0);
      EXPECT_TRUE(source->row(1)->lastFlags & kPaintFocus);
      EXPECT_EQ(view->changed, 1);
    }
  }
}

TEST_F(OutlineTest, DownAndUpMoveTheFocusAndScrollAtTheEdges) {
  flat(20);
  open();
  key(VK_DOWN);
  for (int i = 0; i < 10; ++i) key(VK_DOWN);
  EXPECT_EQ(view->focusItem()->getId(), 11u);
  EXPECT_EQ(view->focusLine(), 10);
  EXPECT_TRUE(source->row(11)->lastFlags & kPaintFocus);
  EXPECT_FALSE(source->row(10)->lastFlags & kPaintFocus);
  // Row 12 ends below the window: the view steps up by its height.
  key(VK_DOWN);
  pump();
  EXPECT_EQ(view->focusItem()->getId(), 12u);
  EXPECT_EQ(lineIds().front(), 2u);
  EXPECT_EQ(lineTops().front(), 0);
  EXPECT_EQ(view->focusLine(), 10);

  // Up from the first line brings the row above in.
  for (int i = 0; i < 10; ++i) key(VK_UP);
  EXPECT_EQ(view->focusLine(), 0);
  key(VK_UP);
  pump();
  EXPECT_EQ(view->focusItem()->getId(), 1u);
  EXPECT_EQ(lineIds().front(), 1u);
  EXPECT_EQ(lineTops().front(), 0);
  EXPECT_EQ(view->focusLine(), 0);
  // Up on the first row of the outline keeps it.
  key(VK_UP);
  EXPECT_EQ(view->focusItem()->getId(), 1u);
}

TEST_F(OutlineTest, EndPutsTheLastRowAtTheTopWithTheThumbAtItsEndAndHomeComesBack) {
  flat(30);
  source->add(30, {301, 302});
  open();
  view->rows = 30;
  view->updateScrollRange();
  CItemRef last;
  view->itemAtRow(29, last);
  expand(30);
  key(VK_END);
  pump();
  EXPECT_EQ(view->focusItem()->getId(), 302u);
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{302}));
  EXPECT_EQ(view->focusLine(), 0);
  EXPECT_EQ(view->scrollBar()->GetScrollPos(), 29);
  key(VK_HOME);
  pump();
  EXPECT_EQ(view->focusItem()->getId(), 1u);
  EXPECT_EQ(lineIds().front(), 1u);
  EXPECT_EQ(view->focusLine(), 0);
}

TEST_F(OutlineTest, DownOnTheLastRowKeepsTheFocusAndBringsItIntoView) {
  flat(20);
  open();
  key(VK_END);
  pump();
  ASSERT_EQ(view->focusItem()->getId(), 20u);
  CItemRef top;
  view->itemAtRow(0, top);
  view->scrollToTop(top.get(), 0);
  pump();
  key(VK_DOWN);
  pump();
  EXPECT_EQ(view->focusItem()->getId(), 20u);
  // The page that ends with row 20: ten rows of 18 stay below 200.
  EXPECT_EQ(lineIds().front(), 10u);
  EXPECT_EQ(lineIds().back(), 20u);
  EXPECT_EQ(view->focusLine(), 10);
}

TEST_F(OutlineTest, PageDownPutsTheFocusRowOnTopAndTheFocusOnTheLastRowThatFits) {
  flat(40);
  open();
  key(VK_DOWN);
  key(VK_NEXT);
  // The page starting at row 1 is on screen: the focus goes to its last row.
  EXPECT_EQ(view->focusItem()->getId(), 11u);
  EXPECT_EQ(view->focusLine(), 10);
  key(VK_NEXT);
  pump();
  EXPECT_EQ(lineIds().front(), 11u);
  EXPECT_EQ(view->focusItem()->getId(), 21u);
  EXPECT_EQ(view->focusLine(), 10);
  key(VK_PRIOR);
  pump();
  EXPECT_EQ(lineIds().front(), 10u);
  EXPECT_EQ(view->focusItem()->getId(), 10u);
}

TEST_F(OutlineTest, PageDownInsideARowTallerThanTheWindowStepsByItsLines) {
  source->add(0, {1, 2});
  source->heights[1] = 1000;
  open();
  key(VK_DOWN);
  ASSERT_EQ(view->focusItem()->getId(), 1u);
  key(VK_NEXT);
  // Eleven steps of 18 stay within 200.
  EXPECT_EQ(lineTops().front(), -198);
  key(VK_PRIOR);
  EXPECT_EQ(lineTops().front(), 0);
}

// At the end of the outline there is nothing further: Page Down, by key or
// by the scroll bar, leaves the view where it is, whether the last row is
// short or taller than the window, and never starts again at the top.
TEST_F(OutlineTest, PageDownAtTheEndOfTheOutlineLeavesTheViewWhereItIs) {
  for (int lastHeight : {kRowHeight, 1000}) {
    TearDown();
    source = std::make_unique<TreeSource>();
    SetUp();
    flat(20);
    source->heights[20] = lastHeight;
    open();
    key(VK_END);
    pump();
    ASSERT_EQ(lineIds(), (std::vector<DWORD>{20})) << lastHeight;
    std::vector<int> tops;
    for (int press = 0; press < 80; ++press) {
      if (press % 2)
        key(VK_NEXT);
      else
        view->SendMessage(WM_VSCROLL, SB_PAGEDOWN, LPARAM(view->scrollBar()->m_hWnd));
      pump();
      ASSERT_EQ(lineIds(), (std::vector<DWORD>{20})) << lastHeight << " press " << press;
      tops.push_back(lineTops().front());
    }
    // The row's end shows, and the last presses moved nothing.
    EXPECT_LE(tops.back() + lastHeight, kHeight) << lastHeight;
    EXPECT_EQ(tops[tops.size() - 2], tops.back()) << lastHeight;
    EXPECT_EQ(view->focusItem()->getId(), 20u);
  }
}

// A list that fits its window does not scroll: End moves the focus to the
// last row, and the rows stay where they are.
TEST_F(OutlineTest, EndInAListThatFitsMovesOnlyTheFocus) {
  flat(8);
  open();
  key(VK_DOWN);
  key(VK_END);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(lineTops().front(), 0);
  EXPECT_EQ(view->focusItem()->getId(), 8u);
  EXPECT_EQ(view->focusLine(), 7);
  EXPECT_TRUE(source->row(8)->lastFlags & kPaintFocus);
  EXPECT_FALSE(source->row(1)->lastFlags & kPaintFocus);
}

// However the rows came to start elsewhere (a list that drops its lines
// and paints from its first row), the thumb shows where the view is once
// it has painted.
TEST_F(OutlineTest, TheThumbFollowsTheRowsWhicheverWayTheyMoved) {
  flat(40);
  open();
  view->rows = 40;
  view->updateScrollRange();
  key(VK_DOWN);
  key(VK_END);
  pump();
  ASSERT_EQ(view->scrollBar()->GetScrollPos(), 39);
  view->restartFrom(nullptr);
  pump();
  ASSERT_EQ(lineIds().front(), 1u);
  EXPECT_EQ(view->scrollBar()->GetScrollPos(), 0);
  view->restartFrom(source->row(21));
  pump();
  ASSERT_EQ(lineIds().front(), 21u);
  EXPECT_EQ(view->scrollBar()->GetScrollPos(), 20);
}

TEST_F(OutlineTest, PageDownThatMeetsRowsNotLoadedTriesAgainAfter72ms) {
  flat(30);
  open();
  source->heldAfter = {12};
  view->SendMessage(WM_VSCROLL, SB_PAGEDOWN, LPARAM(view->scrollBar()->m_hWnd));
  EXPECT_TRUE(view->pageDownPending());
  EXPECT_EQ(lineIds().front(), 1u);
  // A second one meanwhile is ignored.
  view->SendMessage(WM_VSCROLL, SB_PAGEDOWN, LPARAM(view->scrollBar()->m_hWnd));
  const int asked = source->requests;
  platformAdvanceClock(50);
  pump();
  EXPECT_TRUE(view->pageDownPending());
  source->heldAfter.clear();
  platformAdvanceClock(30);
  pump();
  EXPECT_FALSE(view->pageDownPending());
  EXPECT_EQ(lineIds().front(), 12u);
  EXPECT_GE(source->requests, asked);
}

// Rows that arrive repaint the windows waiting for them: a page-down that
// waits goes on at that paint, before its timer.
TEST_F(OutlineTest, APageDownWaitingForRowsGoesOnAtTheNextPaint) {
  flat(30);
  open();
  source->heldAfter = {12};
  view->SendMessage(WM_VSCROLL, SB_PAGEDOWN, LPARAM(view->scrollBar()->m_hWnd));
  ASSERT_TRUE(view->pageDownPending());
  // A paint while the rows are still away draws the page where it is.
  view->Invalidate(FALSE);
  pump();
  EXPECT_TRUE(view->pageDownPending());
  EXPECT_EQ(lineIds().front(), 1u);
  source->heldAfter.clear();
  view->Invalidate(FALSE);
  pump();
  EXPECT_FALSE(view->pageDownPending());
  EXPECT_EQ(lineIds().front(), 12u);
  EXPECT_EQ(GetUpdateRect(view->m_hWnd, nullptr, FALSE), FALSE) << "the new page is painted";
}

TEST_F(OutlineTest, ScrollBarLinesMoveOneRowAndTheThumbScrollsOnlyWhenLetGo) {
  flat(40);
  open();
  view->rows = 40;
  view->updateScrollRange();
  view->SendMessage(WM_VSCROLL, SB_LINEDOWN, LPARAM(view->scrollBar()->m_hWnd));
  pump();
  EXPECT_EQ(lineIds().front(), 2u);
  EXPECT_EQ(lineTops().front(), 0);
  EXPECT_EQ(view->scrollBar()->GetScrollPos(), 1);
  view->SendMessage(WM_VSCROLL, SB_LINEUP, LPARAM(view->scrollBar()->m_hWnd));
  pump();
  EXPECT_EQ(lineIds().front(), 1u);
  EXPECT_EQ(pixel(7, 9), RGB(0, 0, 200));

  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBTRACK, 25), LPARAM(view->scrollBar()->m_hWnd));
  pump();
  EXPECT_EQ(lineIds().front(), 1u);
  view->SendMessage(WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 25), LPARAM(view->scrollBar()->m_hWnd));
  pump();
  EXPECT_EQ(lineIds().front(), 26u);
  EXPECT_EQ(view->scrollBar()->GetScrollPos(), 25);
}

// A list of more rows than 16 bits count: the thumb let go at the bottom of
// the bar asks for the last row, not for what the low 16 bits of it make.
TEST_F(OutlineTest, TheThumbLetGoPast16BitsAsksForItsWholeRow) {
  flat(40);
  open();
  view->rows = 100000;
  view->updateScrollRange();
  CScrollBar* bar = view->scrollBar();
  CRect r;
  bar->GetClientRect(&r);
  const int x = r.Width() / 2, thumb = r.Width() + 3;  // below the up arrow, as tall as the bar is wide
  bar->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, thumb));
  bar->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, r.bottom - 1));
  bar->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(x, r.bottom - 1));
  pump();
  EXPECT_EQ(view->rowsAsked, std::vector<int>{99999});
}

TEST_F(OutlineTest, ClicksFocusRowsARightClickMarksOneAndADoubleClickCollapses) {
  source->add(0, {1, 2, 3});
  source->add(1, {11, 12});
  open();
  expand(1);
  view->resetLines();
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{1, 11, 12, 2, 3}));
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(20, 18 + 9));
  EXPECT_EQ(view->focusItem()->getId(), 11u);
  EXPECT_TRUE(source->row(11)->lastFlags & kPaintFocus);
  EXPECT_EQ(::GetFocus(), view->m_hWnd);

  view->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 54 + 9));
  EXPECT_EQ(view->focusItem()->getId(), 11u);
  EXPECT_EQ(view->contextLine(), 3);
  EXPECT_EQ(view->getCurrentNode()->getId(), 2u);
  EXPECT_TRUE(source->row(2)->lastFlags & kPaintContext);
  view->endContextHighlight();
  EXPECT_EQ(view->contextLine(), -1);
  EXPECT_FALSE(source->row(2)->lastFlags & kPaintContext);

  // A repaint while the menu is up draws the marked row marked.
  view->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at(10, 54 + 9));
  view->Invalidate(TRUE);
  pump();
  EXPECT_TRUE(source->row(2)->lastFlags & kPaintContext);
  EXPECT_FALSE(source->row(3)->lastFlags & kPaintContext);
  view->endContextHighlight();
  view->Invalidate(TRUE);
  pump();
  EXPECT_FALSE(source->row(2)->lastFlags & kPaintContext);

  // A double click on the focus row with children collapses it.
  view->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at(10, 9));
  view->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at(10, 9));
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1}));
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2, 3}));
  // Row 11's block reached x 52, row 2's (one level out) ends at 42.
  EXPECT_EQ(pixel(48, 18 + 9), ::GetSysColor(COLOR_WINDOW) & 0xFFFFFF);
  EXPECT_TRUE(source->row(1)->lastFlags & kPaintCollapsed);
}

TEST_F(OutlineTest, ExpandAllOpensEveryLoadedRowBelowTheFocus) {
  source->add(0, {1, 2});
  source->add(1, {11, 12});
  source->add(11, {111});
  open();
  key(VK_DOWN);
  view->SendMessage(WM_COMMAND, kCmdExpandAll);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 11, 111, 12, 2}));
  // Nothing changes the second time.
  view->SendMessage(WM_COMMAND, kCmdExpandAll);
  EXPECT_EQ(view->lines().count(), 5);
}

}  // namespace

namespace {

TEST_F(OutlineTest, TheFocusRowShowsWhetherTheViewHasTheInputFocus) {
  flat(3);
  open();
  view->SetFocus();
  key(VK_DOWN);
  EXPECT_TRUE(source->row(1)->lastFlags & kPaintFocus);
  view->SendMessage(WM_KILLFOCUS);
  EXPECT_TRUE(source->row(1)->lastFlags & kPaintFocusInactive);
  view->SendMessage(WM_SETFOCUS);
  EXPECT_TRUE(source->row(1)->lastFlags & kPaintFocus);
}

TEST_F(OutlineTest, AViewWhosePoolHasNoBitsLeftStaysWithoutASource) {
  flat(3);
  ASSERT_EQ(source->getPool()->allocSlots(nullptr, 30, 0), 0);
  setMessageBoxHandler([](const MessageBoxRequest&, void*) { return IDOK; }, nullptr);
  view = std::make_unique<TestView>();
  CRect r(0, 0, kWidth, kHeight);
  ASSERT_TRUE(view->Create(nullptr, "outline", WS_CHILD | WS_VISIBLE, r, &host, 1));
  EXPECT_FALSE(view->setSource(source.get(), FALSE));
  EXPECT_EQ(view->source(), nullptr);
  setMessageBoxHandler(nullptr, nullptr);
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(view->lines().count(), 0);
}

// The list may let go of its source while End's walk waits for rows (its
// frame closing, which goes at once, a refresh): the walk stops there and
// touches nothing more.
TEST_F(OutlineTest, EndWhoseWalkLosesTheSourceStopsThere) {
  struct LetsGo : TreeSource {
    std::function<void()> onLoad;
    CItem* loadSiblings(CItem* node) override {
      if (onLoad) std::exchange(onLoad, nullptr)();
      return TreeSource::loadSiblings(node);
    }
  };
  for (UINT vk : {VK_END}) {
    auto* src = new LetsGo;
    source.reset(src);
    flat(40);
    open(60);
    src->onLoad = [this] { view->setSource(nullptr, FALSE); };
    for (int i = 0; i < 5 && view->source(); ++i) {
      key(vk);
      pump();
    }
    EXPECT_EQ(view->source(), nullptr);
    EXPECT_EQ(view->lines().count(), 0);
    view->stateMap().detach();
    view->DestroyWindow();
    view.reset();
  }
}

}  // namespace
