/*
 * Shows a user's card and, when the card belongs to the logged-on user, lets it be edited and sent
 * back to the server. Opening may first fetch the card; the dialog then compares ids to decide
 * whether it is the own card, and that one flag governs the read-only state, the visible buttons
 * and the sending on OK. Values travel from the user record to the dialog's members, through
 * DoDataExchange to the controls, and back the same way when OK is pressed.
 */
#include "admin/personalinfodlg.h"

#include <mutex>

#include "admin/adminstrings.h"
#include "admin/changepassworddlg.h"
#include "admin/forwardemaildlg.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "shell/datetext.h"
#include "shell/mailhandoff.h"
#include "shell/uiresources.h"
#include "shell/windowwaits.h"
#include "shell/winhelpers.h"

namespace {

using D = CPersonalInfoDlg;
constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// The name edit is read-only even on the own card. Static labels stand directly before their edits
// because their mnemonics pass the focus to the next tab-stop control.
const DLGITEMTABLE kItems[] = {
    {"Static", "&Name:", -1, 7, 9, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kNameId, 60, 7, 170, 12, kEdit | ES_READONLY, 0, nullptr},
    {"Static", "&Title:", -1, 7, 25, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kTitleId, 60, 23, 170, 12, kEdit, 0, nullptr},
    {"Static", "Comp&any:", -1, 7, 41, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kCompanyId, 60, 39, 170, 12, kEdit, 0, nullptr},
    {"Static", "&Department:", -1, 7, 57, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kDepartmentId, 60, 55, 170, 12, kEdit, 0, nullptr},
    {"Static", "&Location:", -1, 7, 73, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kLocationId, 60, 71, 170, 12, kEdit, 0, nullptr},
    {"Button", "&Phone", D::kPhoneButtonId, 7, 86, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Edit", "", D::kPhoneId, 60, 87, 170, 12, kEdit, 0, nullptr},
    {"Button", "&Email...", D::kEmailButtonId, 7, 102, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Edit", "", D::kEmailFieldId, 60, 103, 170, 12, kEdit, 0, nullptr},
    {"Static", "&Fax:", -1, 7, 121, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kFaxId, 60, 119, 170, 12, kEdit, 0, nullptr},
    {"Static", "Co&mments:", -1, 7, 137, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kCommentsId, 60, 135, 170, 36,
     ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "", D::kStatusId, 7, 176, 223, 8, SS_LEFT, 0, nullptr},
    {"Button", "OK", IDOK, 237, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 237, 25, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Pass&word...", D::kPasswordId, 237, 43, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 237, 61, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kPersonalInfoTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 294, 190,
                            "Personal Information", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

struct Limit {
  int id, chars;
};
// Serves twice: it gives the typing limits, and it is the list of edits that are locked on someone
// else's card. An edit added to the template needs an entry here for both.
const Limit kLimits[] = {{D::kNameId, 64},    {D::kTitleId, 32},      {D::kCompanyId, 64},
                         {D::kDepartmentId, 32}, {D::kLocationId, 64}, {D::kPhoneId, 32},
                         {D::kEmailFieldId, 128}, {D::kFaxId, 32},      {D::kCommentsId, 256}};

// The telephony service unless a test puts its own in.
PhoneDialler dialler = [](LPCSTR number, LPCSTR application, LPCSTR calledParty, LPCSTR comment) {
  dialPhoneNumber(number, application, calledParty, comment);
};
constexpr int kFullName = 8;

void smallFontOn(HWND dialog, int id) {
  // Without shared resources or a created font the control keeps the font of the dialog template.
  CFont* font = currentUiResources ? currentUiResources->smallFont() : nullptr;
  if (font && font->GetSafeHandle())
    ::SendDlgItemMessage(dialog, id, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), FALSE);
}

}  // namespace

// Replaces the dialler for every later dialog, as it is shared; an empty one makes the Phone
// button do nothing.
void setPhoneDialler(PhoneDialler d) { dialler = d; }

CPersonalInfoDlg::CPersonalInfoDlg(CWnd* parent, CClientSession* session)
    : CSessionDlgBase(kPersonalInfoTemplateId, parent, session) {
  addAdminStrings();
  std::call_once(added, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

// The first matching case wins, so the order is a ranking: a user with a home server who is also
// replicated shows the server's name. The logon time is looked at last, when none of the earlier
// cases applies.
CString CPersonalInfoDlg::statusText(const CUser* user) {
  if (!user) return CString();
  if (!user->homeServer.IsEmpty()) return CString(adminString(adminstr::kFromServer)) + user->homeServer;
  if (user->isReplicated()) return adminString(adminstr::kReplicated);
  if (user->flagsWord & CUser::kForwardsMail) return adminString(adminstr::kEmailUser);
  // The wire cannot carry a time below its floor: the floor means unset.
  if (user->lastLogon.GetTime() <= kUnsetTime) return adminString(adminstr::kNeverLoggedIn);
  // The weekday is put in front separately, and the time is shown without seconds.
  return CString(adminString(adminstr::kLastLoggedIn)) + user->lastLogon.Format("%a ") +
         formatDateTime(user->lastLogon, kDateText, kTimeNoSeconds, ' ');
}

// The email edit is tied to m_email here, but in the user record that value is kept in phone2;
// OnInitDialog and OnOK make the same translation.
void CPersonalInfoDlg::DoDataExchange(CDataExchange* dx) {
  CSessionDlgBase::DoDataExchange(dx);
  DDX_Text(dx, kNameId, m_name);
  DDX_Text(dx, kTitleId, m_title);
  DDX_Text(dx, kCompanyId, m_company);
  DDX_Text(dx, kDepartmentId, m_department);
  DDX_Text(dx, kLocationId, m_location);
  DDX_Text(dx, kPhoneId, m_phone);
  DDX_Text(dx, kEmailFieldId, m_email);
  DDX_Text(dx, kFaxId, m_fax);
  DDX_Text(dx, kCommentsId, m_comments);
}

BOOL CPersonalInfoDlg::OnInitDialog() {
  // The card read as the dialog opens: it is on the screen meanwhile, and
  // its close ends the wait.
  if (m_fetchOnOpen && !fetchUserCard(session_, m_user, m_hWnd)) {
    // The wait may have ended because the window was closed, and then the dialog must not be ended
    // a second time.
    if (m_hWnd && !windowEnded(m_hWnd)) EndDialog(IDCANCEL);
    return FALSE;
  }
  // The limit restrains typing and pasting, not text set by the program, so a longer value from
  // the server still appears whole.
  for (const Limit& l : kLimits) ::PostMessage(::GetDlgItem(m_hWnd, l.id), EM_LIMITTEXT, WPARAM(l.chars), 0);
  smallFontOn(m_hWnd, kCommentsId);
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  CUser* me = c ? c->currentUser() : nullptr;
  // Ownership goes by id, not by pointer, so another object for the same user counts as the own
  // card. Without an open session or a current user the card is treated as someone else's.
  m_own = m_user && me && m_user->getId() == me->getId();
  // Nothing can be changed on another user's card, so there is nothing to cancel: one button
  // remains and reads Close.
  if (!m_own) {
    if (HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL)) ::ShowWindow(cancel, SW_HIDE);
    ::SetDlgItemTextA(m_hWnd, IDOK, adminString(adminstr::kClose));
  }
  // The members must be filled before the base OnInitDialog at the end, which moves them into the
  // controls.
  if (m_user) {
    m_name = m_user->displayName(kFullName);
    m_title = m_user->title;
    m_company = m_user->company;
    m_department = m_user->department;
    m_location = m_user->location;
    m_phone = m_user->phone;
    m_email = m_user->phone2;
    m_fax = m_user->fax;
    m_comments = m_user->comments;
  }
  ::SetDlgItemTextA(m_hWnd, kStatusId, statusText(m_user));
  smallFontOn(m_hWnd, kStatusId);
  // Locked edits also leave the tab order, though their text can still be selected and copied. The
  // Phone button stays usable on any card.
  if (!m_own) {
    for (const Limit& l : kLimits) {
      HWND edit = ::GetDlgItem(m_hWnd, l.id);
      ::SetWindowLongPtr(edit, GWL_STYLE, ::GetWindowLongPtr(edit, GWL_STYLE) & ~LONG_PTR(WS_TABSTOP));
      ::SendMessage(edit, EM_SETREADONLY, TRUE, 0);
    }
    if (HWND pw = ::GetDlgItem(m_hWnd, kPasswordId)) ::ShowWindow(pw, SW_HIDE);
    enableDlgItem(m_hWnd, kEmailButtonId, FALSE);
  }
  return CSessionDlgBase::OnInitDialog();
}

BOOL CPersonalInfoDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
  if (HIWORD(wParam) == BN_CLICKED) {
    switch (LOWORD(wParam)) {
      case kPhoneButtonId:
        // Reads the controls first, so a number just typed is dialled even though it has not been
        // saved.
        UpdateData(TRUE);
        if (dialler) dialler(m_phone, "Tesmarin", m_name, "");
        return TRUE;
      case kPasswordId:
        if (m_own && sessionOpen()) {
          CChangePasswordDlg dlg(this, session_);
          dlg.DoModal();
        }
        return TRUE;
      case kEmailButtonId:
        if (m_own && m_user && sessionOpen()) {
          CForwardEmailDlg dlg(this, session_, m_user);
          dlg.DoModal();
        }
        return TRUE;
      default: break;
    }
  }
  return CSessionDlgBase::OnCommand(wParam, lParam);
}

void CPersonalInfoDlg::OnOK() {
  // A failed exchange leaves the dialog open and the record untouched.
  if (!UpdateData(TRUE)) return;
  // Ending a modal dialog just marks its loop to stop; the window and members still exist, so the
  // copying below is sound. The name is not copied back, since m_name holds a composed display
  // text, not the separate name parts.
  EndDialog(IDOK);
  if (!m_user) return;
  m_user->title = m_title;
  m_user->company = m_company;
  m_user->department = m_department;
  m_user->location = m_location;
  m_user->phone = m_phone;
  m_user->phone2 = m_email;
  m_user->fax = m_fax;
  m_user->comments = m_comments;
  // Only the own card goes to the server; the password field is empty, so
  // the password stays as it is.
  if (m_own && sessionOpen()) session_->connection()->updateRecord(m_user, FALSE);
}

// Returns FALSE without a request when session or user is missing, and otherwise waits on behalf
// of the given window. The fetch mode depends on whether the record already holds any part of a
// name: 2 if so, 3 if all three parts are empty.
BOOL fetchUserCard(CClientSession* session, CUser* user, HWND window) {
  if (!session || !user) return FALSE;
  const BOOL named = !user->name.last.IsEmpty() || !user->name.first.IsEmpty() || !user->name.middle.IsEmpty();
  return session->fetchItem(user, named ? 2 : 3, window) != 0;
}

void runUserInfo(CWnd* parent, CClientSession* session) {
  CClientConnection* c = session ? session->connection() : nullptr;
  CUser* me = c ? c->currentUser() : nullptr;
  if (!me) return;
  // This reference keeps the record alive for the whole modal loop; the matching release must come
  // after DoModal, because OnOK still writes to the record.
  CItem::addRef(me);
  me->clearContentBits();
  CPersonalInfoDlg dlg(parent, session);
  dlg.setUser(me);
  dlg.fetchOnOpen();
  dlg.DoModal();
  CItem::release(me);
}
