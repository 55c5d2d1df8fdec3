#include "platform/res/picture.h"

#include <gtest/gtest.h>

#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace {

COLORREF pixelOf(HBITMAP bmp, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bmp);
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

// The program's pictures load through LoadBitmap (by number and by "#n")
// with their sizes and colours, top row first as drawn in the source.
TEST(Pictures, ProgramPicturesLoadAsDrawn) {
  platformResetUi();
  platformAddProgramPictures();
  for (UINT id : {1089u, 138u}) {
    const ResPicture* p = platformFindBitmap(id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_FALSE(dibFromPicture(*p).empty()) << id;
  }
  for (UINT id : {6001u, 6u}) {
    const ResPicture* p = platformFindCursor(id);
    ASSERT_NE(p, nullptr) << id;
    EXPECT_FALSE(dibFromPicture(*p).empty()) << id;
    EXPECT_EQ(pictureColour(*p, 31, 31), 0xFF00FF) << "transparent corner of " << id;
    EXPECT_NE(pictureColour(*p, p->hotX, p->hotY), 0xFF00FF) << "hot spot of " << id;
    EXPECT_NE(pictureColour(*p, p->hotX, p->hotY), -1) << "hot spot of " << id;
  }

  HBITMAP bar = LoadBitmapA(nullptr, MAKEINTRESOURCE(1089));
  ASSERT_NE(bar, nullptr);
  BITMAP info{};
  GetObjectA(bar, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 64);
  EXPECT_EQ(info.bmHeight, 15);
  EXPECT_EQ(pixelOf(bar, 0, 0), RGB(0xC0, 0xC0, 0xC0));
  EXPECT_EQ(pixelOf(bar, 8, 0), RGB(0, 0, 0));          // tip of the left arrow, top row
  EXPECT_EQ(pixelOf(bar, 3, 7), RGB(0, 0xA0, 0));       // inside it
  EXPECT_EQ(pixelOf(bar, 40, 7), RGB(0xFF, 0xFF, 0xFF));  // bar of the stop sign
  EXPECT_EQ(pixelOf(bar, 56, 4), RGB(0, 0, 0xFF));      // the mark's flag
  DeleteObject(bar);
  HBITMAP named = LoadBitmapA(nullptr, "#138");
  ASSERT_NE(named, nullptr);
  EXPECT_EQ(pixelOf(named, 3, 3), RGB(0, 0, 0));
  DeleteObject(named);
  // The page's icon strip on the face, the printer's on white with the
  // list bullet at x 144.
  struct Strip {
    UINT id;
    int width;
    COLORREF background;
  } strips[] = {{135, 144, RGB(0xC0, 0xC0, 0xC0)}, {139, 151, RGB(0xFF, 0xFF, 0xFF)}};
  for (const Strip& s : strips) {
    HBITMAP icons = LoadBitmapA(nullptr, MAKEINTRESOURCE(s.id));
    ASSERT_NE(icons, nullptr) << s.id;
    BITMAP i{};
    GetObjectA(icons, sizeof i, &i);
    EXPECT_EQ(i.bmWidth, s.width) << s.id;
    EXPECT_EQ(i.bmHeight, 15) << s.id;
    EXPECT_EQ(pixelOf(icons, 0, 14), s.background) << s.id;
    EXPECT_EQ(pixelOf(icons, 16 * 8 + 5, 4), RGB(0xFF, 0, 0)) << "the broken picture's cross in " << s.id;
    if (s.id == 139) {
      EXPECT_EQ(pixelOf(icons, 144 + 3, 3), RGB(0, 0, 0)) << "the printed bullet";
    }
    DeleteObject(icons);
  }
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(4242)), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, "#12x"), nullptr);
  EXPECT_EQ(LoadBitmapA(nullptr, "BAR"), nullptr);
}

// A picture with a mistake in its source does not load (as a missing
// resource), whatever the mistake.
TEST(Pictures, MalformedPicturesGiveNothing) {
  const char* const good[] = {"ab", "ba"};
  const char* const shortRow[] = {"ab", "b"};
  const char* const unknown[] = {"ab", "bc"};
  const char* const missing[] = {"ab", nullptr};
  const ResPicture cases[] = {
      {9990, 2, 2, "aFF0000 b00FF00", good, 0, 0},
      {9991, 2, 2, "aFF0000 b00FF00", shortRow, 0, 0},
      {9992, 2, 2, "aFF0000 b00FF00", unknown, 0, 0},
      {9993, 2, 2, "aFF0000 b00FF00", missing, 0, 0},
      {9994, 2, 2, "aFF0000 b00FG00", good, 0, 0},
      {9995, 2, 2, "aFF0000 a00FF00 b000000", good, 0, 0},
      {9996, 2, 2, "aFF0000b00FF00", good, 0, 0},
      {9997, 0, 2, "aFF0000 b00FF00", good, 0, 0},
      {9998, 2, 2, nullptr, good, 0, 0},
  };
  platformResetUi();
  platformAddBitmaps(cases);
  EXPECT_EQ(pictureColour(cases[0], 1, 0), 0x00FF00);
  EXPECT_EQ(pictureColour(cases[0], 2, 0), -1);
  HBITMAP ok = LoadBitmapA(nullptr, MAKEINTRESOURCE(9990));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(pixelOf(ok, 1, 1), RGB(0xFF, 0, 0));
  DeleteObject(ok);
  for (const ResPicture& c : cases) {
    if (c.id == 9990) continue;
    EXPECT_TRUE(dibFromPicture(c).empty()) << c.id;
    EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(c.id)), nullptr) << c.id;
  }
}

}  // namespace
