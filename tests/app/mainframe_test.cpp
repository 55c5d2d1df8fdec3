// The main frame as the program's post box, its close sequence, its
// toolbar and status text, and the socket layer's blocking hook.
#include "app/mainframe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "app/appwiring.h"
#include "app/clientapp.h"
#include "connect/nettrace.h"
#include "discuss/dorvelwindow.h"
#include "discuss/tilewnd.h"
#include "platform/base/module.h"
#include "shell/bitmaps.h"
#include "shell/iconstrip.h"
#include "shell/dibbitmap.h"
#include "shell/mainwnd.h"
#include "shell/sessiontable.h"
#include "tests/discuss/treesession.h"

namespace {

struct Box {
  std::string caption, text;
  UINT type;
};
std::vector<Box> boxes;
// The button that answerBox presses in every box. A test sets it before the action that raises the
// box.
int boxAnswer = IDOK;

// Stands in for the user: it records the box and returns the answer at once, so no test waits on a
// dialog. A null caption or text is recorded as an empty string, because std::string must not be
// built from a null pointer.
int answerBox(const PlatformModalRequest& r, void*) {
  boxes.push_back({r.caption ? r.caption : "", r.text ? r.text : "", r.type});
  return boxAnswer;
}

// A session that windows hold, for the close question.
class HeldSession : public COpenSession {
 public:
  int useCount() const override { return 1; }
  BOOL isQuiet() const override { return FALSE; }
  void notifyListenersClosing(int) override { ++told; }
  BOOL currentUserName(CString&) override { return FALSE; }
  // Counts closing notices over the object's whole life, so one check at the end also covers the
  // closes that were cancelled.
  int told = 0;
};

// Keeps the first byte of each flat it is given, so a lost, doubled or reordered delivery shows in
// the list.
class CountingConnection : public CConnection {
 public:
  void onFlat(CFlat* flat) override { received.push_back(flat->getByte()); }
  std::vector<int> received;
};

// What the frame's hooks answer. The hooks are lambdas without captures, so they read these at
// call time, and a test can change an answer after SetUp has installed them.
int transfers = 0;
BOOL labels = TRUE;
bool stopRequested = false;
int cancels = 0;

// Starts the real application for each test, with message boxes answered by answerBox and the
// frame's questions to the program answered from the variables above.
class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    // These live outside the fixture and would carry over from the test before.
    boxes.clear();
    boxAnswer = IDOK;
    transfers = 0;
    labels = TRUE;
    stopRequested = false;
    cancels = 0;
    // Set before InitInstance, so that a box raised during the start is answered too.
    platformSetModalHandler(answerBox, nullptr);
    wireApplication();
    setStartupHooks(StartupHooks());
    // Begins from default hooks, not from the ones in force, so the hooks not set below stay at
    // their defaults. A test that needs the program's own hooks has to call wireApplication again.
    MainFrameHooks h;
    h.activeTransfers = [] { return transfers; };
    h.toolLabels = [] { return labels; };
    h.webStopRequested = [] { return BOOL(stopRequested); };
    h.cancelBlockingCall = [] { ++cancels; };
    setMainFrameHooks(h);
    app_.m_lpCmdLine = const_cast<char*>("");
    ASSERT_TRUE(app_.InitInstance());
    frame_ = mainFrame();
    ASSERT_NE(frame_, nullptr);
    // Kept apart from frame_, which dangles once the window is destroyed. The handle can still be
    // given to IsWindow then.
    hwnd_ = frame_->m_hWnd;
  }
  void TearDown() override {
    // The sessions are locals of the test body and are already gone here, so the table must drop
    // its pointers before the frame is destroyed.
    for (int i = 0; i < CSessionTable::kSlots; ++i) sessionTable[i] = nullptr;
    // The frame deletes itself with its window.
    if (::IsWindow(hwnd_)) ::DestroyWindow(hwnd_);
    // The frame object went with its window, so ExitInstance must not find a pointer to it.
    app_.m_pMainWnd = nullptr;
    app_.ExitInstance();
    platformSetModalHandler(nullptr, nullptr);
    setMainFrameHooks(MainFrameHooks());
    platformResetUi();
  }
  HWND frameHwnd() const { return hwnd_; }
  // Handles what is queued now and returns. It does not wait, so a test that expects something
  // later has to call it repeatedly.
  void pump() {
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
  }
  CClientApp app_;
  CMainFrame* frame_ = nullptr;
  HWND hwnd_ = nullptr;
};

TEST_F(MainFrameTest, ShowMessageByIdOrText) {
  frame_->SendMessage(WMU_SHOW_MESSAGE, 1086, 0);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Tesmarin");
  EXPECT_EQ(boxes[0].text,
            "The server has sent the client incorrect data.  Contact the system administrator if problem persists.  "
            "[diagnostic: bad request]");
  static const char kText[] = "Tom & Jerry";
  frame_->SendMessage(WMU_SHOW_MESSAGE, 0, reinterpret_cast<LPARAM>(kText));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, kText);
  EXPECT_EQ(frame_->SendMessage(WMU_NOTHING), 0);
}

// A report posted to the frame while the user answers a question (the
// program's close question here) waits until it is answered, then shows.
int questionUpFor = 0;
// Only the first box is held open; later ones, such as the posted report, get IDOK at once. The
// first call posts the report and starts a timer that ends the question after 400 ms.
int holdTheQuestion(const PlatformModalRequest& r, void*) {
  boxes.push_back({r.caption ? r.caption : "", r.text ? r.text : "", r.type});
  if (boxes.size() > 1) return IDOK;
  // Static because the timer's lambda captures nothing and still needs the window to end.
  static HWND question;
  question = r.window;
  ::PostMessageA(mainFrame()->m_hWnd, WMU_SHOW_MESSAGE, 1086, 0);
  ::SetTimer(nullptr, 0, 400, [](HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    // Read before the question ends: 1 means only the question was recorded so far, 2 that the
    // report came up over it.
    questionUpFor = int(boxes.size());
    ::EndDialog(question, IDCANCEL);
  });
  return kModalRunLoop;
}

TEST_F(MainFrameTest, AReportPostedWhileAQuestionIsUpWaitsForItsAnswer) {
  platformSetModalHandler(holdTheQuestion, nullptr);
  ::MessageBoxA(hwnd_, "All open sessions will be closed.", "Tesmarin", MB_OKCANCEL | MB_ICONINFORMATION);
  EXPECT_EQ(questionUpFor, 1) << "the report showed over the question";
  // Allows up to 150 rounds of 20 ms, about 3 seconds, for the delayed report, and stops as soon
  // as it is recorded.
  for (int i = 0; i < 150 && boxes.size() < 2; ++i) {
    ::Sleep(20);
    pump();
  }
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[1].text.find("incorrect data"), std::string::npos) << boxes[1].text;
}

TEST_F(MainFrameTest, PostedFlatsReachTheirConnectionAndTheHolderGoes) {
  CountingConnection connection;
  for (int i = 1; i <= 3; ++i) {
    CFlat* flat = new CFlat;
    flat->putByte(BYTE(i));
    // Back to the start, so that getByte in onFlat reads the byte just put.
    flat->rewind();
    ASSERT_TRUE(postFlatToMainFrame(new CPostedFlat(flat, &connection)));
  }
  pump();
  EXPECT_EQ(connection.received, (std::vector<int>{1, 2, 3}));
}

TEST_F(MainFrameTest, ComposeWindowGoneMeansNothing) {
  static int told = 0;
  told = 0;
  // Works on a copy of the hooks in force, so those from SetUp stay in place beside the new one.
  MainFrameHooks h = mainFrameHooks();
  h.composeLost = [](CWnd*) { ++told; };
  setMainFrameHooks(h);
  CWnd* compose = new CWnd;
  ASSERT_TRUE(compose->CreateEx(0, AfxRegisterWndClass(0), "compose", WS_POPUP, CRect(0, 0, 10, 10), nullptr, 0));
  HWND handle = compose->m_hWnd;
  frame_->SendMessage(WMU_COMPOSE_LOST, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(compose));
  EXPECT_EQ(told, 1);
  compose->DestroyWindow();
  delete compose;
  // The handle now names no window and the pointer is stale, so the frame has to decide without
  // reading through it. The count staying at 1 shows that the hook was not called.
  frame_->SendMessage(WMU_COMPOSE_LOST, reinterpret_cast<WPARAM>(handle), reinterpret_cast<LPARAM>(compose));
  EXPECT_EQ(told, 1);
}

TEST_F(MainFrameTest, CloseAsksOnlyWithSessionsInUse) {
  HeldSession session;
  sessionTable[0] = &session;
  struct Case {
    int transfers;
    int answer;
    UINT expectedButtons;
    bool closes;
  };
  // The closing case must come last, because it destroys the frame that the loop sends to.
  const Case cases[] = {
      {0, IDCANCEL, MB_OKCANCEL, false},
      {2, IDNO, MB_YESNOCANCEL, false},
      {2, IDCANCEL, MB_YESNOCANCEL, false},
      {2, IDYES, MB_YESNOCANCEL, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    boxes.clear();
    transfers = c.transfers;
    boxAnswer = c.answer;
    frame_->SendMessage(WM_CLOSE);
    pump();
    ASSERT_EQ(boxes.size(), 1u);
    // The low four bits of the type hold the button set and the next four the icon: MB_YESNOCANCEL
    // with MB_ICONINFORMATION is 0x43, which gives 3 here and 0x40 below.
    EXPECT_EQ(boxes[0].type & 0xF, c.expectedButtons);
    EXPECT_EQ(boxes[0].type & MB_ICONMASK, UINT(MB_ICONINFORMATION));
    EXPECT_EQ(::IsWindow(frameHwnd()) == FALSE, c.closes);
  }
  // The three refused closes told the session nothing; only the accepted one did.
  EXPECT_EQ(session.told, 1);
  EXPECT_EQ(mainFrame(), nullptr);
  EXPECT_EQ(mainFrameWindow(), nullptr);
}

TEST_F(MainFrameTest, ToolbarTogglesWithTheCurrentPreference) {
  ASSERT_TRUE(frame_->isToolBarVisible());
  CSize labelled = frame_->toolBar()->CalcFixedLayout(FALSE, TRUE);
  frame_->SendMessage(WM_COMMAND, ID_WINDOW_TOOLBAR);
  EXPECT_FALSE(frame_->isToolBarVisible());
  // Changed while the bar is hidden, so the lower height below shows that the preference is read
  // again when the bar returns.
  labels = FALSE;
  frame_->SendMessage(WM_COMMAND, ID_WINDOW_TOOLBAR);
  EXPECT_TRUE(frame_->isToolBarVisible());
  EXPECT_LT(frame_->toolBar()->CalcFixedLayout(FALSE, TRUE).cy, labelled.cy);
  EXPECT_EQ(frame_->toolBar()->GetCount(), 19);
}

// Each button has a tip: the part of its command's string after the line
// break, which the bar shows under the mouse.
TEST_F(MainFrameTest, EveryToolbarButtonHasATip) {
  CToolBar* bar = frame_->toolBar();
  ASSERT_NE(bar, nullptr);
  for (int i = 0; i < bar->GetCount(); ++i) {
    const UINT id = bar->GetItemID(i);
    if (id == ID_SEPARATOR) continue;
    LPCSTR s = AfxLookupString(id);
    // Points at the line break itself, so the tip starts at tip[1]. A string that ends with the
    // break has no tip and fails, as does a missing string.
    const char* tip = s ? strchr(s, '\n') : nullptr;
    EXPECT_TRUE(tip && tip[1]) << "button " << id << " has the string " << (s ? s : "(none)");
  }
}

TEST_F(MainFrameTest, IdlePromptShowsTheKeptStatusText) {
  frame_->setStatusText("Fetching items", FALSE);
  // Another prompt covers the kept text for a while; the idle message then brings the kept text
  // back.
  frame_->SendMessage(WM_SETMESSAGESTRING, 57601);
  EXPECT_EQ(frame_->statusBar().GetPaneText(0), CString("Open a connection to a Tesmarin server"));
  frame_->SendMessage(WM_SETMESSAGESTRING, AFX_IDS_IDLEMESSAGE);
  EXPECT_EQ(frame_->statusBar().GetPaneText(0), CString("Fetching items"));
}

// The network manager's status texts and the application's status trace
// reach the first pane; the other trace kinds show nothing.
TEST_F(MainFrameTest, StatusTracesReachTheFirstPane) {
  frame_->setStatusText("", FALSE);
  app_.trace("not for the user %d", 1);
  app_.traceIf(0xFF, 0xFF, "filtered %d", 2);
  netTraceCallback(7, kNetTraceDetail, "a packet");
  netTraceCallback(7, kNetTraceAlways, "always");
  // One check covers the four calls above, since the pane was emptied first and text from any of
  // them would remain.
  EXPECT_EQ(frame_->statusBar().GetPaneText(0), CString(""));
  app_.traceKind2("Dialing %s", "555-0100");
  EXPECT_EQ(frame_->statusBar().GetPaneText(0), CString("Dialing 555-0100"));
  netTraceCallback(7, kNetTraceStatus, "Connected to the server");
  EXPECT_EQ(frame_->statusBar().GetPaneText(0), CString("Connected to the server"));
}

// The system's palette entries the application palette takes when it is
// realised, and whether they hold that palette now.
bool systemPaletteHolds(CPalette* palette) {
  PALETTEENTRY want[256], now[256];
  // The comparison starts at system entry 10 because Windows keeps the first ten for its static
  // colours. Flags are left out of it; only the colours count.
  const UINT n = palette->GetPaletteEntries(0, 256, want);
  HDC dc = ::GetDC(nullptr);
  ::GetSystemPaletteEntries(dc, 10, n, now);
  ::ReleaseDC(nullptr, dc);
  for (UINT i = 0; i < n; ++i)
    if (now[i].peRed != want[i].peRed || now[i].peGreen != want[i].peGreen || now[i].peBlue != want[i].peBlue)
      return false;
  // An empty palette compares nothing in the loop and must not pass as held.
  return n > 0;
}

// Another program's palette over the system's entries.
void takePaletteElsewhere() {
  // LOGPALETTE already contains one entry, so 255 more make room for 256. Only 236 are used: 256
  // less the 20 static colours.
  LOGPALETTE* lp = static_cast<LOGPALETTE*>(calloc(1, sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY)));
  lp->palVersion = 0x300;
  lp->palNumEntries = 236;
  // Entry 0 becomes (0, 7, 255) and entry 235 becomes (235, 7, 20), a ramp made to differ from the
  // application palette.
  for (int i = 0; i < 236; ++i) lp->palPalEntry[i] = PALETTEENTRY{BYTE(i), 7, BYTE(255 - i), 0};
  CPalette other;
  other.CreatePalette(lp);
  free(lp);
  HDC dc = ::GetDC(nullptr);
  // The old palette is kept to be selected back before other goes out of scope, since a palette
  // should not be deleted while a device context holds it.
  HPALETTE old = ::SelectPalette(dc, other, FALSE);
  ::RealizePalette(dc);
  ::SelectPalette(dc, old, TRUE);
  ::ReleaseDC(nullptr, dc);
}

bool waitsForPaint(CWnd* window) {
  RECT r;
  // Passing FALSE only looks at the update region without erasing, so asking leaves the window
  // still waiting for its paint.
  return ::GetUpdateRect(window->m_hWnd, &r, FALSE) && r.right > r.left;
}

// Another program took the palette: every session's tile window realises
// the application palette again, in the background, and repaints; the
// frame's own realisation changes nothing; the frame coming to the front
// takes the palette in the foreground.
TEST_F(MainFrameTest, PaletteChangesReachEverySessionWindow) {
#ifndef GLYPHSET_DIR
  GTEST_SKIP() << "no icon strip library to give the palette";
#else
  wireApplication();  // the frame's palette hooks as the program has them
  platformSetModuleFolder(GLYPHSET_DIR);
  // Loading a strip is what gives the application palette, so the module folder has to be set
  // before this.
  iconStrip.getStrip(0);
  ASSERT_NE(appPalette(), nullptr);
  TreeSession ann, bob;
  CPalvoraViewer* first = openViewerWindow(ann.connection);
  CPalvoraViewer* second = openViewerWindow(bob.connection);
  ASSERT_TRUE(first && second);
  CDorvelView* views[] = {first->view(), second->view()};
  // Clears pending paints, so that an update region found later comes from the palette message
  // under test.
  auto painted = [&] {
    for (CDorvelView* v : views) ::ValidateRect(v->m_hWnd, nullptr);
  };

  takePaletteElsewhere();
  painted();
  imagePalette.changed = 0;
  // The message's WPARAM names the window that realised its palette. Answering one's own change by
  // realising again could go round without end.
  frame_->SendMessage(WM_PALETTECHANGED, WPARAM(frame_->m_hWnd));
  EXPECT_FALSE(systemPaletteHolds(appPalette())) << "the frame's own change is no news";
  EXPECT_FALSE(waitsForPaint(views[0]) || waitsForPaint(views[1]));
  EXPECT_EQ(imagePalette.changed, 0);

  HWND other = ::CreateWindowExA(0, "STATIC", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  frame_->SendMessage(WM_PALETTECHANGED, WPARAM(other));
  EXPECT_TRUE(systemPaletteHolds(appPalette()));
  for (CDorvelView* v : views) EXPECT_TRUE(waitsForPaint(v));
  EXPECT_TRUE(paletteInBackground);
  // One change is counted for the message, although two session windows repainted.
  EXPECT_EQ(imagePalette.changed, 1);

  // Displaces the palette again; otherwise the check after the next message would pass on what the
  // last one left.
  takePaletteElsewhere();
  EXPECT_EQ(frame_->SendMessage(WM_QUERYNEWPALETTE), TRUE);
  EXPECT_TRUE(systemPaletteHolds(appPalette()));
  EXPECT_FALSE(paletteInBackground);
  ::DestroyWindow(other);
  // The windows go before their sessions, which are locals here, and before the strips and the
  // palette are freed.
  first->DestroyWindow();
  second->DestroyWindow();
  pump();
  iconStrip.freeStrips();
  freeAppPalette();
  platformSetModuleFolder(nullptr);
#endif
}

// Nothing in the program answers the size and time indicators yet: they
// are disabled, so they draw no text, from the start (the first logon's
// dialog comes before any idle time).
TEST_F(MainFrameTest, IndicatorsWithoutHandlerAreDisabledFromTheStart) {
  ASSERT_TRUE(frame_->IsWindowVisible());
  CStatusBar& bar = frame_->statusBar();
  for (UINT id : {ID_INDICATOR_SIZE, ID_INDICATOR_TIME}) {
    SCOPED_TRACE(id);
    const int pane = bar.CommandToIndex(id);
    ASSERT_GE(pane, 0);
    // Other style bits may be set on the pane, so only the disabled bit is compared.
    EXPECT_EQ(bar.GetPaneStyle(pane) & SBPS_DISABLED, UINT(SBPS_DISABLED));
  }
}

TEST_F(MainFrameTest, BlockingHookPumpsOneMessageOrCancels) {
  // Empties the queue, so that the message posted next is the only one: the first hook call
  // handles it and the second finds none.
  pump();
  frame_->PostMessage(WMU_NOTHING);
  EXPECT_TRUE(CMainFrame::socketBlockingHook());
  EXPECT_FALSE(CMainFrame::socketBlockingHook());
  stopRequested = true;
  frame_->PostMessage(WMU_NOTHING);
  EXPECT_FALSE(CMainFrame::socketBlockingHook());
  EXPECT_EQ(cancels, 1);
  MSG msg;
  // PM_NOREMOVE only looks, and the message still being there shows that the hook cancelled
  // without dispatching it.
  EXPECT_TRUE(::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) << "the hook handled a message while stopping";
}

}  // namespace
