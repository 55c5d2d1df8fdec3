// The application object: builds the process-wide services in a fixed order
// before the message loop starts, and releases them in a fixed order when
// it ends.
#pragma once

#include "platform/mfc/doc.h"
#include "shell/trace.h"

class CMainFrame;

// The services of later parts of the program that start-up and exit call;
// a hook left empty is a service this program does not have (yet), and the
// step is skipped the way a failed creation is.
struct StartupHooks {
  // The splash window: made and painted at once; release answers whether
  // it still exists; ageMs is the time since it was made.
  void* (*createSplash)() = nullptr;
  BOOL (*releaseSplash)(void* splash) = nullptr;
  DWORD (*splashAgeMs)(void* splash) = nullptr;
  void (*deleteSplash)(void* splash) = nullptr;
  // The spelling engine and personal dictionary.
  void (*startSpelling)() = nullptr;
  void (*stopSpelling)() = nullptr;
  // Automation: class factories and their registration.
  BOOL (*registerAutomation)(CMultiDocTemplate* documents) = nullptr;
  // Lets every client's objects go at exit, while their sessions still exist.
  void (*unregisterAutomation)() = nullptr;
  // The appearance preferences: loaded, applied, brushes made, socket layer
  // chosen.
  void (*loadAppearance)() = nullptr;
  void (*registerVListClass)(HINSTANCE instance) = nullptr;
  // Loads the small icon strip ahead of its first use.
  void (*initIconStrips)() = nullptr;
  // The local file cache: made after the main frame; checkDirectories shows
  // its own message and answers whether both folders are usable; the files
  // folder then becomes the current folder.
  BOOL (*createFileCache)() = nullptr;
  BOOL (*checkCacheDirectories)() = nullptr;
  void (*enterFilesDirectory)() = nullptr;
  void (*deleteFileCache)() = nullptr;
  // File > Open Session..., run once at start-up outside automation.
  void (*openSession)(CMainFrame* frame) = nullptr;
  // Idle time: deletes one object of the deferred-delete list; TRUE when
  // there was one.
  BOOL (*deleteOneDeferred)() = nullptr;
  // Frees the document viewer library when it was loaded.
  void (*freeViewerLibrary)() = nullptr;
};
void setStartupHooks(const StartupHooks& hooks);
const StartupHooks& startupHooks();

class CClientApp : public CTraceApp {
 public:
  CClientApp();
  ~CClientApp() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // Takes the program down in a fixed order, once: automation's clients, the
  // windows (which release their sessions), the sessions nobody holds (hung
  // up while their transports exist), the network windows, then the other
  // services. Runs at the end of the message loop, however deep the quit
  // came from, and when the display is lost under a dialog or a wait.
  void shutDown();
  BOOL OnIdle(LONG count) override;
  // Status texts (kind 2) go to the main frame's status bar; the rest is
  // dropped as the base does.
  void traceSink(LPCSTR format, va_list args, int kind, UINT level, UINT category, CObject* context) override;

  // The program's folder with a trailing separator.
  CString getProgramDirectory() const;
  CString getProductVersionText() const;
  CString getBuildText() const;

  // Started for automation ("Embedding" or "Automation" on the command line).
  BOOL automationMode() const { return automation_; }
  BOOL oleAvailable() const { return oleAvailable_; }
  CMultiDocTemplate* documentTemplate() const { return documentTemplate_; }

  enum : UINT {
    kCmdHelpContents = 32770,
    kCmdHelpSearch = 32771,
    kCmdHelpUsing = 32772,
    kCmdHelpTutorial = 32798,
    kCmdHelpQuickReference = 32807,
    kCmdHelpSupport = 32808,
    kCmdHelpActiveWindow = 32809,
    kCmdDefaultHelp = 57670,
  };

 protected:
  void OnAppAbout();
  void OnHelpIndex();
  void OnHelpSearch();
  void OnHelpTutorial();
  void OnHelpQuickReference();
  void OnHelpSupport();
  void OnHelpUsing();
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  BOOL automation_ = FALSE;
  BOOL oleAvailable_ = FALSE;
  BOOL shutDown_ = FALSE;
  CMultiDocTemplate* documentTemplate_ = nullptr;
};

// TRUE when the command line holds the switch (with '/' or '-' before it,
// case ignored).
BOOL commandLineHasSwitch(LPCSTR commandLine, LPCSTR name);
