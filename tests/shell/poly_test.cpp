// Multi-panel dialogs: keyboard routing between host and panel, the
// default look that follows a focused push button, panel switching, and the
// modal host.
#include "shell/poly.h"

#include <gtest/gtest.h>

#include <mutex>

#include "platform/help/winhelp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

namespace {

// The modal test expects the request name "#9801", so a new number here means a new string there.
// The help test expects this id and the panel's as the help data.
constexpr UINT kHostId = 9801;
constexpr UINT kPanelId = 9802;
constexpr int kHostEdit = 101, kHostOptions = 102;
constexpr int kPanelEdit = 201, kPanelBrowse = 202, kPanelLast = 203;

// The order of the entries is the Tab order the tests rely on: edit, Options, OK, Cancel. The
// label is no tab stop, so the edit is the host's first edge and Cancel its last.
const DLGITEMTABLE kHostItems[] = {
    {"Static", "&Name:", -1, 6, 6, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kHostEdit, 50, 6, 80, 12, WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Options", kHostOptions, 140, 6, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 140, 24, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 140, 42, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// The "&Last:" label must stand directly before the kPanelLast edit, because a label's letter
// moves the focus to the control that follows it. The letters N, O, B and L differ across both
// tables, so each one has a single target until a test changes a caption.
const DLGITEMTABLE kPanelItems[] = {
    {"Edit", "", kPanelEdit, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Browse", kPanelBrowse, 4, 20, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Static", "&Last:", -1, 90, 38, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelLast, 4, 38, 80, 12, WS_BORDER | WS_TABSTOP, 0, nullptr},
};
// The panel is a WS_CHILD template with DS_CONTROL, so it can live inside the host as part of its
// keyboard order. The host is a captioned popup of its own.
const DLGTABLE kTemplates[] = {
    {int(kHostId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 200, 130,
     "Host", nullptr, 8, "MS Sans Serif", kHostItems, int(std::size(kHostItems))},
    {int(kPanelId), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, 6, 60, 130, 60,
     nullptr, nullptr, 8, "MS Sans Serif", kPanelItems, int(std::size(kPanelItems))},
};

// Counts what happens to a host and its panels. It lives outside the host because destroying the
// host's window also deletes the host object, and the tests read the counts after that.
struct Log {
  int made[4] = {};
  int activated[4] = {};
  int deactivated[4] = {};
  int ok = 0, cancel = 0, destroyed = 0;
  // Makes createPanel return null for index 1 before anything is counted or attached.
  bool refusePanel1 = false;
};

// The panels are members of TestHost, whose constructor fills in log and index before any window
// exists. Both notifications use them without a check.
class TestPanel : public CPolyChild {
 public:
  Log* log = nullptr;
  int index = 0;
  void activate() override { ++log->activated[index]; }
  void deactivate() override { ++log->deactivated[index]; }
};

// Must be made with new: the object goes away with its window, as the destroyed count shows, and
// takes its four panels along. No test deletes it.
class TestHost : public CPolyHost {
 public:
  explicit TestHost(Log* l) : log(l) {
    for (int i = 0; i < 4; ++i) {
      panels[i].log = l;
      panels[i].index = i;
    }
  }
  ~TestHost() override { ++log->destroyed; }
  // The attempt is counted before attach, so made also includes a panel whose window could not be
  // created. Since panels are counted per index, a second creation of the same one shows up as 2.
  CPolyChild* createPanel(int index) override {
    if (index >= 4 || (index == 1 && log->refusePanel1)) return nullptr;
    ++log->made[index];
    if (!panels[index].attach(this, kPanelId)) return nullptr;
    return &panels[index];
  }
  // The count comes before the base call because closing the host can end in its deletion, after
  // which the log member must not be read. OnCancel keeps the same order.
  void OnOK() override {
    ++log->ok;
    CPolyHost::OnOK();
  }
  void OnCancel() override {
    ++log->cancel;
    CPolyHost::OnCancel();
  }
  TestPanel panels[4];
  Log* log;
};

// Empties the queue the way an MFC message loop does: a message taken by the pre-translation step
// is neither translated nor dispatched. It returns as soon as nothing is waiting, so a test can
// check results directly afterwards.
void pump() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (!CWnd::WalkPreTranslateTree(nullptr, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

// Injected keys have no effect on the dialogs until the queue is pumped, so the press and the
// release are both put in first and then handled together.
void press(UINT vk) {
  platformInjectKey(vk, TRUE);
  platformInjectKey(vk, FALSE);
  pump();
}

// The modifier goes down first and comes up last, so it is held for the whole stroke of the other
// key.
void pressWith(UINT modifier, UINT vk) {
  platformInjectKey(modifier, TRUE);
  platformInjectKey(vk, TRUE);
  platformInjectKey(vk, FALSE);
  platformInjectKey(modifier, FALSE);
  pump();
}

// The low four bits of a button's style hold its type, and the mask drops flags such as
// WS_TABSTOP. BS_PUSHBUTTON gives 0 and BS_DEFPUSHBUTTON gives 1.
DWORD buttonType(HWND dlg, int id) { return DWORD(GetWindowLongPtrA(GetDlgItem(dlg, id), GWL_STYLE)) & 0x0F; }

class PolyTest : public ::testing::Test {
 protected:
  // The UI is reset for each test, but the templates are added once per process. The tests
  // therefore depend on a reset leaving the added templates in place.
  void SetUp() override {
    platformResetUi();
    static std::once_flag once;
    std::call_once(once, [] { platformAddDialogTemplates(kTemplates, 2); });
  }
  // The modal handler is removed here because its context can point to a local of the test body,
  // which no longer exists at this point.
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  // Opens a modeless host with panel 0 active and the focus in the host's edit. The window owns
  // the object, so the caller ends with DestroyWindow or a closing key and must not use the
  // pointer after that. The log has to outlive the host.
  TestHost* open(Log& log) {
    auto* host = new TestHost(&log);
    EXPECT_TRUE(host->create(kHostId, nullptr, FALSE));
    pump();
    return host;
  }
};

TEST_F(PolyTest, TabCrossesBetweenHostAndPanelAtTheEdgesOnly) {
  Log log;
  TestHost* host = open(log);
  HWND h = host->m_hWnd;
  HWND p = host->getActivePanel()->m_hWnd;
  struct Case {
    HWND dlg;
    int from;
    bool shift;
    HWND wantDlg;
    int want;
  } cases[] = {
      {h, IDCANCEL, false, p, kPanelEdit},      // host's last -> panel's first
      {p, kPanelEdit, true, h, IDCANCEL},       // panel's first, Shift -> host's last
      {p, kPanelLast, false, h, kHostEdit},     // panel's last -> host's first
      {h, kHostEdit, true, p, kPanelLast},      // host's first, Shift -> panel's last
      {h, kHostEdit, false, h, kHostOptions},   // inside the host: its own order
      {p, kPanelEdit, false, p, kPanelBrowse},  // inside the panel: its own order
  };
  for (const Case& c : cases) {
    // The focus is set afresh for each row, so a row does not depend on where the one before it
    // ended.
    SetFocus(GetDlgItem(c.dlg, c.from));
    pump();
    if (c.shift)
      pressWith(VK_SHIFT, VK_TAB);
    else
      press(VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(c.wantDlg, c.want)) << "from " << c.from << (c.shift ? " with Shift" : "");
  }
  // A disabled edge control is passed over: the host's last is then OK.
  EnableWindow(GetDlgItem(h, IDCANCEL), FALSE);
  // Cancel is disabled and can't hold the focus, so Tab from OK has to cross to the panel instead
  // of stopping at Cancel.
  SetFocus(GetDlgItem(h, IDOK));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(p, kPanelEdit));
  DestroyWindow(h);
}

TEST_F(PolyTest, AltMnemonicReachesTheOtherSide) {
  Log log;
  TestHost* host = open(log);
  HWND h = host->m_hWnd;
  HWND p = host->getActivePanel()->m_hWnd;
  // The spy is a plain function pointer and its lambda can't capture, so the counters are static.
  // They are cleared by hand because statics keep their values when the test is repeated in one
  // process.
  static int sClicks[2];
  sClicks[0] = sClicks[1] = 0;
  platformSetMessageSpy(
      [](HWND, UINT msg, WPARAM w, LPARAM, PlatformMsgKind, void*) {
        // A click arrives as WM_COMMAND with the control id in the low word and the notification
        // code in the high word. Other notifications, such as those of the edits, must not be
        // counted.
        if (msg != WM_COMMAND || HIWORD(w) != BN_CLICKED) return;
        if (LOWORD(w) == kHostOptions) ++sClicks[0];
        if (LOWORD(w) == kPanelBrowse) ++sClicks[1];
      },
      nullptr);
  SetFocus(GetDlgItem(p, kPanelEdit));
  pressWith(VK_MENU, 'O');
  EXPECT_EQ(sClicks[0], 1);
  // And back: from the host, Alt+B presses the panel's Browse.
  SetFocus(GetDlgItem(h, kHostEdit));
  pump();
  pressWith(VK_MENU, 'B');
  EXPECT_EQ(sClicks[1], 1);
  // The first counter is checked again to show that Alt+B did not also press Options.
  EXPECT_EQ(sClicks[0], 1);

  // A letter both sides carry goes across once and is acted on there, not
  // handed back and forth.
  SetWindowTextA(GetDlgItem(p, kPanelBrowse), "&Options");
  SetFocus(GetDlgItem(h, kHostEdit));
  pump();
  pressWith(VK_MENU, 'O');
  // Both sides now carry O and the focus is in the host, yet the panel's button is the one
  // pressed: its count goes from 1 to 2 while the host's stays at 1. The other side is preferred
  // to the side with the focus.
  EXPECT_EQ(sClicks[1], 2);
  EXPECT_EQ(sClicks[0], 1);
  // With the old caption back, O belongs to the host alone. The direct handleMnemonic call with
  // 'o' further down can then answer TRUE only by reaching across to the host.
  SetWindowTextA(GetDlgItem(p, kPanelBrowse), "&Browse");
  platformSetMessageSpy(nullptr, nullptr);

  // From a host button, a panel label's letter puts the focus in the
  // control after the label.
  SetFocus(GetDlgItem(h, IDOK));
  pump();
  pressWith(VK_MENU, 'L');
  EXPECT_EQ(GetFocus(), GetDlgItem(p, kPanelLast));

  // Keys outside 0x30..0x7F and letters nobody carries are left alone.
  CPolyChild* panel = host->getActivePanel();
  EXPECT_FALSE(panel->handleMnemonic(0x20, 0));
  EXPECT_FALSE(panel->handleMnemonic(0xBA, 0));
  EXPECT_FALSE(panel->handleMnemonic('Z', 0));
  EXPECT_TRUE(panel->handleMnemonic('o', 0));  // either case of the letter
  // Lets whatever the accepted letter set off be handled while the windows still exist.
  pump();
  DestroyWindow(h);
}

// Each step starts from the focus left by the step before it, so their order matters. The button
// that gains the default look is checked together with the one that loses it, since two default
// buttons at once would mislead the user about Enter.
TEST_F(PolyTest, FocusedPushButtonLooksDefaultAndOkOtherwise) {
  Log log;
  TestHost* host = open(log);
  HWND h = host->m_hWnd;
  HWND p = host->getActivePanel()->m_hWnd;
  SetFocus(GetDlgItem(h, kHostEdit));
  pump();
  EXPECT_EQ(buttonType(h, IDOK), DWORD(BS_DEFPUSHBUTTON));

  SetFocus(GetDlgItem(h, IDCANCEL));
  pump();
  EXPECT_EQ(buttonType(h, IDCANCEL), DWORD(BS_DEFPUSHBUTTON));
  EXPECT_EQ(buttonType(h, IDOK), DWORD(BS_PUSHBUTTON));

  // From one push button to another (here the panel's): OK stays plain.
  SetFocus(GetDlgItem(p, kPanelBrowse));
  pump();
  EXPECT_EQ(buttonType(h, IDCANCEL), DWORD(BS_PUSHBUTTON));
  EXPECT_EQ(buttonType(p, kPanelBrowse), DWORD(BS_DEFPUSHBUTTON));
  EXPECT_EQ(buttonType(h, IDOK), DWORD(BS_PUSHBUTTON));

  // On to an edit of the panel: OK is the default again.
  SetFocus(GetDlgItem(p, kPanelEdit));
  pump();
  EXPECT_EQ(buttonType(p, kPanelBrowse), DWORD(BS_PUSHBUTTON));
  EXPECT_EQ(buttonType(h, IDOK), DWORD(BS_DEFPUSHBUTTON));
  DestroyWindow(h);
}

TEST_F(PolyTest, PanelsAreMadeOnceAndSwitchingNotifiesThem) {
  Log log;
  TestHost* host = open(log);
  // Creating the host already makes and activates panel 0, without a showPanel call from the test.
  EXPECT_EQ(host->getActiveIndex(), 0);
  EXPECT_EQ(log.made[0], 1);
  EXPECT_EQ(log.activated[0], 1);
  EXPECT_EQ(GetFocus(), GetDlgItem(host->m_hWnd, kHostEdit));

  host->showPanel(0);  // the active one: nothing
  EXPECT_EQ(log.activated[0], 1);
  EXPECT_EQ(log.deactivated[0], 0);

  // With the focus in a panel, the new panel's first control takes it.
  SetFocus(GetDlgItem(host->panels[0].m_hWnd, kPanelLast));
  host->showPanel(3);
  // The focus was in the old panel's last edit. It goes to the new panel's first control, not to
  // the control with the same id.
  EXPECT_EQ(GetFocus(), GetDlgItem(host->panels[3].m_hWnd, kPanelEdit));
  SetFocus(GetDlgItem(host->m_hWnd, kHostEdit));  // focus on the host stays there
  host->showPanel(1);
  host->showPanel(3);
  EXPECT_EQ(log.made[3], 1);
  EXPECT_EQ(log.made[1], 1);
  // The panels shown are 0, 3, 1, 3. Panel 3 is made once but activated twice and deactivated
  // once, when panel 1 replaced it; panel 0 is deactivated once, at the first switch.
  EXPECT_EQ(log.activated[3], 2);
  EXPECT_EQ(log.deactivated[3], 1);
  EXPECT_EQ(log.deactivated[0], 1);
  EXPECT_EQ(host->getActiveIndex(), 3);
  EXPECT_EQ(GetFocus(), GetDlgItem(host->m_hWnd, kHostEdit));
  // The new panel lies over the earlier ones, which stay.
  EXPECT_EQ(GetWindow(host->m_hWnd, GW_CHILD), host->panels[3].m_hWnd);
  EXPECT_TRUE(IsWindow(host->panels[1].m_hWnd));
  DestroyWindow(host->m_hWnd);
  EXPECT_EQ(log.destroyed, 1);
}

TEST_F(PolyTest, AHostWithoutItsPanelKeepsTabAtHome) {
  Log log;
  log.refusePanel1 = true;
  TestHost* host = open(log);
  host->showPanel(1);
  // Panel 0 was active before the call. When the new panel can't be made the host ends up with no
  // active panel; it does not fall back to the earlier one.
  EXPECT_EQ(host->getActivePanel(), nullptr);
  EXPECT_EQ(host->getActiveIndex(), -1);
  SetFocus(GetDlgItem(host->m_hWnd, IDCANCEL));
  press(VK_TAB);
  // With no panel to cross to, Tab on the host's last control wraps round to the host's first.
  EXPECT_EQ(GetFocus(), GetDlgItem(host->m_hWnd, kHostEdit));
  DestroyWindow(host->m_hWnd);
}

TEST_F(PolyTest, EnterAndEscapeInAPanelActOnTheHost) {
  for (UINT key : {UINT(VK_RETURN), UINT(VK_ESCAPE)}) {
    // Each key closes its host and so deletes it, which is why every round needs a new log and
    // host. The pointer is dead after the key press, and no DestroyWindow follows.
    Log log;
    TestHost* host = open(log);
    SetFocus(GetDlgItem(host->getActivePanel()->m_hWnd, kPanelLast));
    press(key);
    EXPECT_EQ(log.ok, key == VK_RETURN ? 1 : 0);
    EXPECT_EQ(log.cancel, key == VK_ESCAPE ? 1 : 0);
    EXPECT_EQ(log.destroyed, 1);
  }
}

TEST_F(PolyTest, ModalHostDisablesItsOwnerUntilItIsGone) {
  HWND frame = CreateWindowExA(0, "Static", "frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
  // This child is passed as the dialog's parent, while the window checked afterwards is the frame
  // around it. A popup is owned by a top-level window, so the frame is the one to be disabled and
  // enabled again.
  HWND child = CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, frame, nullptr, nullptr, nullptr);
  CWnd parent;
  parent.Attach(child);
  struct Seen {
    // Starts as true so that the check for a disabled owner fails if the handler is never called.
    bool ownerEnabled = true;
    int asked = 0;
    std::string name;
  } seen;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        auto* s = static_cast<Seen*>(ctx);
        // The owner's state has to be read in here, while the dialog is up. By the time create
        // returns, the owner is enabled again.
        s->ownerEnabled = IsWindowEnabled(r.owner);
        s->name = r.name;
        // The first answer names a button the host does not have; it stays.
        return s->asked++ == 0 ? 4711 : int(IDCANCEL);
      },
      &seen);
  Log log;
  // Twice: the filter hook goes with the last host and comes with the next.
  for (int round = 0; round < 2; ++round) {
    auto* host = new TestHost(&log);
    // The handler's answer depends on this count. Without the reset, the second round would get
    // Cancel at once and skip the answer that the dialog has to ignore.
    seen.asked = 0;
    EXPECT_TRUE(host->create(kHostId, &parent, TRUE));
    EXPECT_EQ(log.destroyed, round + 1);  // gone before create returned
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_EQ(seen.name, "#9801");
    EXPECT_TRUE(IsWindowEnabled(frame));
  }
  // One cancel per round: the 4711 answers have not counted as a cancel.
  EXPECT_EQ(log.cancel, 2);
  // The handle is given up before the CWnd goes out of scope, because an attached CWnd destroys
  // its window in its destructor. The frame then takes the child with it.
  parent.Detach();
  DestroyWindow(frame);

  // The hook is back with a new host: Tab still crosses over.
  TestHost* host = open(log);
  SetFocus(GetDlgItem(host->m_hWnd, IDCANCEL));
  press(VK_TAB);
  EXPECT_EQ(GetFocus(), GetDlgItem(host->getActivePanel()->m_hWnd, kPanelEdit));
  DestroyWindow(host->m_hWnd);
}

TEST_F(PolyTest, HelpIsThePanelsWhileItHoldsTheFocus) {
  Log log;
  TestHost* host = open(log);
  HWND h = host->m_hWnd;
  struct Case {
    HWND focus;
    ULONG_PTR want;
  } cases[] = {
      {GetDlgItem(host->getActivePanel()->m_hWnd, kPanelEdit), kPanelId},
      {GetDlgItem(h, kHostEdit), kHostId},
  };
  for (const Case& c : cases) {
    platformClearHelpCalls();
    SetFocus(c.focus);
    // The message goes to the host in both rows, so the focus alone decides whose id is used. The
    // calls are cleared for each row, and the size is asserted before entry 0 is read.
    EXPECT_TRUE(SendMessageA(h, WM_COMMANDHELP, 0, 0));
    ASSERT_EQ(platformHelpCalls().size(), 1u);
    EXPECT_EQ(platformHelpCalls()[0].data, c.want);
  }
  DestroyWindow(h);
}

TEST_F(PolyTest, PlainPushButtonsAndAncestors) {
  Log log;
  TestHost* host = open(log);
  HWND h = host->m_hWnd;
  HWND p = host->getActivePanel()->m_hWnd;
  EXPECT_TRUE(isPlainPushButton(GetDlgItem(h, IDOK)));
  EXPECT_TRUE(isPlainPushButton(GetDlgItem(h, IDCANCEL)));
  EXPECT_FALSE(isPlainPushButton(GetDlgItem(h, kHostEdit)));
  EXPECT_FALSE(isPlainPushButton(nullptr));
  HWND check = CreateWindowExA(0, "Button", "x", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 10, 10, h, nullptr, nullptr, nullptr);
  // A check box has the same window class as a push button, so the class name is not enough to
  // tell them apart. OK and Cancel both pass although their templates give them different push
  // button types.
  EXPECT_FALSE(isPlainPushButton(check));

  HWND child = nullptr;
  // The search starts above the window it is given and stops at the nearest host or panel. The
  // second argument receives the window directly below that one on the path: the edit itself under
  // the panel, then the panel under the host. The host has nothing above it.
  EXPECT_EQ(findPolyAncestor(GetDlgItem(p, kPanelEdit), &child), host->getActivePanel());
  EXPECT_EQ(child, GetDlgItem(p, kPanelEdit));
  EXPECT_EQ(findPolyAncestor(p, &child), host);
  EXPECT_EQ(child, p);
  EXPECT_EQ(findPolyAncestor(h, &child), nullptr);
  DestroyWindow(h);
}

}  // namespace
