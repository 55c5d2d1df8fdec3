#include "items/textstyle.h"

namespace {
CTextStyle styles[kStyleCount];
int attachmentLine = 20;
CRowColours colours;
}  // namespace

void CTextStyle::applyFontHeight(int h, int minimum) {
  fontHeight = h;
  if (minimum == 0) return;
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

CTextStyle* textStyle(CTextStyleKind kind) { return &styles[kind < kStyleCount ? kind : kStylePlain]; }
int attachmentLineHeight() { return attachmentLine; }
void setAttachmentLineHeight(int h) { attachmentLine = h; }
CRowColours& rowColours() { return colours; }
