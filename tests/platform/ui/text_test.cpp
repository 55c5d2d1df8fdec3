// Fonts and text: the face mapping, metrics that agree with what is drawn,
// text alignment and the current position, DrawText's formats, tabs.
#include <cstring>
#include <string>

#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Draws and measures text on a 300 by 200 memory bitmap and checks that the two agree. A test
// picks a font with useFont, asks GDI for its metrics and extents, and where placement matters
// draws the text and lets inkBox find what was really painted. Many expected values are worked out
// from the selected font's own metrics, so they hold whatever exact size the mapper chooses. The
// device context, bitmap and font live for one test, and clear must run between two drawings whose
// ink is measured separately.
class Text : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // Made to match the screen, not dc: a new memory DC holds a one-pixel monochrome bitmap, and a
    // bitmap matching that would lose the colours read back later.
    bmp = CreateCompatibleBitmap(screen, 300, 200);
    ReleaseDC(nullptr, screen);
    oldBmp = SelectObject(dc, bmp);
    // inkBox takes every non-white pixel for ink, so the page has to start white.
    clear();
  }
  void TearDown() override {
    // The font must leave the DC before it is deleted. When a test never called useFont, oldFont
    // is null and the stock font takes its place.
    SelectObject(dc, oldFont ? oldFont : GetStockObject(SYSTEM_FONT));
    if (font) DeleteObject(font);
    SelectObject(dc, oldBmp);
    DeleteObject(bmp);
    DeleteDC(dc);
    UiTest::TearDown();
  }
  void clear() {
    RECT r{0, 0, 300, 200};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // A negative height asks for the character height without internal leading. The new font is
  // selected before the previous one is deleted, since a font must not be deleted while a DC holds
  // it. The fixture owns the current font, so callers never free it.
  void useFont(const char* face, int height, int weight = FW_NORMAL) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    // The name and its terminator must fit in LF_FACESIZE characters.
    strcpy(lf.lfFaceName, face);
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(dc, f);
    // Only the first swap returns the DC's original font; later ones return fonts made here, which
    // are deleted just below.
    if (!oldFont) oldFont = old;
    if (font) DeleteObject(font);
    font = f;
  }
  // The box around every non-white pixel; false when there is none.
  bool inkBox(RECT* box) {
    bool any = false;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x)
        if (GetPixel(dc, x, y) != RGB(255, 255, 255)) {
          // The first inked pixel seeds the box, since callers pass it uninitialised. Right and
          // bottom are exclusive: a lone pixel at 20,30 gives 20,30,21,31.
          if (!any) *box = RECT{x, y, x + 1, y + 1};
          box->left = std::min<LONG>(box->left, x);
          box->top = std::min<LONG>(box->top, y);
          box->right = std::max<LONG>(box->right, x + 1);
          box->bottom = std::max<LONG>(box->bottom, y + 1);
          any = true;
        }
    return any;
  }
  HDC dc = nullptr;
  HBITMAP bmp = nullptr;
  HGDIOBJ oldBmp = nullptr, oldFont = nullptr;
  HFONT font = nullptr;
};

TEST_F(Text, MetricsOfTheMappedFaces) {
  useFont("MS Sans Serif", -11);
  TEXTMETRICA tm;
  ASSERT_TRUE(GetTextMetricsA(dc, &tm));
  EXPECT_GE(tm.tmHeight, 11);
  EXPECT_LE(tm.tmHeight, 15);
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, tm.tmHeight);
  EXPECT_GT(tm.tmAveCharWidth, 3);
  // The request was for 11 pixels of character height, so whatever the cell has beyond that is
  // internal leading: a 13-pixel cell must report 2.
  EXPECT_EQ(tm.tmInternalLeading, tm.tmHeight - 11);
  char face[LF_FACESIZE];
  GetTextFaceA(dc, sizeof face, face);
  EXPECT_STREQ(face, "MS Sans Serif");
  // A positive height is the cell height.
  useFont("MS Sans Serif", 16);
  GetTextMetricsA(dc, &tm);
  EXPECT_EQ(tm.tmHeight, 16);
  // "Helv" and "Small Fonts" are the same face as "MS Sans Serif".
  SIZE a, b, c;
  useFont("MS Sans Serif", -13);
  GetTextExtentPoint32A(dc, "Wq", 2, &a);
  useFont("Helv", -13);
  GetTextExtentPoint32A(dc, "Wq", 2, &b);
  useFont("Small Fonts", -13);
  GetTextExtentPoint32A(dc, "Wq", 2, &c);
  EXPECT_EQ(a.cx, b.cx);
  EXPECT_EQ(a.cx, c.cx);
  // Rules out the three names agreeing only because nothing was measured.
  EXPECT_GT(a.cx, 0);
}

TEST_F(Text, CourierNewIsFixedPitchAndTimesIsNot) {
  useFont("Courier New", -13);
  int w[256];
  // The range is inclusive, so 0 to 255 fills all 256 entries and a character code can index w
  // directly.
  ASSERT_TRUE(GetCharWidthA(dc, 0, 255, w));
  EXPECT_EQ(w[int('i')], w[int('W')]);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // clear means fixed
  useFont("Times New Roman", -13);
  GetCharWidthA(dc, 0, 255, w);
  EXPECT_LT(w[int('i')], w[int('W')]);
  GetTextMetricsA(dc, &tm);
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
}

TEST_F(Text, ExtentIsTheSumOfTheCharacterWidths) {
  useFont("MS Sans Serif", -11);
  const char* s = "The quick brown fox \xE9t\xE9 \x80";  // 1252 bytes
  int w[256];
  GetCharWidthA(dc, 0, 255, w);
  int sum = 0;
  // Without the cast a signed char would turn \xE9 into a negative index; it has to read w[233].
  for (const char* p = s; *p; ++p) sum += w[(unsigned char)*p];
  SIZE sz;
  GetTextExtentPoint32A(dc, s, int(strlen(s)), &sz);
  EXPECT_EQ(sz.cx, sum);
  int fit = 0;
  int dx[64];
  // Half the full width is the limit, so some but not all of the 25 characters fit. dx holds
  // running widths: dx[fit - 1] ends the last character that fits, and dx[fit] must be filled in
  // too, for the first that does not.
  GetTextExtentExPointA(dc, s, int(strlen(s)), sum / 2, &fit, dx, &sz);
  EXPECT_GT(fit, 0);
  EXPECT_LT(fit, int(strlen(s)));
  EXPECT_LE(dx[fit - 1], sum / 2);
  EXPECT_GT(dx[fit], sum / 2);
  EXPECT_FALSE(GetTextExtentPoint32A(dc, s, -1, &sz));
}

TEST_F(Text, DrawnTextStaysInsideItsMeasuredBox) {
  useFont("MS Sans Serif", -11);
  SetBkMode(dc, TRANSPARENT);
  TextOutA(dc, 20, 30, "Hamburgefonstiv", 15);
  SIZE sz;
  GetTextExtentPoint32A(dc, "Hamburgefonstiv", 15, &sz);
  RECT ink;
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_GE(ink.left, 20);
  EXPECT_LE(ink.right, 20 + sz.cx + 1);
  EXPECT_GE(ink.top, 30);
  EXPECT_LE(ink.bottom, 30 + sz.cy);
  // A lower bound, so that a few stray pixels inside the box cannot pass for the whole word.
  EXPECT_GT(ink.right - ink.left, sz.cx * 3 / 4);
}

TEST_F(Text, OpaqueBackgroundFillsTheCell) {
  useFont("MS Sans Serif", -11);
  SetBkMode(dc, OPAQUE);
  SetBkColor(dc, RGB(0, 0, 128));
  // White letters on a white page do not count as ink, so what the checks below see is the blue
  // background.
  SetTextColor(dc, RGB(255, 255, 255));
  TextOutA(dc, 10, 10, "ab", 2);
  SIZE sz;
  GetTextExtentPoint32A(dc, "ab", 2, &sz);
  EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 128));
  // The cell covers x from 10 up to but not including 10 + cx, so this is its last pixel and the
  // column after it is still white.
  EXPECT_EQ(GetPixel(dc, 10 + sz.cx - 1, 10 + sz.cy - 1), RGB(0, 0, 128));
  EXPECT_EQ(GetPixel(dc, 10 + sz.cx, 10), RGB(255, 255, 255));
  // ExtTextOut's opaque rectangle, and clipping to it.
  clear();
  RECT r{50, 50, 60, 60};
  // Eight Ws are far wider than the 10-pixel rectangle. The background mode is still OPAQUE, so
  // without clipping the blue behind the letters would run on past x 60 and widen the ink box.
  ExtTextOutA(dc, 50, 50, ETO_OPAQUE | ETO_CLIPPED, &r, "WWWWWWWW", 8, nullptr);
  EXPECT_EQ(GetPixel(dc, 50, 50), RGB(0, 0, 128));
  RECT ink;
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_EQ(ink.left, 50);
  EXPECT_EQ(ink.right, 60);
}

TEST_F(Text, AlignmentAndTheCurrentPosition) {
  useFont("MS Sans Serif", -11);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  // The y given to TextOut now names the bottom of the cell, so the ink must lie in the tmHeight
  // rows above 50.
  SetTextAlign(dc, TA_BOTTOM);
  TextOutA(dc, 10, 50, "Xg", 2);
  RECT ink;
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_LE(ink.bottom, 50);
  EXPECT_GE(ink.top, 50 - tm.tmHeight);
  clear();
  SetTextAlign(dc, TA_RIGHT | TA_TOP);
  TextOutA(dc, 100, 10, "right", 5);
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_LE(ink.right, 101);  // a glyph may overhang its cell by a pixel
  EXPECT_GT(ink.right, 95);
  // With TA_UPDATECP TextOut ignores its own coordinates, starts at the current position and moves
  // it on by the text's width. That is why both calls below pass 0, 0.
  SetTextAlign(dc, TA_UPDATECP);
  MoveToEx(dc, 5, 100, nullptr);
  TextOutA(dc, 0, 0, "one", 3);
  TextOutA(dc, 0, 0, "two", 3);
  POINT cp;
  GetCurrentPositionEx(dc, &cp);
  SIZE sz;
  GetTextExtentPoint32A(dc, "onetwo", 6, &sz);
  EXPECT_EQ(cp.x, 5 + sz.cx);
  EXPECT_EQ(cp.y, 100);
  SetTextAlign(dc, TA_LEFT | TA_TOP);
}

TEST_F(Text, DrawTextCalcRectWrapsWords) {
  useFont("MS Sans Serif", -11);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  const char* s = "one two three four five six seven eight nine ten";
  RECT r{0, 0, 80, 0};
  // DT_CALCRECT draws nothing: it rewrites the rectangle to fit the text and returns the height,
  // which must be a whole number of lines.
  int h = DrawTextA(dc, s, -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
  EXPECT_EQ(h, r.bottom);
  EXPECT_EQ(h % tm.tmHeight, 0);
  EXPECT_GE(h / tm.tmHeight, 3);
  EXPECT_LE(r.right, 80);
  RECT one{0, 0, 1000, 0};
  DrawTextA(dc, s, -1, &one, DT_CALCRECT | DT_SINGLELINE);
  SIZE sz;
  GetTextExtentPoint32A(dc, s, int(strlen(s)), &sz);
  EXPECT_EQ(one.right, sz.cx);
  EXPECT_EQ(one.bottom, tm.tmHeight);
  // Hard breaks count too.
  RECT two{0, 0, 1000, 0};
  // The pair \r\n is one break, so this is three lines, not four.
  EXPECT_EQ(DrawTextA(dc, "a\r\nb\nc", -1, &two, DT_CALCRECT), 3 * tm.tmHeight);
}

TEST_F(Text, DrawTextPlacesAndClips) {
  useFont("MS Sans Serif", -11);
  SetBkMode(dc, TRANSPARENT);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  RECT r{0, 0, 200, 100};
  int h = DrawTextA(dc, "Mid", 3, &r, DT_SINGLELINE | DT_VCENTER | DT_CENTER);
  RECT ink;
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_GT(ink.left, 80);
  EXPECT_LT(ink.right, 120);
  EXPECT_GT(ink.top, 40);
  EXPECT_LT(ink.bottom, 62);
  // With DT_VCENTER the result runs from the rectangle's top to the bottom of the text, not just
  // the text's height. For a 13-pixel line that is 43 + 13 = 56.
  EXPECT_EQ(h, (100 - tm.tmHeight) / 2 + tm.tmHeight);
  clear();
  RECT rr{0, 0, 200, 20};
  DrawTextA(dc, "Right", 5, &rr, DT_SINGLELINE | DT_RIGHT);
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_GT(ink.left, 150);
  EXPECT_LE(ink.right, 200);
  clear();
  RECT small{0, 0, 30, 30};
  DrawTextA(dc, "WWWWWWWWWWWW", -1, &small, DT_SINGLELINE);
  ASSERT_TRUE(inkBox(&ink));
  EXPECT_LE(ink.right, 30);
}

TEST_F(Text, EndEllipsisAndPrefixes) {
  useFont("MS Sans Serif", -11);
  RECT r{0, 0, 60, 0};
  // The string may be a literal because DT_MODIFYSTRING is absent: the shortened text is measured
  // but not written back.
  DrawTextA(dc, "A very long title that does not fit", -1, &r,
            DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(r.right, 60);
  // "&File" underlines F and draws no ampersand; DT_NOPREFIX draws it.
  RECT a{0, 0, 1000, 0}, b{0, 0, 1000, 0};
  DrawTextA(dc, "&File", -1, &a, DT_CALCRECT | DT_SINGLELINE);
  DrawTextA(dc, "&File", -1, &b, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  SIZE file, amp;
  GetTextExtentPoint32A(dc, "File", 4, &file);
  GetTextExtentPoint32A(dc, "&File", 5, &amp);
  EXPECT_EQ(a.right, file.cx);
  EXPECT_EQ(b.right, amp.cx);
  RECT c{0, 0, 1000, 0};
  // A doubled ampersand stands for one literal ampersand, so the width is that of "a&b".
  DrawTextA(dc, "a&&b", -1, &c, DT_CALCRECT | DT_SINGLELINE);
  SIZE ab;
  GetTextExtentPoint32A(dc, "a&b", 3, &ab);
  EXPECT_EQ(c.right, ab.cx);
}

TEST_F(Text, TabsExpandToStops) {
  useFont("MS Sans Serif", -11);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  // With no stops given, they fall every eight average character widths. The "a" ends before the
  // first one, so "b" starts exactly there.
  DWORD e = GetTabbedTextExtentA(dc, "a\tb", 3, 0, nullptr);
  SIZE b;
  GetTextExtentPoint32A(dc, "b", 1, &b);
  EXPECT_EQ(LOWORD(e), 8 * tm.tmAveCharWidth + b.cx);
  int stops[2] = {40, 100};
  // Here "b" starts at 40 and "c" at 100, so the total is 100 plus the width of "c", whatever "a"
  // and "b" measure.
  e = GetTabbedTextExtentA(dc, "a\tb\tc", 5, 2, stops);
  SIZE c;
  GetTextExtentPoint32A(dc, "c", 1, &c);
  EXPECT_EQ(LOWORD(e), 100 + c.cx);
  LONG drawn = TabbedTextOutA(dc, 0, 0, "a\tb\tc", 5, 2, stops, 0);
  EXPECT_EQ(LOWORD(drawn), LOWORD(e));
  EXPECT_EQ(HIWORD(drawn), tm.tmHeight);
  RECT r{0, 0, 1000, 0};
  DrawTextA(dc, "a\tb", -1, &r, DT_CALCRECT | DT_EXPANDTABS | DT_SINGLELINE);
  EXPECT_EQ(r.right, 8 * tm.tmAveCharWidth + b.cx);
}

TEST_F(Text, BoldIsWider) {
  useFont("MS Sans Serif", -11);
  SIZE normal, bold;
  GetTextExtentPoint32A(dc, "Bold text here", 14, &normal);
  // This deletes the regular font, so its extent had to be taken first.
  useFont("MS Sans Serif", -11, FW_BOLD);
  GetTextExtentPoint32A(dc, "Bold text here", 14, &bold);
  EXPECT_GT(bold.cx, normal.cx);
  TEXTMETRICA tm;
  GetTextMetricsA(dc, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
}

TEST_F(Text, DialogBaseUnitsAreThoseOfTheDesktopSystemFont) {
  // A dialog unit is a quarter of the low word across and an eighth of the high word down, so 8
  // and 16 make it two pixels each way.
  LONG u = GetDialogBaseUnits();
  EXPECT_EQ(LOWORD(u), 8);
  EXPECT_EQ(HIWORD(u), 16);
}

}  // namespace
