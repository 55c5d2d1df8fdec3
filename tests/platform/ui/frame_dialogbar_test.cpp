// Dialog bars: a template's controls along a frame's edge, their commands
// reaching the bar's and the frame's handlers, idle updates through CCmdUI,
// data exchange and the layout of the frame.
#include <string>

#include "platform/mfc/dialogbar.h"
#include "platform/mfc/winapp.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Who handles each id decides what the idle test expects: an entry for kDrop in either message map
// would leave that button enabled and fail it.
enum : int {
  kTemplate = 1008,
  kLabel = 107,
  kShow = 2009,
  kGroupA = 113,
  kGroupB = 114,
  kGoTo = 61280,   // handled by the frame
  kMore = 219,     // handled by the bar itself
  kDrop = 32813,   // handled by nobody: greyed at idle
  kMarked = 2010,  // a check box the frame's update handler checks
};

// Handlers append a word and a space here, so one string shows both which of them ran and in what
// order.
std::string trail;

// The null ends the list and is not a choice, so the combo box counts 3 entries, with indexes 0 to
// 2.
const char* const kChoices[] = {"All", "Marked", "FYIs", nullptr};
// The order here is also the Tab order. WS_GROUP on kGroupA starts the radio group and WS_GROUP on
// kGoTo ends it, so the group holds exactly two buttons.
const DLGITEMTABLE kItems[] = {
    {"Static", "Sho&w:", kLabel, 4, 4, 24, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kShow, 30, 2, 80, 60, CBS_DROPDOWNLIST | WS_TABSTOP, 0, kChoices},
    {"Button", "&Section", kGroupA, 120, 2, 40, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "&Date", kGroupB, 164, 2, 40, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "&Go To", kGoTo, 210, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "&More", kMore, 254, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "D&rop", kDrop, 298, 2, 40, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Mar&ked", kMarked, 342, 2, 40, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
};
// A popup template: the bar makes it a frameless child.
const DLGTABLE kBar = {kTemplate, nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 390, 20,
                       "Track", nullptr, 8, "MS Sans Serif", kItems, int(std::size(kItems))};

class TrackBar : public CDialogBar {
 public:
  // A zero-based place in the radio group, not a control id: 1 stands for kGroupB.
  int group = 1;
  // An index into kChoices: 2 is "FYIs".
  int show = 2;
  void OnMore() { trail += "bar-more "; }
  // Runs in both directions: UpdateData(FALSE) copies the fields to the controls and
  // UpdateData(TRUE) copies them back. DDX_Radio must be given the first button of the group.
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Radio(dx, kGroupA, group);
    DDX_CBIndex(dx, kShow, show);
  }
  DECLARE_MESSAGE_MAP()
};
// Only kMore is taken here; the frame's map answers kGoTo and the combo box's selection change.
BEGIN_MESSAGE_MAP(TrackBar, CDialogBar)
  ON_COMMAND(kMore, OnMore)
END_MESSAGE_MAP()

class BarFrame : public CFrameWnd {
 public:
  TrackBar bar;
  CStatusBar status;
  void OnGoTo() { trail += "frame-goto "; }
  void OnShow() { trail += "frame-show "; }
  void OnUpdateMarked(CCmdUI* ui) { ui->SetCheck(1); }
  // Returning -1 makes the window's creation fail, which SetUp sees as a false result from Create.
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    static const UINT indicators[] = {ID_SEPARATOR};
    if (!status.Create(this) || !status.SetIndicators(indicators, 1)) return -1;
    if (!bar.Create(this, kTemplate, WS_CHILD | WS_VISIBLE | CBRS_TOP, AFX_IDW_DIALOGBAR)) return -1;
    RecalcLayout();
    return 0;
  }
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(BarFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(kGoTo, OnGoTo)
  ON_CBN_SELCHANGE(kShow, OnShow)
  ON_UPDATE_COMMAND_UI(kMarked, OnUpdateMarked)
END_MESSAGE_MAP()

class DialogBars : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    // Must come before the frame is created, because the frame's OnCreate builds the bar from this
    // template.
    platformAddDialogTemplates(&kBar, 1);
    trail.clear();
    app = new CWinApp;
    frame = new BarFrame;
    ASSERT_TRUE(frame->Create(nullptr, "bars", WS_OVERLAPPEDWINDOW, CRect(0, 0, 640, 300)));
    // The idle pass starts from the application's main window, so OnIdle reaches the bar only once
    // this is set.
    app->m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
  }
  void TearDown() override {
    // The frame object deletes itself when its window is destroyed, so only app is deleted here.
    if (::IsWindow(frame->m_hWnd)) frame->DestroyWindow();
    delete app;
    UiTest::TearDown();
  }
  // The controls are children of the bar, not of the frame, so they are looked up there.
  HWND item(int id) { return ::GetDlgItem(frame->bar.m_hWnd, id); }
  CWinApp* app = nullptr;
  BarFrame* frame = nullptr;
};

TEST_F(DialogBars, TheTemplateBecomesAChildAlongTheTopEdgeAboveThePane) {
  CDialogBar& bar = frame->bar;
  ASSERT_TRUE(bar.m_hWnd);
  DWORD style = bar.GetStyle();
  EXPECT_TRUE(style & WS_CHILD);
  // WS_CAPTION is made of two border bits, so this fails if even one of them is left.
  EXPECT_FALSE(style & (WS_POPUP | WS_CAPTION));
  EXPECT_EQ(bar.GetDlgCtrlID(), AFX_IDW_DIALOGBAR);
  EXPECT_EQ(frame->GetControlBar(AFX_IDW_DIALOGBAR), &bar);
  // Sized as the template in dialog units, with the etched edge below.
  RECT du{0, 0, 390, 20};
  ::MapDialogRect(bar.m_hWnd, &du);
  EXPECT_EQ(bar.m_sizeDefault.cx, du.right);
  EXPECT_EQ(bar.m_sizeDefault.cy, du.bottom);
  CRect client, r;
  frame->GetClientRect(&client);
  bar.GetWindowRect(&r);
  // The window rectangle comes in screen coordinates; converted, a top of 0 means the frame's
  // client edge.
  frame->ScreenToClient(&r);
  EXPECT_EQ(r.top, 0);
  EXPECT_EQ(r.Width(), client.Width());
  EXPECT_EQ(r.Height(), du.bottom + 2);
  // The template's controls with their initial data.
  EXPECT_EQ(::SendMessageA(item(kShow), CB_GETCOUNT, 0, 0), 3);

  // A new size takes effect when the frame lays its bars out again.
  bar.m_sizeDefault.cy = 80;
  frame->RecalcLayout();
  bar.GetWindowRect(&r);
  // The 80 just set plus the same 2 pixels of edge as above.
  EXPECT_EQ(r.Height(), 82);
}

// CB_SETCURSEL sends no CBN_SELCHANGE, so the test sends that notification itself, as the combo
// box would after a user's choice.
TEST_F(DialogBars, ControlCommandsReachTheBarFirstThenTheFrame) {
  ::SendMessageA(item(kGoTo), BM_CLICK, 0, 0);
  ::SendMessageA(item(kMore), BM_CLICK, 0, 0);
  ::SendMessageA(item(kShow), CB_SETCURSEL, 1, 0);
  ::SendMessageA(frame->bar.m_hWnd, WM_COMMAND, MAKEWPARAM(kShow, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(item(kShow)));
  EXPECT_EQ(trail, "frame-goto bar-more frame-show ");
}

TEST_F(DialogBars, IdleUpdatesGreyUnhandledButtonsAndApplyUpdateHandlers) {
  app->OnIdle(0);
  EXPECT_TRUE(::IsWindowEnabled(item(kGoTo)));    // the frame's handler
  EXPECT_TRUE(::IsWindowEnabled(item(kMore)));    // the bar's own handler
  EXPECT_FALSE(::IsWindowEnabled(item(kDrop)));   // nobody's
  EXPECT_TRUE(::IsWindowEnabled(item(kShow)));    // data controls are left alone
  EXPECT_TRUE(::IsWindowEnabled(item(kGroupB)));
  // Nothing in the test ticks this box, so the check can only come from OnUpdateMarked.
  EXPECT_EQ(::SendMessageA(item(kMarked), BM_GETCHECK, 0, 0), BST_CHECKED);
  // A hidden bar is not updated.
  ::EnableWindow(item(kDrop), TRUE);
  // The last argument turns delay off, so the bar is hidden before the next idle pass.
  frame->ShowControlBar(&frame->bar, FALSE, FALSE);
  app->OnIdle(0);
  // The button was enabled by hand; an update would have greyed it again, as in the first pass.
  EXPECT_TRUE(::IsWindowEnabled(item(kDrop)));
}

TEST_F(DialogBars, DataExchangeFillsAndReadsTheControls) {
  TrackBar& bar = frame->bar;
  ASSERT_TRUE(bar.UpdateData(FALSE));
  // group is 1, so the second radio button is the checked one.
  EXPECT_EQ(::SendMessageA(item(kGroupB), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(::SendMessageA(item(kShow), CB_GETCURSEL, 0, 0), 2);
  ::SendMessageA(item(kGroupA), BM_CLICK, 0, 0);
  ::SendMessageA(item(kShow), CB_SETCURSEL, 0, 0);
  // The clicks changed only the controls; the fields keep 1 and 2 until this call reads them.
  ASSERT_TRUE(bar.UpdateData(TRUE));
  EXPECT_EQ(bar.group, 0);
  EXPECT_EQ(bar.show, 0);
}

TEST_F(DialogBars, TabMovesAmongTheBarsControls) {
  ::SetFocus(item(kShow));
  // The key message is built by hand and given straight to the bar, without passing through the
  // queue. A true result means the bar used it up.
  MSG msg{item(kShow), WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_TRUE(frame->bar.PreTranslateMessage(&msg));
  EXPECT_EQ(::GetFocus(), item(kGroupA));
}

// Runs without the fixture, so there is no frame or application, and the parent passed is null.
TEST(DialogBarCreate, AMissingTemplateOrParentFails) {
  CDialogBar bar;
  EXPECT_FALSE(bar.Create(nullptr, kTemplate, WS_CHILD | CBRS_TOP, AFX_IDW_DIALOGBAR));
  EXPECT_FALSE(bar.m_hWnd);
}

}  // namespace
