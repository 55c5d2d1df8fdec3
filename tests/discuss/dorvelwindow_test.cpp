#include "discuss/dorvelwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discuss/messagelist.h"
#include "items/direntry.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "protocol/sessionstrings.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/clientsession.h"
#include "shell/mdichild.h"
#include "tests/discuss/treesession.h"

namespace {

class TestApp : public CWinApp {};

// No box is expected unless a test says so.
int unexpectedBox(const PlatformModalRequest& request, void*) {
  ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?") << ": " << (request.text ? request.text : "");
  return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
}

class DorvelWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformSetModalHandler(unexpectedBox, nullptr);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
  }
  void TearDown() override {
    CPalvoraViewer::swapWebMenu(0);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  static CString popupText(HMENU menu, int pos) {
    char text[64] = {};
    ::GetMenuStringA(menu, UINT(pos), text, sizeof text - 1, MF_BYPOSITION);
    return text;
  }
  static int countText(HMENU menu, LPCSTR wanted) {
    int n = 0;
    for (int i = 0; i < ::GetMenuItemCount(menu); ++i) n += popupText(menu, i) == wanted;
    return n;
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
};

// --- the band's layout ---

TEST_F(DorvelWindow, PathStepsDownLessAsThePathGrowsAndSqueezesToFit) {
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  // Sections nested eight deep, each the only subsection of the one above.
  std::vector<CSectionItem*> chain{tree.top};
  for (int i = 0; i < 7; ++i) chain.push_back(tree.addSections(chain.back(), {"Level"}, 200 + 10 * i)[0]);
  struct Case {
    size_t depth;
    int step;
  } cases[] = {{1, 14}, {2, 14}, {3, 14}, {4, 9}, {8, 4}};
  for (const Case& c : cases) {
    band->reload(chain[c.depth - 1]);
    ASSERT_EQ(band->pathTiles().size(), c.depth);
    band->layoutPath(5000);
    EXPECT_EQ(band->pathStep(), c.step) << c.depth << " tiles";
    const auto& path = band->pathTiles();
    for (size_t i = 1; i < path.size(); ++i) {
      EXPECT_EQ(path[i]->rect.top - path[i - 1]->rect.top, c.step);
      EXPECT_EQ(path[i]->rect.left, path[i - 1]->rect.right - 14);
    }
  }
  // Too narrow: the middle tiles close up and the last one ends 7 pixels
  // before the room left of the right-end tile.
  band->layoutPath(300);
  const auto& path = band->pathTiles();
  EXPECT_EQ(path.back()->rect.right, 300 - 7);
  for (size_t i = 1; i < path.size(); ++i) EXPECT_LE(path[i - 1]->rect.left, path[i]->rect.left);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, SubsectionGridSortsByNameAndPlacesTheList) {
  TreeSession tree;
  tree.addSections(tree.top, {"news", "Archive", "Bulletins", "archive"}, 110);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  EXPECT_EQ(band->currentItem(), tree.top);
  ASSERT_EQ(band->pathTiles().size(), 1u);

  // Room enough: one row of tiles, the list no higher than 140.
  EXPECT_EQ(band->layoutGrid(1000, 600), 140);
  std::vector<CString> names;
  for (auto& t : band->subsectionTiles()) names.push_back(t->title());
  // Case-insensitive and stable: the two "archive"s keep their order.
  EXPECT_EQ(names, (std::vector<CString>{"Archive", "archive", "Bulletins", "news"}));
  const auto& tiles = band->subsectionTiles();
  EXPECT_EQ(tiles[0]->rect.left, 6);
  EXPECT_EQ(tiles[0]->rect.top, 74);
  EXPECT_EQ(tiles[1]->rect.left, tiles[0]->rect.right + 4);

  // Too low for the grid: compact columns at least 80 wide, titles cut.
  tree.addSections(tree.top, {"A very long section name that cannot fit"}, 150);
  band->layoutGrid(200, 150);
  BOOL cut = FALSE;
  for (auto& t : band->subsectionTiles()) {
    EXPECT_GE(t->rect.Width(), 80);
    if (t->cut > 0) cut = TRUE;
  }
  EXPECT_TRUE(cut);

  // A section without subsections puts the list right below the band.
  CSectionItem* leaf = static_cast<CSectionItem*>(tree.top->getFirstChild()->getNextSibling());
  band->setCurrent(leaf);
  EXPECT_EQ(band->listTop(), 69);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, TilesShowNewSectionsAndGreySectionsTheUserCannotRead) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Fresh", "Locked"}, 110);
  subs[0]->setNew();
  subs[1]->setNew();
  subs[1]->rights = 0x0001;  // listed, but not to be read
  main->ShowWindow(SW_SHOW);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  pump();
  band->UpdateWindow();
  HWND h = band->m_hWnd;
  const auto& tiles = band->subsectionTiles();
  ASSERT_EQ(tiles.size(), 2u);
  auto darkest = [&](const CTile* t) {
    int least = 255;
    for (int y = t->rect.top + 3; y < t->rect.bottom - 3; ++y)
      for (int x = t->rect.left + 32; x < t->rect.right - 3; ++x) {
        COLORREF c = platformWindowPixel(h, x, y);
        least = std::min(least, int(std::max({GetRValue(c), GetGValue(c), GetBValue(c)})));
      }
    return least;
  };
  const CTile* fresh = tiles[0].get();
  const CTile* locked = tiles[1].get();
  EXPECT_EQ(platformWindowPixel(h, fresh->rect.right - 5, fresh->rect.top + 5), RGB(0, 0, 0xFF)) << "new marker";
  EXPECT_NE(platformWindowPixel(h, locked->rect.right - 5, locked->rect.top + 5), RGB(0, 0, 0xFF))
      << "no new marker without the right to read";
  EXPECT_LT(darkest(fresh), 0x40) << "title in the text colour";
  EXPECT_GE(darkest(locked), 0x60) << "title greyed";
  // Raised: a light top edge and a shadowed bottom edge.
  EXPECT_EQ(platformWindowPixel(h, fresh->rect.left + 10, fresh->rect.top), ::GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(platformWindowPixel(h, fresh->rect.left + 10, fresh->rect.bottom), ::GetSysColor(COLOR_BTNSHADOW));
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, TinyWindowsStillGetOneColumnAndAPath) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"One", "Two", "Three"}, 110);
  tree.addSections(subs[0], {"Inner"}, 130);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  // A path three deep over the grid of the top section's three tiles.
  band->reload(subs[0]->getFirstChild()->getNextSibling());
  band->setCurrent(tree.top);
  ASSERT_EQ(band->pathTiles().size(), 3u);
  // Widths around the tile width and the margins, down to a single pixel.
  for (int cx : {1, 7, 8, 9, 12, 13, 40, 60}) {
    for (int cy : {0, 10, 200}) {
      const int top = band->layoutGrid(cx, cy);
      EXPECT_GT(top, 0) << cx << "x" << cy;
      EXPECT_EQ(band->subsectionTiles().size(), 3u);
      for (auto& t : band->subsectionTiles()) EXPECT_GE(t->rect.Width(), 0) << cx << "x" << cy;
    }
    band->layoutPath(cx);
    for (auto& t : band->pathTiles()) EXPECT_GT(t->rect.Width(), 0) << cx;
  }
  EXPECT_EQ(band->layoutGrid(0, 100), 0);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, AChildThatIsNoSectionClosesTheSession) {
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  auto* stray = makePostbox(999);
  tree.session->linkNextSibling(tree.top->getFirstChild(), stray);
  frame->view()->layoutGrid(800, 600);
  EXPECT_TRUE(tree.session->isClosing());
  EXPECT_TRUE(frame->view()->subsectionTiles().empty());
  pumpButTimers();
  pump();
}

// --- navigation by clicks ---

TEST_F(DorvelWindow, ClickingTilesMovesDownAndBackAndTheListFollows) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"News", "Archive"}, 110);
  auto deeper = tree.addSections(subs[0], {"Sport"}, 130);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  auto click = [&](CTile* tile) {
    ASSERT_NE(tile, nullptr);
    const LPARAM at = MAKELPARAM(tile->rect.left + 10, tile->rect.top + 10);
    band->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    band->SendMessage(WM_LBUTTONUP, 0, at);
  };
  auto subsectionNamed = [&](LPCSTR name) -> CTile* {
    for (auto& t : band->subsectionTiles())
      if (t->title() == name) return t.get();
    return nullptr;
  };
  click(subsectionNamed("News"));
  EXPECT_EQ(band->currentItem(), subs[0]);
  EXPECT_EQ(band->pathTiles().size(), 2u);
  EXPECT_EQ(band->list()->rootItem(), subs[0]);
  click(subsectionNamed("Sport"));
  EXPECT_EQ(band->currentItem(), deeper[0]);
  EXPECT_EQ(band->pathTiles().size(), 3u);
  // Back to the top: the path ends at the clicked tile.
  click(band->pathTiles()[0].get());
  EXPECT_EQ(band->currentItem(), tree.top);
  EXPECT_EQ(band->pathTiles().size(), 1u);
  EXPECT_EQ(band->list()->rootItem(), tree.top);
  // A press dragged off the tile before release does nothing.
  CTile* archive = subsectionNamed("Archive");
  band->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(archive->rect.left + 5, archive->rect.top + 5));
  band->SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(archive->rect.left + 5, archive->rect.top + 300));
  band->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(archive->rect.left + 5, archive->rect.top + 300));
  EXPECT_EQ(band->currentItem(), tree.top);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, PersonalTileParksThePublicPathAndBringsItBack) {
  TreeSession tree;
  auto news = tree.addSections(tree.top, {"News"}, 110);
  auto sport = tree.addSections(news[0], {"Sport"}, 120);
  CSectionItem* personal = makeSection(900, "Personal");
  tree.addPostbox(personal, 901);
  tree.connection->setSpecialRecord(personal);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  ASSERT_NE(band->personalTile(), nullptr);
  EXPECT_EQ(band->rightEndTile(), band->personalTile());
  auto click = [&](CTile* tile) {
    ASSERT_NE(tile, nullptr);
    const LPARAM at = MAKELPARAM(tile->rect.left + 10, tile->rect.top + 10);
    band->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
    band->SendMessage(WM_LBUTTONUP, 0, at);
  };
  auto pathNames = [&] {
    std::vector<CString> names;
    for (auto& t : band->pathTiles()) names.push_back(t->title());
    return names;
  };
  click(band->subsectionTiles()[0].get());
  click(band->subsectionTiles()[0].get());
  ASSERT_EQ(band->currentItem(), sport[0]);

  click(band->rightEndTile());
  EXPECT_TRUE(band->isPersonalMode());
  EXPECT_EQ(pathNames(), (std::vector<CString>{"Dorvel", "Personal"}));
  EXPECT_EQ(band->currentItem(), personal);
  ASSERT_NE(band->rightEndTile(), nullptr);
  EXPECT_EQ(band->rightEndTile()->title(), "Sport");
  // No subsections: the list starts below the participants pane.
  EXPECT_EQ(band->listTop(), CParticipantWnd::participantsBottom(CTileWnd::kBandBottom));

  // The parked tile brings the public path back where it was.
  click(band->rightEndTile());
  EXPECT_FALSE(band->isPersonalMode());
  EXPECT_EQ(pathNames(), (std::vector<CString>{"Dorvel", "News", "Sport"}));
  EXPECT_EQ(band->currentItem(), sport[0]);
  EXPECT_EQ(band->rightEndTile(), band->personalTile());

  // Going back to the top from Personal mode drops the parked path.
  click(band->rightEndTile());
  click(band->pathTiles()[0].get());
  EXPECT_FALSE(band->isPersonalMode());
  EXPECT_EQ(pathNames(), (std::vector<CString>{"Dorvel"}));
  EXPECT_EQ(band->rightEndTile(), band->personalTile());
  EXPECT_EQ(band->currentItem(), tree.top);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, KeysMoveBetweenSiblingsParentAndChild) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"One", "Two", "Three"}, 110);
  auto inner = tree.addSections(subs[1], {"Inner"}, 130);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  band->reload(subs[1]);
  struct Case {
    UINT message;
    UINT key;
    CItem* expected;
    size_t pathLength;
  } cases[] = {
      {WM_CHAR, '.', subs[2], 2},     {WM_CHAR, '>', subs[2], 2},  // no section after the last
      {WM_CHAR, ',', subs[1], 2},     {WM_CHAR, '<', subs[0], 2},  {WM_CHAR, ',', subs[0], 2},
      {WM_CHAR, '>', subs[1], 2},     {WM_CHAR, '=', inner[0], 3}, {WM_CHAR, '=', inner[0], 3},
      {WM_KEYDOWN, VK_ESCAPE, subs[1], 2}, {WM_KEYDOWN, VK_ESCAPE, tree.top, 1},
      {WM_KEYDOWN, VK_ESCAPE, tree.top, 1},
  };
  int step = 0;
  for (const Case& c : cases) {
    band->SendMessage(c.message, c.key, 0);
    EXPECT_EQ(band->currentItem(), c.expected) << "step " << step;
    EXPECT_EQ(band->pathTiles().size(), c.pathLength) << "step " << step;
    ++step;
  }
  // Backspace without a right-end tile goes back to the top section.
  band->reload(inner[0]);
  band->SendMessage(WM_KEYDOWN, VK_BACK, 0);
  EXPECT_EQ(band->currentItem(), tree.top);
  frame->DestroyWindow();
  pump();
}

TEST_F(DorvelWindow, SectionChangesRepaintOrRebuildTheBand) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"News", "Archive"}, 110);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  band->reload(subs[0]);
  ASSERT_EQ(band->pathTiles().size(), 2u);
  // A renamed subsection shows its new name after any other change.
  subs[1]->name = "Attic";
  tree.session->notifyWindows(subs[1], CClientSession::kChangeState);
  EXPECT_EQ(band->currentItem(), subs[0]);
  // The section shown is going: the band goes up to its parent, and the
  // going section has no tile there.
  tree.session->notifyWindows(subs[0], CClientSession::kChangeRemoving);
  EXPECT_EQ(band->currentItem(), tree.top);
  ASSERT_EQ(band->pathTiles().size(), 1u);
  ASSERT_EQ(band->subsectionTiles().size(), 1u);
  EXPECT_EQ(band->subsectionTiles()[0]->title(), "Attic");
  tree.session->notifyWindows(subs[1], CClientSession::kChangeRemoving);
  EXPECT_TRUE(band->subsectionTiles().empty());
  frame->DestroyWindow();
  pump();
}

// --- the frame ---

TEST_F(DorvelWindow, OpensMaximizedFirstAndHoldsTheSessionUntilDestroyed) {
  TreeSession tree;
  const int before = tree.session->useCount();
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsZoomed());
  EXPECT_EQ(tree.session->useCount(), before + 1);
  EXPECT_EQ(frame->getSession(), tree.session);
  EXPECT_EQ(tree.session->dorvelItemWindow(), frame->view()->list()->m_hWnd);
  // The focus goes on to the list.
  frame->SetFocus();
  EXPECT_EQ(::GetFocus(), frame->view()->list()->m_hWnd);
  // The list is placed below the band.
  CRect r;
  frame->view()->list()->GetWindowRect(&r);
  frame->view()->ScreenToClient(&r);
  EXPECT_EQ(r.top, frame->view()->listTop());
  frame->DestroyWindow();
  pump();
  EXPECT_EQ(tree.session->useCount(), before);
  EXPECT_EQ(tree.session->dorvelItemWindow(), nullptr);
}

TEST_F(DorvelWindow, MenuKindSwapsOnceAndAdminPopupFollowsActivation) {
  TreeSession admin(TRUE), plain(FALSE);
  CPalvoraViewer* a = openViewerWindow(admin.connection);
  ASSERT_NE(a, nullptr);
  HMENU menu = CPalvoraViewer::sharedMenu();
  ASSERT_NE(menu, nullptr);
  // The active child is maximized: its system menu stands first.
  const int itemPos = CPalvoraViewer::kItemPopupPos + 1;
  EXPECT_EQ(countText(menu, "&Admin"), 1);
  EXPECT_EQ(popupText(menu, itemPos), "&Item");

  const int items = ::GetMenuItemCount(menu);
  a->setMenuKind(CQWMDIChild::kWebMenu);
  EXPECT_EQ(popupText(menu, itemPos), "We&b");
  EXPECT_EQ(::GetMenuItemCount(menu), items);
  CPalvoraViewer::swapWebMenu(1);  // shown already: nothing changes
  EXPECT_EQ(::GetMenuItemCount(menu), items);
  EXPECT_EQ(countText(menu, "We&b"), 1);

  // The second window's user is no administrator: its activation takes
  // the Admin popup away and shows its own menu kind.
  CPalvoraViewer* b = openViewerWindow(plain.connection);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(countText(menu, "&Admin"), 0);
  EXPECT_EQ(countText(menu, "&Item"), 1);
  EXPECT_EQ(CPalvoraViewer::shownMenuKind(), 0);
  // Back to the first: one Admin popup, the Web popup again.
  main->MDIActivate(a);
  EXPECT_EQ(countText(menu, "&Admin"), 1);
  EXPECT_EQ(countText(menu, "We&b"), 1);
  main->MDIActivate(b);
  main->MDIActivate(a);
  EXPECT_EQ(countText(menu, "&Admin"), 1);

  // The administrator's window goes while active: its popup leaves the
  // shared menu with it.
  a->DestroyWindow();
  EXPECT_EQ(countText(menu, "&Admin"), 0);
  b->DestroyWindow();
  pump();
}

struct BoxAnswer {
  int answer = IDOK;
  int asked = 0;
  std::string text;
  UINT type = 0;
};

int answerBox(const PlatformModalRequest& request, void* context) {
  auto* box = static_cast<BoxAnswer*>(context);
  ++box->asked;
  box->text = request.text ? request.text : "";
  box->type = request.type;
  return box->answer;
}

// With a transfer under way the question names it and only Yes drops it.
TEST_F(DorvelWindow, ClosingDuringATransferAsksYesNoCancel) {
  addSessionStrings();
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;
  BoxAnswer box;
  platformSetModalHandler(answerBox, &box);
  box.answer = IDOK;
  EXPECT_TRUE(confirmSessionClose(tree.session, frame, TRUE));
  EXPECT_EQ(box.type & MB_TYPEMASK, UINT(MB_OKCANCEL));
  EXPECT_NE(box.text.find("will be closed"), std::string::npos) << box.text;

  tree.connection->transferCountChanged(1);
  const struct {
    int answer;
    BOOL closes;
  } cases[] = {{IDNO, FALSE}, {IDCANCEL, FALSE}, {IDYES, TRUE}};
  for (const auto& c : cases) {
    box.answer = c.answer;
    EXPECT_EQ(confirmSessionClose(tree.session, frame, TRUE), c.closes) << c.answer;
    EXPECT_EQ(box.type & MB_TYPEMASK, UINT(MB_YESNOCANCEL));
    EXPECT_NE(box.text.find("File transfer(s) are underway.  Are you sure you want to close the session with"),
              std::string::npos)
        << box.text;
  }
  tree.connection->transferCountChanged(-1);
  tree.session->close(0, 0);
  pumpButTimers();
  EXPECT_FALSE(::IsWindow(h));
  platformSetModalHandler(nullptr, nullptr);
}

// The transfers end while their question is up, the user not yet
// answering: the question gives way to the one for the session alone,
// whose OK closes it. (Unanswered, the first box is cancelled after 3 s.)
struct EndingTransfer {
  CClientConnection* connection;
  std::vector<std::string> texts;
};

int endTransferUnderBox(const PlatformModalRequest& request, void* context) {
  auto* e = static_cast<EndingTransfer*>(context);
  e->texts.push_back(request.text ? request.text : "");
  if (e->texts.size() > 1) return IDOK;
  e->connection->transferCountChanged(-1);
  ::SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    if (HWND box = platformInnermostModal()) ::EndDialog(box, IDCANCEL);
  });
  return kModalRunLoop;
}

TEST_F(DorvelWindow, TransfersThatEndUnderTheirQuestionLeaveTheSessionsQuestion) {
  addSessionStrings();
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;
  EndingTransfer ending{tree.connection, {}};
  platformSetModalHandler(endTransferUnderBox, &ending);
  tree.connection->transferCountChanged(1);
  EXPECT_TRUE(confirmSessionClose(tree.session, frame, TRUE));
  ASSERT_EQ(ending.texts.size(), 2u);
  EXPECT_NE(ending.texts[0].find("File transfer(s) are underway."), std::string::npos) << ending.texts[0];
  EXPECT_NE(ending.texts[1].find("will be closed"), std::string::npos) << ending.texts[1];
  platformSetModalHandler(nullptr, nullptr);
  tree.session->close(0, 0);
  pumpButTimers();
  EXPECT_FALSE(::IsWindow(h));
}

// A close waits for nothing: the window goes at once, whatever waits run on
// its session. Those of others go on while the session stays open for
// them; as the session's last window it closes the session, which ends them.
TEST_F(DorvelWindow, ClosingGoesAtOnceAndLeavesOthersWaitsToTheSession) {
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;

  // The window holds the session's last use: the user is asked, and a
  // refusal leaves the window open.
  BoxAnswer box{IDCANCEL, 0};
  platformSetModalHandler(answerBox, &box);
  tree.session->release();
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(box.asked, 1);
  EXPECT_TRUE(::IsWindow(h));
  EXPECT_FALSE(tree.session->isClosing());
  pump();
  EXPECT_TRUE(::IsWindow(h)) << "a refused close left something behind";
  tree.session->addRef();

  // Another holder, and a wait of the session runs: no question, the window
  // goes at once, and the session stays open for the holder and its wait.
  tree.session->beginBusy();
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(box.asked, 1);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_FALSE(tree.session->isClosing());
  EXPECT_EQ(tree.session->useCount(), 1);
  tree.session->endBusy();

  // The last window, under a wait of the session: the close ends the
  // session at once, which ends that wait.
  frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  h = frame->m_hWnd;
  box.answer = IDOK;
  tree.session->beginBusy();
  tree.session->release();  // the window alone holds the session
  tree.session->addClientUse();  // a caller's use, which the user's close ends too
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(box.asked, 2);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_TRUE(tree.session->isClosing()) << "its waits end with it";
  tree.session->endBusy();
  EXPECT_EQ(tree.session->useCount(), 1);
  pump();
}

TEST_F(DorvelWindow, TheLastWindowClosedWithConsentEndsTheSession) {
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;
  BoxAnswer box{IDOK, 0};
  platformSetModalHandler(answerBox, &box);
  tree.session->release();  // the window alone holds the session
  // Kept to be looked at, as a caller's use: the user's close ends it too.
  tree.session->addClientUse();
  frame->SendMessage(WM_CLOSE);
  EXPECT_EQ(box.asked, 1);
  EXPECT_TRUE(tree.session->isClosing());
  EXPECT_FALSE(::IsWindow(h));
  pumpButTimers();  // the close notice the window posted itself changes nothing
  EXPECT_EQ(tree.session->useCount(), 1);
  EXPECT_EQ(box.asked, 1);
}

// File > Close Session: asked whatever the number of windows; a refusal
// changes nothing, consent closes every window of the session.
TEST_F(DorvelWindow, ClosingTheSessionAsksOnceAndTakesEveryWindow) {
  TreeSession tree;
  CPalvoraViewer* first = openViewerWindow(tree.connection);
  CPalvoraViewer* second = openViewerWindow(tree.connection);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  HWND a = first->m_hWnd, b = second->m_hWnd;
  BoxAnswer box{IDCANCEL, 0};
  platformSetModalHandler(answerBox, &box);
  EXPECT_FALSE(confirmSessionClose(tree.session, second, TRUE));
  EXPECT_EQ(box.asked, 1) << "several windows hold the session, yet the user is asked";
  EXPECT_TRUE(confirmSessionClose(tree.session, second, FALSE)) << "a window's own close asks only for the last";
  EXPECT_EQ(box.asked, 1);
  box.answer = IDOK;
  ASSERT_TRUE(confirmSessionClose(tree.session, second, TRUE));
  tree.session->close(0, 0);
  pumpButTimers();
  EXPECT_FALSE(::IsWindow(a));
  EXPECT_FALSE(::IsWindow(b));
  EXPECT_EQ(box.asked, 2) << "the windows closing after the session asked nothing more";
  EXPECT_EQ(tree.session->useCount(), 1);
}

TEST_F(DorvelWindow, ASessionClosedBelowClosesItsWindow) {
  TreeSession tree;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;
  tree.session->close(0, 1);
  pumpButTimers();  // WM_CLOSE arrives; no question, the session is closing already
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(tree.session->useCount(), 1);
}

}  // namespace
