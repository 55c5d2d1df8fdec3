// The application object, the message loop with its idle time, and threads.
#include "platform/mfc/winapp.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/base/profile.h"
#include "platform/mfc/afxgdi.h"
#include "platform/mfc/commdlg.h"
#include "platform/mfc/frame.h"
#include "platform/ui/hooks.h"

namespace {
// Set by the CWinApp constructor and cleared by its destructor, so the accessors below find the
// application from any thread while the object lives.
CWinApp* gApp = nullptr;
// Set by threadEntry for the length of a thread started through CWinThread; the main thread never
// goes through there, so it stays null on it.
thread_local CWinThread* tThread = nullptr;
// Stands for the program's module handle; resources of the program use it.
HINSTANCE const kInstance = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
}  // namespace

CWinApp* AfxGetApp() { return gApp; }

// On the main thread, or a thread not started through CWinThread, this falls back to the
// application object, and it is null when there is none.
CWinThread* AfxGetThread() { return tThread ? tThread : gApp; }

CWnd* AfxGetMainWnd() {
  CWinThread* t = AfxGetThread();
  return t ? t->GetMainWnd() : nullptr;
}

// The fixed handle stands in until AfxWinMain has stored an instance in the application, so
// callers get a non-null value even before start-up.
HINSTANCE AfxGetInstanceHandle() { return gApp && gApp->m_hInstance ? gApp->m_hInstance : kInstance; }
HINSTANCE AfxGetResourceHandle() { return AfxGetInstanceHandle(); }
LPCSTR AfxGetAppName() {
  if (!gApp) return "";
  // A program that names itself nowhere else goes by its title string, as
  // the class library's programs do; message boxes take it as their caption.
  if (!gApp->m_pszAppName) gApp->m_pszAppName = AfxLookupString(AFX_IDS_APP_TITLE);
  return gApp->m_pszAppName;
}

// Wrappers handed out by the FromHandle functions die here, on the second idle step, so such a
// pointer must not be kept past the handling of a message.
void AfxDeleteTempMaps() {
  CWnd::DeleteTempMap();
  CDC::DeleteTempMap();
  CGdiObject::DeleteTempMap();
}

// --- threads ---------------------------------------------------------------------------

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC proc, LPVOID param)
    : m_pfnThreadProc(proc), m_pThreadParams(param) {}

CWinThread::~CWinThread() {
  // Closing the handle does not stop the thread; it only gives up this object's hold on it.
  if (m_hThread) ::CloseHandle(m_hThread);
  if (tThread == this) tThread = nullptr;
}

DWORD CWinThread::threadEntry(LPVOID p) {
  auto* self = static_cast<CWinThread*>(p);
  tThread = self;
  DWORD code;
  if (self->m_pfnThreadProc) {
    code = self->m_pfnThreadProc(self->m_pThreadParams);
  } else if (self->InitInstance()) {
    code = DWORD(self->Run());
  } else {
    code = DWORD(self->ExitInstance());
  }
  // Cleared before Delete, which may free the object, so the thread variable never points at freed
  // memory. The exit code is already in a local for the same reason.
  tThread = nullptr;
  self->Delete();
  return code;
}

BOOL CWinThread::CreateThread(DWORD flags, UINT stackSize) {
  DWORD id = 0;
  // Created suspended whatever the caller asked, so that the handle and id are stored in the
  // object before threadEntry can run and perhaps delete it.
  m_hThread = ::CreateThread(nullptr, stackSize, threadEntry, this, flags | CREATE_SUSPENDED, &id);
  if (!m_hThread) return FALSE;
  m_nThreadID = id;
  if (!(flags & CREATE_SUSPENDED)) ::ResumeThread(m_hThread);
  return TRUE;
}

DWORD CWinThread::ResumeThread() { return ::ResumeThread(m_hThread); }
DWORD CWinThread::SuspendThread() { return ::SuspendThread(m_hThread); }
BOOL CWinThread::SetThreadPriority(int priority) { return ::SetThreadPriority(m_hThread, priority); }
int CWinThread::GetThreadPriority() { return ::GetThreadPriority(m_hThread); }

void CWinThread::Delete() {
  if (m_bAutoDelete) delete this;
}

CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority, UINT stackSize,
                           DWORD flags, void*) {
  auto* t = new CWinThread(proc, param);
  // The thread stays suspended until its priority is set. A caller that means to clear
  // m_bAutoDelete should pass CREATE_SUSPENDED, clear it, and then resume, since a running thread
  // may end and delete its object at any moment.
  if (!t->CreateThread(flags | CREATE_SUSPENDED, stackSize)) {
    delete t;
    return nullptr;
  }
  t->SetThreadPriority(priority);
  if (!(flags & CREATE_SUSPENDED)) t->ResumeThread();
  return t;
}

// FALSE sends a thread without a procedure straight to ExitInstance; a derived class returns TRUE
// to get the message loop.
BOOL CWinThread::InitInstance() { return FALSE; }

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

int CWinThread::ExitInstance() {
  // After WM_QUIT, m_msgCur still holds that message, and its wParam is the code given to
  // PostQuitMessage.
  int code = int(m_msgCur.wParam);
  return code;
}

BOOL CWinThread::IsIdleMessage(MSG* msg) {
  // Mouse moves that do not move, and paints, do not end idle time.
  if (msg->message == WM_MOUSEMOVE) {
    // With the start value (-1,-1), a first move at (5,7) counts and is remembered; a second one
    // at (5,7) returns FALSE, so it does not restart the idle work.
    if (msg->pt.x == m_ptLastMouse.x && msg->pt.y == m_ptLastMouse.y && m_nLastMouseMsg == msg->message)
      return FALSE;
    m_ptLastMouse = msg->pt;
    m_nLastMouseMsg = msg->message;
    return TRUE;
  }
  return msg->message != WM_PAINT;
}

BOOL CWinThread::PreTranslateMessage(MSG* msg) {
  CWnd* main = GetMainWnd();
  HWND stop = main ? main->m_hWnd : nullptr;
  // The walk climbs from the message's window and asks the main window last. A message without a
  // window passes through untouched.
  if (CWnd::WalkPreTranslateTree(stop, msg)) return TRUE;
  // A message for another top-level window goes by the main window too.
  if (main && main->m_hWnd && msg->hwnd) {
    HWND top = msg->hwnd;
    for (HWND p = ::GetParent(top); p; p = ::GetParent(p)) top = p;
    // If the parent chain ended at the main window, the walk has asked it already, and asking
    // again would translate the message twice.
    if (top != main->m_hWnd) return main->PreTranslateMessage(msg);
  }
  return FALSE;
}

BOOL CWinThread::PumpMessage() {
  // FALSE comes back for WM_QUIT, which stays in m_msgCur for ExitInstance to read.
  if (!::GetMessageA(&m_msgCur, nullptr, 0, 0)) return FALSE;
  // The pre-translation reaches windows' objects outside their procedures.
  PlatformHandler handler;
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageA(&m_msgCur);
  }
  return TRUE;
}

void CWinThread::UpdateCmdUIOf(CWnd* window) {
  if (!window || !window->m_hWnd || !::IsWindowVisible(window->m_hWnd)) return;
  // The window itself is called directly, then its descendants that have permanent objects. A
  // hidden window is skipped with everything in it.
  AfxCallWndProc(window, window->m_hWnd, WM_IDLEUPDATECMDUI, TRUE, 0);
  window->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
}

BOOL CWinThread::OnIdle(LONG count) {
  if (count <= 0) {
    // Command UI of the main window and what it holds.
    UpdateCmdUIOf(GetMainWnd());
    return TRUE;
  }
  // Count 0 updates the command UI and asks for more; count 1 frees the wrappers and ends the idle
  // round.
  if (count == 1) AfxDeleteTempMaps();
  return FALSE;
}

int CWinThread::Run() {
  BOOL idle = TRUE;
  LONG idleCount = 0;
  for (;;) {
    // PM_NOREMOVE leaves the message for PumpMessage. With an empty queue OnIdle(0) returns TRUE
    // and OnIdle(1) FALSE, after which PumpMessage blocks until something arrives.
    while (idle && !::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE)) {
      if (!OnIdle(idleCount++)) idle = FALSE;
    }
    do {
      if (!PumpMessage()) {
        // Calls that still sleep on stacks of their own end their waits
        // and unwind before anything they hold goes.
        platformWindUpFibers();
        return ExitInstance();
      }
      if (IsIdleMessage(&m_msgCur)) {
        // A message that may have changed something starts a new idle round from count 0, once the
        // queue is empty again.
        idle = TRUE;
        idleCount = 0;
      }
    } while (::PeekMessageA(&m_msgCur, nullptr, 0, 0, PM_NOREMOVE));
  }
}

// --- the application ------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CWinApp, CWinThread)
  ON_COMMAND(ID_APP_EXIT, OnAppExit)
  ON_COMMAND(ID_FILE_PRINT_SETUP, OnFilePrintSetup)
END_MESSAGE_MAP()

void CWinApp::OnFilePrintSetup() {
  CPrintDialog dialog(TRUE);
  DoPrintDialog(&dialog);
}

void CWinApp::OnAppExit() {
  if (m_pMainWnd && m_pMainWnd->m_hWnd) m_pMainWnd->SendMessage(WM_CLOSE);
}

CWinApp::CWinApp(LPCSTR appName) {
  // The pointer is kept, not the text, so the string must outlive the application object.
  m_pszAppName = appName;
  gApp = this;
  // The object belongs to whoever constructed it, so Delete() must leave it alone.
  m_bAutoDelete = FALSE;
}

CWinApp::~CWinApp() {
  if (m_hDevMode) ::GlobalFree(m_hDevMode);
  if (m_hDevNames) ::GlobalFree(m_hDevNames);
  if (gApp == this) gApp = nullptr;
}

namespace {
// A block of its own with the same bytes, or null.
HGLOBAL copyBlock(HGLOBAL source) {
  if (!source) return nullptr;
  size_t size = ::GlobalSize(source);
  HGLOBAL copy = size ? ::GlobalAlloc(GHND, size) : nullptr;
  if (!copy) return nullptr;
  // GHND blocks are movable, so both handles have to be locked to get at their bytes.
  memcpy(::GlobalLock(copy), ::GlobalLock(source), size);
  ::GlobalUnlock(source);
  ::GlobalUnlock(copy);
  return copy;
}

void keepCopy(HGLOBAL& kept, HGLOBAL chosen) {
  if (!chosen) return;
  // The copy is made before the old block is freed, so a failed allocation leaves the earlier
  // settings in place.
  HGLOBAL copy = copyBlock(chosen);
  if (!copy) return;
  if (kept) ::GlobalFree(kept);
  kept = copy;
}
}  // namespace

INT_PTR CWinApp::DoPrintDialog(CPrintDialog* dialog) {
  if (!dialog) return IDCANCEL;
  // The dialog frees the blocks it holds, so it is given copies of ours.
  PRINTDLGA& pd = dialog->m_pd;
  if (!pd.hDevMode) pd.hDevMode = copyBlock(m_hDevMode);
  if (!pd.hDevNames) pd.hDevNames = copyBlock(m_hDevNames);
  INT_PTR answer = dialog->DoModal();
  if (answer == IDOK) {
    // Copied again, because the dialog frees its own blocks. After any other answer the kept
    // settings stay as they were.
    keepCopy(m_hDevMode, pd.hDevMode);
    keepCopy(m_hDevNames, pd.hDevNames);
  }
  return answer;
}

BOOL CWinApp::InitApplication() { return TRUE; }
BOOL CWinApp::InitInstance() { return TRUE; }
int CWinApp::ExitInstance() { return CWinThread::ExitInstance(); }
BOOL CWinApp::OnIdle(LONG count) { return CWinThread::OnIdle(count); }

CString CWinApp::GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue) {
  // Longer values are cut to 4095 characters and the terminating null.
  char buf[4096];
  GetPrivateProfileStringA(section, entry, defaultValue ? defaultValue : "", buf, sizeof buf,
                           m_pszProfileName ? m_pszProfileName : "tesmarin.ini");
  return CString(buf);
}

UINT CWinApp::GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue) {
  return GetPrivateProfileIntA(section, entry, defaultValue,
                               m_pszProfileName ? m_pszProfileName : "tesmarin.ini");
}

BOOL CWinApp::WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value) {
  return WritePrivateProfileStringA(section, entry, value,
                                    m_pszProfileName ? m_pszProfileName : "tesmarin.ini");
}

BOOL CWinApp::WriteProfileInt(LPCSTR section, LPCSTR entry, int value) {
  // The longest int, -2147483648, takes 11 characters and a null, so 16 are enough.
  char buf[16];
  snprintf(buf, sizeof buf, "%d", value);
  return WriteProfileString(section, entry, buf);
}

int AfxWinMain(int argc, char** argv) {
  CWinApp* app = AfxGetApp();
  // The application object must be constructed before this call, usually as a global.
  if (!app) return -1;
  std::string line;
  for (int i = 1; i < argc; ++i) {
    // Arguments are joined without quoting: "a b" and "c" become a b c, and the boundary between
    // them is lost.
    if (i > 1) line += ' ';
    line += argv[i];
  }
  // Static because m_lpCmdLine points into its buffer for the rest of the run.
  static std::string cmdLine;
  cmdLine = line;
  app->m_lpCmdLine = cmdLine.data();
  app->m_nThreadID = ::GetCurrentThreadId();
  if (!app->m_hInstance) app->m_hInstance = AfxGetInstanceHandle();
  bool started;
  {
    // The start-up's dialogs are loops of their own, under its code.
    PlatformHandler startUp;
    started = app->InitApplication() && app->InitInstance();
  }
  if (!started) {
    // A failed start never enters Run, so a main window it had already made is destroyed here
    // before the exit code is taken.
    if (app->m_pMainWnd && app->m_pMainWnd->m_hWnd) app->m_pMainWnd->DestroyWindow();
    return app->ExitInstance();
  }
  return app->Run();
}

void CWinApp::WinHelp(DWORD_PTR data, UINT command) {
  std::string file = m_pszHelpFilePath ? m_pszHelpFilePath : platformDefaultHelpFile();
  CWnd* main = GetMainWnd();
  WinHelpA(main ? main->GetSafeHwnd() : nullptr, file.c_str(), command, data);
}
