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

// Ownership is a chain: a dialog opened from a modal dialog (its waits, its
// loop) ends when the outer one is told to end, and the outer one's owner is
// usable at once, while the inner one's handler still unwinds.
TEST_F(Dialog3DTest, EndingAnOuterDialogEndsTheDialogItOpenedAndFreesItsOwner) {
  CWnd top;
  ASSERT_TRUE(top.CreateEx(0, "Static", "top", WS_POPUP | WS_VISIBLE, CRect(0, 0, 200, 100), nullptr, 0));
  struct Inner : CDialog3D {
    explicit Inner(CWnd* outer, HWND top) : CDialog3D(4712u, outer), top_(top) {}
    HWND top_;
    bool waitEnded = false;
    BOOL topEnabledAfter = FALSE;
    BOOL OnInitDialog() override {
      CDialog3D::OnInitDialog();
      CWindowWait wait(m_hWnd, [](void* flag) { *static_cast<bool*>(flag) = true; }, &waitEnded);
      ::PostMessageA(::GetWindow(m_hWnd, GW_OWNER), WM_COMMAND, IDCANCEL, 0);
      MSG m;
      for (int i = 0; i < 200 && !waitEnded; ++i)
        if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
      topEnabledAfter = ::IsWindowEnabled(top_);
      return TRUE;
    }
  };
  struct Outer : CDialog3D {
    explicit Outer(CWnd* top) : CDialog3D(4711u, top) {}
    INT_PTR innerResult = 0;
    bool innerWaitEnded = false;
    BOOL topEnabled = FALSE;
    void OnOK() override {
      Inner inner(this, m_pParentWnd->m_hWnd);
      innerResult = inner.DoModal();
      innerWaitEnded = inner.waitEnded;
      topEnabled = inner.topEnabledAfter;
    }
  } outer(&top);
  // The inner dialog, ended before its loop began, never asks for input.
  static bool innerAsked;
  innerAsked = false;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void*) {
        if (r.templateId == 4711) return int(IDOK);
        innerAsked = true;
        return int(IDCANCEL);
      },
      nullptr);
  EXPECT_EQ(outer.DoModal(), IDCANCEL);
  EXPECT_FALSE(innerAsked);
  EXPECT_TRUE(outer.innerWaitEnded);
  EXPECT_EQ(outer.innerResult, IDCANCEL);
  EXPECT_TRUE(outer.topEnabled);
  EXPECT_TRUE(::IsWindowEnabled(top.m_hWnd));
  top.DestroyWindow();
}

// A save of several steps: a close asked for meanwhile (Cancel, the close
// box) waits for the save, which the dialog's caption tells, and is carried
// out once the save has ended.
TEST_F(Dialog3DTest, ACloseDuringASaveWaitsForTheSave) {
  struct Saving : CDialog3D {
    Saving() : CDialog3D(4711u) {}
    BOOL endedDuring = TRUE;
    BOOL stoppedDuring = TRUE;
    char caption[64] = "";
    void OnOK() override {
      CDialogSaving saving(this);
      ::GetWindowTextA(m_hWnd, caption, sizeof caption);
      ::PostMessageA(m_hWnd, WM_COMMAND, IDCANCEL, 0);
      ::PostMessageA(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      MSG m;
      for (int i = 0; i < 20; ++i)
        if (::PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&m);
      endedDuring = ended();
      stoppedDuring = saving.stopped();
    }
  } dlg;
  platformSetModalHandler([](const PlatformModalRequest&, void*) { return int(IDOK); }, nullptr);
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_FALSE(dlg.endedDuring);
  EXPECT_FALSE(dlg.stoppedDuring);
  EXPECT_STREQ(dlg.caption, "Help me - Saving...");
}

}  // namespace
