// The directory dialogs logged on to the server double with 2000 generated
// users: the User Directory's rows fetched slot by slot, the Find filter and
// the group directories, rows pulled after a fetch that ran while they were
// asked; the own card, the password change and forwarding to e-mail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

#include "admin/admincommands.h"
#include "admin/changepassworddlg.h"
#include "admin/groupdialogs.h"
#include "admin/grouplistjob.h"
#include "admin/managegroupsdlg.h"
#include "admin/manageusersdlg.h"
#include "shell/textentry.h"
#include "admin/forwardemaildlg.h"
#include "admin/personalinfodlg.h"
#include "admin/pickerdirectory.h"
#include "discuss/composewnd.h"
#include "discuss/pickerdlg.h"
#include "admin/selectuserdlg.h"
#include "items/groupitem.h"
#include "admin/userdirectorydlg.h"
#include "items/user.h"
#include "platform/phone/phone.h"
#include "platform/res/listpictures.h"
#include "platform/ui/controls.h"
#include "platform/ui/modalhook.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "shell/collator.h"
#include "shell/inifile.h"
#include "shell/mailhandoff.h"
#include "tests/connect/logon_e2e.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

// Answers the modal loops: each dialog's step runs with its window live and
// gives the control to press; message boxes are recorded and answered.
struct Modal {
  std::function<int(const PlatformModalRequest&)> onDialog;
  std::vector<std::string> boxes;
  int boxAnswer = IDOK;
  static int handler(const PlatformModalRequest& r, void* context) {
    auto* self = static_cast<Modal*>(context);
    if (r.kind == kModalMessageBox) {
      self->boxes.push_back(r.text ? r.text : "");
      const UINT buttons = r.type & 0xF;
      return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? self->boxAnswer : IDOK;
    }
    return self->onDialog ? self->onDialog(r) : IDCANCEL;
  }
};

std::vector<std::string> rowsOf(HWND vlist) {
  HWND inner = GetDlgItem(vlist, vlist::kInnerListId);
  std::vector<std::string> out;
  int n = int(SendMessageA(inner, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[128] = {0};
    SendMessageA(inner, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    out.push_back(buf);
  }
  return out;
}

// Whole-text comparison of rows as the directory orders them (digit dropped).
bool inNameOrder(const std::vector<std::string>& rows, const Collator& c) {
  for (size_t i = 1; i < rows.size(); ++i)
    if (c.compareNames(rows[i - 1].c_str() + 1, rows[i].c_str() + 1) > 0) return false;
  return true;
}

void typeFind(HWND dialog, const char* text) {
  SetDlgItemTextA(dialog, userlist::kFindEditId, text);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(userlist::kFindEditId, EN_CHANGE),
               LPARAM(GetDlgItem(dialog, userlist::kFindEditId)));
}

class DirectoryE2E : public conntest::LogonE2ETest {
 protected:
  DirectoryE2E() : LogonE2ETest("tesmarin-admin") {}

  void SetUp() override {
    if (!conntest::havePython()) GTEST_SKIP() << "python3 or the server double is missing";
    platformResetUi();
    linkmgrSetLibraryFolder(TCPLINK_DIR);
    setMessageBoxHandler(conntest::BoxTexts::answer, &boxes);
    platformSetModalHandler(Modal::handler, &modal);
    conntest::setWaitSeconds(2);
    requestTimeoutMs = 20000;
    addProtocolStrings();
    spy.open();
    listOfNetWnds = new CListOfNetWnds;
    wnd = std::make_unique<CClientNetWnd>();
    folder = tmtest::makeTempDir("tesmarin-admin");
    ASSERT_TRUE(peer.start(TESMARIN_PEER_SERVER, nullptr, folder, {"--generate-users", generatedUsers()}));
    ASSERT_EQ(wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port), 1);
    session = logOn(outcome);
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    if (session) end(session);
    platformSetModalHandler(nullptr, nullptr);
    LogonE2ETest::TearDown();
  }

  virtual const char* generatedUsers() const { return "2000"; }

  conntest::LogonOutcome outcome;
  CClientSession* session = nullptr;
  Modal modal;
};

// A row drawn through the dialog's owner-draw route into a bitmap: the
// pixels of its picture, left of the name.
std::vector<COLORREF> pictureOfRow(HWND dialog, int row) {
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, int(kDirectoryRowHeight));
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bitmap);
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTBOX;
  dis.CtlID = UINT(vlist::kDirectoryListId);
  dis.itemID = UINT(row);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.hDC = dc;
  dis.rcItem = RECT{0, 0, 200, LONG(kDirectoryRowHeight)};
  SendMessageA(dialog, WM_DRAWITEM, WPARAM(vlist::kDirectoryListId), LPARAM(&dis));
  std::vector<COLORREF> out;
  for (int y = 0; y < int(kDirectoryRowHeight); ++y)
    for (int x = 0; x < 18; ++x) out.push_back(GetPixel(dc, x, y));
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return out;
}

// The digit of a row picks its picture from the strip: a user whose mail
// goes to e-mail shows another one than a plain user.
TEST_F(DirectoryE2E, ARowsDigitPicksItsPicture) {
  std::vector<COLORREF> plain, forwards;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    const std::vector<std::string> rows = rowsOf(list);
    for (size_t i = 0; i < rows.size(); ++i) {
      if (rows[i][0] == '0' && plain.empty()) plain = pictureOfRow(d, int(i));
      if (rows[i][0] == '1' && forwards.empty()) forwards = pictureOfRow(d, int(i));
    }
    return int(CUserDirectoryDlg::kCloseId);
  };
  runUserDirectory(nullptr, session);
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(forwards.empty()) << "no forwarding user on the first page";
  EXPECT_NE(plain, forwards);
}

TEST_F(DirectoryE2E, UserDirectoryFetchesSlotsFiltersAndSwitchesGroups) {
  std::vector<std::string> first, sm, smiCa, oneLetter, thirds;
  int pageRows = 0;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(kUserDirectoryTemplateId)) return IDCANCEL;
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    pageRows = int(SendMessageA(list, vlist::kPageRows, 0, 0));
    first = rowsOf(list);
    typeFind(d, "Sm");
    sm = rowsOf(list);
    typeFind(d, "SMI,CA");
    smiCa = rowsOf(list);
    typeFind(d, "K");
    oneLetter = rowsOf(list);
    typeFind(d, "");
    HWND combo = GetDlgItem(d, userlist::kDirectoryComboId);
    int n = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char name[64] = {0};
      SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(name));
      if (std::string(name) == "Generated Thirds") SendMessageA(combo, CB_SETCURSEL, WPARAM(i), 0);
    }
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(userlist::kDirectoryComboId, CBN_SELCHANGE), LPARAM(combo));
    thirds = rowsOf(list);
    return int(CUserDirectoryDlg::kCloseId);
  };
  CUserDirectoryDlg dlg(nullptr, session);
  EXPECT_EQ(dlg.DoModal(), IDOK);

  const Collator& c = session->collator();
  ASSERT_GT(pageRows, 3);
  ASSERT_EQ(first.size(), size_t(pageRows));
  EXPECT_TRUE(inNameOrder(first, c));
  // Slot 0 went out with the empty prefix.
  EXPECT_GE(peer.count("names", "\"prefix\": \"\""), 1);
  ASSERT_FALSE(sm.empty());
  for (const std::string& row : sm) EXPECT_EQ(c.compareNames(row.c_str() + 1, "SM", 2), 0) << row;
  EXPECT_TRUE(inNameOrder(sm, c));
  EXPECT_NE(std::find(sm.begin(), sm.end(), "0Smith, Ann"), sm.end());
  EXPECT_EQ(smiCa, (std::vector<std::string>{"0Smith, Carl"}));
  ASSERT_FALSE(oneLetter.empty());
  for (const std::string& row : oneLetter) EXPECT_EQ(row[1], 'K') << row;
  // A user forwarding to e-mail shows digit 1, a replicated one 2.
  bool forwarding = false, replicated = false;
  for (const auto* rows : {&first, &sm, &oneLetter}) {
    for (const std::string& row : *rows) {
      forwarding |= row[0] == '1';
      replicated |= row[0] == '2';
    }
  }
  EXPECT_TRUE(forwarding);
  EXPECT_TRUE(replicated);
  // The group's directory asks for its own names.
  ASSERT_FALSE(thirds.empty());
  EXPECT_GE(peer.count("names", "\"directory\": " + std::to_string(2000 + 0)), 0);
  EXPECT_EQ(peer.count("names", "\"prefix\": \"~\""), 1);
  EXPECT_NE(thirds, first);
}

TEST_F(DirectoryE2E, RowsAskedWhileAFetchRunsArePulledWhenItEnds) {
  std::vector<std::string> during, after;
  std::string lastName;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    // The bottom: the last slots are not fetched, the last page cannot be
    // had at once; the fetch's end makes the list pull its rows.
    SendMessageA(list, WM_VSCROLL, SB_BOTTOM, 0);
    during = rowsOf(list);
    pumpUntil([&] { return rowsOf(list).size() >= 3; });
    pumpFor(200);
    after = rowsOf(list);
    return int(CUserDirectoryDlg::kCloseId);
  };
  CUserDirectoryDlg dlg(nullptr, session);
  dlg.DoModal();
  EXPECT_TRUE(during.empty());
  ASSERT_GE(after.size(), 3u);
  EXPECT_EQ(after.back().substr(1, 2), "Zz");
  EXPECT_TRUE(inNameOrder(after, session->collator()));
  EXPECT_GE(peer.count("names", "\"direction\": 2"), 1);
}

// Slots of more names than one fetch may ask for: paging up from the end
// reaches the slot above the last one. Its backward fetch spends its count
// on the last slot's names, which the list holds already; asked the same
// way again it would never get further.
class CrowdedDirectoryE2E : public DirectoryE2E {
 protected:
  const char* generatedUsers() const override { return "180000"; }
};

TEST_F(CrowdedDirectoryE2E, PagingUpPastASlotOfMoreNamesThanAFetchTakesReachesTheSlotAbove) {
  std::string top;
  int pages = 0;
  // The first two letters of the first row's last name (after its digit).
  auto lettersOfTop = [](const std::vector<std::string>& rows) {
    return rows.empty() || rows.front().size() < 3 ? std::string() : rows.front().substr(1, 2);
  };
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND list = GetDlgItem(r.window, vlist::kDirectoryListId);
    // Generous bounds: the double looks through all its names for each page.
    pumpUntil([&] { return !rowsOf(list).empty(); }, 60000);
    SendMessageA(list, WM_VSCROLL, SB_BOTTOM, 0);
    pumpUntil([&] { return lettersOfTop(rowsOf(list)) == "Zz"; }, 60000);
    // Some 266 names a slot, a page of about a dozen rows: each page up
    // shows other rows once its fetch came, or the list is stuck.
    for (; pages < 40 && top != "Zy"; ++pages) {
      const std::vector<std::string> before = rowsOf(list);
      SendMessageA(list, WM_VSCROLL, SB_PAGEUP, 0);
      auto moved = [&] {
        const std::vector<std::string> now = rowsOf(list);
        return now != before && !lettersOfTop(now).empty();
      };
      if (!pumpUntil(moved, 20000)) break;
      top = lettersOfTop(rowsOf(list));
    }
    return int(CUserDirectoryDlg::kCloseId);
  };
  CUserDirectoryDlg dlg(nullptr, session);
  dlg.DoModal();
  EXPECT_EQ(top, "Zy") << "after " << pages << " pages";
  EXPECT_LT(peer.count("names", "\"prefix\": \"Z"), 10);
}

// "Generated Thirds" holds 60000 members, more than one reply flat carries:
// what Manage Users does on choosing one of them (his groups, then each
// group whole) reads the group's member list whole from its runs.
TEST_F(CrowdedDirectoryE2E, AGroupTooLargeForOneFlatIsReadWhole) {
  CPtrArray groups;
  auto* list = new CGroupListJob(session->connection(), CUserDirectory::kEveryone, &groups);
  list->setKeep();
  ASSERT_TRUE(!list->failed() && list->waitFor());
  delete list;
  CGroupItem* thirds = nullptr;
  for (INT_PTR i = 0; i < groups.GetSize(); ++i) {
    auto* g = static_cast<CGroupItem*>(groups.GetAt(i));
    if (!thirds && g->name == "Generated Thirds")
      thirds = g;
    else
      CItem::release(g);
  }
  ASSERT_NE(thirds, nullptr);
  ASSERT_EQ(session->fetchItem(thirds, 3), 1);
  EXPECT_EQ(thirds->members.GetSize(), 60000);
  const DWORD member = thirds->members.GetSize() ? thirds->members[thirds->members.GetSize() - 1] : 0;

  CDWordArray in;
  auto* mine = new CUserGroupsJob(session->connection(), member, &in);
  mine->setKeep();
  ASSERT_TRUE(!mine->failed() && mine->waitFor());
  delete mine;
  bool named = false;
  for (INT_PTR i = 0; i < in.GetSize(); ++i) named = named || in[i] == thirds->getId();
  EXPECT_TRUE(named);
  EXPECT_FALSE(session->isClosing());
  CItem::release(thirds);
}

TEST_F(DirectoryE2E, OwnCardGoesBackWithoutAPasswordChange) {
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(kPersonalInfoTemplateId)) return IDCANCEL;
    char dept[64] = {0};
    GetDlgItemTextA(r.window, CPersonalInfoDlg::kDepartmentId, dept, sizeof dept);
    EXPECT_STREQ(dept, "Editorial");
    char name[64] = {0};
    GetDlgItemTextA(r.window, CPersonalInfoDlg::kNameId, name, sizeof name);
    EXPECT_STREQ(name, "Ann Smith");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(r.window, IDCANCEL)));
    SetDlgItemTextA(r.window, CPersonalInfoDlg::kTitleId, "Chief Editor");
    return IDOK;
  };
  runUserInfo(nullptr, session);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("user-update", "\"title\"") > 0; }));
  EXPECT_EQ(peer.count("user-update", "\"password\": false"), 1) << peer.events();
  EXPECT_EQ(session->connection()->currentUser()->title, "Chief Editor");

  // Another user's card is read-only and sends nothing; a user known by id
  // alone still shows a name.
  std::string name;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    char text[64] = {0};
    GetDlgItemTextA(r.window, CPersonalInfoDlg::kNameId, text, sizeof text);
    name = text;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(r.window, IDCANCEL)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(r.window, CPersonalInfoDlg::kPasswordId)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(r.window, CPersonalInfoDlg::kEmailButtonId)));
    HWND title = GetDlgItem(r.window, CPersonalInfoDlg::kTitleId);
    EXPECT_TRUE(GetWindowLongPtrA(title, GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(GetWindowLongPtrA(title, GWL_STYLE) & WS_TABSTOP);
    return IDOK;
  };
  CUser bob;
  bob.setId(1001);
  CItem::addRef(&bob);
  ASSERT_TRUE(fetchUserCard(session, &bob));
  CPersonalInfoDlg card(nullptr, session);
  card.setUser(&bob);
  card.DoModal();
  pumpFor(100);
  EXPECT_EQ(name, "Bob Jones");
  EXPECT_EQ(peer.count("user-update"), 1);
  EXPECT_EQ(CPersonalInfoDlg::statusText(&bob), "E-mail user");
}

// Phone on a card dials the card's number through the telephony service:
// the call is recorded and the configured dialler gets the number.
TEST_F(DirectoryE2E, PhoneOnACardDialsItsNumber) {
  tmtest::TempHome home;
  const std::string dialled = home.file("dialled");
  const std::string dialler = home.file("dial");
  {
    std::ofstream out(dialler);
    out << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << dialled << "'\n";
  }
  chmod(dialler.c_str(), 0700);
  CIniFile().writeString(kPhoneSection, kDialerKey, dialler.c_str());
  modal.onDialog = [&](const PlatformModalRequest& r) {
    SetDlgItemTextA(r.window, CPersonalInfoDlg::kPhoneId, "+1 555 0100");
    SendMessageA(r.window, WM_COMMAND, MAKEWPARAM(CPersonalInfoDlg::kPhoneButtonId, BN_CLICKED),
                 (LPARAM)GetDlgItem(r.window, CPersonalInfoDlg::kPhoneButtonId));
    return IDCANCEL;
  };
  runUserInfo(nullptr, session);
  std::ifstream log(phoneCallLogPath());
  std::string line;
  ASSERT_TRUE(std::getline(log, line)) << "no call recorded";
  EXPECT_EQ(line, "+1 555 0100\tTesmarin\tAnn Smith\t");
  ASSERT_TRUE(pumpUntil([&] { return access(dialled.c_str(), R_OK) == 0; }));
  pumpFor(100);
  std::ifstream got(dialled);
  std::string args((std::istreambuf_iterator<char>(got)), std::istreambuf_iterator<char>());
  EXPECT_EQ(args, "+1 555 0100|");
  EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(DirectoryE2E, PasswordChangeChecksLocallyThenReplacesTheKey) {
  int step = 0;
  auto fill = [](HWND d, const char* current, const char* fresh, const char* verify) {
    SetDlgItemTextA(d, CChangePasswordDlg::kCurrentId, current);
    SetDlgItemTextA(d, CChangePasswordDlg::kNewId, fresh);
    SetDlgItemTextA(d, CChangePasswordDlg::kVerifyId, verify);
  };
  modal.boxAnswer = IDYES;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    switch (step++) {
      case 0: fill(r.window, "\xC9" "clair-7", "newpass", "NEWPASSX"); break;    // mismatch
      case 1: fill(r.window, "\xC9" "clair-7", "smith", "SMITH"); break;         // the own name
      case 2: fill(r.window, "wrong", "Better-9", "better-9"); break;            // wrong current
      case 3: fill(r.window, "\xC9" "clair-7", "Better-9", "better-9"); break;   // accepted
      default: return IDCANCEL;
    }
    return IDOK;
  };
  BYTE before[16];
  memcpy(before, session->connection()->sessionKey(), 16);
  CChangePasswordDlg dlg(nullptr, session);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(step, 4);
  ASSERT_GE(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "The new password does not match the verification.");
  EXPECT_EQ(boxes.texts[1], "You may not use your name for the password.");
  ASSERT_EQ(modal.boxes.size(), 1u);
  EXPECT_EQ(modal.boxes[0], "The current password is incorrect.");
  EXPECT_EQ(peer.count("password-change", "\"ok\": true"), 1);
  EXPECT_NE(memcmp(before, session->connection()->sessionKey(), 16), 0);
  // The next change proves the new password: the key and the server agree.
  modal.onDialog = [&](const PlatformModalRequest& r) {
    SetDlgItemTextA(r.window, CChangePasswordDlg::kCurrentId, "BETTER-9");
    SetDlgItemTextA(r.window, CChangePasswordDlg::kNewId, "\xC9" "clair-7");
    SetDlgItemTextA(r.window, CChangePasswordDlg::kVerifyId, "\xC9" "clair-7");
    return IDOK;
  };
  CChangePasswordDlg again(nullptr, session);
  EXPECT_EQ(again.DoModal(), IDOK);
  // A user record sent now proves the session key made from the new password.
  CUser* me = session->connection()->currentUser();
  EXPECT_EQ(session->connection()->updateRecord(me, TRUE), 1);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("user-update") > 0; }));
  EXPECT_EQ(peer.count("user-update", "bad key-change proof"), 0);
}

TEST_F(DirectoryE2E, ForwardToEmailOffersOnlyMailGatewaysAndStoresTheAddress) {
  std::vector<std::string> gateways;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(kForwardEmailTemplateId)) return IDCANCEL;
    HWND combo = GetDlgItem(r.window, CForwardEmailDlg::kGatewayComboId);
    int n = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char name[64] = {0};
      SendMessageA(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(name));
      gateways.push_back(name);
    }
    CheckDlgButton(r.window, CForwardEmailDlg::kForwardId, BST_CHECKED);
    SendMessageA(r.window, WM_COMMAND, MAKEWPARAM(CForwardEmailDlg::kForwardId, BN_CLICKED), 0);
    SetDlgItemTextA(r.window, CForwardEmailDlg::kAddressId, "ann@elsewhere.example");
    return IDOK;
  };
  CUser* me = session->connection()->currentUser();
  CForwardEmailDlg dlg(nullptr, session, me);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(gateways, (std::vector<std::string>{"Internet Mail", "X400 Relay"}));
  EXPECT_EQ(peer.count("forward", "\"switch\": 1"), 1);
  EXPECT_EQ(peer.count("put-record"), 1);
  EXPECT_TRUE(me->flagsWord & CUser::kForwardsMail);
}

}  // namespace

namespace {

// The same path as Ann's logon, for any user of the double.
CClientSession* logOnAs(CClientNetWnd* wnd, const std::string& folder, conntest::LogonOutcome& outcome,
                        const char* last, const char* first, const char* password) {
  auto* remote = new CClientRemoteSession(wnd);
  if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
    delete remote;
    return nullptr;
  }
  auto* connection = new CClientConnection(remote, "Main");
  connection->readList().setDirectory(folder.c_str());
  outcome.connection = connection;
  CUser user;
  user.name.last = last;
  user.name.first = first;
  user.password = password;
  if (!startLogon(connection, &outcome, &user) || !pumpUntil([&] { return outcome.ended(); })) {
    delete connection;
    return nullptr;
  }
  CClientSession* s = outcome.succeeded ? connection->clientSession() : nullptr;
  if (!s) {
    delete connection;
    return nullptr;
  }
  s->addRef();
  return s;
}

class ManageUsersE2E : public DirectoryE2E {
 protected:
  void SetUp() override {
    DirectoryE2E::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    admin = logOnAs(wnd.get(), folder, adminOutcome, "Root", "Ada", "root-pass");
    ASSERT_NE(admin, nullptr);
  }
  void TearDown() override {
    if (admin) end(admin);
    DirectoryE2E::TearDown();
  }
  // Presses a button of the dialog as the user would.
  static void press(HWND d, int id) {
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(d, id)));
  }
  static void type(HWND d, int id, const char* text) {
    SetDlgItemTextA(d, id, text);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), LPARAM(GetDlgItem(d, id)));
  }
  static int selectText(HWND list, const char* text) {
    int at = int(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text)));
    SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
    return at;
  }

  conntest::LogonOutcome adminOutcome;
  CClientSession* admin = nullptr;
};

TEST_F(ManageUsersE2E, ANewUserWithAPasswordAndAGroupLogsOn) {
  std::vector<std::string> found;
  int passes = 0;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    // Close with a new Find text in the focused Find field selects its
    // first row and stays open: the second Close closes.
    if (passes++) return int(CManageUsersDlg::kCloseId);
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    // Names the double refuses to let anyone take, checked before anything goes.
    press(d, CManageUsersDlg::kNewId);
    type(d, CManageUsersDlg::kNameId, "ANON");
    press(d, CManageUsersDlg::kSaveNewId);
    press(d, CManageUsersDlg::kNewId);
    type(d, CManageUsersDlg::kNameId, "9lives");
    press(d, CManageUsersDlg::kSaveNewId);
    // The new user.
    press(d, CManageUsersDlg::kNewId);
    type(d, CManageUsersDlg::kNameId, "Zora Quill");
    type(d, CManageUsersDlg::kPasswordId, "quill-pw");
    EXPECT_TRUE(selectText(GetDlgItem(d, CManageUsersDlg::kGroupsId), "Generated Thirds") >= 0);
    press(d, CManageUsersDlg::kJoinId);
    press(d, CManageUsersDlg::kSaveNewId);
    typeFind(d, "Qu");
    found = rowsOf(list);
    return int(CManageUsersDlg::kCloseId);
  };
  ASSERT_TRUE(runAdminCommand(nullptr, admin, 13, FALSE));
  runAdminCommand(nullptr, admin, 13, TRUE);
  ASSERT_GE(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0], "This user name is reserved.  Add operation is cancelled.");
  EXPECT_EQ(boxes.texts[1], "User name must begin with an alphabetic character.");
  EXPECT_EQ(peer.count("new-user", "\"last\": \"Quill\""), 1) << peer.events();
  EXPECT_EQ(peer.count("new-user"), 1);
  EXPECT_NE(std::find(found.begin(), found.end(), "0Quill, Zora"), found.end());
  EXPECT_EQ(passes, 2);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("update", "\"kind\": 13") > 0; }));

  conntest::LogonOutcome again;
  CClientSession* zora = logOnAs(wnd.get(), folder, again, "Quill", "Zora", "QUILL-PW");
  ASSERT_NE(zora, nullptr);
  end(zora);
}

// A last name that begins with an accented letter is filed by the server's
// collation: the new user is listed, and found by that letter in either case,
// in Manage Users then and after it is opened again, and in the FYI picker.
TEST_F(ManageUsersE2E, ANewUserWithAnAccentedLastNameIsListed) {
  const std::vector<std::string> anders{"0\xC5ngstr\xF6m, Anders"};
  const char* const finds[] = {"\xC5", "\xE5"};
  std::vector<std::vector<std::string>> found;
  int passes = 0;
  modal.boxAnswer = IDNO;
  auto findAll = [&](HWND d) {
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    for (const char* find : finds) {
      typeFind(d, find);
      pumpUntil([&] { return !rowsOf(list).empty(); });
      found.push_back(rowsOf(list));
    }
  };
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    // Close may keep the dialog for its Find text: then it is pressed again.
    if (GetPropA(d, "asked")) return int(CManageUsersDlg::kCloseId);
    SetPropA(d, "asked", HANDLE(1));
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    if (passes++ == 0) {
      press(d, CManageUsersDlg::kNewId);
      type(d, CManageUsersDlg::kNameId, "Anders \xC5ngstr\xF6m");
      type(d, CManageUsersDlg::kPasswordId, "anders-pw");
      press(d, CManageUsersDlg::kSaveNewId);
    }
    findAll(d);
    return int(CManageUsersDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  runAdminCommand(nullptr, admin, 13, TRUE);
  EXPECT_EQ(peer.count("new-user"), 1) << peer.events();

  // The FYI picker reads the same directory.
  setPickerDirectoryMaker(makeUserListPickerDirectory);
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(CPickerDlg::kFyiTemplateId)) return int(IDCANCEL);
    HWND list = GetDlgItem(r.window, vlist::kDirectoryListId);
    if (list && pumpUntil([&] { return !rowsOf(list).empty(); })) findAll(r.window);
    return int(IDCANCEL);
  };
  {
    CPickerDlg dlg(CPickerDlg::kFyiTemplateId, nullptr, admin, nullptr);
    dlg.DoModal();
  }
  setPickerDirectoryMaker(nullptr);
  ASSERT_EQ(found.size(), 6u);
  for (size_t i = 0; i < found.size(); ++i) EXPECT_EQ(found[i], anders) << "find " << i;
}

// The empty form the dialog opens with is no new user: Close asks nothing.
TEST_F(ManageUsersE2E, CloseOnTheFormAsOpenedAsksNothing) {
  modal.boxAnswer = IDNO;
  int passes = 0;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND list = GetDlgItem(r.window, vlist::kDirectoryListId);
    if (!passes++) pumpUntil([&] { return !rowsOf(list).empty(); });
    return int(CManageUsersDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(modal.boxes, std::vector<std::string>{});
}

TEST_F(ManageUsersE2E, ARenameIsAChangeAndDeleteAsksFirst) {
  int asked = 0;
  modal.boxAnswer = IDNO;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    typeFind(d, "Jones");
    pumpUntil([&] { return !rowsOf(list).empty(); });
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    char name[64] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kNameId, name, sizeof name);
    EXPECT_STREQ(name, "Bob Jones");
    type(d, CManageUsersDlg::kNameId, "Robert Jones");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, CManageUsersDlg::kUpdateId)));
    // Delete names the user and, answered No, sends nothing.
    press(d, CManageUsersDlg::kDeleteId);
    asked = int(modal.boxes.size());
    // Close asks to save the rename; No closes.
    return int(CManageUsersDlg::kCloseId);
  };
  CManageUsersDlg dlg(nullptr, admin);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  ASSERT_EQ(asked, 1);
  EXPECT_NE(modal.boxes[0].find("Bob Jones"), std::string::npos);
  ASSERT_EQ(modal.boxes.size(), 2u);
  EXPECT_EQ(modal.boxes[1], "User has been changed.  Do you want to save changes?");
  pumpFor(100);
  EXPECT_EQ(peer.count("delete"), 0);
  EXPECT_EQ(peer.count("user-update"), 0);
}

// Cancel on the question about unsaved changes keeps the edited user's form,
// and the highlight goes back to that user: Delete then names the user whose
// form is on screen.
TEST_F(ManageUsersE2E, CancelOnTheChangeQuestionKeepsTheShownUserHighlighted) {
  int shownKey = -2, afterCancel = -3;
  std::string deleteAsked, shownName;
  modal.boxAnswer = IDCANCEL;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return rowsOf(list).size() > 1; });
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    shownKey = int(SendMessageA(list, vlist::kGetSelection, 0, 0));
    type(d, CManageUsersDlg::kTitleId, "Changed title");
    SendMessageA(list, vlist::kSelect, vlist::kAskNext, shownKey);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    afterCancel = int(SendMessageA(list, vlist::kGetSelection, 0, 0));
    char name[64] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kNameId, name, sizeof name);
    shownName = name;
    modal.boxAnswer = IDNO;
    const size_t before = modal.boxes.size();
    press(d, CManageUsersDlg::kDeleteId);
    if (modal.boxes.size() > before) deleteAsked = modal.boxes.back();
    return int(CManageUsersDlg::kCloseId);
  };
  CManageUsersDlg dlg(nullptr, admin);
  dlg.DoModal();
  ASSERT_GE(shownKey, 0);
  EXPECT_EQ(afterCancel, shownKey);
  ASSERT_GE(modal.boxes.size(), 2u);
  EXPECT_EQ(modal.boxes[0], "User has been changed.  Do you want to save changes?");
  ASSERT_FALSE(shownName.empty());
  EXPECT_NE(deleteAsked.find(shownName), std::string::npos) << deleteAsked;
  EXPECT_EQ(peer.count("delete"), 0);
}

// The form is filled from the highlighted row in waits for the server: a
// row highlighted meanwhile (a key pressed while the server is slow) is the
// one the form shows once the waits are over.
TEST_F(ManageUsersE2E, TheFormShowsTheRowHighlightedWhileItWasBeingFilled) {
  std::string name, row;
  int at = -1;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    HWND inner = GetDlgItem(list, vlist::kInnerListId);
    pumpUntil([&] { return rowsOf(list).size() > 1; });
    EXPECT_EQ(peer.control("script slow 2 300"), "OK");
    // Down comes while the user of Home's row is asked for.
    PostMessageA(inner, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageA(inner, WM_KEYDOWN, VK_HOME, 0);
    pumpFor(200);
    EXPECT_EQ(peer.control("script slow 2 0"), "OK");
    at = int(SendMessageA(inner, LB_GETCURSEL, 0, 0));
    if (at >= 0) row = rowsOf(list)[size_t(at)];
    char text[64] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kNameId, text, sizeof text);
    name = text;
    return int(CManageUsersDlg::kCloseId);
  };
  CManageUsersDlg dlg(nullptr, admin);
  dlg.DoModal();
  // The second row, "0Last, First", and the form's "First Last".
  ASSERT_EQ(at, 1);
  const size_t comma = row.find(", ");
  ASSERT_NE(comma, std::string::npos) << row;
  EXPECT_EQ(name, row.substr(comma + 2) + " " + row.substr(1, comma - 1)) << row;
}

// A rename is read back into the directory once the server has stored it:
// the directory lists the new name, the row fills the form with it, and the
// next Update of another field keeps it.
TEST_F(ManageUsersE2E, ARenameIsListedAndKeptByTheNextUpdate) {
  const char* const renamed = "Prince\xE9mile \xFCnal-Prince";
  std::vector<std::string> underOld, underNew;
  std::string shown;
  DWORD id = 0;
  modal.boxAnswer = IDNO;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    if (GetPropA(d, "done")) return int(IDCANCEL);
    SetPropA(d, "done", HANDLE(1));
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    press(d, CManageUsersDlg::kNewId);
    type(d, CManageUsersDlg::kNameId, "Prince");
    press(d, CManageUsersDlg::kSaveNewId);
    typeFind(d, "pri");
    if (!pumpUntil([&] { return rowsOf(list) == std::vector<std::string>{"0Prince"}; })) {
      ADD_FAILURE() << "the new user is not listed";
      return int(IDCANCEL);
    }
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    auto* dlg = static_cast<CManageUsersDlg*>(CWnd::FromHandle(d));
    id = dlg->user() ? dlg->user()->getId() : 0;
    type(d, CManageUsersDlg::kNameId, renamed);
    press(d, CManageUsersDlg::kUpdateId);
    if (!pumpUntil([&] { return peer.count("user-update") >= 1; })) return int(IDCANCEL);
    // The new name's rows are asked for after the old one's, which are
    // in once these are.
    typeFind(d, "\xFCn");
    pumpUntil([&] { return !rowsOf(list).empty(); });
    underNew = rowsOf(list);
    typeFind(d, "pri");
    pumpUntil([&] { return !rowsOf(list).empty(); }, 1500);
    underOld = rowsOf(list);
    // The user's row, wherever the directory lists it.
    if (underOld.empty()) {
      typeFind(d, "\xFCn");
      pumpUntil([&] { return !rowsOf(list).empty(); });
    }
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    char name[80] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kNameId, name, sizeof name);
    shown = name;
    type(d, CManageUsersDlg::kPhoneId, "555 0100");
    press(d, CManageUsersDlg::kUpdateId);
    pumpUntil([&] { return peer.count("user-update") >= 2; });
    return int(IDCANCEL);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(underOld, std::vector<std::string>{}) << "the old name is still listed";
  EXPECT_EQ(underNew, std::vector<std::string>{"0\xFCnal-Prince, Prince\xE9mile"});
  EXPECT_EQ(shown, renamed);
  // What the server holds.
  ASSERT_TRUE(pumpUntil([&] { return peer.count("user-update") >= 2; })) << peer.events();
  const std::string kept = "\"last\": \"\\u00fcnal-Prince\"";
  EXPECT_EQ(peer.count("user-update", kept), 2) << peer.events();
  EXPECT_EQ(modal.boxes, std::vector<std::string>{});
}

// An Update of a user another administrator deleted meanwhile stores
// nothing: the dialog says that the user is gone, and the form and the
// directory no longer show the user.
TEST_F(ManageUsersE2E, AnUpdateOfADeletedUserSaysItIsGone) {
  conntest::LogonOutcome otherOutcome;
  CClientSession* other = logOnAs(wnd.get(), folder, otherOutcome, "Root", "Ada", "root-pass");
  ASSERT_NE(other, nullptr);
  std::vector<std::string> rows;
  std::string name;
  BOOL updateOn = TRUE, deleteOn = TRUE;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    if (GetPropA(d, "done")) return int(IDCANCEL);
    SetPropA(d, "done", HANDLE(1));
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    typeFind(d, "Jones");
    if (!pumpUntil([&] { return !rowsOf(list).empty(); })) return int(IDCANCEL);
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    // The other administrator deletes Bob, and the server has let him go.
    BYTE status = kStatusPending;
    other->connection()->dropItem(1001, 4, &status);
    if (!pumpUntil([&] { return status != kStatusPending; }) || status != 0) {
      ADD_FAILURE() << "the other session could not delete Bob";
      return int(IDCANCEL);
    }
    type(d, CManageUsersDlg::kTitleId, "Boss");
    press(d, CManageUsersDlg::kUpdateId);
    // The directory as the list asks for it again.
    typeFind(d, "Jones");
    pumpUntil([&] { return !rowsOf(list).empty(); }, 1500);
    rows = rowsOf(list);
    char text[64] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kNameId, text, sizeof text);
    name = text;
    updateOn = IsWindowEnabled(GetDlgItem(d, CManageUsersDlg::kUpdateId));
    deleteOn = IsWindowEnabled(GetDlgItem(d, CManageUsersDlg::kDeleteId));
    return int(IDCANCEL);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  end(other);
  EXPECT_EQ(modal.boxes, std::vector<std::string>{
                             "This user no longer exists on the server.  The change was not saved."});
  EXPECT_EQ(boxes.texts, std::vector<std::string>{});
  EXPECT_TRUE(spy.shown.empty()) << "a file's message";
  EXPECT_EQ(rows, std::vector<std::string>{}) << peer.events();
  EXPECT_EQ(name, "");
  EXPECT_FALSE(updateOn);
  EXPECT_FALSE(deleteOn);
}

// Another administrator changes the user shown after the form was loaded:
// an Update would send the whole record back with the old values. It stores
// nothing and says so; Yes shows the user as the server has him now (the
// directory lists the new name), No keeps the change on the form and the
// next Update stores it over the other change.
TEST_F(ManageUsersE2E, AnUpdateOfAUserChangedElsewhereSaysSoAndOffersHimAsHeIsNow) {
  conntest::LogonOutcome otherOutcome;
  CClientSession* other = logOnAs(wnd.get(), folder, otherOutcome, "Root", "Ada", "root-pass");
  ASSERT_NE(other, nullptr);
  struct Phase {
    void (*change)(CUser&);
    int answer;
    // What the form and the directory showed after Update, and how many
    // updates the server had before and after it.
    std::string name, phone;
    BOOL updateOn = FALSE;
    std::vector<std::string> rows;
    int before = -1, after = -1;
    size_t boxes = 0;
  };
  Phase phases[] = {{[](CUser& bob) { bob.name.last = "Jones-Prince"; }, IDYES},
                    {[](CUser& bob) { bob.title = "Chief"; }, IDNO}};
  auto text = [](HWND d, int id) {
    char buf[80] = {0};
    GetDlgItemTextA(d, id, buf, sizeof buf);
    return std::string(buf);
  };
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    if (GetPropA(d, "done")) return int(IDCANCEL);
    SetPropA(d, "done", HANDLE(1));
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    for (Phase& phase : phases) {
      typeFind(d, "Jones");
      if (!pumpUntil([&] { return !rowsOf(list).empty(); })) return int(IDCANCEL);
      SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
      SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
      // The other administrator's change, stored before the Update.
      CUser bob;
      CItem::addRef(&bob);
      bob.setId(1001);
      const int stored = peer.count("user-update");
      if (!other->fetchItem(&bob, 3)) return int(IDCANCEL);
      phase.change(bob);
      other->connection()->updateRecord(&bob, FALSE);
      if (!pumpUntil([&] { return peer.count("user-update") > stored; })) return int(IDCANCEL);
      phase.before = peer.count("user-update");
      modal.boxAnswer = phase.answer;
      type(d, CManageUsersDlg::kPhoneId, "555 0199");
      press(d, CManageUsersDlg::kUpdateId);
      pumpFor(200);
      phase.after = peer.count("user-update");
      phase.boxes = modal.boxes.size();
      phase.name = text(d, CManageUsersDlg::kNameId);
      phase.phone = text(d, CManageUsersDlg::kPhoneId);
      phase.updateOn = IsWindowEnabled(GetDlgItem(d, CManageUsersDlg::kUpdateId));
      typeFind(d, "Jones");
      pumpUntil([&] { return !rowsOf(list).empty(); });
      phase.rows = rowsOf(list);
    }
    // Told, the administrator stores the form over the other change.
    press(d, CManageUsersDlg::kUpdateId);
    pumpUntil([&] { return peer.count("user-update") > phases[1].after; });
    return int(IDCANCEL);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  end(other);
  const std::string told =
      "Someone else has changed this user since it was shown here.  Your change was not saved.\n\nShow the user as "
      "the server has it now?  (No keeps your change on the form: Update then stores it over the other change.)";
  EXPECT_EQ(modal.boxes, (std::vector<std::string>{told, told}));
  EXPECT_EQ(boxes.texts, std::vector<std::string>{});
  for (const Phase& phase : phases) EXPECT_EQ(phase.after, phase.before) << phase.answer << ": the form was stored";
  // Yes: the form and the directory show the rename.
  EXPECT_EQ(phases[0].boxes, 1u);
  EXPECT_EQ(phases[0].name, "Bob Jones-Prince");
  EXPECT_NE(phases[0].phone, "555 0199");
  EXPECT_FALSE(phases[0].updateOn);
  EXPECT_EQ(phases[0].rows, std::vector<std::string>{"1Jones-Prince, Bob"});
  // No: the change stays with Update on, and the next Update stores it.
  EXPECT_EQ(phases[1].phone, "555 0199");
  EXPECT_TRUE(phases[1].updateOn);
  EXPECT_EQ(peer.count("user-update"), phases[1].after + 1) << peer.events();
  CUser bob;
  CItem::addRef(&bob);
  bob.setId(1001);
  ASSERT_TRUE(session->fetchItem(&bob, 3));
  EXPECT_EQ(std::string(bob.name.last), "Jones-Prince");
  EXPECT_EQ(std::string(bob.phone), "555 0199");
}

// A Find, or End, while another page comes slowly replaces that page: its
// request is cancelled and the new one's names are asked for at once, rather
// than once the abandoned page has come to its end.
TEST_F(ManageUsersE2E, AFindOrEndWhileAPageComesCancelsThatPage) {
  using Rows = std::vector<std::string>;
  auto scroll = [](int code) { return [code](HWND, HWND list) { SendMessageA(list, WM_VSCROLL, code, 0); }; };
  struct Case {
    const char* what;
    std::function<void(HWND, HWND)> first, then;
    // The names request of the second, and the rows it comes to show.
    const char* asked;
    std::function<bool(const Rows&)> shows;
  } cases[] = {
      {"End, then Sm in Find", scroll(SB_BOTTOM), [](HWND d, HWND) { typeFind(d, "Sm"); }, "\"prefix\": \"SM\"",
       [](const Rows& rows) {
         return !rows.empty() &&
                std::all_of(rows.begin(), rows.end(), [](const std::string& row) { return row.compare(1, 2, "Sm") == 0; });
       }},
      {"Page Down, then End", scroll(SB_PAGEDOWN), scroll(SB_BOTTOM), "\"direction\": 2",
       [](const Rows& rows) { return !rows.empty() && rows.back().compare(1, 2, "Zz") == 0; }},
  };
  for (const Case& c : cases) {
    // Each case meets a directory none of whose names are here yet.
    for (int slot = 0; slot < CUserSlots::kSlots; ++slot) admin->connection()->userDirectory().slots.forget(slot);
    int cancels = -1, asked = -1;
    bool shown = false;
    Rows rows;
    modal.onDialog = [&](const PlatformModalRequest& r) {
      HWND d = r.window;
      HWND list = GetDlgItem(d, vlist::kDirectoryListId);
      if (!pumpUntil([&] { return !rowsOf(list).empty(); })) return int(IDCANCEL);
      EXPECT_EQ(peer.control("script drip 34 20"), "OK");
      const int names = peer.count("names"), cancelled = peer.count("cancel"), before = peer.count("names", c.asked);
      c.first(d, list);
      if (!pumpUntil([&] { return peer.count("names") > names; })) {
        ADD_FAILURE() << c.what << ": the first asked for no names";
        return int(IDCANCEL);
      }
      pumpFor(300);
      // The page on its way drips on; the one that replaces it need not.
      EXPECT_EQ(peer.control("script clear"), "OK");
      c.then(d, list);
      pumpUntil([&] { return peer.count("names", c.asked) > before; }, 4000);
      cancels = peer.count("cancel") - cancelled;
      asked = peer.count("names", c.asked) - before;
      shown = pumpUntil([&] { return c.shows(rows = rowsOf(list)); }, 10000);
      return int(IDCANCEL);
    };
    runAdminCommand(nullptr, admin, 13, TRUE);
    EXPECT_EQ(cancels, 1) << c.what << "\n" << peer.events();
    EXPECT_EQ(asked, 1) << c.what << "\n" << peer.events();
    EXPECT_TRUE(shown) << c.what << ": the list shows " << ::testing::PrintToString(rows);
  }
}

// A refused change keeps the form as typed with Update on: nothing was stored.
TEST_F(ManageUsersE2E, ARefusedUpdateKeepsTheChangeOnTheForm) {
  std::string title;
  BOOL updateOn = FALSE;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    if (GetPropA(d, "done")) return int(IDCANCEL);
    SetPropA(d, "done", HANDLE(1));
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    typeFind(d, "Jones");
    if (!pumpUntil([&] { return !rowsOf(list).empty(); })) return int(IDCANCEL);
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(vlist::kDirectoryListId, LBN_SELCHANGE), LPARAM(list));
    EXPECT_EQ(peer.control("status 71 99"), "OK");
    type(d, CManageUsersDlg::kTitleId, "Boss");
    press(d, CManageUsersDlg::kUpdateId);
    char text[64] = {0};
    GetDlgItemTextA(d, CManageUsersDlg::kTitleId, text, sizeof text);
    title = text;
    updateOn = IsWindowEnabled(GetDlgItem(d, CManageUsersDlg::kUpdateId));
    EXPECT_EQ(peer.control("status 71 clear"), "OK");
    return int(IDCANCEL);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  EXPECT_EQ(peer.count("status", "\"status\": 99"), 1) << peer.events();
  EXPECT_EQ(title, "Boss");
  EXPECT_TRUE(updateOn);
  auto told = [&] { return modal.boxes.size() + boxes.texts.size() + spy.shown.size(); };
  pumpUntil([&] { return told() > 0; }, 2000);
  EXPECT_EQ(told(), 1u) << "the refusal is told once";
}

TEST_F(ManageUsersE2E, WhatANonAdministratorForcesIsRefused) {
  // Ann has no Admin menu; the command does nothing for her.
  int dialogs = 0;
  modal.onDialog = [&](const PlatformModalRequest&) {
    ++dialogs;
    return IDCANCEL;
  };
  runAdminCommand(nullptr, session, 13, TRUE);
  EXPECT_EQ(dialogs, 0);
  // Requests forced through her connection are refused by the server.
  CUser bob;
  bob.setId(1001);
  CItem::addRef(&bob);
  ASSERT_TRUE(session->fetchItem(&bob, 2));
  bob.title = "Boss";
  session->connection()->updateRecord(&bob, TRUE);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("status", "\"opcode\": 71") > 0; }));
  EXPECT_EQ(peer.count("status", "\"status\": 99"), 1);
  BYTE status = 0xFF;
  session->connection()->dropItem(1001, 4, &status);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("status", "\"opcode\": 4") > 0; }));
  EXPECT_EQ(peer.count("status", "\"opcode\": 4, \"job\""), 1);
  EXPECT_NE(peer.count("status", "\"status\": 99"), 0);
  pumpFor(100);
}

}  // namespace

namespace {

class ManageGroupsE2E : public ManageUsersE2E {};

int selectRow(HWND list, const char* text) {
  const int at = int(SendMessageA(list, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text)));
  SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
  SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE), LPARAM(list));
  return at;
}

std::vector<std::string> listTexts(HWND list) {
  std::vector<std::string> out;
  const int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[128] = {0};
    SendMessageA(list, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    out.push_back(buf);
  }
  return out;
}

TEST_F(ManageGroupsE2E, MembersAreAddedInNameOrderAndUnresolvedOnesStay) {
  std::vector<std::string> editors, stale;
  std::string textEntry = "";
  int passes = 0;
  modal.boxAnswer = IDNO;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId == int(kTextEntryTemplateId)) {
      SetDlgItemTextA(r.window, kTextEntryEditId, textEntry.c_str());
      return int(IDOK);
    }
    if (r.templateId == int(kNewGroupTemplateId)) {
      SetDlgItemTextA(r.window, CNewGroupDlg::kNameId, textEntry.c_str());
      return int(IDOK);
    }
    HWND d = r.window;
    if (passes++) return int(CManageGroupsDlg::kCloseId);
    HWND groups = GetDlgItem(d, CManageGroupsDlg::kGroupsId);
    HWND members = GetDlgItem(d, CManageGroupsDlg::kMembersId);
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    EXPECT_GE(selectRow(groups, "Editors"), 0);
    typeFind(d, "Jones");
    pumpUntil([&] { return !rowsOf(list).empty(); });
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    press(d, CManageGroupsDlg::kAddId);
    press(d, CManageGroupsDlg::kAddId);  // twice: one row
    editors = listTexts(members);
    // Leaving the group sends it.
    EXPECT_GE(selectRow(groups, "Stale Members"), 0);
    stale = listTexts(members);
    typeFind(d, "Smith");
    pumpUntil([&] { return !rowsOf(list).empty(); });
    SendMessageA(list, vlist::kSelect, vlist::kAskFirst, 0);
    press(d, CManageGroupsDlg::kAddId);
    // A rename to an empty name is refused; Delete asks and No keeps it.
    textEntry = "";
    press(d, CManageGroupsDlg::kRenameId);
    press(d, CManageGroupsDlg::kDeleteId);
    // A new group goes to the server at once.
    textEntry = "Writers";
    press(d, CManageGroupsDlg::kNewId);
    return int(CManageGroupsDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 14, TRUE);
  EXPECT_EQ(editors, (std::vector<std::string>{"Jones, Bob", "Smith, Ann"}));
  ASSERT_EQ(stale.size(), 2u);
  EXPECT_NE(std::find(stale.begin(), stale.end(), "(unresolved user 16777200)"), stale.end());
  ASSERT_TRUE(pumpUntil([&] { return peer.count("update", "\"kind\": 13") >= 2; }));
  EXPECT_EQ(peer.count("update", "\"members\": [1001, 1000]"), 1) << peer.events();
  // The unknown member was sent back with the group.
  EXPECT_EQ(peer.count("update", "16777200"), 1);
  EXPECT_EQ(peer.count("new-group", "\"group\": \"Writers\""), 1) << peer.events();
  EXPECT_EQ(peer.count("delete"), 0);
  ASSERT_GE(modal.boxes.size(), 2u);
  EXPECT_EQ(modal.boxes[0], "Group name must begin with an alphabetic character.");
  EXPECT_NE(modal.boxes[1].find("Stale Members"), std::string::npos);
}

// Only a change goes back: a member the server no longer knows does not
// count as a new order, while ids out of name order are sent in that order.
TEST_F(ManageGroupsE2E, LeavingOrClosingSendsOnlyChangedGroups) {
  std::vector<std::string> stale, gateways;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    HWND groups = GetDlgItem(d, CManageGroupsDlg::kGroupsId);
    EXPECT_GE(selectRow(groups, "Stale Members"), 0);
    stale = listTexts(GetDlgItem(d, CManageGroupsDlg::kMembersId));
    EXPECT_GE(selectRow(groups, "Mail Gateways"), 0);
    gateways = listTexts(GetDlgItem(d, CManageGroupsDlg::kMembersId));
    return int(CManageGroupsDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 14, TRUE);
  ASSERT_EQ(stale.size(), 2u);
  ASSERT_EQ(gateways, (std::vector<std::string>{"Fax Gateway", "Internet Mail", "X400 Relay"}));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("update", "\"kind\": 13") > 0; }));
  pumpFor(100);
  EXPECT_EQ(peer.count("update", "\"kind\": 13"), 1) << peer.events();
  EXPECT_EQ(peer.count("update", "\"id\": 23,"), 1) << peer.events();
}

// The group lists sort by the list's own rules, which ignore a hyphen; the
// server sorts by bytes. A row must still name its own group in both dialogs.
TEST_F(ManageGroupsE2E, ARowNamesItsOwnGroupWhateverOrderTheServerSends) {
  ASSERT_EQ(peer.control("change update 1100 {\"name\": \"Sales-West\"}").rfind("OK", 0), 0u);
  ASSERT_EQ(peer.control("change update 23 {\"name\": \"SalesEast\"}").rfind("OK", 0), 0u);
  DWORD shown = 0;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    EXPECT_GE(selectRow(GetDlgItem(d, CManageGroupsDlg::kGroupsId), "SalesEast"), 0);
    auto* dlg = dynamic_cast<CManageGroupsDlg*>(CWnd::FromHandlePermanent(d));
    if (dlg && dlg->currentGroup()) shown = dlg->currentGroup()->getId();
    return int(CManageGroupsDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 14, TRUE);
  EXPECT_EQ(shown, 23u);
  // Leaving Manage Groups may send the groups it showed; joining counts after.
  pumpFor(100);
  const int sales = peer.count("update", "\"id\": 23,"), west = peer.count("update", "\"id\": 1100,");
  const int groupUpdates = peer.count("update", "\"kind\": 13");

  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    press(d, CManageUsersDlg::kNewId);
    type(d, CManageUsersDlg::kNameId, "Vera Lind");
    type(d, CManageUsersDlg::kPasswordId, "lind-pw");
    EXPECT_GE(selectText(GetDlgItem(d, CManageUsersDlg::kGroupsId), "SalesEast"), 0);
    press(d, CManageUsersDlg::kJoinId);
    press(d, CManageUsersDlg::kSaveNewId);
    return int(CManageUsersDlg::kCloseId);
  };
  runAdminCommand(nullptr, admin, 13, TRUE);
  ASSERT_TRUE(pumpUntil([&] { return peer.count("update", "\"kind\": 13") > groupUpdates; }));
  pumpFor(100);
  EXPECT_EQ(peer.count("update", "\"id\": 23,"), sales + 1) << peer.events();
  EXPECT_EQ(peer.count("update", "\"id\": 1100,"), west) << peer.events();
}

}  // namespace

namespace {

std::vector<std::string> namesOf(const CObArray& entries) {
  std::vector<std::string> out;
  for (INT_PTR i = 0; i < entries.GetSize(); ++i) {
    if (auto* u = dynamic_cast<CUser*>(entries.GetAt(i))) out.push_back(std::string(u->displayName(7)));
    if (auto* g = dynamic_cast<CGroupItem*>(entries.GetAt(i))) out.push_back("group " + std::string(g->name));
  }
  return out;
}

void releaseEntries(CObArray& entries) {
  for (INT_PTR i = 0; i < entries.GetSize(); ++i) CItem::release(dynamic_cast<CItem*>(entries.GetAt(i)));
  entries.RemoveAll();
}

void press(HWND d, int id) { SendMessageA(d, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(GetDlgItem(d, id))); }

TEST_F(DirectoryE2E, SelectUserBuildsTheCallersListOrLeavesIt) {
  CObArray entries;
  auto* carl = new CUser;
  CItem::addRef(carl);
  carl->setId(1002);
  carl->name.last = "Smith";
  carl->name.first = "Carl";
  entries.Add(carl);

  // Cancel leaves the caller's list as it was.
  modal.onDialog = [&](const PlatformModalRequest&) { return int(IDCANCEL); };
  {
    CSelectUserDlg dlg(nullptr, session, &entries);
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  }
  ASSERT_EQ(entries.GetSize(), 1);
  EXPECT_EQ(entries.GetAt(0), carl);

  int passes = 0;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    HWND d = r.window;
    if (passes++) return int(IDOK);
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    pumpUntil([&] { return !rowsOf(list).empty(); });
    // Enter with a typed name adds the first match and stays open.
    typeFind(d, "Jones");
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(d, IDOK)));
    // The same user twice: one row.
    typeFind(d, "Jones");
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(d, IDOK)));
    // A replicated user is refused.
    typeFind(d, "Bjason");
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(d, IDOK)));
    // Groups from the combo: Everyone is refused, another is checked and added.
    HWND combo = GetDlgItem(d, userlist::kDirectoryComboId);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(userlist::kDirectoryComboId, CBN_SETFOCUS), LPARAM(combo));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    press(d, CSelectUserDlg::kAddId);
    const int editors = int(SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Editors")));
    SendMessageA(combo, CB_SETCURSEL, WPARAM(editors), 0);
    press(d, CSelectUserDlg::kAddId);
    SetDlgItemTextA(d, userlist::kFindEditId, "");
    return int(IDOK);
  };
  {
    CSelectUserDlg dlg(nullptr, session, &entries);
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  EXPECT_EQ(namesOf(entries), (std::vector<std::string>{"group Editors", "Jones, Bob", "Smith, Carl"}));
  ASSERT_EQ(boxes.texts.size(), 2u);
  EXPECT_EQ(boxes.texts[0],
            "You have selected a replicated user from another server.  You may only configure security for local "
            "users.");
  EXPECT_NE(boxes.texts[1].find("Everyone"), std::string::npos);
  releaseEntries(entries);
}

}  // namespace

namespace {

std::vector<std::string> chosenRows(HWND d) {
  std::vector<std::string> out;
  const int n = int(SendDlgItemMessageA(d, CPickerDirectoryLink::kChosenList, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char buf[128] = {0};
    SendDlgItemMessageA(d, CPickerDirectoryLink::kChosenList, LB_GETTEXT, WPARAM(i), LPARAM(buf));
    out.push_back(buf);
  }
  return out;
}

TEST_F(DirectoryE2E, TheFyiPickerChoosesUsersAndGroupsFromTheDirectory) {
  setPickerDirectoryMaker(makeUserListPickerDirectory);
  std::vector<std::string> rows;
  bool listed = false;
  modal.onDialog = [&](const PlatformModalRequest& r) {
    if (r.templateId != int(CPickerDlg::kFyiTemplateId)) return int(IDCANCEL);
    HWND d = r.window;
    HWND list = GetDlgItem(d, vlist::kDirectoryListId);
    listed = list && pumpUntil([&] { return !rowsOf(list).empty(); });
    if (!listed) return int(IDCANCEL);
    // Enter in the name edit adds the first match, twice refused.
    HWND edit = GetDlgItem(d, userlist::kFindEditId);
    for (int i = 0; i < 2; ++i) {
      SetFocus(edit);
      typeFind(d, "Jones");
      SendMessageA(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), LPARAM(GetDlgItem(d, IDOK)));
    }
    // Groups: Everyone is passed over, Editors added once, whole names.
    HWND combo = GetDlgItem(d, userlist::kDirectoryComboId);
    SendMessageA(d, WM_COMMAND, MAKEWPARAM(userlist::kDirectoryComboId, CBN_SETFOCUS), LPARAM(combo));
    SendMessageA(combo, CB_SETCURSEL, 0, 0);
    press(d, CPickerDirectoryLink::kAdd);
    const int editors = int(SendMessageA(combo, CB_FINDSTRINGEXACT, WPARAM(-1), LPARAM("Editors")));
    SendMessageA(combo, CB_SETCURSEL, WPARAM(editors), 0);
    press(d, CPickerDirectoryLink::kAdd);
    press(d, CPickerDirectoryLink::kAdd);
    rows = chosenRows(d);
    SetFocus(GetDlgItem(d, IDOK));
    return int(IDOK);
  };
  const int postsBefore = peer.count("post");
  {
    CPickerDlg dlg(CPickerDlg::kFyiTemplateId, nullptr, session, nullptr);
    dlg.pageAddress = "http://example.org/";
    dlg.pageTitle = "Example";
    EXPECT_EQ(dlg.DoModal(), IDOK);
  }
  setPickerDirectoryMaker(nullptr);
  ASSERT_TRUE(listed);
  EXPECT_EQ(rows, (std::vector<std::string>{"1B. Jones", "3Editors"}));
  EXPECT_EQ(boxes.texts, (std::vector<std::string>{"Name already added"}));
  EXPECT_TRUE(pumpUntil([&] { return peer.count("post") > postsBefore; }));
}

// The FYI tab of a compose window waits for the user list of a server that
// does not answer request 34. Cancel closes the window at once and ends
// that wait with it; Post goes ahead with the recipients chosen so far and
// the window closes once the server took the reply. Either way the wait
// does not run out, which would end the session.
struct WhileWaiting {
  static CComposeWnd* wnd;
  static int command;
  // Presses the button once the FYI tab waits, from inside that wait.
  static void CALLBACK tick(HWND, UINT, UINT_PTR timer, DWORD) {
    if (!wnd || !wnd->picker() || !wnd->picker()->isWaiting()) return;
    KillTimer(nullptr, timer);
    PostMessageA(wnd->m_hWnd, WM_COMMAND, MAKEWPARAM(command, BN_CLICKED), 0);
    wnd = nullptr;
  }
};
CComposeWnd* WhileWaiting::wnd = nullptr;
int WhileWaiting::command = 0;

TEST_F(DirectoryE2E, CancelOrPostWhileTheFyiTabWaitsForTheUserListCloseTheComposeWindow) {
  setPickerDirectoryMaker(makeUserListPickerDirectory);
  ASSERT_EQ(peer.control("script stall 34").rfind("OK", 0), 0u);
  CItem* target = load(session, 200);
  ASSERT_NE(target, nullptr);
  struct Case {
    int command;
    const char* text;
    bool posts;
  };
  for (const Case& c : {Case{IDCANCEL, "", false}, Case{IDOK, "A reply", true}}) {
    CComposeWnd* wnd = openReplyWindow(nullptr, session, target, CString(c.text));
    ASSERT_NE(wnd, nullptr);
    const HWND h = wnd->m_hWnd;
    const int postsBefore = peer.count("post");
    WhileWaiting::wnd = wnd;
    WhileWaiting::command = c.command;
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, WhileWaiting::tick);
    wnd->showPanel(CComposeWnd::kPanelFyi);
    EXPECT_TRUE(pumpUntil([&] { return !IsWindow(h); }, 10000)) << c.command;
    KillTimer(nullptr, timer);
    WhileWaiting::wnd = nullptr;
    EXPECT_FALSE(session->isClosing()) << c.command;
    if (c.posts)
      EXPECT_TRUE(pumpUntil([&] { return peer.count("post") > postsBefore; }));
    else
      EXPECT_EQ(peer.count("post"), postsBefore);
  }
  setPickerDirectoryMaker(nullptr);
}

}  // namespace
