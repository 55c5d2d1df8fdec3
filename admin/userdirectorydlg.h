// File > User Directory: any user browses the server's directory and opens
// a user's Personal Information card.
#pragma once

#include "admin/directoryhost.h"

constexpr UINT kUserDirectoryTemplateId = 1031;

class CUserDirectoryDlg : public CDirectoryHostDlg {
 public:
  enum { kInfoId = 2081, kCloseId = 2115, kHelpId = 57669 };
  CUserDirectoryDlg(CWnd* parent, CClientSession* session);

  BOOL OnInitDialog() override;

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void onFindChanged();
  void onInfo();
};

// Runs it modally on the session (File > User Directory...).
void runUserDirectory(CWnd* parent, CClientSession* session);
