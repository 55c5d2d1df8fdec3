// The application and its threads: the message loop with idle time
// (OnIdle with its count), PreTranslateMessage through the window tree,
// PumpMessage for nested loops, and worker threads.
#pragma once

#include "platform/help/winhelp.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/msgmap.h"
#include "platform/mfc/wnd.h"

typedef UINT (*AFX_THREADPROC)(LPVOID);
class CPrintDialog;

class CWinThread : public CCmdTarget {
 public:
  CWinThread();
  CWinThread(AFX_THREADPROC proc, LPVOID param);
  ~CWinThread() override;

  CWnd* m_pMainWnd = nullptr;
  HANDLE m_hThread = nullptr;
  DWORD m_nThreadID = 0;
  BOOL m_bAutoDelete = TRUE;
  MSG m_msgCur{};

  // Starts the thread (suspended when flags has CREATE_SUSPENDED).
  BOOL CreateThread(DWORD flags = 0, UINT stackSize = 0);
  DWORD ResumeThread();
  DWORD SuspendThread();
  BOOL SetThreadPriority(int priority);
  int GetThreadPriority();
  operator HANDLE() const { return m_hThread; }

  virtual BOOL InitInstance();
  // The message loop: idle work while the queue is empty, then messages
  // until WM_QUIT; returns ExitInstance's code.
  virtual int Run();
  virtual BOOL PreTranslateMessage(MSG* msg);
  // Takes one message (waiting for it) and handles it; FALSE on WM_QUIT.
  virtual BOOL PumpMessage();
  // Idle work, count 0 first; TRUE asks for more.
  virtual BOOL OnIdle(LONG count);
  // What idle time does first: the command UI of a shown window and of
  // everything in it brought up to date.
  static void UpdateCmdUIOf(CWnd* window);
  virtual BOOL IsIdleMessage(MSG* msg);
  virtual int ExitInstance();
  virtual CWnd* GetMainWnd();
  virtual void Delete();

 protected:
  AFX_THREADPROC m_pfnThreadProc = nullptr;
  LPVOID m_pThreadParams = nullptr;
  POINT m_ptLastMouse{-1, -1};
  UINT m_nLastMouseMsg = 0;
  static DWORD threadEntry(LPVOID self);
};

class CWinApp : public CWinThread {
 public:
  explicit CWinApp(LPCSTR appName = nullptr);
  ~CWinApp() override;

  LPCSTR m_pszAppName = nullptr;
  LPCSTR m_pszExeName = nullptr;
  // The profile file of GetProfileString and friends ("tesmarin.ini").
  LPCSTR m_pszProfileName = nullptr;
  LPCSTR m_pszHelpFilePath = nullptr;
  HINSTANCE m_hInstance = nullptr;
  LPSTR m_lpCmdLine = nullptr;
  int m_nCmdShow = SW_SHOWNORMAL;

  virtual BOOL InitApplication();
  BOOL InitInstance() override;
  int ExitInstance() override;
  BOOL OnIdle(LONG count) override;

  CString GetProfileString(LPCSTR section, LPCSTR entry, LPCSTR defaultValue = nullptr);
  UINT GetProfileInt(LPCSTR section, LPCSTR entry, int defaultValue);
  BOOL WriteProfileString(LPCSTR section, LPCSTR entry, LPCSTR value);
  BOOL WriteProfileInt(LPCSTR section, LPCSTR entry, int value);

  // Help for the main window from the application's help file.
  void WinHelp(DWORD_PTR data, UINT command = HELP_CONTEXT);

  // Runs a print dialog on the printer settings chosen last (unless the
  // dialog brings its own) and keeps what the user chose with OK for the
  // next one. Returns the dialog's answer.
  virtual INT_PTR DoPrintDialog(CPrintDialog* dialog);

  // File > Exit: the main window is asked to close, as its close box does.
  void OnAppExit();
  // File > Print Setup...: the printer settings every later print starts from.
  void OnFilePrintSetup();

 protected:
  DECLARE_MESSAGE_MAP()
  // The application's printer settings (device mode and names), copied in
  // and out of each print dialog; freed with the application.
  HGLOBAL m_hDevMode = nullptr;
  HGLOBAL m_hDevNames = nullptr;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
CWinThread* AfxGetThread();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
LPCSTR AfxGetAppName();
// Frees the temporary window, context and drawing-object wrappers.
void AfxDeleteTempMaps();
// A worker thread running proc(param); deletes its object when done unless
// m_bAutoDelete was cleared.
CWinThread* AfxBeginThread(AFX_THREADPROC proc, LPVOID param, int priority = THREAD_PRIORITY_NORMAL,
                           UINT stackSize = 0, DWORD flags = 0, void* security = nullptr);
// The program's start: InitApplication, InitInstance, then Run; the
// command line is the arguments after the program's name, joined by blanks.
int AfxWinMain(int argc, char** argv);
