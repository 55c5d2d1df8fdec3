#include "shell/dibbitmap.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/winuser.h"
#include "shell/dib.h"

ImagePaletteState imagePalette;

namespace {

// A packed DIB locked for reading; unlocked when it goes.
class LockedDib {
 public:
  explicit LockedDib(HGLOBAL h) : h_(h) {
    if (!h_) return;
    data_ = GlobalLock(h_);
    size_ = data_ ? GlobalSize(h_) : 0;
  }
  ~LockedDib() {
    if (data_) GlobalUnlock(h_);
  }
  LockedDib(const LockedDib&) = delete;
  LockedDib& operator=(const LockedDib&) = delete;
  const void* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  HGLOBAL h_;
  void* data_ = nullptr;
  size_t size_ = 0;
};

// The screen context with a palette selected (and realised) for as long as
// it lives.
class ScreenWithPalette {
 public:
  ScreenWithPalette(HPALETTE palette, BOOL background) : dc_(GetDC(nullptr)) {
    if (dc_ && palette) {
      old_ = SelectPalette(dc_, palette, background);
      RealizePalette(dc_);
    }
  }
  ~ScreenWithPalette() {
    if (!dc_) return;
    if (old_) SelectPalette(dc_, old_, TRUE);
    ReleaseDC(nullptr, dc_);
  }
  ScreenWithPalette(const ScreenWithPalette&) = delete;
  ScreenWithPalette& operator=(const ScreenWithPalette&) = delete;
  HDC dc() const { return dc_; }

 private:
  HDC dc_;
  HPALETTE old_ = nullptr;
};

// Rows the screen can take as they are: one plane, a bit count of the
// format, no compression. A header that asks for anything else (a bit
// count of 0 has no rows at all) makes nothing.
bool plainRows(const void* dib, const DibView& view) {
  if (!view.valid()) return false;
  DWORD size;
  memcpy(&size, dib, 4);
  bool info = size == sizeof(DibInfoHeader);
  switch (view.bits()) {
    case 1: case 4: case 8: case 24: break;
    case 16: case 32: if (info) break; return false;  // core headers know only the four above
    default: return false;
  }
  if (!info) {
    DibCoreHeader h;
    memcpy(&h, dib, sizeof h);
    return h.planes == 1;
  }
  DibInfoHeader h;
  memcpy(&h, dib, sizeof h);
  return h.planes == 1 && h.compression == 0;
}

}  // namespace

HBITMAP createBitmapFromDib(HGLOBAL dib, HPALETTE palette) {
  LockedDib locked(dib);
  if (!locked.data()) return nullptr;
  DibView view(locked.data(), locked.size());
  // Only plain rows: the view has checked that they all lie in the block.
  if (!plainRows(locked.data(), view)) return nullptr;
  if (view.width() <= 0 || view.height() <= 0) return nullptr;  // nothing to make
  ScreenWithPalette screen(palette, FALSE);
  if (!screen.dc()) return nullptr;
  auto* info = static_cast<const BITMAPINFO*>(locked.data());
  HBITMAP bitmap = CreateDIBitmap(screen.dc(), &info->bmiHeader, CBM_INIT, view.bitsPointer(), info,
                                  DIB_RGB_COLORS);
  if (!bitmap) MessageBoxA(GetFocus(), "Error creating Device Dependent Bitmap", nullptr, MB_ICONSTOP);
  return bitmap;
}

HGLOBAL createDibFromBitmap(HBITMAP bitmap, HPALETTE palette) {
  BITMAP bm;
  if (!bitmap || GetObjectA(bitmap, sizeof bm, &bm) != int(sizeof bm)) return nullptr;
  if (bm.bmWidth <= 0 || bm.bmHeight <= 0) return nullptr;
  DibInfoHeader header = dibMakeHeader(bm.bmWidth, bm.bmHeight, bm.bmPlanes * bm.bmBitsPixel);
  size_t rowSize = dibRowSize(header.width, header.bitCount);
  if (rowSize == 0 || rowSize > kDibMaxBytes / size_t(bm.bmHeight)) return nullptr;
  size_t colours = header.bitCount <= 8 ? size_t(1) << header.bitCount : 0;
  size_t image = rowSize * size_t(bm.bmHeight);
  size_t tableSize = colours * sizeof(RGBQUAD);
  HGLOBAL dib = GlobalAlloc(GHND, sizeof header + tableSize + image);
  auto* block = dib ? static_cast<BYTE*>(GlobalLock(dib)) : nullptr;
  if (!block) {
    if (dib) GlobalFree(dib);
    return nullptr;
  }
  memcpy(block, &header, sizeof header);
  int lines = 0;
  {
    ScreenWithPalette screen(palette, FALSE);
    if (screen.dc())
      lines = GetDIBits(screen.dc(), bitmap, 0, UINT(bm.bmHeight), block + sizeof header + tableSize,
                        reinterpret_cast<BITMAPINFO*>(block), DIB_RGB_COLORS);
  }
  // What GetDIBits wrote back must still be the header the block was made for.
  memcpy(block, &header, sizeof header);
  GlobalUnlock(dib);
  if (lines <= 0) {
    GlobalFree(dib);
    return nullptr;
  }
  return dib;
}

BOOL createDibPalette(HGLOBAL dib, CPalette* palette) {
  if (!palette) return FALSE;
  std::vector<PaletteColour> colours;
  {
    LockedDib locked(dib);
    if (!locked.data()) return FALSE;
    colours = DibView(locked.data(), locked.size()).paletteColours();
  }
  if (colours.empty()) return FALSE;
  std::vector<BYTE> buffer(sizeof(LOGPALETTE) + colours.size() * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buffer.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = WORD(colours.size());
  auto* entries = reinterpret_cast<PALETTEENTRY*>(buffer.data() + offsetof(LOGPALETTE, palPalEntry));
  for (size_t i = 0; i < colours.size(); ++i)
    entries[i] = PALETTEENTRY{colours[i].red, colours[i].green, colours[i].blue, 0};
  palette->DeleteObject();
  return palette->CreatePalette(lp);
}

const BYTE* dibBitsPointer(const void* dib, size_t size) { return DibView(dib, size).bitsPointer(); }

BOOL dibHasPlainRows(const void* dib, size_t size) { return plainRows(dib, DibView(dib, size)); }
