/*
 * Edits whether a user's new activity is forwarded to an e-mail account, and to which one. Opening
 * the dialog fetches the candidate gateways, keeps only the mail gateways, and then reads the
 * user's stored record to preset the combo and the address. The combo's item data point at the
 * users held in m_gateways, and the remarks and OK both get the chosen gateway from there. OK
 * stores the forwarding choice first and the address second. Each request waits while the window
 * can still be closed, so the code checks for that before going on.
 */
#include "admin/forwardemaildlg.h"

#include <mutex>

#include "admin/adminstrings.h"
#include "connect/busycursor.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"

namespace {

using D = CForwardEmailDlg;
constexpr UINT kNoGateways = 1153;
constexpr UINT kOtherUsersAccount = 198;
constexpr int kGatewayNameStyle = 2;

const ResString kStrings[] = {
    {kNoGateways,
     "No e-mail gateways are configured for this Tesmarin server.  The Tesmarin administrator must configure an "
     "e-mail gateway before one can use the forward to e-mail feature."},
    {kOtherUsersAccount, "&Forward new activity to user's e-mail account"},
};

const DLGITEMTABLE kItems[] = {
    {"Button", "&Forward new activity to an e-mail account", D::kForwardId, 7, 7, 200, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Static", "Account", D::kAccountHeaderId, 7, 22, 200, 8, SS_LEFT, 0, nullptr},
    {"Static", "&Mail system:", D::kMailSystemLabelId, 14, 36, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", D::kGatewayComboId, 68, 34, 139, 80, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0,
     nullptr},
    {"Static", "&User name:", D::kUserNameLabelId, 14, 54, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kAddressId, 68, 52, 139, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "", D::kRemarksId, 14, 70, 193, 20, SS_LEFT, 0, nullptr},
    {"Button", "OK", IDOK, 214, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 214, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 214, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kForwardEmailTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 271, 96,
                            "Forward to Email", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

}  // namespace

CForwardEmailDlg::CForwardEmailDlg(CWnd* parent, CClientSession* session, CUser* user)
    : CSessionDlgBase(kForwardEmailTemplateId, parent, session), m_user(user) {
  addAdminStrings();
  std::call_once(added, [] {
    platformAddDialogTemplates(&kTemplate, 1);
    platformAddStrings(kStrings);
  });
}

// The list owns the gateway users and the combo only borrows them, so they have to last as long as
// the combo can be asked for its selection.
CForwardEmailDlg::~CForwardEmailDlg() { m_gateways.deleteAll(); }

void CForwardEmailDlg::DoDataExchange(CDataExchange* dx) {
  CSessionDlgBase::DoDataExchange(dx);
  DDX_Check(dx, kForwardId, m_forward);
  DDX_Text(dx, kAddressId, m_address);
}

// Gives null when nothing is selected; the callers then show empty remarks or send gateway id 0.
CUser* CForwardEmailDlg::selectedGateway() {
  HWND combo = ::GetDlgItem(m_hWnd, kGatewayComboId);
  const int at = int(::SendMessage(combo, CB_GETCURSEL, 0, 0));
  if (at < 0) return nullptr;
  return reinterpret_cast<CUser*>(::SendMessage(combo, CB_GETITEMDATA, WPARAM(at), 0));
}

void CForwardEmailDlg::showRemarks() {
  CUser* g = selectedGateway();
  ::SetDlgItemTextA(m_hWnd, kRemarksId, g ? LPCSTR(g->comments) : "");
}

// Works from m_forward rather than from the check box, so callers must update that member first.
// The remembered state saves enabling the controls again when nothing has changed.
void CForwardEmailDlg::applyCheck() {
  const int check = m_forward ? 1 : 0;
  if (check == m_lastCheck) return;
  m_lastCheck = check;
  for (int id : {kGatewayComboId, kAddressId, kMailSystemLabelId, kUserNameLabelId})
    enableDlgItem(m_hWnd, id, check);
}

BOOL CForwardEmailDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // The waits here and in OK are this dialog's: closing it ends them.
  if (!sessionOpen() || !m_user || !session_->fetchFixedGroupMembers(&m_gateways, m_hWnd)) {
    EndDialog(IDCANCEL);
    return TRUE;
  }
  // Only members whose location is exactly "m" are mail gateways.
  for (int i = m_gateways.getCount() - 1; i >= 0; --i) {
    auto* item = static_cast<CItem*>(m_gateways.getAt(i));
    auto* user = item->getKind() == kKindUser ? static_cast<CUser*>(item) : nullptr;
    if (!user || user->location != "m") {
      m_gateways.removeAt(i);
      delete item;
    }
  }
  if (m_gateways.getCount() == 0) {
    EndDialog(IDCANCEL);
    // The message is owned by the parent's window because this dialog has already been ended.
    showMessageById(kNoGateways, kProductNameId, GetParent() ? GetParent()->GetSafeHwnd() : nullptr);
    return TRUE;
  }
  CGatewayAddress record;
  // The display name is the proposed address, and it stays in place if fetching the record does
  // not replace it.
  record.address = m_user->displayName(kGatewayNameStyle);
  m_user->fetchRecord(session_, record, m_hWnd);
  // The dialog may have been closed during the fetch, in which case its controls must not be
  // touched any more.
  if (ended() || !::IsWindow(m_hWnd)) return TRUE;
  HWND combo = ::GetDlgItem(m_hWnd, kGatewayComboId);
  int select = -1;
  for (int i = 0; i < m_gateways.getCount(); ++i) {
    auto* g = static_cast<CUser*>(m_gateways.getAt(i));
    // The combo sorts its rows, so the returned position holds only until the next insertion; the
    // item data are therefore set at once.
    const int at = int(::SendMessage(combo, CB_ADDSTRING, 0, LPARAM(LPCSTR(g->displayName(kGatewayNameStyle)))));
    ::SendMessage(combo, CB_SETITEMDATA, WPARAM(at), reinterpret_cast<LPARAM>(g));
  }
  // The stored gateway is looked up only after all rows are in. A row found at 0 while filling
  // would move to 1 if a name sorting before it came later. If no row matches, the first is
  // selected.
  const int rows = int(::SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int at = 0; at < rows; ++at) {
    auto* g = reinterpret_cast<CUser*>(::SendMessage(combo, CB_GETITEMDATA, WPARAM(at), 0));
    if (g && g->getId() == record.gatewayId) select = at;
  }
  ::SendMessage(combo, CB_SETCURSEL, WPARAM(select < 0 ? 0 : select), 0);
  m_address = record.address;
  m_forward = (m_user->flagsWord & CUser::kForwardsMail) != 0;
  UpdateData(FALSE);
  CClientConnection* c = session_->connection();
  CUser* me = c ? c->currentUser() : nullptr;
  // The template's caption suits one's own account, so it is replaced when the user being edited
  // is not the one logged on, or when nobody is known to be.
  if (!me || me->getId() != m_user->getId()) ::SetDlgItemTextA(m_hWnd, kForwardId, adminString(kOtherUsersAccount));
  if (currentUiResources) {
    CFont* font = currentUiResources->smallFont();
    if (font && font->GetSafeHandle())
      ::SendDlgItemMessage(m_hWnd, kRemarksId, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), 0);
  }
  // Comes after the combo's selection and m_forward have been set, since the remarks depend on the
  // one and the enabled controls on the other.
  showRemarks();
  applyCheck();
  return TRUE;
}

BOOL CForwardEmailDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  const int id = LOWORD(wParam), code = HIWORD(wParam);
  if (id == kForwardId && code == BN_CLICKED) {
    // Reads just the check box, leaving the address member alone until it is needed.
    m_forward = ::IsDlgButtonChecked(m_hWnd, kForwardId) == BST_CHECKED;
    applyCheck();
    return TRUE;
  }
  if (id == kGatewayComboId && code == CBN_SELCHANGE) {
    UpdateData(TRUE);
    showRemarks();
    return TRUE;
  }
  return CSessionDlgBase::OnCommand(wParam, lParam);
}

void CForwardEmailDlg::OnOK() {
  // Brings m_forward and m_address up to date, which the requests below send.
  if (!UpdateData(TRUE)) return;
  CUser* gateway = selectedGateway();
  if (!sessionOpen() || !m_user) return;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // The forwarding and then the address: the dialog stays, saying so,
  // until both are stored.
  CDialogSaving saving(this);
  CClientConnection* c = session_->connection();
  // A refused change keeps the dialog open (the refusal was reported).
  if (!c || !c->requestItemValue(m_user, m_forward, gateway ? gateway->getId() : 0, m_hWnd)) return;
  // The wait above can end with the dialog already closed; the address is then not sent.
  if (saving.stopped()) return;
  // With forwarding switched off no record is sent, so this step leaves the stored address as it
  // is.
  if (m_forward) {
    CGatewayAddress record;
    record.gatewayId = gateway ? gateway->getId() : 0;
    record.address = m_address;
    if (!m_user->sendRecord(session_, record, m_hWnd)) return;
  }
  // Closes with OK only if nothing has ended the dialog during the waits.
  if (!saving.stopped()) EndDialog(IDOK);
}
