// The class library's window half: message maps, creation through the
// hook, the handle maps, self-deleting windows, command routing and
// updates, the application's loop and idle time, threads, drawing objects.
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/geometry.h"
#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Checks the window classes by letting CProbeWnd write the messages it handles into a list of
// strings, which the tests compare in order. A message goes from the window to its C++ object,
// through the object's message map and its bases' maps, and then to any procedure the window had
// before. Probes live on the heap and delete themselves when their window is destroyed, so
// DestroyWindow has to be the last use of the object. The fixture registers the packet message and
// resets the deletion count before each test. Later tests run the application loop, a worker
// thread, drawing objects and geometry.
UINT gPacketMessage = 0;

constexpr UINT kCmdOpen = 100;
constexpr UINT kCmdSave = 101;
// Both ends belong to the range handled by OnRange.
constexpr UINT kCmdFirst = 5001;
constexpr UINT kCmdLast = 5146;
constexpr UINT kButton = 7;

class CProbeWnd : public CWnd {
 public:
  std::vector<std::string> calls;
  BOOL saveEnabled = TRUE;
  int painted = 0;
  UINT rangeId = 0;
  // Static, so it can still be read after the object has deleted itself.
  static int deleted;

 protected:
  // The name is checked for null because appending a null pointer to a std::string is undefined.
  // The base's result is passed on, since -1 would refuse the window.
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    calls.push_back(std::string("create:") + (cs->lpszName ? cs->lpszName : ""));
    return CWnd::OnCreate(cs);
  }
  afx_msg void OnPaint() {
    // Constructing the paint DC validates the window's update region; without it WM_PAINT would
    // keep coming back.
    CPaintDC dc(this);
    CBrush red(RGB(255, 0, 0));
    CRect r(0, 0, 10, 10);
    // Right and bottom edges are excluded, so pixels 0 to 9 turn red in each direction.
    dc.FillRect(&r, &red);
    ++painted;
  }
  afx_msg void OnTimer(UINT_PTR id) { calls.push_back("timer:" + std::to_string(id)); }
  afx_msg void OnLButtonDown(UINT flags, CPoint p) {
    calls.push_back("lbutton:" + std::to_string(p.x) + "," + std::to_string(p.y));
  }
  afx_msg void OnSize(UINT type, int cx, int cy) {
    calls.push_back("size:" + std::to_string(cx) + "x" + std::to_string(cy));
  }
  afx_msg LRESULT OnShowMessage(WPARAM w, LPARAM) {
    calls.push_back("show:" + std::to_string(w));
    return 42;
  }
  afx_msg LRESULT OnPacket(WPARAM w, LPARAM) {
    calls.push_back("packet:" + std::to_string(w));
    return 7;
  }
  afx_msg void OnOpen() { calls.push_back("open"); }
  afx_msg void OnSave() { calls.push_back("save"); }
  afx_msg void OnUpdateSave(CCmdUI* ui) { ui->Enable(saveEnabled); }
  afx_msg void OnRange(UINT id) { rangeId = id; }
  afx_msg void OnButton() { calls.push_back("button"); }
  // The last call an object gets for its window. Deleting here requires an object made with new,
  // and nothing may touch it afterwards.
  void PostNcDestroy() override {
    ++deleted;
    delete this;
  }

  DECLARE_MESSAGE_MAP()
};
int CProbeWnd::deleted = 0;

// The registered message is named by a variable because its number exists only once SetUp has run.
BEGIN_MESSAGE_MAP(CProbeWnd, CWnd)
  ON_WM_CREATE()
  ON_WM_PAINT()
  ON_WM_TIMER()
  ON_WM_LBUTTONDOWN()
  ON_WM_SIZE()
  ON_MESSAGE(WM_USER + 4, OnShowMessage)
  ON_REGISTERED_MESSAGE(gPacketMessage, OnPacket)
  ON_COMMAND(kCmdOpen, OnOpen)
  ON_COMMAND(kCmdSave, OnSave)
  ON_UPDATE_COMMAND_UI(kCmdSave, OnUpdateSave)
  ON_COMMAND_RANGE(kCmdFirst, kCmdLast, OnRange)
  ON_BN_CLICKED(kButton, OnButton)
END_MESSAGE_MAP()

// A derived class sees its own entries first, then its base's.
class CDerivedWnd : public CProbeWnd {
 protected:
  // This hides the base's function rather than overriding it, as OnOpen is not virtual. The entry
  // in the derived map is what selects it.
  afx_msg void OnOpen() { calls.push_back("derived-open"); }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CDerivedWnd, CProbeWnd)
  ON_COMMAND(kCmdOpen, OnOpen)
END_MESSAGE_MAP()

class CRefuse : public CWnd {
 public:
  int posted = 0;

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT) { return -1; }
  // Counts without deleting, so that a CRefuse can live on the stack and be inspected after the
  // failure.
  void PostNcDestroy() override { ++posted; }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CRefuse, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

class Mfc : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    gPacketMessage = RegisterWindowMessageA("WMU_PACKET_RECEIVED");
    CProbeWnd::deleted = 0;
  }
  void TearDown() override {
    // Temporary objects refer to this test's windows, so they go before the base fixture is torn
    // down.
    AfxDeleteTempMaps();
    UiTest::TearDown();
  }
  // With no class name given, the library uses its own window class. The caller ends the probe
  // with DestroyWindow and must not delete it as well.
  CProbeWnd* makeProbe(DWORD style = WS_OVERLAPPEDWINDOW) {
    auto* w = new CProbeWnd;
    EXPECT_TRUE(w->CreateEx(0, nullptr, "probe", style, 0, 0, 200, 100, nullptr, nullptr));
    return w;
  }
};

TEST_F(Mfc, TheObjectSeesItsOwnCreation) {
  CProbeWnd* w = makeProbe();
  ASSERT_TRUE(w->m_hWnd);
  ASSERT_GE(w->calls.size(), 2u);
  EXPECT_EQ(w->calls[0], "create:probe");
  // A result of 0 means the text starts with "size:"; the numbers are left open because the frame
  // takes part of the 200x100.
  EXPECT_EQ(w->calls[1].rfind("size:", 0), 0u);
  EXPECT_EQ(CWnd::FromHandlePermanent(w->m_hWnd), w);
  char cls[16];
  GetClassNameA(w->m_hWnd, cls, sizeof cls);
  EXPECT_STREQ(cls, "AfxWnd");
  // The handle is copied out because w is gone after DestroyWindow.
  HWND h = w->m_hWnd;
  w->DestroyWindow();  // deletes the object
  EXPECT_EQ(CProbeWnd::deleted, 1);
  EXPECT_EQ(CWnd::FromHandlePermanent(h), nullptr);
}

TEST_F(Mfc, MessageMapsDispatchEveryKind) {
  CProbeWnd* w = makeProbe(WS_POPUP | WS_VISIBLE);
  w->calls.clear();
  EXPECT_EQ(w->SendMessage(WM_USER + 4, 9, 0), 42);
  EXPECT_EQ(w->SendMessage(gPacketMessage, 3, 0), 7);
  w->SendMessage(WM_COMMAND, kCmdOpen, 0);
  // 5100 lies between 5001 and 5146, so OnRange gets it and stores the id.
  w->SendMessage(WM_COMMAND, 5100, 0);
  HWND button = CreateWindowExA(0, "Probe", "", WS_CHILD, 0, 0, 5, 5, w->m_hWnd,
                                reinterpret_cast<HMENU>(uintptr_t(kButton)), nullptr, nullptr);
  w->SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_CLICKED), reinterpret_cast<LPARAM>(button));
  // Same control but another notification code: the map has no entry for it, so nothing is added
  // to the list.
  w->SendMessage(WM_COMMAND, MAKEWPARAM(kButton, BN_SETFOCUS), reinterpret_cast<LPARAM>(button));
  w->SetTimer(3, 50, nullptr);
  // The clock moves past one 50 ms period but not two, so exactly one timer message is expected.
  platformAdvanceClock(60);
  // The -5 is packed into 16 bits and has to come back signed.
  w->PostMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(-5, 12));
  pump();
  // The click comes before the timer although the timer was already due, since timer messages wait
  // until posted ones are taken.
  EXPECT_EQ(w->calls, (std::vector<std::string>{"show:9", "packet:3", "open", "button",
                                                 "lbutton:-5,12", "timer:3"}));
  EXPECT_EQ(w->rangeId, 5100u);
  EXPECT_GT(w->painted, 0);
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 5, 5), RGB(255, 0, 0));
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 15, 5), RGB(255, 255, 255));
  w->DestroyWindow();
}

TEST_F(Mfc, DerivedMapsComeFirst) {
  auto* w = new CDerivedWnd;
  ASSERT_TRUE(w->CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  w->calls.clear();
  w->SendMessage(WM_COMMAND, kCmdOpen, 0);
  w->SendMessage(WM_COMMAND, kCmdSave, 0);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"derived-open", "save"}));
  w->DestroyWindow();
}

TEST_F(Mfc, DisabledCommandsAreIgnoredAndUpdatesAsk) {
  CProbeWnd* w = makeProbe(WS_POPUP);
  w->calls.clear();
  w->saveEnabled = FALSE;
  w->SendMessage(WM_COMMAND, kCmdSave, 0);  // from a menu: disabled, nothing happens
  EXPECT_TRUE(w->calls.empty());
  w->saveEnabled = TRUE;
  w->SendMessage(WM_COMMAND, kCmdSave, 0);
  EXPECT_EQ(w->calls, (std::vector<std::string>{"save"}));

  // The value -1 means Enable was not called, which differs from an explicit 0 or 1.
  struct Recorder : CCmdUI {
    int enabled = -1;
    void Enable(BOOL on) override {
      enabled = on;
      // The base Enable is not called, so the override itself records that a handler has decided.
      m_bEnableChanged = TRUE;
    }
  };
  Recorder save, open, nothing;
  save.m_nID = kCmdSave;
  open.m_nID = kCmdOpen;
  nothing.m_nID = 999;
  w->saveEnabled = FALSE;
  // TRUE asks for a command that has no handler to be disabled.
  save.DoUpdate(w, TRUE);
  open.DoUpdate(w, TRUE);
  nothing.DoUpdate(w, TRUE);
  EXPECT_EQ(save.enabled, 0);      // its update handler said so
  EXPECT_EQ(open.enabled, -1);     // a handler exists, no update handler: left alone
  EXPECT_EQ(nothing.enabled, 0);   // no handler at all: disabled
  w->DestroyWindow();
}

TEST_F(Mfc, TemporaryObjectsStandForForeignHandles) {
  HWND raw = make("raw", WS_POPUP);
  CWnd* t = CWnd::FromHandle(raw);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->m_hWnd, raw);
  // Until the temporary maps are cleared, the same handle gives the same object.
  EXPECT_EQ(CWnd::FromHandle(raw), t);
  EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
  CString text;
  t->GetWindowText(text);
  EXPECT_EQ(text, CString("raw"));
  // This deletes the object behind t, which must not be used from here on.
  AfxDeleteTempMaps();
  EXPECT_TRUE(IsWindow(raw));  // the window outlives its temporary object
  EXPECT_EQ(CWnd::FromHandle(nullptr), nullptr);
}

TEST_F(Mfc, SubclassingAnExistingWindowKeepsItsProcedure) {
  HWND raw = make("raw", WS_POPUP);
  on(raw, WM_USER + 9, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(99); });
  auto* w = new CProbeWnd;
  ASSERT_TRUE(w->SubclassWindow(raw));
  EXPECT_EQ(w->SendMessage(WM_USER + 4, 1, 0), 42);  // the map
  EXPECT_EQ(w->SendMessage(WM_USER + 9, 0, 0), 99);  // the window's own procedure
  // Detaching puts the window's earlier procedure back, so the probe's WM_USER + 4 handler is no
  // longer reached.
  EXPECT_EQ(w->UnsubclassWindow(), raw);
  EXPECT_EQ(SendMessageA(raw, WM_USER + 4, 1, 0), 0);
  // With no window attached, PostNcDestroy will not come, so the test deletes the probe itself.
  delete w;
  EXPECT_TRUE(IsWindow(raw));
}

TEST_F(Mfc, CreatingAWindowOfAnotherClassTakesItOver) {
  // A "control" class with its own procedure, as the system's controls are.
  auto* w = new CProbeWnd;
  ASSERT_TRUE(w->CreateEx(0, "Probe", "ctl", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  on(w->m_hWnd, WM_USER + 9, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(5); });
  // The object saw WM_CREATE, so it was attached while CreateEx was still running and not after it
  // returned.
  EXPECT_EQ(w->calls.front(), "create:ctl");
  EXPECT_EQ(w->SendMessage(WM_USER + 9, 0, 0), 5);
  w->DestroyWindow();
  EXPECT_EQ(CProbeWnd::deleted, 1);
}

TEST_F(Mfc, RefusedCreationReportsFailure) {
  CRefuse refuse;
  EXPECT_FALSE(refuse.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(refuse.m_hWnd, nullptr);
  // A refused window is still destroyed and reports it once. A class that deletes itself in
  // PostNcDestroy is therefore already gone when CreateEx returns FALSE.
  EXPECT_EQ(refuse.posted, 1);
  CWnd plain;
  EXPECT_FALSE(plain.CreateEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr));
  EXPECT_EQ(plain.m_hWnd, nullptr);
}

TEST_F(Mfc, SendingToDescendants) {
  CProbeWnd* w = makeProbe(WS_POPUP);
  HWND a = make("a", WS_CHILD, w->m_hWnd);
  HWND b = make("b", WS_CHILD, a);
  HWND c = make("c", WS_CHILD, w->m_hWnd);
  record({WM_SYSCOLORCHANGE});
  // The walk goes depth first: a, then its child b, then c. Passing FALSE below stops at direct
  // children and leaves out b.
  w->SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0);
  expectSequence({{"a", WM_SYSCOLORCHANGE, S}, {"b", WM_SYSCOLORCHANGE, S}, {"c", WM_SYSCOLORCHANGE, S}});
  clearLog();
  w->SendMessageToDescendants(WM_SYSCOLORCHANGE, 0, 0, FALSE);
  expectSequence({{"a", WM_SYSCOLORCHANGE, S}, {"c", WM_SYSCOLORCHANGE, S}});
  EXPECT_EQ(w->GetDescendantWindow(0)->m_hWnd, a);
  (void)b;
  (void)c;
  w->DestroyWindow();
}

TEST_F(Mfc, AnObjectDestroyedFirstTakesItsWindow) {
  HWND h;
  {
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // The handle is saved before the scope ends, where the destructor destroys the window.
    h = plain.m_hWnd;
  }
  EXPECT_FALSE(IsWindow(h));
}

// --- the application ---------------------------------------------------------------------

class CTestApp : public CWinApp {
 public:
  CTestApp() : CWinApp("Test") {}
  std::vector<LONG> idleCounts;
  int preTranslated = 0;
  BOOL InitInstance() override {
    auto* w = new CProbeWnd;
    w->CreateEx(0, nullptr, "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr);
    m_pMainWnd = w;
    return TRUE;
  }
  // The first two calls get counts 0 and 1, and the second posts a message that wakes the loop.
  // Counting then restarts, and the fourth call ends the run.
  BOOL OnIdle(LONG count) override {
    idleCounts.push_back(count);
    BOOL more = CWinApp::OnIdle(count);
    // Idle work ends at count 1; then the loop waits for the next message.
    if (idleCounts.size() == 2) m_pMainWnd->PostMessage(WM_USER + 4, 1, 0);
    if (idleCounts.size() == 4) {
      m_pMainWnd->DestroyWindow();
      // The window object has just deleted itself, so the application must not keep the pointer.
      m_pMainWnd = nullptr;
      PostQuitMessage(3);
    }
    return more;
  }
  BOOL PreTranslateMessage(MSG* msg) override {
    if (msg->message == WM_USER + 4) ++preTranslated;
    return CWinApp::PreTranslateMessage(msg);
  }
};

TEST_F(Mfc, TheApplicationLoopsWithIdleTimeUntilQuit) {
  CTestApp app;
  EXPECT_EQ(AfxGetApp(), &app);
  char arg0[] = "tesmarin", arg1[] = "/Automation";
  char* argv[] = {arg0, arg1};
  int code = AfxWinMain(2, argv);
  EXPECT_EQ(code, 3);
  // The command line leaves out the program name in argv[0].
  EXPECT_STREQ(app.m_lpCmdLine, "/Automation");
  EXPECT_EQ(app.preTranslated, 1);
  // Idle counts start at 0, run while OnIdle asks for more, and start over
  // after a message.
  EXPECT_EQ(app.idleCounts, (std::vector<LONG>{0, 1, 0, 1}));
}

TEST_F(Mfc, PumpMessageServesNestedLoops) {
  CTestApp app;
  auto* w = makeProbe(WS_POPUP);
  app.m_pMainWnd = w;
  w->calls.clear();
  w->PostMessage(WM_USER + 4, 5, 0);
  EXPECT_TRUE(app.PumpMessage());
  EXPECT_EQ(w->calls, (std::vector<std::string>{"show:5"}));
  PostQuitMessage(0);
  // FALSE is the answer to WM_QUIT and tells a nested loop to stop.
  EXPECT_FALSE(app.PumpMessage());
  w->DestroyWindow();
  app.m_pMainWnd = nullptr;
}

TEST_F(Mfc, WorkerThreadsPostToTheUiThread) {
  CProbeWnd* w = makeProbe(WS_POPUP);
  w->calls.clear();
  // Static, because a lambda that becomes a plain thread function cannot capture a local.
  static HWND target;
  target = w->m_hWnd;
  // The thread starts suspended so that m_bAutoDelete can be cleared before it runs. Otherwise it
  // could finish and delete its own object while the test still needs t and its handle.
  CWinThread* t = AfxBeginThread(
      [](LPVOID p) -> UINT {
        ::PostMessageA(target, WM_USER + 4, reinterpret_cast<uintptr_t>(p), 0);
        return 0;
      },
      reinterpret_cast<LPVOID>(uintptr_t(11)), THREAD_PRIORITY_NORMAL, 0, CREATE_SUSPENDED);
  ASSERT_TRUE(t);
  t->m_bAutoDelete = FALSE;
  t->ResumeThread();
  MSG m;
  // Blocks until the worker's message arrives; dispatching it then runs the handler on this
  // thread.
  ASSERT_TRUE(GetMessageA(&m, nullptr, 0, 0));
  DispatchMessageA(&m);
  EXPECT_EQ(WaitForSingleObject(t->m_hThread, 5000), WAIT_OBJECT_0);
  delete t;
  EXPECT_EQ(w->calls, (std::vector<std::string>{"show:11"}));
  w->DestroyWindow();
}

// --- drawing objects ------------------------------------------------------------------------

TEST_F(Mfc, DrawingObjectsOwnTheirHandles) {
  CProbeWnd* w = makeProbe(WS_POPUP | WS_VISIBLE);
  // The first paint is finished here so that it cannot cover what is drawn below.
  pump();
  {
    CClientDC dc(w);
    CPen pen(PS_SOLID, 1, RGB(0, 0, 255));
    CPen* old = dc.SelectObject(&pen);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->m_hObject, GetStockObject(BLACK_PEN));
    dc.MoveTo(20, 20);
    dc.LineTo(30, 20);
    // The pen must be out of the DC before its destructor deletes it, so the old one is put back;
    // the font is handled the same way.
    dc.SelectObject(old);
    dc.FillSolidRect(40, 40, 5, 5, RGB(0, 128, 0));
    dc.Draw3dRect(CRect(50, 50, 60, 60), RGB(255, 255, 255), RGB(0, 0, 0));
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(80, "MS Sans Serif"));
    LOGFONTA lf;
    font.GetLogFont(&lf);
    // The size is in tenths of a point: 80 is 8 points, and at 96 dpi 8 * 96 / 72 = 10.67 rounds
    // to 11. The minus sign means character height.
    EXPECT_EQ(lf.lfHeight, -11);
    CFont* oldFont = dc.SelectObject(&font);
    CSize ext = dc.GetTextExtent(CString("Hello"));
    EXPECT_GT(ext.cx, 10);
    dc.SelectObject(oldFont);
  }
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 25, 20), RGB(0, 0, 255));
  // LineTo leaves out its end point, so the line covers x from 20 to 29.
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 30, 20), RGB(255, 255, 255));
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 42, 42), RGB(0, 128, 0));
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 50, 55), RGB(255, 255, 255));
  // The second colour is for the right and bottom edges; with right at 60, the last column is 59.
  EXPECT_EQ(platformWindowPixel(w->m_hWnd, 59, 55), RGB(0, 0, 0));
  CRgn a, b, c;
  a.CreateRectRgn(0, 0, 10, 10);
  b.CreateRectRgn(5, 5, 20, 20);
  // CombineRgn needs a destination region that already exists, so c starts out empty.
  c.CreateRectRgn(0, 0, 0, 0);
  // The overlap is the single rectangle from (5, 5) to (10, 10).
  EXPECT_EQ(c.CombineRgn(&a, &b, RGN_AND), SIMPLEREGION);
  EXPECT_TRUE(c.PtInRegion(CPoint(7, 7)));
  CBitmap bmp;
  CClientDC screen(nullptr);
  EXPECT_TRUE(bmp.CreateCompatibleBitmap(&screen, 8, 8));
  BITMAP info;
  bmp.GetBitmap(&info);
  EXPECT_EQ(info.bmWidth, 8);
  CDC mem;
  ASSERT_TRUE(mem.CreateCompatibleDC(&screen));
  CBitmap* oldBmp = mem.SelectObject(&bmp);
  mem.FillSolidRect(0, 0, 8, 8, RGB(1, 2, 3));
  EXPECT_EQ(mem.GetPixel(3, 3), RGB(1, 2, 3));
  mem.SelectObject(oldBmp);
  w->DestroyWindow();
}

TEST_F(Mfc, RectanglesPointsAndSizes) {
  CRect r(10, 20, 110, 70);
  EXPECT_EQ(r.Width(), 100);
  EXPECT_EQ(r.Height(), 50);
  EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
  r.OffsetRect(CPoint(1, 1));
  EXPECT_EQ(r.TopLeft(), CPoint(11, 21));
  // TopLeft gives a reference into the rectangle, so this moves the corner alone and leaves right
  // and bottom at 111 and 71.
  r.TopLeft() = CPoint(0, 0);
  EXPECT_EQ(r.left, 0);
  r.DeflateRect(2, 3);
  EXPECT_EQ(r, CRect(2, 3, 109, 68));
  // The larger left and top and the smaller right and bottom win: 100, 3, 109, 10.
  CRect i = r & CRect(100, 0, 200, 10);
  EXPECT_EQ(i, CRect(100, 3, 109, 10));
  // The union reaches to 301, and since right and bottom are excluded, 300 is the last point
  // inside.
  EXPECT_TRUE((r | CRect(300, 300, 301, 301)).PtInRect(CPoint(300, 300)));
  CRect n(10, 10, 0, 0);
  n.NormalizeRect();
  EXPECT_EQ(n, CRect(0, 0, 10, 10));
  EXPECT_EQ(CPoint(5, 5) - CPoint(2, 1), CSize(3, 4));
  // The packed words must be sign-extended, or -3 would come back as 65533.
  EXPECT_EQ(CPoint(MAKELPARAM(-3, 4)), CPoint(-3, 4));
  EXPECT_EQ(CSize(2, 3) + CSize(1, 1), CSize(3, 4));
}

}  // namespace
