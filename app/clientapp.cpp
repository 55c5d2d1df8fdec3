#include "app/clientapp.h"

#include "automation/oleitems.h"
#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/strings.h"
#include "platform/mfc/frame.h"
#include "protocol/logon.h"
#include "protocol/sessionstrings.h"
#include "protocol/strings.h"
#include "protocol/trace.h"
#include "protocol/waitpump.h"
#include "platform/help/winhelp.h"
#include "platform/ui/hooks.h"
#include "shell/aboutdlg.h"
#include "shell/appcontext.h"
#include "shell/dummyview.h"
#include "app/frameresources.h"
#include "shell/inifile.h"
#include "shell/mainwnd.h"
#include "app/mainframe.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"
#include "shell/strings.h"
#include "protocol/waittime.h"
#include "shell/winhelpers.h"

namespace {

StartupHooks hooks;

constexpr int kSplashHoldMs = 2000;

BOOL applicationPreTranslate(MSG* msg) {
  CWinApp* app = AfxGetApp();
  return app ? app->PreTranslateMessage(msg) : FALSE;
}

void shutDownForLostDisplay() {
  if (auto* app = dynamic_cast<CClientApp*>(AfxGetApp())) app->shutDown();
}

}  // namespace

void setStartupHooks(const StartupHooks& h) { hooks = h; }
const StartupHooks& startupHooks() { return hooks; }

BOOL commandLineHasSwitch(LPCSTR commandLine, LPCSTR name) {
  if (!commandLine || !name || !*name) return FALSE;
  size_t n = strlen(name);
  for (LPCSTR p = commandLine; *p; ++p) {
    if ((*p != '/' && *p != '-') || (p != commandLine && p[-1] != ' ')) continue;
    if (strncasecmp(p + 1, name, n) == 0 && (p[1 + n] == '\0' || p[1 + n] == ' ')) return TRUE;
  }
  return FALSE;
}

// The Help menu and the About box work whatever window is active.
BEGIN_MESSAGE_MAP(CClientApp, CTraceApp)
  ON_COMMAND(ID_APP_ABOUT, OnAppAbout)
  ON_COMMAND(kCmdHelpContents, OnHelpIndex)
  ON_COMMAND(kCmdHelpSearch, OnHelpSearch)
  ON_COMMAND(kCmdHelpTutorial, OnHelpTutorial)
  ON_COMMAND(kCmdHelpQuickReference, OnHelpQuickReference)
  ON_COMMAND(kCmdHelpSupport, OnHelpSupport)
  ON_COMMAND(kCmdHelpActiveWindow, OnHelpIndex)
  ON_COMMAND(kCmdHelpUsing, OnHelpUsing)
  ON_COMMAND(ID_HELP, OnHelp)
  ON_COMMAND(kCmdDefaultHelp, OnHelpIndex)
END_MESSAGE_MAP()

CClientApp::CClientApp() { m_pszProfileName = kProgramIniFile; }

void CClientApp::OnAppAbout() {
  CAboutDlg about(getProductVersionText(), getBuildText(), GetMainWnd());
  about.DoModal();
}

void CClientApp::OnHelpIndex() { WinHelp(0, HELP_INDEX); }
void CClientApp::OnHelpSearch() { WinHelp(reinterpret_cast<DWORD_PTR>(""), HELP_PARTIALKEY); }
void CClientApp::OnHelpTutorial() { WinHelp(kCmdHelpTutorial, HELP_CONTEXT); }
void CClientApp::OnHelpQuickReference() { WinHelp(kCmdHelpQuickReference, HELP_CONTEXT); }
void CClientApp::OnHelpSupport() { WinHelp(kCmdHelpSupport, HELP_CONTEXT); }
void CClientApp::OnHelpUsing() { WinHelp(0, HELP_HELPONHELP); }

// F1 and Help buttons: the active window's own help first, else the index.
void CClientApp::OnHelp() {
  HWND active = ::GetActiveWindow();
  if (!active || !::SendMessageA(active, WM_COMMANDHELP, 0, 0)) OnHelpIndex();
}

CClientApp::~CClientApp() { delete documentTemplate_; }

BOOL CClientApp::InitInstance() {
  addShellStrings();
  platformEnableHelpViewer(TRUE);
  addFrameResources();
  addProtocolStrings();
  addSessionStrings();
  addConnectStrings();
  addFileMessageStrings();

  automation_ = commandLineHasSwitch(m_lpCmdLine, "Embedding") || commandLineHasSwitch(m_lpCmdLine, "Automation");

  // 1. The splash, held by this sequence until the frame stands.
  void* splash = nullptr;
  CString section = appSectionName();
  if (GetProfileInt(section, "DoSplash", 1) != 0 && !automation_ && hooks.createSplash) splash = hooks.createSplash();

  platformSetDisplayLostHook(shutDownForLostDisplay);

  // 3-6. Network windows, application context, trace.
  listOfNetWnds = new CListOfNetWnds;
  setContext(new CAppContext("Tesmarin", "Zentrova"));
  static const CLevelEntry kLevels[] = {{"Local", 1}};
  context()->open(kLevels, 1);
  CTraceApp::InitInstance();
  installProtocolTrace();
  setWaitMessageFilter(applicationPreTranslate);

  // 7-8. Spelling and the common wait time.
  if (hooks.startSpelling) hooks.startSpelling();
  loadRequestTimeout();

  // 9-10. Automation: the document template and its class factory.
  oleAvailable_ = TRUE;
  documentTemplate_ =
      new CMultiDocTemplate(27, RUNTIME_CLASS(COleItems), RUNTIME_CLASS(CMDIChildWnd), RUNTIME_CLASS(CDummyView));
  if (hooks.registerAutomation) hooks.registerAutomation(documentTemplate_);

  // 12-13. Shared resources and preferences, the list-control class.
  if (hooks.loadAppearance) hooks.loadAppearance();
  if (hooks.registerVListClass) hooks.registerVListClass(m_hInstance);
  if (hooks.initIconStrips) hooks.initIconStrips();

  // 14. The main frame.
  CMainFrame* frame = new CMainFrame;
  if (!frame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE)) {
    delete frame;
    if (splash && hooks.deleteSplash) hooks.deleteSplash(splash);
    return FALSE;
  }
  m_pMainWnd = frame;
  int show = automation_ ? SW_SHOWMINIMIZED : m_nCmdShow;
  restoreWindowPlacement(frame->m_hWnd, show, "FramePos");
  // The bars show their commands' state from the start, not only after the
  // first idle time: the first logon's dialog comes before it.
  frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  frame->UpdateWindow();

  // 15. Let the splash go; its own timer ends it when it is younger than
  // its two seconds.
  if (splash && hooks.releaseSplash && hooks.releaseSplash(splash) && hooks.splashAgeMs &&
      hooks.splashAgeMs(splash) > DWORD(kSplashHoldMs))
    hooks.releaseSplash(splash);

  // 16. The local file cache.
  if (hooks.createFileCache && hooks.createFileCache()) {
    if (hooks.checkCacheDirectories && hooks.checkCacheDirectories()) {
      if (hooks.enterFilesDirectory) hooks.enterFilesDirectory();
    } else if (automation_) {
      return FALSE;
    }
  }

  // 17. The first logon, before the message loop.
  if (!automation_ && hooks.openSession) hooks.openSession(frame);

  // 18. What other programs read of this one.
  WriteProfileString(section, "ExePath", getProgramDirectory());
  WriteProfileString(section, "ClientVersion", getBuildText());
  WriteProfileString(section, "ConnectionVersion", kClientProtocol);
  return TRUE;
}

void CClientApp::traceSink(LPCSTR format, va_list args, int kind, UINT level, UINT category, CObject* context) {
  if (kind == kTraceStatus) {
    showStatusText(format, args);
    return;
  }
  CTraceApp::traceSink(format, args, kind, level, category, context);
}

int CClientApp::ExitInstance() {
  shutDown();
  return CTraceApp::ExitInstance();
}

void CClientApp::shutDown() {
  if (shutDown_) return;
  shutDown_ = TRUE;
  beginProgramClose();
  platformSetDisplayLostHook(nullptr);
  if (hooks.unregisterAutomation) hooks.unregisterAutomation();
  // A quit from inside a dialog or a wait leaves the frame standing: it goes
  // as a close would take it, its windows releasing their sessions and its
  // transport windows hanging up what is still connected.
  if (m_pMainWnd && m_pMainWnd->m_hWnd && ::IsWindow(m_pMainWnd->m_hWnd)) m_pMainWnd->DestroyWindow();
  // Sessions no window held (automation's, or ones released under a wait)
  // end now, while the network windows and transports they use still exist.
  sessionTable.deleteAll();
  // Their network windows last: nothing runs in them any more.
  deleteClientNetWndSet();
  delete listOfNetWnds;
  listOfNetWnds = nullptr;
  if (hooks.freeViewerLibrary) hooks.freeViewerLibrary();
  if (hooks.stopSpelling) hooks.stopSpelling();
  if (hooks.deleteFileCache) hooks.deleteFileCache();
  if (context()) context()->close();
  setWaitMessageFilter(nullptr);
  platformEnableHelpViewer(FALSE);
}

BOOL CClientApp::OnIdle(LONG count) {
  BOOL more = CTraceApp::OnIdle(count);
  if (!more && hooks.deleteOneDeferred && hooks.deleteOneDeferred()) return TRUE;
  return more;
}

CString CClientApp::getProgramDirectory() const { return getModuleDirectory(); }

CString CClientApp::getProductVersionText() const { return context() ? context()->getProductVersionText() : CString(); }

CString CClientApp::getBuildText() const { return context() ? context()->getBuildText() : CString(); }
