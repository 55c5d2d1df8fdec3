#include "webdoc/gifdecoder.h"

#include <gtest/gtest.h>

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
    const SavedImage& last = g->SavedImages[g->ImageCount - 1];
    const ColorMapObject* map = last.ImageDesc.ColorMap ? last.ImageDesc.ColorMap : g->SColorMap;
    Bytes file = readFile(dir / name);
    for (bool step : {false, true}) {
      Decoded d = decode(file, step);
      ASSERT_EQ(d.width, last.ImageDesc.Width) << name;
      ASSERT_EQ(d.height, last.ImageDesc.Height) << name;
      Bytes expected(last.RasterBits, last.RasterBits + (size_t)d.width * d.height);
      EXPECT_EQ(d.pixels, expected) << name << (step ? " byte by byte" : " whole");
      ASSERT_NE(map, nullptr);
      for (int i = 0; i < map->ColorCount; ++i) {
        EXPECT_EQ(d.colours[(size_t)i].red, map->Colors[i].Red) << name << " colour " << i;
        EXPECT_EQ(d.colours[(size_t)i].blue, map->Colors[i].Blue) << name << " colour " << i;
      }
    }
    DGifCloseFile(g, &error);
  }
}

#endif

}  // namespace
