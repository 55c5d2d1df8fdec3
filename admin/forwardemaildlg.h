// Forward to Email: whether a user's new FYIs and marked activity go to an
// e-mail account, through which of the server's mail gateways, and under
// which address there.
#pragma once

#include "protocol/sessiondlgbase.h"
#include "shell/sortedptrarray.h"

class CUser;
constexpr UINT kForwardEmailTemplateId = 1097;

class CForwardEmailDlg : public CSessionDlgBase {
 public:
  enum {
    kForwardId = 1028,
    kAccountHeaderId = 2140,
    kMailSystemLabelId = 1007,
    kGatewayComboId = 2009,
    kUserNameLabelId = 2145,
    kAddressId = 2040,
    kRemarksId = 2146,
  };
  CForwardEmailDlg(CWnd* parent, CClientSession* session, CUser* user);
  ~CForwardEmailDlg() override;

  BOOL OnInitDialog() override;
  void OnOK() override;

  BOOL m_forward = FALSE;
  CString m_address;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
  void applyCheck();
  void showRemarks();
  CUser* selectedGateway();

  CSortedPtrArray m_gateways{TRUE};
  CUser* m_user;
  int m_lastCheck = 1;
};
