// Posted items: the rows of a section's postings, painted as posting rows.
#pragma once

#include "items/contentitem.h"

class CPostItem : public CContentItem {
 public:
  CTextStyle* getTextStyle() const override { return textStyle(kStylePost); }
  COutlineLine* paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line = nullptr) override;
  int rowHeight(int d, int h, COutlineLine* line) override;
  int minRowHeight(int d, int h, COutlineLine* line) override;

  virtual BOOL hasAttachments() const { return FALSE; }
  virtual CItem* getAttachment(int index) const { return nullptr; }
  virtual BOOL usesStyleFonts() const { return TRUE; }
  // The author column: the formatted name followed by ": " (nothing for a
  // row without an author).
  virtual void authorText(CString& text) const {
    if (!text.IsEmpty()) text += ": ";
  }
  virtual CString getText() const { return CString(); }
  virtual CString getSubject() const { return CString(); }
  // A colour of the label that overrides the usual ones.
  virtual BOOL getLabelColour(COLORREF& colour) const { return FALSE; }
  virtual COLORREF getTextColor() const {
    return isUnread() ? rowColours().newLabel : rowColours().normal;
  }
  // An extra column at the right end of the row.
  virtual int measureExtra(CRowView* view, COutlineLine* line, int width) { return 0; }
  virtual void paintExtraColumn(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) {}
  // The connector lines of a reply row.
  virtual void paintExtra(CRowView* view, COutlineLine* line, int x, const RECT& rect, UINT flags) {}
};
