// The dialogs of the Web commands: View Document Source, Go to Internet
// Resource and the History of the hypertext pane.
#pragma once

#include "platform/mfc/ctrl.h"
#include "shell/poly.h"
#include "shell/resizabledialog.h"

class InternetDoc;

class ViewSourceDlg : public CResizableDialog {
 public:
  explicit ViewSourceDlg(const char* text, CWnd* parent = nullptr);
  BOOL OnInitDialog() override;

 private:
  CString text_;
};

// The address the Go to Internet Resource panels build: 0 a URL as typed,
// 1 an FTP host and directory, 2 a gopher host and menu selector.
CString goToUrlResult(int panel, const CString& url, const CString& host, const CString& directory,
                      const CString& selector);

class GoToUrlDlg : public CPolyHost {
 public:
  explicit GoToUrlDlg(CString& result);
  CPolyChild* createPanel(int index) override;
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  afx_msg void OnProtocolChange();
  DECLARE_MESSAGE_MAP()

 private:
  CString& result_;
  CPolyChild panels_[3];
};

// Runs Go to Internet Resource modally; TRUE with the address on OK.
BOOL showGoToUrlDialog(CWnd* parent, CString& result);

// The History dialog of a hypertext pane: recent addresses in a combo box
// that the navigation history keeps up to date while the dialog exists.
class HistoryDlg : public CResizableDialog {
 public:
  explicit HistoryDlg(InternetDoc* document);
  ~HistoryDlg() override;
  BOOL createModeless(CWnd* parent);
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 protected:
  afx_msg void OnGo();
  afx_msg void OnClose();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  InternetDoc* document_;
  CComboBox combo_;
};

extern HistoryDlg* historyDialog;
