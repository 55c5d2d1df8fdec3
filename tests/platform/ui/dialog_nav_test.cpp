// Dialogs from tables: layout in dialog units, initial list data, the
// keyboard of IsDialogMessage, modal runs answered through the hook, and
// message boxes.
#include <string>
#include <vector>

#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

const char* const kSpeeds[] = {"9600", "19200", "2400", nullptr};

const DLGITEMTABLE kItems[] = {
    {"Static", "&Name:", 10, 4, 4, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", 11, 48, 4, 80, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "&Fast", 12, 4, 20, 60, 10, BS_AUTORADIOBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "&Slow", 13, 4, 32, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "&Log", 14, 4, 44, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"ComboBox", "", 15, 70, 20, 60, 60, CBS_DROPDOWNLIST | CBS_SORT | WS_TABSTOP | WS_VSCROLL, 0, kSpeeds},
    {"Button", "Hidden", 16, 70, 34, 40, 12, BS_PUSHBUTTON | WS_TABSTOP, DLGITEM_HIDDEN, nullptr},
    {"Button", "OK", IDOK, 70, 60, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 114, 60, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kDialog = {1234, nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
                          10, 10, 160, 80, "Settings", nullptr, 8, "MS Sans Serif", kItems,
                          int(sizeof kItems / sizeof kItems[0])};

class DialogTest : public CtlTest {
 public:
  void SetUp() override {
    CtlTest::SetUp();
    platformAddDialogTemplates(&kDialog, 1);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    CtlTest::TearDown();
  }
  // Sends a key through the dialog's keyboard, as a modal loop would.
  void key(HWND dlg, UINT vk, bool shift = false) {
    if (shift) platformInjectKey(VK_SHIFT, TRUE);
    pumpInput();
    MSG m{GetFocus(), WM_KEYDOWN, vk, 0, 0, {0, 0}};
    IsDialogMessageA(dlg, &m);
    if (shift) {
      platformInjectKey(VK_SHIFT, FALSE);
      pumpInput();
    }
  }
  void pumpInput() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  }
  static INT_PTR recordProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* self = current();
    if (msg == WM_INITDIALOG) {
      self->initParam = l;
      self->initFocus = reinterpret_cast<HWND>(w);
      return TRUE;
    }
    if (msg == WM_COMMAND && (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL)) {
      self->commands.push_back(LOWORD(w));
      if (LOWORD(w) == IDOK || LOWORD(w) == IDCANCEL) {
        if (self->refuseOk && LOWORD(w) == IDOK) {
          self->refuseOk = false;
          return TRUE;
        }
        EndDialog(h, LOWORD(w) == IDOK ? 42 : 7);
      }
      return TRUE;
    }
    return FALSE;
  }
  static DialogTest* current() { return static_cast<DialogTest*>(current_); }
  LPARAM initParam = 0;
  HWND initFocus = nullptr;
  std::vector<int> commands;
  bool refuseOk = false;
};

TEST_F(DialogTest, MadeFromItsTable) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 99);
  ASSERT_TRUE(d);
  EXPECT_EQ(initParam, 99);
  EXPECT_EQ(initFocus, GetDlgItem(d, 11));
  EXPECT_EQ(GetFocus(), GetDlgItem(d, 11));  // TRUE from WM_INITDIALOG: the first tab stop
  // Dialog units from the font's average width and height.
  LONG units = 0;
  RECT r{0, 0, 4, 8};
  MapDialogRect(d, &r);
  units = MAKELONG(r.right, r.bottom);
  RECT cr;
  GetClientRect(d, &cr);
  EXPECT_EQ(cr.right, (160 * LOWORD(units) + 2) / 4);
  EXPECT_EQ(cr.bottom, (80 * HIWORD(units) + 4) / 8);
  RECT er;
  GetWindowRect(GetDlgItem(d, 11), &er);
  MapWindowPoints(nullptr, d, reinterpret_cast<LPPOINT>(&er), 2);
  EXPECT_EQ(er.left, (48 * LOWORD(units) + 2) / 4);
  // The combo got its initial strings, sorted.
  EXPECT_EQ(SendDlgItemMessageA(d, 15, CB_GETCOUNT, 0, 0), 3);
  char buf[16];
  SendDlgItemMessageA(d, 15, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(buf));
  EXPECT_STREQ(buf, "19200");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, 16)));
  EXPECT_EQ(LOWORD(SendMessageA(d, DM_GETDEFID, 0, 0)), IDOK);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(d, WM_GETFONT, 0, 0)),
            reinterpret_cast<HFONT>(SendDlgItemMessageA(d, 11, WM_GETFONT, 0, 0)));
  EXPECT_FALSE(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(999), parent, recordProc, 0));
}

TEST_F(DialogTest, KeyboardNavigationTable) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 0);
  ASSERT_TRUE(d);
  ShowWindow(d, SW_SHOW);
  CheckRadioButton(d, 12, 13, 12);
  struct Step {
    const char* what;
    UINT vk;
    bool shift;
    int focus;  // id of the control with the focus afterwards
  } steps[] = {
      {"tab to the checked radio of the group", VK_TAB, false, 12},
      {"arrow within the group", VK_DOWN, false, 13},
      {"arrow wraps in the group", VK_DOWN, false, 12},
      {"tab skips the rest of the group", VK_TAB, false, 14},
      {"tab to the combo", VK_TAB, false, 15},
      {"tab skips the hidden button", VK_TAB, false, IDOK},
      {"tab", VK_TAB, false, IDCANCEL},
      {"tab wraps", VK_TAB, false, 11},
      {"shift tab wraps back", VK_TAB, true, IDCANCEL},
      {"shift tab", VK_TAB, true, IDOK},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    key(d, s.vk, s.shift);
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), s.focus);
  }
  // Arrows moving onto an auto radio check it.
  EXPECT_EQ(IsDlgButtonChecked(d, 12), BST_CHECKED);
  SetFocus(GetDlgItem(d, 12));
  key(d, VK_DOWN);
  EXPECT_EQ(IsDlgButtonChecked(d, 13), BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 12), BST_UNCHECKED);
}

TEST_F(DialogTest, EnterEscapeAndMnemonics) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 0);
  ASSERT_TRUE(d);
  ShowWindow(d, SW_SHOW);
  SetFocus(GetDlgItem(d, 11));
  key(d, VK_RETURN);  // in an edit: the default button
  SendMessageA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, IDCANCEL)), TRUE);
  key(d, VK_RETURN);  // on a push button: that button
  EXPECT_EQ(commands, (std::vector<int>{IDOK, IDCANCEL}));
  // A focused push button looks default; the dialog's default comes back after.
  EXPECT_EQ(SendDlgItemMessageA(d, IDCANCEL, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
  SendMessageA(d, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(GetDlgItem(d, 11)), TRUE);
  EXPECT_EQ(SendDlgItemMessageA(d, IDOK, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, DLGC_DEFPUSHBUTTON);
  EXPECT_EQ(SendDlgItemMessageA(d, IDCANCEL, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON, 0);
  commands.clear();
  key(d, VK_ESCAPE);
  EXPECT_EQ(commands, (std::vector<int>{IDCANCEL}));
  // Alt+L checks the box; Alt+N (a label) goes to the edit after it.
  SetFocus(GetDlgItem(d, IDOK));
  MSG m{GetFocus(), WM_SYSCHAR, 'l', 0, 0, {0, 0}};
  EXPECT_TRUE(IsDialogMessageA(d, &m));
  EXPECT_EQ(IsDlgButtonChecked(d, 14), BST_CHECKED);
  m = MSG{GetFocus(), WM_SYSCHAR, 'N', 0, 0, {0, 0}};
  IsDialogMessageA(d, &m);
  EXPECT_EQ(GetDlgCtrlID(GetFocus()), 11);
  // In the edit, letters are text, not mnemonics.
  m = MSG{GetFocus(), WM_CHAR, 'f', 0, 0, {0, 0}};
  IsDialogMessageA(d, &m);
  EXPECT_EQ(text(GetDlgItem(d, 11)), "f");
  // A message for another window is not the dialog's.
  m = MSG{parent, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_FALSE(IsDialogMessageA(d, &m));
}

TEST_F(DialogTest, ItemHelpers) {
  HWND d = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 0);
  struct {
    const char* text;
    BOOL isSigned;
    UINT value;
    BOOL ok;
  } ints[] = {{"42", FALSE, 42, TRUE},  {" -7 ", TRUE, UINT(-7), TRUE}, {"-7", FALSE, 0, FALSE},
              {"12x", TRUE, 0, FALSE}, {"", TRUE, 0, FALSE},           {"4294967295", FALSE, 4294967295u, TRUE},
              {"4294967296", FALSE, 0, FALSE}, {"2147483648", TRUE, 0, FALSE}};
  for (auto& c : ints) {
    SCOPED_TRACE(c.text);
    SetDlgItemTextA(d, 11, c.text);
    BOOL ok = 2;
    EXPECT_EQ(GetDlgItemInt(d, 11, &ok, c.isSigned), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  SetDlgItemInt(d, 11, UINT(-5), TRUE);
  EXPECT_EQ(text(GetDlgItem(d, 11)), "-5");
  CheckDlgButton(d, 14, BST_CHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 14), BST_CHECKED);
  CheckRadioButton(d, 12, 13, 13);
  EXPECT_EQ(IsDlgButtonChecked(d, 12), BST_UNCHECKED);
  EXPECT_EQ(IsDlgButtonChecked(d, 13), BST_CHECKED);
}

struct Seen {
  std::vector<std::string> asked;
  std::vector<int> answers;
  size_t next = 0;
  bool ownerEnabled = true;
  HWND owner = nullptr;
};

int answerFromList(const PlatformModalRequest& r, void* ctx) {
  auto* s = static_cast<Seen*>(ctx);
  std::string what = r.name;
  what += "|";
  what += r.caption;
  if (*r.text) what += std::string("|") + r.text;
  for (int i = 0; i < r.buttonCount; ++i) what += " " + std::to_string(r.buttons[i]);
  s->asked.push_back(what);
  if (s->owner) s->ownerEnabled = IsWindowEnabled(s->owner);
  return s->next < s->answers.size() ? s->answers[s->next++] : IDCANCEL;
}

TEST_F(DialogTest, ModalDialogAnsweredByTheHook) {
  Seen seen;
  seen.answers = {IDOK, IDOK};
  seen.owner = parent;
  platformSetModalHandler(answerFromList, &seen);
  refuseOk = true;  // the first OK is refused, so the hook is asked again
  INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 0);
  EXPECT_EQ(r, 42);
  EXPECT_EQ(seen.asked, (std::vector<std::string>{"#1234|Settings", "#1234|Settings"}));
  EXPECT_FALSE(seen.ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(parent));
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4321), parent, recordProc, 0), -1);
}

TEST_F(DialogTest, ModalLoopRunsQueuedInput) {
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        // Type into the focused edit and press Enter, through the real loop.
        for (char c : std::string("ab")) PostMessageA(GetFocus(), WM_CHAR, WPARAM(c), 0);
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
        EXPECT_EQ(GetDlgCtrlID(GetFocus()), 11);
        (void)r;
        return kModalRunLoop;
      },
      nullptr);
  std::string typed;
  struct Proc {
    static INT_PTR proc(HWND h, UINT msg, WPARAM w, LPARAM) {
      if (msg == WM_INITDIALOG) return TRUE;
      if (msg == WM_COMMAND && LOWORD(w) == IDOK) {
        char buf[32];
        GetDlgItemTextA(h, 11, buf, sizeof buf);
        EndDialog(h, buf[0] == 'a' && buf[1] == 'b' ? 1 : 2);
        return TRUE;
      }
      return FALSE;
    }
  };
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1234), parent, Proc::proc, 0), 1);
}

TEST_F(DialogTest, BoxOverADisabledOwnerGivesTheActivationBackToTheDialogOverIt) {
  // A box owned by a window that a modal dialog has disabled (help reports
  // go to the main window): once it is answered, the dialog must be active
  // again, or the keys meant for it reach the disabled window.
  static HWND owner, dialog, activeAfterBox;
  owner = parent;
  dialog = activeAfterBox = nullptr;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        if (r.kind == kModalMessageBox) return int(IDOK);
        dialog = r.window;
        EXPECT_EQ(MessageBoxA(owner, "No help", "Help", MB_OK), IDOK);
        activeAfterBox = GetActiveWindow();
        return int(IDOK);
      },
      nullptr);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1234), parent, recordProc, 0), 42);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(activeAfterBox, dialog);
  EXPECT_EQ(GetActiveWindow(), parent);
}

TEST_F(DialogTest, ADialogClosedOverABoxStillOpenGivesTheActivationToTheBox) {
  // A box without an owner (the end of a session) is up, and while it waits
  // a dialog over the main window comes too (a first-time tip). Once that
  // dialog is closed, the box still waiting for its answer must be active,
  // or its Escape and Return would go to the main window.
  static HWND owner, box, activeAfterDialog;
  owner = parent;
  box = activeAfterDialog = nullptr;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        if (r.kind != kModalMessageBox) return int(IDCANCEL);
        box = r.window;
        DialogBoxParamA(nullptr, MAKEINTRESOURCEA(1234), owner, recordProc, 0);
        activeAfterDialog = GetActiveWindow();
        return int(IDOK);
      },
      nullptr);
  EXPECT_EQ(MessageBoxA(nullptr, "The server has closed the connection.", "Tesmarin", MB_OK | MB_ICONSTOP), IDOK);
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(activeAfterDialog, box);
}

TEST_F(DialogTest, MessageBoxesTable) {
  struct Case {
    UINT type;
    int answer;
    const char* asked;
    int result;
  } cases[] = {
      {MB_OK, IDOK, "MessageBox|Title|Text 1", IDOK},
      {MB_OKCANCEL | MB_ICONQUESTION, IDCANCEL, "MessageBox|Title|Text 1 2", IDCANCEL},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO, "MessageBox|Title|Text 6 7 2", IDNO},
      {MB_YESNO | MB_ICONEXCLAMATION, IDYES, "MessageBox|Title|Text 6 7", IDYES},
      {MB_ABORTRETRYIGNORE, IDIGNORE, "MessageBox|Title|Text 3 4 5", IDIGNORE},
      {MB_RETRYCANCEL | MB_ICONHAND, IDRETRY, "MessageBox|Title|Text 4 2", IDRETRY},
      {MB_OK | MB_HELP, IDOK, "MessageBox|Title|Text 1 9", IDOK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.asked);
    Seen seen;
    seen.answers = {c.answer};
    seen.owner = parent;
    platformSetModalHandler(answerFromList, &seen);
    EXPECT_EQ(MessageBoxA(parent, "Text", "Title", c.type), c.result);
    ASSERT_EQ(seen.asked.size(), 1u);
    EXPECT_EQ(seen.asked[0], c.asked);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(IsWindowEnabled(parent));
  }
}

TEST_F(DialogTest, QuickClicksOnButtonsWithoutTheFocusPressThem) {
  // Help first (it only takes the focus here), then OK: each press and
  // release arrives before the box has seen the one before.
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        for (int id : {IDHELP, IDOK}) {
          HWND b = GetDlgItem(r.window, id);
          EXPECT_TRUE(b) << id;
          RECT rc;
          GetWindowRect(b, &rc);
          int x = (rc.left + rc.right) / 2, y = (rc.top + rc.bottom) / 2;
          platformInjectMouse(WM_MOUSEMOVE, x, y);
          platformInjectMouse(WM_LBUTTONDOWN, x, y);
          platformInjectMouse(WM_LBUTTONUP, x, y);
        }
        // Should the clicks be lost, the box ends with another answer.
        static HWND box;
        box = r.window;
        SetTimer(nullptr, 0, 3000, [](HWND, UINT, UINT_PTR, DWORD) { EndDialog(box, 99); });
        return kModalRunLoop;
      },
      nullptr);
  EXPECT_EQ(MessageBoxA(parent, "Text", "Title", MB_OK | MB_HELP), IDOK);
}

// The box a user reads: a long text wraps into lines of even length, the
// box fits its text and the screen, the buttons sit in its middle, and it
// centres on its owner.
TEST_F(DialogTest, MessageBoxLaysItselfOutToItsText) {
  struct Seen {
    RECT box, text, first, last;
    int lines;
  };
  static Seen seen;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        GetWindowRect(r.window, &seen.box);
        HWND text = GetDlgItem(r.window, 0xFFFF);
        GetWindowRect(text, &seen.text);
        GetWindowRect(GetDlgItem(r.window, r.buttons[0]), &seen.first);
        GetWindowRect(GetDlgItem(r.window, r.buttons[r.buttonCount - 1]), &seen.last);
        HDC dc = GetDC(text);
        SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(text, WM_GETFONT, 0, 0)));
        TEXTMETRICA tm;
        GetTextMetricsA(dc, &tm);
        ReleaseDC(text, dc);
        seen.lines = (seen.text.bottom - seen.text.top) / tm.tmHeight;
        return r.buttons[0];
      },
      nullptr);
  const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
  SetWindowPos(parent, nullptr, 300, 200, 400, 300, SWP_NOZORDER);
  RECT owner;
  GetWindowRect(parent, &owner);
  const std::string longText =
      "The server has sent the client incorrect data.  Contact the system administrator if problem persists.  "
      "[diagnostic: bad request]";
  MessageBoxA(parent, longText.c_str(), "Tesmarin", MB_YESNO | MB_ICONHAND);
  EXPECT_EQ(seen.lines, 2);
  EXPECT_LE(seen.text.right - seen.text.left, screenW * 5 / 8);
  EXPECT_GT(seen.text.right - seen.text.left, screenW / 4) << "two lines of even length, not one long and a word";
  EXPECT_LE(seen.box.right - seen.text.right, 3 * (seen.text.left - seen.box.left)) << "a box as wide as its text";
  EXPECT_LE(seen.text.bottom, seen.first.top);
  EXPECT_NEAR(seen.first.left - seen.box.left, seen.box.right - seen.last.right, 2) << "buttons in the middle";
  EXPECT_NEAR(seen.box.left + seen.box.right, owner.left + owner.right, 2) << "centred on its owner";
  EXPECT_NEAR(seen.box.top + seen.box.bottom, owner.top + owner.bottom, 2);

  // Near the screen's edge, or with a word longer than the screen, the box
  // stays whole on the screen.
  SetWindowPos(parent, nullptr, -150, screenH - 100, 300, 200, SWP_NOZORDER);
  MessageBoxA(parent, (std::string(400, 'x') + " end").c_str(), "Tesmarin", MB_OK);
  EXPECT_GE(seen.box.left, 0);
  EXPECT_GE(seen.box.top, 0);
  EXPECT_LE(seen.box.right, screenW);
  EXPECT_LE(seen.box.bottom, screenH);
  EXPECT_LE(seen.text.right, seen.box.right);
}

TEST_F(DialogTest, MessageBoxKeyboard) {
  // The loop itself: Escape answers Cancel, or OK in a box with OK alone;
  // Enter the default button.
  struct Case {
    UINT type;
    UINT vk;
    int result;
  } cases[] = {{MB_OKCANCEL, VK_ESCAPE, IDCANCEL}, {MB_OK, VK_ESCAPE, IDOK},
               {MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO}, {MB_YESNO, VK_RETURN, IDYES}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    static UINT vk;
    vk = c.vk;
    platformSetModalHandler(
        [](const PlatformModalRequest& r, void*) {
          PostMessageA(GetFocus(), WM_KEYDOWN, vk, 0);
          (void)r;
          return kModalRunLoop;
        },
        nullptr);
    EXPECT_EQ(MessageBoxA(parent, "Text", nullptr, c.type), c.result);
  }
  // A YES/NO box ignores Escape: a second key ends it.
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        EXPECT_STREQ(r.caption, "Error");  // no caption given
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_ESCAPE, 0);
        PostMessageA(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
        return kModalRunLoop;
      },
      nullptr);
  EXPECT_EQ(MessageBoxA(parent, "Text", nullptr, MB_YESNO), IDYES);
}

}  // namespace
}  // namespace uitest
