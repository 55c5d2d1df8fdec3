/*
 * Computes sizes and headers for device-independent bitmaps, reads existing bitmap blocks, and
 * joins or cuts rectangles. DibView checks that header, colour table and pixel rows lie inside the
 * block before it sets valid_, and paletteColours reads the table only after that. The view keeps
 * a pointer to the block instead of a copy, so the block must outlive it.
 */
#include "shell/dib.h"

#include <cstring>

// Rounds up to the next depth in use here, but anything above 8 becomes 24, including 32.
WORD dibRoundBits(int bits) {
  if (bits < 2) return 1;
  if (bits < 5) return 4;
  if (bits < 9) return 8;
  return 24;
}

size_t dibRowSize(LONG width, int bits) {
  if (width <= 0 || bits <= 0) return 0;
  unsigned long long bitsPerRow = (unsigned long long)width * (unsigned)bits;
  // Rows are padded to whole 32-bit units: 10 pixels at 24 bits are 240 bits, rounded to 256, so
  // 32 bytes. The 64-bit product keeps wide rows from overflowing.
  return (size_t)(((bitsPerRow + 31) & ~31ull) / 8);
}

DibInfoHeader dibMakeHeader(LONG width, LONG height, int bits) {
  DibInfoHeader h;
  memset(&h, 0, sizeof h);
  h.size = sizeof h;
  h.width = width;
  h.height = height;
  h.planes = 1;
  h.bitCount = dibRoundBits(bits);
  // Uses the rounded depth, not the one asked for, so the size agrees with bitCount.
  h.imageSize = (DWORD)(dibRowSize(width, h.bitCount) * (size_t)(height > 0 ? height : 0));
  return h;
}

namespace {

int defaultColours(int bits) {
  switch (bits) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

}  // namespace

DibView::DibView(const void* block, size_t blockSize) : base_(static_cast<const BYTE*>(block)) {
  if (block == nullptr || blockSize < 4) return;
  DWORD size;
  // Copied out because the block need not be aligned for a DWORD. This first field tells the two
  // header kinds apart.
  memcpy(&size, block, 4);
  size_t entry;
  if (size == sizeof(DibInfoHeader) && blockSize >= size) {
    DibInfoHeader h;
    memcpy(&h, block, sizeof h);
    width_ = h.width;
    height_ = h.height;
    bits_ = h.bitCount;
    // 257 stands for any count that is too large; the check below refuses it, and the cast to int
    // cannot overflow.
    colours_ = h.coloursUsed ? (int)(h.coloursUsed > 256 ? 257 : h.coloursUsed) : defaultColours(bits_);
    entry = 4;
  } else if (size == sizeof(DibCoreHeader) && blockSize >= size) {
    DibCoreHeader h;
    memcpy(&h, block, sizeof h);
    width_ = h.width;
    height_ = h.height;
    bits_ = h.bitCount;
    colours_ = defaultColours(bits_);
    entry = 3;
  } else {
    return;
  }
  headerSize_ = size;
  tableSize_ = (size_t)colours_ * entry;
  // Keeps a negative height from turning into a huge count; the check refuses it anyway. That
  // check divides the remaining space by rows, since a product could overflow, and subtracts only
  // after header and table are known to fit.
  size_t rows = height_ < 0 ? 0 : (size_t)height_;
  // Everything the readers hand out must lie inside the block.
  bool fits = width_ >= 0 && height_ >= 0 && colours_ <= 256 && headerSize_ + tableSize_ <= blockSize &&
              (rows == 0 || dibRowSize(width_, bits_) <= (blockSize - headerSize_ - tableSize_) / rows);
  if (!fits) {
    width_ = height_ = bits_ = colours_ = 0;
    tableSize_ = 0;
    return;
  }
  valid_ = true;
}

std::vector<PaletteColour> DibView::paletteColours() const {
  std::vector<PaletteColour> out;
  if (!valid_) return out;
  const BYTE* table = base_ + headerSize_;
  size_t entry = headerSize_ == sizeof(DibInfoHeader) ? 4 : 3;
  for (int i = 0; i < colours_; ++i) {
    const BYTE* q = table + (size_t)i * entry;
    // The table stores blue, green, red, so the bytes are reversed; the older header's entries
    // have no fourth byte.
    out.push_back(PaletteColour{q[2], q[1], q[0], 0});
  }
  return out;
}

std::vector<PaletteColour> systemPaletteColours() {
  static const PaletteColour low[10] = {
      {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
      {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0}};
  static const PaletteColour high[10] = {
      {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
      {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0}};
  // The fixed colours fill entries 0 to 9 and 246 to 255; those between stay black.
  std::vector<PaletteColour> out(256, PaletteColour{0, 0, 0, 0});
  for (int i = 0; i < 10; ++i) {
    out[i] = low[i];
    out[246 + i] = high[i];
  }
  return out;
}

bool isRectEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void addRect(RECT& target, const RECT& added) {
  if (isRectEmpty(added)) return;
  // An empty target is replaced, so its old coordinates do not stretch the result.
  if (isRectEmpty(target)) {
    target = added;
    return;
  }
  if (added.left < target.left) target.left = added.left;
  if (added.top < target.top) target.top = added.top;
  if (added.right > target.right) target.right = added.right;
  if (added.bottom > target.bottom) target.bottom = added.bottom;
}

void removeRect(RECT& target, const RECT& removed) {
  if (isRectEmpty(target) || isRectEmpty(removed)) return;
  // As the system's subtraction: only a cut that takes a whole side strip
  // (or everything) changes the rectangle.
  bool coversX = removed.left <= target.left && removed.right >= target.right;
  bool coversY = removed.top <= target.top && removed.bottom >= target.bottom;
  if (coversX && coversY) {
    target = RECT{0, 0, 0, 0};
  } else if (coversX) {
    // The second condition ignores a cut lying wholly above the target, which would otherwise move
    // top upwards. Cutting 0 to 30 from a target of 0 to 100 leaves 30 to 100; cutting 40 to 60
    // changes nothing, as two pieces would remain.
    if (removed.top <= target.top && removed.bottom > target.top) target.top = removed.bottom;
    else if (removed.bottom >= target.bottom && removed.top < target.bottom) target.bottom = removed.top;
  } else if (coversY) {
    if (removed.left <= target.left && removed.right > target.left) target.left = removed.right;
    else if (removed.right >= target.right && removed.left < target.right) target.right = removed.left;
  }
}
