/*
 * Keeps one picture as a single global memory block holding a header, a colour table and pixel
 * rows, the bottom row first. create makes the block and leaves it locked, so bits_ can point into
 * it until freeBitmap. storeRow and storeSpan then copy pixels in, mark the row present and grow
 * both the valid and the pending rectangle. restart reuses the same block for another picture of
 * equal size.
 */
#include "webdoc/dibimage.h"

#include <cstring>

#include "platform/base/kernel.h"

DibImage::~DibImage() { freeBitmap(); }

void DibImage::freeBitmap() {
  if (dib_) {
    GlobalUnlock(dib_);
    GlobalFree(dib_);
  }
  dib_ = nullptr;
  bits_ = nullptr;
  width_ = height_ = 0;
  bitCount_ = 0;
  colourTableSize_ = rowSize_ = 0;
  present_.clear();
  valid = pending = RECT{0, 0, 0, 0};
}

RECT DibImage::pictureRect() const { return dib_ ? RECT{0, 0, width_, height_} : RECT{0, 0, 0, 0}; }

// The checks and the allocation come before the earlier bitmap is freed, so both blocks exist for
// a moment.
BOOL DibImage::create(LONG width, LONG height, int bits, const std::vector<PaletteColour>* palette) {
  // A bitmap that cannot be made leaves the earlier one as it was.
  if (width <= 0 || height <= 0) return FALSE;
  DibInfoHeader header = dibMakeHeader(width, height, bits);
  size_t rowSize = dibRowSize(width, header.bitCount);
  // The depth comes from the header, not from the argument: 8 bits give 256 colours and a
  // 1024-byte table, 24 bits give none.
  int colours = header.bitCount <= 8 ? 1 << header.bitCount : 0;
  size_t tableSize = (size_t)colours * 4;
  // Dividing the limit by the height avoids a product that could overflow. The limit covers the
  // rows alone, not the header or table.
  if (rowSize == 0 || rowSize > maxBytes / (size_t)height) return FALSE;
  size_t total = sizeof header + tableSize + rowSize * (size_t)height;
  // GHND zeroes the block, so table entries past the end of a short palette stay black.
  HGLOBAL mem = GlobalAlloc(GHND, total);
  if (!mem) return FALSE;
  BYTE* block = static_cast<BYTE*>(GlobalLock(mem));
  if (!block) {
    GlobalFree(mem);
    return FALSE;
  }
  // The hook runs while the earlier size and pixels can still be read.
  if (dib_) bitmapReplaced();
  freeBitmap();
  memcpy(block, &header, sizeof header);
  std::vector<PaletteColour> screen;
  if (palette == nullptr) {
    screen = systemPaletteColours();
    palette = &screen;
  }
  BYTE* table = block + sizeof header;
  for (int i = 0; i < colours && i < (int)palette->size(); ++i) {
    table[i * 4] = (*palette)[i].blue;
    table[i * 4 + 1] = (*palette)[i].green;
    table[i * 4 + 2] = (*palette)[i].red;
    table[i * 4 + 3] = 0;
  }
  dib_ = mem;
  bits_ = block + sizeof header + tableSize;
  width_ = width;
  height_ = height;
  bitCount_ = header.bitCount;
  colourTableSize_ = tableSize;
  rowSize_ = rowSize;
  present_.assign((size_t)height, false);
  return TRUE;
}

void DibImage::restart(const std::vector<PaletteColour>& palette) {
  if (!dib_) return;
  bitmapReplaced();
  // The table ends where the pixels begin, so it is found by stepping back from bits_.
  BYTE* table = bits_ - colourTableSize_;
  memset(table, 0, colourTableSize_);
  for (size_t i = 0; i < colourTableSize_ / 4 && i < palette.size(); ++i) {
    table[i * 4] = palette[i].blue;
    table[i * 4 + 1] = palette[i].green;
    table[i * 4 + 2] = palette[i].red;
  }
  present_.assign((size_t)height_, false);
  valid = pending = RECT{0, 0, 0, 0};
}

SIZE DibImage::size() const { return dib_ ? SIZE{width_, height_} : SIZE{0, 0}; }

BYTE* DibImage::pixelAddress(LONG row, LONG column) {
  if (!dib_ || row < 0 || row >= height_ || column < 0 || column >= width_) return nullptr;
  // With 10 rows, row 0 lies in stored row 9. Below 8 bits this is the byte holding the pixel: at
  // 4 bits, column 5 gives byte 2.
  return bits_ + rowSize_ * (size_t)(height_ - row - 1) + (size_t)column * (size_t)bitCount_ / 8;
}

void DibImage::storeRow(LONG row, const BYTE* source) {
  if (!dib_ || !source || row < 0 || row >= height_) return;
  // The source must supply rowSize_ bytes, including any padding at the row's end.
  memcpy(bits_ + rowSize_ * (size_t)(height_ - row - 1), source, rowSize_);
  present_[(size_t)row] = true;
  RECT r{0, row, width_, row + 1};
  addRect(valid, r);
  addRect(pending, r);
}

void DibImage::storeSpan(LONG row, LONG column, const BYTE* source, LONG count) {
  if (!dib_ || !source || row < 0 || row >= height_ || column < 0 || column >= width_ || count <= 0) return;
  if (count > width_ - column) count = width_ - column;
  size_t bytesPerPixel = (size_t)bitCount_ / 8;
  // Depths below 8 bits have no whole byte per pixel, so such spans are ignored.
  if (bytesPerPixel == 0) return;
  memcpy(bits_ + rowSize_ * (size_t)(height_ - row - 1) + (size_t)column * bytesPerPixel, source,
         (size_t)count * bytesPerPixel);
  // One span is enough to make the whole row count as present.
  present_[(size_t)row] = true;
  RECT r{column, row, column + count, row + 1};
  addRect(valid, r);
  addRect(pending, r);
}

bool DibImage::rowPresent(LONG row) const { return row >= 0 && row < height_ && present_[(size_t)row]; }

std::vector<PaletteColour> DibImage::paletteColours() const {
  if (!dib_) return {};
  size_t total = sizeof(DibInfoHeader) + colourTableSize_ + rowSize_ * (size_t)height_;
  std::vector<PaletteColour> colours = DibView(GlobalLock(dib_), total).paletteColours();
  // This undoes only the lock taken here; the one from create remains, so bits_ stays usable.
  GlobalUnlock(dib_);
  return colours;
}
