#include "app/mainframe.h"

#include "app/clientapp.h"

#include "platform/mfc/winapp.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/transferstatus.h"
#include "shell/heldboxes.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "shell/trace.h"
#include "shell/winhelpers.h"
#include "items/user.h"
#include "internet/tempfiles.h"
#include "platform/mfc/dialog.h"
#include "platform/ole/dispatch.h"
#include "platform/ui/hooks.h"

UINT wmQWMsgRcvd = ::RegisterWindowMessageA("QWMsgRcvd");

// The temporary files of downloaded documents, deleted at exit.
static TempFileList tempFileList;

namespace {

MainFrameHooks hooks;
CString keptText;

// A program started for automation once its last client let its last
// object go (the close that comes then is that client's).
bool leftByLastClient() {
  auto* app = dynamic_cast<CClientApp*>(AfxGetApp());
  return app && app->automationMode() && oleLiveObjects() == 0 && !oleUserControl();
}

CMainFrame* theFrame = nullptr;
unsigned idlePumpTicks = 0;

constexpr UINT kIndicators[] = {ID_SEPARATOR, ID_INDICATOR_SIZE, ID_INDICATOR_TIME};
constexpr UINT kToolButtons[] = {ID_VIEW_EXPLORE, ID_VIEW_TRACK, ID_VIEW_SEARCH, ID_SEPARATOR, 61218, 61216,
                                 ID_SEPARATOR,    61234,         61242,          ID_ITEM_NEW_ONLY, 61240,
                                 ID_SEPARATOR,    32839,         61226,          ID_SEPARATOR, 61222,
                                 61266,           ID_SEPARATOR,  6026};
static_assert(sizeof(kToolButtons) / sizeof(kToolButtons[0]) == 19, "the toolbar has 19 entries");

constexpr UINT kBusyCursor = 6;
constexpr UINT kAllSessionsClose = 32717;
constexpr UINT kTransfersUnderway = 32719;
constexpr char kInternetSettingsFailed[] = "An error occurred loading internet configuration information";

BOOL hookSet(BOOL (*hook)(), BOOL otherwise) { return hook ? hook() : otherwise; }

BOOL transfersLeft(void*) { return hooks.activeTransfers && hooks.activeTransfers() != 0; }

// A posted flat arrives as the frame's registered message; with no frame
// (or a refused post) the connection gets it where it is.
BOOL postHolder(CPostedFlat* holder) {
  HWND frame = mainFrameWindow();
  return frame && ::PostMessageA(frame, wmQWMsgRcvd, 0, reinterpret_cast<LPARAM>(holder));
}

void statusTextToFrame(LPCSTR text) {
  if (theFrame) theFrame->setStatusText(text, TRUE);
}

}  // namespace

void setMainFrameHooks(const MainFrameHooks& h) { hooks = h; }
const MainFrameHooks& mainFrameHooks() { return hooks; }

CMainFrame* mainFrame() { return theFrame; }
CStatusBar* getMainStatusBar() { return theFrame ? &theFrame->statusBar() : nullptr; }

IMPLEMENT_DYNCREATE(CMainFrame, CMDIFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CMDIFrameWnd)
  ON_WM_QUERYNEWPALETTE()
  ON_WM_PALETTECHANGED()
  ON_WM_CLOSE()
  ON_WM_CREATE()
  ON_COMMAND(ID_FILE_PREFERENCES, OnPreferences)
  ON_WM_SETFOCUS()
  ON_WM_ACTIVATE()
  ON_WM_SYSCOMMAND()
  ON_COMMAND(ID_FILE_USER_INFO, OnUserInfo)
  ON_COMMAND(ID_FILE_USER_DIRECTORY, OnUserDirectory)
  ON_WM_SETCURSOR()
  ON_COMMAND(ID_FILE_CLOSE_SESSION, OnCloseSession)
  ON_COMMAND(ID_WINDOW_TOOLBAR, OnWindowToolbar)
  ON_WM_SYSCOLORCHANGE()
  ON_MESSAGE(WMU_PROCESS_ENDED, OnProcessEnded)
  ON_MESSAGE(WMU_SHOW_MESSAGE, OnShowMessage)
  ON_MESSAGE(WMU_CLOSE_NOW, OnCloseNow)
  ON_MESSAGE(WMU_NOTHING, OnNothing)
  ON_MESSAGE(WMU_COMPOSE_LOST, OnComposeLost)
  ON_MESSAGE(WM_COMMANDHELP, OnCommandHelp)
  ON_WM_DRAWITEM()
  ON_WM_MEASUREITEM()
  ON_REGISTERED_MESSAGE(wmQWMsgRcvd, OnFlatReceived)
  ON_UPDATE_COMMAND_UI(ID_VIEW_EXPLORE, OnUpdateViewRadio)
  ON_UPDATE_COMMAND_UI(ID_VIEW_SEARCH, OnUpdateViewRadio)
  ON_UPDATE_COMMAND_UI(ID_VIEW_TRACK, OnUpdateViewRadio)
  ON_UPDATE_COMMAND_UI(ID_ITEM_NEW_ONLY, OnUpdateNewOnly)
  ON_UPDATE_COMMAND_UI(ID_FILE_USER_DIRECTORY, OnUpdateUserDirectory)
  ON_UPDATE_COMMAND_UI(ID_WINDOW_TOOLBAR, OnUpdateWindowToolbar)
  ON_MESSAGE(WM_SETMESSAGESTRING, OnSetMessageString)
  ON_COMMAND(ID_FILE_OPEN_SESSION, OnOpenSession)
  ON_COMMAND(ID_FILE_TRANSFER_STATUS, OnTransferStatus)
  ON_UPDATE_COMMAND_UI(ID_FILE_TRANSFER_STATUS, OnUpdateTransferStatus)
END_MESSAGE_MAP()

CMainFrame::CMainFrame() = default;

CMainFrame::~CMainFrame() {
  // The client windows of the transports stay until the program's end: the
  // frame may go inside a wait that still calls or reads through them.
  delete toolBar_;
  if (toolBitmap_) ::DeleteObject(toolBitmap_);
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
  if (CMDIFrameWnd::OnCreate(cs) == -1) return -1;
  if (!status_.Create(this, WS_CHILD | WS_VISIBLE | CBRS_BOTTOM | CBRS_BORDER_TOP, AFX_IDW_STATUS_BAR) ||
      !status_.SetIndicators(kIndicators, 3))
    return -1;
  if (hooks.statusFont) {
    if (HFONT font = hooks.statusFont()) status_.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  }
  EnableDocking(CBRS_ALIGN_ANY);
  theFrame = this;
  setMainFrameWindow(m_hWnd);
  setPostedFlatPoster(postHolder);
  setStatusTextHook(statusTextToFrame);
  showToolBar();
  if (!hookSet(hooks.readInternetSettings, TRUE)) AfxMessageBox(kInternetSettingsFailed);
  return 0;
}

void CMainFrame::showToolBar() {
  if (!toolBar_) toolBar_ = new CToolBar;
  if (!toolBar_->GetSafeHwnd()) {
    if (!toolBar_->Create(this, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | CBRS_TOP | CBRS_BORDER_BOTTOM | CBRS_FLYBY,
                          AFX_IDW_TOOLBAR))
      return;
  } else {
    toolBar_->ShowWindow(SW_SHOW);
  }
  BOOL labels = hookSet(hooks.toolLabels, TRUE);
  if (labels) {
    toolBar_->SetSizes(CSize(42, 31), CSize(35, 24));
  } else {
    toolBar_->SetSizes(CSize(24, 22), CSize(16, 15));
  }
  toolBar_->LoadBitmap(labels ? 203 : 28);
  toolBar_->SetButtons(kToolButtons, 19);
  DWORD style = toolBar_->GetBarStyle();
  if (hookSet(hooks.toolTips, TRUE)) {
    style |= CBRS_TOOLTIPS;
  } else {
    style &= ~CBRS_TOOLTIPS;
  }
  toolBar_->SetBarStyle(style);
  toolBar_->EnableDocking(CBRS_ALIGN_ANY);
  DockControlBar(toolBar_);
  RecalcLayout();
}

BOOL CMainFrame::isToolBarVisible() const {
  return toolBar_ && toolBar_->GetSafeHwnd() && toolBar_->IsWindowVisible();
}

void CMainFrame::OnWindowToolbar() {
  if (isToolBarVisible()) {
    toolBar_->ShowWindow(SW_HIDE);
    RecalcLayout();
  } else {
    showToolBar();
  }
}

void CMainFrame::OnUpdateWindowToolbar(CCmdUI* ui) { ui->SetCheck(isToolBarVisible()); }

const CString& CMainFrame::keptStatusText() { return keptText; }

void CMainFrame::setStatusText(LPCSTR text, BOOL update) {
  keptText = text ? text : "";
  if (!status_.GetSafeHwnd()) return;
  status_.SetPaneText(0, keptText, update);
}

LRESULT CMainFrame::OnSetMessageString(WPARAM wParam, LPARAM lParam) {
  if (wParam != AFX_IDS_IDLEMESSAGE) return CFrameWnd::OnSetMessageString(wParam, lParam);
  if (status_.GetSafeHwnd()) status_.SetPaneText(0, keptText, TRUE);
  m_nIDTracking = 0;
  m_nIDLastMessage = 0;
  return 0;
}

CClientSession* CMainFrame::activeSession() const {
  CMDIChildWnd* child = MDIGetActive();
  if (!child || !hooks.childSession) return nullptr;
  return hooks.childSession(child);
}

void CMainFrame::OnClose() {
  // A modal dialog or box over the frame disables it: as on the desktop, it
  // cannot be closed under that dialog, whose loop (a logon, a call) still
  // uses what the frame owns. A program started for automation whose last
  // client has gone has nobody at the screen to end that dialog: the quit
  // ends its loop and the waits under it first, then the program.
  if (!IsWindowEnabled()) {
    if (leftByLastClient()) {
      beginProgramClose();
      ::PostQuitMessage(0);
    }
    return;
  }
  if (anySessionInUse()) {
    CString caption;
    caption.LoadString(kFrameCaptionId);
    int answer = 0;
    if (transfersLeft(nullptr)) {
      CString text;
      text.LoadString(kTransfersUnderway);
      answer = askWhileHolds(m_hWnd, text, caption, MB_YESNOCANCEL | MB_ICONINFORMATION, transfersLeft, nullptr);
      if (answer != 0 && answer != IDYES) return;
    }
    // No transfer, or the last one ended while its question was up: the
    // question is the one for sessions alone.
    if (answer == 0 && anySessionInUse()) {
      CString text;
      text.LoadString(kAllSessionsClose);
      if (::MessageBoxA(m_hWnd, text, caption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) return;
    }
  }
  // A compose window's unsent text is asked about before it is lost; a No
  // keeps the program and all its windows.
  if (!sessionsAgreeToClose()) return;
  prepareClose();
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
  // The user brings the frame to the screen: a program started for
  // automation is the user's from now on, and stays when its last client
  // goes.
  const UINT command = id & 0xFFF0;
  if (command == SC_RESTORE || command == SC_MAXIMIZE) oleSetUserControl(TRUE);
  CMDIFrameWnd::OnSysCommand(id, lParam);
}

void CMainFrame::prepareClose() {
  // From here on the program takes no new work: an automation call that
  // comes while the windows go is refused.
  beginProgramClose();
  notifySessionsClosing();
  saveWindowPlacement(m_hWnd, "FramePos");
  PostMessage(WMU_CLOSE_NOW);
}

LRESULT CMainFrame::OnCloseNow(WPARAM, LPARAM) {
  // The frame goes: nothing may post to it or show text in it any more.
  setPostedFlatPoster(nullptr);
  setStatusTextHook(nullptr);
  setMainFrameWindow(nullptr);
  theFrame = nullptr;
  CFrameWnd::OnClose();
  return 0;
}

LRESULT CMainFrame::OnNothing(WPARAM, LPARAM) { return 0; }

LRESULT CMainFrame::OnProcessEnded(WPARAM wParam, LPARAM) {
  if (hooks.processEnded) hooks.processEnded(reinterpret_cast<HANDLE>(wParam));
  return 0;
}

LRESULT CMainFrame::OnShowMessage(WPARAM wParam, LPARAM lParam) {
  // What the close cut short is not reported: the user chose it.
  if (programClosing()) return 0;
  // The text belongs to its poster (static storage): it is not freed here.
  // It comes from outside the user's action: a question he is answering
  // stays in front until he has answered it. With the keyboard nowhere the
  // box belongs to the frame, so that it stays in front of it.
  showReportWhenNoQuestion(UINT(wParam), reinterpret_cast<LPCSTR>(lParam), kFrameCaptionId, m_hWnd);
  return 0;
}

LRESULT CMainFrame::OnComposeLost(WPARAM wParam, LPARAM lParam) {
  // A box that says why the line went stands: the window's question comes
  // after it, so that it neither hides the box nor takes its Return (and
  // the box, owned by that window, does not go with it unanswered).
  const HWND handle = reinterpret_cast<HWND>(wParam);
  CWnd* compose = reinterpret_cast<CWnd*>(lParam);
  showWhenNoQuestion([this, handle, compose] { tellComposeLost(handle, compose); });
  return 0;
}

void CMainFrame::tellComposeLost(HWND handle, CWnd* compose) {
  // Only when the handle still belongs to that very window object.
  CWnd* permanent = CWnd::FromHandlePermanent(handle);
  if (compose && permanent == compose && hooks.composeLost) hooks.composeLost(compose);
}

LRESULT CMainFrame::OnCommandHelp(WPARAM, LPARAM) {
  SendMessage(WM_COMMAND, ID_HELP_ACTIVE_WINDOW);
  return TRUE;
}

LRESULT CMainFrame::OnFlatReceived(WPARAM, LPARAM lParam) {
  CPostedFlat* holder = reinterpret_cast<CPostedFlat*>(lParam);
  if (!holder) return 0;
  holder->deliver();
  delete holder;
  return 0;
}

BOOL CMainFrame::OnQueryNewPalette() {
  if (hooks.paletteChanged) hooks.paletteChanged(FALSE);
  if (hooks.realizePalette) hooks.realizePalette(m_hWnd, FALSE);
  Invalidate(FALSE);
  return TRUE;
}

void CMainFrame::OnPaletteChanged(CWnd* focusWnd) {
  if (focusWnd == this) return;
  // The session windows that show pictures take the palette in the
  // background; the hook knows them.
  if (hooks.paletteChanged) hooks.paletteChanged(TRUE);
}

void CMainFrame::OnSetFocus(CWnd* old) {
  CMDIFrameWnd::OnSetFocus(old);
  if (CMDIChildWnd* child = MDIGetActive()) child->SetFocus();
}

void CMainFrame::OnActivate(UINT state, CWnd*, BOOL minimized) {
  // Not passed on to the frame's own handling.
  if (state == WA_INACTIVE || minimized) return;
  CMDIChildWnd* child = MDIGetActive();
  if (child && !child->IsIconic()) child->SetFocus();
}

BOOL CMainFrame::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  CClientSession* session = activeSession();
  if (session && session->busyDepth() != 0) {
    ::SetCursor(::LoadCursorA(AfxGetResourceHandle(), MAKEINTRESOURCE(kBusyCursor)));
    return TRUE;
  }
  return CMDIFrameWnd::OnSetCursor(wnd, hitTest, message);
}

void CMainFrame::OnSysColorChange() {
  CMDIFrameWnd::OnSysColorChange();
  if (hooks.sysColorsChanged) hooks.sysColorsChanged();
}

void CMainFrame::OnPreferences() {
  if (hooks.showPreferences) hooks.showPreferences(this);
}

void CMainFrame::OnOpenSession() {
  if (hooks.openSession) hooks.openSession(this);
}

void CMainFrame::OnCloseSession() {
  CMDIChildWnd* child = MDIGetActive();
  CClientSession* session = activeSession();
  if (child && session && hooks.closeSession) hooks.closeSession(child, session);
}

void CMainFrame::OnUserInfo() {
  CClientSession* session = activeSession();
  if (session && hooks.userInfo) hooks.userInfo(this, session);
}

void CMainFrame::OnUserDirectory() {
  CClientSession* session = activeSession();
  if (session && hooks.userDirectory) hooks.userDirectory(this, session);
}

void CMainFrame::OnUpdateViewRadio(CCmdUI* ui) { ui->SetRadio(FALSE); }

// File > Transfer Status: one Files in Transit window at a time.
void CMainFrame::OnTransferStatus() { showTransferStatus(this); }
void CMainFrame::OnUpdateTransferStatus(CCmdUI* ui) { ui->Enable(transferQueueWnd == nullptr); }

void CMainFrame::OnUpdateNewOnly(CCmdUI* ui) {
  CMDIChildWnd* child = MDIGetActive();
  if (!child) return;
  ui->Enable(!(hooks.isSearchWindow && hooks.isSearchWindow(child)));
  CClientSession* session = activeSession();
  ui->SetCheck(session && hooks.showsNewOnly && hooks.showsNewOnly(session));
}

void CMainFrame::OnUpdateUserDirectory(CCmdUI* ui) {
  if (!MDIGetActive()) return;
  CClientSession* session = activeSession();
  CClientConnection* connection = session ? session->connection() : nullptr;
  CUser* user = connection ? connection->currentUser() : nullptr;
  ui->Enable(!(user && user->option40));
}

void CMainFrame::restartIdleCount() { idlePumpTicks = 0; }

BOOL CMainFrame::socketBlockingHook() {
  CTraceApp* quitting = traceApp();
  // The call is also given up when the automation client it works for has
  // gone: nobody is left to take its result.
  if (hookSet(hooks.webStopRequested, FALSE) || (quitting && quitting->quitSeen()) || platformCallerGone() ||
      programClosing()) {
    if (hooks.cancelBlockingCall) hooks.cancelBlockingCall();
    return FALSE;
  }
  CTraceApp* app = traceApp();
  if (app && app->pumpMessages(FALSE)) return TRUE;
  // Every 16th idle call brings the toolbar's buttons up to date, and the
  // bars of the windows inside (the Web pane's Stop Request among them).
  if (++idlePumpTicks >= 16) {
    idlePumpTicks = 0;
    CMainFrame* frame = theFrame;
    if (frame && frame->isToolBarVisible()) frame->toolBar()->OnUpdateCmdUI(frame, TRUE);
    if (frame && frame->m_hWnd) frame->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
  }
  return FALSE;
}
