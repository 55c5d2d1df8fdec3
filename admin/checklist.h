// List boxes whose rows carry a text and a row of check boxes that the
// user toggles by clicking, drawn by the program so that the rows line up
// with column headers of the dialog; and Select Icon, which picks a
// section's icon from the program's icon strip.
#pragma once

#include <vector>

#include "platform/mfc/ctrl.h"
#include "protocol/sessiondlgbase.h"

class CCheckListBox : public CListBox {
 public:
  static constexpr int kRowHeight = 20;
  static constexpr int kCell = 13;

  CCheckListBox(int columns, int maxText);

  int addRow(LPCSTR text);
  int insertRow(int index, LPCSTR text);
  void deleteRow(int index);
  void resetRows();
  int check(int row, int column) const;
  void setCheck(int row, int column, int value);
  int rowCount() const { return int(rows_.size()); }
  void setColumnX(int column, int x);
  int columnX(int column) const { return columns_[size_t(column)]; }
  // The column whose cell spans x, or -1.
  int columnAt(int x) const;
  // A click at x on a row: toggles the cell under it (what the mouse does).
  void clickAt(int row, int x);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  // After a click toggled a cell; the rights list adds what a right needs.
  virtual void onToggled(int row, int column) { (void)row, (void)column; }
  void drawCell(HDC dc, int x, int y, int checked) const;
  int textRight(const RECT& row) const;

  std::vector<std::vector<int>> rows_;
  std::vector<int> columns_;
  int maxText_;
};

// Six rights per row: setting a right sets those it needs, clearing one
// clears those that need it.
class CRightsListBox : public CCheckListBox {
 public:
  CRightsListBox();
  // Applies the rule of the rights to a row after column changed.
  void applyImplications(int row, int column);

 protected:
  void onToggled(int row, int column) override;
};

// Three columns (include subsections, read only, may forward) of the
// subscriptions of a published section.
class CDataListBox : public CCheckListBox {
 public:
  CDataListBox();
};

constexpr UINT kSelectIconTemplateId = 124;

class CIconListBox : public CListBox {
 public:
  static constexpr int kCellSize = 40;
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
};

class CSelectIconDlg : public CSessionDlgBase {
 public:
  enum { kListId = 120 };
  CSelectIconDlg(CWnd* parent, int* iconNumber, CClientSession* session);
  BOOL OnInitDialog() override;
  void OnOK() override;

 protected:
  BOOL OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  int* icon_;
  CIconListBox list_;
};
