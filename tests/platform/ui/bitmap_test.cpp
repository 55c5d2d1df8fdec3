// Bitmaps and DIBs: block transfers with raster operations, the monochrome
// mask idioms, stretching, DIBs of every depth including RLE8, GetDIBits,
// and sizes that must fail cleanly.
#include <cstring>
#include <vector>

#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Gives each test a screen DC and memory() contexts with a bitmap already selected. The fixture
// owns those contexts and their bitmaps and frees them in TearDown, so a test must not delete them
// itself.
class Bitmaps : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    screen = GetDC(nullptr);
  }
  void TearDown() override {
    for (auto& [dc, old] : dcs) {
      // Putting the old bitmap back hands out the one memory() made. This comes before
      // DeleteObject, since a bitmap still selected into a context cannot be deleted.
      HGDIOBJ b = SelectObject(dc, old);
      DeleteObject(b);
      DeleteDC(dc);
    }
    ReleaseDC(nullptr, screen);
    UiTest::TearDown();
  }
  // Returns a memory DC over a w by h bitmap filled with one colour. The colour bitmap is made
  // compatible with the screen and not with dc, because a new memory DC holds a 1x1 monochrome
  // bitmap and would yield another monochrome one.
  HDC memory(int w, int h, bool mono = false, COLORREF fill = RGB(255, 255, 255)) {
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP b = mono ? CreateBitmap(w, h, 1, 1, nullptr) : CreateCompatibleBitmap(screen, w, h);
    dcs.emplace_back(dc, SelectObject(dc, b));
    RECT r{0, 0, w, h};
    HBRUSH br = CreateSolidBrush(fill);
    FillRect(dc, &r, br);
    DeleteObject(br);
    return dc;
  }
  HDC screen = nullptr;
  std::vector<std::pair<HDC, HGDIOBJ>> dcs;
};

const COLORREF kWhite = RGB(255, 255, 255), kBlack = 0, kRed = RGB(255, 0, 0),
               kBlue = RGB(0, 0, 255);

TEST_F(Bitmaps, RasterOperations) {
  HDC src = memory(4, 1);
  SetPixel(src, 0, 0, RGB(0xF0, 0x0F, 0x00));
  SetPixel(src, 1, 0, kBlack);
  HDC dst = memory(4, 1);
  SetPixel(dst, 0, 0, RGB(0xFF, 0x00, 0x0F));
  SetPixel(dst, 1, 0, kRed);
  // Applies one raster operation to a fresh copy of dst, so that no operation sees the result of
  // an earlier one. The pair holds pixel 0 (mixed bits) and pixel 1 (black over red).
  auto run = [&](DWORD rop) {
    HDC d = memory(4, 1);
    BitBlt(d, 0, 0, 4, 1, dst, 0, 0, SRCCOPY);
    BitBlt(d, 0, 0, 4, 1, src, 0, 0, rop);
    return std::pair{GetPixel(d, 0, 0), GetPixel(d, 1, 0)};
  };
  EXPECT_EQ(run(SRCCOPY).first, RGB(0xF0, 0x0F, 0x00));
  // Channel by channel: F0 & FF = F0, 0F & 00 = 00, 00 & 0F = 00. The XOR below gives 0F in all
  // three.
  EXPECT_EQ(run(SRCAND).first, RGB(0xF0, 0x00, 0x00));
  EXPECT_EQ(run(SRCPAINT).first, RGB(0xFF, 0x0F, 0x0F));
  EXPECT_EQ(run(SRCINVERT).first, RGB(0x0F, 0x0F, 0x0F));
  EXPECT_EQ(run(SRCAND).second, kBlack);
  EXPECT_EQ(run(SRCPAINT).second, kRed);
  EXPECT_EQ(run(NOTSRCCOPY).second, kWhite);
  EXPECT_EQ(run(DSTINVERT).second, RGB(0, 255, 255));
  // Pixel 1 has a black source: inverted it is white, and white OR red stays white.
  EXPECT_EQ(run(0x00BB0226 /* MERGEPAINT: ~S | D */).second, kWhite);
}

TEST_F(Bitmaps, MonochromeMaskIdiom) {
  // A transparent picture: mask is white where the background shows.
  HDC picture = memory(2, 1);
  SetPixel(picture, 0, 0, kBlue);  // a blue pixel, then a black "transparent" one
  SetPixel(picture, 1, 0, kBlack);
  HDC mask = memory(2, 1, true);
  // Colour to monochrome: the source's background colour becomes white.
  SetBkColor(picture, kBlack);
  // Blue differs from the background colour and becomes black; the black pixel matches it and
  // becomes white.
  BitBlt(mask, 0, 0, 2, 1, picture, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(mask, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(mask, 1, 0), kWhite);
  HDC dst = memory(2, 1, false, kRed);
  // Monochrome to colour: white takes the background colour, black the text colour.
  SetBkColor(dst, kWhite);
  SetTextColor(dst, kBlack);
  // The AND clears pixel 0, where the mask is black, and keeps the red of pixel 1, where it is
  // white. The OR then adds blue to the cleared pixel, while the picture's black leaves red as it
  // is. Without the AND first, pixel 0 would come out as red and blue mixed.
  BitBlt(dst, 0, 0, 2, 1, mask, 0, 0, SRCAND);
  BitBlt(dst, 0, 0, 2, 1, picture, 0, 0, SRCPAINT);
  EXPECT_EQ(GetPixel(dst, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dst, 1, 0), kRed);
  SetBkColor(dst, RGB(0, 255, 0));
  SetTextColor(dst, kBlue);
  // The same mask with other colours: its black pixel takes the blue text colour and its white one
  // the green background colour.
  BitBlt(dst, 0, 0, 2, 1, mask, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(dst, 0, 0), kBlue);
  EXPECT_EQ(GetPixel(dst, 1, 0), RGB(0, 255, 0));
}

TEST_F(Bitmaps, MonochromeContextsStayMonochrome) {
  HDC mono = memory(4, 4, true);
  EXPECT_EQ(GetDeviceCaps(mono, BITSPIXEL), 1);
  HBITMAP compat = CreateCompatibleBitmap(mono, 4, 4);
  BITMAP bm;
  GetObjectA(compat, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 1);  // as on Windows: compatible with the mono bitmap
  DeleteObject(compat);
  // One bit cannot hold a grey, so the light one reads back as white and the dark one as black.
  SetPixel(mono, 0, 0, RGB(200, 200, 200));
  SetPixel(mono, 1, 0, RGB(60, 60, 60));
  EXPECT_EQ(GetPixel(mono, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(mono, 1, 0), kBlack);
}

TEST_F(Bitmaps, StretchDoublesAndMirrors) {
  HDC src = memory(2, 2);
  SetPixel(src, 0, 0, kRed);
  SetPixel(src, 1, 1, kBlue);
  HDC dst = memory(4, 4);
  // Each source pixel covers a 2x2 block, so red fills (0, 0) to (1, 1) and blue (2, 2) to (3, 3).
  StretchBlt(dst, 0, 0, 4, 4, src, 0, 0, 2, 2, SRCCOPY);
  EXPECT_EQ(GetPixel(dst, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dst, 1, 1), kRed);
  EXPECT_EQ(GetPixel(dst, 2, 2), kBlue);
  EXPECT_EQ(GetPixel(dst, 3, 3), kBlue);
  EXPECT_EQ(GetPixel(dst, 3, 0), kWhite);
  // A negative width runs left from x 4 and covers columns 3 down to 0. The red source column 0
  // thus lands on columns 3 and 2, where the top row was white before.
  StretchBlt(dst, 4, 0, -4, 4, src, 0, 0, 2, 2, SRCCOPY);  // mirrored
  EXPECT_EQ(GetPixel(dst, 3, 0), kRed);
}

// A DIB in memory: header, colour table and bits.
struct Dib {
  std::vector<uint8_t> info;
  std::vector<uint8_t> bits;
  // Points into info, so it holds only as long as that vector is neither resized nor destroyed.
  const BITMAPINFO* bmi() const { return reinterpret_cast<const BITMAPINFO*>(info.data()); }
};

// Builds the header and colour table in info and keeps the bits apart. A negative h makes the DIB
// top-down. The caller pads the rows to four bytes; biSizeImage is simply the number of bytes
// passed, which is what an RLE8 stream needs.
Dib makeDib(int w, int h, int bpp, std::vector<RGBQUAD> colors, std::vector<uint8_t> bits,
            DWORD compression = BI_RGB) {
  Dib d;
  d.info.resize(sizeof(BITMAPINFOHEADER) + colors.size() * sizeof(RGBQUAD));
  BITMAPINFOHEADER hd{};
  hd.biSize = sizeof hd;
  hd.biWidth = w;
  hd.biHeight = h;
  hd.biPlanes = 1;
  hd.biBitCount = WORD(bpp);
  hd.biCompression = compression;
  hd.biSizeImage = DWORD(bits.size());
  hd.biClrUsed = DWORD(colors.size());
  memcpy(d.info.data(), &hd, sizeof hd);
  if (!colors.empty()) memcpy(d.info.data() + sizeof hd, colors.data(), colors.size() * sizeof(RGBQUAD));
  // Moved only now, because biSizeImage above needs the size of bits.
  d.bits = std::move(bits);
  return d;
}

TEST_F(Bitmaps, DibsOfEachDepth) {
  const RGBQUAD red{0, 0, 255, 0}, blue{255, 0, 0, 0}, black{0, 0, 0, 0}, white{255, 255, 255, 0};
  HDC dst = memory(8, 4);
  // 1 bit, 8x2, bottom-up: the first stored row is the bottom one.
  Dib one = makeDib(8, 2, 1, {black, white}, {0xF0, 0, 0, 0, 0x0F, 0, 0, 0});
  // Each row is one byte of pixels and three of padding. The first, 0xF0, is the bottom row: its
  // left four pixels are white and its right four black.
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 8, 2, 0, 0, 0, 2, one.bits.data(), one.bmi(), DIB_RGB_COLORS), 2);
  EXPECT_EQ(GetPixel(dst, 0, 1), kWhite);
  EXPECT_EQ(GetPixel(dst, 7, 1), kBlack);
  EXPECT_EQ(GetPixel(dst, 0, 0), kBlack);
  EXPECT_EQ(GetPixel(dst, 7, 0), kWhite);
  // 4 bit.
  Dib four = makeDib(2, 1, 4, {black, red, blue}, {0x12, 0, 0, 0});
  // The high half of a byte is the left pixel: 0x12 gives index 1 (red), then index 2 (blue).
  SetDIBitsToDevice(dst, 0, 2, 2, 1, 0, 0, 0, 1, four.bits.data(), four.bmi(), DIB_RGB_COLORS);
  EXPECT_EQ(GetPixel(dst, 0, 2), kRed);
  EXPECT_EQ(GetPixel(dst, 1, 2), kBlue);
  // 8 bit.
  Dib eight = makeDib(3, 1, 8, {black, red, blue}, {2, 1, 0, 0});
  SetDIBitsToDevice(dst, 0, 3, 3, 1, 0, 0, 0, 1, eight.bits.data(), eight.bmi(), DIB_RGB_COLORS);
  EXPECT_EQ(GetPixel(dst, 0, 3), kBlue);
  EXPECT_EQ(GetPixel(dst, 1, 3), kRed);
  EXPECT_EQ(GetPixel(dst, 2, 3), kBlack);
  // 24 bit: BGR.
  Dib rgb = makeDib(1, 1, 24, {}, {0x10, 0x20, 0x30, 0});
  SetDIBitsToDevice(dst, 5, 3, 1, 1, 0, 0, 0, 1, rgb.bits.data(), rgb.bmi(), DIB_RGB_COLORS);
  EXPECT_EQ(GetPixel(dst, 5, 3), RGB(0x30, 0x20, 0x10));
}

TEST_F(Bitmaps, Rle8DecodesRunsDeltasAndAbsoluteRuns) {
  const RGBQUAD black{0, 0, 0, 0}, red{0, 0, 255, 0}, blue{255, 0, 0, 0};
  // 6x3, bottom-up. Row 0 (bottom): 3 red, absolute [2,1,2], end of line.
  // Row 1: delta (2,0) then 2 blue, end of line. Row 2: end of bitmap.
  std::vector<uint8_t> rle = {3, 1, 0, 3, 2, 1, 2, 0, 0, 0, 0, 2, 2, 0, 2, 2, 0, 0, 0, 1};
  // The absolute run of three indexes is followed by a zero byte, since such runs are padded to an
  // even length. Without it the decoder would take the next escape from the wrong byte.
  Dib d = makeDib(6, 3, 8, {black, red, blue}, rle, BI_RLE8);
  HDC dst = memory(6, 3);
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 6, 3, 0, 0, 0, 3, d.bits.data(), d.bmi(), DIB_RGB_COLORS), 3);
  EXPECT_EQ(GetPixel(dst, 0, 2), kRed);
  EXPECT_EQ(GetPixel(dst, 2, 2), kRed);
  EXPECT_EQ(GetPixel(dst, 3, 2), kBlue);
  EXPECT_EQ(GetPixel(dst, 4, 2), kRed);
  EXPECT_EQ(GetPixel(dst, 5, 2), kBlue);
  EXPECT_EQ(GetPixel(dst, 0, 1), kWhite);  // skipped by the delta: untouched
  EXPECT_EQ(GetPixel(dst, 2, 1), kBlue);
  EXPECT_EQ(GetPixel(dst, 3, 1), kBlue);
  EXPECT_EQ(GetPixel(dst, 4, 1), kWhite);
  EXPECT_EQ(GetPixel(dst, 0, 0), kWhite);
  // Truncated streams stop where they end, without reading past.
  for (size_t cut = 0; cut < rle.size(); ++cut) {
    // Each prefix gets a vector of its own, and biSizeImage tells the decoder that shorter length.
    Dib t = makeDib(6, 3, 8, {black, red, blue}, std::vector<uint8_t>(rle.begin(), rle.begin() + cut),
                    BI_RLE8);
    if (cut == 0) continue;  // an RLE DIB needs its size
    SetDIBitsToDevice(dst, 0, 0, 6, 3, 0, 0, 0, 3, t.bits.data(), t.bmi(), DIB_RGB_COLORS);
  }
}

// Which pixels a DIB transfer reaches: the source corner (counted from the
// bottom of a bottom-up DIB), a band of scan lines, a top-down DIB, the clip
// and an RLE picture placed with an offset. Each pixel is checked against
// what the transfer means, not only a few.
TEST_F(Bitmaps, DibToDeviceReachesExactlyItsPixels) {
  constexpr int W = 4, H = 4;
  std::vector<RGBQUAD> colors;
  // Sixteen colours, one for each pixel, so that a misplaced pixel shows. RGBQUAD stores blue
  // first: pixel (2, 1) has index 6 and reads back as RGB(140, 90, 7).
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) colors.push_back(RGBQUAD{7, BYTE(40 + y * 50), BYTE(40 + x * 50), 0});
  auto colourAt = [](int x, int y) { return RGB(40 + x * 50, 40 + y * 50, 7); };  // top-down (x, y)
  // Stored bottom-up or top-down: each byte is the index of its top-down pixel.
  auto pixels = [&](bool topDown) {
    std::vector<uint8_t> bits;
    // In the bottom-up form the first stored row is picture row 3, with indexes 12 to 15.
    for (int r = 0; r < H; ++r)
      for (int x = 0; x < W; ++x) bits.push_back(uint8_t((topDown ? r : H - 1 - r) * W + x));
    return bits;
  };
  struct Case {
    const char* name;
    bool topDown;
    int xDest, yDest, w, h, xSrc, ySrc;
    UINT start, lines;
    RECT clip;  // empty: none
  };
  const Case cases[] = {
      {"whole", false, 1, 1, 4, 4, 0, 0, 0, 4, {}},
      {"source corner", false, 2, 3, 2, 2, 1, 1, 0, 4, {}},
      {"band of scan lines", false, 0, 0, 4, 4, 0, 0, 1, 2, {}},
      {"top-down", true, 3, 0, 4, 4, 0, 0, 0, 4, {}},
      {"top-down corner", true, 0, 0, 3, 2, 1, 2, 0, 4, {}},
      {"clipped", false, 0, 0, 4, 4, 0, 0, 0, 4, {1, 2, 3, 7}},
      {"past the picture", false, 4, 4, 6, 6, 2, 0, 0, 4, {}},
  };
  for (const Case& c : cases) {
    Dib d = makeDib(W, c.topDown ? -H : H, 8, colors, pixels(c.topDown));
    HDC dst = memory(8, 8);
    if (c.clip.right > c.clip.left) IntersectClipRect(dst, c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
    // The call expects the bits of the first scan line in the band, not of the whole picture. A
    // row is W = 4 bytes and needs no padding, so start * W is the right offset.
    const uint8_t* band = d.bits.data() + size_t(c.start) * W;
    // The result counts the scan lines handed over, not the rows drawn: "source corner" draws two
    // rows and still answers 4.
    EXPECT_EQ(SetDIBitsToDevice(dst, c.xDest, c.yDest, DWORD(c.w), DWORD(c.h), c.xSrc, c.ySrc, c.start, c.lines,
                                band, d.bmi(), DIB_RGB_COLORS),
              int(c.lines))
        << c.name;
    // GetPixel answers CLR_INVALID outside the clip region, so the clip has to go before the
    // check.
    SelectClipRgn(dst, nullptr);  // read every pixel back
    // The top-down row where the source rectangle begins. For "source corner" it is 4 - 1 - 2 = 1.
    // For "past the picture" it is 4 - 0 - 6 = -2, so the first two destination rows have no
    // source and stay white.
    const int srcTop = c.topDown ? c.ySrc : H - c.ySrc - c.h;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        COLORREF want = kWhite;
        int sx = c.xSrc + x - c.xDest, sy = srcTop + y - c.yDest;
        // The band is counted in storage rows. With start 1 and two lines, storage rows 1 and 2
        // pass, which are picture rows 2 and 1; rows 0 and 3 stay white.
        int stored = c.topDown ? sy : H - 1 - sy;
        bool inClip = c.clip.right <= c.clip.left ||
                      (x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom);
        if (x >= c.xDest && x < c.xDest + c.w && y >= c.yDest && y < c.yDest + c.h && inClip && sx >= 0 &&
            sx < W && sy >= 0 && sy < H && stored >= int(c.start) && stored < int(c.start + c.lines))
          want = colourAt(sx, sy);
        EXPECT_EQ(GetPixel(dst, x, y), want) << c.name << " at " << x << "," << y;
      }
  }
  // RLE at an offset: the runs land shifted, the rows a delta skips stay.
  const RGBQUAD black{0, 0, 0, 0}, red{0, 0, 255, 0};
  // After the bottom run the end of line moves to storage row 1, and the delta bytes 1, 1 move on
  // to column 1 of row 2, the top one. Shifted by (2, 1), its two red pixels land at x 3 and 4, y
  // 1.
  Dib rle = makeDib(3, 3, 8, {black, red}, {3, 1, 0, 0, 0, 2, 1, 1, 2, 1, 0, 1}, BI_RLE8);
  HDC dst = memory(6, 6);
  EXPECT_EQ(SetDIBitsToDevice(dst, 2, 1, 3, 3, 0, 0, 0, 3, rle.bits.data(), rle.bmi(), DIB_RGB_COLORS), 3);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      bool bottom = y == 3 && x >= 2 && x < 5;         // storage row 0: three red
      bool top = y == 1 && (x == 3 || x == 4);         // after the delta (1, 2): two red
      EXPECT_EQ(GetPixel(dst, x, y), bottom || top ? kRed : kWhite) << "RLE at " << x << "," << y;
    }
}

TEST_F(Bitmaps, StretchDibitsScales) {
  const RGBQUAD red{0, 0, 255, 0}, blue{255, 0, 0, 0};
  Dib d = makeDib(2, 1, 8, {red, blue}, {0, 1, 0, 0});
  HDC dst = memory(8, 4);
  // The result is the one source scan line, not the four rows painted. Each source pixel becomes
  // four columns wide.
  EXPECT_EQ(StretchDIBits(dst, 0, 0, 8, 4, 0, 0, 2, 1, d.bits.data(), d.bmi(), DIB_RGB_COLORS, SRCCOPY), 1);
  EXPECT_EQ(GetPixel(dst, 0, 0), kRed);
  EXPECT_EQ(GetPixel(dst, 3, 3), kRed);
  EXPECT_EQ(GetPixel(dst, 4, 0), kBlue);
  EXPECT_EQ(GetPixel(dst, 7, 3), kBlue);
}

TEST_F(Bitmaps, CreateDibitmapAndGetDibitsRoundTrip) {
  // Two 24-bit pixels take six bytes, and two zeros pad each row to eight.
  std::vector<uint8_t> bits = {1, 2, 3, 4, 5, 6, 0, 0, 7, 8, 9, 10, 11, 12, 0, 0};
  Dib d = makeDib(2, 2, 24, {}, bits);
  HBITMAP b = CreateDIBitmap(screen, &d.bmi()->bmiHeader, CBM_INIT, d.bits.data(), d.bmi(), DIB_RGB_COLORS);
  ASSERT_TRUE(b);
  // Leaves room for a colour table after the header, which the one-bit request below writes to.
  struct {
    BITMAPINFOHEADER h;
    RGBQUAD colors[256];
  } info{};
  info.h.biSize = sizeof info.h;
  // With no buffer and biBitCount still zero, GetDIBits only fills in the header, which the next
  // call then uses as its format.
  EXPECT_TRUE(GetDIBits(screen, b, 0, 2, nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS));
  EXPECT_EQ(info.h.biWidth, 2);
  EXPECT_EQ(info.h.biBitCount, 24);
  std::vector<uint8_t> out(16, 0xEE);
  EXPECT_EQ(GetDIBits(screen, b, 0, 2, out.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  // Compares the twelve colour bytes; 6, 7, 14 and 15 are row padding.
  for (int i : {0, 1, 2, 3, 4, 5, 8, 9, 10, 11, 12, 13}) EXPECT_EQ(out[size_t(i)], bits[size_t(i)]) << i;
  // Down to 1 bit per pixel: a colour table and one bit each.
  info.h.biBitCount = 1;
  std::vector<uint8_t> mono(8, 0);
  EXPECT_EQ(GetDIBits(screen, b, 0, 2, mono.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS), 2);
  EXPECT_EQ(info.colors[1].rgbRed, 255);
  DeleteObject(b);
}

TEST_F(Bitmaps, DeviceBitmapBitsRoundTrip) {
  // Device bitmap rows are padded to two bytes, not four as in a DIB, so two rows of four pixels
  // take four bytes.
  BYTE bits[4] = {0xA0, 0, 0x50, 0};
  HBITMAP b = CreateBitmap(4, 2, 1, 1, bits);
  BYTE out[4] = {};
  EXPECT_EQ(GetBitmapBits(b, 4, out), 4);
  EXPECT_EQ(memcmp(bits, out, 4), 0);
  DeleteObject(b);
}

TEST_F(Bitmaps, BadSizesFailCleanly) {
  EXPECT_EQ(CreateBitmap(-1, 5, 1, 1, nullptr), nullptr);
  // At four bytes a pixel this would need 40,000,000,000 bytes, more than 32 bits can count.
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, 1 << 20, 1 << 20), nullptr);
  EXPECT_EQ(CreateCompatibleBitmap(screen, -4, 4), nullptr);
  HBITMAP zero = CreateCompatibleBitmap(screen, 0, 0);  // a 1x1 monochrome bitmap, as on Windows
  BITMAP bm;
  GetObjectA(zero, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 1);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  DeleteObject(zero);
  HDC dst = memory(4, 4);
  std::vector<uint8_t> bits(16, 0);
  // The size in bytes of this picture overflows 32 bits, while the buffer holds only 16. The two
  // calls report failure differently: zero lines here, GDI_ERROR from StretchDIBits.
  Dib huge = makeDib(0x7FFFFFFF, 0x7FFFFFFF, 24, {}, bits);
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), huge.bmi(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(StretchDIBits(dst, 0, 0, 4, 4, 0, 0, 4, 4, bits.data(), huge.bmi(), DIB_RGB_COLORS, SRCCOPY),
            int(GDI_ERROR));
  Dib noWidth = makeDib(0, 4, 24, {}, bits);
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 4, 4, 0, 0, 0, 4, bits.data(), noWidth.bmi(), DIB_RGB_COLORS), 0);
  Dib badDepth = makeDib(2, 2, 7, {}, bits);
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 2, 2, 0, 0, 0, 2, bits.data(), badDepth.bmi(), DIB_RGB_COLORS), 0);
  Dib rleNoSize = makeDib(2, 2, 8, {}, {}, BI_RLE8);
  EXPECT_EQ(SetDIBitsToDevice(dst, 0, 0, 2, 2, 0, 0, 0, 2, bits.data(), rleNoSize.bmi(), DIB_RGB_COLORS), 0);
  EXPECT_EQ(CreateDIBitmap(screen, &huge.bmi()->bmiHeader, 0, nullptr, nullptr, 0), nullptr);
  // A bitmap selected into one context cannot go into another.
  HBITMAP b = CreateCompatibleBitmap(screen, 2, 2);
  HDC a = CreateCompatibleDC(screen), c = CreateCompatibleDC(screen);
  HGDIOBJ oa = SelectObject(a, b);
  EXPECT_EQ(SelectObject(c, b), nullptr);
  // Once its old bitmap is back in a, b is free and the same call on c succeeds.
  SelectObject(a, oa);
  EXPECT_TRUE(SelectObject(c, b));
  SelectObject(c, oa);
  DeleteDC(a);
  DeleteDC(c);
  DeleteObject(b);
}

TEST_F(Bitmaps, LoadBitmapUsesTheResourceProvider) {
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(9001)), nullptr);
  // Static because the provider lambda has no captures and can therefore reach only variables that
  // are not automatic.
  static std::vector<uint8_t> packed;
  const RGBQUAD black{0, 0, 0, 0}, white{255, 255, 255, 0};
  Dib d = makeDib(8, 1, 1, {black, white}, {0xAA, 0, 0, 0});
  packed = d.info;
  // A packed DIB has its bits right after the colour table.
  packed.insert(packed.end(), d.bits.begin(), d.bits.end());
  platformSetBitmapProvider([](HINSTANCE, LPCSTR name, size_t* size) -> const void* {
    // Integer resource names are numbers cast to pointers, so they are compared by value and never
    // read as text.
    if (name != MAKEINTRESOURCE(9001)) return nullptr;
    *size = packed.size();
    return packed.data();
  });
  HBITMAP b = LoadBitmapA(nullptr, MAKEINTRESOURCE(9001));
  ASSERT_TRUE(b);
  BITMAP bm;
  GetObjectA(b, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 8);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  HBRUSH brush = CreatePatternBrush(b);
  EXPECT_TRUE(brush);
  DeleteObject(brush);
  DeleteObject(b);
  // The provider is still set here but answers null for other ids, and the load fails.
  EXPECT_EQ(LoadBitmapA(nullptr, MAKEINTRESOURCE(1)), nullptr);
  // Takes the provider out again, or it would go on answering for id 9001 in later tests.
  platformSetBitmapProvider(nullptr);
}

}  // namespace
