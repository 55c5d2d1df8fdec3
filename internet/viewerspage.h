// The Viewers page of the Preferences dialog: the table of outside viewer
// programs by content type and extension, edited on the page's own copy.
// The sheet copies the copy back when the user confirms.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "shell/dialog3d.h"
#include "shell/poly.h"

// "Add Viewer" / "Edit Viewer": one row of the table.
class CAddViewerDlg : public CDialog3D {
 public:
  static constexpr UINT kTemplateId = 145;
  static constexpr int kMimeTypeId = 1030;
  static constexpr int kExtensionsId = 1031;
  static constexpr int kApplicationId = 1032;
  static constexpr int kMaxText = 255;

  explicit CAddViewerDlg(CWnd* parent = nullptr);

  CString m_application;
  CString m_extensions;
  CString m_mimeType;
  BOOL m_edit = FALSE;

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;
  void OnOK() override;
};

class ViewersPage : public CPolyChild {
 public:
  static constexpr UINT kTemplateId = 1150;
  static constexpr int kListId = 1024;
  static constexpr int kApplicationHeadId = 1025;
  static constexpr int kExtensionsHeadId = 1026;
  static constexpr int kAddId = 2127;
  static constexpr int kEditId = 1028;
  static constexpr int kDeleteId = 1029;

  // Takes copies of the program's viewer table.
  ViewersPage();

  // The list text of row index: the type and the program shortened, the
  // extensions whole, tab-separated.
  CString formatRow(int index) const;
  void updateButtons();

  CStringArray m_types;
  CStringArray m_extensions;
  CStringArray m_apps;

  BOOL OnInitDialog() override;
  afx_msg void OnAdd();
  afx_msg void OnEdit();
  afx_msg void OnDelete();
  afx_msg void OnSelection();

  DECLARE_MESSAGE_MAP()
};

// The row text of one viewer entry (as the page shows it).
CString formatViewerRow(const CString& type, const CString& app, const CString& extensions);
