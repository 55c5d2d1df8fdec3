// The decoded picture of an image address, as the cache, the page's image
// elements and the view share it.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "webdoc/dibimage.h"

class ImageLoader : public DibImage {
 public:
  explicit ImageLoader(const Link& link) : DibImage(link) {}
  ~ImageLoader() override;

  // Converts the rows decoded since the last call into the screen bitmap;
  // TRUE when it selected its palette into dc for that.
  BOOL prepareForScreen(CDC* dc);
  HBITMAP screenBitmap() const { return screen_; }
  CPalette* palette() { return paletteMade_ ? &palette_ : nullptr; }

  // The part of the picture already converted for the screen.
  RECT converted{0, 0, 0, 0};

  // Whether any picture has selected its palette yet: the first one in the
  // process is a foreground palette, every later one a background palette.
  static bool firstPaletteRealised;

 protected:
  // A later picture of the stream brings its own size and colours: the
  // screen form and the palette are made anew from it.
  void bitmapReplaced() override;

 private:
  HBITMAP screen_ = nullptr;
  CPalette palette_;
  bool paletteMade_ = false;
};
