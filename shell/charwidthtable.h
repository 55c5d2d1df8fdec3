// The 256 character widths and the height of one font, so that rows can be
// laid out and wrapped without asking the device for every piece of text.
#pragma once

#include "platform/mfc/afxgdi.h"

class CCharWidthTable : public CObject {
 public:
  // Measures the font on dc (a screen context when null). Widths above 255
  // are held at 255.
  BOOL build(CFont* font, CDC* dc);

  int height() const { return height_; }
  int charWidth(BYTE c) const { return widths_[c]; }
  int textWidth(LPCSTR text, int count) const;
  // How many characters of text (count long) fit in width pixels: a piece
  // ends after the last blank that fits, at a carriage return or at the end
  // of the text; a single word wider than the room is cut where it stops
  // fitting. The piece's width comes back in outWidth.
  int breakLine(LPCSTR text, int count, int width, int& outWidth) const;

 private:
  BYTE widths_[256] = {};
  int height_ = 0;
};
