// Packed device-independent bitmaps: a header (40-byte info header or the
// older 12-byte core header), the colour table and the rows, bottom row
// first, each padded to 4 bytes; all in one block of global memory.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/base/wintypes.h"

struct DibInfoHeader {
  DWORD size;
  LONG width;
  LONG height;
  WORD planes;
  WORD bitCount;
  DWORD compression;
  DWORD imageSize;
  LONG xPelsPerMeter;
  LONG yPelsPerMeter;
  DWORD coloursUsed;
  DWORD coloursImportant;
};
static_assert(sizeof(DibInfoHeader) == 40, "the info header is 40 bytes");

struct DibCoreHeader {
  DWORD size;
  WORD width;
  WORD height;
  WORD planes;
  WORD bitCount;
};
static_assert(sizeof(DibCoreHeader) == 12, "the core header is 12 bytes");

// Largest bitmap made from a DIB or decoded into one; bigger ones fail.
constexpr size_t kDibMaxBytes = 64u * 1024 * 1024;

// One colour of a logical palette.
struct PaletteColour {
  BYTE red;
  BYTE green;
  BYTE blue;
  BYTE flags;
};

// Bits per pixel as bitmaps are made: 1, 4, 8 or 24.
WORD dibRoundBits(int bits);
// Bytes per row, padded to a multiple of 4; 0 when it would not fit.
size_t dibRowSize(LONG width, int bits);
DibInfoHeader dibMakeHeader(LONG width, LONG height, int bits);

// Readers of a locked packed bitmap. They accept either header; a block they
// cannot make sense of (unknown header size, sizes past its end) reads as
// empty: width, height and counts 0 and no bits.
struct DibView {
  DibView(const void* block, size_t blockSize);
  bool valid() const { return valid_; }
  LONG width() const { return width_; }
  LONG height() const { return height_; }
  int bits() const { return bits_; }
  int colourCount() const { return colours_; }
  size_t colourTableSize() const { return tableSize_; }
  size_t rowSize() const { return dibRowSize(width_, bits_); }
  const BYTE* bitsPointer() const { return valid_ ? base_ + headerSize_ + tableSize_ : nullptr; }
  // The bitmap's colours as palette entries (flags 0); empty without a table.
  std::vector<PaletteColour> paletteColours() const;

 private:
  const BYTE* base_;
  bool valid_ = false;
  size_t headerSize_ = 0;
  LONG width_ = 0;
  LONG height_ = 0;
  int bits_ = 0;
  int colours_ = 0;
  size_t tableSize_ = 0;
};

// The colours of the screen's palette: the twenty fixed colours at both
// ends of a 256-entry table, black between.
std::vector<PaletteColour> systemPaletteColours();

// Rectangle arithmetic of the bitmap's row tracking.
void addRect(RECT& target, const RECT& added);
void removeRect(RECT& target, const RECT& removed);
bool isRectEmpty(const RECT& r);
