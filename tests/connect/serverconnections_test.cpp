// The Server Connections dialog, run modally and worked through its
// controls: creating, renaming, retyping and deleting definitions, and
// what the INI file holds afterwards.
#include "connect/serverconnectionsdlg.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "connect/panelids.h"
#include "panels_test.h"
#include "shell/inifile.h"

namespace {

using paneltest::pump;
using paneltest::type;

// The helpers below clear and read Connect0 to Connect11; a definition past that range would
// neither be cleared between tests nor show up in a count.
constexpr int kMaxKeys = 12;

// Maps each key to its raw INI value. A missing key and an empty value both read as "" and are
// left out, so the size of the map tells whether the dialog left a stale key behind.
std::map<std::string, std::string> storedDefinitions() {
  std::map<std::string, std::string> out;
  CIniFile ini;
  for (int i = 0; i < kMaxKeys; ++i) {
    CString key = connectionKey(i);
    CString value = ini.getString(appSectionName(), key, "");
    if (!value.IsEmpty()) out[std::string(key)] = std::string(value);
  }
  return out;
}

// Every key in the range is removed first, a null value deleting the key, so that nothing an
// earlier test or dialog run wrote mixes with the given definitions. The numbers in the pairs are
// key numbers, which need not follow name order.
void store(std::initializer_list<std::pair<int, const char*>> values) {
  CIniFile ini;
  for (int i = 0; i < kMaxKeys; ++i) ini.writeString(appSectionName(), connectionKey(i), nullptr);
  for (auto& [n, v] : values) ini.writeString(appSectionName(), connectionKey(n), v);
}

// LB_GETTEXT is given no buffer size, so the names used in these tests have to stay under 128
// characters.
std::string listText(HWND dlg, int i) {
  char buf[128] = {};
  SendDlgItemMessageA(dlg, kConnListId, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(buf));
  return buf;
}

// The window passed must be the control's direct parent: the dialog for the name field, but the
// active panel for an address, phone or adapter control.
std::string itemText(HWND dlg, int id) {
  char buf[128] = {};
  GetDlgItemTextA(dlg, id, buf, sizeof buf);
  return buf;
}

int listCount(HWND dlg) { return int(SendDlgItemMessageA(dlg, kConnListId, LB_GETCOUNT, 0, 0)); }

// The user's hand: picks a row, a type, presses a button.
void selectRow(HWND dlg, int row) {
  // LB_SETCURSEL moves the selection without notifying the parent, so the LBN_SELCHANGE a real
  // click would cause is sent by hand. Without it the dialog would go on showing the old row.
  SendDlgItemMessageA(dlg, kConnListId, LB_SETCURSEL, WPARAM(row), 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kConnListId, LBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(dlg, kConnListId)));
}

// As with the list, CB_SETCURSEL alone sends no notification, so CBN_SELCHANGE follows by hand.
// The tests use index 0 for IPX/SPX, 1 for NetBIOS, 2 for TCP/IP and 3 for dial-up. The active
// panel may change here, so fetch its handle again afterwards.
void selectType(HWND dlg, int comboIndex) {
  SendDlgItemMessageA(dlg, kConnTypeId, CB_SETCURSEL, WPARAM(comboIndex), 0);
  SendMessageA(dlg, WM_COMMAND, MAKEWPARAM(kConnTypeId, CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(GetDlgItem(dlg, kConnTypeId)));
}

void click(HWND dlg, int id) { SendDlgItemMessageA(dlg, id, BM_CLICK, 0, 0); }

// The dialog's panel window now on top.
HWND activePanel(HWND dlg) {
  // The permanent lookup finds just the C++ object already attached to the window and makes no
  // temporary wrapper, which the cast could not turn into the dialog class. A failed lookup or a
  // dialog without a panel gives null.
  auto* host = dynamic_cast<CServerConnectionsDlg*>(CWnd::FromHandlePermanent(dlg));
  return host && host->getActivePanel() ? host->getActivePanel()->m_hWnd : nullptr;
}

// Runs the dialog; script works it once its start-up timer has run and
// returns the button to press (pressed again by the test if refused).
struct Runner {
  std::function<int(HWND)> script;
  std::vector<std::string> boxes;
  int rounds = 0;
  // Serves both the dialog and the message boxes it raises. A box is recorded and answered with
  // its first button without counting as a round, so a box raised while the script is still
  // working does not disturb the count.
  static int handle(const PlatformModalRequest& r, void* ctx) {
    auto* run = static_cast<Runner*>(ctx);
    if (r.kind == kModalMessageBox) {
      run->boxes.push_back(r.text ? r.text : "");
      return r.buttons[0];
    }
    // A second round means the dialog stayed open after the script's button, so the test cancels
    // rather than run the script again without end. A refused OK therefore leaves rounds at 2.
    if (run->rounds++ > 0) return IDCANCEL;  // refused: give up
    // Moves the clock past the dialog's start-up pause and delivers the timer before the script
    // looks at anything; otherwise the focus and the automatically started definition would not be
    // there yet.
    platformAdvanceClock(300);
    pump();
    return run->script(r.window);
  }
};

class ServerConnectionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    resetConfigWarning();
  }
  void TearDown() override {
    // The handler's context points at runner, a member of this fixture, so it is taken out before
    // the fixture is destroyed.
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // Returns the caller's index after the run.
  int run(std::function<int(HWND)> script, int selected = -1) {
    // rounds starts afresh for each run but boxes does not: a test that runs the dialog twice sees
    // the earlier boxes too, unless it clears them itself.
    runner.script = std::move(script);
    runner.rounds = 0;
    platformSetModalHandler(Runner::handle, &runner);
    // selected goes in as the row to open on and comes back as the dialog left it; being a
    // by-value parameter, it can be changed without touching the caller's variable.
    runServerConnectionsDialog(nullptr, &selected);
    return selected;
  }
  Runner runner;
};

TEST_F(ServerConnectionsTest, FirstConnectionIsStartedForTheUser) {
  store({});
  run([](HWND dlg) {
    // After the start-up pause a new IPX/SPX definition waits for its name.
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, kConnNameId));
    EXPECT_EQ(SendDlgItemMessageA(dlg, kConnTypeId, CB_GETCURSEL, 0, 0), 0);
    HWND panel = activePanel(dlg);
    EXPECT_NE(GetDlgItem(panel, kPanelNetworkId), nullptr);
    // New is disabled while this unnamed definition is pending; it comes back once a name is
    // typed.
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kConnNewId)));
    type(dlg, kConnNameId, "Main office");
    SetDlgItemTextA(panel, kPanelServerNameId, "FILESERVER");
    return IDOK;
  });
  EXPECT_TRUE(runner.boxes.empty());
  auto stored = storedDefinitions();
  ASSERT_EQ(stored.size(), 1u);
  // A stored value is the transport's letter, the name, a comma and the address part: s for
  // IPX/SPX, then "Main office", then "FILESERVER".
  EXPECT_EQ(stored["Connect0"], "sMain office,FILESERVER");
}

TEST_F(ServerConnectionsTest, DefinitionsAreKeptInNameOrder) {
  store({{0, "tBeta,beta.example.net"}, {1, "tAlpha,#10.0.0.1"}});
  // The index is a place in the sorted list, not a key number. Connect1 holds Alpha at this point,
  // yet index 1 opens on Beta, and after OK the keys are renumbered to match the list.
  int selected = run(
      [](HWND dlg) {
        EXPECT_EQ(listText(dlg, 0), "Alpha");
        EXPECT_EQ(listText(dlg, 1), "Beta");
        // The caller's index names Beta, now second.
        EXPECT_EQ(itemText(dlg, kConnNameId), "Beta");
        EXPECT_EQ(SendDlgItemMessageA(dlg, kConnListId, LB_GETCURSEL, 0, 0), 1);
        EXPECT_EQ(itemText(activePanel(dlg), kPanelServerNameId), "beta.example.net");
        return IDOK;
      },
      1);
  EXPECT_EQ(selected, 1);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "tAlpha,#10.0.0.1");
  EXPECT_EQ(stored["Connect1"], "tBeta,beta.example.net");
  EXPECT_EQ(stored.size(), 2u);
}

TEST_F(ServerConnectionsTest, EqualNamesGetTheirOwnKeys) {
  // Names compare without regard to case, and ties keep their reading order. A case-sensitive sort
  // would put "tServer,c" before "tserver,b", and keys derived from names alone would let one
  // definition overwrite another.
  store({{0, "tServer,a"}, {1, "tserver,b"}, {2, "tServer,c"}, {3, "tAlpha,d"}});
  run(
      [](HWND dlg) {
        EXPECT_EQ(listCount(dlg), 4);
        return IDOK;
      },
      0);
  auto stored = storedDefinitions();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored["Connect0"], "tAlpha,d");
  // The three equal names in the order they were read.
  EXPECT_EQ(stored["Connect1"], "tServer,a");
  EXPECT_EQ(stored["Connect2"], "tserver,b");
  EXPECT_EQ(stored["Connect3"], "tServer,c");
}

TEST_F(ServerConnectionsTest, RenamingMovesTheDefinitionAndKeepsItsAddress) {
  // Alpha is row 0 when the dialog opens. Renamed to Zulu it sorts after Beta, so the list changes
  // places during typing, before OK, and the index handed back follows the definition to 1.
  store({{0, "tAlpha,a.example.net"}, {1, "vBeta,Srv@Org@Net"}});
  int selected = run(
      [](HWND dlg) {
        type(dlg, kConnNameId, "Zulu");
        EXPECT_EQ(listText(dlg, 1), "Zulu");
        EXPECT_EQ(listText(dlg, 0), "Beta");
        return IDOK;
      },
      0);
  EXPECT_EQ(selected, 1);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "vBeta,Srv@Org@Net");
  EXPECT_EQ(stored["Connect1"], "tZulu,a.example.net");
}

TEST_F(ServerConnectionsTest, ANewTypeKeepsNameAndPlaceButNotTheAddress) {
  store({{0, "tAlpha,a.example.net"}, {1, "tBeta,b.example.net"}});
  run(
      [](HWND dlg) {
        selectType(dlg, 1);  // NetBIOS
        HWND panel = activePanel(dlg);
        EXPECT_EQ(itemText(panel, kPanelServerNameId), "");
        EXPECT_EQ(IsDlgButtonChecked(panel, kAdapterButtonIds[0]), UINT(BST_CHECKED));
        type(panel, kPanelServerNameId, "NBSERVER");
        return IDOK;
      },
      1);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "tAlpha,a.example.net");
  // The letter changes from t to n and the old address is gone; the value ends in 0 with the first
  // adapter button left checked.
  EXPECT_EQ(stored["Connect1"], "nBeta,NBSERVER,0");
}

TEST_F(ServerConnectionsTest, ADialUpDefinitionIsEditedInItsPanel) {
  store({{0, "tAlpha,a.example.net"}});
  run(
      [](HWND dlg) {
        selectType(dlg, 3);
        HWND panel = activePanel(dlg);
        EXPECT_NE(GetDlgItem(panel, kPanelPhoneId), nullptr);
        SendDlgItemMessageA(panel, kPanelPortId, CB_SETCURSEL, 1, 0);
        SendDlgItemMessageA(panel, kPanelSpeedId, CB_SETCURSEL, 5, 0);
        type(panel, kPanelPhoneId, "555 0100");
        return IDOK;
      },
      0);
  // Port index 1 is stored as 2 and speed index 5 as 115200, followed by the phone number. The
  // name Alpha comes through the change of type.
  EXPECT_EQ(storedDefinitions()["Connect0"], "aAlpha,2,115200,555 0100,<");
}

TEST_F(ServerConnectionsTest, NewThenRetypeLeavesTheOthersAlone) {
  store({{0, "tAlpha,a.example.net"}});
  run(
      [](HWND dlg) {
        click(dlg, kConnNewId);  // the edit held "Alpha"
        // The type is changed before the new definition has a name. It must apply to the pending
        // one and not to Alpha, the row that was selected when New was pressed.
        selectType(dlg, 2);      // TCP/IP for the new one
        type(dlg, kConnNameId, "Beta");
        type(activePanel(dlg), kPanelServerNameId, "b.example.net");
        return IDOK;
      },
      0);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "tAlpha,a.example.net");
  EXPECT_EQ(stored["Connect1"], "tBeta,b.example.net");
  EXPECT_EQ(stored.size(), 2u);
}

TEST_F(ServerConnectionsTest, DeletingTheMiddleOneLeavesNoKeyBehind) {
  store({{0, "tA,a"}, {1, "tB,b"}, {2, "tC,c"}});
  int selected = run(
      [](HWND dlg) {
        selectRow(dlg, 1);
        click(dlg, kConnDeleteId);
        EXPECT_EQ(listCount(dlg), 2);
        EXPECT_EQ(itemText(dlg, kConnNameId), "A");  // the first is shown
        return IDOK;
      },
      0);
  EXPECT_EQ(selected, 0);
  auto stored = storedDefinitions();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored["Connect0"], "tA,a");
  // C moves up from Connect2 to Connect1. Since two values are stored in all, the old Connect2 was
  // removed and not left as a duplicate.
  EXPECT_EQ(stored["Connect1"], "tC,c");
}

TEST_F(ServerConnectionsTest, AnEmptyNameKeepsTheDialogOpenAndCancelWritesNothing) {
  store({{0, "tA,a"}, {1, "tB,b"}});
  run(
      [](HWND dlg) {
        type(dlg, kConnNameId, "");
        return IDOK;  // refused; the runner then cancels
      },
      0);
  ASSERT_EQ(runner.boxes.size(), 1u);
  EXPECT_EQ(runner.boxes[0], "Please enter a name for this connection");
  // Round one pressed OK and was refused with the box; round two is the runner's cancel.
  EXPECT_EQ(runner.rounds, 2);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "tA,a");
  EXPECT_EQ(stored["Connect1"], "tB,b");

  // Leaving a row whose panel is refused stays on it.
  run(
      [](HWND dlg) {
        type(activePanel(dlg), kPanelIpAddressId, "10.1");
        // With the server name emptied, the incomplete address "10.1" is what the panel has left
        // to check. Its two segments bring up the four-segment message when the row is left.
        type(activePanel(dlg), kPanelServerNameId, "");
        selectRow(dlg, 1);
        // selectRow has already moved the list to row 1, so finding 0 here shows that the dialog
        // put the selection back after refusing.
        EXPECT_EQ(SendDlgItemMessageA(dlg, kConnListId, LB_GETCURSEL, 0, 0), 0);
        return IDCANCEL;
      },
      0);
  EXPECT_EQ(runner.boxes.back(), "The node must contain four segments separated by periods");
  EXPECT_EQ(storedDefinitions()["Connect0"], "tA,a");
}

TEST_F(ServerConnectionsTest, ANameInUseOrAnImpossibleAddressIsRefused) {
  // Each case is wrong in one respect, so the box names the cause. The first two pair a usable
  // address with Alpha's name in another case; the last two pair a free name with a bad address.
  // "10..2.3" does have four segments, the second one empty, and so gets the range message rather
  // than the one about four segments.
  struct Case {
    const char* name;
    int field;
    const char* address;
    const char* box;
  } cases[] = {
      {"ALPHA", kPanelServerNameId, "b.example.net", "A connection with this name already exists. Please enter a different name."},
      {"alpha", kPanelServerNameId, "b.example.net", "A connection with this name already exists. Please enter a different name."},
      {"Beta", kPanelIpAddressId, "999.1.2.3", "Each segment of the node must be a number from 0 to 255"},
      {"Beta", kPanelIpAddressId, "10..2.3", "Each segment of the node must be a number from 0 to 255"},
  };
  for (const Case& c : cases) {
    store({{0, "tAlpha,a.example.net"}});
    // run() keeps earlier boxes, so without this the count of one would fail from the second case
    // on.
    runner.boxes.clear();
    run(
        [&c](HWND dlg) {
          click(dlg, kConnNewId);
          selectType(dlg, 2);
          type(dlg, kConnNameId, c.name);
          type(activePanel(dlg), c.field, c.address);
          return IDOK;  // refused; the runner then cancels
        },
        0);
    ASSERT_EQ(runner.boxes.size(), 1u) << c.name << " " << c.address;
    EXPECT_EQ(runner.boxes[0], c.box);
    auto stored = storedDefinitions();
    // Neither the refused OK nor the cancel after it may write the pending definition; Alpha alone
    // remains.
    EXPECT_EQ(stored.size(), 1u) << c.name << " " << c.address;
  }
}

TEST_F(ServerConnectionsTest, NewAndDeleteFollowTheList) {
  store({{0, "tAlpha,a.example.net"}});
  run(
      [](HWND dlg) {
        click(dlg, kConnNewId);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kConnNewId)));
        selectType(dlg, 2);
        type(dlg, kConnNameId, "Beta");
        // The new one is in the list: another can follow, either can go.
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kConnNewId)));
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dlg, kConnDeleteId)));
        // New again saves Beta first, and is refused while its address is missing.
        click(dlg, kConnNewId);
        // Still Alpha and Beta: the refused New added no third row.
        EXPECT_EQ(listCount(dlg), 2);
        type(activePanel(dlg), kPanelServerNameId, "beta.example.net");
        // Leaving Beta succeeds now that it has an address. Row 0 is Alpha; once it is deleted
        // Beta is the one shown, so the second click removes it without another selection.
        selectRow(dlg, 0);
        click(dlg, kConnDeleteId);
        click(dlg, kConnDeleteId);
        EXPECT_EQ(listCount(dlg), 0);
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, kConnDeleteId)));
        EXPECT_EQ(itemText(dlg, kConnNameId), "");
        HWND panel = activePanel(dlg);
        // With an empty list, having no panel and having a hidden one are both accepted.
        EXPECT_FALSE(panel && IsWindowVisible(panel));
        return IDOK;
      },
      0);
  // The single box comes from the second New. OK on an empty list raises none, and it clears the
  // stored keys.
  EXPECT_EQ(runner.boxes, std::vector<std::string>{"Please enter either a server name or an address."});
  EXPECT_TRUE(storedDefinitions().empty());
}

TEST_F(ServerConnectionsTest, ValuesOfAnUnknownTransportSurvive) {
  store({{0, "qOdd,kept as it is"}, {1, "tAlpha,a"}});
  run([](HWND) { return IDOK; }, 0);
  auto stored = storedDefinitions();
  bool kept = false;
  // The test does not fix which key the odd value ends up under, so it searches them all. Alpha,
  // stored second, has to move to Connect0 ahead of it.
  for (auto& [k, v] : stored) kept |= v == "qOdd,kept as it is";
  EXPECT_TRUE(kept);
  EXPECT_EQ(stored["Connect0"], "tAlpha,a");
}

}  // namespace

namespace {

// Injected mouse input takes screen coordinates, while callers give client ones. The point is
// passed by value, so the conversion leaves the caller's copy alone. Callers pump afterwards,
// before they check the effect.
void clickAt(HWND window, POINT p) {
  ClientToScreen(window, &p);
  platformInjectMouse(WM_LBUTTONDOWN, p.x, p.y);
  platformInjectMouse(WM_LBUTTONUP, p.x, p.y);
}

// Works for letters and digits, whose virtual-key codes equal their upper-case ASCII codes. Shift
// is never pressed, so letters arrive in lower case. Punctuation would go wrong: a period is 0x2E,
// which is VK_DELETE.
void typeKeys(const char* keys) {
  for (const char* k = keys; *k; ++k) {
    UINT vk = UINT(*k >= 'a' && *k <= 'z' ? *k - 'a' + 'A' : *k);
    platformInjectKey(vk, TRUE);
    platformInjectKey(vk, FALSE);
  }
}

TEST_F(ServerConnectionsTest, WorkedWithTheMouseAndKeyboard) {
  store({{0, "tAlpha,a.example.net"}, {1, "vBeta,Old@Org@Net"}});
  int selected = run(
      [](HWND dlg) {
        // A click on the second row shows Beta and its Vines panel.
        HWND list = GetDlgItem(dlg, kConnListId);
        RECT row;
        SendMessageA(list, LB_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
        clickAt(list, POINT{(row.left + row.right) / 2, (row.top + row.bottom) / 2});
        pump();
        EXPECT_EQ(itemText(dlg, kConnNameId), "Beta");
        HWND panel = activePanel(dlg);
        EXPECT_EQ(itemText(panel, kPanelServerNameId), "Old@Org@Net");
        // Into the panel's field with the mouse; select all, type, Enter.
        HWND edit = GetDlgItem(panel, kPanelServerNameId);
        RECT r;
        GetClientRect(edit, &r);
        clickAt(edit, POINT{r.right / 2, r.bottom / 2});
        pump();
        EXPECT_EQ(GetFocus(), edit);
        // Selecting the whole text makes the first key replace "Old@Org@Net"; otherwise the
        // letters would be inserted into it.
        SendMessageA(edit, EM_SETSEL, 0, -1);
        typeKeys("new");
        platformInjectKey(VK_RETURN, TRUE);
        platformInjectKey(VK_RETURN, FALSE);
        // No button is returned: the dialog's own loop takes the injected keys, and Enter has to
        // reach the default button to end it.
        return kModalRunLoop;
      },
      0);
  EXPECT_EQ(selected, 1);
  auto stored = storedDefinitions();
  EXPECT_EQ(stored["Connect0"], "tAlpha,a.example.net");
  EXPECT_EQ(stored["Connect1"], "vBeta,new");
}

}  // namespace

namespace {

// Alt+Down in the IPX/SPX server name, an editable combo, opens its list as
// in a drop-down list, and again closes it, through the dialog's own loop;
// Escape then ends the dialog. No menu opens on the way.
struct DropSpy {
  std::vector<std::string> seen;
  static void spy(HWND, UINT msg, WPARAM w, LPARAM, PlatformMsgKind, void* ctx) {
    auto* self = static_cast<DropSpy*>(ctx);
    // A combo reports to its parent through WM_COMMAND, with the control's id in the low word and
    // the notification in the high word.
    if (msg == WM_COMMAND && LOWORD(w) == kPanelServerNameId && HIWORD(w) == CBN_DROPDOWN)
      self->seen.push_back("drop");
    if (msg == WM_COMMAND && LOWORD(w) == kPanelServerNameId && HIWORD(w) == CBN_CLOSEUP)
      self->seen.push_back("close");
    // Releasing Alt can open a menu in a Windows program; an entry here would break the exact
    // sequence the test expects.
    if (msg == WM_ENTERMENULOOP) self->seen.push_back("menu");
  }
};

// Down is pressed and released while Alt is held, so the combo sees the combination and not a
// plain Down, which would move the selection.
void altDown() {
  platformInjectKey(VK_MENU, TRUE);
  platformInjectKey(VK_DOWN, TRUE);
  platformInjectKey(VK_DOWN, FALSE);
  platformInjectKey(VK_MENU, FALSE);
}

TEST_F(ServerConnectionsTest, AltDownOpensTheServerNameList) {
  store({{0, "sIPX,TESMARIN"}});
  DropSpy spy;
  platformSetMessageSpy(DropSpy::spy, &spy);
  bool inEdit = false;
  run([&](HWND dlg) {
    HWND combo = GetDlgItem(activePanel(dlg), kPanelServerNameId);
    // The child of an editable combo is its edit control, and that is where the focus goes. If it
    // is missing, the script cancels and inEdit stays false, so the test fails instead of waiting
    // in the loop.
    HWND edit = combo ? GetWindow(combo, GW_CHILD) : nullptr;
    if (!edit) return IDCANCEL;
    RECT r;
    GetClientRect(edit, &r);
    clickAt(edit, POINT{r.right / 2, r.bottom / 2});
    pump();
    inEdit = GetFocus() == edit;
    altDown();
    altDown();
    // The second Alt+Down has to close the list first, since Escape in an open list closes the
    // list and not the dialog.
    platformInjectKey(VK_ESCAPE, TRUE);
    platformInjectKey(VK_ESCAPE, FALSE);
    return kModalRunLoop;
  });
  // The spy's context is a local of this test, so it is removed before that object goes out of
  // scope.
  platformSetMessageSpy(nullptr, nullptr);
  EXPECT_TRUE(inEdit);
  EXPECT_EQ(spy.seen, (std::vector<std::string>{"drop", "close"}));
}

}  // namespace
