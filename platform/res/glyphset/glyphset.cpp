// glyphset: the icon library. A resource-only library carrying the item
// icons in strips of 16 per row: bitmap 1 (256 colours, 22-pixel cells),
// bitmap 2 (the same in the 16 standard colours) and bitmap 3 (32-pixel
// cells), and string 1, the number of icons.
//
// Each icon is drawn once as a 16 x 16 pixel map; it sits in the middle of
// a 22-pixel cell and is doubled for the 32-pixel cells. The first row holds
// the sixteen shapes in their own colours, the rows after them the same
// shapes in other colours.
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/res/moduleres.h"

namespace {

// Side of a map in pixels. iconPixel reads columns and rows 0 to 15 without a check, so every map
// line needs its full 16 characters.
constexpr int kMap = 16;
constexpr int kShapes = 16;
// Three full rows of 16 and 8 more. Library repeats this number as the text of string 1, so the
// two must change together.
constexpr int kIcons = 56;
// Equal to kShapes, which is what puts one colour series on each row: iconPixel finds the series
// by dividing by kShapes, makeStrip finds the row by dividing by kPerRow.
constexpr int kPerRow = 16;

// Characters of the maps: '.' the cell's background, 'm' (and 'n') the
// shape's own colour, which the later rows change.
const char* const kShapeMaps[kShapes][kMap] = {
    // section
    {
        "................",
        "...##########...",
        "..#mmmmmmmmmm#..",
        "..#m#mmmmmmmm#..",
        "..#m#m######m#..",
        "..#m#m#wwww#m#..",
        "..#m#m######m#..",
        "..#m#mmmmmmmm#..",
        "..#m#mmmmmmmm#..",
        "..#m#mmmmmmmm#..",
        "..#m#mmmmmmmm#..",
        "..#m#mmmmmmmm#..",
        "..#m##########..",
        "..#m#wwwwwwwww#.",
        "..##########ww#.",
        "...........###..",
    },
    // folder
    {
        "................",
        "................",
        "..#####.........",
        ".#yyyyy#........",
        "#yyyyyyy#######.",
        "#ywwwwwwwwwwwy#.",
        "#ywyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "#yyyyyyyyyyyyy#d",
        "###############d",
        ".dddddddddddddd.",
        "................",
    },
    // subject
    {
        "................",
        "...##########...",
        "..#wwwwwwwwww#..",
        ".#wwwwwwwwwwww#.",
        "#wwmmmmmmmmmwww#",
        "#wwwwwwwwwwwwww#",
        "#wwmmmmmmmmmmww#",
        "#wwwwwwwwwwwwww#",
        "#wwmmmmmmwwwwww#",
        ".#wwwwwwwwwwww#.",
        "..####wwww###...",
        ".....#ww##......",
        "....#w##........",
        "...##...........",
        "................",
        "................",
    },
    // reply
    {
        "................",
        ".....#########..",
        "....#wwwwwwwww#.",
        "...#wwwwwwwwwww#",
        "...#wwmmmmmmmww#",
        "...#wwwwwwwwwww#",
        "...#wwmmmmmmwww#",
        "....#wwwwwwwww#.",
        ".#...###www###..",
        "##.....#w#......",
        "#g#.....#.......",
        "#gg#............",
        "#ggg#######.....",
        "#gggggggggg#....",
        ".#gggggggg#.....",
        "..#########.....",
    },
    // document
    {
        "................",
        "..#########.....",
        "..#wwwwwww##....",
        "..#wwwwwww#w#...",
        "..#wmmmmmw####..",
        "..#wwwwwwwwww#..",
        "..#wmmmmmmmmw#..",
        "..#wwwwwwwwww#..",
        "..#wmmmmmmmmw#..",
        "..#wwwwwwwwww#..",
        "..#wmmmmmmmmw#..",
        "..#wwwwwwwwww#..",
        "..#wmmmmmwwww#..",
        "..#wwwwwwwwww#..",
        "..############..",
        "................",
    },
    // file
    {
        "................",
        ".#############..",
        ".#m#wwwwwww#m#..",
        ".#m#wwwwwww#mm#.",
        ".#m#wwwwwww#mm#.",
        ".#m#wwwwwww#mm#.",
        ".#mm#######mmm#.",
        ".#mmmmmmmmmmmm#.",
        ".#mm########mm#.",
        ".#mm#llll#l#mm#.",
        ".#mm#llll#l#mm#.",
        ".#mm#llll#l#mm#.",
        ".#mm#llll#l#mm#.",
        ".#mm#########m#.",
        ".##############.",
        "................",
    },
    // user
    {
        "................",
        "......####......",
        ".....#ssss#.....",
        "....#ssssss#....",
        "....#s#ss#s#....",
        "....#ssssss#....",
        "....#ss##ss#....",
        ".....#ssss#.....",
        "......#ss#......",
        "....##mmmm##....",
        "...#mmmmmmmm#...",
        "..#mmmmmmmmmm#..",
        "..#mmmmmmmmmm#..",
        "..#mmmmmmmmmm#..",
        "..############..",
        "................",
    },
    // group
    {
        "................",
        ".........####...",
        "..####..#ssss#..",
        ".#ssss#.#s##s#..",
        ".#s##s#.#ssss#..",
        ".#ssss#..#ss#...",
        "..#ss#..#nnnn#..",
        ".#mmmm##nnnnnn#.",
        "#mmmmmm#nnnnnn#.",
        "#mmmmmm#nnnnnn#.",
        "#mmmmmm#nnnnnn#.",
        "#mmmmmm#########",
        "#mmmmmm#........",
        "########........",
        "................",
        "................",
    },
    // fyi
    {
        "................",
        "................",
        "################",
        "#w#wwwwwwwwww#w#",
        "#ww#wwwwwwww#ww#",
        "#www#wwwwww#www#",
        "#wwww#wwww#wwww#",
        "#wwwww####wwwww#",
        "#wwwwwwwwwwwwww#",
        "#wwwwwwwwmmmmww#",
        "#wwwwwwwwmmmmww#",
        "#wwwwwwwwwwwwww#",
        "################",
        "................",
        "................",
        "................",
    },
    // mark
    {
        "................",
        "..#.............",
        "..##########....",
        "..#mmmmmmmmm#...",
        "..#mmmmmmmmmm#..",
        "..#mmmmmmmmmmm#.",
        "..#mmmmmmmmmm#..",
        "..#mmmmmmmmm#...",
        "..##########....",
        "..#.............",
        "..#.............",
        "..#.............",
        "..#.............",
        "..#.............",
        ".###............",
        "................",
    },
    // bulletin
    {
        "................",
        ".##############.",
        ".#dddddddddddd#.",
        ".#dwwwwwdddddd#.",
        ".#dwmmmwdwwwwd#.",
        ".#dwwwwwdwmmwd#.",
        ".#dwmmmwdwwwwd#.",
        ".#dwwwwwdwmmwd#.",
        ".#ddddddddwwwd#.",
        ".#dwwwwwwdddrd#.",
        ".#dwmmmmwddrrr#.",
        ".#dwwwwwwdddrd#.",
        ".#dddddddddddd#.",
        ".##############.",
        "................",
        "................",
    },
    // web
    {
        "................",
        ".....######.....",
        "...##mmggmm##...",
        "..#mmmggggmmm#..",
        ".#mmmmggggmmmm#.",
        ".#mggmmggmmmmm#.",
        "#mgggmmmmmmggmm#",
        "#mgggggmmmgggmm#",
        "#mmggggmmggggmm#",
        "#mmmgggmmgggmmm#",
        "#mmmmggmmmggmmm#",
        ".#mmmmgmmmmmmm#.",
        ".#mmmmmmmmmmmm#.",
        "..#mmmmmmmmmm#..",
        "...##mmmmmm##...",
        ".....######.....",
    },
    // star
    {
        "................",
        ".......##.......",
        ".......#m#......",
        "......#mm#......",
        "......#mmm#.....",
        "##########mm###.",
        "#mmmmmmmmmmmmmm#",
        ".#mmmmmmmmmmmm#.",
        "..#mmmmmmmmmm#..",
        "...#mmmmmmmm#...",
        "...#mmmmmmmm#...",
        "..#mmmm##mmmm#..",
        "..#mm##..##mm#..",
        ".#m##......##m#.",
        ".##..........##.",
        "................",
    },
    // lock
    {
        "................",
        "................",
        ".....#####......",
        "....#lllll#.....",
        "...#l#...#l#....",
        "...#l#...#l#....",
        "...#l#...#l#....",
        "..###########...",
        "..#mmmmmmmmm#...",
        "..#mmmm#mmmm#...",
        "..#mmm###mmm#...",
        "..#mmmm#mmmm#...",
        "..#mmmm#mmmm#...",
        "..#mmmmmmmmm#...",
        "..###########...",
        "................",
    },
    // calendar
    {
        "................",
        ".##############.",
        ".#mmmmmmmmmmmm#.",
        ".#mm#mmmmmm#mm#.",
        ".##############.",
        ".#w#w#w#w#w#ww#.",
        ".##############.",
        ".#w#w#w#w#w#ww#.",
        ".##############.",
        ".#w#w#r#w#w#ww#.",
        ".##############.",
        ".#w#w#w#w#w#ww#.",
        ".##############.",
        "................",
        "................",
        "................",
    },
    // search
    {
        "................",
        "....####........",
        "...#wwww#.......",
        "..#wwllwww#.....",
        "..#wllwwww#.....",
        "..#wlwwwww#.....",
        "..#wwwwwww#.....",
        "..#wwwwwww#.....",
        "...#wwww##......",
        "....#####m#.....",
        ".........#m#....",
        "..........#m#...",
        "...........#m#..",
        "............#m#.",
        ".............##.",
        "................",
    },
};

// The shape's own colour for 'm' in the first row, and for 'n'.
const uint32_t kOwnColour[kShapes] = {0x800000, 0xFFFF00, 0x808080, 0x808080, 0x808080, 0x0000FF, 0x0000FF, 0x0000FF,
                                      0xFF0000, 0xFF0000, 0x000080, 0x0000FF, 0xFFFF00, 0xC0A000, 0xFF0000, 0x804000};
// For 'n' in the first row; only the group map uses that letter, for its second figure.
constexpr uint32_t kSecondColour = 0x008000;
// The lookups in iconPixel wrap with % 8, so the length of this table and that number belong
// together. Shapes eight apart, such as 2 and 10, share a colour within a row.
const uint32_t kRowColours[8] = {0xFF0000, 0x008000, 0x800080, 0x008080, 0x0000FF, 0xFF8000, 0x808000, 0x000080};

// Colours are 0xRRGGBB throughout. The letters 'm' and 'n' do not get this far, nor does the
// folder's 'y', because iconPixel answers them first.
uint32_t fixedColour(char c) {
  switch (c) {
    case '#': return 0x000000;
    case 'd': return 0x808080;
    case 'l': return 0xC0C0C0;
    case 'y': return 0xFFFF00;
    case 's': return 0xFFC090;
    case 'g': return 0x00A000;
    case 'r': return 0xFF0000;
    // Background and white areas come out as the same white, so a finished strip no longer tells
    // them apart.
    default: return 0xFFFFFF;  // '.', 'w' and anything unknown
  }
}

// The colour of pixel (x, y) of icon n's 16 x 16 map.
uint32_t iconPixel(int n, int x, int y) {
  // Icon 37 is shape 5 in row 2, since 37 = 2 * 16 + 5.
  int shape = n % kShapes;
  int row = n / kShapes;
  char c = kShapeMaps[shape][y][x];
  // Each row moves a shape three places on in the table. Shape 5 takes entry (5 + 3) % 8 = 0, red,
  // in row 1 and entry (5 + 6) % 8 = 3, 0x008080, in row 2. As 3 and 8 have no common factor, a
  // shape's colour would repeat only after eight such rows.
  uint32_t own = row == 0 ? kOwnColour[shape] : kRowColours[(shape + row * 3) % 8];
  if (c == 'm') return own;
  // Four places further is half the table, so 'n' always differs from 'm' in the later rows. Icon
  // 23 (shape 7, row 1) has entry 2 for 'm' and entry 6 for 'n'.
  if (c == 'n') return row == 0 ? kSecondColour : kRowColours[(shape + row * 3 + 4) % 8];
  // The folder's yellow is its own colour.
  if (c == 'y' && shape == 1) return own;
  return fixedColour(c);
}

// The sixteen standard colours.
const uint32_t kVga[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
                           0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Picks the entry with the smallest sum of squared channel differences. The skin colour 0xFFC090
// lies 63, 0 and 48 from 0xC0C0C0, which gives 6273, against 16290 for white, so faces turn light
// grey in the 16-colour strip.
int nearestVga(uint32_t rgb) {
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < 16; ++i) {
    // The channels become signed before the subtraction; in uint32_t a negative difference would
    // wrap to a huge number.
    long dr = long((rgb >> 16) & 0xFF) - long((kVga[i] >> 16) & 0xFF);
    long dg = long((rgb >> 8) & 0xFF) - long((kVga[i] >> 8) & 0xFF);
    long db = long(rgb & 0xFF) - long(kVga[i] & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    // A negative bestDistance means nothing has been compared yet. The strict comparison keeps the
    // earlier entry on a tie: 0xFF8000 is 16129 away from both 0x808000 (3) and 0xFFFF00 (11), and
    // 3 is returned.
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

// Writes the low byte first whatever the byte order of the machine, as the DIB header needs: 352
// becomes 60 01 00 00 in hex. The four bytes must already exist in out.
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A strip as a packed DIB of 4 or 8 bits per pixel with cells of size
// pixels, the maps scaled by scale and centred.
std::vector<uint8_t> makeStrip(int size, int scale, int bits) {
  // Rounded up so that a part-filled last row gets its space: (56 + 15) / 16 = 4.
  int rows = (kIcons + kPerRow - 1) / kPerRow;
  // Cells of 22 pixels make a strip of 352 x 88, cells of 32 pixels one of 512 x 128.
  int width = size * kPerRow, height = size * rows;
  // The margin is (22 - 16) / 2 = 3 pixels at scale 1 and (32 - 32) / 2 = 0 at scale 2, where the
  // map fills the cell. A scaled map larger than the cell would make it negative and put pixels
  // outside the cell.
  int offset = (size - kMap * scale) / 2;
  // The colour of every pixel, top row first.
  std::vector<uint32_t> picture(size_t(width) * size_t(height), 0xFFFFFF);
  // The last eight cells of the fourth row have no icon and keep the white fill.
  for (int n = 0; n < kIcons; ++n) {
    // In the 22-pixel strip icon 37 sits in column 5 of row 2, so left is 110 + 3 = 113 and top is
    // 44 + 3 = 47.
    int left = size * (n % kPerRow) + offset, top = size * (n / kPerRow) + offset;
    // Dividing by scale repeats each map pixel in a square block: at scale 2, x = 6 and x = 7 both
    // read map column 3.
    for (int y = 0; y < kMap * scale; ++y)
      for (int x = 0; x < kMap * scale; ++x)
        picture[size_t(top + y) * size_t(width) + size_t(left + x)] = iconPixel(n, x / scale, y / scale);
  }
  std::vector<uint32_t> table;
  std::vector<uint8_t> index(picture.size());
  if (bits == 4) {
    // The 4-bit strip carries all sixteen colours in fixed order, used or not, so that the result
    // of nearestVga is directly the pixel value.
    table.assign(kVga, kVga + 16);
    for (size_t i = 0; i < picture.size(); ++i) index[i] = uint8_t(nearestVga(picture[i]));
  } else {
    // The 8-bit table grows in the order colours first appear, and the white top left corner makes
    // white entry 0. An index is stored in one byte, so there may be at most 256 different
    // colours; the maps give fewer than twenty.
    for (size_t i = 0; i < picture.size(); ++i) {
      size_t k = 0;
      while (k < table.size() && table[k] != picture[i]) ++k;
      if (k == table.size()) table.push_back(picture[i]);
      index[i] = uint8_t(k);
    }
  }
  // DIB rows are padded to a multiple of 4 bytes. For a width of 352 this gives 176 bytes at 4
  // bits and 352 at 8 bits.
  size_t stride = ((size_t(width) * size_t(bits) + 31) / 32) * 4;
  // A 40-byte BITMAPINFOHEADER, then 4 bytes per colour, then the pixels. The 4-bit strip's pixels
  // therefore start at 40 + 64 = 104. There is no file header in front.
  size_t header = 40 + table.size() * 4;
  // The zero fill matters: header fields not written below, such as compression, must be 0, and
  // the 4-bit pixels are ORed into empty bytes.
  std::vector<uint8_t> out(header + stride * size_t(height), 0);
  put32(out, 0, 40);
  put32(out, 4, uint32_t(width));
  // A positive height declares the rows as stored bottom up, which the pixel loop below has to
  // match.
  put32(out, 8, uint32_t(height));
  // Planes and bit count are 16-bit fields; their high bytes stay 0 from the fill.
  out[12] = 1;
  out[14] = uint8_t(bits);
  put32(out, 20, uint32_t(stride * size_t(height)));
  // The number of colours has to be stated, because 0 would mean a full table of 256 at 8 bits and
  // a reader would look for the pixels too far on.
  put32(out, 32, uint32_t(table.size()));
  for (size_t i = 0; i < table.size(); ++i) {
    // Table entries are stored blue, green, red and a zero byte, so 0xFFC090 becomes 90 C0 FF 00.
    out[40 + i * 4] = uint8_t(table[i]);
    out[40 + i * 4 + 1] = uint8_t(table[i] >> 8);
    out[40 + i * 4 + 2] = uint8_t(table[i] >> 16);
  }
  for (int y = 0; y < height; ++y) {
    // Picture row 0 of an 88-row strip goes to stored row 87, the last one.
    uint8_t* line = out.data() + header + size_t(height - 1 - y) * stride;  // bottom row first
    for (int x = 0; x < width; ++x) {
      uint8_t v = index[size_t(y) * size_t(width) + size_t(x)];
      // With 4 bits two pixels share a byte, the left one in the high half: values 9 and 4 give
      // 0x94.
      if (bits == 8) line[x] = v;
      else line[x / 2] = uint8_t(line[x / 2] | (x % 2 ? v : v << 4));
    }
  }
  return out;
}

// Owns the strips and the table that points to them. Members are initialised in the order
// declared, so the strips must stay above bitmaps, which takes their addresses and sizes. A copy
// would still point into the object it was copied from.
struct Library {
  std::vector<uint8_t> strip256 = makeStrip(22, 1, 8);
  std::vector<uint8_t> strip16 = makeStrip(22, 1, 4);
  std::vector<uint8_t> strip32 = makeStrip(32, 2, 8);
  ResString strings[1] = {{1, "56"}};
  ResModuleBitmap bitmaps[3] = {{1, strip256.data(), strip256.size()},
                                {2, strip16.data(), strip16.size()},
                                {3, strip32.data(), strip32.size()}};
  // The counts 1 and 3 are the lengths of strings and bitmaps and have to follow them when an
  // entry is added.
  ResModuleTable table{strings, 1, bitmaps, 3};
};

}  // namespace

// C linkage keeps the name unmangled, and default visibility exports it even when the library is
// built with hidden symbols, so it can be looked up by name.
extern "C" __attribute__((visibility("default"))) const ResModuleTable* tmResourceTable() {
  // The strips are drawn on the first call and kept, so later calls return the same table. The
  // pointer belongs to the library: the caller must not free it or use it after unloading.
  static const Library library;
  return &library.table;
}
