// The logged-on user changes the own password: request 68 with a challenge,
// so that no password crosses the wire in clear; the session key follows.
#pragma once

#include "protocol/sessiondlgbase.h"
#include "protocol/job.h"

constexpr UINT kChangePasswordTemplateId = 1054;

// Request 68's job: the server's nonce comes first, the change goes back
// under the same job, the status ends it.
class CChangePasswordJob : public CWaitJob {
 public:
  CChangePasswordJob(CClientConnection* connection, WORD jobId, BYTE* result, const CString& current,
                     const CString& newPassword);
  ~CChangePasswordJob() override;
  int processFlat(CFlat* flat) override;

 private:
  int state_ = 0;
  BYTE* result_;
  CString current_;
  CString new_;
};

class CChangePasswordDlg : public CSessionDlgBase {
 public:
  enum { kCurrentId = 2119, kNewId = 2120, kVerifyId = 2121, kLimit = 32 };
  CChangePasswordDlg(CWnd* parent, CClientSession* session);
  ~CChangePasswordDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  CString m_current, m_new, m_verify;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};
