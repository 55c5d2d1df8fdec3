/*
 * Keeps a device bitmap and a palette for a decoded picture and renews the bitmap at paint time,
 * only when newly decoded rows are pending.
 */
#include "webdoc/imageloader.h"

#include "shell/dibbitmap.h"

bool ImageLoader::firstPaletteRealised = false;

ImageLoader::~ImageLoader() {
  if (screen_) DeleteObject(screen_);
}

void ImageLoader::bitmapReplaced() {
  if (screen_) DeleteObject(screen_);
  screen_ = nullptr;
  converted = RECT{0, 0, 0, 0};
  if (paletteMade_) palette_.DeleteObject();
  paletteMade_ = false;
}

BOOL ImageLoader::prepareForScreen(CDC* dc) {
  if (isRectEmpty(pending) || !handle()) return FALSE;
  if (!paletteMade_) paletteMade_ = createDibPalette(handle(), &palette_) != FALSE;
  if (paletteMade_ && dc) {
    dc->SelectPalette(&palette_, firstPaletteRealised ? TRUE : FALSE);
    firstPaletteRealised = true;
    dc->RealizePalette();
  }
  // The bitmap is made anew from the whole DIB, while converted grows only by pending.
  if (screen_) DeleteObject(screen_);
  screen_ = createBitmapFromDib(handle(), paletteMade_ ? (HPALETTE)palette_.GetSafeHandle() : nullptr);
  addRect(converted, pending);
  pending = RECT{0, 0, 0, 0};
  return paletteMade_ && dc;
}
