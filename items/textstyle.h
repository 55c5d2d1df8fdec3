// The fonts and metrics item rows are drawn with. One instance per kind of
// row, built at start-up from the font preferences and rebuilt when the
// user changes them.
#pragma once

#include "shell/charwidthtable.h"
#include "platform/base/wintypes.h"
#include "platform/mfc/object.h"
#include "items/appearance.h"  // readFontPreference, which the print style reads

enum CTextStyleKind {
  kStylePlain,
  kStyleLink,
  kStylePost,
  kStyleSection,
  kStylePrint,
  kStyleMap,  // the section map's list
  kStyleCount,
};

// How setFont varies the LOGFONT it is given.
enum CFontVariant {
  kFontAsGiven = 0,
  kFontItalic = 1,
  kFontBold = 2,
};

class CTextStyle : public CObject {
 public:
  static constexpr int kFonts = 4;
  // Font 0 normal, 1 author names, 2 bold labels, 3 unused by rows.
  enum { kFontNormal = 0, kFontAuthor = 1, kFontLabel = 2 };

  CTextStyle() = default;
  ~CTextStyle() override;
  CTextStyle(const CTextStyle&) = delete;
  CTextStyle& operator=(const CTextStyle&) = delete;

  // Replaces font index with one made from lf (varied as asked) and measures
  // it on dc (the screen when null). A minimum of 0 changes no metric;
  // otherwise the row metrics follow the new font's height.
  BOOL setFont(const LOGFONT& lf, CFontVariant variant, int index, int minimum, CDC* dc);
  // The row metrics for a font h pixels high against a minimum m (0 leaves
  // them alone): the taller of the two sets the row, the shorter is centred.
  void applyFontHeight(int h, int minimum);
  // Drops the fonts and tables; the metrics stay.
  void clearFonts();

  CFont* font(int index) const { return index >= 0 && index < kFonts ? fonts_[index] : nullptr; }
  const CCharWidthTable* widths(int index) const { return index >= 0 && index < kFonts ? widths_[index] : nullptr; }

  int rowHeight = -1;
  int lineHeight = 3;
  int fontHeight = 0;
  int iconOffset = 0;
  int textOffset = 0;

 private:
  CFont* fonts_[kFonts] = {};
  CCharWidthTable* widths_[kFonts] = {};
};

CTextStyle* textStyle(CTextStyleKind kind);
// Height of one line of attachment chips, set with the posting style.
int attachmentLineHeight();
void setAttachmentLineHeight(int h);

// Links, Track entries, FYIs and marks ("Ref" preference).
void initLinkTextStyle(const LOGFONT& lf);
// Postings, folders, documents, files and revisions ("Message" preference);
// also sets the attachment line height.
void initPostTextStyle(const LOGFONT& lf);
// With create set, builds the style rows use while printing from the
// "Printing" preference against the printer's context; with it clear,
// drops it. FALSE when the fonts could not be made.
BOOL createPrintTextStyle(BOOL create, CDC* printer);
// The print style while one exists, else null.
CTextStyle* printTextStyle();
// Lets go of every style's fonts (at exit).
void releaseTextStyles();

// Colours of the appearance preferences.
struct CRowColours {
  COLORREF name = 0x008000;
  COLORREF newLabel = 0x800000;
  COLORREF normal = 0x000000;
  COLORREF mark = 0x80FFFF;
  COLORREF fyiBackground = 0x80FF80;
};
CRowColours& rowColours();
