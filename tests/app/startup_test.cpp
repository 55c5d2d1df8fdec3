// Start-up and exit of the application: the order of the steps, what the
// automation mode changes, the settings written, and the frame's placement
// kept across runs.
#include "app/clientapp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "connect/listofnetwnds.h"
#include "platform/base/profile.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "protocol/job.h"
#include "app/appwiring.h"
#include "shell/inifile.h"
#include "app/mainframe.h"

namespace {

// The recording hooks append here in call order. They capture nothing, so the record and the
// answers they give must live at namespace scope. SetUp resets them before each test, and a test
// that runs start-up several times must clear the record itself.
std::vector<std::string> steps;
BOOL cacheUsable = TRUE;
BOOL splashStillHeld = TRUE;
DWORD splashAge = 0;
// Only its address counts: it gives start-up a non-null splash to hand back to the release and age
// hooks.
int splashToken;

// Builds hooks that do no real work: each notes its name, and those with a result return one that
// lets start-up go on unless a test changes the variables above. The age hook notes nothing, so
// asking for the age leaves the compared order alone.
StartupHooks recordingHooks() {
  StartupHooks h;
  h.createSplash = [] {
    steps.push_back("splash");
    return static_cast<void*>(&splashToken);
  };
  h.releaseSplash = [](void*) {
    steps.push_back("release splash");
    return splashStillHeld;
  };
  h.splashAgeMs = [](void*) { return splashAge; };
  h.startSpelling = [] { steps.push_back("spelling"); };
  h.stopSpelling = [] { steps.push_back("stop spelling"); };
  h.registerAutomation = [](CMultiDocTemplate* t) {
    // A null template gets a name of its own, so the comparison of the steps fails on it.
    steps.push_back(t ? "automation" : "automation without template");
    return TRUE;
  };
  h.loadAppearance = [] { steps.push_back("appearance"); };
  h.registerVListClass = [](HINSTANCE) { steps.push_back("vlist"); };
  h.createFileCache = [] {
    // The frame is looked up when the hook is called, which puts the cache's place relative to the
    // frame's creation into the record.
    steps.push_back(mainFrame() ? "file cache after frame" : "file cache before frame");
    return TRUE;
  };
  h.checkCacheDirectories = [] {
    steps.push_back("check directories");
    return cacheUsable;
  };
  h.enterFilesDirectory = [] { steps.push_back("enter files"); };
  h.deleteFileCache = [] { steps.push_back("delete file cache"); };
  h.openSession = [](CMainFrame*) { steps.push_back("open session"); };
  h.freeViewerLibrary = [] { steps.push_back("free viewer"); };
  return h;
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TESMARIN_NO_DISPLAY", "1", 1);
    platformResetUi();
    platformForgetProfiles();
    steps.clear();
    cacheUsable = TRUE;
    splashStillHeld = TRUE;
    splashAge = 0;
    wireApplication();
    // Installed after the wiring, so that no hook set there can replace the recorders.
    setStartupHooks(recordingHooks());
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    setStartupHooks(StartupHooks());
    platformResetUi();
  }
  // Runs start-up with the command line; the frame is destroyed again and
  // the exit sequence run, as the class library does after the loop.
  BOOL run(CClientApp& app, const char* commandLine, bool keepFrame = false) {
    // The application keeps a bare pointer to this text, and with keepFrame it outlives the call,
    // so the buffer is static. The next run overwrites it.
    static std::string line;
    line = commandLine;
    app.m_lpCmdLine = line.data();
    BOOL ok = app.InitInstance();
    // Exit runs even when start-up returned FALSE, so the record then holds the exit steps too.
    if (!keepFrame) finish(app);
    return ok;
  }
  void finish(CClientApp& app) {
    // A frame that is already gone is skipped. The window goes before ExitInstance, and the
    // pointer is cleared between them so that exit finds no stale frame.
    if (app.m_pMainWnd && app.m_pMainWnd->m_hWnd) app.m_pMainWnd->DestroyWindow();
    app.m_pMainWnd = nullptr;
    app.ExitInstance();
  }
  CString setting(LPCSTR key) { return CIniFile().getString("Tesmarin", key, ""); }
};

TEST_F(StartupTest, StepsRunInOrderAndTheSettingsAreWritten) {
  // The setting is in seconds and the variable in milliseconds: 12 becomes 12000.
  CIniFile().writeString("Tesmarin", "Timeout", "12");
  CClientApp app;
  ASSERT_TRUE(run(app, ""));
  const std::vector<std::string> want = {
      "splash",      "spelling",          "automation",  "appearance",   "vlist",
      "release splash", "file cache after frame", "check directories", "enter files", "open session",
      "free viewer", "stop spelling",     "delete file cache"};
  EXPECT_EQ(steps, want);
  EXPECT_EQ(requestTimeoutMs, 12000u);
  CString exePath = setting("ExePath");
  // Must stop the test when empty, since the next line would index at -1.
  ASSERT_FALSE(exePath.IsEmpty());
  EXPECT_EQ(exePath[exePath.GetLength() - 1], '/');
  EXPECT_EQ(setting("ConnectionVersion"), CString("7"));
  EXPECT_EQ(setting("ClientVersion").Left(6), CString("Build "));
  EXPECT_EQ(listOfNetWnds, nullptr);
}

TEST_F(StartupTest, SplashAndAutomationChoices) {
  struct Case {
    const char* commandLine;
    const char* doSplash;
    DWORD splashAge;
    bool cacheUsable;
    BOOL started;
    std::vector<std::string> expectedPresent;
    std::vector<std::string> expectedAbsent;
  };
  const Case cases[] = {
      // No splash when it is switched off.
      {"", "0", 0, true, TRUE, {"open session"}, {"splash", "release splash"}},
      // An old splash is let go twice: the second release ends it.
      {"", "1", 2001, true, TRUE, {"splash"}, {}},
      // Automation: no splash, no Open Session, and unusable cache folders
      // end the start-up.
      {"/Automation", "1", 0, true, TRUE, {"automation"}, {"splash", "open session"}},
      {"-Embedding", "1", 0, false, FALSE, {"check directories"}, {"open session", "enter files"}},
      // Outside automation unusable folders only skip entering them.
      {"", "1", 0, false, TRUE, {"open session"}, {"enter files"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.commandLine) + " splash " + c.doSplash);
    CIniFile().writeString("Tesmarin", "DoSplash", c.doSplash);
    // SetUp runs once for the whole table, so each row sets its own record, splash age and cache
    // answer.
    steps.clear();
    splashAge = c.splashAge;
    cacheUsable = c.cacheUsable;
    CClientApp app;
    EXPECT_EQ(run(app, c.commandLine), c.started);
    // Only presence is checked here; the order is pinned by the test above.
    for (const std::string& s : c.expectedPresent)
      EXPECT_NE(std::find(steps.begin(), steps.end(), s), steps.end()) << s;
    for (const std::string& s : c.expectedAbsent)
      EXPECT_EQ(std::find(steps.begin(), steps.end(), s), steps.end()) << s;
    // The row with 2001 ms is just past this limit. The hook keeps answering that the splash is
    // still held, so two releases are recorded, against one at age 0 in the first test.
    if (c.splashAge > 2000) {
      EXPECT_EQ(std::count(steps.begin(), steps.end(), "release splash"), 2);
    }
  }
}

TEST_F(StartupTest, AutomationStartsMinimised) {
  CClientApp app;
  // The frame is kept, as run would otherwise destroy it before its state can be read.
  ASSERT_TRUE(run(app, "/Automation", true));
  ASSERT_NE(app.m_pMainWnd, nullptr);
  EXPECT_TRUE(app.m_pMainWnd->IsIconic());
  finish(app);
}

TEST_F(StartupTest, FramePlacementIsRestoredAndSavedOnClose) {
  CIniFile().writeString("tesmarin.ini", "FramePos", "[40,30,640,470,1]");
  CClientApp app;
  ASSERT_TRUE(run(app, "", true));
  CWnd* frame = app.m_pMainWnd;
  ASSERT_NE(frame, nullptr);
  // Taken before the close, because the frame object may be deleted along with its window.
  HWND hwnd = frame->m_hWnd;
  CRect r;
  frame->GetWindowRect(&r);
  EXPECT_EQ(r, CRect(40, 30, 640, 470));
  // MoveWindow takes a width and a height, while the setting holds edges: 50 + 500 gives 550 and
  // 60 + 400 gives 460 in the text expected below.
  frame->MoveWindow(50, 60, 500, 400);
  // No session in use: no question, the placement is saved and the frame goes.
  frame->SendMessage(WM_CLOSE);
  MSG msg;
  while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) ::DispatchMessageA(&msg);
  EXPECT_FALSE(::IsWindow(hwnd));
  EXPECT_EQ(CIniFile().getString("tesmarin.ini", "FramePos", ""), CString("[50,60,550,460,1]"));
  // Done by hand instead of through finish, which would read the window handle from the destroyed
  // frame.
  app.m_pMainWnd = nullptr;
  app.ExitInstance();
}

// A switch needs a slash or dash at the start of a word and must match the whole name, whatever
// its case. A null command line has none.
TEST_F(StartupTest, CommandLineSwitches) {
  EXPECT_TRUE(commandLineHasSwitch("/Automation", "Automation"));
  EXPECT_TRUE(commandLineHasSwitch("x -embedding", "Embedding"));
  EXPECT_FALSE(commandLineHasSwitch("/Automations", "Automation"));
  EXPECT_FALSE(commandLineHasSwitch("file/Automation", "Automation"));
  EXPECT_FALSE(commandLineHasSwitch(nullptr, "Automation"));
}

}  // namespace
