// The dialogs of the document commands: Unlock File (what becomes of the
// local copy) and Launch End (post the changes of a launched copy, or keep
// the lock).
#pragma once

#include "shell/dialog3d.h"

class CUnlockFileDlg : public CDialog3D {
 public:
  enum : UINT { kTemplate = 1051, kMessageId = 2109, kLeaveId = 2108, kRestoreId = 2104, kDeleteId = 2106 };
  CUnlockFileDlg(CWnd* parent, const CString& localPath, BOOL copyExists);
  int m_choice = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 private:
  CString path_;
  BOOL exists_;
};

class CLaunchEndDlg : public CDialog3D {
 public:
  enum : UINT { kTemplate = 10009, kCommentId = 2105, kUpdateId = 2110, kKeepId = 2111 };
  explicit CLaunchEndDlg(CWnd* parent);
  CString m_comment;
  int m_choice = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
};

// The dialogs as the document commands ask for them (setDocumentDialogs).
int runUnlockFileDialog(const CString& localPath, BOOL copyExists);
int runLaunchEndDialog(CString& comment);
