// What the HTML view paints text with: one font per text style and style
// bits with its measured widths, the page's background brush and the link
// colour. One global table lives for the run; the view reaches it through
// the current-table pointer, which points at the global one whenever a view
// is made and again when a printout ends.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "shell/charwidthtable.h"
#include "webdoc/docelement.h"

struct HtmlFontEntry {
  CFont font;
  CCharWidthTable widths;
  int created = 0;
  // The logical height the font was made with (negative: character height).
  LONG logicalHeight = 0;
};

class HtmlFontTable {
 public:
  static constexpr int entryCount = 40;

  // Only the first call does anything: the brush of button faces, the
  // screen's (or dc's) pixels per inch and the link colour.
  void prepare(CDC* dc);
  // The entry of the style's index and bits, its font made on first use.
  HtmlFontEntry& fontFor(const TextStyle& style);
  static int entryIndex(const TextStyle& style) { return (style.index & 7) * 8 + (style.flags & 7); }

  CBrush& background() { return background_; }
  COLORREF linkColour() const { return linkColour_; }
  int pixelsPerInch() const { return pixelsPerInch_; }

 private:
  CBrush background_;
  COLORREF linkColour_ = RGB(0, 0, 255);
  int pixelsPerInch_ = 96;
  HtmlFontEntry entries_[entryCount];
};

extern HtmlFontTable globalFontTable;
extern HtmlFontTable* currentFontTable;
