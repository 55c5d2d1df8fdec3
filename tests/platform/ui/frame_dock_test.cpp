// Tool bars dragged by the mouse: docked to any edge of their frame that
// allows it, floated in a small captioned frame of their own and docked
// again, with the frame's layout following. Real input goes in (pressed,
// moved and released at screen points); bar styles, parents and window
// rectangles come out.
#include <string>

#include "platform/mfc/bars.h"
#include "platform/mfc/dockframe.h"
#include "platform/mfc/winapp.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

enum : UINT {
  kCmdHandled = 41001,
  kCmdOther = 41002,
  kCmdNobody = 41003,  // no handler: greyed at idle
};

class DockApp : public CWinApp {};

class DockFrame : public CFrameWnd {
 public:
  CStatusBar status;
  CToolBar tools;
  int handled = 0;
  int OnCreate(LPCREATESTRUCT cs) {
    if (CFrameWnd::OnCreate(cs) == -1) return -1;
    if (!status.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_BORDER_TOP)) return -1;
    static const UINT buttons[] = {kCmdHandled, ID_SEPARATOR, kCmdOther, kCmdNobody};
    if (!tools.Create(this, WS_CHILD | WS_VISIBLE | CBRS_TOP | CBRS_BORDER_BOTTOM)) return -1;
    tools.SetButtons(buttons, 4);
    tools.SetWindowText("Tools");
    pane = ::CreateWindowExA(0, "Static", "", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, m_hWnd,
                             reinterpret_cast<HMENU>(uintptr_t(AFX_IDW_PANE_FIRST)), nullptr, nullptr);
    EnableDocking(CBRS_ALIGN_ANY);
    tools.EnableDocking(CBRS_ALIGN_ANY);
    DockControlBar(&tools);
    return 0;
  }
  void OnHandled() { ++handled; }
  void OnOther() {}
  HWND pane = nullptr;
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(DockFrame, CFrameWnd)
  ON_WM_CREATE()
  ON_COMMAND(kCmdHandled, OnHandled)
  ON_COMMAND(kCmdOther, OnOther)
END_MESSAGE_MAP()

class Docking : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    app = new DockApp;
    frame = new DockFrame;
    ASSERT_TRUE(frame->Create(nullptr, "Dock", WS_OVERLAPPEDWINDOW, CRect(100, 100, 600, 450)));
    app->m_pMainWnd = frame;
    frame->ShowWindow(SW_SHOW);
    frameWindow = frame->m_hWnd;
    pump();
    startPane = paneRect();
  }
  void TearDown() override {
    if (::IsWindow(frameWindow)) frame->DestroyWindow();
    pump();
    delete app;
    UiTest::TearDown();
  }
  CToolBar& tools() { return frame->tools; }
  // The pane's rectangle in the frame's client area.
  CRect paneRect() {
    CRect r;
    ::GetWindowRect(frame->pane, &r);
    ::ScreenToClient(frame->m_hWnd, reinterpret_cast<POINT*>(&r.left));
    ::ScreenToClient(frame->m_hWnd, reinterpret_cast<POINT*>(&r.right));
    return r;
  }
  CRect clientScreen() {
    CRect c;
    frame->GetClientRect(&c);
    frame->ClientToScreen(&c);
    return c;
  }
  // A point of the tool bar with no button under it (right of the last).
  POINT barBackground() {
    RECT last, all;
    tools().GetItemRect(3, &last);
    tools().GetClientRect(&all);
    bool vertical = tools().GetBarStyle() & CBRS_ORIENT_VERT;
    POINT p = vertical ? POINT{last.left + 4, (last.bottom + all.bottom) / 2}
                       : POINT{(last.right + all.right) / 2, last.top + 4};
    tools().ClientToScreen(&p);
    return p;
  }
  void mouse(UINT msg, POINT p) {
    platformInjectMouse(msg, p.x, p.y);
    pump();
  }
  // Press, move in steps, release: the way a user drags.
  void drag(POINT from, POINT to) {
    platformAdvanceClock(1000);  // never a double click with the last press
    mouse(WM_LBUTTONDOWN, from);
    mouse(WM_MOUSEMOVE, POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    mouse(WM_MOUSEMOVE, to);
    mouse(WM_LBUTTONUP, to);
  }
  void doubleClick(POINT p) {
    platformAdvanceClock(1000);
    for (int i = 0; i < 2; ++i) {
      mouse(WM_LBUTTONDOWN, p);
      mouse(WM_LBUTTONUP, p);
    }
  }
  CMiniDockFrameWnd* floating() { return dynamic_cast<CMiniDockFrameWnd*>(tools().GetParent()); }
  POINT captionOf(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    return POINT{r.left + 12, r.top + 8};
  }

  DockApp* app = nullptr;
  DockFrame* frame = nullptr;
  HWND frameWindow = nullptr;  // the frame object is gone with its window
  CRect startPane;
};

TEST_F(Docking, StartsDockedAtTheTopAboveThePane) {
  EXPECT_EQ(tools().GetBarStyle() & (CBRS_ALIGN_ANY | CBRS_FLOATING), DWORD(CBRS_ALIGN_TOP));
  EXPECT_EQ(tools().GetLastDockBar(), UINT(AFX_IDW_DOCKBAR_TOP));
  EXPECT_EQ(tools().GetParent(), frame);
  CRect bar;
  tools().GetWindowRect(&bar);
  EXPECT_EQ(startPane.top, bar.Height());
  EXPECT_TRUE(frame->GetFloatingFrames().empty());
}

// Where the bar is let go decides where it goes.
TEST_F(Docking, DroppedOnAnEdgeItDocksThereAndElsewhereItFloats) {
  struct Case {
    const char* where;
    int x, y;  // the drop point, from the client area's corner (negative: from the far side)
    UINT dockBar;  // 0: floating
  } cases[] = {
      {"middle of the pane", 250, 150, 0},
      {"left edge", 5, 150, AFX_IDW_DOCKBAR_LEFT},
      {"right edge", -5, 150, AFX_IDW_DOCKBAR_RIGHT},
      {"just above the status bar", 250, -30, AFX_IDW_DOCKBAR_BOTTOM},
      {"top edge", 250, 5, AFX_IDW_DOCKBAR_TOP},
      {"outside the frame", -40, -500, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // Each case starts from the bar docked at the top.
    frame->DockControlBar(&tools(), AFX_IDW_DOCKBAR_TOP);
    pump();
    ASSERT_EQ(paneRect(), startPane);
    CRect client = clientScreen();
    POINT to{c.x >= 0 ? client.left + c.x : client.right + c.x, c.y >= 0 ? client.top + c.y : client.bottom + c.y};
    POINT from = barBackground();
    CRect before;
    tools().GetWindowRect(&before);
    drag(from, to);
    EXPECT_FALSE(tools().IsDragging());
    EXPECT_EQ(::GetCapture(), nullptr);
    CRect bar, status;
    tools().GetWindowRect(&bar);
    frame->status.GetWindowRect(&status);
    CRect pane = paneRect();
    if (!c.dockBar) {
      ASSERT_TRUE(tools().IsFloating());
      CMiniDockFrameWnd* f = floating();
      ASSERT_NE(f, nullptr);
      EXPECT_TRUE(f->IsWindowVisible());
      EXPECT_EQ(::GetWindow(f->m_hWnd, GW_OWNER), frame->m_hWnd);
      EXPECT_EQ(frame->GetFloatingFrames().size(), 1u);
      // The small frame's corner keeps the grabbed point under the mouse.
      CRect fr;
      f->GetWindowRect(&fr);
      EXPECT_EQ(fr.TopLeft(), CPoint(to.x - (from.x - before.left), to.y - (from.y - before.top)));
      // Its client area is the bar, as long as its buttons.
      CRect fc;
      f->GetClientRect(&fc);
      EXPECT_EQ(fc.Size(), bar.Size());
      EXPECT_LT(bar.Width(), before.Width());
      EXPECT_EQ(pane.top, 0);  // the pane took the bar's place
      continue;
    }
    EXPECT_FALSE(tools().IsFloating());
    EXPECT_EQ(tools().GetParent(), frame);
    EXPECT_EQ(tools().GetLastDockBar(), c.dockBar);
    EXPECT_TRUE(frame->GetFloatingFrames().empty());
    CRect client2 = clientScreen();
    RECT first, last;
    tools().GetItemRect(0, &first);
    tools().GetItemRect(3, &last);
    switch (c.dockBar) {
      case AFX_IDW_DOCKBAR_LEFT:
        EXPECT_EQ(bar.left, client2.left);
        EXPECT_EQ(pane.left, bar.Width());
        EXPECT_EQ(pane.top, 0);
        EXPECT_GE(last.top, first.bottom);  // the buttons stand one under the other
        EXPECT_EQ(last.left, first.left);
        break;
      case AFX_IDW_DOCKBAR_RIGHT:
        EXPECT_EQ(bar.right, client2.right);
        EXPECT_EQ(pane.right, client2.Width() - bar.Width());
        break;
      case AFX_IDW_DOCKBAR_BOTTOM:
        EXPECT_EQ(bar.bottom, status.top);  // the status bar stays outermost
        EXPECT_EQ(pane.bottom, bar.top - client2.top);
        EXPECT_EQ(pane.top, 0);
        EXPECT_EQ(last.top, first.top);
        break;
      case AFX_IDW_DOCKBAR_TOP:
        EXPECT_EQ(pane, startPane);
        break;
    }
  }
}

// Once the mouse leaves every edge the bar floats at once and its small
// frame follows the mouse until the button is let go.
TEST_F(Docking, DraggedOffTheEdgesTheBarFloatsAndFollowsTheMouse) {
  CRect client = clientScreen();
  POINT from = barBackground();
  CRect bar;
  tools().GetWindowRect(&bar);
  POINT grab{from.x - bar.left, from.y - bar.top};
  platformAdvanceClock(1000);
  mouse(WM_LBUTTONDOWN, from);
  mouse(WM_MOUSEMOVE, POINT{from.x, from.y + 3});  // still within the top edge: docked
  EXPECT_FALSE(tools().IsFloating());
  POINT mid{client.left + 220, client.top + 160};
  mouse(WM_MOUSEMOVE, mid);
  ASSERT_TRUE(tools().IsFloating());
  CMiniDockFrameWnd* f = floating();
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->IsMoving());
  EXPECT_EQ(::GetCapture(), f->m_hWnd);
  EXPECT_EQ(paneRect().top, 0);
  CRect at;
  f->GetWindowRect(&at);
  EXPECT_EQ(at.TopLeft(), CPoint(mid.x - grab.x, mid.y - grab.y));
  mouse(WM_MOUSEMOVE, POINT{mid.x + 40, mid.y + 30});
  f->GetWindowRect(&at);
  EXPECT_EQ(at.TopLeft(), CPoint(mid.x + 40 - grab.x, mid.y + 30 - grab.y));
  // Back over the left edge and let go: docked there.
  HWND small = f->m_hWnd;
  POINT left{client.left + 6, client.top + 200};
  mouse(WM_MOUSEMOVE, left);
  mouse(WM_LBUTTONUP, left);
  EXPECT_FALSE(::IsWindow(small));
  EXPECT_EQ(tools().GetLastDockBar(), UINT(AFX_IDW_DOCKBAR_LEFT));
  EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(Docking, SmallMovesAndButtonPressesMoveNothing) {
  CRect before;
  tools().GetWindowRect(&before);
  POINT from = barBackground();
  drag(from, POINT{from.x + 2, from.y + 2});  // under the drag distance
  // A button pressed and dragged away is no drag of the bar, and no command.
  RECT button;
  tools().GetItemRect(0, &button);
  POINT onButton{button.left + 4, button.top + 4};
  tools().ClientToScreen(&onButton);
  CRect client = clientScreen();
  drag(onButton, POINT{client.left + 250, client.top + 150});
  CRect after;
  tools().GetWindowRect(&after);
  EXPECT_EQ(after, before);
  EXPECT_FALSE(tools().IsFloating());
  EXPECT_EQ(frame->handled, 0);
  EXPECT_EQ(paneRect(), startPane);

  // Clicked in place, the button still works.
  platformAdvanceClock(1000);
  mouse(WM_LBUTTONDOWN, onButton);
  mouse(WM_LBUTTONUP, onButton);
  EXPECT_EQ(frame->handled, 1);

  // A floating bar over an edge of the frame stays floating when clicked
  // where it is, on its background or on its caption.
  frame->FloatControlBar(&tools(), CPoint(client.left - 60, client.top + 100));
  CMiniDockFrameWnd* f = floating();
  ASSERT_NE(f, nullptr);
  CRect fr;
  f->GetWindowRect(&fr);
  // (The caption's right end holds its close box.)
  for (POINT p : {barBackground(), POINT{fr.right - 24, fr.top + 8}}) {
    ASSERT_EQ(frame->DockBarAt(&tools(), p), UINT(AFX_IDW_DOCKBAR_LEFT));
    drag(p, p);
    ASSERT_EQ(floating(), f);
    CRect now;
    f->GetWindowRect(&now);
    EXPECT_EQ(now, fr);
  }
}

TEST_F(Docking, DoubleClicksTakeTheBarOffItsEdgeAndBackAgain) {
  // Floated by a drag and moved by its caption, a double click on the
  // caption docks the bar back where it came from: the top.
  CRect client = clientScreen();
  drag(barBackground(), POINT{client.left + 200, client.top + 200});
  CMiniDockFrameWnd* f = floating();
  ASSERT_NE(f, nullptr);
  CRect fr;
  f->GetWindowRect(&fr);
  POINT grip = captionOf(f);
  drag(grip, POINT{grip.x + 30, grip.y + 20});
  CRect moved;
  ASSERT_EQ(floating(), f);
  f->GetWindowRect(&moved);
  EXPECT_EQ(moved.TopLeft(), CPoint(fr.left + 30, fr.top + 20));
  EXPECT_EQ(moved.Size(), fr.Size());

  HWND small = f->m_hWnd;
  doubleClick(captionOf(f));
  EXPECT_FALSE(::IsWindow(small));
  EXPECT_FALSE(tools().IsFloating());
  EXPECT_EQ(tools().GetParent(), frame);
  EXPECT_EQ(tools().GetBarStyle() & CBRS_ALIGN_ANY, DWORD(CBRS_ALIGN_TOP));
  EXPECT_EQ(tools().GetBarStyle() & CBRS_BORDER_ANY, DWORD(CBRS_BORDER_BOTTOM));
  EXPECT_EQ(paneRect(), startPane);

  // A double click on the docked bar floats it where it floated last.
  doubleClick(barBackground());
  ASSERT_NE(floating(), nullptr);
  CRect again;
  floating()->GetWindowRect(&again);
  EXPECT_EQ(again.TopLeft(), moved.TopLeft());
  EXPECT_EQ(tools().GetBarStyle() & CBRS_BORDER_ANY, 0u);
  // And one on the floating bar's own background docks it again.
  doubleClick(barBackground());
  EXPECT_EQ(floating(), nullptr);
  EXPECT_EQ(paneRect(), startPane);

  // The second click may reach the small frame while it still holds the
  // mouse from the first: in client terms, on its caption. It docks too.
  doubleClick(barBackground());
  CMiniDockFrameWnd* f2 = floating();
  ASSERT_NE(f2, nullptr);
  POINT caption = captionOf(f2);
  f2->ScreenToClient(&caption);
  ASSERT_LT(caption.y, 0);
  f2->SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(caption.x, caption.y));
  EXPECT_TRUE(f2->IsMoving());
  f2->SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(caption.x, caption.y));
  f2->SendMessage(WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(caption.x, caption.y));
  EXPECT_EQ(floating(), nullptr);
  EXPECT_EQ(tools().GetLastDockBar(), UINT(AFX_IDW_DOCKBAR_TOP));
}

TEST_F(Docking, ASmallFrameDraggedOntoAnEdgeDocksItsBar) {
  CRect client = clientScreen();
  frame->FloatControlBar(&tools(), CPoint(client.left + 150, client.top + 150));
  CMiniDockFrameWnd* f = floating();
  ASSERT_NE(f, nullptr);
  HWND small = f->m_hWnd;
  drag(captionOf(f), POINT{client.right - 4, client.top + 120});
  EXPECT_FALSE(::IsWindow(small));
  EXPECT_EQ(tools().GetParent(), frame);
  EXPECT_EQ(tools().GetLastDockBar(), UINT(AFX_IDW_DOCKBAR_RIGHT));
  EXPECT_EQ(tools().GetBarStyle() & CBRS_BORDER_ANY, DWORD(CBRS_BORDER_LEFT));
  CRect bar;
  tools().GetWindowRect(&bar);
  EXPECT_EQ(paneRect().right, client.Width() - bar.Width());
}

// Closed, the small frame hides with its bar; the frame's View command and
// idle updates reach the bar while it floats.
TEST_F(Docking, AFloatingBarIsStillTheFramesBar) {
  CRect client = clientScreen();
  frame->FloatControlBar(&tools(), CPoint(client.left + 150, client.top + 150));
  CMiniDockFrameWnd* f = floating();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(frame->GetControlBar(AFX_IDW_TOOLBAR), &tools());

  AfxCallWndProc(frame, frame->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
  EXPECT_FALSE(tools().GetButtonStyle(0) & TBBS_DISABLED);
  EXPECT_TRUE(tools().GetButtonStyle(3) & TBBS_DISABLED);

  // The floating bar's buttons send their commands to the frame.
  RECT button;
  tools().GetItemRect(0, &button);
  POINT p{button.left + 4, button.top + 4};
  tools().ClientToScreen(&p);
  platformAdvanceClock(1000);
  mouse(WM_LBUTTONDOWN, p);
  mouse(WM_LBUTTONUP, p);
  EXPECT_EQ(frame->handled, 1);

  // A button more, and the small frame grows to hold it when the frame is laid out.
  CRect small;
  f->GetWindowRect(&small);
  static const UINT more[] = {kCmdHandled, ID_SEPARATOR, kCmdOther, kCmdNobody, kCmdOther};
  tools().SetButtons(more, 5);
  frame->RecalcLayout();
  CRect grown;
  f->GetWindowRect(&grown);
  EXPECT_EQ(grown.Width(), small.Width() + 24);
  EXPECT_EQ(grown.TopLeft(), small.TopLeft());

  f->SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(::IsWindow(f->m_hWnd));
  EXPECT_FALSE(f->IsWindowVisible());
  EXPECT_FALSE(tools().IsWindowVisible());
  frame->SendMessage(WM_COMMAND, ID_VIEW_TOOLBAR, 0);
  EXPECT_TRUE(tools().IsWindowVisible());
  EXPECT_TRUE(f->IsWindowVisible());
  EXPECT_TRUE(tools().IsFloating());
  // Hidden by the program directly, the same.
  tools().ShowWindow(SW_HIDE);
  EXPECT_FALSE(f->IsWindowVisible());
  tools().ShowWindow(SW_SHOW);
  EXPECT_TRUE(f->IsWindowVisible());
}

// Edges the frame or the bar does not allow are never docked to.
TEST_F(Docking, OnlyEdgesBothAllowTakeTheBar) {
  frame->EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_LEFT);
  tools().EnableDocking(CBRS_ALIGN_TOP | CBRS_ALIGN_RIGHT | CBRS_ALIGN_LEFT);
  CRect client = clientScreen();
  struct Case {
    const char* what;
    POINT to;
    bool floats;
    UINT dockBar;
  } cases[] = {
      {"right: the frame refuses", {client.right - 4, client.top + 150}, true, 0},
      {"bottom: neither allows", {client.left + 200, client.bottom - 30}, true, 0},
      {"left: both allow", {client.left + 4, client.top + 150}, false, AFX_IDW_DOCKBAR_LEFT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frame->DockControlBar(&tools(), AFX_IDW_DOCKBAR_TOP);
    drag(barBackground(), c.to);
    EXPECT_EQ(bool(tools().IsFloating()), c.floats);
    if (!c.floats) {
      EXPECT_EQ(tools().GetLastDockBar(), c.dockBar);
    }
  }
  // Asked for an edge it may not take, a bar stays where it is.
  frame->DockControlBar(&tools(), AFX_IDW_DOCKBAR_TOP);
  frame->DockControlBar(&tools(), AFX_IDW_DOCKBAR_BOTTOM);
  EXPECT_EQ(tools().GetBarStyle() & CBRS_ALIGN_ANY, DWORD(CBRS_ALIGN_TOP));

  // A bar that does not dock (the status bar) cannot be dragged at all.
  CRect status;
  frame->status.GetWindowRect(&status);
  drag(POINT{status.left + 40, status.top + 6}, POINT{client.left + 200, client.top + 150});
  CRect after;
  frame->status.GetWindowRect(&after);
  EXPECT_EQ(after, status);
  EXPECT_EQ(frame->status.GetParent(), frame);
}

// The frame goes while its bar floats: the small frame and the bar's window
// go with it, and the bar object can still be deleted with the frame.
TEST_F(Docking, AFrameClosedWithAFloatingBarTakesItsSmallFrame) {
  CRect client = clientScreen();
  frame->FloatControlBar(&tools(), CPoint(client.left + 150, client.top + 150));
  HWND small = floating()->m_hWnd;
  HWND bar = tools().m_hWnd;
  frame->DestroyWindow();
  pump();
  EXPECT_FALSE(::IsWindow(small));
  EXPECT_FALSE(::IsWindow(bar));
}

}  // namespace
