// The line objects an item's row painting hands to its outline window: where
// the row lies, and the row's own layout that clicks and the cursor ask
// about later.
#pragma once

#include "items/itemref.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/geometry.h"

// What a hit test found on a row.
enum CRowHit {
  kHitNothing = 0,
  kHitAuthor = 1,
  kHitSummaryMarker = 2,
  kHitFilePart = 3,
};

class COutlineLine : public CObject {
 public:
  explicit COutlineLine(CItem* item = nullptr) : item(item) {}

  // Moves the line (and whatever positions it keeps) by dy.
  virtual void shift(int dy) { top += dy; }
  // What lies under the point (client coordinates); handled tells whether
  // the click was on an active part.
  virtual int hitTest(int x, int y, BOOL& handled) const {
    handled = FALSE;
    return kHitNothing;
  }
  // The row can show more text than it does.
  virtual BOOL hasSummaryMarker() const { return FALSE; }

  CItemRef item;
  int top = 0;
  int right = 0;
  int height = 0;
};

// A row that shows an author name: a click on the name asks for the
// author's record.
class CAuthorLine : public COutlineLine {
 public:
  using COutlineLine::COutlineLine;
  void shift(int dy) override {
    COutlineLine::shift(dy);
    authorRect.OffsetRect(0, dy);
  }
  int hitTest(int x, int y, BOOL& handled) const override;

  CRect authorRect;
};

// A posting row: label, author, first line or full text, attachments.
class CPostLine : public CAuthorLine {
 public:
  static constexpr int kNoMarker = 0x7FFF;
  // fileFlags bits.
  static constexpr int kFileRectValid = 0x01, kFileClickTaken = 0x02;

  using CAuthorLine::CAuthorLine;
  void shift(int dy) override {
    CAuthorLine::shift(dy);
    marker.y += dy;
    fileRect.OffsetRect(0, dy);
  }
  int hitTest(int x, int y, BOOL& handled) const override;
  BOOL hasSummaryMarker() const override { return marker.x != kNoMarker; }

  // Lower left corner of the marker, on the first line's baseline.
  CPoint marker{kNoMarker, 0};
  CRect fileRect;
  int fileFlags = 0;
  // The width the full text was last wrapped to; -1 before it ever was.
  int fullTextWidth = -1;
  // The length of the text then: the rest of a long text may come later.
  int fullTextLength = -1;
  // The wrapped full text, and the (offset, length) pairs to highlight.
  CWordArray lineStarts;
  CWordArray lineLengths;
  CWordArray highlights;
};

// Items whose slot word shares a bit with the mask: an outline keeps one for
// the rows that show their full text.
class CItemFilter {
 public:
  explicit CItemFilter(DWORD mask = 0) : mask_(mask) {}
  BOOL matches(const CItem* item) const;
  DWORD mask() const { return mask_; }
  void setMask(DWORD mask) { mask_ = mask; }

 private:
  DWORD mask_;
};
