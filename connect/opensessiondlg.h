// The Open Session dialog: the user picks a server connection, types a
// name and password, and logs on. The dialog opens the transport session
// through the chosen definition, builds the client connection over it,
// runs the logon job and shows its progress; after a refused logon the line
// stays up so that OK tries again over it. Without a window,
// openSessionFromDefinition does the same for automation.
#pragma once

#include "connect/conndef.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/ctrl.h"
#include "protocol/logon.h"
#include "shell/dialog3d.h"

class CClientConnection;
class CClientSession;
class CSession;
class CUser;

// Template and control ids.
constexpr UINT kOpenSessionTemplateId = 1001;
constexpr int kOpenSessionNameId = 2000;
constexpr int kOpenSessionPasswordId = 2001;
constexpr int kOpenSessionServerId = 2003;
constexpr int kOpenSessionConnectionsId = 3;
constexpr int kOpenSessionStatusId = 2116;
constexpr int kOpenSessionHelpId = 57669;
constexpr int kOpenSessionNameMax = 64;
constexpr int kOpenSessionPasswordMax = 32;
// The connect time-out timer.
constexpr UINT_PTR kConnectTimerId = 2;

class COpenSessionDlg : public CDialog3D, public CLogonListener {
 public:
  explicit COpenSessionDlg(CWnd* parent = nullptr);
  ~COpenSessionDlg() override;

  // The one dialog that exists, or null.
  static COpenSessionDlg* current();

  // Presets (before DoModal) and results.
  void setUserName(const CString& name) { name_ = name; }
  const CString& userName() const { return name_; }
  // The definition chosen, as its index in the stored list.
  void setServerIndex(int index) { selected_ = index; }
  int serverIndex() const { return selected_; }
  // The session the dialog logged on, or null.
  CClientSession* openedSession() const { return opened_; }

  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnConnections();
  void OnTimer(UINT_PTR id);
  LRESULT OnGiveUpLine(WPARAM, LPARAM);
  BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);

  // CLogonListener: the logon's waits are this dialog's, and its outcome.
  HWND logonWindow() const override { return m_hWnd; }
  int onLogonFailed(BYTE status) override;
  void onLogonSucceeded() override;
  static void showForwardingTip(HWND, UINT, UINT_PTR timer, DWORD);
  void stopConnectTimer() override;

  // The status line; id 0 empties it.
  void setStatus(UINT stringId);
  void setStatusText(LPCSTR text);

  // A transport session ends: the current dialog forgets it when it is the
  // one it is connecting.
  // TRUE when a logon was running over that session.
  static BOOL forgetSession(CSession* session);
  // A dial-up session's call has completed. Acts only when the current
  // dialog is connecting exactly this session (TRUE then): success starts
  // the logon, failure cancels it. The session itself is the caller's.
  static BOOL callCompleted(CSession* session, BOOL ok);

  // Starts the logon over the connection being connected; 0 when the name
  // does not make a user record.
  int beginLogon();
  void cancelLogon();
  void giveUpConnection();

  // Test access to the state.
  CSession* connectingSession() const { return connecting_; }
  CClientConnection* connection() const { return connection_; }
  BOOL logonRunning() const { return logonRunning_; }
  int openDefinition() const { return openIndex_; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;

  DECLARE_MESSAGE_MAP()

 private:
  void fillServers();
  // The stored index of the combo's selection, or -1.
  int selectedDefinition() const;
  void selectDefinition(int index);
  void restoreArrow();
  void forget();
  void wipePasswordControl();

  CComboBox server_;
  CString password_;
  CString name_;
  CStatic status_;
  int selected_ = 0;
  CConnectionDefList defs_;
  CClientConnection* connection_ = nullptr;
  int openIndex_ = -1;
  CLogonJob* job_ = nullptr;
  WORD jobId_ = 0;
  int connecting_depth_ = 0;
  CSession* connecting_ = nullptr;
  BOOL logonRunning_ = FALSE;
  BOOL dialUp_ = FALSE;
  CClientSession* opened_ = nullptr;
  // The logon is done and the session's windows are opening ("Retrieving
  // sections..."): Cancel gives the logon up as at every other step, the
  // session it made goes with its line, and the windows' waits end with it.
  BOOL openingWindows_ = FALSE;
  BOOL givenUpOpening_ = FALSE;
};

// Fills the user record from the typed name: "name" or "name,keyword=value,
// ..." with the keywords title, company (co), department (depart, dept) and
// location; the password goes into the record for the logon (which wipes
// it). FALSE for an empty name or an unknown keyword (message 1138 unless
// quiet).
BOOL fillLogonUser(CUser& user, const CString& nameText, const CString& password, BOOL quiet = FALSE);

// The logon without any window: builds the definition from its stored
// text, opens it quietly, logs on and returns the session, or null.
// The password is wiped before the call returns.
CClientSession* openSessionFromDefinition(LPCSTR definition, LPCSTR name, CString& password);

// File > Open Session for the main window: refuses when all sessions are in
// use, runs the dialog preset from "LastUser" and "LastServer" and stores
// both when it logged on. Returns the dialog's result (0 logged on).
INT_PTR runOpenSessionCommand(CWnd* mainWindow);

// What opens the session's Dorvel window once the logon succeeded (the
// windows of the session are installed by their own code); without it
// nothing opens.
typedef void (*SessionOpenedProc)(CClientSession* session);
void setSessionOpenedHandler(SessionOpenedProc proc);

// What "Connections..." runs: the Server Connections dialog, modal over the
// parent, reading and writing the selected index. Installed by that
// dialog's code; without it the button does nothing.
typedef INT_PTR (*ConnectionsDialogProc)(CWnd* parent, int* selectedIndex);
void setConnectionsDialogProc(ConnectionsDialogProc proc);
