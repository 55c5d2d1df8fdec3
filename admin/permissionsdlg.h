// Section > Permissions: what the logged-on user may do in the current
// section, and who manages it, gathered up the section tree.
#pragma once

#include "protocol/sessiondlgbase.h"

class CItem;
constexpr UINT kPermissionsTemplateId = 1057;

class CPermissionsDlg : public CSessionDlgBase {
 public:
  enum {
    kSeeId = 2121,
    kReadId = 2122,
    kPostId = 2123,
    kDeleteId = 3,
    kBypassId = 2125,
    kManageId = 2126,
    kManagersId = 2035,
    kCloseId = 2115,
  };
  static constexpr int kMaxManagersText = 768;

  CPermissionsDlg(CWnd* parent, CItem* section, CClientSession* session);
  ~CPermissionsDlg() override;

  BOOL OnInitDialog() override;
  // The managers' names, as the edit shows them.
  const CString& managers() const { return managers_; }

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnOK() override { EndDialog(IDOK); }

 private:
  void collectManagers();

  CItem* section_;
  CString managers_;
};

// The Dorvel window's Section > Permissions... for its current section.
void runPermissions(CWnd* parent, CItem* section, CClientSession* session);
