#include "platform/res/splashpicture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/res/picture.h"
#include "platform/res/programpictures.h"
#include "platform/res/resources.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace {

const COLORREF kUntouched = RGB(255, 0, 255);

// Draws a packed 8-bit DIB with SetDIBitsToDevice, as the splash window
// does, onto a surface filled with kUntouched; answers its pixels top-down
// as 0x00RRGGBB.
std::vector<uint32_t> drawDib(const uint8_t* dib, int width, int height) {
  auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  const uint8_t* bits = dib + 40 + 256 * 4;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP surface = CreateBitmap(width, height, 1, 32, nullptr);
  HGDIOBJ old = SelectObject(dc, surface);
  RECT all{0, 0, width, height};
  HBRUSH key = CreateSolidBrush(kUntouched);
  FillRect(dc, &all, key);
  DeleteObject(key);
  int lines = SetDIBitsToDevice(dc, 0, 0, DWORD(width), DWORD(height), 0, 0, 0, UINT(height), bits, info,
                                DIB_RGB_COLORS);
  EXPECT_EQ(lines, height);
  SelectObject(dc, old);
  BITMAPINFO want{};
  want.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  want.bmiHeader.biWidth = width;
  want.bmiHeader.biHeight = -height;
  want.bmiHeader.biPlanes = 1;
  want.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> out(size_t(width) * size_t(height));
  EXPECT_EQ(GetDIBits(dc, surface, 0, UINT(height), out.data(), &want, DIB_RGB_COLORS), height);
  for (uint32_t& p : out) p &= 0xFFFFFF;
  DeleteObject(surface);
  DeleteDC(dc);
  return out;
}

uint32_t rgbOf(COLORREF c) { return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c); }

uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

TEST(SplashPicture, CompressedAndPlainBitmapsAreTheSamePicture) {
  platformAddProgramPictures();
  HINSTANCE program = nullptr;
  size_t rleSize = 0, plainSize = 0;
  auto* rle = static_cast<const uint8_t*>(platformFindBitmapDib(program, MAKEINTRESOURCEA(kSplashCompressed), &rleSize));
  auto* plain = static_cast<const uint8_t*>(platformFindBitmapDib(program, MAKEINTRESOURCEA(kSplashPlain), &plainSize));
  ASSERT_NE(rle, nullptr);
  ASSERT_NE(plain, nullptr);

  // Both: 398 x 321, 8 bits, the bits right after the header and 256
  // colours (where the splash window looks for them).
  struct Want {
    const uint8_t* dib;
    size_t size;
    uint32_t compression;
  } cases[] = {{rle, rleSize, BI_RLE8}, {plain, plainSize, BI_RGB}};
  for (const Want& w : cases) {
    SCOPED_TRACE(w.compression);
    EXPECT_EQ(get32(w.dib), 40u);
    EXPECT_EQ(get32(w.dib + 4), uint32_t(kSplashWidth));
    EXPECT_EQ(get32(w.dib + 8), uint32_t(kSplashHeight));
    EXPECT_EQ(w.dib[14], 8);
    EXPECT_EQ(get32(w.dib + 16), w.compression);
    EXPECT_EQ(get32(w.dib + 32), 0u);  // a full table
    EXPECT_EQ(size_t(get32(w.dib + 20)), w.size - 40 - 1024);
  }
  EXPECT_EQ(plainSize - 40 - 1024, size_t(400 * kSplashHeight));
  EXPECT_LT(rleSize * 4, plainSize);  // the compression is worth its name
  EXPECT_EQ(memcmp(rle + 40, plain + 40, 1024), 0);

  std::vector<uint32_t> a = drawDib(rle, kSplashWidth, kSplashHeight);
  std::vector<uint32_t> b = drawDib(plain, kSplashWidth, kSplashHeight);
  ASSERT_EQ(a.size(), b.size());
  size_t differ = 0, untouched = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    differ += a[i] != b[i];
    untouched += a[i] == rgbOf(kUntouched);
  }
  EXPECT_EQ(differ, 0u);
  EXPECT_EQ(untouched, 0u);  // the compressed stream reaches every pixel

  // A picture, not a flat fill; and dark where the version text is
  // written in white (at x 15, bottom 241).
  std::set<uint32_t> colours(b.begin(), b.end());
  EXPECT_GT(colours.size(), 50u);
  for (int y = 226; y < 241; ++y)
    for (int x = 15; x < 200; ++x) {
      uint32_t p = b[size_t(y) * kSplashWidth + size_t(x)];
      ASSERT_LT(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF), 3u * 96) << x << "," << y;
    }

  // LoadBitmap reads both to the same pixels too.
  HBITMAP one = LoadBitmapA(program, MAKEINTRESOURCEA(kSplashCompressed));
  HBITMAP two = LoadBitmapA(program, MAKEINTRESOURCEA(kSplashPlain));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, one);
  COLORREF c1 = GetPixel(dc, 100, 60);
  SelectObject(dc, two);
  EXPECT_EQ(GetPixel(dc, 100, 60), c1);
  EXPECT_EQ(rgbOf(c1), b[60 * kSplashWidth + 100]);
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(one);
  DeleteObject(two);
}

// Rows that exercise each form of the encoder: long runs past 255, absolute
// runs of odd and even length, one or two pixels left between runs, and
// a row of one pixel.
TEST(SplashPicture, RunLengthEncodingDecodesToTheRows) {
  struct Case {
    const char* name;
    int width;
    std::vector<uint8_t> (*row)(int width, int y);
  } cases[] = {
      {"one long run", 600, [](int, int) { return std::vector<uint8_t>(600, 7); }},
      {"no repeats", 301,
       [](int w, int y) {
         std::vector<uint8_t> r(size_t(w), 0);
         for (int x = 0; x < w; ++x) r[size_t(x)] = uint8_t(x + y);
         return r;
       }},
      {"pairs and singles between runs", 40,
       [](int, int y) {
         std::vector<uint8_t> r = {1, 1, 2, 3, 3, 3, 3, 4, 5, 5, 6, 6, 6, 9, 8, 8, 8, 8, 8, 1,
                                   2, 3, 4, 4, 4, 5, 6, 6, 7, 7, 7, 7, 1, 0, 0, 2, 2, 2, 3, 4};
         r[0] = uint8_t(y);
         return r;
       }},
      {"odd absolute run", 5, [](int, int) { return std::vector<uint8_t>{1, 2, 3, 4, 5}; }},
      {"one pixel", 1, [](int, int y) { return std::vector<uint8_t>{uint8_t(y * 3)}; }},
  };
  // An 8-bit DIB whose colour i is grey level i: pixels read back as indexes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int h = 3;
    std::vector<uint8_t> pixels;
    for (int y = 0; y < h; ++y) {
      std::vector<uint8_t> r = c.row(c.width, y);
      pixels.insert(pixels.end(), r.begin(), r.end());
    }
    std::vector<uint8_t> stream = encodeRle8(pixels, c.width, h);
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[stream.size() - 2], 0);
    EXPECT_EQ(stream.back(), 1);  // end of bitmap
    std::vector<uint8_t> dib(40 + 1024, 0);
    auto put = [&](size_t at, uint32_t v) { memcpy(dib.data() + at, &v, 4); };
    put(0, 40);
    put(4, uint32_t(c.width));
    put(8, uint32_t(h));
    dib[12] = 1;
    dib[14] = 8;
    put(16, BI_RLE8);
    put(20, uint32_t(stream.size()));
    for (int i = 0; i < 256; ++i) dib[40 + size_t(i) * 4] = dib[41 + size_t(i) * 4] = dib[42 + size_t(i) * 4] = uint8_t(i);
    dib.insert(dib.end(), stream.begin(), stream.end());
    std::vector<uint32_t> out = drawDib(dib.data(), c.width, h);
    for (size_t i = 0; i < pixels.size(); ++i)
      ASSERT_EQ(out[i], uint32_t(pixels[i]) * 0x010101u) << "pixel " << i;
  }
  EXPECT_TRUE(encodeRle8({1, 2}, 3, 1).empty());  // fewer pixels than the size says
}

}  // namespace
