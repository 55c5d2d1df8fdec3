// A session dialog that lists the server's directory: its VList (2042)
// gets its rows from the dialog's UserList, to which the dialog routes the
// row requests, the owner-draw messages, the Find field and the Group combo.
#pragma once

#include "protocol/sessiondlgbase.h"
#include "admin/userlist.h"

class CDirectoryHostDlg : public CSessionDlgBase {
 public:
  CDirectoryHostDlg(UINT templateId, CWnd* parent, CClientSession* session, BOOL hasDirectoryCombo);

  UserList& userList() { return m_userList; }
  // The directory's VList window.
  HWND listWindow() const { return ::GetDlgItem(m_hWnd, vlist::kDirectoryListId); }

  BOOL OnInitDialog() override;

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // Whether the Find field's changes go to the list's filter directly.
  BOOL m_filterOnChange = TRUE;
  UserList m_userList;
};

// The template item of a directory list.
#define TM_DIRECTORY_LIST_ITEM(x, y, cx, cy)                                                            \
  {                                                                                                     \
    vlist::kClassName, "", vlist::kDirectoryListId, x, y, cx, cy, vlist::kDialogStyle, 0, \
        nullptr                                                                                         \
  }
