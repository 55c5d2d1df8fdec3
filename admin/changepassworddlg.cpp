/*
 * Lets the logged-on user replace the password through a two-step exchange with the server. OnOK
 * checks the typed texts locally, starts the request and waits on a job that holds its own copies
 * of both passwords. The job answers the server's nonce, then stores the status byte through a
 * pointer into OnOK's stack frame, so OnOK must not return before the job is deleted. An accepted
 * change also replaces the connection's session key, inside the job and so before the wait is
 * over.
 */
#include "admin/changepassworddlg.h"

#include <md5.h>

#include <mutex>

#include "admin/adminstrings.h"
#include "connect/busycursor.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "protocol/windowjob.h"
#include "shell/messagebox.h"

namespace {

constexpr int kRequest = 68;
constexpr int kMinLength = 5;

const DLGITEMTABLE kItems[] = {
    {"Static", "&Current Password:", -1, 7, 9, 70, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CChangePasswordDlg::kCurrentId, 80, 7, 90, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP,
     0, nullptr},
    {"Static", "&New Password:", -1, 7, 27, 70, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CChangePasswordDlg::kNewId, 80, 25, 90, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Static", "&Verify Password:", -1, 7, 45, 70, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", CChangePasswordDlg::kVerifyId, 80, 43, 90, 12,
     ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 177, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 177, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 177, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kChangePasswordTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 234, 64,
                            "Change Password", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

// The session key of a password, made as the logon makes it.
void sessionKeyOf(const CString& password, BYTE key[kDigestSize]) {
  // The key is the MD5 of the password's digest, not of the password itself.
  BYTE p[kDigestSize];
  passwordDigest(password, p);
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, p, kDigestSize);
  MD5Final(key, &ctx);
  // Writing through a volatile pointer keeps the compiler from dropping the clearing of a buffer
  // that is not read again.
  volatile BYTE* w = p;
  for (int i = 0; i < kDigestSize; ++i) w[i] = 0;
}

bool sameNoCase(const CString& a, const CString& b) { return a.CompareNoCase(b) == 0; }

}  // namespace

CChangePasswordJob::CChangePasswordJob(CClientConnection* connection, WORD jobId, BYTE* result,
                                       const CString& current, const CString& newPassword)
    : CWaitJob(connection, jobId, 0), result_(result), current_(current), new_(newPassword) {}

CChangePasswordJob::~CChangePasswordJob() {
  wipeString(current_);
  wipeString(new_);
}

// Called once per reply. State 0 takes the nonce and sends the answer under the same job id; the
// next reply is read as the status.
int CChangePasswordJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  auto* c = dynamic_cast<CClientConnection*>(connection());
  if (state_ == 0) {
    state_ = 1;
    BYTE nonce[kNonceSize];
    getNonce(*flat, nonce);
    CFlat answer(1024, 1024);
    answer.putNumber(SHORT(jobId()));
    putPasswordChange(nonce, answer, current_, new_);
    // A failed send finishes the job without setSucceeded, and 0xFF keeps the result from reading
    // as accepted.
    if (!c || !c->send(answer, 0)) {
      if (result_) *result_ = 0xFF;
      done(nullptr);
    }
    return 0;
  }
  const BYTE status = flat->getByte();
  // Tested after the read, so that a reply too short to hold a status is not taken for a status of
  // 0, which would replace the session key.
  if (flat->isExhausted()) {
    if (result_) *result_ = 0xFF;
    done(nullptr);
    return 0;
  }
  if (result_) *result_ = status;
  if (status == 0 && c) {
    BYTE key[kDigestSize];
    sessionKeyOf(new_, key);
    c->setSessionKey(key);
    volatile BYTE* w = key;
    for (int i = 0; i < kDigestSize; ++i) w[i] = 0;
  }
  // Success here means that the server answered; whether it accepted the change is told by the
  // status alone.
  setSucceeded();
  done(nullptr);
  return 0;
}

CChangePasswordDlg::CChangePasswordDlg(CWnd* parent, CClientSession* session)
    : CSessionDlgBase(kChangePasswordTemplateId, parent, session) {
  addAdminStrings();
  std::call_once(added, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

CChangePasswordDlg::~CChangePasswordDlg() {
  wipeString(m_current);
  wipeString(m_new);
  wipeString(m_verify);
}

void CChangePasswordDlg::DoDataExchange(CDataExchange* dx) {
  CSessionDlgBase::DoDataExchange(dx);
  DDX_Text(dx, kCurrentId, m_current);
  DDX_Text(dx, kNewId, m_new);
  DDX_Text(dx, kVerifyId, m_verify);
}

BOOL CChangePasswordDlg::OnInitDialog() {
  for (int id : {kCurrentId, kNewId, kVerifyId}) ::SendDlgItemMessage(m_hWnd, id, EM_LIMITTEXT, kLimit, 0);
  return CSessionDlgBase::OnInitDialog();
}

void CChangePasswordDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (!sameNoCase(m_new, m_verify)) {
    showMessageById(adminstr::kPasswordMismatch, kProductNameId, m_hWnd);
    return;
  }
  // Four characters bring up the question and five do not; answering Yes carries on with the short
  // password.
  if (m_new.GetLength() < kMinLength &&
      ::MessageBoxA(m_hWnd, adminString(adminstr::kShortPassword), adminString(kProductNameId),
                    MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  CUser* me = c ? c->currentUser() : nullptr;
  // Empty names are skipped, since an empty new password would otherwise count as equal to them.
  if (me && ((!me->name.last.IsEmpty() && sameNoCase(m_new, me->name.last)) ||
             (!me->name.first.IsEmpty() && sameNoCase(m_new, me->name.first)))) {
    showMessageById(adminstr::kNameAsPassword, kProductNameId, m_hWnd);
    return;
  }
  if (!c) return;
  // Starts as a failure, so that only a status of 0 from the server can close the dialog with OK.
  BYTE result = 0xFF;
  CFlat request(1024, 1024);
  const WORD id = c->startRequest(kRequest, request);
  if (!id) return;
  auto* job = new CChangePasswordJob(c, id, &result, m_current, m_new);
  job->setKeep();
  int ok = 0;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    // If the request cannot be sent there is no wait, but the job still has to be deleted below.
    ok = c->sendRequest(request) ? waitForWindowJob(job, m_hWnd) : 0;
  }
  // Kept for the wait: an aborted job is still ours to delete.
  delete job;
  // Without an answer the dialog stays open and the typed texts are kept for another try.
  if (!ok) return;
  if (result != 0) {
    ::MessageBoxA(m_hWnd, adminString(adminstr::kWrongPassword), adminString(kProductNameId), MB_OK | MB_ICONSTOP);
    return;
  }
  EndDialog(IDOK);
}
