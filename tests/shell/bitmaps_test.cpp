#include "shell/bitmaps.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/kernel.h"

#include "platform/res/picture.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "shell/dibbitmap.h"

namespace {

// Test pictures: a 4 x 2 bitmap with two magenta pixels, one without any,
// and a bigger one with four distinct quadrants for drawing.
const char* const kKeyed[] = {"m#rm", "wwmg"};
const char* const kPlain[] = {"#rwg", "gwr#"};
const char* const kQuads[] = {"rrgg", "rrgg", "bbww", "bbww"};
const char kColours[] = "mFF00FF #000000 rFF0000 wFFFFFF g00FF00 b0000FF";
const ResPicture kTestBitmaps[] = {
    {61001, 4, 2, kColours, kKeyed, 0, 0},
    {61002, 4, 2, kColours, kPlain, 0, 0},
    {61003, 4, 4, kColours, kQuads, 0, 0},
};

COLORREF pixelOf(CBitmap& bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap.GetSafeHandle());
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

class BitmapsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddBitmaps(kTestBitmaps);
    savedWindow_ = GetSysColor(COLOR_WINDOW);
  }
  void TearDown() override {
    int index = COLOR_WINDOW;
    SetSysColors(1, &index, &savedWindow_);
  }
  COLORREF savedWindow_ = 0;
};

// Magenta pixels take the new colour, every other pixel stays; a bitmap
// without magenta is unchanged; the system-colour form follows a colour
// change when loaded again.
TEST_F(BitmapsTest, KeyColourIsReplaced) {
  CBitmap keyed;
  ASSERT_TRUE(loadBitmapReplacingColour(&keyed, 61001, RGB(1, 2, 3), RGB(255, 0, 255)));
  const ResPicture* source = platformFindBitmap(61001);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      long was = pictureColour(*source, x, y);
      COLORREF want = was == 0xFF00FF ? RGB(1, 2, 3) : RGB((was >> 16) & 0xFF, (was >> 8) & 0xFF, was & 0xFF);
      EXPECT_EQ(pixelOf(keyed, x, y), want) << x << "," << y;
    }

  CBitmap plain;
  ASSERT_TRUE(loadBitmapReplacingColour(&plain, 61002, RGB(1, 2, 3), RGB(255, 0, 255)));
  const ResPicture* plainSource = platformFindBitmap(61002);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      long was = pictureColour(*plainSource, x, y);
      EXPECT_EQ(pixelOf(plain, x, y), RGB((was >> 16) & 0xFF, (was >> 8) & 0xFF, was & 0xFF)) << x << "," << y;
    }

  CBitmap sys;
  ASSERT_TRUE(loadSysColorBitmap(&sys, 61001, COLOR_WINDOW));
  EXPECT_EQ(pixelOf(sys, 0, 0), GetSysColor(COLOR_WINDOW));
  int index = COLOR_WINDOW;
  COLORREF teal = RGB(0, 0x80, 0x80);
  SetSysColors(1, &index, &teal);
  ASSERT_TRUE(loadSysColorBitmap(&sys, 61001, COLOR_WINDOW));
  EXPECT_EQ(pixelOf(sys, 0, 0), teal);
  EXPECT_EQ(pixelOf(sys, 2, 1), teal);
  EXPECT_EQ(pixelOf(sys, 1, 0), RGB(0, 0, 0));

  // A missing bitmap answers FALSE and leaves the object empty, even one
  // that held a bitmap before.
  EXPECT_FALSE(loadBitmapReplacingColour(&sys, 4242, teal, RGB(255, 0, 255)));
  EXPECT_EQ(sys.GetSafeHandle(), nullptr);
}

// Both bitmap kinds draw the same part of themselves: a DIB copy keeps its
// rows bottom first, which must not turn the source rectangle upside down.
// A negative source size is the destination's.
TEST_F(BitmapsTest, StretchAndDibBitmapsDrawTheSameCell) {
  CStretchBitmap stretch;
  ASSERT_TRUE(stretch.LoadBitmap(61003));
  CDibBitmap dib;
  ASSERT_TRUE(dib.loadBitmap(61003, nullptr));
  ASSERT_NE(dib.dib(), nullptr);

  struct Case {
    int srcX, srcY;
    COLORREF colour;
  } cases[] = {{0, 0, RGB(255, 0, 0)}, {2, 0, RGB(0, 255, 0)}, {0, 2, RGB(0, 0, 255)}, {2, 2, RGB(255, 255, 255)}};
  for (CStretchBitmap* bitmap : {static_cast<CStretchBitmap*>(&stretch), static_cast<CStretchBitmap*>(&dib)}) {
    for (const Case& c : cases) {
      CDC target;
      ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
      CBitmap surface;
      ASSERT_TRUE(surface.CreateBitmap(8, 8, 1, 32, nullptr));
      CBitmap* old = target.SelectObject(&surface);
      target.PatBlt(0, 0, 8, 8, BLACKNESS);
      // The 2 x 2 cell stretched to the whole 4 x 4 destination.
      bitmap->draw(&target, 1, 1, 4, 4, nullptr, c.srcX, c.srcY, 2, 2, SRCCOPY);
      EXPECT_EQ(target.GetPixel(1, 1), c.colour) << c.srcX << "," << c.srcY;
      EXPECT_EQ(target.GetPixel(4, 4), c.colour) << c.srcX << "," << c.srcY;
      EXPECT_EQ(target.GetPixel(5, 5), RGB(0, 0, 0));
      // The cell as it is.
      target.PatBlt(0, 0, 8, 8, BLACKNESS);
      bitmap->draw(&target, 1, 1, 2, 2, nullptr, c.srcX, c.srcY, -1, -1, SRCCOPY);
      EXPECT_EQ(target.GetPixel(2, 2), c.colour) << c.srcX << "," << c.srcY;
      EXPECT_EQ(target.GetPixel(3, 3), RGB(0, 0, 0));
      target.SelectObject(old);
    }
  }
}

// The application palette exists only after the first palette bitmap;
// realising it is refused before that and while the splash owns the
// screen's palette.
TEST_F(BitmapsTest, AppPaletteComesWithTheFirstPaletteBitmap) {
  freeAppPalette();
  EXPECT_FALSE(realizeAppPalette(nullptr, FALSE));
  CPaletteBitmap missing;
  EXPECT_FALSE(missing.loadFromResource(4242, nullptr));
  EXPECT_EQ(appPalette(), nullptr);

  CPaletteBitmap bitmap;
  ASSERT_TRUE(bitmap.loadFromResource(61003, nullptr));
  ASSERT_NE(appPalette(), nullptr);
  EXPECT_EQ(appPalette()->GetEntryCount(), 6);  // the picture's colour table
  EXPECT_EQ(pixelOf(bitmap, 3, 0), RGB(0, 255, 0));
  splashOwnsPalette = TRUE;
  EXPECT_FALSE(realizeAppPalette(nullptr, FALSE));
  splashOwnsPalette = FALSE;

  // Later bitmaps keep the first palette.
  CPalette* first = appPalette();
  CPaletteBitmap second;
  ASSERT_TRUE(second.loadFromResource(61001, nullptr));
  EXPECT_EQ(appPalette(), first);
  freeAppPalette();
}

// Found by the fuzzer: a DIB copy whose header asks for bit-field masks it
// does not carry (compression 3, 51 bytes) is not drawn from; the device
// bitmap (here none) draws instead.
TEST_F(BitmapsTest, DibCopyWithoutPlainRowsIsNotDrawn) {
  const BYTE bitfields[] = {0x28, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                            0x00, 0x00, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x09, 0x00,
                            0x00, 0x69, 0x75, 0x6d, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 0xaa, 0x55, 0x00, 0x00, 0xaa, 0x55, 0x00, 0x01, 0x00, 0x00, 0x00};
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof bitfields);
  memcpy(GlobalLock(block), bitfields, sizeof bitfields);
  GlobalUnlock(block);
  CDibBitmap copy;
  copy.setDib(block);
  CDC target;
  ASSERT_TRUE(target.CreateCompatibleDC(nullptr));
  CBitmap surface;
  ASSERT_TRUE(surface.CreateBitmap(16, 16, 1, 32, nullptr));
  CBitmap* old = target.SelectObject(&surface);
  target.PatBlt(0, 0, 16, 16, BLACKNESS);
  copy.draw(&target, 0, 0, 16, 16, nullptr, 1, 2, -1, -1, SRCCOPY);
  EXPECT_EQ(target.GetPixel(3, 3), RGB(0, 0, 0));
  target.SelectObject(old);
}

}  // namespace
