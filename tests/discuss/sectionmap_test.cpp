// The section map: one per session, sections without their postboxes, its
// menu, the double click that moves the Dorvel window, and its close.
#include "discuss/sectionmap.h"

#include <gtest/gtest.h>

#include "discuss/dorvelwindow.h"
#include "discuss/sectioncommands.h"
#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/inifile.h"
#include "shell/itemmenu.h"
#include "shell/winhelpers.h"
#include "tests/discuss/treesession.h"

namespace {

class TestApp : public CWinApp {};

// Fails the test on any modal request, yet still answers it, with its first button or IDCANCEL
// when it has none, so the code that asked runs on instead of waiting for a user.
int noBox(const PlatformModalRequest& request, void*) {
  ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?") << ": " << (request.text ? request.text : "");
  return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
}

// Gives each test a shown main window, registered as the application's. The tests keep their
// TreeSession in the test body, so it is gone before TearDown destroys that window.
class SectionMap : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformSetModalHandler(noBox, nullptr);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    main->ShowWindow(SW_SHOW);
    // The stored map position is cleared because one test moves the map and expects the next one
    // to open there; left in place, it would reach into later tests.
    CIniFile().writeString(kPlacementSection, "MapPos", nullptr);
  }
  void TearDown() override {
    CPalvoraViewer::swapWebMenu(0);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // Dispatches until the queue is empty, so messages posted by closing windows are handled while
  // the test's session still exists.
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  TestApp app;
  // Not deleted in TearDown: an MFC frame deletes itself when its window is destroyed.
  CMDIFrameWnd* main = nullptr;
};

TEST_F(SectionMap, OnePerSessionWithSectionsOnly) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Alpha", "Beta"}, 110);
  auto inner = tree.addSections(subs[1], {"Inner"}, 130);
  CPalvoraViewer* viewer = openViewerWindow(tree.connection);
  ASSERT_NE(viewer, nullptr);
  CDorvelView* band = viewer->view();
  band->SendMessage(WM_COMMAND, kCmdSectionMap, 0);
  auto* frame = dynamic_cast<CMapFrame*>(tree.session->sectionMap());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->IsWindowVisible());
  // Hidden first, so that the second command has to bring the same window back and not merely
  // leave it standing.
  frame->ShowWindow(SW_HIDE);
  band->SendMessage(WM_COMMAND, kCmdSectionMap, 0);
  EXPECT_EQ(tree.session->sectionMap(), frame) << "the same window again";
  EXPECT_TRUE(frame->IsWindowVisible());

  CSectionMapSource* source = frame->list()->mapSource();
  ASSERT_NE(source, nullptr);
  CItemRef first;
  source->getFirstChild(first, tree.top);
  EXPECT_EQ(first.get(), subs[0]) << "the postbox is passed over";
  CItemRef prev;
  source->getPrevSibling(prev, subs[0]);
  EXPECT_EQ(prev.get(), nullptr);
  EXPECT_TRUE(source->hasChildren(tree.top));
  EXPECT_FALSE(source->hasChildren(subs[0])) << "only its postbox below it";
  EXPECT_TRUE(source->hasChildren(subs[1]));
  EXPECT_FALSE(source->hasChildren(inner[0]));

  // A double click on a section takes the Dorvel window there.
  frame->list()->setExpanded(tree.top, TRUE, FALSE);
  // Inner lies two levels down: without both expansions it has no line. UpdateWindow then paints
  // at once, so the lines are in place before lineOfItem looks.
  frame->list()->setExpanded(subs[1], TRUE, FALSE);
  frame->list()->Invalidate();
  frame->list()->UpdateWindow();
  const int line = frame->list()->lineOfItem(inner[0]);
  EXPECT_GE(line, 0);
  const CRect r = frame->list()->lineRect(line);
  const LPARAM at = MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  // Only the double click itself is sent, without the button-down that precedes it in real use, so
  // the focus is set by hand.
  frame->list()->setFocusLine(inner[0], line, FALSE);
  EXPECT_EQ(frame->list()->getCurrentNode(), inner[0]);
  frame->list()->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, at);
  EXPECT_EQ(band->currentItem(), inner[0]);
  // Three tiles: the top, Beta and Inner.
  EXPECT_EQ(band->pathTiles().size(), 3u);

  // Delete is greyed without the right to manage the section.
  auto deleteGreyed = [&] {
    // Built anew on each call, so a change to the item's rights shows in the next menu.
    CItemMenu menu;
    frame->list()->buildMenu(menu);
    return (menu.GetMenuState(kCmdDeleteSection, MF_BYCOMMAND) & MF_GRAYED) != 0;
  };
  EXPECT_TRUE(deleteGreyed());
  inner[0]->rights |= CSectionItem::kRightManage;
  EXPECT_FALSE(deleteGreyed());

  // Mark from the map toggles the section's mark.
  frame->list()->SendMessage(WM_COMMAND, kCmdMarkSection, 0);
  EXPECT_EQ(inner[0]->markLevel(), 2);
  frame->list()->SendMessage(WM_COMMAND, kCmdMarkSection, 0);
  EXPECT_EQ(inner[0]->markLevel(), 0);
  frame->DestroyWindow();
  EXPECT_EQ(tree.session->sectionMap(), nullptr);
  viewer->DestroyWindow();
  pump();
}

// The map goes at once, also while a wait runs on its session: that wait
// is not the map's, and the session stays open for it.
TEST_F(SectionMap, CloseTakesTheMapAtOnceAndItComesBackWhereItWas) {
  TreeSession tree;
  CMapFrame* frame = showSectionMap(tree.session);
  ASSERT_NE(frame, nullptr);
  // The handle is kept because the frame object is gone after WM_CLOSE; only the handle can still
  // be asked about.
  HWND h = frame->m_hWnd;
  frame->MoveWindow(100, 120, 260, 280);
  tree.session->beginBusy();
  frame->SendMessage(WM_CLOSE);
  EXPECT_FALSE(::IsWindow(h));
  EXPECT_EQ(tree.session->sectionMap(), nullptr);
  EXPECT_FALSE(tree.session->isClosing());
  tree.session->endBusy();
  // With the map gone and the wait ended, one use of the session is left, so neither has kept one.
  EXPECT_EQ(tree.session->useCount(), 1);

  // It comes back where it was.
  frame = showSectionMap(tree.session);
  ASSERT_NE(frame, nullptr);
  CRect r;
  frame->GetWindowRect(&r);
  // Left 100 plus width 260 is 360; top 120 plus height 280 is 400.
  EXPECT_EQ(r, CRect(100, 120, 360, 400));
  frame->SendMessage(WM_CLOSE);
  pump();
}

TEST_F(SectionMap, ASessionThatClosesTakesItsMapAlong) {
  TreeSession tree;
  tree.addSections(tree.top, {"Alpha"}, 110);
  CMapFrame* frame = showSectionMap(tree.session);
  ASSERT_NE(frame, nullptr);
  HWND h = frame->m_hWnd;
  frame->list()->setExpanded(tree.top, TRUE, FALSE);
  frame->list()->UpdateWindow();
  tree.session->close(0, 1);
  // The tie is cut on both sides at once, but the window lives on until its posted close is
  // dispatched, which is why frame may still be read here.
  EXPECT_EQ(tree.session->sectionMap(), nullptr);
  EXPECT_EQ(frame->session(), nullptr);
  pumpButTimers();  // the close it posted itself
  EXPECT_FALSE(::IsWindow(h));
}

// A user switch: the map lets go of its rows before the reset releases the
// sections below the top, and starts again at the top, collapsed, after it.
TEST_F(SectionMap, AUserSwitchStartsTheMapAgainAtTheTop) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Alpha", "Beta"}, 110);
  CMapFrame* frame = showSectionMap(tree.session);
  ASSERT_NE(frame, nullptr);
  CSectionMapList* list = frame->list();
  auto paint = [&] {
    list->Invalidate();
    list->UpdateWindow();
  };
  list->setExpanded(tree.top, TRUE, FALSE);
  paint();
  const int line = list->lineOfItem(subs[1]);
  ASSERT_GE(line, 0);
  // Gives the list a current node, so that finding none after the switch proves it was let go.
  list->setFocusLine(subs[1], line, FALSE);

  // FALSE comes before the reset and TRUE after it. The paint between them must not bring rows
  // back from sections about to be released.
  tree.session->notifyUserSwitch(FALSE);
  EXPECT_EQ(list->lines().count(), 0);
  EXPECT_EQ(list->getCurrentNode(), nullptr);
  paint();
  EXPECT_EQ(list->lines().count(), 0) << "nothing to paint until the new user's tree is there";

  tree.session->notifyUserSwitch(TRUE);
  paint();
  EXPECT_EQ(list->lineOfItem(tree.top), 0);
  EXPECT_EQ(list->lineOfItem(subs[0]), -1) << "the top starts collapsed";
  EXPECT_EQ(list->lines().count(), 1);
  frame->DestroyWindow();
  pump();
}

}  // namespace
