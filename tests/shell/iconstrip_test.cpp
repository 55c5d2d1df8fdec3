/*
 * Checks the icon strips from cell arithmetic up to loading and drawing, and then the library
 * loader beneath them. The strip object and the application palette are global and are filled on
 * the first getStrip, so the fixture empties both before each test and points the module folder at
 * the library. A test that changes the setting or the folder must therefore do so before it asks
 * for a strip. Pictures are judged by reading pixels back through a memory DC.
 */
#include "shell/iconstrip.h"

#include <gtest/gtest.h>

#include "platform/base/module.h"
#include "platform/base/profile.h"
#include "platform/res/resources.h"
#include "platform/ui/hooks.h"
#include "shell/inifile.h"

namespace {

class IconStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformSetModuleFolder(GLYPHSET_DIR);
    // A null value removes the key. Without this the "0" written by the sixteen-colour test would
    // still choose the other bitmap in later tests.
    CIniFile().writeString(nullptr, "colors256", nullptr);
    iconStrip.freeStrips();
    freeAppPalette();
  }
  void TearDown() override {
    iconStrip.freeStrips();
    freeAppPalette();
    platformSetModuleFolder(nullptr);
  }
};

// The structure starts zeroed, so a failed GetBitmap yields size 0 and the caller's comparison
// fails instead of reading stray values.
BITMAP sizeOf(CBitmap* bitmap) {
  BITMAP bm{};
  bitmap->GetBitmap(&bm);
  return bm;
}

TEST(IconStrip, IconRectangles) {
  // Cells run sixteen to a row. Icon 17 is row 1, column 1, so at 22 pixels it starts at 22,22;
  // icon 55 is row 3, column 7, which gives left 7 * 22 = 154 and top 3 * 22 = 66.
  struct Case {
    int icon, strip;
    RECT want;
  } cases[] = {
      {17, 0, {22, 22, 44, 44}}, {0, 1, {0, 0, 32, 32}},     {15, 0, {330, 0, 352, 22}},
      {16, 1, {0, 32, 32, 64}},  {55, 0, {154, 66, 176, 88}}, {0, 0, {0, 0, 22, 22}},
  };
  for (const Case& c : cases) {
    RECT r = CIconStrip::iconRect(c.icon, c.strip);
    EXPECT_EQ(r.left, c.want.left) << c.icon << "/" << c.strip;
    EXPECT_EQ(r.top, c.want.top) << c.icon << "/" << c.strip;
    EXPECT_EQ(r.right, c.want.right) << c.icon << "/" << c.strip;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.icon << "/" << c.strip;
  }
}

// On a screen of 256 colours or more strip 0 is the palette bitmap 1 and
// makes the application palette; strip 1 is bitmap 3 with 32-pixel cells.
TEST_F(IconStripTest, LoadsFromTheLibrary) {
  // The count is 0 until a strip has been loaded, so this must come before the first getStrip.
  EXPECT_EQ(iconStrip.getIconCount(), 0);
  EXPECT_GE(screenColorDepth(), 8);
  CStretchBitmap* small = iconStrip.getStrip(0);
  ASSERT_NE(small, nullptr);
  EXPECT_NE(dynamic_cast<CPaletteBitmap*>(small), nullptr);
  EXPECT_EQ(iconStrip.getIconCount(), 56);
  // Sixteen columns by four rows make 64 cells, 352 by 88 pixels, of which the 56 counted icons
  // fill the first ones.
  EXPECT_EQ(sizeOf(small).bmWidth, 22 * 16);
  EXPECT_EQ(sizeOf(small).bmHeight, 22 * 4);
  EXPECT_NE(appPalette(), nullptr);

  CStretchBitmap* large = iconStrip.getStrip(1);
  ASSERT_NE(large, nullptr);
  EXPECT_EQ(dynamic_cast<CPaletteBitmap*>(large), nullptr);
  EXPECT_EQ(sizeOf(large).bmWidth, 32 * 16);
  EXPECT_EQ(sizeOf(large).bmHeight, 32 * 4);
  // Only 0 and 1 are strips; an index on either side gives null.
  EXPECT_EQ(iconStrip.getStrip(2), nullptr);
  EXPECT_EQ(iconStrip.getStrip(-1), nullptr);

  // Every icon the library counts has a picture; the cells after them are
  // empty.
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(small);
  // Goes through all 64 cells, past the 56 icons. White is the background, and more than 20 of a
  // cell's 484 pixels must differ from it, so a few stray dots do not pass for a picture.
  for (int n = 0; n < 64; ++n) {
    RECT r = CIconStrip::iconRect(n, 0);
    int drawn = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x)
        if (dc.GetPixel(x, y) != RGB(255, 255, 255)) ++drawn;
    if (n < 56) EXPECT_GT(drawn, 20) << "icon " << n;
    else EXPECT_EQ(drawn, 0) << "cell " << n;
  }
  // The strip must leave the DC before TearDown frees it, because GDI does not delete a bitmap
  // that is still selected.
  dc.SelectObject(old);
}

// With "colors256" at 0 strip 0 comes from the 16-colour bitmap 2: every
// pixel is one of the sixteen standard colours and no palette is made.
TEST_F(IconStripTest, SixteenColourStripWhenAsked) {
  // Written before the first getStrip, since the setting decides which bitmap that call loads.
  CIniFile().writeString(nullptr, "colors256", "0");
  CStretchBitmap* small = iconStrip.getStrip(0);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(dynamic_cast<CPaletteBitmap*>(small), nullptr);
  EXPECT_EQ(appPalette(), nullptr);
  const COLORREF vga[] = {RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
                          RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
                          RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
                          RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255)};
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap* old = dc.SelectObject(small);
  int outside = 0;
  // Samples each row but one column in three, 88 * 118 = 10384 pixels, to keep the number of
  // GetPixel calls down.
  for (int y = 0; y < 88; y += 1)
    for (int x = 0; x < 352; x += 3) {
      COLORREF c = dc.GetPixel(x, y);
      bool found = false;
      for (COLORREF v : vga) found = found || v == c;
      if (!found) ++outside;
    }
  dc.SelectObject(old);
  EXPECT_EQ(outside, 0);
}

// drawIcon copies the icon's cell in its size.
TEST_F(IconStripTest, DrawIconCopiesTheCell) {
  for (int strip = 0; strip < 2; ++strip) {
    // The size is 22 or 32, so the larger icon drawn at 5,7 ends at 37,39, well inside the 80 by
    // 80 surface.
    int s = CIconStrip::iconSize(strip);
    CDC dc, source;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    ASSERT_TRUE(source.CreateCompatibleDC(nullptr));
    CBitmap surface;
    ASSERT_TRUE(surface.CreateBitmap(80, 80, 1, 32, nullptr));
    CBitmap* old = dc.SelectObject(&surface);
    dc.PatBlt(0, 0, 80, 80, BLACKNESS);
    iconStrip.drawIcon(&dc, 5, 7, 22, strip);
    RECT r = CIconStrip::iconRect(22, strip);
    CBitmap* oldSource = source.SelectObject(iconStrip.getStrip(strip));
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x)
        ASSERT_EQ(dc.GetPixel(5 + x, 7 + y), source.GetPixel(r.left + x, r.top + y)) << strip << ": " << x << "," << y;
    // The first pixel to the right of the cell keeps the black laid down before, so the copy is no
    // wider than the icon.
    EXPECT_EQ(dc.GetPixel(5 + s, 7), RGB(0, 0, 0));
    source.SelectObject(oldSource);
    dc.SelectObject(old);
  }
}

// Without the library the strips stay empty, the count stays 0 and icons
// draw nothing.
TEST_F(IconStripTest, MissingLibrary) {
  // SetUp left the strips empty, so the loads below look in this folder and cannot be answered
  // from an earlier load.
  platformSetModuleFolder("/nonexistent-folder");
  EXPECT_EQ(iconStrip.getStrip(0), nullptr);
  EXPECT_EQ(iconStrip.getStrip(1), nullptr);
  EXPECT_EQ(iconStrip.getIconCount(), 0);
  CDC dc;
  ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
  CBitmap surface;
  ASSERT_TRUE(surface.CreateBitmap(40, 40, 1, 32, nullptr));
  CBitmap* old = dc.SelectObject(&surface);
  // Black is laid down first, so a drawIcon that painted anything at the sampled point would show.
  dc.PatBlt(0, 0, 40, 40, BLACKNESS);
  iconStrip.drawIcon(&dc, 0, 0, 3, 0);
  EXPECT_EQ(dc.GetPixel(10, 10), RGB(0, 0, 0));
  dc.SelectObject(old);
}

// Libraries are found by a bare name only, in the program's folder.
TEST_F(IconStripTest, LibraryNames) {
  HMODULE lib = LoadLibraryA("glyphset.dll");
  ASSERT_NE(lib, nullptr);
  // Names match without regard to case. The second load returns the same handle and adds a use,
  // which is why two FreeLibrary calls succeed below and the third fails.
  EXPECT_EQ(LoadLibraryA("GLYPHSET.DLL"), lib);  // the same library, one more use
  char text[8];
  EXPECT_EQ(LoadStringA(lib, 1, text, sizeof text), 2);
  EXPECT_STREQ(text, "56");
  // A buffer of 2 has room for one character and the terminator, so "56" comes back as "5" with
  // length 1.
  EXPECT_EQ(LoadStringA(lib, 1, text, 2), 1);  // cut, always terminated
  EXPECT_STREQ(text, "5");
  EXPECT_EQ(LoadStringA(lib, 99, text, sizeof text), 0);
  EXPECT_NE(GetProcAddress(lib, "tmResourceTable"), nullptr);
  EXPECT_EQ(GetProcAddress(lib, "noSuchFunction"), nullptr);
  EXPECT_TRUE(FreeLibrary(lib));
  // One use is left after the first FreeLibrary, so the handle is still a module; the next call
  // ends it.
  EXPECT_TRUE(platformIsModule(lib));
  EXPECT_TRUE(FreeLibrary(lib));
  EXPECT_FALSE(platformIsModule(lib));
  EXPECT_FALSE(FreeLibrary(lib));
  EXPECT_EQ(GetProcAddress(lib, "tmResourceTable"), nullptr);
  // Separators, an empty name, a leading dot and a space are refused as bad names, an error
  // distinct from the one for a well-formed name that is not found.
  for (const char* bad : {"../glyphset.dll", "/usr/lib/glyphset", "", ".glyphset", "glyph set", "a/b"}) {
    EXPECT_EQ(LoadLibraryA(bad), nullptr) << bad;
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME)) << bad;
  }
  EXPECT_EQ(LoadLibraryA(nullptr), nullptr);
  EXPECT_EQ(LoadLibraryA("nosuchlibrary.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}

}  // namespace
