/*
 * Checks that a null or program instance reads strings and bitmaps from the tables that
 * platformAddStrings and platformAddBitmaps registered, and that the system icons draw real
 * pictures. Each test registers what it needs first and then reads it back through the Win32-style
 * calls. The tables are not taken out again at the end.
 */
#include "platform/res/resources.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/base/kernel.h"
#include "platform/res/picture.h"
#include "platform/res/programpictures.h"
#include "platform/res/stringtable.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace {

const ResString kStrings[] = {{61001, "Seventeen letters"}};
const char* const kRows[] = {"#.", ".#"};
const ResPicture kPictures[] = {{61002, 2, 2, "#000000 .FFFFFF", kRows, 0, 0}};

// Without a loaded library the instance reads the program's own tables.
TEST(Resources, ProgramStringsAndBitmaps) {
  platformAddStrings(kStrings);
  platformAddBitmaps(kPictures);
  HINSTANCE program = reinterpret_cast<HINSTANCE>(uintptr_t(0x400000));
  char text[32];
  // The count leaves out the terminator: nine letters, a space and seven letters make 17.
  EXPECT_EQ(LoadStringA(program, 61001, text, sizeof text), 17);
  EXPECT_STREQ(text, "Seventeen letters");
  // A buffer of 6 holds five characters and the terminator, so the count is 5.
  EXPECT_EQ(LoadStringA(nullptr, 61001, text, 6), 5);  // cut, always terminated
  EXPECT_STREQ(text, "Seven");
  EXPECT_EQ(LoadStringA(program, 61009, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(LoadStringA(program, 61001, nullptr, 10), 0);
  EXPECT_EQ(LoadStringA(program, 61001, text, 0), 0);

  size_t size = 0;
  const void* dib = platformFindBitmapDib(program, MAKEINTRESOURCEA(61002), &size);
  ASSERT_NE(dib, nullptr);
  HGLOBAL copy = platformLoadBitmapResource(program, "#61002");
  ASSERT_NE(copy, nullptr);
  // This must stop the test on failure, because memcmp below reads size bytes from both blocks.
  ASSERT_EQ(GlobalSize(copy), size);
  EXPECT_EQ(memcmp(GlobalLock(copy), dib, size), 0);
  GlobalUnlock(copy);
  GlobalFree(copy);
  EXPECT_EQ(platformLoadBitmapResource(program, MAKEINTRESOURCEA(61003)), nullptr);
  // size still holds the length from the lookup above, so the zero below shows that a failed
  // lookup clears it.
  EXPECT_EQ(platformFindBitmapDib(program, nullptr, &size), nullptr);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(platformModuleTable(program), nullptr);
}

// The system icons message boxes show have pictures (not the empty square
// of a missing one), drawn with their corners clear.
TEST(Resources, SystemIconsHavePictures) {
  platformAddProgramPictures();
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateBitmap(40, 40, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  struct Case {
    LPCSTR id;
    int x, y;  // a point inside the picture and its colour
    COLORREF colour;
  } cases[] = {{IDI_HAND, 16, 16, RGB(255, 255, 255)},  // the cross
               {IDI_HAND, 16, 4, RGB(255, 0, 0)},
               {IDI_QUESTION, 16, 16, RGB(255, 255, 255)},
               {IDI_EXCLAMATION, 12, 22, RGB(255, 255, 0)},
               {IDI_ASTERISK, 16, 16, RGB(0, 0, 255)},  // the i
               {IDI_APPLICATION, 16, 6, RGB(0, 0, 128)}};  // the title bar
  for (const Case& c : cases) {
    // Black again for each icon, or the corner check could see what the previous one left.
    PatBlt(dc, 0, 0, 40, 40, BLACKNESS);
    HICON icon = LoadIconA(nullptr, c.id);
    ASSERT_NE(icon, nullptr);
    DrawIcon(dc, 4, 4, icon);
    EXPECT_EQ(GetPixel(dc, 4, 4), RGB(0, 0, 0)) << "transparent corner";
    // Case points count from the icon's corner: (16, 4) is read at (20, 8).
    EXPECT_EQ(GetPixel(dc, 4 + c.x, 4 + c.y), c.colour) << reinterpret_cast<uintptr_t>(c.id);
  }
  SelectObject(dc, old);
  DeleteObject(surface);
  DeleteDC(dc);
}

}  // namespace
