// The fonts and metrics item rows are drawn with. One instance per kind of
// row, built at start-up from the font preferences.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/mfc/object.h"

enum CTextStyleKind {
  kStylePlain,
  kStyleLink,
  kStylePost,
  kStyleSection,
  kStylePrint,
  kStyleCount,
};

class CTextStyle : public CObject {
 public:
  CTextStyle() = default;

  // The row metrics for a font h pixels high against a minimum m (0 leaves
  // them alone): the taller of the two sets the row, the shorter is centred.
  void applyFontHeight(int h, int minimum);

  int rowHeight = -1;
  int lineHeight = 3;
  int fontHeight = 0;
  int iconOffset = 0;
  int textOffset = 0;
};

CTextStyle* textStyle(CTextStyleKind kind);
// Height of one line of attachment chips, set with the posting style.
int attachmentLineHeight();
void setAttachmentLineHeight(int h);

// Colours of the appearance preferences.
struct CRowColours {
  COLORREF name = 0x008000;
  COLORREF newLabel = 0x800000;
  COLORREF normal = 0x000000;
  COLORREF mark = 0x80FFFF;
  COLORREF fyiBackground = 0x80FF80;
};
CRowColours& rowColours();
