#include "shell/dibbitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "shell/dib.h"

namespace {

HGLOBAL globalCopy(const std::vector<BYTE>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, bytes.size() ? bytes.size() : 1);
  void* p = GlobalLock(h);
  if (!bytes.empty()) memcpy(p, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

std::vector<BYTE> globalBytes(HGLOBAL h) {
  std::vector<BYTE> out(GlobalSize(h));
  memcpy(out.data(), GlobalLock(h), out.size());
  GlobalUnlock(h);
  return out;
}

// An 8-bit packed DIB of width x height whose pixel (x, y from the top) is
// index (x + y) % colours, over a table of distinct colours.
std::vector<BYTE> indexedDib(LONG width, LONG height, int colours) {
  DibInfoHeader h = dibMakeHeader(width, height, 8);
  h.coloursUsed = DWORD(colours);
  size_t row = dibRowSize(width, 8);
  std::vector<BYTE> out(sizeof h + size_t(colours) * 4 + row * size_t(height), 0);
  memcpy(out.data(), &h, sizeof h);
  for (int i = 0; i < colours; ++i) {
    out[40 + size_t(i) * 4] = BYTE(i * 40);        // blue
    out[40 + size_t(i) * 4 + 1] = BYTE(255 - i);   // green
    out[40 + size_t(i) * 4 + 2] = BYTE(i * 7 + 3);  // red
  }
  BYTE* bits = out.data() + 40 + size_t(colours) * 4;
  for (LONG y = 0; y < height; ++y)
    for (LONG x = 0; x < width; ++x) bits[size_t(height - 1 - y) * row + size_t(x)] = BYTE((x + y) % colours);
  return out;
}

COLORREF tableColour(int i) { return RGB(i * 7 + 3, 255 - i, i * 40); }

COLORREF pixelOf(HBITMAP bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// A DIB becomes a device bitmap with the same pixels, and that bitmap a
// 24-bit DIB with them again; the palette of an indexed DIB has its table.
TEST(DibBitmap, RoundTrip) {
  platformResetUi();
  std::vector<BYTE> source = indexedDib(5, 3, 6);
  HGLOBAL dib = globalCopy(source);

  CPalette palette;
  ASSERT_TRUE(createDibPalette(dib, &palette));
  ASSERT_EQ(palette.GetEntryCount(), 6);
  PALETTEENTRY entries[6];
  palette.GetPaletteEntries(0, 6, entries);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(RGB(entries[i].peRed, entries[i].peGreen, entries[i].peBlue), tableColour(i)) << i;
    EXPECT_EQ(entries[i].peFlags, 0);
  }

  HBITMAP bitmap = createBitmapFromDib(dib, palette);
  ASSERT_NE(bitmap, nullptr);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(pixelOf(bitmap, x, y), tableColour((x + y) % 6)) << x << "," << y;

  HGLOBAL back = createDibFromBitmap(bitmap, nullptr);
  ASSERT_NE(back, nullptr);
  std::vector<BYTE> bytes = globalBytes(back);
  DibView view(bytes.data(), bytes.size());
  ASSERT_TRUE(view.valid());
  EXPECT_EQ(view.width(), 5);
  EXPECT_EQ(view.height(), 3);
  EXPECT_EQ(view.bits(), 24);
  EXPECT_EQ(view.colourTableSize(), 0u);
  EXPECT_EQ(dibBitsPointer(bytes.data(), bytes.size()), bytes.data() + 40);
  const BYTE* bits = view.bitsPointer();
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      const BYTE* p = bits + view.rowSize() * size_t(2 - y) + size_t(x) * 3;
      EXPECT_EQ(RGB(p[2], p[1], p[0]), tableColour((x + y) % 6)) << x << "," << y;
    }

  // And that DIB makes the same bitmap again.
  HBITMAP again = createBitmapFromDib(back, nullptr);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(pixelOf(again, 4, 2), tableColour(0));
  DeleteObject(again);
  DeleteObject(bitmap);
  GlobalFree(back);
  GlobalFree(dib);
}

// A monochrome bitmap becomes a 1-bit DIB with its two colours.
TEST(DibBitmap, MonochromeBitmap) {
  platformResetUi();
  const BYTE rows[2] = {0x80, 0x00};  // word-aligned rows: top-left pixel white
  BYTE padded[4] = {rows[0], 0, rows[1], 0};
  HBITMAP mono = CreateBitmap(3, 2, 1, 1, padded);
  ASSERT_NE(mono, nullptr);
  HGLOBAL dib = createDibFromBitmap(mono, nullptr);
  ASSERT_NE(dib, nullptr);
  std::vector<BYTE> bytes = globalBytes(dib);
  DibView view(bytes.data(), bytes.size());
  ASSERT_TRUE(view.valid());
  EXPECT_EQ(view.bits(), 1);
  EXPECT_EQ(view.colourCount(), 2);
  HBITMAP back = createBitmapFromDib(dib, nullptr);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(pixelOf(back, 0, 0), RGB(255, 255, 255));
  EXPECT_EQ(pixelOf(back, 1, 0), RGB(0, 0, 0));
  DeleteObject(back);
  DeleteObject(mono);
  GlobalFree(dib);
}

// Blocks that are missing, cut or lie about their sizes give nothing (and
// no message box); a DIB without colour table has no palette.
TEST(DibBitmap, MalformedBlocks) {
  platformResetUi();
  std::vector<BYTE> good = indexedDib(4, 4, 3);
  std::vector<BYTE> cut(good.begin(), good.end() - 1);
  std::vector<BYTE> tall = good;
  LONG height = 100000;
  memcpy(tall.data() + 8, &height, 4);
  std::vector<BYTE> manyColours = good;
  DWORD used = 5000;
  memcpy(manyColours.data() + 32, &used, 4);
  std::vector<BYTE> oddHeader = good;
  oddHeader[0] = 41;
  std::vector<BYTE> empty = good;
  LONG zero = 0;
  memcpy(empty.data() + 4, &zero, 4);
  std::vector<BYTE> compressed = good;
  DWORD rle8 = 1;
  memcpy(compressed.data() + 16, &rle8, 4);
  std::vector<BYTE> twoPlanes = good;
  twoPlanes[12] = 2;
  std::vector<BYTE> sevenBits = good;
  sevenBits[14] = 7;
  // Found by the fuzzer: no bit count, two planes and a size of 32009 x
  // 1832: rows of no bytes fit any block, yet there is no picture in it.
  const BYTE noBitCount[] = {0x28, 0x00, 0x00, 0x00, 0x09, 0x7d, 0x00, 0x00, 0x28, 0x07, 0x00, 0x00, 0x02, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xa4, 0x00, 0xa4, 0x00, 0x00, 0x00,
                             0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00};
  std::vector<BYTE> fuzzNoBitCount(noBitCount, noBitCount + sizeof noBitCount);
  for (const std::vector<BYTE>* bad :
       {&cut, &tall, &manyColours, &oddHeader, &empty, &compressed, &twoPlanes, &sevenBits, &fuzzNoBitCount}) {
    HGLOBAL h = globalCopy(*bad);
    EXPECT_EQ(createBitmapFromDib(h, nullptr), nullptr);
    GlobalFree(h);
  }
  for (const std::vector<BYTE>* bad : {&cut, &tall, &manyColours, &oddHeader}) {
    HGLOBAL h = globalCopy(*bad);
    CPalette palette;
    EXPECT_FALSE(createDibPalette(h, &palette));
    EXPECT_EQ(dibBitsPointer(bad->data(), bad->size()), nullptr);
    GlobalFree(h);
  }
  EXPECT_EQ(createBitmapFromDib(nullptr, nullptr), nullptr);
  EXPECT_EQ(createDibFromBitmap(nullptr, nullptr), nullptr);
  CPalette palette;
  EXPECT_FALSE(createDibPalette(nullptr, &palette));
  EXPECT_EQ(dibBitsPointer(nullptr, 0), nullptr);

  DibInfoHeader trueColour = dibMakeHeader(2, 2, 24);
  std::vector<BYTE> rgb(sizeof trueColour + 16, 0);
  memcpy(rgb.data(), &trueColour, sizeof trueColour);
  HGLOBAL h = globalCopy(rgb);
  EXPECT_FALSE(createDibPalette(h, &palette));
  EXPECT_EQ(dibBitsPointer(rgb.data(), rgb.size()), rgb.data() + 40);
  GlobalFree(h);
}

}  // namespace
