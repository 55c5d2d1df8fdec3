// The outline view painting for real: rows laid out by depth until the
// window is full, painting that stops at rows whose data has not arrived
// and goes on when it comes or when the wait timer fires, connector lines
// and their colour, threads deeper than any fixed table.
#include "tests/discuss/outlinefixture.h"

#include "protocol/job.h"

using namespace outlinetest;

namespace {

const COLORREF kBlue = RGB(0, 0, 200);
COLORREF windowColour() { return ::GetSysColor(COLOR_WINDOW) & 0xFFFFFF; }

TEST_F(OutlineTest, PaintsRowsByDepthUntilTheWindowIsFullAndLoadsNoFurther) {
  flat(30);
  source->add(2, {21, 22});
  open();
  // Twelve rows of 18 reach the bottom of 200; nothing past them is asked for.
  std::vector<DWORD> ids = lineIds();
  ASSERT_EQ(ids.size(), 12u);
  EXPECT_EQ(ids.front(), 1u);
  EXPECT_EQ(ids.back(), 12u);
  EXPECT_EQ(lineTops()[3], 54);
  EXPECT_EQ(source->row(13), nullptr);
  EXPECT_FALSE(view->waitTimerRunning());
  EXPECT_EQ(pixel(2 + 5, 9), kBlue);

  // Expanded children indent by step + 4 = 10 pixels; the row shows its state.
  expand(2);
  view->resetLines();
  pump();
  ids = lineIds();
  ASSERT_GE(ids.size(), 4u);
  EXPECT_EQ((std::vector<DWORD>{ids[1], ids[2], ids[3]}), (std::vector<DWORD>{2, 21, 22}));
  EXPECT_EQ(view->lineRect(2), CRect(10, 36, 72, 54));
  EXPECT_EQ(pixel(12 + 5, 36 + 9), kBlue);
  EXPECT_EQ(pixel(2 + 5, 36 + 9), windowColour());
  EXPECT_TRUE(source->row(2)->lastFlags & kPaintExpanded);
  EXPECT_EQ(source->row(21)->lastFlags, UINT(kPaintCollapsed));  // children not known yet
}

TEST_F(OutlineTest, StopsAtTheFirstRowNotLoadedAndPaintsItWhenItArrives) {
  flat(5);
  source->add(2, {21, 22, 23});
  source->heldChildren = {2};
  open();
  expand(2);
  view->resetLines();
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2}));
  EXPECT_EQ(view->stopped, 1);
  EXPECT_TRUE(view->waitTimerRunning());
  EXPECT_EQ(view->unpaintedRect().top, 18);
  EXPECT_EQ(pixel(12 + 5, 36 + 9), windowColour());
  // Nothing repaints while the data is on its way.
  const int stops = view->stopped;
  pump();
  EXPECT_EQ(view->stopped, stops);

  // The reply fills the rows: the session tells the waiting view.
  source->heldChildren.clear();
  view->invalidateUnpainted();
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2, 21, 22, 23, 3, 4, 5}));
  EXPECT_EQ(pixel(12 + 5, 36 + 9), kBlue);
  EXPECT_FALSE(view->waitTimerRunning());
  EXPECT_EQ(view->unpaintedRect().left, -1);
}

TEST_F(OutlineTest, ARowRedrawnAtAnotherHeightMovesTheRowsBelowIt) {
  flat(4);
  open();
  ASSERT_EQ(lineTops(), (std::vector<int>{0, 18, 36, 54}));
  // Row 2's details came: it is taller now, and then shorter than at first.
  for (int height : {40, 10}) {
    source->row(2)->height = height;
    view->redrawLine(0, 1);
    pump();
    EXPECT_EQ(lineTops(), (std::vector<int>{0, 18, 18 + height, 36 + height})) << height;
    // The blocks of rows 3 and 4 stand where their lines say.
    EXPECT_EQ(pixel(2 + 5, 18 + height + 9), kBlue) << height;
    EXPECT_EQ(pixel(2 + 5, 36 + height + 9), kBlue) << height;
  }
  // Below the last row nothing is left of where it stood while row 2 was tall.
  EXPECT_EQ(pixel(2 + 5, 36 + 40 + 9), windowColour());
}

TEST_F(OutlineTest, TheWaitTimerRetriesAtTheRequestTimeOutCappedAt65535) {
  const DWORD saved = requestTimeoutMs;
  requestTimeoutMs = 100000;
  flat(6);
  source->heldAfter = {3};
  open();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2, 3}));
  ASSERT_TRUE(view->waitTimerRunning());
  // The rows come without anyone telling the view: its timer finds them.
  source->heldAfter.clear();
  platformAdvanceClock(65000);
  pump();
  EXPECT_EQ(lineIds().size(), 3u);
  platformAdvanceClock(600);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{1, 2, 3, 4, 5, 6}));
  EXPECT_FALSE(view->waitTimerRunning());
  requestTimeoutMs = saved;
}

TEST_F(OutlineTest, APaintArrivingWhileRowsDrawIsOnlyValidated) {
  flat(3);
  open();
  int nested = 0;
  source->row(2)->onPaint = [&] {
    if (nested++) return;
    // A row that pumps messages (a nested loop) meets the view's next paint.
    view->Invalidate(TRUE);
    pump();
  };
  const int before = source->row(1)->paints;
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(source->row(1)->paints, before + 1);
  EXPECT_EQ(nested, 1);
  EXPECT_FALSE(view->isDrawing());
}

TEST_F(OutlineTest, ConnectorsJoinChildrenToTheirParentAndRunToTheBottom) {
  source->add(0, {1, 2});
  source->add(1, {11, 12});
  std::vector<DWORD> many;
  for (DWORD i = 100; i < 140; ++i) many.push_back(i);
  source->add(2, many);
  open();
  expand(1);
  view->resetLines();
  pump();
  ASSERT_EQ(lineIds(), (std::vector<DWORD>{1, 11, 12, 2}));
  const COLORREF grey = view->connectorColour();
  // The column below row 1's icon (x 2 + 3) from its entry down to row 12's
  // branch at 36 + 8; row 11's branch from its x - 4 into the column.
  EXPECT_EQ(pixel(5, 30), grey);
  EXPECT_EQ(pixel(7, 26), grey);
  EXPECT_EQ(pixel(5, 43), grey);
  EXPECT_EQ(pixel(5, 50), windowColour());

  // A parent whose children run past the bottom: its column does too.
  expand(2);
  view->resetLines();
  pump();
  // Row 2 is at depth 0: its children's column is x 2 + 3 from row 2's entry.
  const int row2 = lineTops()[3];
  EXPECT_EQ(pixel(5, row2 + 30), grey);
  EXPECT_EQ(pixel(5, kHeight - 1), grey);
}

TEST_F(OutlineTest, ConnectorGreyFollowsTheBrightnessOfTheWindowColour) {
  const COLORREF saved = ::GetSysColor(COLOR_WINDOW);
  const int index = COLOR_WINDOW;
  struct {
    COLORREF window, pen;
  } cases[] = {
      {RGB(255, 255, 255), RGB(192, 192, 192)},
      {RGB(160, 160, 160), RGB(192, 192, 192)},  // r²+g²+b² = 76800
      {RGB(161, 160, 160), RGB(128, 128, 128)},
      {RGB(224, 224, 223), RGB(128, 128, 128)},
      {RGB(224, 224, 224), RGB(192, 192, 192)},  // 150528
      {RGB(0, 0, 0), RGB(192, 192, 192)},
  };
  flat(1);
  open();
  for (auto& c : cases) {
    ::SetSysColors(1, &index, &c.window);
    view->SendMessage(WM_SYSCOLORCHANGE);
    EXPECT_EQ(view->connectorColour(), c.pen) << std::hex << c.window;
  }
  ::SetSysColors(1, &index, &saved);
}

TEST_F(OutlineTest, AThreadDeeperThanFiftyLevelsKeepsItsConnectors) {
  // One chain 70 deep, every row expanded by one stamp at the top.
  for (DWORD d = 1; d < 70; ++d) source->add(d, {d + 1});
  source->add(0, {1});
  for (DWORD d = 1; d <= 70; ++d) source->heights[d] = 20;
  open(kHeight);
  view->setExpanded(source->row(1), TRUE, TRUE);
  CItemRef row;
  view->nextRow(nullptr, FALSE, row);
  for (int i = 0; i < 50; ++i) {
    CItemRef next;
    view->nextRow(row.get(), FALSE, next);
    row = next;
  }
  ASSERT_EQ(row->getId(), 51u);  // depth 50
  view->scrollToTop(row.get(), 0);
  pump();
  std::vector<DWORD> ids = lineIds();
  ASSERT_EQ(ids.size(), 10u);
  EXPECT_EQ(ids.back(), 60u);
  // Row 52 (depth 51) hangs below row 51: column x(50) + 3 = 505, from
  // row 51's entry 16 down to row 52's branch at 28.
  EXPECT_EQ(pixel(505, 22), view->connectorColour());
  // Row 51's own parent is above the window: its line runs to the top.
  EXPECT_EQ(pixel(495, 2), view->connectorColour());
  EXPECT_EQ(view->connectorAt(58), 9 * 20 + 8);  // row 60's branch
  // The last row's column runs on to the bottom: the thread continues.
  EXPECT_EQ(pixel(59 * 10 + 2 + 3, kHeight - 2), view->connectorColour());
}

TEST_F(OutlineTest, WithoutASourceNothingButTheBackgroundIsPainted) {
  view = std::make_unique<TestView>();
  CRect r(0, 0, kWidth, kHeight);
  ASSERT_TRUE(view->Create(nullptr, "outline", WS_CHILD | WS_VISIBLE, r, &host, 1));
  char cls[32] = {};
  ::GetClassNameA(view->m_hWnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "outlinevw");
  EXPECT_TRUE(view->GetStyle() & WS_CLIPCHILDREN);
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(pixel(7, 9), windowColour());
  EXPECT_EQ(view->lines().count(), 0);
}

}  // namespace

namespace {

TEST_F(OutlineTest, ASourceSwappedForTheSameTreeGoesOnFromTheFirstRowAndAnotherTreeFromItsTop) {
  flat(30);
  open();
  CItemRef row;
  view->itemAtRow(4, row);
  view->scrollToTop(row.get(), 0);
  pump();
  ASSERT_EQ(lineIds().front(), 5u);
  // Detached and attached again (a list refreshed): the same first row.
  view->setSource(nullptr, FALSE);
  EXPECT_TRUE(view->setSource(source.get(), FALSE));
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(lineIds().front(), 5u);

  // Another tree starts at its own top.
  TreeSource other;
  other.add(0, {100, 101});
  view->setSource(nullptr, TRUE);
  EXPECT_TRUE(view->setSource(&other, TRUE));
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(lineIds(), (std::vector<DWORD>{100, 101}));
  EXPECT_EQ(source->getPool()->slotMap(), 0u);
  // And back, before the other tree goes: nothing of it is kept.
  EXPECT_TRUE(view->setSource(source.get(), TRUE));
  EXPECT_EQ(other.getPool()->slotMap(), 0u);
  view->Invalidate(TRUE);
  pump();
  EXPECT_EQ(lineIds().front(), 1u);
}

}  // namespace
