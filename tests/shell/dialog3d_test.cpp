// The dialog base: help on F1 and on request, and the centred template
// dialogs.
#include "shell/dialog3d.h"

#include <gtest/gtest.h>

#include "platform/help/winhelp.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "shell/windowwaits.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Edit", "", 100, 4, 4, 80, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 4, 20, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kHelpDialog = {4711, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME, 0, 0, 0, 120, 40,
                              "Help me", nullptr, 0, nullptr, kItems, 2};
// 300 x 200 pixels: no font, so dialog units of the system font would
// scale it; an empty template sized by its window is simpler.
const DLGTABLE kPlain = {4712, nullptr, WS_POPUP, 0, 0, 0, 10, 10, "", nullptr, 0, nullptr, nullptr, 0};

class Dialog3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformClearHelpCalls();
    platformAddDialogTemplates(&kHelpDialog, 1);
    platformAddDialogTemplates(&kPlain, 1);
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    platformSetScreenSize(1024, 768);
    platformResetUi();
  }
};

TEST_F(Dialog3DTest, F1OpensHelpOnTheTemplateId) {
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        SetFocus(GetDlgItem(r.window, 100));
        for (UINT k : {UINT(VK_F1), UINT(VK_ESCAPE)}) {
          platformInjectKey(k, TRUE);
          platformInjectKey(k, FALSE);
        }
        return kModalRunLoop;
      },
      nullptr);
  CDialog3D dlg(4711u);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  ASSERT_EQ(platformHelpCalls().size(), 1u);
  EXPECT_EQ(platformHelpCalls()[0].command, UINT(HELP_CONTEXT));
  EXPECT_EQ(platformHelpCalls()[0].data, 4711u);
  EXPECT_EQ(platformHelpCalls()[0].file, platformDefaultHelpFile());
}

TEST_F(Dialog3DTest, HelpContextGivenOrNone) {
  struct Case {
    UINT helpId;
    LPARAM context;
    LRESULT handled;
    size_t calls;
    ULONG_PTR data;
  } cases[] = {{4711, 0, TRUE, 1, 4711}, {4711, 77, TRUE, 1, 77}, {0, 0, FALSE, 0, 0}, {0, 5, TRUE, 1, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    platformClearHelpCalls();
    CDialog3D dlg;
    ASSERT_TRUE(dlg.CreateIndirect(&kHelpDialog));
    dlg.m_nIDHelp = c.helpId;
    EXPECT_EQ(SendMessageA(dlg.m_hWnd, WM_COMMANDHELP, 0, c.context), c.handled);
    ASSERT_EQ(platformHelpCalls().size(), c.calls);
    if (c.calls) {
      EXPECT_EQ(platformHelpCalls()[0].data, c.data);
    }
    dlg.DestroyWindow();
  }
}

TEST_F(Dialog3DTest, TemplateDialogStandsCentredAboveTheMiddle) {
  platformSetScreenSize(640, 480);
  struct Where {
    RECT r;
  } where{};
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        GetWindowRect(r.window, &static_cast<Where*>(ctx)->r);
        return IDCANCEL;
      },
      &where);
  struct Sized : CTemplateDialog {
    Sized() : CTemplateDialog(4712) {}
    BOOL OnInitDialog() override {
      MoveWindow(300, 0, 300, 200);
      return CTemplateDialog::OnInitDialog();
    }
  } dlg;
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(where.r.left, 170);
  EXPECT_EQ(where.r.top, 120);
  EXPECT_TRUE(dlg.IsKindOf(RUNTIME_CLASS(CDialog3D)));
}

// A modal dialog's OK waits on its window's behalf (for the server, in the
// program); Cancel (or the close box) during that wait ends the wait at once
// and takes the dialog off the screen, rather than leaving both until the
// wait runs out by itself.
TEST_F(Dialog3DTest, EndingAModalDialogEndsTheWaitsItStarted) {
  struct Waiting : CDialog3D {
    Waiting() : CDialog3D(4711u) {}
    bool ended = false;
    BOOL gone = FALSE;
    BOOL shownAfter = TRUE;
    void OnOK() override {
      const HWND self = m_hWnd;
      CWindowWait wait(self, [](void* flag) { *static_cast<bool*>(flag) = true; }, &ended);
      ::PostMessageA(self, WM_COMMAND, IDCANCEL, 0);
      MSG m;
      for (int i = 0; i < 200 && !ended; ++i)
        if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
      gone = wait.windowGone();
      shownAfter = ::IsWindowVisible(self);
    }
  } dlg;
  platformSetModalHandler([](const PlatformModalRequest&, void*) { return int(IDOK); }, nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_TRUE(dlg.ended);
  EXPECT_TRUE(dlg.gone);
  EXPECT_FALSE(dlg.shownAfter);
}

}  // namespace
