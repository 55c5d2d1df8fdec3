// First-time tips: a text from the string table shown the first time
// something happens, with Help and "Do not show this message again". A tip
// the user turned off is remembered in section "tips" of the profile.
#pragma once

#include "shell/dialog3d.h"

class CTipDlg : public CDialog {
 public:
  enum : UINT { kTemplateId = 9100, kTextId = 1000, kCheckId = 2024 };

  CTipDlg(UINT tipId, LPCSTR text, CWnd* parent = nullptr);

  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  void OnHelp();
  DECLARE_MESSAGE_MAP()

 private:
  CButton m_checkCtl;
  CStatic m_textCtl;
  int m_dontShow = 0;
  UINT m_tipId;
  CString m_text;
};

// Shows the tip unless it was turned off (then 1). The text is string tipId,
// followed by string secondId when not 0, formatted with the argument.
int showTip(UINT tipId, HWND parent, UINT secondId, LPCSTR argument);
