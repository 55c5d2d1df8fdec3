// Drawing, checked pixel by pixel: fills, lines and rectangles as GDI draws
// them, pens and brushes, regions and clipping, mapping modes, raster
// operations, palettes, windows' pictures and the printer.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/platform/ui/ui_fixture.h"
#include "tests/support/temp_home.h"

using namespace uitest;

namespace {

// A memory context over a colour bitmap, white to start with.
class Canvas {
 public:
  Canvas(int w, int h) {
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen context, not from dc: a new memory context holds a
    // one-pixel monochrome bitmap, and a bitmap compatible with that would have no colours.
    bmp = CreateCompatibleBitmap(screen, w, h);
    ReleaseDC(nullptr, screen);
    old = SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    // The old bitmap goes back first, because a bitmap still selected into a context cannot be
    // deleted.
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // GetPixel takes logical coordinates, so a test that changes the mapping mode or an origin has
  // to put it back before it reads device pixels through here.
  COLORREF at(int x, int y) { return GetPixel(dc, x, y); }
  // Number of pixels of this colour in [x0,x1) x [y0,y1).
  int count(COLORREF c, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        if (at(x, y) == c) ++n;
    return n;
  }
  // These are raw handles which the destructor releases. A copied Canvas would release them a
  // second time, so pass one by reference.
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
};

const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0),
               kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);

class Gdi : public UiTest {};

TEST_F(Gdi, FillRectCoversLeftTopButNotRightBottom) {
  Canvas c(20, 20);
  HBRUSH red = CreateSolidBrush(kRed);
  RECT r{2, 3, 6, 8};
  FillRect(c.dc, &r, red);
  EXPECT_EQ(c.at(2, 3), kRed);
  EXPECT_EQ(c.at(5, 7), kRed);
  EXPECT_EQ(c.at(6, 7), kWhite);
  EXPECT_EQ(c.at(5, 8), kWhite);
  // Columns 2 to 5 and rows 3 to 7 make 4 by 5 pixels. Counting over the whole canvas also shows
  // that nothing was painted elsewhere.
  EXPECT_EQ(c.count(kRed, 0, 0, 20, 20), 4 * 5);
  // FillRect takes a colour index plus one in place of a handle, so that index 0 does not look
  // like a null brush. There is no brush to delete.
  FillRect(c.dc, &r, reinterpret_cast<HBRUSH>(COLOR_HIGHLIGHT + 1));  // a system colour index
  EXPECT_EQ(c.at(3, 4), RGB(0, 0, 128));
  DeleteObject(red);
}

TEST_F(Gdi, LinesLeaveOutTheirLastPixel) {
  Canvas c(20, 20);
  MoveToEx(c.dc, 1, 1, nullptr);
  LineTo(c.dc, 10, 1);
  // Pixels 1 to 9 are drawn, nine in all; x = 10 is where the line stops.
  EXPECT_EQ(c.count(kBlack, 0, 0, 20, 20), 9);
  EXPECT_EQ(c.at(10, 1), kWhite);
  POINT cp;
  GetCurrentPositionEx(c.dc, &cp);
  EXPECT_EQ(cp.x, 10);
  LineTo(c.dc, 10, 5);  // continues from the end
  // The first line left this pixel white but made it the current position, so the second line
  // draws it as its own first pixel. Joined lines therefore draw each corner once.
  EXPECT_EQ(c.at(10, 1), kBlack);
  EXPECT_EQ(c.at(10, 4), kBlack);
  EXPECT_EQ(c.at(10, 5), kWhite);
  MoveToEx(c.dc, 0, 10, nullptr);
  LineTo(c.dc, 5, 15);  // a diagonal: one pixel per row
  EXPECT_EQ(c.count(kBlack, 0, 10, 20, 16), 5);
}

TEST_F(Gdi, DottedAndWidePens) {
  Canvas c(40, 20);
  // Width 0 gives a pen one pixel wide; the dotted style holds only for pens that thin.
  HPEN dot = CreatePen(PS_DOT, 0, kBlack);
  HGDIOBJ old = SelectObject(c.dc, dot);
  SetBkMode(c.dc, TRANSPARENT);
  MoveToEx(c.dc, 0, 2, nullptr);
  LineTo(c.dc, 30, 2);
  int on = c.count(kBlack, 0, 2, 30, 3);
  // The exact dot pattern is left open: the bounds only ask that, of 30 pixels, a fair share is
  // drawn and a fair share is left as gaps.
  EXPECT_GT(on, 10);
  EXPECT_LT(on, 20);
  SetBkMode(c.dc, OPAQUE);
  SetBkColor(c.dc, kRed);
  MoveToEx(c.dc, 0, 4, nullptr);
  LineTo(c.dc, 30, 4);  // the gaps take the background colour
  // The two counts must add up to the full 30 pixels, so no gap may keep the white underneath.
  EXPECT_EQ(c.count(kBlack, 0, 4, 30, 5) + c.count(kRed, 0, 4, 30, 5), 30);
  HPEN wide = CreatePen(PS_SOLID, 5, kBlue);
  SelectObject(c.dc, wide);
  MoveToEx(c.dc, 5, 12, nullptr);
  LineTo(c.dc, 30, 12);
  // Five pixels centred on row 12 cover rows 10 to 14, so both outermost rows are checked.
  EXPECT_EQ(c.at(15, 10), kBlue);
  EXPECT_EQ(c.at(15, 14), kBlue);
  EXPECT_EQ(c.at(15, 16), kWhite);
  // Selecting the wide pen already released the dotted one. Putting the first pen back releases
  // the wide one too, and only then can both be deleted.
  SelectObject(c.dc, old);
  DeleteObject(dot);
  DeleteObject(wide);
}

TEST_F(Gdi, RectangleFramesWithThePenAndFillsWithTheBrush) {
  Canvas c(20, 20);
  HBRUSH blue = CreateSolidBrush(kBlue);
  HGDIOBJ ob = SelectObject(c.dc, blue);
  // The outline runs over columns 2 to 7 and rows 2 to 6. The pen takes one pixel on each side,
  // which leaves columns 3 to 6 and rows 3 to 5 to the brush: 4 by 3.
  Rectangle(c.dc, 2, 2, 8, 7);
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(c.at(7, 6), kBlack);
  EXPECT_EQ(c.at(8, 6), kWhite);
  EXPECT_EQ(c.at(3, 3), kBlue);
  EXPECT_EQ(c.count(kBlue, 0, 0, 20, 20), 4 * 3);
  // A hollow brush leaves the inside alone; a null pen makes it a pixel smaller.
  SelectObject(c.dc, GetStockObject(NULL_BRUSH));
  Rectangle(c.dc, 10, 10, 15, 15);
  EXPECT_EQ(c.at(12, 12), kWhite);
  SelectObject(c.dc, blue);
  SelectObject(c.dc, GetStockObject(NULL_PEN));
  // With a pen this would cover 5 by 5 pixels; without one the fill covers columns 10 to 13 and
  // rows 0 to 3, which is 4 by 4.
  Rectangle(c.dc, 10, 0, 15, 5);
  EXPECT_EQ(c.count(kBlue, 10, 0, 20, 6), 4 * 4);
  SelectObject(c.dc, GetStockObject(BLACK_PEN));
  SelectObject(c.dc, ob);
  DeleteObject(blue);
}

TEST_F(Gdi, EllipsePolygonAndPixels) {
  Canvas c(40, 40);
  SelectObject(c.dc, GetStockObject(BLACK_BRUSH));
  Ellipse(c.dc, 0, 0, 20, 20);
  EXPECT_EQ(c.at(10, 10), kBlack);
  EXPECT_EQ(c.at(1, 1), kWhite);
  // The long side runs along x + y = 59. (22, 22) adds up to 44 and lies inside, (37, 37) adds up
  // to 74 and lies outside.
  POINT tri[3] = {{20, 20}, {39, 20}, {20, 39}};
  Polygon(c.dc, tri, 3);
  EXPECT_EQ(c.at(22, 22), kBlack);
  EXPECT_EQ(c.at(37, 37), kWhite);
  // SetPixel returns the colour it really set, so equality shows that the bitmap holds this green
  // exactly.
  EXPECT_EQ(SetPixel(c.dc, 30, 5, kGreen), kGreen);
  EXPECT_EQ(c.at(30, 5), kGreen);
  POINT line[3] = {{0, 30}, {5, 30}, {5, 35}};
  Polyline(c.dc, line, 3);
  EXPECT_EQ(c.at(4, 30), kBlack);
  EXPECT_EQ(c.at(5, 34), kBlack);
  EXPECT_EQ(c.at(5, 35), kWhite);
}

TEST_F(Gdi, HatchedAndPatternBrushes) {
  Canvas c(16, 16);
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kRed);
  RECT r{0, 0, 16, 16};
  SetBkMode(c.dc, TRANSPARENT);
  FillRect(c.dc, &r, hatch);
  // The hatch repeats every eight rows, so 16 rows hold two red lines of 16 pixels. The other 14
  // rows stay white because the background mode is transparent.
  EXPECT_EQ(c.count(kRed, 0, 0, 16, 16), 2 * 16);
  EXPECT_EQ(c.count(kWhite, 0, 0, 16, 16), 14 * 16);
  // A pattern from a monochrome bitmap takes the text and background colours.
  WORD bits[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};  // rows of 16 bits
  HBITMAP pat = CreateBitmap(8, 8, 1, 1, bits);
  HBRUSH pb = CreatePatternBrush(pat);
  SetTextColor(c.dc, kBlue);
  SetBkColor(c.dc, kGreen);
  FillRect(c.dc, &r, pb);
  // Each colour takes half of the 256 pixels, so the counts hold whichever colour goes with the
  // set bits. The neighbour check below tells an alternating row from a plain one.
  EXPECT_EQ(c.count(kBlue, 0, 0, 16, 16), 128);
  EXPECT_EQ(c.count(kGreen, 0, 0, 16, 16), 128);
  EXPECT_NE(c.at(0, 0), c.at(1, 0));
  DeleteObject(pb);
  DeleteObject(pat);
  DeleteObject(hatch);
}

TEST_F(Gdi, FocusRectangleIsItsOwnUndo) {
  Canvas c(20, 20);
  RECT r{2, 2, 12, 10};
  DrawFocusRect(c.dc, &r);
  int changed = 20 * 20 - c.count(kWhite, 0, 0, 20, 20);
  EXPECT_GT(changed, 10);
  EXPECT_EQ(c.at(5, 5), kWhite);
  // The rectangle is drawn by exclusive or, so a second call with the same coordinates flips the
  // same pixels back. Any other rectangle would leave traces.
  DrawFocusRect(c.dc, &r);
  EXPECT_EQ(c.count(kWhite, 0, 0, 20, 20), 400);
}

TEST_F(Gdi, EdgesUseTheThreeDColours) {
  Canvas c(20, 20);
  RECT r{0, 0, 10, 10};
  DrawEdge(c.dc, &r, EDGE_RAISED, BF_RECT | BF_MIDDLE | BF_ADJUST);
  EXPECT_EQ(c.at(0, 5), GetSysColor(COLOR_3DLIGHT));
  EXPECT_EQ(c.at(9, 5), GetSysColor(COLOR_3DDKSHADOW));
  EXPECT_EQ(c.at(1, 5), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.at(8, 5), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(5, 5), GetSysColor(COLOR_BTNFACE));
  // BF_ADJUST shrinks the rectangle by the two-pixel edge on each side: 0 to 10 becomes 2 to 8.
  EXPECT_EQ(r.left, 2);
  EXPECT_EQ(r.right, 8);
  RECT s{10, 10, 20, 20};
  DrawEdge(c.dc, &s, EDGE_SUNKEN, BF_RECT);
  EXPECT_EQ(c.at(10, 15), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.at(19, 15), GetSysColor(COLOR_BTNHIGHLIGHT));
}

TEST_F(Gdi, RegionsPolygonsAndPoints) {
  POINT tri[3] = {{0, 0}, {10, 0}, {0, 10}};
  HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
  ASSERT_TRUE(t);
  // The slanted side is x + y = 10: (1, 1) adds up to 2 and is inside, (8, 8) adds up to 16 and is
  // outside.
  EXPECT_TRUE(PtInRegion(t, 1, 1));
  EXPECT_FALSE(PtInRegion(t, 8, 8));
  // A five-point star: its centre is in with winding, out with alternate.
  POINT star[5] = {{50, 0}, {79, 90}, {2, 35}, {97, 35}, {20, 90}};
  // The outline goes round the centre twice. Two is even, so alternate filling leaves the centre
  // out; it is not zero, so winding keeps it.
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN wind = CreatePolygonRgn(star, 5, WINDING);
  EXPECT_FALSE(PtInRegion(alt, 50, 50));
  EXPECT_TRUE(PtInRegion(wind, 50, 50));
  // CombineRgn writes into a region that already exists, so d is created empty just to receive the
  // results.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_AND), SIMPLEREGION);
  RECT box;
  GetRgnBox(d, &box);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 10);
  // The squares overlap in 5 to 10 both ways. Their overlap is one rectangle, but the union and
  // the difference have notched corners and need several. (7, 7) lies in the part that the
  // difference cuts away.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  EXPECT_EQ(CombineRgn(d, a, b, RGN_DIFF), COMPLEXREGION);
  EXPECT_FALSE(PtInRegion(d, 7, 7));
  // Empty regions are regions like any other.
  HRGN e = CreateRectRgn(5, 5, 5, 9);
  EXPECT_EQ(GetRgnBox(e, &box), NULLREGION);
  EXPECT_FALSE(PtInRegion(e, 5, 5));
  EXPECT_EQ(CombineRgn(d, a, e, RGN_AND), NULLREGION);
  RECT r{1, 1, 2, 2};
  EXPECT_TRUE(RectInRegion(a, &r));
  EXPECT_EQ(OffsetRgn(a, 100, 0), SIMPLEREGION);
  EXPECT_FALSE(RectInRegion(a, &r));
  for (HRGN h : {t, alt, wind, a, b, d, e}) EXPECT_TRUE(DeleteObject(h));
  EXPECT_EQ(CreatePolygonRgn(nullptr, 3, ALTERNATE), nullptr);
}

TEST_F(Gdi, ClippingLimitsDrawing) {
  Canvas c(20, 20);
  EXPECT_EQ(IntersectClipRect(c.dc, 5, 5, 10, 10), SIMPLEREGION);
  RECT all{0, 0, 20, 20};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.count(kBlack, 0, 0, 20, 20), 25);
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 5);
  EXPECT_EQ(box.right, 10);
  RECT out{12, 12, 15, 15};
  EXPECT_FALSE(RectVisible(c.dc, &out));
  SelectClipRgn(c.dc, nullptr);
  EXPECT_TRUE(RectVisible(c.dc, &out));
  HRGN rgn = CreateRectRgn(0, 0, 3, 3);
  SelectClipRgn(c.dc, rgn);
  // Taking the left column from the 3 by 3 region leaves columns 1 and 2 over three rows. That is
  // still one rectangle, and the grey fill can reach only its 6 pixels.
  EXPECT_EQ(ExcludeClipRect(c.dc, 0, 0, 1, 3), SIMPLEREGION);
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  EXPECT_EQ(c.count(RGB(128, 128, 128), 0, 0, 20, 20), 6);
  // SelectClipRgn gave the context a copy, so the region can go while the clipping stays in force.
  DeleteObject(rgn);
  int saved = SaveDC(c.dc);
  IntersectClipRect(c.dc, 0, 0, 1, 1);
  RestoreDC(c.dc, saved);
  // Inside the save the clip was cut down further; the right edge of 3 shows that RestoreDC brings
  // back the clip region as well.
  EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 3);
}

TEST_F(Gdi, AnisotropicMappingScales) {
  Canvas c(100, 100);
  SetMapMode(c.dc, MM_ANISOTROPIC);
  // The extents count only in a scalable mode, so SetMapMode comes first. Widths scale by 50/100
  // and heights by 200/100: the 20 by 20 square becomes 10 by 40 device pixels, and the viewport
  // origin moves it to columns 10 to 19.
  SetWindowExtEx(c.dc, 100, 100, nullptr);
  SetViewportExtEx(c.dc, 50, 200, nullptr);
  SetViewportOrgEx(c.dc, 10, 0, nullptr);
  RECT r{0, 0, 20, 20};
  FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The checks below read device pixels, so the scaling is switched off first. The mode change
  // does not clear the viewport origin, which is why it is reset separately.
  EXPECT_EQ(SetMapMode(c.dc, MM_TEXT), MM_ANISOTROPIC);
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  EXPECT_EQ(c.count(kBlack, 0, 0, 100, 100), 10 * 40);
  EXPECT_EQ(c.at(10, 0), kBlack);
  EXPECT_EQ(c.at(19, 39), kBlack);
  EXPECT_EQ(c.at(20, 39), kWhite);
  POINT p{5, 5};
  SetWindowOrgEx(c.dc, 5, 5, nullptr);
  LPtoDP(c.dc, &p, 1);
  EXPECT_EQ(p.x, 0);
  EXPECT_EQ(c.at(15, 5), kBlack);  // device (10, 0)
  SetWindowOrgEx(c.dc, 0, 0, nullptr);
}

TEST_F(Gdi, PalettesIndexAndRealize) {
  // LOGPALETTE ends in an array of one entry; the three that follow it in the struct give room for
  // the four that palNumEntries announces.
  struct {
    LOGPALETTE lp;
    PALETTEENTRY more[3];
  } pal{};
  pal.lp.palVersion = 0x300;
  pal.lp.palNumEntries = 4;
  PALETTEENTRY* e = pal.lp.palPalEntry;
  e[0] = {0, 0, 0, 0};
  e[1] = {250, 0, 0, 0};
  e[2] = {0, 250, 0, 0};
  e[3] = {10, 10, 250, 0};
  HPALETTE hp = CreatePalette(&pal.lp);
  ASSERT_TRUE(hp);
  // Red at 250 is only a few steps away in each channel, while the other entries are far off. The
  // blue below is likewise much closer to entry 3 than to black.
  EXPECT_EQ(GetNearestPaletteIndex(hp, RGB(255, 10, 10)), 1u);
  EXPECT_EQ(GetNearestPaletteIndex(hp, RGB(0, 0, 200)), 3u);
  // With no buffer the call just reports how many entries the palette has.
  EXPECT_EQ(GetPaletteEntries(hp, 0, 0, nullptr), 4u);
  Canvas c(4, 4);
  HPALETTE old = SelectPalette(c.dc, hp, FALSE);
  EXPECT_TRUE(old);
  UINT changed = RealizePalette(c.dc);
  EXPECT_GT(changed, 0u);
  EXPECT_EQ(RealizePalette(c.dc), 0u);  // nothing new the second time
  SetPixel(c.dc, 0, 0, PALETTEINDEX(2));
  EXPECT_EQ(c.at(0, 0), RGB(0, 250, 0));
  PALETTEENTRY sys[256];
  EXPECT_EQ(GetSystemPaletteEntries(c.dc, 0, 256, sys), 256u);
  EXPECT_EQ(sys[255].peRed, 255);
  SelectPalette(c.dc, old, FALSE);
  DeleteObject(hp);
  // CreatePalette accepts only version 0x300, so the same, otherwise valid, data must now be
  // refused.
  pal.lp.palVersion = 0x200;
  EXPECT_EQ(CreatePalette(&pal.lp), nullptr);
}

TEST_F(Gdi, WindowsPaintIntoTheirPicture) {
  HWND w = make("w", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 60, 40);
  HWND kid = make("kid", WS_CHILD | WS_VISIBLE, w, 10, 10, 20, 10);
  on(kid, WM_PAINT, [](HWND h, UINT, WPARAM, LPARAM) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    HBRUSH b = CreateSolidBrush(RGB(255, 0, 0));
    RECT r{-100, -100, 100, 100};  // clipped to the child
    FillRect(dc, &r, b);
    DeleteObject(b);
    EndPaint(h, &ps);
    return LRESULT(0);
  });
  // The child's handler runs from the message loop, so the pixels can be read only after this.
  pump();
  EXPECT_EQ(platformWindowPixel(w, 5, 5), kWhite);
  EXPECT_EQ(platformWindowPixel(w, 10, 10), kRed);
  // The child covers columns 10 to 29 and rows 10 to 19, so this is its last pixel and the next
  // one to the right belongs to the parent.
  EXPECT_EQ(platformWindowPixel(w, 29, 19), kRed);
  EXPECT_EQ(platformWindowPixel(w, 30, 19), kWhite);
  EXPECT_EQ(platformWindowPixel(kid, 0, 0), kRed);
  tmtest::TempHome home;
  std::string png = home.file("w.png");
  ASSERT_TRUE(platformWindowToPng(w, png.c_str()));
  std::ifstream f(png, std::ios::binary);
  char sig[8] = {};
  f.read(sig, 8);
  EXPECT_EQ(std::string(sig + 1, 3), "PNG");
}

TEST_F(Gdi, ScrollWindowMovesPixelsAndInvalidatesTheRest) {
  HWND w = make("w", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 40, 40);
  on(w, WM_ERASEBKGND, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(1); });
  // The first paint has to be over before the scroll. Otherwise the whole window would still be
  // waiting for an update, and the update rectangle would not start at row 30.
  pump();
  HDC dc = GetDC(w);
  RECT band{0, 20, 40, 25};
  FillRect(dc, &band, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(w, dc);
  // The band moves from rows 20 to 24 up to rows 10 to 14, and white row 25 lands on row 15.
  // Nothing moves into rows 30 to 39, so they become the update region.
  ScrollWindow(w, 0, -10, nullptr, nullptr);
  EXPECT_EQ(platformWindowPixel(w, 5, 10), kBlack);
  EXPECT_EQ(platformWindowPixel(w, 5, 14), kBlack);
  EXPECT_EQ(platformWindowPixel(w, 5, 15), kWhite);
  RECT upd;
  EXPECT_TRUE(GetUpdateRect(w, &upd, FALSE));
  EXPECT_EQ(upd.top, 30);
  EXPECT_EQ(upd.bottom, 40);
}

TEST_F(Gdi, StockObjectsAndObjectInfo) {
  LOGPEN lp;
  EXPECT_EQ(GetObjectA(GetStockObject(BLACK_PEN), sizeof lp, &lp), int(sizeof lp));
  EXPECT_EQ(lp.lopnColor, kBlack);
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects stay
  LOGBRUSH lb;
  GetObjectA(GetStockObject(LTGRAY_BRUSH), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, RGB(192, 192, 192));
  HBITMAP bm = CreateBitmap(17, 3, 1, 1, nullptr);
  BITMAP info;
  GetObjectA(bm, sizeof info, &info);
  EXPECT_EQ(info.bmWidth, 17);
  EXPECT_EQ(info.bmBitsPixel, 1);
  // 17 pixels at one bit each need three bytes, and bitmap rows are padded to an even number, so
  // four.
  EXPECT_EQ(info.bmWidthBytes, 4);
  EXPECT_EQ(GetObjectType(bm), DWORD(OBJ_BITMAP));
  DeleteObject(bm);
  EXPECT_EQ(GetObjectType(bm), 0u);
  EXPECT_FALSE(DeleteObject(nullptr));
}

TEST_F(Gdi, ASelectedObjectIsNotDeleted) {
  Canvas c(2, 2);
  HPEN p = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ old = SelectObject(c.dc, p);
  // The refusal must leave the pen whole: the same call succeeds below once the pen is out of the
  // context.
  EXPECT_FALSE(DeleteObject(p));
  SelectObject(c.dc, old);
  EXPECT_TRUE(DeleteObject(p));
}

TEST_F(Gdi, DeviceCapabilities) {
  HDC dc = GetDC(nullptr);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
  EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSX), 96);
  // A device may split its colour depth between planes and bits per pixel, so only the product is
  // checked.
  EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES), 24);
  EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1024);
  EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
  ReleaseDC(nullptr, dc);
}

TEST_F(Gdi, PrinterWritesAPdf) {
  tmtest::TempHome home;
  std::string out = home.file("doc.pdf");
  HDC p = CreateDCA("WINSPOOL", "Tesmarin PDF", out.c_str(), nullptr);
  ASSERT_TRUE(p);
  EXPECT_EQ(GetDeviceCaps(p, LOGPIXELSY), 300);
  EXPECT_EQ(GetDeviceCaps(p, TECHNOLOGY), DT_RASPRINTER);
  EXPECT_GT(GetDeviceCaps(p, PHYSICALWIDTH), GetDeviceCaps(p, HORZRES));
  DOCINFOA di{sizeof di, "Tesmarin", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(p, &di), 0);
  EXPECT_GT(StartPage(p), 0);
  SetMapMode(p, MM_ANISOTROPIC);
  // 96 logical units span 300 printer dots, so one unit is 1/96 inch as on the screen. The left
  // edge at 10 lands near dot 31.
  SetWindowExtEx(p, 96, 96, nullptr);
  SetViewportExtEx(p, 300, 300, nullptr);
  LOGFONTA lf{};
  lf.lfHeight = -13;
  strcpy(lf.lfFaceName, "Times New Roman");
  HFONT f = CreateFontIndirectA(&lf);
  HGDIOBJ of = SelectObject(p, f);
  TextOutA(p, 10, 10, "Printed page", 12);
  Rectangle(p, 10, 40, 200, 80);
  EXPECT_GT(EndPage(p), 0);
  EXPECT_GT(StartPage(p), 0);
  TextOutA(p, 10, 10, "Second page", 11);
  EXPECT_GT(EndPage(p), 0);
  EXPECT_GT(EndDoc(p), 0);
  SelectObject(p, of);
  DeleteObject(f);
  DeleteDC(p);
  // The file is read only after EndDoc has finished the document and the context is gone.
  std::ifstream in(out, std::ios::binary);
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(content.size(), 100u);
  EXPECT_EQ(content.substr(0, 5), "%PDF-");
  EXPECT_NE(content.find("/Count 2"), std::string::npos);
}

// A file that cannot be opened gives an empty string, so the caller's checks on the content fail
// instead.
std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

int pdfPageCount(const std::string& pdf) {
  int pages = 0;
  // The text searched for is also the start of "/Type /Pages", which marks a node of the page tree
  // and not a page, so each hit is compared again with one more character.
  for (size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
    if (pdf.compare(at, 12, "/Type /Pages") != 0) ++pages;
  return pages;
}

TEST_F(Gdi, ALandscapePrinterTurnsItsPage) {
  tmtest::TempHome home;
  std::string out = home.file("wide.pdf");
  DEVMODEA mode{};
  mode.dmFields = DM_ORIENTATION;
  mode.dmOrientation = DMORIENT_LANDSCAPE;
  // An information context is enough to ask for the default measurements, and it needs no output
  // file. Each width of the landscape printer must equal the matching height here, and the other
  // way round.
  HDC portrait = CreateICA("PDF", "Tesmarin PDF", nullptr, nullptr);
  HDC p = CreateDCA("PDF", "Tesmarin PDF", out.c_str(), &mode);
  for (auto [wide, tall] : {std::pair{HORZRES, VERTRES}, {PHYSICALWIDTH, PHYSICALHEIGHT}, {HORZSIZE, VERTSIZE},
                            {PHYSICALOFFSETX, PHYSICALOFFSETY}}) {
    EXPECT_EQ(GetDeviceCaps(p, wide), GetDeviceCaps(portrait, tall)) << wide;
    EXPECT_EQ(GetDeviceCaps(p, tall), GetDeviceCaps(portrait, wide)) << tall;
  }
  EXPECT_GT(GetDeviceCaps(p, HORZRES), GetDeviceCaps(p, VERTRES));
  DOCINFOA di{sizeof di, "wide", nullptr, nullptr, 0};
  ASSERT_GT(StartDocA(p, &di), 0);
  StartPage(p);
  // At 300 dots per inch an upright Letter page is 2550 dots wide, so this rectangle fits only on
  // the turned page.
  Rectangle(p, 10, 10, 3000, 2000);
  EndPage(p);
  EndDoc(p);
  DeleteDC(p);
  DeleteDC(portrait);
  // Letter turned on its side, in points.
  std::string pdf = fileText(out);
  // 792 points are 11 inches and 612 points are 8.5 inches, at 72 points to the inch.
  EXPECT_NE(pdf.find("/MediaBox [ 0 0 792 612 ]"), std::string::npos);
  EXPECT_EQ(pdfPageCount(pdf), 1);
}

TEST_F(Gdi, ThePrinterMakesTheCopiesItsSettingsAskFor) {
  struct Case {
    DWORD fields;
    short copies, collate;
    // Copies multiply the two pages: three copies give 6. Collating changes only their order, so
    // it does not affect the count.
    int pages;  // of a two-page document
  } cases[] = {
      {DM_COPIES | DM_COLLATE, 3, DMCOLLATE_FALSE, 6},
      {DM_COPIES | DM_COLLATE, 2, DMCOLLATE_TRUE, 4},
      {DM_COPIES, 2, 0, 4},
      {DM_COPIES, 1, 0, 2},
      {DM_ORIENTATION, 5, DMCOLLATE_TRUE, 2},  // copies not among the settings
  };
  tmtest::TempHome home;
  for (const Case& c : cases) {
    std::string out = home.file("copies.pdf");
    DEVMODEA mode{};
    // dmFields says which of the members below count. The last case sets five copies without
    // DM_COPIES, so it must still print its two pages once.
    mode.dmFields = c.fields;
    mode.dmOrientation = DMORIENT_PORTRAIT;
    mode.dmCopies = c.copies;
    mode.dmCollate = c.collate;
    HDC p = CreateDCA("PDF", "Tesmarin PDF", out.c_str(), &mode);
    DOCINFOA di{sizeof di, "copies", nullptr, nullptr, 0};
    ASSERT_GT(StartDocA(p, &di), 0);
    for (const char* text : {"first", "second"}) {
      EXPECT_GT(StartPage(p), 0);
      TextOutA(p, 100, 100, text, int(strlen(text)));
      EXPECT_GT(EndPage(p), 0);
    }
    EXPECT_GT(EndDoc(p), 0);
    DeleteDC(p);
    std::string pdf = fileText(out);
    EXPECT_EQ(pdfPageCount(pdf), c.pages) << c.copies << " copies, collate " << c.collate;
    EXPECT_NE(pdf.find("/Count " + std::to_string(c.pages)), std::string::npos);
  }
}

TEST_F(Gdi, AnAbortedDocumentLeavesNoFile) {
  tmtest::TempHome home;
  std::string out = home.file("gone.pdf");
  HDC p = CreateDCA(nullptr, "printer", nullptr, nullptr);
  // The context was created without an output name, so the document itself names the file here.
  DOCINFOA di{sizeof di, "x", out.c_str(), nullptr, 0};
  ASSERT_GT(StartDocA(p, &di), 0);
  StartPage(p);
  AbortDoc(p);
  // Opening for reading never creates a file, so a good stream would mean that one was left
  // behind.
  std::ifstream in(out);
  EXPECT_FALSE(in.good());
  // AbortDoc has already ended the document, so there is none left for EndDoc to end.
  EXPECT_EQ(EndDoc(p), SP_ERROR);
  DeleteDC(p);
}

}  // namespace
