// Items shown in discussion outlines: sections and everything posted under
// a section's postbox.
#pragma once

#include "items/item.h"
#include "items/textstyle.h"

class CDC;

class CContentItem : public CItem {
 public:
  DWORD poolKey() const override { return getId(); }
  void computeLevel() override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  COutlineLine* paintRow(CRowView* view, int x, int& y, UINT flags, COutlineLine* line = nullptr) override;
  int rowHeight(int d, int h, COutlineLine* line) override;
  int minRowHeight(int d, int h, COutlineLine* line) override;

  virtual BOOL canReplyTo() const { return FALSE; }
  // The row's main text.
  virtual CString getLabel() const { return CString(); }
  virtual void copyLabel(CString& out) const { out = getLabel(); }
  virtual CUser* getResponsibleUser() const { return getAuthor(); }
  virtual void setMarkLevel(int level) { setMarkBits(level); }
  virtual int lineHeight() const;
  // The row background: the mark brush for marked items.
  virtual COLORREF getRowBrush(BOOL& has) const;

  // The 11 x 11 new / unread / opened cell at the window's left edge,
  // centred on the row that starts at top.
  void drawStateIcon(CDC* dc, CDC* mem, const CTextStyle* style, int top) const;

  int getLevel() const { return level_; }
  void setLevel(int level) { level_ = BYTE(level); }
  // Adds delta to the level of the item and of every loaded node below it.
  void shiftLevel(int delta);
  DWORD threadDepth() const { return threadDepth_; }

 protected:
  BYTE level_ = 0;
  DWORD threadDepth_ = 0;
};

// The display level of any item: 0 for those that keep none.
int itemLevel(const CItem* item);
