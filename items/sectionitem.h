// A section: a nested area of the server with its settings and the user's
// rights in it. Its first child is its postbox, subsections follow.
#pragma once

#include "items/contentitem.h"

class CSectionItem : public CContentItem {
 public:
  // Rights word bits.
  static constexpr WORD kRightRead = 0x02, kRightPost = 0x04, kRightDeleteAny = 0x10, kRightSubsections = 0x40,
                        kRightManage = 0x80;
  // Section flags word bits.
  static constexpr WORD kFlagUserSubsections = 0x0004, kFlagWeb = 0x4000, kFlagWebText = 0x8000;
  static constexpr int kMaxName = 60;
  // listFlags: bit 0 the server announced new content, bit 2 new items were
  // counted below since the last read-state pass.
  static constexpr BYTE kListNewBelow = 0x04;
  // Cells of the section icon strip; a larger icon number is shown as 0.
  static constexpr WORD kSectionIconCount = 16;

  BOOL isPurgeable() const override { return FALSE; }
  BYTE getKind() const override { return kKindSection; }
  void computeLevel() override;
  void setChildCount(WORD count) override { childCount = count; }
  BOOL getChildCount(WORD& count) const override {
    count = childCount;
    return TRUE;
  }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  CString getDisplayTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  CUser* getAuthor() const override { return nullptr; }
  BOOL isValidUnder(const CItem* parent) const override;
  CTextStyle* getTextStyle() const override;
  // The full name: the names of the section and its ancestors below the top
  // item, outermost first, joined with ':'.
  void copyLabel(CString& out) const override;
  int lineHeight() const override;

  WORD iconNumber = 0;
  CString name;
  WORD sectionFlags = 0;
  WORD a = 0, b = 0, c = 0, d = 0;
  WORD rights = 0;
  DWORD p = 0, q = 0, r = 0;
  WORD childCount = 0;
  WORD further = 0;
  BYTE listFlags = 0;
  WORD newTotal = 0;
  DWORD webNumber = 0;
  CString webText;
};
