// Go to Marked Item: the Show filter from the profile, the Track filter the
// dialog sets and gives back, and Go to on a section's mark.
#include "discuss/gotomark.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "discuss/dorvelwindow.h"
#include "discuss/hitresources.h"
#include "discuss/sectioncommands.h"
#include "items/markentry.h"
#include "platform/base/profile.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/tracklist.h"
#include "shell/inifile.h"
#include "tests/discuss/treesession.h"
#include "tests/protocol/loopserver.h"

namespace {

// Runs the Go to Marked Item dialog without a user and checks what it does to the session's track
// list. runGoToMarkDialog reaches Turns::handle through the modal handler; that runs the next
// queued step on the live dialog window and returns the control to press, so a step must be queued
// before the dialog opens. While it is open the dialog puts its own window and filter on the
// shared CTrackList, and the checks after the call want the earlier ones back. The last test does
// without the fixture and uses a loop server to see which requests go out.
class TestApp : public CWinApp {};

// The Track window's list as the Track list sees it.
class FakeTrackWindow : public CTrackListWindow {
 public:
  void refresh() override {}
  void invalidate() override {}
  void expandRoot(CItem*) override {}
  void onItemChanged(CItem*, UINT) override {}
  BOOL showsCurrentItem() override { return FALSE; }
  // What a list window holding the list would do: let it go, take the new one.
  void listGone() override { ++gone; }
  void listReplaced() override { ++replaced; }
  int gone = 0, replaced = 0;
};

// Each turn gets the dialog and answers the control to press.
struct Turns {
  std::vector<std::function<int(HWND)>> steps;
  // Also tells how many steps ran; tests compare it with 1, since checks inside a step that never
  // ran would pass unnoticed.
  size_t next = 0;
  int lastTemplate = 0;
  HWND lastOwner = nullptr;
  static int handle(const PlatformModalRequest& request, void* context) {
    auto* self = static_cast<Turns*>(context);
    self->lastTemplate = request.templateId;
    self->lastOwner = request.owner;
    // A request that isn't a modal dialog, or one past the last step, fails the test and is
    // cancelled, so the run goes on instead of waiting for input.
    if (request.kind != kModalDialog || self->next >= self->steps.size()) {
      ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?");
      return IDCANCEL;
    }
    // The index moves on before the step runs, so a dialog opened from within a step would get the
    // next one.
    return self->steps[self->next++](request.window);
  }
};

CMarkEntry* markOf(DWORD target, BYTE kind, int level) {
  auto* m = new CMarkEntry;
  m->targetId = target;
  m->targetKind = kind;
  m->sectionId = 100;
  m->text1 = "Dorvel";
  m->setMarkLevel(level);
  return m;
}

// Takes the root's direct children in order and puts 1 for a web mark, which is told apart by kind
// and not by target id. A list without a root gives no rows.
std::vector<DWORD> rowsOf(CTrackList* track) {
  std::vector<DWORD> out;
  for (CItem* n = track->root() ? track->root()->getFirstChild() : nullptr; isNode(n); n = n->getNextSibling())
    if (auto* m = dynamic_cast<CMarkEntry*>(n)) out.push_back(m->isWebMark() ? 1 : m->targetId);
  return out;
}

class GoToMark : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformSetModalHandler(Turns::handle, &turns);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    addHitResources();
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    subs = tree.addSections(tree.top, {"Alpha", "Beta"}, 110);
    track = CTrackList::of(tree.session);
    // The list is loaded: the user's record is its root.
    track->requestList(FALSE);
    track->addEntry(markOf(subs[1]->getId(), kKindSection, 2));
    track->addEntry(markOf(5000, kKindSubject, 0));  // a placeholder
    track->addEntry(new CWebMarkEntry("http://a.example/", "A page", CTime(0x30000000)));
    track->setWindow(&trackWindow);
    track->onRequestDone();
    // Differs from what the dialog sets in all three parts: 14 against 6, 2 or 4, TRUE against
    // FALSE, by date against by section. A part not given back therefore shows.
    track->setFilter(14, TRUE, CTrackList::kGroupByDate);
  }
  void TearDown() override {
    // trackWindow is declared after tree and so is destroyed first; the list must let go of it
    // before that.
    track->setWindow(nullptr);
    main->DestroyWindow();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    // The Show choice lives on in the profile and in the dialog class. Both are reset, or the next
    // test would open with this one's choice.
    CIniFile().writeString(nullptr, "mkfilter", nullptr);
    CGoToMarkDlg::forgetShowFilter();
    platformResetUi();
  }
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  TreeSession tree;
  std::vector<CSectionItem*> subs;
  CTrackList* track = nullptr;
  FakeTrackWindow trackWindow;
  Turns turns;
};

int selectionOf(HWND dialog) {
  return int(::SendMessageA(::GetDlgItem(dialog, kIdMarkShow), CB_GETCURSEL, 0, 0));
}

// CB_SETCURSEL sends no CBN_SELCHANGE to the parent, so the notice a user's pick would cause is
// sent by hand; without it the dialog wouldn't learn of the choice.
void choose(HWND dialog, int index) {
  HWND box = ::GetDlgItem(dialog, kIdMarkShow);
  ::SendMessageA(box, CB_SETCURSEL, WPARAM(index), 0);
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdMarkShow, CBN_SELCHANGE), LPARAM(box));
}

TEST_F(GoToMark, ShowFilterMasksAndTheTrackWindowGivenBack) {
  // A stored value outside the choices opens with all marks.
  CIniFile().writeString(nullptr, "mkfilter", "7");
  platformForgetProfiles();
  CGoToMarkDlg::forgetShowFilter();
  // A choice of -1 leaves the box as it opened. The opening mask 6 is 2 + 4, the masks of the
  // other two choices, so its rows are the section mark and the web mark together.
  struct Step {
    int choice;
    int mask;
    std::vector<DWORD> rows;
  } steps[] = {
      {-1, 6, {1, subs[1]->getId()}},  // as opened: levels 2 and 3, the placeholder never
      {1, 2, {subs[1]->getId()}},
      {2, 4, {1}},
  };
  turns.steps.push_back([&](HWND dialog) {
    EXPECT_EQ(selectionOf(dialog), 0) << "All marked items";
    for (const Step& s : steps) {
      if (s.choice >= 0) choose(dialog, s.choice);
      EXPECT_EQ(track->filterMask(), s.mask) << s.choice;
      EXPECT_FALSE(track->filterNewOnly()) << "read marks show too";
      EXPECT_EQ(track->grouping(), CTrackList::kGroupBySection);
      EXPECT_EQ(rowsOf(track), s.rows) << s.choice;
      EXPECT_NE(track->window(), &trackWindow) << "the dialog's list holds the Track list";
    }
    return kIdMarkClose;
  });
  runGoToMarkDialog(main, tree.session);
  EXPECT_EQ(turns.next, 1u);
  // Closed: the Track window's list and filter are back.
  EXPECT_EQ(track->window(), &trackWindow);
  EXPECT_EQ(track->filterMask(), 14);
  EXPECT_TRUE(track->filterNewOnly());
  EXPECT_EQ(track->grouping(), CTrackList::kGroupByDate);
  // The choice outlives the dialog and is stored.
  EXPECT_EQ(CGoToMarkDlg::showFilter(), 2);
  platformForgetProfiles();
  EXPECT_EQ(CIniFile().getInt(nullptr, "mkfilter", 0), 2);
  // Starts again at step 0 in the same object, whose address the modal handler holds.
  turns = Turns{};
  turns.steps.push_back([&](HWND dialog) {
    EXPECT_EQ(selectionOf(dialog), 2);
    EXPECT_EQ(track->filterMask(), 4);
    // Leaving by cancel has to give the window and filter back just as Close does.
    return IDCANCEL;
  });
  runGoToMarkDialog(main, tree.session);
  EXPECT_EQ(track->window(), &trackWindow);
  EXPECT_EQ(track->filterMask(), 14);
}

TEST_F(GoToMark, AUserSwitchWhileOpenReachesTheTrackWindowAndKeepsBothFilters) {
  turns.steps.push_back([&](HWND dialog) {
    choose(dialog, 1);
    EXPECT_TRUE(tree.session->resetForUser());
    // The Track window held the list that went: it must not keep it.
    EXPECT_EQ(trackWindow.gone, 1);
    // The old list went with the reset, so the fixture's pointer is fetched anew; the checks below
    // and TearDown() use it.
    track = CTrackList::find(tree.session);
    EXPECT_NE(track->window(), &trackWindow) << "the dialog's list holds the new list";
    EXPECT_EQ(track->filterMask(), 2) << "the dialog's Show choice still applies";
    EXPECT_FALSE(track->filterNewOnly());
    return kIdMarkClose;
  });
  runGoToMarkDialog(main, tree.session);
  EXPECT_EQ(turns.next, 1u);
  // Closed: the Track window takes the new list, with the filter it had.
  EXPECT_EQ(trackWindow.replaced, 1);
  EXPECT_EQ(track->window(), &trackWindow);
  // Nothing in this test set a filter on the new list, so 14 must have been carried over from the
  // old one.
  EXPECT_EQ(track->filterMask(), 14);
  EXPECT_TRUE(track->filterNewOnly());
  EXPECT_EQ(track->grouping(), CTrackList::kGroupByDate);
}

TEST_F(GoToMark, GoToOnASectionMarkTakesTheDorvelWindowThere) {
  CPalvoraViewer* viewer = openViewerWindow(tree.connection);
  ASSERT_NE(viewer, nullptr);
  CDorvelView* band = viewer->view();
  // Were the band already there, the check after the dialog would prove nothing.
  ASSERT_NE(band->currentItem(), subs[1]);
  CMarkEntry* sectionMark = nullptr;
  for (CMarkEntry* m : track->marks())
    if (m->targetId == subs[1]->getId()) sectionMark = m;
  ASSERT_NE(sectionMark, nullptr);
  turns.steps.push_back([&](HWND dialog) {
    auto* dlg = dynamic_cast<CGoToMarkDlg*>(CWnd::FromHandlePermanent(dialog));
    if (!dlg || !dlg->list()) {
      ADD_FAILURE() << "no list";
      return IDCANCEL;
    }
    EXPECT_EQ(turns.lastTemplate, int(kGoToMarkTemplateId));
    EXPECT_EQ(turns.lastOwner, main->m_hWnd) << "modal over the main window";
    // Nothing chosen: Go to does nothing and the dialog stays.
    dlg->goTo();
    EXPECT_TRUE(::IsWindow(dialog));
    dlg->list()->setFocusLine(sectionMark, kFocusUnknown, FALSE);
    EXPECT_EQ(dlg->list()->getCurrentNode(), sectionMark);
    return kIdMarkGoTo;
  });
  // The band's Go to Mark (Ctrl+G), as the program wires it.
  const SectionCommandHooks saved = sectionCommandHooks();
  SectionCommandHooks hooks = saved;
  hooks.goToMark = runGoToMarkDialog;
  setSectionCommandHooks(hooks);
  // SendMessage returns after the whole dialog has run, so the hooks can be put back right after
  // it.
  band->SendMessage(WM_COMMAND, kCmdGoToMark, 0);
  setSectionCommandHooks(saved);
  EXPECT_EQ(turns.next, 1u);
  EXPECT_EQ(band->currentItem(), subs[1]);
  EXPECT_EQ(track->window(), &trackWindow);
  viewer->DestroyWindow();
  pump();
}

TEST_F(GoToMark, ShowSectionByIdMovesTheBand) {
  CPalvoraViewer* viewer = openViewerWindow(tree.connection);
  ASSERT_NE(viewer, nullptr);
  CDorvelView* band = viewer->view();
  // No step is queued, so a dialog opened here would fail the test in Turns::handle.
  showSectionById(tree.session, subs[0]->getId());
  EXPECT_EQ(band->currentItem(), subs[0]);
  EXPECT_EQ(track->window(), &trackWindow) << "the Track list is not borrowed";
  viewer->DestroyWindow();
  pump();
}

// A mark whose item is not loaded: its path is asked for (request 33) and
// waited for while the dialog's list is still there, not cancelled when
// the dialog goes.
TEST(GoToMarkUnloaded, ThePathIsAskedForBeforeTheListGoes) {
  using namespace tmtest;
  TestApp app;
  tmtest::LoopServer server;
  auto* conn = new CClientConnection(server.session(), "server");
  server.connection = conn;
  auto* session = new CClientSession(conn, nullptr);
  auto* me = new CUser;
  me->setId(1000);
  conn->setCurrentUser(me);
  server.respond = [](const tmtest::Request& r) -> std::vector<Bytes> {
    // Other requests get no reply. The one for a path is answered under its own job id.
    if (r.opcode != 33) return {};
    return {Out().n(r.jobId).n(2).l(4242).bytes()};
  };
  addHitResources();
  CTrackList* track = CTrackList::of(session);
  track->requestList(FALSE);
  // Level 2 and not 0, so that the row passes the dialog's opening filter and can be focused.
  CMarkEntry* mark = markOf(5000, kKindSubject, 2);
  track->addEntry(mark);
  track->onRequestDone();
  Turns turns;
  platformSetModalHandler(Turns::handle, &turns);
  turns.steps.push_back([&](HWND dialog) {
    auto* dlg = dynamic_cast<CGoToMarkDlg*>(CWnd::FromHandlePermanent(dialog));
    if (!dlg || !dlg->list()) return IDCANCEL;
    dlg->list()->setFocusLine(mark, kFocusUnknown, FALSE);
    return kIdMarkGoTo;
  });
  runGoToMarkDialog(nullptr, session);
  server.drain();
  platformSetModalHandler(nullptr, nullptr);
  int asked = 0, cancelled = 0;
  for (const tmtest::Request& r : server.requests) {
    if (r.opcode == 33) {
      ++asked;
      // The first four bytes are the target id with the low byte first: 0x1388 is 5000.
      EXPECT_EQ(r.body, (Bytes{0x88, 0x13, 0, 0, 1}));
    }
    if (r.opcode == 18) ++cancelled;
  }
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(session->busyDepth(), 0);
  CIniFile().writeString(nullptr, "mkfilter", nullptr);
  CGoToMarkDlg::forgetShowFilter();
  delete session;
}

}  // namespace
