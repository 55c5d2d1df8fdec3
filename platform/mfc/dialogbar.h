// A control bar made from a dialog template: its controls sit along a
// frame's edge, their commands reach the frame's handlers (after the bar's
// own), and at idle they are enabled, checked and renamed through CCmdUI.
#pragma once

#include "platform/mfc/bars.h"
#include "platform/mfc/dialog.h"

class CDialogBar : public CControlBar {
  DECLARE_DYNAMIC(CDialogBar)

 public:
  CDialogBar();
  ~CDialogBar() override;

  // The dialog named by the template becomes a child of the frame, sized as
  // the template; style carries the edge (CBRS_TOP, CBRS_BOTTOM, ...).
  BOOL Create(CWnd* parent, LPCSTR templateName, UINT style, UINT id);
  BOOL Create(CWnd* parent, UINT templateId, UINT style, UINT id) {
    return Create(parent, MAKEINTRESOURCEA(templateId), style, id);
  }

  // The bar's size when it is laid out; set it to resize the bar, then
  // have the frame lay its bars out again.
  CSize m_sizeDefault;

  CSize CalcFixedLayout(BOOL stretch, BOOL horizontal) override;
  void OnUpdateCmdUI(CFrameWnd* target, BOOL disableIfNoHandler) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

  // Data exchange between the bar's controls and the members of a derived bar.
  BOOL UpdateData(BOOL saveAndValidate = TRUE);

 protected:
  virtual void DoDataExchange(CDataExchange* dx);
};
