/*
 * Holds one shared style per kind, each owning its fonts and their width tables, and derives the
 * row metrics from font heights. The init functions fill a style through setFont, and painting
 * then looks it up with textStyle. The print style is built for a printer context and handed out
 * only while complete.
 */
#include "items/textstyle.h"

namespace {
// Made on first use and never destroyed by the run time: the fonts must go
// before the drawing platform does, which releaseTextStyles sees to.
CTextStyle** styleTable() {
  static CTextStyle** table = [] {
    auto** t = new CTextStyle*[kStyleCount];
    for (int i = 0; i < kStyleCount; ++i) t[i] = new CTextStyle;
    return t;
  }();
  return table;
}
bool printStyleMade = false;
int attachmentLine = 20;
CRowColours colours;

// Font 0 sets the row; the author and label fonts follow it.
BOOL buildStyle(CTextStyle* style, const LOGFONT& lf, CFontVariant authorVariant, int minimum0, int minimumRest,
                CDC* dc) {
  BOOL ok = style->setFont(lf, kFontAsGiven, CTextStyle::kFontNormal, minimum0, dc);
  // The call stands before && so that a failed font does not keep the later ones from being made.
  ok = style->setFont(lf, authorVariant, CTextStyle::kFontAuthor, minimumRest, dc) && ok;
  ok = style->setFont(lf, kFontBold, CTextStyle::kFontLabel, minimumRest, dc) && ok;
  return ok;
}
}  // namespace

CTextStyle::~CTextStyle() { clearFonts(); }

void CTextStyle::clearFonts() {
  for (int i = 0; i < kFonts; ++i) {
    delete fonts_[i];
    fonts_[i] = nullptr;
    delete widths_[i];
    widths_[i] = nullptr;
  }
}

BOOL CTextStyle::setFont(const LOGFONT& lf, CFontVariant variant, int index, int minimum, CDC* dc) {
  if (index < 0 || index >= kFonts) return FALSE;
  // The old font goes before the new one is tried, so on failure the slot stays empty while the
  // metrics keep their former values.
  delete fonts_[index];
  fonts_[index] = nullptr;
  delete widths_[index];
  widths_[index] = nullptr;

  LOGFONT varied = lf;
  if (variant == kFontItalic) varied.lfItalic = TRUE;
  if (variant == kFontBold) varied.lfWeight = FW_BOLD;
  auto* font = new CFont;
  auto* table = new CCharWidthTable;
  if (!font->CreateFontIndirect(&varied) || !table->build(font, dc)) {
    delete font;
    delete table;
    return FALSE;
  }
  fonts_[index] = font;
  widths_[index] = table;
  applyFontHeight(table->height(), minimum);
  return TRUE;
}

void CTextStyle::applyFontHeight(int h, int minimum) {
  // A minimum of 0 marks a font that must not change the row metrics, as with the author and label
  // fonts in buildStyle.
  if (minimum == 0) return;
  fontHeight = h;
  // The smaller of text and icon is centred in the row. With a minimum of 14, height 11 gives row
  // 14 and textOffset 1; height 20 gives row 20 and iconOffset 3.
  if (h < minimum) {
    rowHeight = minimum;
    iconOffset = 0;
    textOffset = (minimum - h) / 2;
  } else {
    rowHeight = h;
    textOffset = 0;
    iconOffset = (h - minimum) / 2;
  }
  lineHeight = rowHeight + 4;
}

CTextStyle* textStyle(CTextStyleKind kind) {
  return styleTable()[kind >= 0 && kind < kStyleCount ? kind : kStylePlain];
}
int attachmentLineHeight() { return attachmentLine; }
void setAttachmentLineHeight(int h) { attachmentLine = h; }
CRowColours& rowColours() { return colours; }

void initLinkTextStyle(const LOGFONT& lf) { buildStyle(textStyle(kStyleLink), lf, kFontAsGiven, 14, 0, nullptr); }

void initPostTextStyle(const LOGFONT& lf) {
  CTextStyle* style = textStyle(kStylePost);
  buildStyle(style, lf, kFontAsGiven, 14, 0, nullptr);
  // A font one pixel over 14 still has iconOffset 0, so the line stays at 20; height 18 gives 24.
  setAttachmentLineHeight((style->iconOffset != 0 ? style->fontHeight : 14) + 6);
}

BOOL createPrintTextStyle(BOOL create, CDC* printer) {
  CTextStyle* style = textStyle(kStylePrint);
  style->clearFonts();
  printStyleMade = false;
  if (!create) return TRUE;
  LOGFONT lf;
  readFontPreference(lf, "Printing", "Times New Roman", 12, FW_NORMAL);
  BOOL ok = style->setFont(lf, kFontAsGiven, CTextStyle::kFontNormal, 14, printer);
  ok = style->setFont(lf, kFontItalic, CTextStyle::kFontAuthor, 14, printer) && ok;
  // All three print fonts pass a minimum, so the last one made sets the row metrics.
  ok = style->setFont(lf, kFontBold, CTextStyle::kFontLabel, 14, printer) && ok;
  printStyleMade = ok != FALSE;
  return ok;
}

CTextStyle* printTextStyle() { return printStyleMade ? textStyle(kStylePrint) : nullptr; }

void releaseTextStyles() {
  // The style objects stay, so pointers from textStyle remain valid but have no fonts until
  // setFont runs again.
  for (int i = 0; i < kStyleCount; ++i) styleTable()[i]->clearFonts();
  printStyleMade = false;
}
