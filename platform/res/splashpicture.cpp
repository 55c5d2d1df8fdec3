// The start-up picture, drawn from shapes: a blue sky deepening downwards,
// two speech bubbles (one answering the other), the product's name in
// large block letters and a dark band with a gold edge at the bottom, where
// the splash window writes its version text in white at (15, 241).
#include "platform/res/splashpicture.h"

#include <algorithm>

#include "platform/res/picture.h"

namespace {

// Colour indexes. The sky takes the first 128 entries, darkest at the top.
constexpr int kSkyShades = 128;
enum : uint8_t {
  kBand = 128,
  kWhite,
  kBlack,
  kCyan,
  kYellow,
  kGrey,
  kNavy,
  kGold,
  kShadow,
  kLetter,
  kLetterShadow,
  kColourCount
};

constexpr int kSkyBottom = 222;  // the first row of the band
constexpr int kPaletteSize = 256;

uint32_t paletteColour(int index) {
  if (index < kSkyShades) {
    // From 0E2A5C at the top to 3A7CB8 above the band.
    auto mix = [&](int a, int b) { return uint32_t(a + (b - a) * index / (kSkyShades - 1)); };
    return (mix(0x0E, 0x3A) << 16) | (mix(0x2A, 0x7C) << 8) | mix(0x5C, 0xB8);
  }
  switch (index) {
    case kBand: return 0x0A1838;
    case kWhite: return 0xFFFFFF;
    case kBlack: return 0x000000;
    case kCyan: return 0xA8DCF0;
    case kYellow: return 0xF8E070;
    case kGrey: return 0x404040;
    case kNavy: return 0x000080;
    case kGold: return 0xD8A830;
    case kShadow: return 0x0A1E40;
    case kLetter: return 0xF0F4FF;
    case kLetterShadow: return 0x081838;
    default: return 0;  // unused entries: the table stays full-length
  }
}

// Block letters of the name, 5 x 7.
struct Letter {
  char c;
  const char* rows[7];
};
const Letter kLetters[] = {
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
    {'N', {"#...#", "##..#", "#.#.#", "#.#.#", "#..##", "#...#", "#...#"}},
};
constexpr char kName[] = "TESMARIN";
constexpr int kLetterScale = 5;
constexpr int kLetterAdvance = 6 * kLetterScale;

struct Canvas {
  std::vector<uint8_t> px = std::vector<uint8_t>(size_t(kSplashWidth) * kSplashHeight, 0);
  void set(int x, int y, uint8_t c) {
    if (x >= 0 && y >= 0 && x < kSplashWidth && y < kSplashHeight) px[size_t(y) * kSplashWidth + size_t(x)] = c;
  }
  void fill(int x0, int y0, int x1, int y1, uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y, c);
  }
  // A rectangle with corners rounded to radius r.
  void roundRect(int x0, int y0, int x1, int y1, int r, uint8_t c) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        int dx = x < x0 + r ? x0 + r - x : (x >= x1 - r ? x - (x1 - r - 1) : 0);
        int dy = y < y0 + r ? y0 + r - y : (y >= y1 - r ? y - (y1 - r - 1) : 0);
        if (dx * dx + dy * dy <= r * r) set(x, y, c);
      }
  }
  // A triangle pointing down from the span [x0, x1) at row y to the tip.
  void tail(int x0, int x1, int y, int tipX, int tipY, uint8_t c) {
    for (int row = y; row <= tipY; ++row) {
      double t = double(row - y) / (tipY - y);
      int a = int(x0 + (tipX - x0) * t), b = int(x1 + (tipX - x1) * t);
      fill(a, row, b + 1, row + 1, c);
    }
  }
};

// A speech bubble with a black outline, a shadow and three lines of "text".
void bubble(Canvas& c, int x0, int y0, int x1, int y1, int tailX, bool tailRight, uint8_t fill, uint8_t ink) {
  int tipX = tailRight ? tailX + 26 : tailX - 6;
  for (int pass = 0; pass < 3; ++pass) {
    // The shadow, the outline, then the inside.
    int d = pass == 0 ? 6 : 0, grow = pass == 2 ? -2 : 0;
    uint8_t colour = pass == 0 ? uint8_t(kShadow) : pass == 1 ? uint8_t(kBlack) : fill;
    c.roundRect(x0 + d - grow, y0 + d - grow, x1 + d + grow, y1 + d + grow, 14, colour);
    c.tail(tailX + d - grow, tailX + 20 + d + grow, y1 + d + grow - 2, tipX + d, y1 + 22 + d + 2 * grow, colour);
  }
  for (int i = 0; i < 3; ++i) {
    int y = y0 + 20 + i * 18;
    c.fill(x0 + 18, y, i == 2 ? (x0 + x1) / 2 : x1 - 18, y + 5, ink);
  }
}

const Letter* letterOf(char ch) {
  for (const Letter& l : kLetters)
    if (l.c == ch) return &l;
  return nullptr;
}

void letters(Canvas& c, int x, int y, uint8_t colour) {
  for (const char* p = kName; *p; ++p, x += kLetterAdvance) {
    const Letter* l = letterOf(*p);
    for (int r = 0; l && r < 7; ++r)
      for (int k = 0; k < 5; ++k)
        if (l->rows[r][k] == '#')
          c.fill(x + k * kLetterScale, y + r * kLetterScale, x + (k + 1) * kLetterScale, y + (r + 1) * kLetterScale,
                 colour);
  }
}

std::vector<uint8_t> drawSplash() {
  Canvas c;
  for (int y = 0; y < kSkyBottom; ++y) c.fill(0, y, kSplashWidth, y + 1, uint8_t(y * kSkyShades / kSkyBottom));
  c.fill(0, kSkyBottom, kSplashWidth, kSplashHeight, kBand);
  c.fill(0, kSkyBottom, kSplashWidth, kSkyBottom + 2, kGold);
  bubble(c, 70, 22, 230, 102, 100, false, kCyan, kNavy);
  bubble(c, 178, 70, 334, 146, 290, true, kYellow, kGrey);
  int nameWidth = int(sizeof kName - 1) * kLetterAdvance - kLetterScale;
  int x = (kSplashWidth - nameWidth) / 2;
  letters(c, x + 3, 174 + 3, kLetterShadow);
  letters(c, x, 174, kLetter);
  return std::move(c.px);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

std::vector<uint8_t> makeCompressed() { return splashDib(true); }
std::vector<uint8_t> makePlain() { return splashDib(false); }

const ResDibPicture kSplash[] = {{kSplashCompressed, makeCompressed}, {kSplashPlain, makePlain}};

}  // namespace

std::vector<uint8_t> encodeRle8(const std::vector<uint8_t>& pixels, int width, int height) {
  std::vector<uint8_t> out;
  if (width <= 0 || height <= 0 || pixels.size() < size_t(width) * size_t(height)) return out;
  for (int y = height - 1; y >= 0; --y) {
    const uint8_t* row = pixels.data() + size_t(y) * size_t(width);
    auto runAt = [&](int x) {
      int n = 1;
      while (x + n < width && n < 255 && row[x + n] == row[x]) ++n;
      return n;
    };
    int x = 0;
    while (x < width) {
      int n = runAt(x);
      if (n >= 3) {
        out.push_back(uint8_t(n));
        out.push_back(row[x]);
        x += n;
        continue;
      }
      // Pixels up to the next run of three or more go out as they are.
      int end = x;
      while (end < width && end - x < 255 && runAt(end) < 3) end += runAt(end);
      end = std::min(end, x + 255);
      int count = end - x;
      if (count < 3) {
        // An absolute run needs three pixels at least: one or two go as runs of one.
        for (int i = 0; i < count; ++i) {
          out.push_back(1);
          out.push_back(row[x + i]);
        }
      } else {
        out.push_back(0);
        out.push_back(uint8_t(count));
        out.insert(out.end(), row + x, row + end);
        if (count & 1) out.push_back(0);  // absolute runs end on a word
      }
      x = end;
    }
    out.push_back(0);
    out.push_back(y == 0 ? 1 : 0);  // end of line, or of the bitmap after the last
  }
  return out;
}

std::vector<uint8_t> splashDib(bool compressed) {
  std::vector<uint8_t> pixels = drawSplash();
  std::vector<uint8_t> bits;
  if (compressed) {
    bits = encodeRle8(pixels, kSplashWidth, kSplashHeight);
  } else {
    size_t stride = (size_t(kSplashWidth) + 3) & ~size_t(3);
    bits.assign(stride * kSplashHeight, 0);
    for (int y = 0; y < kSplashHeight; ++y)
      std::copy_n(pixels.data() + size_t(y) * kSplashWidth, kSplashWidth,
                  bits.data() + size_t(kSplashHeight - 1 - y) * stride);  // bottom-up
  }
  size_t header = 40 + size_t(kPaletteSize) * 4;
  std::vector<uint8_t> out(header, 0);
  put32(out, 0, 40);
  put32(out, 4, uint32_t(kSplashWidth));
  put32(out, 8, uint32_t(kSplashHeight));
  out[12] = 1;  // planes
  out[14] = 8;  // bits per pixel
  put32(out, 16, compressed ? 1u : 0u);  // BI_RLE8 or BI_RGB
  put32(out, 20, uint32_t(bits.size()));
  put32(out, 24, 3780);  // 96 dots per inch, in dots per metre
  put32(out, 28, 3780);
  put32(out, 32, 0);  // every colour of the table is used
  for (int i = 0; i < kPaletteSize; ++i) {
    uint32_t rgb = paletteColour(i);
    out[40 + size_t(i) * 4] = uint8_t(rgb);
    out[40 + size_t(i) * 4 + 1] = uint8_t(rgb >> 8);
    out[40 + size_t(i) * 4 + 2] = uint8_t(rgb >> 16);
  }
  out.insert(out.end(), bits.begin(), bits.end());
  return out;
}

void platformAddSplashPictures() {
  static_assert(kColourCount <= kPaletteSize);
  platformAddBitmapDibs(kSplash, sizeof kSplash / sizeof kSplash[0]);
}
