/*
 * Checks the shared drawing objects: fonts, pens, brushes, cursors, bitmaps and the reply and item
 * count texts. Each test starts from a reset display, adds the program's pictures and then has
 * uiResources create everything. The colour test changes the system colours, calls updateSysColors
 * and compares the objects and single bitmap pixels with the new values, then puts the old colours
 * back.
 */
#include "shell/uiresources.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/res/picture.h"
#include "platform/res/programpictures.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"

namespace {

// A fatal ASSERT needs a function returning void, so a missing font is reported with EXPECT and lf
// stays zeroed.
LOGFONTA logFont(CFont* font) {
  LOGFONTA lf{};
  EXPECT_NE(font->GetSafeHandle(), nullptr);
  font->GetLogFont(&lf);
  return lf;
}

// Reads the pixel through a memory DC. The old bitmap is selected back before the DC goes, because
// a bitmap can be selected into only one DC at a time and must be free for the next call.
COLORREF pixelOf(CBitmap* bitmap, int x, int y) {
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, bitmap->GetSafeHandle());
  COLORREF c = GetPixel(dc, x, y);
  SelectObject(dc, old);
  DeleteDC(dc);
  return c;
}

class UiResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddProgramPictures();
    // The pictures are added first, as the bitmaps are made from them.
    uiResources.createAll();
  }
};

// The one instance is reached through the pointer, and its fonts have the
// sizes of a 96 dots-per-inch screen.
TEST_F(UiResourcesTest, FontsAt96Dpi) {
  ASSERT_EQ(currentUiResources, &uiResources);
  // A negative height asks for the height of the characters, without the internal leading that a
  // positive cell height includes.
  struct Case {
    CFont* font;
    LONG height;
    LONG weight;
    const char* face;
  } cases[] = {
      {uiResources.smallFont(), -9, FW_NORMAL, "Small Fonts"},
      {uiResources.dialogFont(), -10, FW_NORMAL, "MS Sans Serif"},
      {uiResources.tinyFont(), -8, FW_NORMAL, "MS Sans Serif"},
      {uiResources.boldFont(), -8, FW_BOLD, "MS Sans Serif"},
      {uiResources.largeBoldFont(), -13, FW_BOLD, "MS Sans Serif"},
  };
  for (const Case& c : cases) {
    LOGFONTA lf = logFont(c.font);
    EXPECT_EQ(lf.lfHeight, c.height) << c.face << " " << c.height;
    EXPECT_EQ(lf.lfWeight, c.weight) << c.face << " " << c.height;
    EXPECT_STREQ(lf.lfFaceName, c.face);
    EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  }
  EXPECT_GT(uiResources.spaceWidth(), 0);
  EXPECT_GT(uiResources.tinyTextHeight(), 0);
  EXPECT_EQ(uiResources.charWidths().charWidth('W') > uiResources.charWidths().charWidth('i'), true);
}

TEST_F(UiResourcesTest, CountTexts) {
  // The count is cut to 16 bits before the text is chosen: 65536 becomes 0 and gives an empty
  // text, 65537 becomes 1 and takes the singular, and 65548 becomes 12.
  struct Case {
    unsigned count;
    const char* replies;
    const char* items;
  } cases[] = {
      {0, "", ""},
      {1, "(1 reply)", "(1 item)"},
      {2, "(2 replies)", "(2 items)"},
      {65535, "(65535 replies)", "(65535 items)"},
      {65536, "", ""},  // modulo 65536
      {65537, "(1 reply)", "(1 item)"},
      {65536 + 12, "(12 replies)", "(12 items)"},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(uiResources.replyCountText(c.count), c.replies) << c.count;
    EXPECT_STREQ(uiResources.itemCountText(c.count), c.items) << c.count;
  }
  // Each kind has its own buffer: one call does not change the other's text.
  std::string replies = uiResources.replyCountText(7);
  LPCSTR items = uiResources.itemCountText(8);
  EXPECT_EQ(replies, "(7 replies)");
  EXPECT_STREQ(items, "(8 items)");
}

// The system-colour objects and the colour-keyed bitmaps follow a change of
// the system colours; 1075 is keyed to the button face, the others to the
// window.
TEST_F(UiResourcesTest, FollowsSystemColours) {
  int indexes[] = {COLOR_WINDOW, COLOR_BTNFACE, COLOR_WINDOWTEXT};
  COLORREF saved[3];
  // Kept so that the end of the test can restore what the other tests expect.
  for (int i = 0; i < 3; ++i) saved[i] = GetSysColor(indexes[i]);
  // Three different colours, so an object that follows the wrong system colour is noticed.
  COLORREF changed[] = {RGB(0x10, 0x80, 0x80), RGB(0xA0, 0xA0, 0x30), RGB(0x40, 0, 0x40)};
  SetSysColors(3, indexes, changed);
  // The objects are compared only after this call, which brings them in line with the new colours.
  uiResources.updateSysColors();

  LOGBRUSH lb{};
  uiResources.windowBrush()->GetLogBrush(&lb);
  EXPECT_EQ(lb.lbColor, changed[0]);
  LOGPEN lp{};
  uiResources.windowTextPen()->GetLogPen(&lp);
  EXPECT_EQ(lp.lopnColor, changed[2]);
  uiResources.dottedPen()->GetLogPen(&lp);
  EXPECT_EQ(lp.lopnStyle, UINT(PS_DOT));
  EXPECT_EQ(lp.lopnColor, changed[2]);

  for (UINT id : CUiResources::kKeyedBitmaps) {
    // The source picture tells which pixels carry the key colour 0xFF00FF; the created bitmap must
    // show the replacement at the same places.
    const ResPicture* source = platformFindBitmap(id);
    ASSERT_NE(source, nullptr) << id;
    CStretchBitmap* bitmap = uiResources.bitmap(id);
    ASSERT_NE(bitmap, nullptr) << id;
    ASSERT_NE(bitmap->GetSafeHandle(), nullptr) << id;
    // For 1075 that is RGB(0xA0, 0xA0, 0x30), for the others RGB(0x10, 0x80, 0x80).
    COLORREF want = id == 1075 ? changed[1] : changed[0];
    int keyed = 0;
    for (int y = 0; y < source->height; ++y)
      for (int x = 0; x < source->width; ++x)
        if (pictureColour(*source, x, y) == 0xFF00FF) {
          ++keyed;
          ASSERT_EQ(pixelOf(bitmap, x, y), want) << id << " at " << x << "," << y;
        }
    // Without this count a picture with no key pixel would pass with nothing compared.
    EXPECT_GT(keyed, 0) << id << " has no key colour";
  }
  SetSysColors(3, indexes, saved);
  // The objects must be updated too, or they would keep the test's colours.
  uiResources.updateSysColors();
}

TEST_F(UiResourcesTest, BitmapsCursorsAndBrushes) {
  EXPECT_NE(uiResources.bitmap(1034)->GetSafeHandle(), nullptr);
  // An unknown id gives null, for bitmaps and for cursors below.
  EXPECT_EQ(uiResources.bitmap(4242), nullptr);
  // 1016 and 1036 are held as CDibBitmap, while 115 is a different kind of bitmap.
  EXPECT_NE(dynamic_cast<CDibBitmap*>(uiResources.bitmap(1016)), nullptr);
  EXPECT_NE(dynamic_cast<CDibBitmap*>(uiResources.bitmap(1036)), nullptr);
  EXPECT_EQ(dynamic_cast<CDibBitmap*>(uiResources.bitmap(115)), nullptr);
  for (UINT id : CUiResources::kCursors) EXPECT_NE(uiResources.cursor(id), nullptr) << id;
  EXPECT_EQ(uiResources.cursor(4242), nullptr);
  EXPECT_NE(uiResources.patternBrush()->GetSafeHandle(), nullptr);
  LOGPEN lp{};
  uiResources.darkGrayPen()->GetLogPen(&lp);
  EXPECT_EQ(lp.lopnColor, RGB(0x80, 0x80, 0x80));
  EXPECT_FALSE(deleteOneDeferred());
}

}  // namespace
