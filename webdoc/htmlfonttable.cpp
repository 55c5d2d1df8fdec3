/*
 * Makes the fonts that page text is measured and painted with, each on first use, and keeps it
 * with its width table. prepare should run before fontFor, because font heights come from the
 * resolution it reads; until then 96 pixels per inch holds. The brush handle marks the table as
 * prepared.
 */
#include "webdoc/htmlfonttable.h"

#include <cstring>

HtmlFontTable globalFontTable;
HtmlFontTable* currentFontTable = &globalFontTable;

namespace {

struct Face {
  const char* name;
  int points;
};

// By style index: headings 1, 2 and 3-6, body text, fixed-pitch text.
const Face faces[5] = {
    {"Times New Roman", 24}, {"Times New Roman", 18}, {"MS Sans Serif", 14}, {"MS Sans Serif", 10}, {"Courier New", 10},
};

}  // namespace

void HtmlFontTable::prepare(CDC* dc) {
  if (background_.GetSafeHandle()) return;
  background_.CreateSysColorBrush(COLOR_BTNFACE);
  if (dc) {
    pixelsPerInch_ = dc->GetDeviceCaps(LOGPIXELSY);
  } else {
    HDC screen = ::GetDC(nullptr);
    pixelsPerInch_ = ::GetDeviceCaps(screen, LOGPIXELSY);
    ::ReleaseDC(nullptr, screen);
  }
  if (pixelsPerInch_ <= 0) pixelsPerInch_ = 96;
  linkColour_ = RGB(0, 0, 255);
}

HtmlFontEntry& HtmlFontTable::fontFor(const TextStyle& style) {
  // An index outside 0 to 4 falls back to body text, so the highest slot is 4 * 8 + 7 = 39, the
  // last of the 40.
  int index = style.index < 0 || style.index > 4 ? TextStyle::body : style.index;
  HtmlFontEntry& entry = entries_[index * 8 + (style.flags & 7)];
  if (entry.created) return entry;
  // Fonts made before a change of resolution stay as they were.
  LOGFONT lf{};
  // A point is 1/72 inch: at 96 pixels per inch 10 points give -13 and 24 give -32.
  lf.lfHeight = -(faces[index].points * pixelsPerInch_ / 72);
  lf.lfWeight = style.flags & TextStyle::bold ? 700 : 400;
  lf.lfItalic = style.flags & TextStyle::italic ? 1 : 0;
  lf.lfUnderline = style.flags & TextStyle::underline ? 1 : 0;
  strncpy(lf.lfFaceName, faces[index].name, sizeof lf.lfFaceName - 1);
  entry.font.CreateFontIndirect(&lf);
  entry.widths.build(&entry.font, nullptr);
  entry.logicalHeight = lf.lfHeight;
  entry.created = 1;
  return entry;
}
