// The print dialog as the program's lists and texts ask it: print all,
// a page range or the selection, with the printer's own copies.
#pragma once

#include "platform/mfc/commdlg.h"

class CPrintRangeDialog {
 public:
  enum Range { kAllPages = 0, kPageNumbers = 1, kSelection = 2 };

  // ownTemplateId 0 uses the system's form of the dialog.
  explicit CPrintRangeDialog(CWnd* parent, int ownTemplateId = 0);
  virtual ~CPrintRangeDialog() = default;
  CPrintRangeDialog(const CPrintRangeDialog&) = delete;
  CPrintRangeDialog& operator=(const CPrintRangeDialog&) = delete;

  // Offers neither page numbers nor the selection: everything is printed.
  void setAllOnly() { allOnly_ = TRUE; }
  void setRange(int range) { range_ = range; }
  int getRange() const { return range_; }

  // IDOK when the user chose to print; the range then says what.
  virtual INT_PTR doModal();
  // The printer context of the last IDOK; the caller deletes it.
  virtual HDC getPrinterDC() { return dialog_.GetPrinterDC(); }
  CPrintDialog& printDialog() { return dialog_; }

 private:
  BOOL allOnly_ = FALSE;
  int range_ = kPageNumbers;
  int templateId_;
  CPrintDialog dialog_;
};
