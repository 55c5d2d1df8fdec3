// The class library's dialog: data exchange both ways, validation with its
// message and the focus back on the field, modal runs through the hook.
#include <string>
#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

// Runs a small options dialog, built from an in-memory table, through its whole exchange cycle.
// The fixture registers the table, a test installs a modal handler, and DoModal calls that handler
// with the live window so it can edit controls and return the button to press. An OK moves the
// control contents into the dialog's members; a refused value raises a message box, which reaches
// the same handler, and then the dialog is offered again. The handler and the test share state
// through the context pointer.
const char* const kLanguages[] = {"English", "German", "French", nullptr};
// WS_GROUP on 188 opens the radio group and on 190 closes it, so the exchange counts A as 0 and B
// as 1.
const DLGITEMTABLE kItems[] = {
    {"Edit", "", 185, 4, 4, 80, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Edit", "", 186, 4, 20, 30, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "Log", 187, 4, 36, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "A", 188, 4, 48, 30, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "B", 189, 40, 48, 30, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"ComboBox", "", 190, 90, 4, 60, 60, CBS_DROPDOWNLIST | WS_TABSTOP | WS_GROUP, 0, kLanguages},
    {"Button", "OK", IDOK, 90, 60, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 134, 60, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kOptions = {1124, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 180, 80,
                           "Options", nullptr, 8, "MS Sans Serif", kItems, int(sizeof kItems / sizeof kItems[0])};

class COptionsDlg : public CDialog {
 public:
  COptionsDlg(CWnd* parent) : CDialog(1124, parent) {}
  CString m_name = "Ann";
  int m_count = 5;
  int m_log = 1;
  int m_mode = 1;
  int m_language = 2;
  CComboBox m_combo;
  bool m_sawCombo = false;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Control(dx, 190, m_combo);
    DDX_Text(dx, 185, m_name);
    // Each check directly follows the exchange of its own field, because a failure puts the focus
    // on the control exchanged last.
    DDV_MaxChars(dx, m_name, 8);
    DDX_Text(dx, 186, m_count);
    DDV_MinMaxInt(dx, m_count, 1, 20);
    DDX_Check(dx, 187, m_log);
    DDX_Radio(dx, 188, m_mode);
    DDX_CBIndex(dx, 190, m_language);
  }
  BOOL OnInitDialog() override {
    // The base call runs the first exchange, which attaches m_combo; asking for the count before
    // it would use a combo without a window.
    CDialog::OnInitDialog();
    m_sawCombo = m_combo.GetCount() == 3;
    return TRUE;
  }
};

class MfcDialogTest : public CtlTest {
 public:
  void SetUp() override {
    CtlTest::SetUp();
    platformAddDialogTemplates(&kOptions, 1);
  }
  void TearDown() override {
    // The context pointers given by the tests refer to their locals, so the handler must not
    // outlive the test.
    platformSetModalHandler(nullptr, nullptr);
    CtlTest::TearDown();
  }
};

struct Script {
  std::vector<std::string> seen;
  const char* count = "7";
  int boxes = 0;
};

// Plays the user for one request: a message box is recorded and dismissed, a dialog has its name
// recorded before its controls are changed.
int fillAndPress(const PlatformModalRequest& r, void* ctx) {
  auto* s = static_cast<Script*>(ctx);
  if (r.kind == kModalMessageBox) {
    s->seen.push_back(std::string("box: ") + r.text);
    ++s->boxes;
    return IDOK;
  }
  char buf[64];
  GetDlgItemTextA(r.window, 185, buf, sizeof buf);
  s->seen.push_back(std::string(r.name) + " name=" + buf);
  SetDlgItemTextA(r.window, 186, s->count);
  s->count = "12";  // the second round fixes the count
  CheckDlgButton(r.window, 187, BST_UNCHECKED);
  // The click checks A and clears B, turning m_mode from 1 to 0 on OK.
  SendDlgItemMessageA(r.window, 188, BM_CLICK, 0, 0);
  SendDlgItemMessageA(r.window, 190, CB_SETCURSEL, 1, 0);
  return IDOK;
}

TEST_F(MfcDialogTest, ExchangeBothWaysThroughTheHook) {
  Script script;
  platformSetModalHandler(fillAndPress, &script);
  CWnd owner;
  owner.Attach(parent);
  COptionsDlg dlg(&owner);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The window belongs to the fixture; a CWnd still attached when destroyed would destroy it too.
  owner.Detach();
  EXPECT_TRUE(dlg.m_sawCombo);  // initial strings are there before OnInitDialog
  EXPECT_EQ(script.seen, (std::vector<std::string>{"#1124 name=Ann"}));
  EXPECT_EQ(dlg.m_count, 7);
  EXPECT_EQ(dlg.m_log, 0);
  EXPECT_EQ(dlg.m_mode, 0);
  EXPECT_EQ(dlg.m_language, 1);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.m_combo.m_hWnd, nullptr);
}

TEST_F(MfcDialogTest, ValidationRefusesAndKeepsTheDialog) {
  // "25" converts but fails the range check, while "x1" already fails the conversion in DDX_Text.
  struct Case {
    const char* count;
    const char* message;
  } cases[] = {{"25", "Please enter an integer between 1 and 20."}, {"x1", "Please enter an integer."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // A fresh script per case, since the handler overwrites count with "12" on its first dialog
    // round.
    Script script;
    script.count = c.count;
    platformSetModalHandler(fillAndPress, &script);
    COptionsDlg dlg(nullptr);
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(script.seen, (std::vector<std::string>{"#1124 name=Ann", std::string("box: ") + c.message,
                                                     "#1124 name=Ann"}));
    EXPECT_EQ(dlg.m_count, 12);
  }
}

TEST_F(MfcDialogTest, TooLongTextAndCancel) {
  std::vector<std::string> seen;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        auto* seen = static_cast<std::vector<std::string>*>(ctx);
        if (r.kind == kModalMessageBox) {
          seen->push_back(r.text);
          return IDOK;
        }
        // An empty list marks the first round. The box's message fills it, so the next dialog
        // request goes on to report the focus and selection.
        if (seen->empty()) {
          SetDlgItemTextA(r.window, 185, "ninechars");
          return IDOK;
        }
        HWND focus = GetFocus();
        DWORD a = 0, b = 0;
        SendMessageA(focus, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
        seen->push_back("focus " + std::to_string(GetDlgCtrlID(focus)) + " " + std::to_string(a) + "-" +
                        std::to_string(b));
        return IDCANCEL;
      },
      &seen);
  COptionsDlg dlg(nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(seen, (std::vector<std::string>{"Please enter no more than 8 characters.", "focus 185 0-9"}));
  // The refused text had already reached its member, as the exchange goes field by field.
  EXPECT_EQ(dlg.m_name, "ninechars");
  // The nine characters fail the limit of 8 before the exchange reaches the count, which keeps its
  // initial 5.
  EXPECT_EQ(dlg.m_count, 5);
}

TEST_F(MfcDialogTest, ModelessDialogAndMissingTemplate) {
  COptionsDlg dlg(nullptr);
  ASSERT_TRUE(dlg.Create(1124));
  EXPECT_EQ(CWnd::FromHandlePermanent(dlg.m_hWnd), &dlg);
  char buf[16];
  GetDlgItemTextA(dlg.m_hWnd, 185, buf, sizeof buf);
  EXPECT_STREQ(buf, "Ann");
  EXPECT_EQ(LOWORD(dlg.GetDefID()), IDOK);
  dlg.DestroyWindow();
  CDialog missing(4444);
  // No template is registered under 4444, so the dialog can't be created and DoModal returns -1.
  EXPECT_EQ(missing.DoModal(), -1);
}

}  // namespace
}  // namespace uitest
