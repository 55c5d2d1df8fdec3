// Personal Information: one user's directory card. The logged-on user edits
// the own details here (and reaches Change Password and Forward to Email);
// any other user's card is read-only.
#pragma once

#include "protocol/sessiondlgbase.h"

class CUser;
constexpr UINT kPersonalInfoTemplateId = 197;

class CPersonalInfoDlg : public CSessionDlgBase {
 public:
  enum {
    kNameId = 185,
    kTitleId = 186,
    kCompanyId = 187,
    kDepartmentId = 188,
    kLocationId = 189,
    kPhoneId = 190,
    kEmailFieldId = 191,
    kFaxId = 192,
    kCommentsId = 193,
    kPhoneButtonId = 194,
    kEmailButtonId = 195,
    kStatusId = 2120,
    kPasswordId = 2102,
  };
  CPersonalInfoDlg(CWnd* parent, CClientSession* session);
  void setUser(CUser* user) { m_user = user; }
  // The user's card is read as the dialog opens, not before.
  void fetchOnOpen() { m_fetchOnOpen = TRUE; }
  BOOL isOwnRecord() const { return m_own; }

  BOOL OnInitDialog() override;
  void OnOK() override;

  // The status line's text for a user.
  static CString statusText(const CUser* user);

  CString m_name, m_title, m_company, m_department, m_location, m_phone, m_email, m_fax, m_comments;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

  CUser* m_user = nullptr;
  BOOL m_own = FALSE;
  BOOL m_fetchOnOpen = FALSE;
};

// Dials a phone number: through the telephony service (dialPhoneNumber)
// unless another dialler is set.
typedef void (*PhoneDialler)(LPCSTR number, LPCSTR application, LPCSTR calledParty, LPCSTR comment);
void setPhoneDialler(PhoneDialler dialler);

// Reads a user's record for the card. A details record (mode 2) carries no
// name: a user known by id alone is read with its summary too (mode 3).
// The window asking (null: none) ends the wait when it goes: FALSE then.
BOOL fetchUserCard(CClientSession* session, CUser* user, HWND window = nullptr);

// File > User Info...: the logged-on user's card, fetched whole first.
void runUserInfo(CWnd* parent, CClientSession* session);
