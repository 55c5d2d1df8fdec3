/*
 * Checks the arithmetic and parsing of packed DIBs, then the image class that fills such a bitmap
 * row by row. The first two tests build headers and byte blocks by hand, so their sizes must match
 * the format exactly. The image tests follow stored rows into memory and into the valid and
 * pending rectangles.
 */
#include "shell/dib.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "webdoc/dibimage.h"

namespace {

TEST(Dib, RowSizesAndHeaders) {
  // Rows are padded to 4 bytes: 10 pixels at 8 bits take 10 bytes, giving 12, and 3 at 24 bits
  // take 9, also giving 12.
  EXPECT_EQ(dibRowSize(10, 8), 12u);
  EXPECT_EQ(dibRowSize(1, 1), 4u);
  EXPECT_EQ(dibRowSize(3, 24), 12u);
  DibInfoHeader h = dibMakeHeader(10, 20, 16);
  // Depths round up to 1, 4, 8 or 24, so 16 becomes 24; a row is then 30 bytes, padded to 32.
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.imageSize, 32u * 20);
  EXPECT_EQ(dibMakeHeader(1, 1, 1).bitCount, 1);
  EXPECT_EQ(dibMakeHeader(1, 1, 3).bitCount, 4);
  EXPECT_EQ(dibMakeHeader(1, 1, 7).bitCount, 8);
}

TEST(Dib, ReadersRejectBlocksTheyCannotTrust) {
  // Header, 16 four-byte colours and two rows: 5 pixels at 4 bits need 20 bits, padded to 4 bytes.
  // Nothing is spare, so losing one byte invalidates the block.
  std::vector<BYTE> block(40 + 16 * 4 + 4 * 2, 0);
  DibInfoHeader h = dibMakeHeader(5, 2, 4);
  memcpy(block.data(), &h, sizeof h);
  DibView good(block.data(), block.size());
  EXPECT_TRUE(good.valid());
  EXPECT_EQ(good.colourCount(), 16);
  EXPECT_EQ(good.bitsPointer(), block.data() + 40 + 64);
  DibView cut(block.data(), block.size() - 1);
  EXPECT_FALSE(cut.valid());
  EXPECT_EQ(cut.bitsPointer(), nullptr);
  h.coloursUsed = 1000000;
  memcpy(block.data(), &h, sizeof h);
  EXPECT_FALSE(DibView(block.data(), block.size()).valid());
  DWORD odd = 24;
  memcpy(block.data(), &odd, 4);
  EXPECT_FALSE(DibView(block.data(), block.size()).valid());
  DibCoreHeader core{12, 2, 2, 1, 1};
  // The older 12-byte header is followed by three-byte colours, so two of them make the 6 bytes
  // expected below.
  std::vector<BYTE> small(12 + 2 * 3 + 4 * 2, 0);
  memcpy(small.data(), &core, sizeof core);
  small[12] = 1;  // blue of colour 0
  DibView cv(small.data(), small.size());
  ASSERT_TRUE(cv.valid());
  EXPECT_EQ(cv.colourTableSize(), 6u);
  EXPECT_EQ(cv.paletteColours()[0].blue, 1);
}

TEST(DibImage, RowsArePlacedBottomUpAndTracked) {
  DibImage image;
  std::vector<PaletteColour> palette = {{255, 0, 0, 0}, {0, 0, 255, 0}};
  ASSERT_TRUE(image.create(10, 20, 8, &palette));
  EXPECT_EQ(image.size().cx, 10);
  std::vector<PaletteColour> colours = image.paletteColours();
  ASSERT_EQ(colours.size(), 256u);
  EXPECT_EQ(colours[0].red, 255);
  EXPECT_EQ(colours[1].blue, 255);
  EXPECT_EQ(colours[2].red + colours[255].red, 0);
  // Row 0 is the last row in memory.
  EXPECT_EQ(image.pixelAddress(0, 0), image.pixelAddress(19, 0) + 12 * 19);
  std::vector<BYTE> row(12, 7);
  image.storeRow(0, row.data());
  // Rows outside 0 to 19 are ignored, so valid still ends at 1.
  image.storeRow(20, row.data());
  image.storeRow(-1, row.data());
  EXPECT_TRUE(image.rowPresent(0));
  EXPECT_FALSE(image.rowPresent(1));
  EXPECT_EQ(*image.pixelAddress(0, 9), 7);
  EXPECT_EQ(image.valid.bottom, 1);
  image.storeRow(1, row.data());
  EXPECT_EQ(image.pending.bottom, 2);
  // Rectangles exclude their bottom edge: drawing row 0 leaves only row 1, from 1 to 2, pending.
  image.markDrawn(RECT{0, 0, 10, 1});
  EXPECT_EQ(image.pending.top, 1);
  image.markDrawn(RECT{0, 0, 10, 20});
  EXPECT_TRUE(isRectEmpty(image.pending));
  EXPECT_EQ(image.pixelAddress(20, 0), nullptr);
  EXPECT_EQ(image.pictureRect().right, 10);
}

TEST(DibImage, RefusesBitmapsItCannotHold) {
  DibImage image;
  EXPECT_FALSE(image.create(0, 5, 8, nullptr));
  // Each row would take 196608 bytes, about 12.9 billion in total, more than 32 bits can count.
  EXPECT_FALSE(image.create(65535, 65535, 24, nullptr));
  EXPECT_EQ(image.size().cx, 0);
  EXPECT_EQ(image.pictureRect().right, 0);
  ASSERT_TRUE(image.create(2, 2, 1, nullptr));
  EXPECT_EQ(image.paletteColours()[1].red, 128);  // from the screen's colours
}

}  // namespace
