// Help > About Tesmarin: the program's version and build texts beside a
// column of three icons.
#pragma once

#include "shell/dialog3d.h"

class CAboutDlg : public CDialog3D {
 public:
  enum : UINT {
    kTemplateId = 100,
    kVersionId = 2093,
    kBuildId = 2106,
    kIconId = 2140,
    kIcon2Id = 2145,
    kIcon3Id = 2146,
  };

  // The two texts as the application context gives them.
  CAboutDlg(LPCSTR productVersion, LPCSTR buildText, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;

 private:
  CString m_versionText;
  CString m_buildText;
  CString m_productVersion;
};
