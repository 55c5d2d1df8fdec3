// The band's section commands, its right-click menu, the web page tile and
// the participants pane.
#include "discuss/sectioncommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "discuss/dorvelwindow.h"
#include "discuss/messagelist.h"
#include "items/replyitem.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/itemmenu.h"
#include "shell/uiresources.h"
#include "tests/discuss/treesession.h"

namespace {

class TestApp : public CWinApp {};

// Stands in for the user at message boxes. It keeps each text and gives back `answer` if the box
// offers that button, otherwise the first button, or IDCANCEL when there are none. With the
// default IDNO a Yes/No box is declined, while an OK-only box still gets its OK.
struct Boxes {
  std::vector<std::string> texts;
  int answer = IDNO;
  static int handle(const PlatformModalRequest& request, void* context) {
    auto* self = static_cast<Boxes*>(context);
    self->texts.push_back(request.text ? request.text : "");
    for (int i = 0; i < request.buttonCount; ++i)
      if (request.buttons[i] == self->answer) return self->answer;
    return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
  }
};

// The fixture owns the state that outlives a single window: the modal handler, the Web menu
// procedure, the section hooks and the application's main window. SetUp installs the handler
// before any window exists, and TearDown has to undo all of it, or the next test would start with
// leftovers.
class SectionCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformSetModalHandler(Boxes::handle, &boxes);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
  }
  void TearDown() override {
    // Hooks set by a test may hold references to its local variables, which are gone by now, so
    // they are dropped before the windows close.
    setSectionCommandHooks({});
    // The ordinary menu goes back while the main frame still exists, hence before DestroyWindow.
    CPalvoraViewer::swapWebMenu(0);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // Drains the queue without waiting: PeekMessage returns FALSE once it is empty. Tests call it to
  // let posted work finish, such as the end of a right-click menu or what a destroyed frame leaves
  // behind.
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // SendMessage returns only after the handler has run, so the effect can be checked on the next
  // line. The zero high word and zero lParam make it look like a menu choice.
  static void command(CWnd* w, UINT id) { w->SendMessage(WM_COMMAND, id, 0); }
  // Enabled and checked, as the band's update handlers answer.
  struct State : CCmdUI {
    // -1 means that no handler answered, which keeps silence apart from an explicit 0.
    int enabled = -1, checked = -1;
    void Enable(BOOL on) override {
      enabled = on;
      // DoUpdate looks at this flag after the handler has run. Left unset, it would take the
      // command as unanswered and call Enable again with its own verdict, overwriting the
      // handler's.
      m_bEnableChanged = TRUE;
    }
    void SetCheck(int check) override { checked = check; }
  };
  static State update(CWnd* w, UINT id) {
    State s;
    s.m_nID = id;
    // TRUE asks DoUpdate to disable a command that has no handler, so such a command reports 0
    // here.
    s.DoUpdate(w, TRUE);
    return s;
  }
  // Right-clicks the tile and dismisses the menu; its section stays the
  // target until the queue runs.
  static void rightClickAway(CTileWnd* band, const CTile* tile) {
    // The keys go to the focus.
    AfxGetMainWnd()->ShowWindow(SW_SHOW);
    band->SetFocus();
    // Escape is queued before the click because the menu runs its own message loop inside the
    // SendMessage below. Without a key already waiting, that call would not return.
    platformInjectKey(VK_ESCAPE, TRUE);
    platformInjectKey(VK_ESCAPE, FALSE);
    band->SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(tile->rect.left + 10, tile->rect.top + 10));
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  Boxes boxes;
};

TEST_F(SectionCommands, PageTitlesAreCleanedAndCut) {
  const CString thirty('a', 30);
  // 31 characters, one more than the string above that comes back whole. The cut falls on the
  // blank at index 25, so 25 characters stay, the blank goes and the dots follow.
  CString blankAt25('b', 31);
  blankAt25.SetAt(25, ' ');
  // With no blank to cut at, 29 characters are kept and the dots bring the result to 32.
  const CString forty('c', 40);
  struct Case {
    CString in, out;
  } cases[] = {
      {thirty, thirty},
      {blankAt25, blankAt25.Left(25) + "..."},
      {forty, forty.Left(29) + "..."},
      {"Web", "Web"},
      {"A\x01" "B\tC\r\nD\x7F", "ABCD"},
      // Control characters go first: what is left is short enough.
      {CString('d', 29) + "\x02\x03\x04", CString('d', 29)},
  };
  for (const Case& c : cases) EXPECT_EQ(std::string(CTileWnd::cutTitle(c.in)), std::string(c.out)) << std::string(c.in);
}

TEST_F(SectionCommands, TheRightClickMenuFollowsTheTilesRightsAndMark) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"A"}, 110);
  SectionCommandHooks hooks;
  // Empty bodies are enough, since this test builds and reads the menu but never chooses from it.
  hooks.newSection = [](CWnd*, CClientSession*, CItem*) {};
  hooks.sectionProperties = [](CWnd*, CClientSession*, CItem*) {};
  setSectionCommandHooks(hooks);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  ASSERT_EQ(band->subsectionTiles().size(), 1u);
  CTile* tile = band->subsectionTiles()[0].get();
  // 0x02 alone opens neither group. A new subsection needs 0x40, or 0x04 together with section
  // flag 0x0004; 0x04 without the flag is not enough. 0x80 opens Manage and Delete but not a new
  // subsection. Mark is checked at level 2 and stays enabled in each case.
  struct Case {
    WORD rights, flags;
    int mark;
    bool subsection, manage, checked;
  } cases[] = {
      {0x02, 0, 0, false, false, false},
      {0x02 | 0x40, 0, 0, true, false, false},
      {0x02 | 0x04, 0x0004, 0, true, false, false},
      {0x02 | 0x04, 0, 0, false, false, false},
      {0x02 | 0x80, 0, 2, false, true, true},
  };
  for (const Case& c : cases) {
    // Rights, flags and mark are all set anew in each round, so no case inherits from the one
    // before. The menu reads them from the section when it is built, so the band needs no reload.
    subs[0]->rights = c.rights;
    subs[0]->sectionFlags = c.flags;
    subs[0]->showMarkLevel(c.mark);
    // A fresh menu for each case; filling the same one again would add to its items and upset the
    // count below.
    CItemMenu menu;
    band->buildSectionMenu(menu, tile);
    ASSERT_EQ(menu.GetMenuItemCount(), 10);
    // GetMenuState answers -1 for an id the menu lacks. That value has the grey bit set, so a
    // missing item counts as not enabled.
    auto enabled = [&](UINT id) { return !(menu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED); };
    EXPECT_EQ(enabled(kCmdNewSubsection), c.subsection) << c.rights;
    EXPECT_EQ(enabled(kCmdManageSection), c.manage) << c.rights;
    EXPECT_EQ(enabled(kCmdDeleteSection), c.manage) << c.rights;
    EXPECT_TRUE(enabled(kCmdMarkSection));
    EXPECT_EQ((menu.GetMenuState(kCmdMarkSection, MF_BYCOMMAND) & MF_CHECKED) != 0, c.checked) << c.rights;
    EXPECT_TRUE(enabled(kCmdClearJewels) && enabled(kCmdSectionMap) && enabled(kCmdCopySectionUrl));
  }
  // A web page's tile stands for no section.
  band->setTitle("Some page");
  // The path now holds the top section's tile and, last, the page's own.
  ASSERT_EQ(band->pathTiles().size(), 2u);
  CItemMenu menu;
  band->buildSectionMenu(menu, band->pathTiles().back().get());
  for (UINT id : {kCmdMarkSection, kCmdClearJewels, kCmdCopySectionUrl, kCmdDeleteSection})
    EXPECT_TRUE(menu.GetMenuState(id, MF_BYCOMMAND) & MF_GRAYED) << id;
  // The map does not depend on a section, so it stays open even on the page's tile.
  EXPECT_FALSE(menu.GetMenuState(kCmdSectionMap, MF_BYCOMMAND) & MF_GRAYED);
  frame->DestroyWindow();
  pump();
}

TEST_F(SectionCommands, TheRightClickedTileIsTheTargetUntilTheMenuIsDone) {
  TreeSession tree;
  // Both sections get the managing right, so that neither delete is held back for want of it and
  // each one gets as far as its message box.
  tree.top->rights = CSectionItem::kRightRead | CSectionItem::kRightManage;
  auto subs = tree.addSections(tree.top, {"Gardening"}, 110);
  subs[0]->rights = CSectionItem::kRightRead | CSectionItem::kRightManage;
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  rightClickAway(band, band->subsectionTiles()[0].get());
  EXPECT_EQ(band->targetSection(), subs[0]);
  // The queue has not run yet, so the command goes to the right-clicked Gardening and not to the
  // section the band shows. The box is answered with No.
  command(band, kCmdDeleteSection);
  ASSERT_EQ(boxes.texts.size(), 1u);
  EXPECT_EQ(boxes.texts[0], "Are you sure you want to delete section \"Gardening\" and its contents?");
  EXPECT_EQ(band->subsectionTiles().size(), 1u) << "No keeps the section";
  pump();
  // Running the queue forgets the menu's tile, and the target falls back to the band's current
  // section.
  EXPECT_EQ(band->menuTile(), nullptr);
  EXPECT_EQ(band->targetSection(), tree.top);
  // The only top-level section: the session refuses with its own message.
  command(band, kCmdDeleteSection);
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[1], "You cannot delete the only root-level section in a dorvel.");
  // Declining the first delete and being refused the second both end before anything is sent to
  // the server.
  EXPECT_TRUE(tree.transport.sent.empty());
  frame->DestroyWindow();
  pump();
}

TEST_F(SectionCommands, MarkTogglesAndRemoveMarkOnlyRemoves) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Marked"}, 110);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  // Makes the section the band's current one, so the commands reach it without a right-click.
  band->reload(subs[0]);
  // Each step starts from the level the previous one left. Mark, High and Low all toggle between 0
  // and 2: High raises 0 to 2, Low then takes it back to 0, and a second Low raises it again. Only
  // Unmark has a fixed result, 0.
  struct Step {
    UINT id;
    int level;
  } steps[] = {
      {kCmdUnmark, 0},  // nothing to remove: no mark is made
      {kCmdMarkSection, 2}, {kCmdMarkSection, 0}, {kCmdMarkHigh, 2}, {kCmdMarkLow, 0},
      {kCmdMarkLow, 2},     {kCmdUnmark, 0},
  };
  size_t sent = 0;
  for (const Step& s : steps) {
    const int before = subs[0]->markLevel();
    command(band, s.id);
    EXPECT_EQ(subs[0]->markLevel(), s.level) << s.id;
    // A request is demanded only where the level changed. The first Unmark goes from 0 to 0 and is
    // not checked for one.
    if (before != s.level) {
      EXPECT_GT(tree.transport.sent.size(), sent) << s.id << " went to the server";
    }
    sent = tree.transport.sent.size();
    State st = update(band, kCmdMarkSection);
    EXPECT_EQ(st.enabled, 1);
    // The check mark stands for any level other than 0.
    EXPECT_EQ(st.checked, s.level != 0);
  }
  // A page of no section: Mark is greyed and does nothing.
  static_cast<CParticipantWnd*>(band)->setPaneState(1);
  EXPECT_EQ(update(band, kCmdMarkSection).enabled, 0);
  // Sending the command directly bypasses the greying, so the handler itself has to refuse. A
  // toggle would have raised the level from 0 to 2.
  command(band, kCmdMarkSection);
  EXPECT_EQ(subs[0]->markLevel(), 0);
  frame->DestroyWindow();
  pump();
}

// A web pane that answers the history keys itself.
class TestPane : public CAlternativePane {
 public:
  class Window : public CWnd {
   public:
    int previous = 0;
    afx_msg void OnPrevious() { ++previous; }
    DECLARE_MESSAGE_MAP()
  };
  // The counter belongs to the test, because it is read after the pane has been deleted.
  explicit TestPane(int* deleted) : deleted_(deleted) {}
  ~TestPane() override {
    // The window is a child of its owner and may already have been destroyed along with it, or
    // never created if attach was not called; hence the test of the handle.
    if (window_.m_hWnd) window_.DestroyWindow();
    ++*deleted_;
  }
  CWnd* window() override { return &window_; }
  void attach(CParticipantWnd* owner) override {
    window_.Create(nullptr, "pane", WS_CHILD, CRect(0, 0, 10, 10), owner, 77);
  }
  void layout(int width, int top) override { lastTop = top; }
  void hidden() override { ++hides; }
  void stopLoading() override { ++stops; }
  Window window_;
  int lastTop = -1, hides = 0, stops = 0;

 private:
  int* deleted_;
};

// Only Previous has an entry, so `previous` counts the keys that reached the pane itself.
BEGIN_MESSAGE_MAP(TestPane::Window, CWnd)
  ON_COMMAND(kCmdWebPrevious, OnPrevious)
END_MESSAGE_MAP()

TEST_F(SectionCommands, WebHistoryKeysReachAShownPaneFirstElseShowTheCurrentEntry) {
  TreeSession tree;
  CString history;
  std::vector<CString> shown;
  SectionCommandHooks hooks;
  // `history` is captured by reference: a later assignment in the test changes what the hook
  // reports. An empty string returns false, meaning there is no current entry.
  hooks.historyCurrent = [&](CString& address) {
    address = history;
    return !history.IsEmpty();
  };
  hooks.openInWebView = [&](CParticipantWnd*, const CString& address, CClientSession*) { shown.push_back(address); };
  setSectionCommandHooks(hooks);
  main->ShowWindow(SW_SHOW);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  command(band, kCmdWebPrevious);
  EXPECT_TRUE(shown.empty()) << "an empty history";
  history = "http://example.org/";
  command(band, kCmdWebPrevious);
  // Next opens the same address as Previous, since both ask the hook for the current entry and
  // neither moves through the history.
  command(band, kCmdWebNext);
  EXPECT_EQ(shown, (std::vector<CString>{"http://example.org/", "http://example.org/"}));

  // A shown pane takes the key and the Web menu; hiding brings the list back.
  int deleted = 0;
  // The band takes ownership in addPane, so the test never deletes the pane; the counter at the
  // end confirms that the window did.
  auto* pane = new TestPane(&deleted);
  band->addPane(pane);
  band->showPane(nullptr);
  EXPECT_TRUE(band->isPaneShown());
  EXPECT_EQ(CPalvoraViewer::shownMenuKind(), 1);
  EXPECT_FALSE(band->list()->IsWindowVisible());
  EXPECT_EQ(pane->lastTop, CTileWnd::kBandBottom + 1);
  command(band, kCmdWebPrevious);
  EXPECT_EQ(pane->window_.previous, 1);
  // Still two: the pane handled the key, so the hook was not asked to open anything.
  EXPECT_EQ(shown.size(), 2u);
  band->hidePanes();
  EXPECT_EQ(CPalvoraViewer::shownMenuKind(), 0);
  EXPECT_EQ(pane->hides, 1);
  EXPECT_TRUE(band->list()->IsWindowVisible());
  command(band, kCmdWebPrevious);
  // With the pane hidden, the same command goes to the hook again.
  EXPECT_EQ(shown.size(), 3u);
  frame->DestroyWindow();
  pump();
  EXPECT_EQ(deleted, 1) << "the window deletes its panes";
}

TEST_F(SectionCommands, APageOfNoSectionGetsATileThatGoesWithTheWayBack) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Inner"}, 110);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  band->reload(subs[0]);
  // The path is the top section and Inner; the page's tile will be the third.
  ASSERT_EQ(band->pathTiles().size(), 2u);
  band->setPaneState(1);
  ASSERT_EQ(band->pathTiles().size(), 3u);
  const CTile* web = band->pathTiles().back().get();
  EXPECT_EQ(web->item.get(), nullptr);
  EXPECT_EQ(web->icon, CTileWnd::kWebTileIcon);
  EXPECT_EQ(web->title(), "Loading...");
  EXPECT_EQ(band->currentItem(), nullptr);
  band->setTitle(CString("A page title that runs on and on past the band"));
  ASSERT_EQ(band->pathTiles().size(), 3u) << "the page's tile is renamed, not added";
  // The last blank within the first 34 characters ends it.
  EXPECT_EQ(band->pathTiles().back()->title(), "A page title that runs on and on...");
  // Going back to a section drops the page's tile.
  const CTile* inner = band->pathTiles()[1].get();
  // The point is worked out once, before the click, because the click itself changes the path's
  // tiles.
  const LPARAM at = MAKELPARAM(inner->rect.left + 10, inner->rect.top + 10);
  band->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, at);
  band->SendMessage(WM_LBUTTONUP, 0, at);
  EXPECT_EQ(band->pathTiles().size(), 2u);
  EXPECT_EQ(band->currentItem(), subs[0]);
  EXPECT_EQ(band->getPaneState(), 0);
  frame->DestroyWindow();
  pump();
}

TEST_F(SectionCommands, ClearJewelsReadsThePostboxAndUpdateTileOfTakesTheIcon) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"Jewels"}, 110);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  std::vector<std::pair<CItem*, UINT>> told;
  // The observer writes to the local `told`, so it is taken off again before the test ends.
  tree.session->setChangeObserver([&](CItem* item, UINT bits) { told.emplace_back(item, bits); });
  rightClickAway(band, band->subsectionTiles()[0].get());
  CItem* postbox = subs[0]->getFirstChild();
  // Both the section and its postbox are marked new, but the command is judged by the postbox, the
  // section's first child.
  subs[0]->setNew();
  postbox->setNew();
  // Sent before the queue runs, while the right-clicked section is still the target. After pump
  // the command would go to the band's own section.
  command(band, kCmdClearJewels);
  EXPECT_FALSE(postbox->isNew());
  // The pair is searched for instead of comparing the whole list, as other changes may be reported
  // too.
  EXPECT_NE(std::find(told.begin(), told.end(), std::make_pair(static_cast<CItem*>(subs[0]), UINT(2))), told.end());
  pump();

  // The tile keeps an icon number of its own, so the section's new one shows only after
  // updateTileOf.
  subs[0]->iconNumber = 5;
  band->updateTileOf(subs[0]);
  ASSERT_EQ(band->subsectionTiles().size(), 1u);
  EXPECT_EQ(band->subsectionTiles()[0]->icon, 5);
  tree.session->setChangeObserver(nullptr);
  frame->DestroyWindow();
  pump();
}

TEST_F(SectionCommands, PersonalModeShowsTheParticipantsAndAPageOfNoSectionEndsIt) {
  TreeSession tree;
  auto news = tree.addSections(tree.top, {"News"}, 110);
  // The Personal section is built apart from the tree, with its own postbox, and becomes known
  // through the connection's special record.
  CSectionItem* personal = makeSection(900, "Personal");
  tree.addPostbox(personal, 901);
  tree.connection->setSpecialRecord(personal);
  main->ShowWindow(SW_SHOW);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CDorvelView* band = frame->view();
  band->reload(news[0]);
  int deleted = 0;
  auto* pane = new TestPane(&deleted);
  band->addPane(pane);
  // The slash typed into the band switches it to Personal mode.
  band->SendMessage(WM_CHAR, '/', 0);
  ASSERT_TRUE(band->isPersonalMode());
  EXPECT_TRUE(band->participantsPane().isShown());
  EXPECT_TRUE(band->participantsPane().IsWindowVisible());
  EXPECT_TRUE(band->participantsPane().addButton().IsWindowVisible());
  EXPECT_GE(pane->stops, 1) << "the web pane stops loading on the way";
  // The participants of a discussion in the Personal section.
  auto* subject = new CParticipantSubjectItem;
  // Items are counted by reference. The test holds one of its own while it uses the subject and
  // gives it back at the end.
  CItem::addRef(subject);
  subject->participants.Add(1000);
  subject->participants.Add(1001);
  // One name to a line, in the order of the ids above. The pane joins them with a comma and two
  // blanks.
  subject->participantNames = "Ann Smith\nBob Jones\n";
  band->setParticipants(subject);
  ASSERT_EQ(band->participantsPane().GetCount(), 1);
  CString line;
  band->participantsPane().GetText(0, line);
  EXPECT_EQ(line, "Ann Smith,  Bob Jones");

  // A page of no section: Personal mode gives way to the public path and
  // the web pane shows.
  band->setPaneState(1);
  EXPECT_FALSE(band->isPersonalMode());
  EXPECT_FALSE(band->participantsPane().isShown());
  EXPECT_TRUE(band->isPaneShown());
  EXPECT_EQ(band->pathTiles().back()->title(), "Loading...");
  CItem::release(subject);
  frame->DestroyWindow();
  pump();
}

// --- the participants pane ---

class ParticipantsPane : public SectionCommands {};

TEST_F(ParticipantsPane, NamesPackAsManyToALineAsFit) {
  // Unlike the viewer frames, this window is created and deleted by the test itself, without a
  // band around it.
  auto* window = new CParticipantWnd;
  ASSERT_TRUE(window->Create(nullptr, "p", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 300), main, 5));
  CParticipantsPane& pane = window->participantsPane();
  EXPECT_FALSE(pane.addButton().IsWindowEnabled());
  pane.show(600);
  CDWordArray ids;
  ids.Add(1);
  ids.Add(2);
  ids.Add(3);
  pane.setParticipants("Ann\nBob\nCy\n", ids);
  EXPECT_TRUE(pane.addButton().IsWindowEnabled());
  ASSERT_EQ(pane.GetCount(), 1);
  CString line;
  pane.GetText(0, line);
  EXPECT_EQ(line, "Ann,  Bob,  Cy");

  // Narrow enough that the third name does not fit after the first two.
  CFont* font = currentUiResources ? currentUiResources->smallFont() : nullptr;
  CClientDC dc(&pane);
  // The measuring must use the pane's own font, or the width worked out below would not match what
  // the pane finds.
  if (font && font->GetSafeHandle()) dc.SelectObject(font);
  const int margin = ::GetSystemMetrics(SM_CXVSCROLL) + 2;
  // A line has to be narrower than the room, not equal to it. Making the room exactly as wide as
  // all three names therefore pushes the third one down.
  const int wanted = dc.GetTextExtent("Ann,  Bob,  Cy").cx + margin;  // just not less than the room
  CRect outer, client;
  pane.GetWindowRect(&outer);
  pane.GetClientRect(&client);
  const int border = outer.Width() - client.Width();
  // What show() leaves beside the list. Say the list is 500 wide at 600: 600 - 11 - 500 gives 89.
  // For a wanted room of 150 and a border of 4, show(150 + 4 + 89 + 11) makes the list 154 wide
  // and its client area the desired 150.
  const int labelPart = 600 - 11 - outer.Width();
  pane.show(wanted + border + labelPart + 11);
  ASSERT_EQ(pane.GetCount(), 2);
  pane.GetText(0, line);
  // The separator stays at the end of the line even though the next name starts a new one.
  EXPECT_EQ(line, "Ann,  Bob,  ");
  pane.GetText(1, line);
  EXPECT_EQ(line, "Cy");

  // The same ids change nothing, even with other names.
  pane.setParticipants("X\nY\nZ\n", ids);
  pane.GetText(1, line);
  EXPECT_EQ(line, "Cy");
  // Another item: the names go and Add greys.
  pane.setItem(nullptr);
  EXPECT_FALSE(pane.hasParticipants());
  EXPECT_EQ(pane.GetCount(), 0);
  EXPECT_FALSE(pane.addButton().IsWindowEnabled());
  window->DestroyWindow();
  delete window;
}

TEST_F(ParticipantsPane, WithoutADiscussionTheListSaysSo) {
  main->ShowWindow(SW_SHOW);
  auto* window = new CParticipantWnd;
  ASSERT_TRUE(window->Create(nullptr, "p", WS_CHILD | WS_VISIBLE, CRect(0, 0, 600, 300), main, 5));
  // Above the frame's own children, which would otherwise clip it.
  ::SetWindowPos(window->m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  CParticipantsPane& pane = window->participantsPane();
  pane.show(600);
  // Counts pixels that differ from the window colour in the list's top left corner, where the
  // first line of text is drawn. The bounds are limited to the client area, and the first two rows
  // and columns are left out.
  auto inkInList = [&] {
    // Invalidate with UpdateWindow repaints at once, so the pixels read below show the current
    // state without running the queue.
    pane.Invalidate();
    pane.UpdateWindow();
    CRect r;
    pane.GetClientRect(&r);
    int ink = 0;
    for (int y = 2; y < std::min<int>(r.bottom, 14); ++y)
      for (int x = 2; x < std::min<int>(r.right, 80); ++x)
        ink += platformWindowPixel(pane.m_hWnd, x, y) != ::GetSysColor(COLOR_WINDOW);
    return ink;
  };
  EXPECT_GT(inkInList(), 0) << "\"no discussion selected\"";
  auto* subject = new CSubjectItem;
  CItem::addRef(subject);
  // A selected discussion is enough to remove the notice, even though it has no participants to
  // list.
  pane.setItem(subject);
  EXPECT_EQ(inkInList(), 0) << "a discussion without participants shows nothing";
  CItem::release(subject);
  window->DestroyWindow();
  delete window;
}

TEST_F(SectionCommands, TheListFollowsItsFocusForSectionsOfTheTreeAndThePersonalSection) {
  TreeSession tree;
  auto subs = tree.addSections(tree.top, {"News"}, 110);
  // Inner lies two levels down, so the list must recognise sections deeper than the top's own
  // children.
  auto inner = tree.addSections(subs[0], {"Inner"}, 120);
  CSectionItem* personal = makeSection(900, "Personal");
  tree.addPostbox(personal, 901);
  tree.connection->setSpecialRecord(personal);
  CPalvoraViewer* frame = openViewerWindow(tree.connection);
  ASSERT_NE(frame, nullptr);
  CMessageList* list = frame->view()->list();
  // This section belongs neither to the tree nor to the special record, so the list must not
  // follow it.
  CSectionItem stray;
  stray.setId(999);
  struct Case {
    CItem* root;
    BOOL follows;
  } cases[] = {{tree.top, TRUE}, {inner[0], TRUE}, {personal, TRUE}, {&stray, FALSE}};
  for (const Case& c : cases) {
    list->resetToRoot(c.root);
    EXPECT_EQ(list->showsSessionTree(), c.follows) << c.root->getId();
  }
  // Takes the list off `stray`, a local object, before the window is destroyed.
  list->resetToRoot(tree.top);
  frame->DestroyWindow();
  pump();
}

}  // namespace
