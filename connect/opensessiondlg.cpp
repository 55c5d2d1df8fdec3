#include "connect/opensessiondlg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "connect/logonstrings.h"
#include "connect/netwnd.h"
#include "connect/serial/asyncsession.h"
#include "items/user.h"
#include "platform/mfc/winapp.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/job.h"
#include "protocol/results.h"
#include "protocol/session.h"
#include "protocol/tracklist.h"
#include "protocol/waitpump.h"
#include "shell/inifile.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/sessiontable.h"
#include "shell/tipdlg.h"
#include "shell/uiresources.h"

namespace {

COpenSessionDlg* theDialog = nullptr;
SessionOpenedProc sessionOpened = nullptr;
ConnectionsDialogProc connectionsDialog = nullptr;

// Logon statuses the dialog treats apart.
constexpr BYTE kStatusGiveUp = 1;
constexpr BYTE kStatusUnknownUser = 103;
constexpr BYTE kStatusWrongPassword = 104;
constexpr BYTE kStatusTooManyFailures = 119;
// The longest connect time-out a window timer is given here.
constexpr DWORD kConnectTimerMax = 65535;

const DLGITEMTABLE kOpenSessionItems[] = {
    {"Button", "Login", -1, 4, 2, 170, 46, BS_GROUPBOX, 0, nullptr},
    {"Static", "&Name:", -1, 10, 15, 42, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kOpenSessionNameId, 54, 13, 114, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Static", "&Password:", -1, 10, 31, 42, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kOpenSessionPasswordId, 54, 29, 114, 12,
     ES_AUTOHSCROLL | ES_PASSWORD | WS_BORDER | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "&Server", -1, 4, 52, 170, 30, BS_GROUPBOX, 0, nullptr},
    {"ComboBox", "", kOpenSessionServerId, 10, 64, 158, 80,
     CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "OK", IDOK, 182, 6, 56, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 182, 24, 56, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Connections...", kOpenSessionConnectionsId, 182, 42, 56, 14, BS_PUSHBUTTON | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&Help", kOpenSessionHelpId, 182, 60, 56, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Static", "", kOpenSessionStatusId, 6, 88, 232, 10, SS_LEFT, 0, nullptr},
};
const DLGTABLE kOpenSessionTemplate = {int(kOpenSessionTemplateId), nullptr,
                                       WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0,
                                       244, 102, "Open Session", nullptr, 8, "MS Sans Serif", kOpenSessionItems,
                                       int(sizeof kOpenSessionItems / sizeof kOpenSessionItems[0])};
std::once_flag templateAdded;

DWORD connectTimeoutMs() {
  return std::min<DWORD>(DWORD(uint64_t(requestTimeoutMs) * 38 / 25), kConnectTimerMax);
}

// The user-name keywords and the field each fills.
CString* qualifierField(CUser& user, const CString& keyword) {
  CString k = keyword;
  k.MakeLower();
  if (k == "title") return &user.title;
  if (k == "company" || k == "co") return &user.company;
  if (k == "department" || k == "depart" || k == "dept") return &user.department;
  if (k == "location") return &user.location;
  return nullptr;
}

CString trimmed(const CString& text) {
  CString t = text;
  t.TrimLeft();
  t.TrimRight();
  return t;
}

}  // namespace

namespace {
// Posted by a failed logon whose line cannot log on again.
constexpr UINT kGiveUpLineMessage = WM_USER + 0x60;
}  // namespace

BEGIN_MESSAGE_MAP(COpenSessionDlg, CDialog3D)
  ON_BN_CLICKED(kOpenSessionConnectionsId, OnConnections)
  ON_WM_TIMER()
  ON_WM_SETCURSOR()
  ON_MESSAGE(kGiveUpLineMessage, OnGiveUpLine)
END_MESSAGE_MAP()

void setSessionOpenedHandler(SessionOpenedProc proc) { sessionOpened = proc; }
void setConnectionsDialogProc(ConnectionsDialogProc proc) { connectionsDialog = proc; }

COpenSessionDlg::COpenSessionDlg(CWnd* parent) : CDialog3D(kOpenSessionTemplateId, parent) {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kOpenSessionTemplate, 1); });
  addLogonStrings();
  m_nIDHelp = kOpenSessionTemplateId;
  defs_.readProfile();
  theDialog = this;
}

COpenSessionDlg::~COpenSessionDlg() {
  // A line still held was never logged on: it goes with the dialog.
  if (job_ || connection_) cancelLogon();
  wipeString(password_);
  if (theDialog == this) theDialog = nullptr;
}

COpenSessionDlg* COpenSessionDlg::current() { return theDialog; }

void COpenSessionDlg::DoDataExchange(CDataExchange* dx) {
  CDialog3D::DoDataExchange(dx);
  DDX_Control(dx, kOpenSessionServerId, server_);
  DDX_Control(dx, kOpenSessionStatusId, status_);
  DDX_Text(dx, kOpenSessionPasswordId, password_);
  DDX_Text(dx, kOpenSessionNameId, name_);
  if (dx->m_bSaveAndValidate) {
    selected_ = selectedDefinition();
    if (name_.IsEmpty()) {
      AfxMessageBox(kNeedUserNameId, MB_OK | MB_ICONEXCLAMATION);
      dx->PrepareEditCtrl(kOpenSessionNameId);
      dx->Fail();
    }
  } else {
    selectDefinition(selected_);
  }
}

BOOL COpenSessionDlg::OnInitDialog() {
  CDialog3D::OnInitDialog();
  SendDlgItemMessage(kOpenSessionNameId, EM_LIMITTEXT, kOpenSessionNameMax, 0);
  SendDlgItemMessage(kOpenSessionPasswordId, EM_LIMITTEXT, kOpenSessionPasswordMax, 0);
  clientNetWndSet();
  if (currentUiResources && currentUiResources->created() && status_.m_hWnd)
    status_.SetFont(currentUiResources->dialogFont());
  fillServers();
  if (selected_ >= defs_.GetSize()) selected_ = defs_.GetSize() - 1;
  selectDefinition(selected_);
  return TRUE;
}

void COpenSessionDlg::fillServers() {
  server_.ResetContent();
  // The list sorts its names; each entry keeps the index of its definition,
  // so the one picked is the one opened.
  for (int i = 0; i < defs_.GetSize(); ++i) {
    int at = server_.AddString(defs_.getAt(i)->getName());
    if (at >= 0) server_.SetItemData(at, DWORD_PTR(i));
  }
}

int COpenSessionDlg::selectedDefinition() const {
  if (!server_.m_hWnd) return selected_;
  int at = server_.GetCurSel();
  return at < 0 ? -1 : int(server_.GetItemData(at));
}

void COpenSessionDlg::selectDefinition(int index) {
  if (!server_.m_hWnd) return;
  for (int at = 0; at < server_.GetCount(); ++at) {
    if (int(server_.GetItemData(at)) == index) {
      server_.SetCurSel(at);
      return;
    }
  }
  server_.SetCurSel(-1);
}

void COpenSessionDlg::setStatus(UINT stringId) {
  CString text;
  if (stringId) text.LoadString(stringId);
  setStatusText(text);
}

void COpenSessionDlg::setStatusText(LPCSTR text) {
  if (m_hWnd) SetDlgItemText(kOpenSessionStatusId, text ? text : "");
}

void COpenSessionDlg::restoreArrow() { ::SetCursor(::LoadCursorA(nullptr, IDC_ARROW)); }

void COpenSessionDlg::forget() {
  connection_ = nullptr;
  connecting_ = nullptr;
  job_ = nullptr;
  jobId_ = 0;
  logonRunning_ = FALSE;
  openIndex_ = -1;
  dialUp_ = FALSE;
}

void COpenSessionDlg::wipePasswordControl() {
  // The control's text is overwritten in place before it is emptied.
  if (!m_hWnd) return;
  HWND edit = ::GetDlgItem(m_hWnd, kOpenSessionPasswordId);
  int length = edit ? ::GetWindowTextLengthA(edit) : 0;
  if (length > 0) ::SetWindowTextA(edit, std::string(size_t(length), ' ').c_str());
  if (edit) ::SetWindowTextA(edit, "");
}

void COpenSessionDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (defs_.GetSize() == 0) {
    wipeString(password_);
    showMessageById(int(kNoConnectionsId), kProductNameId, m_hWnd);
    return;
  }
  if (logonRunning_ || connecting_depth_ > 0) return;
  int index = selected_;
  if (connection_ && openIndex_ != index) {
    giveUpConnection();
    forget();
  }
  GetDlgItem(IDOK)->EnableWindow(FALSE);
  BOOL started = FALSE;
  if (connection_ && openIndex_ == index) {
    // An earlier logon was refused over a line that is still up.
    started = beginLogon();
  } else {
    ++connecting_depth_;
    setStatus(kConnectingId);
    CSession* session = defs_.openAt(index, this);
    --connecting_depth_;
    if (!session) {
      setStatus(0);
      GetDlgItem(IDOK)->EnableWindow(TRUE);
      wipeString(password_);
      return;
    }
    CString serverName;
    server_.GetLBText(server_.GetCurSel(), serverName);
    connecting_ = session;
    connection_ = new CClientConnection(session, serverName);
    if (!connection_->session() || connection_->error() != CConnection::kNoError) {
      giveUpConnection();
      forget();
      setStatus(0);
      GetDlgItem(IDOK)->EnableWindow(TRUE);
      wipeString(password_);
      return;
    }
    openIndex_ = index;
    dialUp_ = defs_.getAt(index)->isDialUp();
    if (!dialUp_) started = beginLogon();
  }
  if (started) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
  } else if (!dialUp_ && m_hWnd) {
    GetDlgItem(IDOK)->EnableWindow(TRUE);
  }
  wipeString(password_);
}

int COpenSessionDlg::beginLogon() {
  UpdateData(TRUE);
  CUser user;
  BOOL filled = fillLogonUser(user, name_, password_, FALSE);
  wipeString(password_);
  if (!filled || !connection_) {
    wipeString(user.password);
    if (m_hWnd) GetDlgItem(IDOK)->EnableWindow(TRUE);
    return 0;
  }
  setStatus(kLoggingInId);
  logonRunning_ = TRUE;
  job_ = startLogon(connection_, this, &user);
  wipeString(user.password);
  if (!job_) {
    logonRunning_ = FALSE;
    setStatus(0);
    if (m_hWnd) GetDlgItem(IDOK)->EnableWindow(TRUE);
    return 0;
  }
  jobId_ = job_->jobId();
  SetTimer(kConnectTimerId, connectTimeoutMs());
  return 1;
}

void COpenSessionDlg::stopConnectTimer() {
  if (m_hWnd) KillTimer(kConnectTimerId);
}

int COpenSessionDlg::onLogonFailed(BYTE status) {
  if (!logonRunning_) return 0;
  stopConnectTimer();
  logonRunning_ = FALSE;
  job_ = nullptr;
  jobId_ = 0;
  restoreArrow();
  setStatus(0);
  if (status != 0 && status != kStatusGiveUp && connection_ && !connection_->isQuiet())
    reportServerResult(status, m_hWnd);
  if (status == kStatusGiveUp || status == kStatusTooManyFailures) {
    // The job that tells us is still running: the line is given up once
    // the dialog has ended (its destructor), not under the job's feet.
    wipePasswordControl();
    EndDialog(IDCANCEL);
    return 0;
  }
  if (connection_ && (connection_->clientSession() || status == 0)) {
    // The session was made before the check failed, or the server sent
    // what the logon cannot read: this line cannot log on again. It is
    // given up once the job that tells us is off the stack; the next OK
    // opens a new one.
    openIndex_ = -1;
    PostMessage(kGiveUpLineMessage);
  }
  if (status == kStatusUnknownUser) {
    GotoDlgCtrl(GetDlgItem(kOpenSessionNameId));
  } else if (status == kStatusWrongPassword) {
    wipePasswordControl();
    GotoDlgCtrl(GetDlgItem(kOpenSessionPasswordId));
  }
  if (m_hWnd) GetDlgItem(IDOK)->EnableWindow(TRUE);
  return 0;
}

void COpenSessionDlg::showForwardingTip(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  CWnd* main = AfxGetMainWnd();
  showTip(kForwardsMailTipId, main ? main->m_hWnd : nullptr, kForwardsMailTip2Id, nullptr);
}

void COpenSessionDlg::onLogonSucceeded() {
  if (!logonRunning_ || !connection_) return;
  CClientConnection* connection = connection_;
  CClientSession* session = connection->clientSession();
  // The session owns the connection now.
  stopConnectTimer();
  forget();
  opened_ = session;
  setStatus(kRetrievingSectionsId);
  // The dialog goes: a serial line's later progress shows in the status bar.
  if (auto* line = dynamic_cast<CAsyncClientSession*>(connection->session())) line->statusToMainFrame();
  openingWindows_ = TRUE;
  givenUpOpening_ = FALSE;
  if (session && sessionOpened) sessionOpened(session);
  openingWindows_ = FALSE;
  // Given up meanwhile: the session is closing (or gone), and nothing of the
  // finished logon follows.
  if (givenUpOpening_) return;
  if (session) CTrackList::of(session)->requestList(FALSE);
  wipePasswordControl();
  EndDialog(0);
  // An account that forwards its FYIs to e-mail is told so, once: from the
  // message loop, not from inside the logon job that is ending now.
  CUser* user = session ? session->currentUser() : nullptr;
  if (user && (user->flagsWord & CUser::kForwardsMail)) ::SetTimer(nullptr, 0, 0, showForwardingTip);
}

void COpenSessionDlg::OnTimer(UINT_PTR id) {
  if (id != kConnectTimerId) {
    CDialog3D::OnTimer(id);
    return;
  }
  stopConnectTimer();
  cancelLogon();
  restoreArrow();
  setStatus(0);
  showMessageById(int(kCannotConnectId), kProductNameId, m_hWnd);
  if (m_hWnd) GetDlgItem(IDOK)->EnableWindow(TRUE);
}

void COpenSessionDlg::cancelLogon() {
  stopConnectTimer();
  if (logonRunning_ && job_) {
    setStatus(kCancellingLoginId);
    logonRunning_ = FALSE;
    // Still registered under its id: the job ends here, told nothing more.
    if (connection_ && connection_->findJobLocked(jobId_) == job_) delete job_;
  }
  logonRunning_ = FALSE;
  giveUpConnection();
  forget();
}

LRESULT COpenSessionDlg::OnGiveUpLine(WPARAM, LPARAM) {
  // Unless a new logon has started meanwhile.
  if (!logonRunning_ && openIndex_ == -1) giveUpConnection();
  return 0;
}

void COpenSessionDlg::giveUpConnection() {
  CClientConnection* connection = connection_;
  connection_ = nullptr;
  connecting_ = nullptr;
  if (!connection) return;
  if (CClientSession* session = connection->clientSession()) {
    // The logon made the session: it owns the connection and goes as
    // sessions go (at once, or once the wait it is let go under has ended:
    // the logon's read-list check may still wait).
    session->close(0, 0);
    if (session->useCount() == 0) {
      session->addRef();
      session->release();
    }
    return;
  }
  delete connection;
}

void COpenSessionDlg::OnCancel() {
  if (connecting_depth_ > 0) return;
  if (openingWindows_) {
    // The logon made its session, whose windows wait for their first rows:
    // giving up ends that session and its line now, and their waits with it.
    givenUpOpening_ = TRUE;
    connection_ = opened_ && isOpenSession(opened_) ? opened_->connection() : nullptr;
    opened_ = nullptr;
    giveUpConnection();
    forget();
    wipePasswordControl();
    if (m_hWnd) ShowWindow(SW_HIDE);
    CDialog3D::OnCancel();
    return;
  }
  if (logonRunning_)
    cancelLogon();
  else {
    giveUpConnection();
    forget();
  }
  wipePasswordControl();
  CDialog3D::OnCancel();
}

void COpenSessionDlg::OnConnections() {
  if (connecting_depth_ > 0 || !connectionsDialog) return;
  int index = selectedDefinition();
  connectionsDialog(this, &index);
  defs_.clear();
  defs_.readProfile();
  fillServers();
  if (index < 0 && defs_.GetSize() > 0) index = 0;
  selected_ = index;
  selectDefinition(index);
}

BOOL COpenSessionDlg::OnSetCursor(CWnd* wnd, UINT hitTest, UINT message) {
  if (connecting_depth_ > 0) {
    ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
    return TRUE;
  }
  return CDialog3D::OnSetCursor(wnd, hitTest, message);
}

BOOL COpenSessionDlg::forgetSession(CSession* session) {
  COpenSessionDlg* dialog = theDialog;
  if (!dialog || !session || dialog->connecting_ != session) return FALSE;
  const BOOL loggingOn = dialog->logonRunning_;
  dialog->stopConnectTimer();
  // The line is gone; the connection learns it from the session's end
  // report and its jobs end there. It is given up with the dialog. A
  // session the logon already made owns it: the session goes too, once the
  // logon's wait is off the stack, so that its slot in the table is free.
  if (dialog->connection_ && dialog->connection_->clientSession() && dialog->m_hWnd)
    dialog->PostMessage(kGiveUpLineMessage);
  dialog->connecting_ = nullptr;
  dialog->logonRunning_ = FALSE;
  dialog->job_ = nullptr;
  dialog->jobId_ = 0;
  dialog->openIndex_ = -1;
  dialog->restoreArrow();
  if (dialog->m_hWnd) {
    dialog->setStatus(0);
    dialog->GetDlgItem(IDOK)->EnableWindow(TRUE);
  }
  return loggingOn;
}

BOOL COpenSessionDlg::callCompleted(CSession* session, BOOL ok) {
  COpenSessionDlg* dialog = theDialog;
  if (!dialog || !session || dialog->connecting_ != session || !dialog->dialUp_) return FALSE;
  if (ok) {
    if (!dialog->beginLogon() && dialog->m_hWnd) dialog->GetDlgItem(IDOK)->EnableWindow(TRUE);
    return TRUE;
  }
  dialog->cancelLogon();
  dialog->restoreArrow();
  // The session has written why the call failed into the status line: it
  // stays there for the user to read.
  if (dialog->m_hWnd) dialog->GetDlgItem(IDOK)->EnableWindow(TRUE);
  return TRUE;
}

// --- the user record -------------------------------------------------------------------------

BOOL fillLogonUser(CUser& user, const CString& nameText, const CString& password, BOOL quiet) {
  if (nameText.IsEmpty()) return FALSE;
  CString text = nameText;
  CString qualifiers;
  int equals = text.Find('=');
  if (equals >= 0) {
    int comma = text.Left(equals).ReverseFind(',');
    if (comma >= 0) {
      qualifiers = text.Mid(comma + 1);
      text = text.Left(comma);
      int first = text.Find(',');
      if (first >= 0) text = text.Left(first);
    }
  }
  while (!qualifiers.IsEmpty()) {
    int comma = qualifiers.Find(',');
    CString pair = comma >= 0 ? qualifiers.Left(comma) : qualifiers;
    qualifiers = comma >= 0 ? qualifiers.Mid(comma + 1) : CString();
    if (trimmed(pair).IsEmpty()) continue;
    int eq = pair.Find('=');
    CString keyword = trimmed(eq >= 0 ? pair.Left(eq) : pair);
    CString* field = qualifierField(user, keyword);
    if (!field) {
      if (!quiet) {
        addLogonStrings();
        showMessageById(int(kBadNameKeywordId), kProductNameId, nullptr);
      }
      return FALSE;
    }
    *field = eq >= 0 ? trimmed(pair.Mid(eq + 1)) : CString();
  }
  user.name.parse(text);
  user.password = password;
  return TRUE;
}

// --- without a dialog ------------------------------------------------------------------------

CClientSession* openSessionFromDefinition(LPCSTR definition, LPCSTR name, CString& password) {
  struct Wipe {
    CString& p;
    ~Wipe() { wipeString(p); }
  } wipe{password};
  // A closing program opens no session.
  if (programClosing()) return nullptr;
  clientNetWndSet();
  if (!definition || std::strlen(definition) < 2) return nullptr;
  CConnectionDef* def = createConnectionDef(definition, "Connect0");
  if (!def) return nullptr;
  if (def->isInvalid()) {
    delete def;
    return nullptr;
  }
  CSession* session = def->open(nullptr, 1);
  delete def;
  if (!session) return nullptr;
  auto* connection = new CClientConnection(session, CString());
  connection->setQuiet(TRUE);
  if (!connection->session() || connection->error() != CConnection::kNoError) {
    delete connection;
    return nullptr;
  }
  // A dial-up session is waited for while it calls; a failed call ended
  // the session, which goes with the connection.
  if (auto* serial = dynamic_cast<CAsyncClientSession*>(session)) {
    if (!waitForCallCompletion(serial)) {
      delete connection;
      delete serial;
      return nullptr;
    }
  }
  CUser user;
  if (!fillLogonUser(user, CString(name ? name : ""), password, TRUE)) {
    wipeString(user.password);
    delete connection;
    return nullptr;
  }
  CLogonJob* job = startLogon(connection, nullptr, &user);
  wipeString(user.password);
  if (!job) {
    delete connection;
    return nullptr;
  }
  const WORD id = job->jobId();
  BOOL passed = FALSE;
  {
    // Held so that how it ended can be read: a session made before its
    // read-list check failed (the line lost meanwhile) is no logon.
    CJobHold hold(job);
    auto running = [&] {
      auto* held = static_cast<CLogonJob*>(hold.job());
      // The logon's records may end the job while its check still waits.
      return connection->findJobLocked(id) || (held && held->checking());
    };
    // Messages are handled while the logon runs. A server that never
    // answers would hold the caller for ever: the wait is bounded like the
    // dialog's connect time-out.
    const DWORD start = ::GetTickCount();
    while (running()) {
      // A caller that has gone (an automation client) gives up the logon too.
      if (::GetTickCount() - start > connectTimeoutMs() || pumpEndsWait(pumpWaitMessage(50))) {
        if (connection->findJobLocked(id) == job) delete job;
        break;
      }
    }
    auto* ended = static_cast<CLogonJob*>(hold.job());
    passed = ended && !ended->checking() && ended->state() == CLogonJob::kCheckPassed;
  }
  CClientSession* session2 = connection->clientSession();
  if (session2 && session2->inSessionTable()) {
    // The program began to close during the logon, or the logon failed
    // after it made the session (the line lost during the read-list check):
    // the session goes again, taking its connection along and freeing its
    // slot.
    if (programClosing() || !passed || session2->isClosing()) {
      session2->release();
      return nullptr;
    }
    // The session's Track list is read before the caller goes on.
    CTrackList::of(session2)->requestList(TRUE);
    return session2;
  }
  delete connection;
  return nullptr;
}

// --- File > Open Session -----------------------------------------------------------------------

INT_PTR runOpenSessionCommand(CWnd* mainWindow) {
  if (allSessionsInUse()) {
    reportTooManySessions();
    return IDCANCEL;
  }
  CIniFile ini;
  COpenSessionDlg dialog(mainWindow);
  dialog.setUserName(ini.getString(nullptr, "LastUser", ""));
  dialog.setServerIndex(ini.getInt(nullptr, "LastServer", 0));
  INT_PTR result = dialog.DoModal();
  if (result == 0) {
    ini.writeString(nullptr, "LastUser", dialog.userName());
    char number[16];
    std::snprintf(number, sizeof number, "%d", dialog.serverIndex());
    ini.writeString(nullptr, "LastServer", number);
  }
  return result;
}
