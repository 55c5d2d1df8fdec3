// The section administration dialogs logged on to the server double with a
// small tree whose sections carry rights lists at two levels.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "admin/admincommands.h"
#include "admin/groupdialogs.h"
#include "admin/managegroupsdlg.h"
#include "admin/manageserversdlg.h"
#include "admin/permissionsdlg.h"
#include "connect/panelids.h"
#include "admin/sectionprops.h"
#include "shell/flat.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "platform/ui/modalhook.h"
#include "protocol/connection.h"
#include "protocol/job.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

// Cuts the last two components from the double's path and appends the fixture's place. With
// "/src/tests/peer/double" the first cut leaves "/src/tests/peer" and the second "/src/tests".
// Only forward slashes are looked for, so the macro has to be spelled with them.
std::string fixturePath() {
  // Beside the double: tests/peer/ -> tests/admin/fixtures/.
  std::string peer = TESMARIN_PEER_SERVER;
  peer = peer.substr(0, peer.rfind('/'));
  return peer.substr(0, peer.rfind('/')) + "/admin/fixtures/sections_dorvel.json";
}

// Answers in the user's place whenever the platform would open something modal. Message boxes are
// logged and get boxAnswer; other requests go to onDialog, which drives the dialog through
// r.window and returns the id it closes with. A dialog no test expected is cancelled, so it cannot
// hang the run.
struct Modal {
  std::function<int(const PlatformModalRequest&)> onDialog;
  std::function<void(const PlatformModalRequest&)> onBox;
  std::vector<std::string> boxes;
  int boxAnswer = IDOK;
  // Static because it is registered as a plain function; the Modal it serves comes back through
  // the context pointer.
  static int handler(const PlatformModalRequest& r, void* context) {
    auto* self = static_cast<Modal*>(context);
    if (r.kind == kModalMessageBox) {
      // Logged before onBox runs, so a callback already finds its own text last in boxes. A null
      // text is stored as an empty string.
      self->boxes.push_back(r.text ? r.text : "");
      if (self->onBox) self->onBox(r);
      return self->boxAnswer;
    }
    return self->onDialog ? self->onDialog(r) : IDCANCEL;
  }
};

// A missing control reads as "" just like an empty one, so expecting "" does not prove that the
// control exists. Text beyond 1023 characters is cut.
std::string textOf(HWND dialog, int id) {
  char buf[1024] = {0};
  GetDlgItemTextA(dialog, id, buf, sizeof buf);
  return buf;
}

class SectionsE2E : public conntest::LogonE2ETest {
 protected:
  SectionsE2E() : LogonE2ETest("tesmarin-sections", fixturePath()) {}

  // The handler goes in before the logon, so that anything modal during the logon is answered too.
  // session stays null when the logon is skipped or fails, and TearDown relies on that.
  void SetUp() override {
    LogonE2ETest::SetUp();
    // A fatal failure in the base SetUp only returns from that function; without this check the
    // logon would go on against a peer that may not be running.
    if (IsSkipped() || HasFatalFailure()) return;
    platformSetModalHandler(Modal::handler, &modal);
    session = logOn(outcome);
    ASSERT_NE(session, nullptr);
  }
  // The session ends while the handler is still in place, so a box raised on the way out is still
  // answered. The handler is then taken out because it points into this fixture's modal member. A
  // test that ends the session itself must null the pointer, or it would be ended twice here.
  void TearDown() override {
    if (session) end(session);
    platformSetModalHandler(nullptr, nullptr);
    LogonE2ETest::TearDown();
  }

  conntest::LogonOutcome outcome;
  CClientSession* session = nullptr;
  Modal modal;
};

TEST_F(SectionsE2E, PermissionsShowOwnRightsAndManagersUpTheTree) {
  CItem* inner = load(session, 110);
  CItem* own = load(session, 130);
  ASSERT_NE(inner, nullptr);
  ASSERT_NE(own, nullptr);
  struct Seen {
    std::vector<std::string> rights;
    std::string managers;
  };
  // Opens the dialog for one section and copies its texts out while it exists, since the controls
  // are gone once runPermissions returns. The callback refers to this call's locals, so it is good
  // only until run returns; the next call installs a new one before it opens anything.
  auto run = [&](CItem* section) {
    Seen seen;
    modal.onDialog = [&](const PlatformModalRequest& r) {
      if (r.templateId != int(kPermissionsTemplateId)) return IDCANCEL;
      for (int id : {CPermissionsDlg::kSeeId, CPermissionsDlg::kReadId, CPermissionsDlg::kPostId,
                     CPermissionsDlg::kDeleteId, CPermissionsDlg::kBypassId, CPermissionsDlg::kManageId})
        seen.rights.push_back(textOf(r.window, id));
      seen.managers = textOf(r.window, CPermissionsDlg::kManagersId);
      return int(CPermissionsDlg::kCloseId);
    };
    runPermissions(nullptr, section, session);
    return seen;
  };
  CUser carl;
  // The expected name is built with displayName, as the format of names is not what is tested
  // here.
  carl.name.last = "Smith";
  carl.name.first = "Carl";
  // Inner's own manager first; Bob, who manages the parent, has no manage right here and is left out;
  // the parent's group comes after.
  Seen a = run(inner);
  EXPECT_EQ(a.rights, (std::vector<std::string>{"Yes", "Yes", "Yes", "Yes", "Yes", "Yes"}));
  EXPECT_EQ(a.managers, std::string(LPCSTR(carl.displayName(8))) + ", Editors");
  // A section whose word lacks the manage bit asks no further level.
  Seen b = run(own);
  // The first three rights are granted and the last three refused. Manage is among the refused,
  // which is why the managers line below has to be empty.
  EXPECT_EQ(b.rights, (std::vector<std::string>{"Yes", "Yes", "Yes", "No", "No", "No"}));
  EXPECT_EQ(b.managers, "");
}

// The hex of request 37's body for a section, as the double records it.
std::string rightsHex(const std::string& events) {
  // The key has to match the double's event text to the space; a change in how it prints events
  // would look here like a request never sent.
  const std::string key = "\"event\": \"rights\", \"body\": \"";
  // Searches from the end, so the latest rights request wins. With none recorded the result is "",
  // which the tests use both to wait for a request and to show that none was sent.
  const size_t at = events.rfind(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return events.substr(from, events.find('"', from) - from);
}

// Two lowercase digits a byte, high half first, the same form as the double's record, so the two
// strings can be compared directly. Byte 0x6e gives "6e".
std::string hexOf(CFlat& f) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const BYTE* b = static_cast<const BYTE*>(f.getBuffer());
  for (DWORD i = 0; i < f.getSize(); ++i) {
    out += digits[b[i] >> 4];
    out += digits[b[i] & 15];
  }
  return out;
}

// LB_GETTEXT is given no buffer size, so rows must stay below 256 characters. A count of 0 or
// LB_ERR skips the loop, and a missing list therefore reads as an empty one.
std::vector<std::string> listRows(HWND list) {
  std::vector<std::string> out;
  const int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[256] = {0};
    SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    out.push_back(buf);
  }
  return out;
}

// Clicks through the rights list, keeps the request the page would build from the result, and
// checks that OK sends those very bytes. It edits Bob's row only; Carl's stays as loaded.
TEST_F(SectionsE2E, SecurityPageReadsTheRightsTogglesWithTheirNeedsAndSendsThemBack) {
  auto* inner = dynamic_cast<CSectionItem*>(load(session, 110));
  ASSERT_NE(inner, nullptr);
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, inner);
  ASSERT_TRUE(dlg->show(FALSE));
  EXPECT_EQ(dlg->tabCount(), 6);
  dlg->showPanel(CSectionPropertiesDlg::kSecurity);
  CSectionRightsPage& page = dlg->rights;
  // The rights are read when the panel is first shown, so the list means nothing before showPanel.
  // The assertion stops the test from clicking in an empty list.
  ASSERT_TRUE(page.loaded());
  CRightsListBox& list = page.list();
  ASSERT_EQ(list.rowCount(), 2);
  CUser carl, bob;
  carl.name.last = "Smith";
  carl.name.first = "Carl";
  bob.name.last = "Jones";
  bob.name.first = "Bob";
  EXPECT_EQ(listRows(list.m_hWnd), (std::vector<std::string>{std::string(LPCSTR(carl.displayName(7))),
                                                              std::string(LPCSTR(bob.displayName(7)))}));
  // Bob (row 1) reads and posts: managing needs every other right; unreading drops delete and manage.
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.check(1, c), c == 1 || c == 2) << c;
  list.clickAt(1, list.columnX(5) + 3);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.check(1, c), 1) << c;
  list.clickAt(1, list.columnX(1) + 3);
  // Columns follow the order see, read, post, delete, bypass, manage. Starting from all six,
  // taking away read (1) also takes delete (3) and manage (5), while see (0), post (2) and bypass
  // (4) stay.
  const int afterUnread[6] = {1, 0, 1, 0, 1, 0};
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.check(1, c), afterUnread[c]) << c;
  // A click between two cells toggles nothing; clearing "Can see" clears the rest.
  list.clickAt(1, list.columnX(0) + CCheckListBox::kCell + 2);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.check(1, c), afterUnread[c]) << c;
  list.clickAt(1, list.columnX(0) + 1);
  for (int c = 0; c < 6; ++c) EXPECT_EQ(list.check(1, c), 0) << c;
  list.clickAt(1, list.columnX(2) + 1);
  // Built while the page still exists, because OnOK destroys it. No rights may be clicked after
  // this point, or the bytes sent would differ from the ones kept here.
  CFlat expected(64, 64);
  page.buildRequest(expected);
  // The general tab's name loses a colon as it is typed.
  dlg->showPanel(CSectionPropertiesDlg::kGeneral);
  HWND general = dlg->general.m_hWnd;
  {
    // The icon preview, 32 pixels square at 38 x 41 dialog units, is clear of Select.
    RECT select;
    GetWindowRect(GetDlgItem(general, CSectionGeneralPage::kSelectId), &select);
    // GetWindowRect answers in screen coordinates; the preview's rectangle is relative to the
    // page. The count is 2 because a RECT is mapped as two points.
    MapWindowPoints(nullptr, general, reinterpret_cast<POINT*>(&select), 2);
    const LONG units = GetDialogBaseUnits();
    // A dialog unit is a quarter of the base width and an eighth of the base height. With base
    // units of 8 by 16 the corner lies at 8 * 38 / 4 = 76 and 16 * 41 / 8 = 82. Multiplying first
    // keeps the integer division from dropping the fraction early.
    const int x = LOWORD(units) * 38 / 4, y = HIWORD(units) * 41 / 8;
    const RECT preview{x, y, x + 32, y + 32};
    RECT both;
    EXPECT_FALSE(IntersectRect(&both, &select, &preview));
  }
  // Setting the text notifies the page just as typing does, so the filter runs at once: the colon
  // goes, the rest stays, and one message is shown.
  SetDlgItemTextA(general, CSectionGeneralPage::kNameId, "In:ner");
  EXPECT_EQ(textOf(general, CSectionGeneralPage::kNameId), "Inner");
  ASSERT_EQ(modal.boxes.size(), 1u);
  EXPECT_EQ(modal.boxes[0], "You have added an invalid character to this name.");
  dlg->OnOK();  // the dialog is gone now
  // The double records a request some time after it is sent, so messages are pumped until it turns
  // up instead of looking once.
  pumpUntil([&] { return !rightsHex(peer.events()).empty(); });
  // The body opens with the section id as a little-endian u32: 110 is 0x6e, hence the leading
  // 6e000000 checked next.
  EXPECT_EQ(rightsHex(peer.events()), hexOf(expected));
  // Section 110, inheriting: Carl with all six, Bob with see, read and post.
  EXPECT_EQ(hexOf(expected).substr(0, 8), "6e000000");
  EXPECT_NE(peer.events().find("\"event\": \"update\", \"id\": 110"), std::string::npos);
}

// OK while the Security tab's click still waits for the member list (a
// server that does not answer request 38): the dialog goes at once and its
// wait ends with it, instead of running out (which would end the session)
// and then going on with the freed dialog.
TEST_F(SectionsE2E, OkWhileTheSecurityTabWaitsClosesTheDialogAndEndsItsWait) {
  auto* inner = dynamic_cast<CSectionItem*>(load(session, 110));
  ASSERT_NE(inner, nullptr);
  // rfind with position 0 tests for a prefix. If the double did not accept the stall, the wait
  // would simply be answered and the test would prove nothing.
  ASSERT_EQ(peer.control("script stall 38").rfind("OK", 0), 0u);
  // The timeout is shared by all requests, so the old value is put back as soon as the click
  // returns.
  const DWORD savedTimeout = requestTimeoutMs;
  requestTimeoutMs = 4000;
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, inner);
  ASSERT_TRUE(dlg->show(FALSE));
  const HWND sheet = dlg->m_hWnd;
  const POINT* tab = dlg->tabShape(CSectionPropertiesDlg::kSecurity);
  // A point inside the tab: halfway between its corners 1 and 2 across, halfway between corners 0
  // and 1 down.
  const LPARAM at = MAKELPARAM((tab[1].x + tab[2].x) / 2, (tab[0].y + tab[1].y) / 2);
  // Enter on the sheet, handled while the click below waits for its reply.
  PostMessageA(sheet, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  // Goes straight to the window procedure and does not return until the tab's wait is over. The
  // IDOK posted above is still queued then and is handled by the message loop inside that wait, so
  // it has to be posted first. dlg may not be touched afterwards; the saved window handle is used
  // instead.
  SendMessageA(sheet, WM_LBUTTONDOWN, MK_LBUTTON, at);
  requestTimeoutMs = savedTimeout;
  EXPECT_FALSE(IsWindow(sheet));
  EXPECT_TRUE(isOpenSession(session));
  EXPECT_FALSE(session->isClosing());
  // What OK sends went: the section's record, and no rights it never read.
  pumpUntil([&] { return peer.events().find("\"event\": \"update\", \"id\": 110") != std::string::npos; });
  EXPECT_NE(peer.events().find("\"event\": \"update\", \"id\": 110"), std::string::npos);
  // Looked at after the update has arrived, so the absence is not just a request that had no time
  // to be sent.
  EXPECT_EQ(rightsHex(peer.events()), "");
}

// A page's question belongs to the dialog: while it is open the dialog is
// disabled, so its OK cannot run again under it.
TEST_F(SectionsE2E, APageQuestionIsOwnedByTheDialogAndDisablesIt) {
  auto* top = dynamic_cast<CSectionItem*>(load(session, 100));
  ASSERT_NE(top, nullptr);
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, top);
  ASSERT_TRUE(dlg->show(FALSE));
  const HWND sheet = dlg->m_hWnd;
  // The top section's rights go to everyone: OK asks first.
  dlg->showPanel(CSectionPropertiesDlg::kSecurity);
  HWND owner = nullptr;
  BOOL sheetEnabled = TRUE;
  // Owner and enabled state are taken while the box is open; after it closes the dialog is enabled
  // again and there is nothing left to see.
  modal.onBox = [&](const PlatformModalRequest& r) {
    owner = GetWindow(r.window, GW_OWNER);
    sheetEnabled = IsWindowEnabled(sheet);
  };
  // No keeps the dialog open, which lets the test go on using dlg and close it with OnCancel.
  modal.boxAnswer = IDNO;
  dlg->OnOK();
  // The callback refers to this test's locals and would outlive them in the fixture.
  modal.onBox = nullptr;
  ASSERT_EQ(modal.boxes.size(), 1u);
  EXPECT_EQ(owner, sheet);
  EXPECT_FALSE(sheetEnabled);
  EXPECT_TRUE(IsWindowEnabled(sheet));
  EXPECT_TRUE(IsWindow(sheet));
  dlg->OnCancel();
}

// The session's end takes the dialog with it, and the dialog lets go of
// the section before the session's items go.
TEST_F(SectionsE2E, TheSessionsEndClosesTheDialog) {
  auto* inner = dynamic_cast<CSectionItem*>(load(session, 110));
  ASSERT_NE(inner, nullptr);
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, inner);
  ASSERT_TRUE(dlg->show(FALSE));
  const HWND sheet = dlg->m_hWnd;
  dlg->showPanel(CSectionPropertiesDlg::kSecurity);
  end(session);
  // Keeps TearDown from ending the same session again. dlg is not used from here on either; the
  // handle saved earlier tells whether the window is gone.
  session = nullptr;
  EXPECT_FALSE(IsWindow(sheet));
}

TEST_F(SectionsE2E, PurgeRangeAndTheQuestionForEveryoneStopOk) {
  auto* top = dynamic_cast<CSectionItem*>(load(session, 100));
  ASSERT_NE(top, nullptr);
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, top);
  ASSERT_TRUE(dlg->show(FALSE));
  dlg->showPanel(CSectionPropertiesDlg::kPurge);
  HWND purge = dlg->purge.m_hWnd;
  // The fixture purges bulletins after 30 days and keeps conversations.
  EXPECT_EQ(SendDlgItemMessageA(purge, CSectionPurgePage::kBulletinsId, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(textOf(purge, CSectionPurgePage::kBulletinDaysId), "30");
  EXPECT_EQ(SendDlgItemMessageA(purge, CSectionPurgePage::kConversationsId, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  // Conversation purging has to be on, as its day count is the value being tried.
  SendDlgItemMessageA(purge, CSectionPurgePage::kConversationsId, BM_SETCHECK, BST_CHECKED, 0);
  // 0 and 366 are the nearest values outside the accepted 1 to 365, and -4 covers a sign.
  for (const char* bad : {"0", "366", "-4"}) {
    SetDlgItemTextA(purge, CSectionPurgePage::kConversationDaysId, bad);
    // Emptied each round, so that the comparison sees this attempt's message and no earlier one.
    modal.boxes.clear();
    dlg->OnOK();
    ASSERT_TRUE(IsWindow(dlg->m_hWnd)) << bad;
    EXPECT_EQ(modal.boxes, (std::vector<std::string>{"Purge value must be between 1 and 365 days."})) << bad;
  }
  // The upper limit itself must pass. If it were refused, the OKs below would stop at the purge
  // message and never reach the question about everyone.
  SetDlgItemTextA(purge, CSectionPurgePage::kConversationDaysId, "365");
  // The top section has no parent: its rights go to everyone, and No stops OK.
  dlg->showPanel(CSectionPropertiesDlg::kSecurity);
  HWND security = dlg->rights.m_hWnd;
  EXPECT_EQ(SendDlgItemMessageA(security, CSectionRightsPage::kEveryoneId, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(security, CSectionRightsPage::kParentOnlyId)));
  struct Case {
    std::vector<int> boxes;
    const char* question;
  };
  // The strongest right checked picks the question: manage (5), then delete (3), then a general
  // one for anything else. With no box checked the question turns round and speaks of shutting
  // everyone out.
  const Case cases[] = {
      {{0, 5}, "Do you want to grant section management rights to ALL users of this server?"},
      {{0, 3}, "Do you want to grant deletion rights to ALL users of this server?"},
      {{0}, "Do you want ALL users of this server to have the rights specified in the checkboxes on the bottom of "
            "the dialog?"},
      {{}, "Do you want ALL users of this server except those listed in the dialog restricted from accessing this "
           "section?"},
  };
  modal.boxAnswer = IDNO;
  for (const Case& c : cases) {
    // Starts each case from no boxes. BM_SETCHECK sends no click notification, so the page does
    // not add or drop dependent rights and the boxes are exactly those in the case.
    for (int i = 0; i < 6; ++i)
      SendDlgItemMessageA(security, CSectionRightsPage::kFirstBoxId + i, BM_SETCHECK, BST_UNCHECKED, 0);
    for (int i : c.boxes)
      SendDlgItemMessageA(security, CSectionRightsPage::kFirstBoxId + i, BM_SETCHECK, BST_CHECKED, 0);
    modal.boxes.clear();
    dlg->OnOK();
    ASSERT_TRUE(IsWindow(dlg->m_hWnd));
    EXPECT_EQ(modal.boxes, (std::vector<std::string>{c.question}));
  }
  // Four refusals in a row have sent nothing. The boxes are still those of the last case, so the
  // Yes that follows goes out with none checked.
  EXPECT_EQ(rightsHex(peer.events()), "");
  modal.boxAnswer = IDYES;
  dlg->OnOK();
  pumpUntil([&] { return !rightsHex(peer.events()).empty(); });
  // No box checked, to everyone: word 0, Everyone (id 2) listed among the groups with it.
  const std::string body = rightsHex(peer.events());
  // Little-endian throughout: 64000000 is section 100, 0000 the word for everyone, and 0200 a
  // count of 2.
  EXPECT_EQ(body.substr(0, 16), "6400000000000200");
  // Group id 2 as a u32, then its rights word of 0.
  EXPECT_NE(body.find("020000000000"), std::string::npos);
  EXPECT_NE(peer.events().find("\"event\": \"update\", \"id\": 100"), std::string::npos);
}

TEST_F(SectionsE2E, PublishAndSubscribePagesReadAndSendReplication) {
  auto* top = dynamic_cast<CSectionItem*>(load(session, 100));
  auto* own = dynamic_cast<CSectionItem*>(load(session, 130));
  auto* inner = dynamic_cast<CSectionItem*>(load(session, 110));
  ASSERT_TRUE(top && own && inner);
  auto* dlg = new CSectionPropertiesDlg(nullptr, session, top);
  ASSERT_TRUE(dlg->show(FALSE));
  dlg->showPanel(CSectionPropertiesDlg::kPublish);
  CSectionPublishPage& publish = dlg->publish;
  // The rows loaded from the server show names cut short, the server's to 8 characters and the
  // section's to 10. The row rewritten by the rejection below shows both in full.
  EXPECT_EQ(listRows(publish.list().m_hWnd),
            (std::vector<std::string>{"EASTERNM:Announceme(pending)", "WEST:News"}));
  publish.list().SetCurSel(0);
  publish.OnReject();
  EXPECT_EQ(listRows(publish.list().m_hWnd)[0], "EASTERNMOST:Announcements(rejected)");
  dlg->showPanel(CSectionPropertiesDlg::kSubscribe);
  EXPECT_FALSE(dlg->subscription.hasSubscription());
  dlg->OnOK();
  // The snapshot below is also searched for 117, so this relies on the rejection being recorded no
  // later than 109.
  pumpUntil([&] { return peer.events().find("\"sub\": 109") != std::string::npos; });
  const std::string events = peer.events();
  EXPECT_NE(events.find("\"sub\": 117, \"id\": 5001"), std::string::npos);
  // The entry from WEST was left alone, so nothing may be sent about it.
  EXPECT_EQ(events.find("\"sub\": 117, \"id\": 5002"), std::string::npos);
  EXPECT_NE(events.find("\"sub\": 109, \"section\": 100, \"nonce_job\": 0"), std::string::npos);
  // A replica shows where it comes from.
  auto* second = new CSectionPropertiesDlg(nullptr, session, inner);
  ASSERT_TRUE(second->show(FALSE));
  second->showPanel(CSectionPropertiesDlg::kSubscribe);
  EXPECT_TRUE(second->subscription.hasSubscription());
  EXPECT_EQ(textOf(second->subscription.m_hWnd, CSectionSubscriptionPage::kServerId), "EAST");
  second->OnCancel();
  (void)own;
}

TEST_F(SectionsE2E, NewSubsectionWithoutItsSecurityTabGetsDefaultRights) {
  CItem* inner = load(session, 110);
  ASSERT_NE(inner, nullptr);
  auto* dlg = new CNewSectionDlg(nullptr, session, inner);
  ASSERT_TRUE(dlg->show(FALSE));
  char caption[64] = {0};
  GetWindowTextA(dlg->m_hWnd, caption, sizeof caption);
  EXPECT_STREQ(caption, "New Subsection");
  HWND general = dlg->general.m_hWnd;
  modal.boxes.clear();
  // With no name yet, OK is refused and the dialog stays, so the same object can be filled in and
  // used again.
  dlg->OnOK();
  EXPECT_EQ(modal.boxes, (std::vector<std::string>{"You must specify a section name."}));
  SetDlgItemTextA(general, CSectionGeneralPage::kNameId, "  Fresh  ");
  dlg->OnOK();
  pumpUntil([&] { return !rightsHex(peer.events()).empty(); });
  const std::string events = peer.events();
  EXPECT_NE(events.find("\"event\": \"posted\""), std::string::npos);
  // u32 new id, 61910, one user, no group, the creator (Ann, 1000) with all six rights.
  const std::string body = rightsHex(events);
  // 32 digits are 16 bytes: 4 for the section id, 2 for the word, 2 and 2 for the user and group
  // counts, then 4 for the user id and 2 for the rights.
  ASSERT_EQ(body.size(), 32u);
  // The first 8 digits are skipped because the server hands out the new id. Of the rest, d6f1 is
  // 0xf1d6 or 61910, 0100 one user, 0000 no group, and e8030000 is 0x3e8 or 1000.
  EXPECT_EQ(body.substr(8), "d6f101000000e8030000d601");
}

TEST_F(SectionsE2E, ManageServersKeepsPartnersWithPasskeysOverNonces) {
  std::vector<std::string> rows;
  BOOL eastHigh = FALSE, oddEmpty = FALSE, westStays = FALSE;
  modal.boxAnswer = IDYES;
  // The whole session with the dialog runs inside this callback. Since it returns an int, the
  // ASSERT macros cannot be used in it; findings are kept in the outer variables or checked with
  // EXPECT.
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(kManageServersTemplateId)) return IDCANCEL;
    // Finds the existing C++ object behind the window and makes no temporary one, so an unknown
    // window gives null.
    auto* d = dynamic_cast<CManageServersDlg*>(CWnd::FromHandlePermanent(r.window));
    if (!d) return IDCANCEL;
    HWND w = r.window;
    // Sends the command itself, so it works on a disabled button too. Whether a button may be
    // pressed has to be checked separately, as onlySaveNew does.
    auto press = [&](int id) {
      SendMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(w, id)));
    };
    // Setting the selection by message sends no LBN_SELCHANGE, so it is sent by hand; otherwise
    // the dialog would go on showing the previous partner.
    auto pick = [&](int row) {
      SendDlgItemMessageA(w, CManageServersDlg::kListId, LB_SETCURSEL, WPARAM(row), 0);
      SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageServersDlg::kListId, LBN_SELCHANGE), 0);
    };
    // The first partner is loaded a moment after the dialog opens.
    pumpUntil([&] { return d->selected() == 0 && d->server(0)->loaded; });
    rows = listRows(GetDlgItem(w, CManageServersDlg::kListId));
    eastHigh = d->grid(0).cellSet(0) && !d->grid(1).cellSet(0);
    // ODD's stored name differs from its listed one: shown with empty schedules after the message.
    pick(1);
    oddEmpty = !d->server(1)->loaded && !d->grid(0).cellSet(0);
    // A new partner: typed, New, TCP/IP with its host, a passkey, one quarter hour, Save New.
    SetDlgItemTextA(w, CManageServersDlg::kNameId, "north");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageServersDlg::kNameId, EN_CHANGE), 0);
    press(CManageServersDlg::kNewId);
    EXPECT_TRUE(d->pending());
    // A new partner can only be saved new: nothing of it can be updated or
    // deleted before the server knows it, whatever is edited meanwhile.
    auto onlySaveNew = [&](const char* after) {
      // Gives queued messages a turn, so that button states updated late are in place before they
      // are read.
      pumpFor(20);
      for (int id : {int(CManageServersDlg::kNewId), int(CManageServersDlg::kDeleteId),
                     int(CManageServersDlg::kUpdateId)})
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, id))) << id << " after " << after;
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(w, CManageServersDlg::kSaveNewId))) << after;
    };
    onlySaveNew("New");
    // Setting a combo box selection notifies nobody either. Index 2 comes back as "type": 2 in the
    // event checked at the end.
    SendDlgItemMessageA(w, CManageServersDlg::kTypeId, CB_SETCURSEL, 2, 0);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageServersDlg::kTypeId, CBN_SELCHANGE), 0);
    onlySaveNew("a type");
    if (CPolyChild* page = d->getActivePanel())
      SetDlgItemTextA(page->m_hWnd, kPanelServerNameId, "north.example.org");
    SetDlgItemTextA(w, CManageServersDlg::kPasskeyId, "partner-key");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageServersDlg::kPasskeyId, EN_CHANGE), 0);
    // x = 2 is the grid's first cell, bit 0 of word 0, which the server then receives as "high":
    // [1, 0, 0].
    SendMessageA(d->grid(0).m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 12));
    SendMessageA(d->grid(0).m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 12));
    onlySaveNew("an address, a passkey and an hour");
    press(CManageServersDlg::kSaveNewId);
    EXPECT_FALSE(d->pending());
    // WEST holds an open subscription: asked first, refused, the row stays.
    const int count = d->serverCount();
    // Searched by name because the partner just saved may have moved the rows.
    for (int i = 0; i < count; ++i)
      if (d->server(i)->record.name == "WEST") pick(i);
    // boxAnswer is IDYES, so the question is confirmed and the refusal comes after it; the
    // unchanged count shows the row was kept.
    press(CManageServersDlg::kDeleteId);
    westStays = d->serverCount() == count;
    // EAST gets a new passkey: Update sends it as a key change over a nonce.
    pick(0);
    SetDlgItemTextA(w, CManageServersDlg::kPasskeyId, "east-key");
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageServersDlg::kPasskeyId, EN_CHANGE), 0);
    EXPECT_TRUE(d->modified());
    press(CManageServersDlg::kUpdateId);
    EXPECT_FALSE(d->modified());
    return int(CManageServersDlg::kCloseId);
  };
  ASSERT_TRUE(runAdminCommand(nullptr, session, 29, FALSE));
  runAdminCommand(nullptr, session, 29, TRUE);
  EXPECT_EQ(rows, (std::vector<std::string>{"EAST", "ODD", "WEST"}));
  EXPECT_TRUE(eastHigh);
  EXPECT_TRUE(oddEmpty);
  EXPECT_TRUE(westStays);
  const std::string events = peer.events();
  // The name typed as "north" arrives in capitals.
  EXPECT_NE(events.find("\"sub\": 103, \"id\": 7100, \"server\": \"NORTH\", \"type\": 2, \"resp\": \"0\", "
                        "\"high\": [1, 0, 0]"),
            std::string::npos)
      << events;
  EXPECT_NE(events.find("\"sub\": 105, \"id\": 7002, \"status\": 5"), std::string::npos);
  EXPECT_NE(events.find("\"sub\": 104, \"id\": 7001"), std::string::npos);
  EXPECT_NE(events.find("\"passkey\": true}"), std::string::npos);
  const std::vector<std::string> expectedBoxes = {
      "Replication server names differ between client and server.",
      "Delete the server WEST?",
      "This server has an open replication subscription.  It cannot be deleted."};
  // Texts from both recorders are joined, and each expected one may stand anywhere, so the order
  // of the messages is not checked.
  std::vector<std::string> seen = modal.boxes;
  for (const std::string& t : boxes.texts) seen.push_back(t);
  for (const std::string& e : expectedBoxes)
    EXPECT_NE(std::find(seen.begin(), seen.end(), e), seen.end()) << e;
}

TEST_F(SectionsE2E, PublishGroupAndNewGroupFromManageGroups) {
  std::vector<std::string> combo, names;
  int groupsAfter = -1, groupsBefore = -1, newGroupAnswers = 0;
  modal.boxAnswer = IDOK;
  // Called again from within itself: pressing Publish or New in the group dialog opens another
  // dialog, which arrives here while the outer press is still running. The template id tells them
  // apart.
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND w = r.window;
    auto press = [&](int id) { SendMessageA(w, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(w, id))); };
    if (r.templateId == int(kPublishGroupTemplateId)) {
      HWND c = GetDlgItem(w, CPublishGroupDlg::kGroupId);
      for (int i = 0; i < int(SendMessageA(c, CB_GETCOUNT, 0, 0)); ++i) {
        char buf[64] = {0};
        SendMessageA(c, CB_GETLBTEXT, WPARAM(i), LPARAM(buf));
        combo.push_back(buf);
      }
      auto pickServer = [&](int row) {
        SendDlgItemMessageA(w, CPublishGroupDlg::kServersId, LB_SETCURSEL, WPARAM(row), 0);
        SendMessageA(w, WM_COMMAND, MAKEWPARAM(CPublishGroupDlg::kServersId, LBN_SELCHANGE), 0);
      };
      pickServer(0);
      press(CPublishGroupDlg::kAddId);
      pickServer(2);
      press(CPublishGroupDlg::kAddId);
      // Already published: Add stays off for the same name.
      pickServer(0);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, CPublishGroupDlg::kAddId)));
      // Copied before the removal below, which is why both names are still expected.
      names = listRows(GetDlgItem(w, CPublishGroupDlg::kAvailableId));
      // Removing one added here cancels it on the server.
      SendDlgItemMessageA(w, CPublishGroupDlg::kAvailableId, LB_SETCURSEL, 0, 0);
      press(CPublishGroupDlg::kRemoveId);
      return int(IDOK);
    }
    if (r.templateId == int(kNewGroupTemplateId)) {
      // The counter steps after it is read: the first opening gets "9lives", which is refused for
      // its digit, and the second gets "Writers". One press of New thus ends with a count of 2.
      SetDlgItemTextA(w, CNewGroupDlg::kNameId, newGroupAnswers++ ? "Writers" : "9lives");
      return int(IDOK);
    }
    if (r.templateId != int(kManageGroupsTemplateId)) return IDCANCEL;
    auto* d = dynamic_cast<CManageGroupsDlg*>(CWnd::FromHandlePermanent(w));
    HWND groups = GetDlgItem(w, CManageGroupsDlg::kGroupsId);
    groupsBefore = int(SendMessageA(groups, LB_GETCOUNT, 0, 0));
    SendMessageA(groups, LB_SETCURSEL, 0, 0);
    SendMessageA(w, WM_COMMAND, MAKEWPARAM(CManageGroupsDlg::kGroupsId, LBN_SELCHANGE), 0);
    press(CManageGroupsDlg::kPublishId);
    // Counted before New is pressed, as the group created there would change the number.
    groupsAfter = int(SendMessageA(groups, LB_GETCOUNT, 0, 0));
    (void)d;
    press(CManageGroupsDlg::kNewId);
    return int(CManageGroupsDlg::kCloseId);
  };
  runAdminCommand(nullptr, session, 14, TRUE);
  ASSERT_FALSE(combo.empty());
  EXPECT_EQ(combo[0], "Everyone");
  EXPECT_EQ(names, (std::vector<std::string>{"EAST", "ODD"}));
  EXPECT_EQ(groupsAfter, groupsBefore);
  const std::string events = peer.events();
  EXPECT_NE(events.find("\"sub\": 123, \"id\": 7001"), std::string::npos);
  EXPECT_NE(events.find("\"sub\": 123, \"id\": 7003"), std::string::npos);
  // Row 0 was EAST, added above as 7001, so the cancel has to carry that id and not 7003.
  EXPECT_NE(events.find("\"sub\": 125, \"id\": 7001"), std::string::npos);
  EXPECT_EQ(newGroupAnswers, 2);
  EXPECT_NE(std::find(modal.boxes.begin(), modal.boxes.end(), "Group name must start with an alphabetic character"),
            modal.boxes.end());
  EXPECT_NE(events.find("\"group\": \"Writers\""), std::string::npos);
}

TEST_F(SectionsE2E, NewSubsectionAsAReplicaPostsRequest19WithItsSubscription) {
  CItem* inner = load(session, 110);
  ASSERT_NE(inner, nullptr);
  auto* dlg = new CNewSectionDlg(nullptr, session, inner);
  ASSERT_TRUE(dlg->show(FALSE));
  SetDlgItemTextA(dlg->general.m_hWnd, CSectionGeneralPage::kNameId, "Mirror");
  dlg->showPanel(CSectionPropertiesDlg::kSubscribe);
  HWND page = dlg->subscribeTo.m_hWnd;
  EXPECT_EQ(listRows(GetDlgItem(page, CSubscribeToPage::kSectionsId)),
            (std::vector<std::string>{"Announcements", "Bulletins"}));
  // Row 1 is Bulletins, which is sent as remote 9102. The notification after it is what turns the
  // dialog to replica mode.
  SendDlgItemMessageA(page, CSubscribeToPage::kSectionsId, LB_SETCURSEL, 1, 0);
  SendMessageA(page, WM_COMMAND, MAKEWPARAM(CSubscribeToPage::kSectionsId, LBN_SELCHANGE), 0);
  EXPECT_TRUE(dlg->replicaMode);
  SetDlgItemTextA(page, CSubscribeToPage::kPasskeyId, "mirror-key");
  dlg->OnOK();
  pumpUntil([&] { return peer.events().find("\"event\": \"replica\"") != std::string::npos; });
  const std::string events = peer.events();
  // The server is 7001, EAST. For the passkey the event tells only that there was one, so its
  // value is not checked here.
  EXPECT_NE(events.find("\"server\": 7001, \"remote\": 9102, \"value\": 22, \"user\": 1000, \"days\": 999, "
                        "\"priority\": 2, \"section\": \"Mirror\", \"passkey\": true"),
            std::string::npos)
      << events;
}

}  // namespace
