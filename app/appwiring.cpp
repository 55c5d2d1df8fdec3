#include "app/appwiring.h"

#include "admin/admincommands.h"
#include "admin/adminhooks.h"
#include "admin/personalinfodlg.h"
#include "admin/pickerdirectory.h"
#include "admin/userdirectorydlg.h"
#include "admin/vlist.h"
#include "automation/oleitems.h"
#include "connect/asyncpanel.h"
#include "connect/opensessiondlg.h"
#include "connect/serial/modemdb.h"
#include "connect/serverconnectionsdlg.h"
#include "connect/upgradeagent.h"
#include "discuss/composewnd.h"
#include "discuss/dorvelwindow.h"
#include "discuss/fileviewer.h"
#include "discuss/gotomark.h"
#include "discuss/hitframes.h"
#include "discuss/spellsession.h"
#include "internet/internetconfig.h"
#include "internet/localfile.h"
#include "internet/prefsheet.h"
#include "internet/winsockiface.h"
#include "internet/winsockrpc.h"
#include "items/filecache.h"
#include "items/item.h"
#include "items/openwith.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/winsock/winsock.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/documentdlgs.h"
#include "protocol/documentops.h"
#include "protocol/launchwatch.h"
#include "protocol/posting.h"
#include "protocol/uploadjob.h"
#include "protocol/responsewatch.h"
#include "protocol/servermessages.h"
#include "protocol/userdirectory.h"
#include "shell/appcontext.h"
#include "items/appearance.h"
#include "shell/bitmaps.h"
#include "app/clientapp.h"
#include "shell/iconstrip.h"
#include "shell/inifile.h"
#include "shell/mainwnd.h"
#include "app/mainframe.h"
#include "shell/mdichild.h"
#include "shell/sessiontable.h"
#include "shell/splashwnd.h"
#include "shell/tipdlg.h"
#include "shell/uiresources.h"
#include "shell/dibbitmap.h"
#include "app/webstatus.h"
#include "app/trackwiring.h"
#include "discuss/hypertextpane.h"
#include "discuss/sectioncommands.h"
#include "webdoc/navigationhistory.h"
#include "webdoc/internetdoc.h"
#include "internet/webstop.h"
#include "shell/trace.h"
#include "webdoc/websinks.h"

#ifndef TESMARIN_VERSION_MAJOR
#define TESMARIN_VERSION_MAJOR 0
#define TESMARIN_VERSION_MINOR 0
#define TESMARIN_VERSION_PATCH 0
#endif

namespace {

CVersionInfo programVersion() {
  CVersionInfo v;
  v.productHigh = v.fileHigh = (DWORD(TESMARIN_VERSION_MAJOR) << 16) | DWORD(TESMARIN_VERSION_MINOR);
  v.productLow = v.fileLow = DWORD(TESMARIN_VERSION_PATCH) << 16;
  return v;
}

CClientSession* sessionOfChild(CWnd* child) {
  CQWMDIChild* qw = dynamic_cast<CQWMDIChild*>(child);
  return qw ? qw->getSession() : nullptr;
}

COpenSession* activeChildSession(BOOL* hasActiveChild) {
  CMainFrame* frame = mainFrame();
  CMDIChildWnd* child = frame ? frame->MDIGetActive() : nullptr;
  if (hasActiveChild) *hasActiveChild = child != nullptr;
  return child ? sessionOfChild(child) : nullptr;
}

// The palette belongs to the shared bitmaps: the web pictures learn that it
// changed, and the frame realises it.
void paletteChanged(BOOL background) {
  imagePalette.changed = 1;
  paletteInBackground = background;
  if (!background) return;
  // Another program took the palette: each session's tile window takes it
  // back in the background.
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (CDorvelView* view = dorvelViewOf(dynamic_cast<CClientSession*>(sessionTable.slot(i)))) {
      if (!view->m_hWnd) continue;
      realizeAppPalette(view, TRUE);
      view->Invalidate(FALSE);
    }
}

// File > Open Session...: the local cache's folders must be usable first
// (the cache says itself why they are not).
void openSessionCommand(CWnd* frame) {
  const StartupHooks& hooks = startupHooks();
  if (hooks.checkCacheDirectories && !hooks.checkCacheDirectories()) return;
  runOpenSessionCommand(frame);
}

// A logon that succeeded opens the session's Dorvel window, and its Track
// window too when the user asked for that ("StartInTrack").
void openDorvelWindow(CClientSession* session) {
  if (!session) return;
  openViewerWindow(session->connection());
  if (CIniFile().getInt(nullptr, "StartInTrack", 0) == 1) openTrackWindow(session);
}

}  // namespace

BOOL paletteInBackground = FALSE;

void wireApplication() {
  static const CVersionInfo version = programVersion();
  setProgramVersionInfo(&version);
  platformAddProgramPictures();
  setActiveSessionProc(activeChildSession);
  installServerConnectionsDialog();
  // The pickers list the user directory.
  setPickerDirectoryMaker(makeUserListPickerDirectory);
  setModemNamesProc(getModemNames);
  setSessionOpenedHandler(openDorvelWindow);
  setSwapWebMenuProc(CPalvoraViewer::swapWebMenu);
  installWebContentSinks();
  installOwnSchemeHandlers();
  {
    // The band's Previous and Next, with no web pane shown, show the
    // history's current page again.
    SectionCommandHooks sections = sectionCommandHooks();
    sections.historyCurrent = [](CString& address) {
      Link link;
      if (!navigationHistory.current(link)) return FALSE;
      address = link.getUrl();
      return address.IsEmpty() ? FALSE : TRUE;
    };
    sections.openInWebView = [](CParticipantWnd* window, const CString& address, CClientSession* session) {
      window->openInWebView(nullptr, session, address, FALSE);
    };
    sections.goToMark = runGoToMarkDialog;
    setSectionCommandHooks(sections);
  }
  {
    WebDocHooks web;
    web.blockingHook = CMainFrame::socketBlockingHook;
    web.restartIdle = CMainFrame::restartIdleCount;
    web.cancelBlockingCall = [] { wsCancelBlockingCall(); };
    setWebDocHooks(web);
    // Loads whose data keeps coming never block a socket call: between
    // their pieces the user's input, the paint and the stop are handled.
    setNetPumpHook([] {
      CTraceApp* app = traceApp();
      if (!app) return;
      // What waits now; a bounded number, so that the load goes on.
      for (int i = 0; i < 64 && app->pumpMessages(FALSE);) ++i;
      // The commands' state (Stop Request above all) as idle time brings it,
      // a few times a second: no idle time comes while the load runs.
      static DWORD lastUpdate = 0;
      if (GetTickCount() - lastUpdate >= 250) {
        lastUpdate = GetTickCount();
        app->OnIdle(0);
      }
      // Closing the program ends the load first.
      if (app->quitSeen()) requestWebStop();
    });
  }
  installBrowserStatusBar();
  installSocketLayerChoice();
  installWinsockRPC();
  // Launched downloads open with the desktop's application, behind the
  // question for programs.
  setFileOpener(openFileForWatch);
  // A posted item's files go by the upload job.
  setPostUploadStarter(startPostUploads);
  // The end of a program started for a locked launch brings the copy back.
  setPendingLaunchDoneProc(onLaunchDownloadDone);
  // Files fetched to be viewed open in the document viewer.
  FileFetchHooks fetchHooks;
  fetchHooks.openInViewer = openFetchedFile;
  setFileFetchHooks(fetchHooks);
  // A web download no configured viewer takes opens in the document viewer
  // before the desktop's application is tried.
  setDocumentViewerOpen([](const char* path, const char* name) -> BOOL {
    return openFileInViewer(path, name, FALSE, nullptr) != 0;
  });
  DocumentDialogs documentDialogs;
  documentDialogs.unlockChoice = runUnlockFileDialog;
  documentDialogs.launchEnd = runLaunchEndDialog;
  setDocumentDialogs(documentDialogs);

  StartupHooks startup;
  startup.registerAutomation = registerAutomationServer;
  startup.unregisterAutomation = unregisterAutomationServer;
  startup.loadAppearance = [] {
    if (currentUiResources) currentUiResources->createAll();
    appearancePrefs.load();
    appearancePrefs.apply();
    rebuildPreferenceBrushes();
  };
  startup.initIconStrips = [] { iconStrip.getStrip(0); };
  startup.registerVListClass = [](HINSTANCE instance) { registerVListClass(instance); };
  startup.createSplash = []() -> void* {
    CSplashWnd* splash = new CSplashWnd;
    if (!splash->create()) {
      splash->destroy();
      return nullptr;
    }
    splash->UpdateWindow();
    // Start-up goes on before the message loop runs: the splash is shown now.
    platformFlushDisplay();
    return splash;
  };
  startup.releaseSplash = [](void* splash) { return static_cast<CSplashWnd*>(splash)->release(); };
  startup.splashAgeMs = [](void* splash) { return static_cast<CSplashWnd*>(splash)->ageMs(); };
  startup.deleteSplash = [](void* splash) { static_cast<CSplashWnd*>(splash)->destroy(); };
  startup.deleteOneDeferred = deleteOneDeferred;
  startup.startSpelling = startSpelling;
  startup.stopSpelling = stopSpelling;
  startup.createFileCache = createFileCache;
  startup.checkCacheDirectories = checkFileCacheDirectories;
  startup.enterFilesDirectory = enterFilesDirectory;
  startup.deleteFileCache = deleteFileCache;
  startup.openSession = [](CMainFrame* f) { openSessionCommand(f); };
  setStartupHooks(startup);

  MainFrameHooks frame;
  frame.childSession = sessionOfChild;
  // File > Close Session: the session of the active window ends, with every
  // window it has, once the user agrees (asked even when other windows
  // hold it).
  frame.closeSession = [](CWnd* child, CClientSession* session) {
    if (confirmSessionClose(session, child, TRUE)) session->close(0, 0);
  };
  frame.processEnded = onLaunchedProcessEnded;
  frame.composeLost = [](CWnd* window) {
    if (auto* compose = dynamic_cast<CComposeWnd*>(window)) compose->onConnectionLost();
  };
  frame.activeTransfers = activeTransferCount;
  frame.openSession = openSessionCommand;
  frame.statusFont = []() -> HFONT {
    CFont* font = currentUiResources ? currentUiResources->dialogFont() : nullptr;
    return font ? static_cast<HFONT>(font->GetSafeHandle()) : nullptr;
  };
  frame.sysColorsChanged = [] {
    if (currentUiResources) currentUiResources->updateSysColors();
    appearancePrefs.updateTextColor();
  };
  frame.toolLabels = [] { return BOOL(appearancePrefs.toolLabels != 0); };
  frame.toolTips = [] { return BOOL(appearancePrefs.toolTips != 0); };
  frame.readInternetSettings = [] { return internetConfig.read(); };
  frame.showPreferences = showPreferences;
  frame.realizePalette = [](HWND window, BOOL background) {
    return realizeAppPalette(CWnd::FromHandle(window), background);
  };
  frame.paletteChanged = paletteChanged;
  frame.showsNewOnly = [](CClientSession* session) { return session->newOnly(); };
  frame.webStopRequested = webStopRequested;
  frame.cancelBlockingCall = [] { wsCancelBlockingCall(); };
  setDorvelCommandHandler(runAdminCommand);
  installAdminSectionHooks();
  frame.userInfo = runUserInfo;
  frame.userDirectory = runUserDirectory;
  setMainFrameHooks(frame);

  PreferencesHooks prefs;
  prefs.refreshToolBar = [](CWnd* f) {
    auto* mainFrame = dynamic_cast<CMainFrame*>(f);
    if (!mainFrame) return;
    if (mainFrame->isToolBarVisible()) mainFrame->showToolBar();
    if (CToolBar* bar = mainFrame->toolBar()) {
      DWORD style = bar->GetBarStyle();
      bar->SetBarStyle(appearancePrefs.toolTips ? style | CBRS_TOOLTIPS : style & ~DWORD(CBRS_TOOLTIPS));
    }
  };
  // The Spelling tab's new settings take effect at once.
  prefs.restartSpellEngine = [] { restartSpellEngine(); };
  setPreferencesHooks(prefs);

  // One set of server message hooks: a second call would wipe the first.
  ServerMessageHooks serverMessages;
  serverMessages.upgradeOffer = checkForUpgrade;
  // The directory's slots and groups live with each connection.
  serverMessages.forgetUserSlot = [](CClientConnection* c, int slot) { c->userDirectory().slots.forget(slot); };
  serverMessages.groupList = [](CClientConnection* c) -> CPtrArray* {
    CPtrArray& groups = c->userDirectory().groups;
    return groups.GetSize() ? &groups : nullptr;
  };
  // Sections other users add, change or delete show in the Dorvel window.
  serverMessages.shownItem = [](CClientSession* session) -> CItem* {
    CDorvelView* view = dorvelViewOf(session);
    return view ? view->currentItem() : nullptr;
  };
  serverMessages.reloadTiles = [](CClientSession* session, CItem* on, BOOL clearFirst) {
    CDorvelView* view = dorvelViewOf(session);
    if (!view) return;
    if (clearFirst) view->clearTiles();
    if (on)
      view->reload(on);
    else if (!clearFirst)
      view->setCurrent(nullptr);  // its section went and no other is left
  };
  serverMessages.layoutTiles = [](CClientSession* session) {
    if (CDorvelView* view = dorvelViewOf(session)) view->relayout();
  };
  setServerMessageHooks(serverMessages);
  UpgradeHooks upgrade;
  upgrade.closeProgram = [] {
    // Unsent text of a compose window is asked about first; a No keeps the
    // program running (its files are replaced already).
    if (!sessionsAgreeToClose()) return;
    if (auto* mainFrame = dynamic_cast<CMainFrame*>(AfxGetMainWnd())) mainFrame->prepareClose();
  };
  setUpgradeHooks(upgrade);

  CResponseWatch::setTipShower([](UINT tipId) {
    CWnd* main = AfxGetMainWnd();
    showTip(tipId, main ? main->m_hWnd : nullptr, 0, nullptr);
  });
  // A data fault an item finds is shown by the main frame.
  setItemFaultReporter([](UINT messageId) { postToMainFrame(kShowMessage, messageId, 0); });
  wireTrackAndSearch();
}
