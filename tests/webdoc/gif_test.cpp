#include "webdoc/gifdecoder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/winuser.h"

#ifdef TM_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Bytes = std::vector<BYTE>;

// A plain LZW encoder, so that code sizes and table states the common tools
// never write can be made.
Bytes lzwEncode(const Bytes& pixels, int minSize, bool clearWhenFull) {
  Bytes out;
  uint32_t acc = 0;
  int nbits = 0;
  int size = minSize + 1;
  auto emit = [&](int code) {
    acc |= (uint32_t)code << nbits;
    nbits += size;
    while (nbits >= 8) {
      out.push_back((BYTE)(acc & 0xFF));
      acc >>= 8;
      nbits -= 8;
    }
  };
  const int clear = 1 << minSize;
  std::map<int, int> dict;
  int next = clear + 2;
  emit(clear);
  if (!pixels.empty()) {
    int w = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
      int c = pixels[i];
      auto it = dict.find((w << 8) | c);
      if (it != dict.end()) {
        w = it->second;
        continue;
      }
      emit(w);
      if (next < 4096) {
        dict[(w << 8) | c] = next++;
        if (next > (1 << size) && size < 12) ++size;
      } else if (clearWhenFull) {
        emit(clear);
        dict.clear();
        next = clear + 2;
        size = minSize + 1;
      }
      w = c;
    }
    emit(w);
  }
  emit(clear + 1);
  if (nbits > 0) out.push_back((BYTE)acc);
  return out;
}

// One picture in a GIF file with a 256-colour global table (entry i grey i).
Bytes makeGif(int w, int h, const Bytes& pixels, int minSize, bool interlaced = false, bool clearWhenFull = true) {
  Bytes g = {'G', 'I', 'F', '8', '9', 'a', (BYTE)w, (BYTE)(w >> 8), (BYTE)h, (BYTE)(h >> 8), 0xF7, 0, 0};
  for (int i = 0; i < 256; ++i) g.insert(g.end(), {(BYTE)i, (BYTE)i, (BYTE)i});
  g.insert(g.end(), {0x2C, 0, 0, 0, 0, (BYTE)w, (BYTE)(w >> 8), (BYTE)h, (BYTE)(h >> 8), (BYTE)(interlaced ? 0x40 : 0)});
  g.push_back((BYTE)minSize);
  Bytes data = lzwEncode(pixels, minSize, clearWhenFull);
  for (size_t i = 0; i < data.size(); i += 255) {
    size_t n = std::min<size_t>(255, data.size() - i);
    g.push_back((BYTE)n);
    g.insert(g.end(), data.begin() + (ptrdiff_t)i, data.begin() + (ptrdiff_t)(i + n));
  }
  g.push_back(0);
  g.push_back(0x3B);
  return g;
}

// A picture of an animation: its rectangle on the screen and its pixels
// (fewer than the rectangle claims end its data early).
struct Frame {
  int left, top, width, height;
  Bytes pixels;
  bool interlaced = false;
  // A table of its own: entry i is this colour's grey i, shifted.
  int ownTableShift = -1;
};

// Pictures on a logical screen with a 256-colour global table (grey i).
Bytes makeAnimation(int sw, int sh, const std::vector<Frame>& frames) {
  auto word = [](Bytes& g, int v) {
    g.push_back((BYTE)v);
    g.push_back((BYTE)(v >> 8));
  };
  Bytes g = {'G', 'I', 'F', '8', '9', 'a'};
  word(g, sw);
  word(g, sh);
  g.insert(g.end(), {0xF7, 0, 0});
  for (int i = 0; i < 256; ++i) g.insert(g.end(), {(BYTE)i, (BYTE)i, (BYTE)i});
  for (const Frame& f : frames) {
    g.push_back(0x2C);
    word(g, f.left);
    word(g, f.top);
    word(g, f.width);
    word(g, f.height);
    g.push_back((BYTE)((f.interlaced ? 0x40 : 0) | (f.ownTableShift >= 0 ? 0x87 : 0)));
    if (f.ownTableShift >= 0)
      for (int i = 0; i < 256; ++i) g.insert(g.end(), {(BYTE)(i + f.ownTableShift), 0, 0});
    g.push_back(8);
    Bytes data = lzwEncode(f.pixels, 8, true);
    for (size_t i = 0; i < data.size(); i += 255) {
      size_t n = std::min<size_t>(255, data.size() - i);
      g.push_back((BYTE)n);
      g.insert(g.end(), data.begin() + (ptrdiff_t)i, data.begin() + (ptrdiff_t)(i + n));
    }
    g.push_back(0);
  }
  g.push_back(0x3B);
  return g;
}

struct Decoded {
  int width = 0, height = 0;
  Bytes pixels;
  std::vector<PaletteColour> colours;
};

Decoded decode(const Bytes& file, bool byteByByte, BOOL* lastWrite = nullptr, size_t* mostKept = nullptr) {
  GifDecoder d("http://h/x.gif", FALSE);
  BOOL ok = TRUE;
  if (byteByByte) {
    for (BYTE b : file) {
      ok = d.write(&b, 1);
      if (mostKept) *mostKept = std::max(*mostKept, d.unreadBytes());
    }
  } else {
    ok = d.write(file.data(), (UINT)file.size());
  }
  d.end();
  if (lastWrite) *lastWrite = ok;
  Decoded r;
  SIZE s = d.loader()->size();
  r.width = s.cx;
  r.height = s.cy;
  for (LONG y = 0; y < s.cy; ++y)
    for (LONG x = 0; x < s.cx; ++x) r.pixels.push_back(*d.loader()->pixelAddress(y, x));
  r.colours = d.loader()->paletteColours();
  return r;
}

Bytes readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST(Gif, OwnEncoderEveryCodeSizeAndTableState) {
  // Code sizes 2 to 11, a table that fills with and without a clear, and
  // long runs (the code that names the entry being made).
  for (int minSize = 2; minSize <= 11; ++minSize) {
    for (bool clearWhenFull : {true, false}) {
      const int w = 97, h = 61;
      Bytes px((size_t)w * h);
      int colours = std::min(256, 1 << minSize);
      unsigned seed = 7u + (unsigned)minSize;
      for (size_t i = 0; i < px.size(); ++i) {
        seed = seed * 1103515245u + 12345u;
        // Stretches of noise (which fill the table) and of one colour.
        px[i] = (i / 700) % 2 ? (BYTE)((seed >> 16) % (unsigned)colours) : (BYTE)(i / 700 % colours);
      }
      Bytes file = makeGif(w, h, px, minSize, false, clearWhenFull);
      for (bool step : {false, true}) {
        size_t kept = 0;
        Decoded d = decode(file, step, nullptr, &kept);
        ASSERT_EQ(d.width, w) << minSize;
        EXPECT_EQ(d.pixels, px) << "code size " << minSize << " clear " << clearWhenFull << " step " << step;
        // Only unread bytes stay buffered: never more than one colour table.
        if (step) {
          EXPECT_LE(kept, 768u);
        }
      }
    }
  }
}

TEST(Gif, InterlacedFirstPassFillsEveryRow) {
  // Only pass 0 arrives (rows 0 and 8); each is copied down to the next.
  Bytes pass0(8 * 2);
  for (int x = 0; x < 8; ++x) {
    pass0[(size_t)x] = 10;
    pass0[(size_t)(8 + x)] = 20;
  }
  Decoded d = decode(makeGif(8, 16, pass0, 8, true), false);
  ASSERT_EQ(d.height, 16);
  for (int y = 0; y < 16; ++y) EXPECT_EQ(d.pixels[(size_t)y * 8], y < 8 ? 10 : 20) << y;
}

TEST(Gif, TruncatedFileKeepsRowsDecodedAndBackground) {
  const int w = 16, h = 16;
  Bytes px((size_t)w * h);
  for (size_t i = 0; i < px.size(); ++i) px[i] = (BYTE)(i * 37 % 251);
  Bytes file = makeGif(w, h, px, 8);
  // The table's entry i is grey i: the button face's nearest grey fills.
  DWORD face = GetSysColor(COLOR_BTNFACE);
  int r = face & 0xFF, g = (face >> 8) & 0xFF, b = (face >> 16) & 0xFF;
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < 256; ++i) {
    long d = (long)(i - r) * (i - r) + (long)(i - g) * (i - g) + (long)(i - b) * (i - b);
    if (bestD < 0 || d < bestD) bestD = d, best = i;
  }
  // The first data sub-block arrives whole, the second only in part.
  ASSERT_GT(file.size(), 13u + 768 + 10 + 1 + 1 + 255 + 20);
  Bytes cut(file.begin(), file.begin() + 13 + 768 + 10 + 1 + 1 + 255 + 20);
  Decoded d = decode(cut, false);
  ASSERT_EQ(d.height, h);
  EXPECT_EQ(d.pixels[0], px[0]);
  EXPECT_EQ(d.pixels[(size_t)(h - 1) * w + w - 1], best);
}

TEST(Gif, BadFilesStopCleanly) {
  Bytes good = makeGif(4, 4, Bytes(16, 3), 2);
  struct Case {
    const char* name;
    Bytes file;
    bool writeFails;
  };
  std::vector<Case> cases;
  cases.push_back({"not a gif", Bytes{'P', 'N', 'G', '8', '9', 'a', 1, 2, 3}, true});
  Bytes lower = good;
  lower[0] = 'g', lower[1] = 'i', lower[2] = 'f', lower[3] = 'x', lower[4] = 'y', lower[5] = 'z';
  cases.push_back({"lower-case signature, odd version", lower, false});
  Bytes introducer = good;
  introducer[13 + 768] = 0x99;
  cases.push_back({"unknown block", introducer, true});
  for (int size : {0, 1, 12, 255}) {
    Bytes c = good;
    c[13 + 768 + 10] = (BYTE)size;
    cases.push_back({"code size", c, true});
  }
  Bytes huge = good;
  for (size_t at : {size_t(6), size_t(8), size_t(13 + 768 + 5), size_t(13 + 768 + 7)}) huge[at] = huge[at + 1] = 0xFF;
  cases.push_back({"past the bitmap limit", huge, true});
  Bytes empty = good;
  empty[13 + 768 + 5] = empty[13 + 768 + 6] = 0;
  cases.push_back({"no columns", empty, true});
  for (const Case& c : cases) {
    for (bool step : {false, true}) {
      BOOL ok = TRUE;
      bool anyFalse = false;
      GifDecoder d("http://h/bad.gif", FALSE);
      for (size_t i = 0; i < c.file.size(); i += step ? 1 : c.file.size()) {
        size_t n = step ? 1 : c.file.size();
        ok = d.write(c.file.data() + i, (UINT)n);
        if (!ok) anyFalse = true;
      }
      d.end();
      EXPECT_EQ(anyFalse, c.writeFails) << c.name << " step " << step;
      if (c.writeFails) {
        EXPECT_EQ(d.state(), GifDecoder::Header) << c.name;
      }
    }
  }
  // After a failure the decoder starts over with the next file.
  GifDecoder d("http://h/again.gif", FALSE);
  EXPECT_FALSE(d.write(introducer.data(), (UINT)introducer.size()));
  EXPECT_EQ(d.state(), GifDecoder::Header);
  EXPECT_TRUE(d.write(good.data(), (UINT)good.size()));
  EXPECT_EQ(d.state(), GifDecoder::Trailer);
  EXPECT_EQ(*d.loader()->pixelAddress(3, 3), 3);
}

// The colours a picture brings: its own table (entry i red i + shift) or
// the global one (grey i).
PaletteColour colourOf(const Frame& f, int i) {
  if (f.ownTableShift >= 0) return PaletteColour{(BYTE)(i + f.ownTableShift), 0, 0, 0};
  return PaletteColour{(BYTE)i, (BYTE)i, (BYTE)i, 0};
}

// The index of the picture's colours nearest to the button face.
int faceIndex(const Frame& f) {
  DWORD face = GetSysColor(COLOR_BTNFACE);
  int r = face & 0xFF, g = (face >> 8) & 0xFF, b = (face >> 16) & 0xFF;
  int best = 0;
  long bestD = -1;
  for (int i = 0; i < 256; ++i) {
    PaletteColour c = colourOf(f, i);
    long d = (long)(c.red - r) * (c.red - r) + (long)(c.green - g) * (c.green - g) + (long)(c.blue - b) * (c.blue - b);
    if (bestD < 0 || d < bestD) bestD = d, best = i;
  }
  return best;
}

struct Shown {
  int width, height;
  Bytes pixels;
};

// What remains: the last picture alone, in its own size, kept within the
// screen's size (a screen without size is the first picture's), wherever it
// claims to stand. A row shows once its kept part has come; an interlaced
// row is copied down into the rows below it that have not come yet; rows no
// data reached show the button face.
Shown lastPicture(int sw, int sh, const std::vector<Frame>& frames) {
  if (sw <= 0 || sh <= 0) sw = frames.front().width, sh = frames.front().height;
  const Frame& f = frames.back();
  const int w = std::min(f.width, sw), h = std::min(f.height, sh);
  Shown shown{w, h, Bytes((size_t)w * h, (BYTE)faceIndex(f))};
  static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
  std::vector<std::pair<int, int>> rows;  // row, its pass's step
  for (int pass = 0; pass < (f.interlaced ? 4 : 1); ++pass)
    for (int y = f.interlaced ? start[pass] : 0; y < f.height; y += f.interlaced ? step[pass] : 1)
      rows.push_back({y, f.interlaced ? step[pass] : 1});
  std::vector<bool> written((size_t)f.height, false);
  auto put = [&](int y, size_t from) {
    for (int x = 0; x < w && y < h; ++x) shown.pixels[(size_t)y * w + x] = f.pixels[from + (size_t)x];
  };
  for (size_t k = 0; k < rows.size(); ++k) {
    size_t from = k * (size_t)f.width;
    if (from + (size_t)w > f.pixels.size()) break;
    auto [y, s] = rows[k];
    put(y, from);
    written[(size_t)y] = true;
    if (!f.interlaced) continue;
    for (int r = y + 1; r < std::min(y + s, f.height) && !written[(size_t)r]; ++r) put(r, from);
  }
  return shown;
}

Bytes filled(int w, int h, BYTE v) { return Bytes((size_t)w * h, v); }

// Each picture replaces the last in its own size and colours, so the last
// remains; what it claims past the screen's size is not kept.
TEST(Gif, TheLastPictureRemainsInItsOwnSizeAndColours) {
  Bytes ramp(25);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = (BYTE)(40 + i);
  struct Case {
    const char* what;
    std::vector<Frame> frames;
  } cases[] = {
      {"one picture that fills the screen", {{0, 0, 10, 10, filled(10, 10, 1)}}},
      {"a later, smaller picture replaces the earlier one",
       {{0, 0, 10, 10, filled(10, 10, 1)}, {2, 5, 4, 3, filled(4, 3, 7)}}},
      {"rectangles far larger than the screen, at its corner and past it",
       {{0, 0, 10, 10, filled(10, 10, 1)},
        {500, 500, 3000, 3000, filled(100, 1, 12)},
        {10, 0, 5, 5, filled(5, 5, 13)},
        {8, 8, 3000, 3000, filled(3000, 3, 9)}}},
      {"a wide picture's rows go on past the screen's width",
       {{0, 0, 10, 10, filled(10, 10, 1)}, {3, 0, 40, 4, ramp}}},
      {"interlaced, taller than the screen",
       {{0, 0, 10, 10, filled(10, 10, 1)}, {6, 2, 3, 16, filled(48, 1, 30), true}}},
      {"a first picture smaller than the screen", {{4, 4, 3, 3, filled(9, 1, 2)}}},
      {"a table of its own after the global one's picture",
       {{0, 0, 10, 10, filled(10, 10, 1)}, {1, 1, 5, 5, ramp, false, 60}}},
      {"the global table again after a picture with its own",
       {{1, 1, 5, 5, ramp, false, 60}, {0, 0, 10, 10, filled(10, 10, 1)}}},
      {"data that ends early leaves the rest in the button face",
       {{0, 0, 10, 10, filled(10, 10, 1)}, {0, 0, 10, 10, filled(23, 1, 5)}}},
  };
  for (const Case& c : cases) {
    Bytes file = makeAnimation(10, 10, c.frames);
    Shown expected = lastPicture(10, 10, c.frames);
    for (bool step : {false, true}) {
      Decoded d = decode(file, step);
      ASSERT_EQ(d.width, expected.width) << c.what;
      ASSERT_EQ(d.height, expected.height) << c.what;
      EXPECT_EQ(d.pixels, expected.pixels) << c.what << (step ? " byte by byte" : " whole");
      for (BYTE i : expected.pixels) {
        const PaletteColour want = colourOf(c.frames.back(), i), got = d.colours[i];
        ASSERT_TRUE(got.red == want.red && got.green == want.green && got.blue == want.blue)
            << c.what << ": colour " << int(i);
      }
    }
  }
  // A screen without size is the first picture's.
  std::vector<Frame> sizeless = {{2, 1, 6, 4, filled(24, 1, 3)}, {0, 0, 9, 9, filled(81, 1, 4)}};
  Decoded d = decode(makeAnimation(0, 0, sizeless), false);
  EXPECT_EQ(d.width, 6);
  EXPECT_EQ(d.height, 4);
  EXPECT_EQ(d.pixels, filled(6, 4, 4));
  // A later picture past the bitmap limit leaves the one before it.
  Bytes tooBig = makeAnimation(65535, 65535, {{0, 0, 10, 10, filled(10, 10, 1)}, {0, 0, 65535, 65535, filled(9, 1, 2)}});
  for (bool step : {false, true}) {
    BOOL ok = TRUE;
    d = decode(tooBig, step, &ok);
    EXPECT_EQ(d.width, 10);
    EXPECT_EQ(d.pixels, filled(10, 10, 1)) << (step ? "byte by byte" : "whole");
  }
}

TEST(Gif, AnAbsurdAnimationCostsNoMoreThanItsPictures) {
  // A 10 x 10 screen and 500 pictures each claiming up to 3000 x 3000 at
  // places up to 500 off, with the data of a few rows; the last ones claim
  // 65 535 columns and rows, their data a long run of one colour.
  std::vector<Frame> frames;
  unsigned state = 11;
  auto next = [&](unsigned n) {
    state = state * 1103515245u + 12345u;
    return (int)((state >> 16) % n);
  };
  for (int i = 0; i < 500; ++i) {
    Frame f{next(501), next(501), 1 + next(3000), 1 + next(3000), {}};
    f.pixels = filled(std::min(f.width * 3, 9000), 1, (BYTE)(i % 250));
    f.interlaced = i % 3 == 0;
    if (i % 7 == 0) f.left = f.top = next(10);
    frames.push_back(f);
  }
  frames.push_back({0, 0, 65535, 65535, filled(65535 * 6, 1, 77)});
  frames.push_back({3, 3, 65535, 65535, filled(65535 * 3, 1, 78), true});
  // A screen of 8000 x 8000 whose 600 pictures each claim all of it and
  // bring two rows.
  std::vector<Frame> large;
  for (int i = 0; i < 600; ++i) large.push_back({0, 0, 8000, 8000, filled(8000 * 2, 1, (BYTE)(i % 250))});
  struct Run {
    int screen;
    const std::vector<Frame>& frames;
  } runs[] = {{10, frames}, {8000, large}};
  for (const Run& run : runs) {
    Bytes file = makeAnimation(run.screen, run.screen, run.frames);
    const Frame& last = run.frames.back();
    for (bool step : {false, true}) {
      SCOPED_TRACE(std::to_string(run.screen) + (step ? " byte by byte" : " whole"));
      GifDecoder d("http://h/absurd.gif", FALSE);
      auto start = std::chrono::steady_clock::now();
      for (size_t i = 0; i < file.size(); i += step ? 1 : file.size())
        d.write(file.data() + i, step ? 1u : (UINT)file.size());
      d.end();
      double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The data's worth of work per picture, where forming or filling
      // each claimed rectangle takes minutes.
      EXPECT_LT(seconds, 10.0);
      ASSERT_EQ(d.loader()->size().cx, std::min(last.width, run.screen));
      ASSERT_EQ(d.loader()->size().cy, std::min(last.height, run.screen));
      if (run.screen == 10) {
        Shown expected = lastPicture(10, 10, frames);
        Bytes got;
        for (LONG y = 0; y < 10; ++y)
          for (LONG x = 0; x < 10; ++x) got.push_back(*d.loader()->pixelAddress(y, x));
        EXPECT_EQ(got, expected.pixels);
      } else {
        for (LONG y : {0, 1, 2, 7999})
          for (LONG x : {0, 7999})
            EXPECT_EQ(*d.loader()->pixelAddress(y, x), y < 2 ? last.pixels[0] : faceIndex(last)) << y << " " << x;
      }
    }
  }
}

#ifdef TM_HAVE_GIFLIB

// Fixtures made by the common GIF tools; giflib decodes the same files.
class GifFixtures : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = std::filesystem::temp_directory_path() / ("tm_gif_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    const char* convert = std::filesystem::exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert";
    struct Make {
      const char* name;
      std::string command;
    };
    std::string im = std::string(convert) + " -seed 3 ";
    std::vector<Make> makes = {
        {"two.gif", im + "-size 37x23 gradient:black-white -colors 2 +dither"},
        {"four.gif", im + "-size 41x29 gradient:red-blue -colors 4"},
        {"plasma.gif", im + "-size 120x90 plasma:fractal -colors 256"},
        {"noise.gif", im + "-size 200x150 xc: +noise Random -colors 256"},
        {"interlaced.gif", im + "-size 53x37 plasma:fractal -colors 64 -interlace GIF"},
        {"tall.gif", im + "-size 3x67 plasma:fractal -colors 16 -interlace GIF"},
        {"solid.gif", im + "-size 300x40 xc:orange"},
        // Animations whose later pictures bring colour tables of their own.
        {"anim_rgby.gif", im + "-delay 20 -size 120x60 xc:red xc:blue xc:green xc:yellow -loop 0"},
        {"anim_op.gif", im + "-delay 5 -size 40x40 xc:orange xc:purple -loop 0"},
    };
    for (const Make& m : makes) {
      std::string cmd = m.command + " " + d + "/" + m.name + " 2>/dev/null";
      if (std::system(cmd.c_str()) == 0) files.push_back(m.name);
    }
    // gifsicle: interlacing, local tables and several pictures in a file.
    struct Sicle {
      const char* name;
      std::string args;
    };
    std::vector<Sicle> sicles = {
        {"sicle_interlaced.gif", "-i " + d + "/plasma.gif"},
        {"sicle_local.gif", "--colors 8 --no-warnings " + d + "/plasma.gif " + d + "/four.gif"},
        {"sicle_many.gif", d + "/four.gif " + d + "/interlaced.gif " + d + "/two.gif"},
        {"sicle_optimized.gif", "-O3 " + d + "/noise.gif"},
        {"sicle_local_tables.gif", "--local-colors " + d + "/interlaced.gif " + d + "/plasma.gif"},
    };
    for (const Sicle& s : sicles) {
      std::string cmd = "gifsicle " + s.args + " > " + d + "/" + s.name + " 2>/dev/null";
      if (std::system(cmd.c_str()) == 0 && std::filesystem::file_size(dir / s.name) > 0) files.push_back(s.name);
    }
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir); }

  static std::filesystem::path dir;
  static std::vector<std::string> files;
};
std::filesystem::path GifFixtures::dir;
std::vector<std::string> GifFixtures::files;

TEST_F(GifFixtures, SamePixelsAsGiflibWholeAndByteByByte) {
  ASSERT_GE(files.size(), 10u) << "ImageMagick and gifsicle make the fixtures";
  for (const std::string& name : files) {
    std::string path = (dir / name).string();
    int error = 0;
    GifFileType* g = DGifOpenFileName(path.c_str(), &error);
    ASSERT_NE(g, nullptr) << name;
    ASSERT_EQ(DGifSlurp(g), GIF_OK) << name;
    // The last picture alone, within the screen's size, in its own colours.
    const SavedImage& im = g->SavedImages[g->ImageCount - 1];
    const ColorMapObject* map = im.ImageDesc.ColorMap ? im.ImageDesc.ColorMap : g->SColorMap;
    ASSERT_NE(map, nullptr) << name;
    const int w = std::min(im.ImageDesc.Width, g->SWidth), h = std::min(im.ImageDesc.Height, g->SHeight);
    Bytes file = readFile(dir / name);
    for (bool step : {false, true}) {
      Decoded d = decode(file, step);
      ASSERT_EQ(d.width, w) << name;
      ASSERT_EQ(d.height, h) << name;
      size_t wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const GifColorType& want = map->Colors[im.RasterBits[(size_t)y * im.ImageDesc.Width + x] % map->ColorCount];
          const PaletteColour& c = d.colours[d.pixels[(size_t)y * w + x]];
          if (c.red != want.Red || c.green != want.Green || c.blue != want.Blue) ++wrong;
        }
      EXPECT_EQ(wrong, 0u) << name << (step ? " byte by byte" : " whole") << ", " << g->ImageCount << " pictures";
      // A picture keeps its own indices.
      if (w == im.ImageDesc.Width) {
        Bytes raster(im.RasterBits, im.RasterBits + (size_t)w * h);
        EXPECT_EQ(d.pixels, raster) << name;
      }
    }
    DGifCloseFile(g, &error);
  }
}

#endif

}  // namespace
