// What a user picks in the Search window beside the words (Posted by's
// users and groups, In Section's sections) and how request 7 carries them;
// and two commands of the hit lists: Clear Jewels on a section's or a web
// page's mark, and a user row's Personal Information. Over the loop-back
// server.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "discuss/dorvelwindow.h"
#include "discuss/gotomark.h"
#include "discuss/hitframes.h"
#include "discuss/hitresources.h"
#include "discuss/searchpane.h"
#include "discuss/selectsectiondlg.h"
#include "items/groupitem.h"
#include "items/markentry.h"
#include "items/user.h"
#include "platform/mfc/winapp.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/search.h"
#include "protocol/tracklist.h"
#include "shell/mainwnd.h"
#include "shell/inifile.h"
#include "shell/itemmenu.h"
#include "tests/discuss/treesession.h"
#include "tests/protocol/loopserver.h"

namespace {

using tmtest::Bytes;
using tmtest::Out;

class TestApp : public CWinApp {};

constexpr time_t kPosted = 0x30000000;

// Each dialog gets the next step, which answers the control to press.
struct Steps {
  // Steps are used up in the order pushed. A test compares next with the number it pushed to prove
  // that each dialog really opened, since expectations inside a step that never runs would pass
  // unnoticed.
  std::vector<std::function<int(HWND)>> steps;
  std::vector<int> templates;
  size_t next = 0;
  static int handle(const PlatformModalRequest& request, void* context) {
    auto* self = static_cast<Steps*>(context);
    // The template is noted before anything is checked, so unexpected requests appear in the list
    // too.
    self->templates.push_back(request.templateId);
    // Message boxes, and dialogs beyond the last step, fail the test. The child windows' texts are
    // gathered first so that the failure says what was on screen.
    if (request.kind != kModalDialog || self->next >= self->steps.size()) {
      std::string texts;
      ::EnumChildWindows(
          request.window,
          [](HWND child, LPARAM all) {
            char text[256] = {};
            ::GetWindowTextA(child, text, sizeof text - 1);
            *reinterpret_cast<std::string*>(all) += std::string(text) + "|";
            return TRUE;
          },
          reinterpret_cast<LPARAM>(&texts));
      ADD_FAILURE() << "unexpected " << (request.name ? request.name : "?") << " "
                    << (request.text ? request.text : "") << " " << texts;
      // Some answer must still be given, or the modal call could not return: the first button
      // offered, or cancel when there is none.
      return request.buttonCount > 0 ? request.buttons[0] : IDCANCEL;
    }
    // next moves on before the step runs, so a dialog opened from within a step would get the
    // following one.
    return self->steps[self->next++](request.window);
  }
};

// Reads the rows in the order the box shows them. An LB_ERR count is -1, which skips the loop and
// gives an empty list.
std::vector<std::string> listTexts(HWND box) {
  std::vector<std::string> out;
  const int n = int(::SendMessageA(box, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    // LB_GETTEXT is given no buffer size, so rows read here must stay shorter than 128 characters.
    char text[128] = {};
    ::SendMessageA(box, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
    out.push_back(text);
  }
  return out;
}

// Sends the dialog the notification a clicked button would send, so the handler has finished on
// return. It goes through for a greyed button as well, which is why the tests check
// IsWindowEnabled separately.
void press(HWND dialog, int id) {
  ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(::GetDlgItem(dialog, id)));
}

// Runs real windows over the loop-back server. Modal dialogs are answered by steps, everything
// asked of the server is kept in server.requests, and subs holds Alpha at 0 and Beta at 1. Hooks
// installed here or by a test are global, so TearDown takes them all out again.
class Picks : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop-back server has reset the display for its own window.
    platformAddProgramPictures();
    platformSetModalHandler(Steps::handle, &steps);
    setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
    addHitResources();
    // Never deleted here: an MFC frame window deletes itself once its window is destroyed, which
    // TearDown does.
    main = new CMDIFrameWnd;
    ASSERT_TRUE(main->Create(nullptr, "Main", WS_OVERLAPPEDWINDOW, CRect(0, 0, 800, 600)));
    app.m_pMainWnd = main;
    server.connection = tree.connection;
    subs = tree.addSections(tree.top, {"Alpha", "Beta"}, 110);
    setSearchWindowOpener(searchTargetOf);
  }
  // Also clears hooks that only some tests install. The Posted by test, for one, starts by
  // expecting that no Select User is installed.
  void TearDown() override {
    setSearchWindowOpener(nullptr);
    setMainFrameWindow(nullptr);
    setSelectAuthorsProc(nullptr);
    setHitUserInfoProc(nullptr);
    main->DestroyWindow();
    // Messages left by the destroyed window are handled while the application, the server and the
    // tree still exist.
    pump();
    app.m_pMainWnd = nullptr;
    setSwapWebMenuProc(nullptr);
    platformSetModalHandler(nullptr, nullptr);
    server.connection = nullptr;
  }
  // Empties the queue and returns without waiting for further messages.
  static void pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  // The body of the last request 7.
  Bytes lastSearch() const {
    // Searches from the newest request back, so earlier searches do not matter. With no request 7
    // the body is empty and the comparison with the expected one fails.
    for (auto it = server.requests.rbegin(); it != server.requests.rend(); ++it)
      if (it->opcode == 7) return it->body;
    return {};
  }

  TestApp app;
  CMDIFrameWnd* main = nullptr;
  tmtest::LoopServer server;
  // Built from the server's session, so it must be declared after server; it is then also
  // destroyed before it.
  TreeSession tree{server.session()};
  std::vector<CSectionItem*> subs;
  Steps steps;
};

// --- Posted by and In Section ------------------------------------------------------------------

CObArray* authorsPicked = nullptr;
// Select User as the test answers it: Bob and the Editors, or cancelled.
BOOL pickBobAndEditors(CWnd*, CClientSession*, CObArray* entries) {
  // Kept so that the test can check which array was handed over, not only what ended up in the
  // list box.
  authorsPicked = entries;
  auto* bob = new CUser;
  bob->setId(1001);
  bob->name.first = "Bob";
  bob->name.last = "Jones";
  auto* editors = new CGroupItem;
  editors->setId(1100);
  editors->name = "Editors";
  for (CItem* item : {static_cast<CItem*>(bob), static_cast<CItem*>(editors)}) {
    // The array stores bare pointers, so a reference is counted for each entry it holds.
    CItem::addRef(item);
    entries->Add(item);
  }
  return TRUE;
}

TEST_F(Picks, PostedByAndInSectionReachTheSearchRequest) {
  CSearchFrame* frame = openSearchWindow(tree.session);
  ASSERT_NE(frame, nullptr);
  pump();
  CSearchPane& pane = frame->searchPane();
  HWND authors = ::GetDlgItem(pane.m_hWnd, int(kIdAuthors));
  HWND sections = ::GetDlgItem(pane.m_hWnd, int(kIdSectionList));

  // Without Select User installed Posted by is greyed; with it, the picked
  // users and groups are listed in their order.
  {
    CCmdUI ui;
    ui.m_nID = kIdPostedBy;
    ui.m_pOther = CWnd::FromHandle(::GetDlgItem(pane.m_hWnd, int(kIdPostedBy)));
    // The update is sent directly instead of waiting for idle time; m_pOther is the control that
    // the handler's Enable acts on.
    pane.OnCmdMsg(kIdPostedBy, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    EXPECT_FALSE(::IsWindowEnabled(ui.m_pOther->m_hWnd));
    setSelectAuthorsProc(pickBobAndEditors);
    pane.OnCmdMsg(kIdPostedBy, CN_UPDATE_COMMAND_UI, &ui, nullptr);
    EXPECT_TRUE(::IsWindowEnabled(ui.m_pOther->m_hWnd));
  }
  pane.OnPostedBy();
  EXPECT_EQ(authorsPicked, &pane.authors());
  // The expected text comes from the same format call, so this checks that the list uses form 7 of
  // the name, whatever its wording.
  CUser bobName;
  bobName.name.first = "Bob";
  bobName.name.last = "Jones";
  EXPECT_EQ(listTexts(authors), (std::vector<std::string>{std::string(bobName.name.format(7)), "Editors"}));

  // In Section: Beta added (twice: kept once), Alpha added then removed.
  steps.steps.push_back([&](HWND dialog) {
    // FromHandlePermanent finds only an existing window object and makes no temporary one, so the
    // cast gives null for any other kind of dialog.
    auto* dlg = dynamic_cast<CSelectSectionDlg*>(CWnd::FromHandlePermanent(dialog));
    if (!dlg || !dlg->tree()) {
      ADD_FAILURE() << "no tree";
      return IDCANCEL;
    }
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, kIdSectionRemove)));
    dlg->tree()->setFocusLine(subs[1], kFocusUnknown, FALSE);
    press(dialog, kIdSectionAdd);
    press(dialog, kIdSectionAdd);
    dlg->tree()->setFocusLine(subs[0], kFocusUnknown, FALSE);
    press(dialog, kIdSectionAdd);
    HWND chosen = ::GetDlgItem(dialog, kIdSectionChosen);
    // Three presses leave two rows: Beta's second press added nothing.
    EXPECT_EQ(listTexts(chosen), (std::vector<std::string>{"Beta", "Alpha"}));
    ::SendMessageA(chosen, LB_SETCURSEL, 1, 0);
    ::SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(kIdSectionChosen, LBN_SELCHANGE), LPARAM(chosen));
    // LB_SETCURSEL sends no notification of its own, so LBN_SELCHANGE is sent by hand for Remove
    // to notice the selection.
    EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, kIdSectionRemove)));
    press(dialog, kIdSectionRemove);
    EXPECT_EQ(listTexts(chosen), (std::vector<std::string>{"Beta"}));
    // Beta is still listed, but the selected row went, so Remove has nothing to act on.
    EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, kIdSectionRemove)));
    return IDOK;
  });
  // Opened again and cancelled: what was chosen stays.
  steps.steps.push_back([&](HWND dialog) {
    auto* dlg = dynamic_cast<CSelectSectionDlg*>(CWnd::FromHandlePermanent(dialog));
    EXPECT_EQ(listTexts(::GetDlgItem(dialog, kIdSectionChosen)), (std::vector<std::string>{"Beta"}));
    if (dlg && dlg->tree()) {
      dlg->tree()->setFocusLine(subs[0], kFocusUnknown, FALSE);
      press(dialog, kIdSectionAdd);
    }
    // Alpha was just added in the dialog; cancelling must keep it out of the pane's list.
    return IDCANCEL;
  });
  // The dialog is modal, so the whole first step runs inside this call.
  pane.OnInSection();
  EXPECT_EQ(listTexts(sections), (std::vector<std::string>{"Beta"}));
  pane.OnInSection();
  EXPECT_EQ(steps.next, 2u);
  EXPECT_EQ(steps.templates, (std::vector<int>{int(kSelectSectionTemplateId), int(kSelectSectionTemplateId)}));
  EXPECT_EQ(listTexts(sections), (std::vector<std::string>{"Beta"}));

  // Start: the body names Bob among the users, the Editors among the
  // groups and Beta among the sections.
  ::SetDlgItemTextA(pane.m_hWnd, int(kIdSearchText), "welcome");
  pane.OnStart();
  // The same builder makes the expected body from ids set by hand. The comparison therefore proves
  // which picks reach the request, not that the byte layout is right.
  SearchForm form;
  form.text = "welcome";
  form.userIds = {1001};
  form.groupIds = {1100};
  form.sectionIds = {subs[1]->getId()};
  CFlat expected;
  CString message;
  ASSERT_EQ(buildSearchBody(form, searchHitLimit(), expected, message), SearchCheck::kOk);
  const BYTE* p = expected.getBuffer();
  EXPECT_EQ(lastSearch(), Bytes(p, p + expected.getSize()));
  frame->DestroyWindow();
  pump();
}

// --- Clear Jewels --------------------------------------------------------------------------------

class Jewels : public Picks {
 protected:
  void SetUp() override {
    Picks::SetUp();
    track = CTrackList::of(tree.session);
    track->requestList(FALSE);
    sectionMark = markOf(subs[1]->getId(), kKindSection);
    subjectMark = markOf(5000, kKindSubject);
    webMark = new CWebMarkEntry("http://a.example/", "A page", CTime(kPosted));
    // The activity level shows on the main window.
    setMainFrameWindow(main->m_hWnd);
    for (CMarkEntry* m : {sectionMark, subjectMark, static_cast<CMarkEntry*>(webMark)}) {
      // Only the section's and the web page's marks start with a jewel, so only these two count
      // towards the activity level.
      if (m != subjectMark) m->setNew();
      track->addEntry(m);
    }
    track->onRequestDone();
    // The level is worked out once all three marks are in the list.
    track->recomputeActivityLevel();
  }
  CMarkEntry* markOf(DWORD target, BYTE kind) {
    auto* m = new CMarkEntry;
    m->targetId = target;
    m->targetKind = kind;
    m->sectionId = 100;
    m->text1 = "Dorvel";
    m->setMarkLevel(2);
    return m;
  }
  // What the list's update handler answers for Clear Jewels.
  static BOOL enabled(CHits& list) {
    struct Recorder : CCmdUI {
      // Starts as FALSE, so a command that no handler updates reads as greyed. Enable is
      // overridden to note the answer without touching a control.
      BOOL on = FALSE;
      void Enable(BOOL e = TRUE) override { on = e; }
    } recorder;
    recorder.m_nID = CHits::kCmdClearJewels;
    list.OnCmdMsg(CHits::kCmdClearJewels, CN_UPDATE_COMMAND_UI, &recorder, nullptr);
    return recorder.on;
  }

  CTrackList* track = nullptr;
  CMarkEntry* sectionMark = nullptr;
  CMarkEntry* subjectMark = nullptr;
  CWebMarkEntry* webMark = nullptr;
};

TEST_F(Jewels, OnASectionsMarkOrAWebMarkOnly) {
  // Beta has a new posting.
  subs[1]->setNew();
  CItem* box = subs[1]->getFirstChild();
  box->setNew();
  steps.steps.push_back([&](HWND dialog) {
    auto* dlg = dynamic_cast<CGoToMarkDlg*>(CWnd::FromHandlePermanent(dialog));
    if (!dlg || !dlg->list()) {
      ADD_FAILURE() << "no list";
      return IDCANCEL;
    }
    CMarkedItemsWnd& list = *dlg->list();
    struct Row {
      CMarkEntry* mark;
      BOOL offered;
    } rows[] = {{subjectMark, FALSE}, {sectionMark, TRUE}, {webMark, TRUE}};
    // Given a jewel first, so that the refusal below is due to the kind of mark and not to there
    // being nothing to clear.
    subjectMark->setNew();
    for (const Row& r : rows) {
      list.setFocusLine(r.mark, kFocusUnknown, FALSE);
      EXPECT_EQ(enabled(list), r.offered) << r.mark->getTitle();
      // A new menu for each row, so commands added for the row before cannot be found again.
      CItemMenu menu;
      list.fillHitMenu(menu, r.mark);
      // GetMenuState answers -1 for a command the menu does not contain, so this tests presence,
      // not greying.
      EXPECT_EQ(::GetMenuState(menu.m_hMenu, CHits::kCmdClearJewels, MF_BYCOMMAND) != UINT(-1), r.offered)
          << r.mark->getTitle();
    }
    // The section's mark: its postings are read, its jewel goes, and the
    // command is greyed after.
    subjectMark->clearNew();
    // The subject's mark has level 2 as well and was cleared just before, so it cannot hold the
    // level at 2 later. From here the level goes from 2 to 3 as the section's mark is read, then
    // to quiet after the web mark.
    EXPECT_EQ(track->getActivityLevel(), 2) << "the section's mark";
    list.setFocusLine(sectionMark, kFocusUnknown, FALSE);
    list.SendMessage(WM_COMMAND, CHits::kCmdClearJewels, 0);
    EXPECT_FALSE(box->isNew());
    EXPECT_FALSE(sectionMark->isNew());
    // The focus is still on the section's mark, which no longer has a jewel.
    EXPECT_FALSE(enabled(list));
    EXPECT_EQ(track->getActivityLevel(), 3) << "the web mark's level is left";
    // The web mark: read here, nothing asked of the server.
    const size_t asked = server.requests.size();
    list.setFocusLine(webMark, kFocusUnknown, FALSE);
    list.SendMessage(WM_COMMAND, CHits::kCmdClearJewels, 0);
    EXPECT_FALSE(webMark->isNew());
    EXPECT_EQ(server.requests.size(), asked);
    EXPECT_EQ(track->getActivityLevel(), CTrackList::kQuietLevel);
    return IDCANCEL;
  });
  runGoToMarkDialog(main, tree.session);
  // All the checks above sit inside the step, so this makes sure it ran.
  EXPECT_EQ(steps.next, 1u);
}

// --- a user row ----------------------------------------------------------------------------------

std::vector<std::string> infoShown;
// Turns the user into text during the call, so no pointer to the record is kept.
void recordInfo(CWnd*, CClientSession*, CUser* user) {
  infoShown.push_back(std::to_string(user->getId()) + " " + std::string(user->name.first) + " " +
                      std::string(user->department));
}

TEST_F(Picks, AUserRowOpensThatUsersPersonalInformation) {
  infoShown.clear();
  setHitUserInfoProc(recordInfo);
  // Only request 2 gets a reply; any other gets none.
  server.respond = [](const tmtest::Request& r) -> std::vector<Bytes> {
    if (r.opcode != 2) return {};
    Out record;
    // The reply carries the request's own job id, and the last name comes before the first. The
    // callback's text then reads "1002 Carl Printing".
    record.n(r.jobId).w(3).b(12).l(1002).l(0).t(kPosted).l(0).s("Smith").s("Carl").s("");
    record.s("Printing");
    for (int i = 0; i < 8; ++i) record.s("");
    record.t(kPosted);
    return {record.bytes()};
  };
  CSearchFrame* frame = openSearchWindow(tree.session);
  ASSERT_NE(frame, nullptr);
  pump();
  CSearchHits* hits = frame->searchHits();
  // Nothing is pumped before the next check, so the fetch and the callback must both be finished
  // when this returns.
  hits->showUserInfo(1002);
  ASSERT_EQ(infoShown.size(), 1u);
  EXPECT_EQ(infoShown[0], "1002 Carl Printing") << "the user's own record, fetched whole";
  ASSERT_FALSE(server.requests.empty());
  EXPECT_EQ(server.requests.back().opcode, 2);
  // An outside user sees no one's details.
  tree.connection->currentUser()->option40 = TRUE;
  // The same user is asked for again; the count staying at 1 shows that the callback was not
  // reached.
  hits->showUserInfo(1002);
  EXPECT_EQ(infoShown.size(), 1u);
  frame->DestroyWindow();
  pump();
}

}  // namespace
