#include "shell/printrange.h"

#include "platform/mfc/winapp.h"

CPrintRangeDialog::CPrintRangeDialog(CWnd* parent, int ownTemplateId)
    : templateId_(ownTemplateId), dialog_(FALSE, PD_USEDEVMODECOPIES, parent) {}

INT_PTR CPrintRangeDialog::doModal() {
  PRINTDLGA& pd = dialog_.m_pd;
  // The range of an earlier run must not carry over into this one.
  pd.Flags &= ~DWORD(PD_PAGENUMS | PD_SELECTION | PD_NOPAGENUMS | PD_NOSELECTION);
  if (allOnly_) {
    // Neither choice may be preset when neither can be chosen.
    pd.Flags |= PD_NOSELECTION | PD_NOPAGENUMS;
  } else if (range_ == kPageNumbers) {
    pd.Flags |= PD_PAGENUMS;
  } else if (range_ == kSelection) {
    pd.Flags |= PD_SELECTION;
  }
  if (templateId_) {
    pd.hInstance = AfxGetResourceHandle();
    pd.lpPrintTemplateName = MAKEINTRESOURCE(templateId_);
    pd.Flags |= PD_ENABLEPRINTTEMPLATE;
  }
  pd.nMaxPage = 2;
  CWinApp* app = AfxGetApp();
  INT_PTR answer = app ? app->DoPrintDialog(&dialog_) : dialog_.DoModal();
  if (answer == IDOK) {
    if (allOnly_ || !(pd.Flags & (PD_PAGENUMS | PD_SELECTION)))
      range_ = kAllPages;
    else
      range_ = (pd.Flags & PD_PAGENUMS) ? kPageNumbers : kSelection;
  }
  return answer;
}
