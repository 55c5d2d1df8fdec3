#include "admin/directoryhost.h"

#include "admin/adminstrings.h"

CDirectoryHostDlg::CDirectoryHostDlg(UINT templateId, CWnd* parent, CClientSession* session,
                                     BOOL hasDirectoryCombo)
    : CSessionDlgBase(templateId, parent, session) {
  addAdminStrings();
  registerVListClass(nullptr);
  m_userList.attach(this, session, hasDirectoryCombo);
}

BOOL CDirectoryHostDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  // The list is bound at its first measure request; a list box that measured
  // before the dialog knew its window is bound here.
  if (!m_userList.listWindow()) {
    MEASUREITEMSTRUCT mis{};
    mis.CtlID = UINT(vlist::kDirectoryListId);
    m_userList.onMeasureItem(&mis);
  }
  return TRUE;
}

BOOL CDirectoryHostDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_DESTROY) m_userList.detach();
  bool findChange = msg == WM_COMMAND && LOWORD(wParam) == userlist::kFindEditId && HIWORD(wParam) == EN_CHANGE;
  if (m_hWnd && (!findChange || m_filterOnChange) && m_userList.routeMessage(msg, wParam, lParam, result))
    return TRUE;
  return CSessionDlgBase::OnWndMsg(msg, wParam, lParam, result);
}
