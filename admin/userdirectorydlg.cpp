/*
 * Shows the server's directory in a modal dialog and opens the card of the chosen user. Selecting
 * a row or typing a name that finds one enables Info; Info or a double-click then fetches the
 * whole card and shows it on top. Nothing is handed back, so the dialog's result is ignored.
 */
#include "admin/userdirectorydlg.h"

#include <mutex>

#include "admin/personalinfodlg.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "shell/winhelpers.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "&User:", -1, 7, 9, 36, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", userlist::kFindEditId, 45, 7, 120, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Group:", -1, 7, 25, 36, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", userlist::kDirectoryComboId, 45, 23, 120, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
     nullptr},
    {"Static", "&Directory:", -1, 7, 41, 60, 8, SS_LEFT, 0, nullptr},
    TM_DIRECTORY_LIST_ITEM(7, 51, 158, 120),
    {"Button", "&Info...", CUserDirectoryDlg::kInfoId, 172, 7, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Close", CUserDirectoryDlg::kCloseId, 172, 25, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", CUserDirectoryDlg::kHelpId, 172, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kUserDirectoryTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 229, 178,
                            "User Directory", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

}  // namespace

CUserDirectoryDlg::CUserDirectoryDlg(CWnd* parent, CClientSession* session)
    : CDirectoryHostDlg(kUserDirectoryTemplateId, parent, session, TRUE) {
  std::call_once(added, [] { platformAddDialogTemplates(&kTemplate, 1); });
  // Its own handler applies the filter and then selects.
  m_filterOnChange = FALSE;
}

BOOL CUserDirectoryDlg::OnInitDialog() {
  CDirectoryHostDlg::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, userlist::kDirectoryComboId, CB_SETCURSEL, 0, 0);
  // No row is selected yet; a selection or a successful Find turns Info on.
  enableDlgItem(m_hWnd, kInfoId, FALSE);
  ::SetFocus(::GetDlgItem(m_hWnd, userlist::kFindEditId));
  return FALSE;
}

// The result is FALSE when the list has no first row to select, so Info goes off for a name that
// matches nobody.
void CUserDirectoryDlg::onFindChanged() {
  enableDlgItem(m_hWnd, kInfoId, m_userList.filterAndSelectFirst());
}

void CUserDirectoryDlg::onInfo() {
  CUser* user = m_userList.getSelected();
  if (!user || !sessionOpen()) return;
  // Blocks a second request while this one runs. If the fetch fails, the button stays off until
  // the next selection or matching Find.
  enableDlgItem(m_hWnd, kInfoId, FALSE);
  // The list may let go of its record while the fetch or the card handles messages; this reference
  // keeps it valid until the release below.
  CItem::addRef(user);
  // The directory holds the summary only: the whole card is asked for.
  user->clearContentBits();
  // Closing the directory meanwhile ends the fetch: no card comes then.
  if (fetchUserCard(session_, user, m_hWnd)) {
    CPersonalInfoDlg info(this, session_);
    info.setUser(user);
    info.DoModal();
    enableDlgItem(m_hWnd, kInfoId, TRUE);
  }
  CItem::release(user);
}

BOOL CUserDirectoryDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    // Handled completely here, so the base class does not see the change and filter again.
    if (id == userlist::kFindEditId && code == EN_CHANGE) {
      onFindChanged();
      *result = 0;
      return TRUE;
    }
    // Falls through on purpose: the base class still receives the selection change, unlike the
    // double-click below.
    if (id == vlist::kDirectoryListId && code == LBN_SELCHANGE) enableDlgItem(m_hWnd, kInfoId, TRUE);
    if ((id == vlist::kDirectoryListId && code == LBN_DBLCLK) || (id == kInfoId && code == BN_CLICKED)) {
      onInfo();
      *result = 0;
      return TRUE;
    }
    // Close has an id of its own, neither IDOK nor IDCANCEL, so the dialog must be ended
    // explicitly.
    if (id == kCloseId && code == BN_CLICKED) {
      EndDialog(IDOK);
      *result = 0;
      return TRUE;
    }
  }
  return CDirectoryHostDlg::OnWndMsg(msg, wParam, lParam, result);
}

// Does nothing without a session. DoModal returns only after the dialog has ended, so it can live
// on the stack.
void runUserDirectory(CWnd* parent, CClientSession* session) {
  if (!session) return;
  CUserDirectoryDlg dlg(parent, session);
  dlg.DoModal();
}
