// The program's icons and cursors through LoadIcon, LoadCursor and
// DrawIcon: drawn as their pixel maps, the key colour left transparent,
// cursors placed by their hot spot.
#include <gtest/gtest.h>

#include "platform/res/picture.h"
#include "platform/ui/hooks.h"
#include "platform/ui/wingdi.h"

namespace {

const char* const kArrowRows[] = {
    "#mm.",
    "##m.",
    "#r#m",
    "mmmm",
};
const ResPicture kIcons[] = {{7301, 4, 4, "#000000 .FFFFFF rFF0000 mFF00FF", kArrowRows, 0, 0}};
const ResPicture kCursors[] = {{7302, 4, 4, "#000000 .FFFFFF rFF0000 mFF00FF", kArrowRows, 1, 2}};

const COLORREF kGround = RGB(0, 128, 0);

// A memory DC over a 16x16 bitmap filled with the ground colour.
struct Canvas {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bmp;
  HGDIOBJ old;
  Canvas() {
    HDC screen = GetDC(nullptr);
    bmp = CreateCompatibleBitmap(screen, 16, 16);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bmp);
    RECT r{0, 0, 16, 16};
    HBRUSH b = CreateSolidBrush(kGround);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // The picture as it came out at (x, y), one letter a pixel as in the rows.
  std::string read(int x, int y) {
    std::string out;
    for (int row = 0; row < 4; ++row) {
      for (int col = 0; col < 4; ++col) {
        COLORREF c = GetPixel(dc, x + col, y + row);
        out += c == RGB(0, 0, 0) ? '#' : c == RGB(255, 255, 255) ? '.' : c == RGB(255, 0, 0) ? 'r' : c == kGround ? 'm' : '?';
      }
      out += '/';
    }
    return out;
  }
};

const HINSTANCE kProgram = reinterpret_cast<HINSTANCE>(0x400000);

class ProgramIcons : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddIcons(kIcons);
    platformAddCursors(kCursors);
  }
};

TEST_F(ProgramIcons, DrawIconPaintsThePictureAndLeavesTheKeyColourTransparent) {
  // By number and by "#number": the same handle.
  HICON icon = LoadIconA(kProgram, MAKEINTRESOURCE(7301));
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(LoadIconA(kProgram, "#7301"), icon);
  Canvas c;
  ASSERT_TRUE(DrawIcon(c.dc, 5, 6, icon));
  EXPECT_EQ(c.read(5, 6), "#mm./##m./#r#m/mmmm/");
  EXPECT_EQ(GetPixel(c.dc, 4, 6), kGround);  // nothing drawn outside
  EXPECT_EQ(GetPixel(c.dc, 9, 6), kGround);
}

TEST_F(ProgramIcons, CursorsComeFromTheirOwnTableAndDrawAtTheirHotSpot) {
  HCURSOR cursor = LoadCursorA(kProgram, MAKEINTRESOURCE(7302));
  ASSERT_NE(cursor, nullptr);
  Canvas c;
  ASSERT_TRUE(DrawIcon(c.dc, 6, 6, cursor));
  EXPECT_EQ(c.read(5, 4), "#mm./##m./#r#m/mmmm/");  // hot spot (1, 2) at the point
  // An id only in the icon table is no cursor picture, and the other way round.
  Canvas other;
  ASSERT_TRUE(DrawIcon(other.dc, 0, 0, LoadCursorA(kProgram, MAKEINTRESOURCE(7301))));
  EXPECT_NE(other.read(0, 0), "#mm./##m./#r#m/mmmm/");
  EXPECT_EQ(SetCursor(cursor), nullptr);
  EXPECT_EQ(GetCursor(), cursor);
}

}  // namespace
