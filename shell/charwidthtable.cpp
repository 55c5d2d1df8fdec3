/*
 * Holds one font's widths so that text can be measured and wrapped by adding table entries; until
 * build succeeds, each width is 0.
 */
#include "shell/charwidthtable.h"

BOOL CCharWidthTable::build(CFont* font, CDC* dc) {
  CDC screen;
  if (!dc) {
    if (!screen.CreateCompatibleDC(nullptr)) return FALSE;
    dc = &screen;
  }
  // A null font measures whatever dc already has selected, and nothing is put back then.
  CFont* old = font ? dc->SelectObject(font) : nullptr;
  int widths[256];
  BOOL ok = dc->GetCharWidth(0, 255, widths);
  TEXTMETRIC tm{};
  ok = ok && dc->GetTextMetrics(&tm);
  if (old) dc->SelectObject(old);
  if (!ok) return FALSE;
  for (int i = 0; i < 256; ++i) widths_[i] = BYTE(widths[i] < 0 ? 0 : widths[i] > 255 ? 255 : widths[i]);
  height_ = tm.tmHeight;
  return TRUE;
}

int CCharWidthTable::textWidth(LPCSTR text, int count) const {
  int w = 0;
  for (int i = 0; i < count; ++i) w += widths_[BYTE(text[i])];
  return w;
}

int CCharWidthTable::breakLine(LPCSTR text, int count, int width, int& outWidth) const {
  int w = 0, lastBlank = -1, widthAtBlank = 0;
  for (int i = 0; i < count; ++i) {
    const BYTE c = BYTE(text[i]);
    if (c == '\r') {
      outWidth = w;
      return i;
    }
    const int next = w + widths_[c];
    if (next > width) {
      // The blank counts in the piece: with 5-pixel characters and 30 pixels of room, "abc defg"
      // gives 4 characters and a width of 20.
      if (lastBlank >= 0) {
        outWidth = widthAtBlank;
        return lastBlank + 1;
      }
      outWidth = w;
      return i;
    }
    w = next;
    if (c == ' ') {
      lastBlank = i;
      widthAtBlank = w;
    }
  }
  outWidth = w;
  return count;
}
