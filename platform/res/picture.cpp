/*
 * Keeps the program's pictures in tables by id and turns them into the pixels that image loading
 * asks for. The add functions store pointers to the caller's tables and register a provider; a
 * load then reaches provide or providePicture, which makes the data on first request and caches
 * it. Both go through wellFormed, so one bad row or palette word makes the whole picture count as
 * missing. One mutex guards the tables and caches, and the pointers handed out point into cache
 * entries that are not erased.
 */
#include "platform/res/picture.h"

#include <cstring>
#include <map>
#include <mutex>

#include "platform/base/module.h"
#include "platform/res/moduleres.h"
#include "platform/res/resources.h"
#include "platform/ui/hooks.h"

// A bitmap of a loaded resource library (resources.cpp).
const void* moduleBitmap(HINSTANCE instance, UINT id, size_t* size);

namespace {

// The returned DIB and pixel pointers stay valid because map entries do not move when others are
// inserted. Code that erases or replaces a cached vector would break pointers that callers still
// hold.
struct Tables {
  std::mutex m;
  std::map<UINT, const ResPicture*> bitmaps, icons, cursors;
  std::map<UINT, const ResDibPicture*> madeDibs;
  std::map<UINT, std::vector<uint8_t>> dibs;  // made on first load
  std::map<std::pair<bool, UINT>, std::vector<DWORD>> pixels;  // icons and cursors, made on first load
};

// Made on first use, so registration may run during static initialisation, and left allocated so
// the cached data outlives static destruction.
Tables& tables() {
  static auto* t = new Tables;
  return *t;
}

// The terminator gives -1 too, which stops parsePalette before it reads past a word that is cut
// short.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The palette as character -> index, with the colours in order.
bool parsePalette(const char* text, int (&index)[256], std::vector<uint32_t>& colours) {
  for (int& i : index) i = -1;
  if (!text) return false;
  const char* p = text;
  while (*p) {
    if (*p == ' ') {
      ++p;
      continue;
    }
    unsigned char key = (unsigned char)p[0];
    uint32_t rgb = 0;
    for (int k = 1; k <= 6; ++k) {
      int d = hexDigit(p[k]);
      if (d < 0) return false;
      rgb = (rgb << 4) | uint32_t(d);
    }
    // A repeated character or a 257th colour fails, since an index has to fit one byte. In
    // "mFF00FF #000000" the m gets index 0 and # gets index 1.
    if (index[key] >= 0 || colours.size() == 256) return false;
    index[key] = int(colours.size());
    colours.push_back(rgb);
    p += 7;
    if (*p && *p != ' ') return false;
  }
  return !colours.empty();
}

// The length is compared before the characters are looked up, so later loops can read width
// characters of each row and find an index of 0 or more.
bool wellFormed(const ResPicture& pic, int (&index)[256], std::vector<uint32_t>& colours) {
  if (pic.width <= 0 || pic.height <= 0 || !pic.rows) return false;
  if (!parsePalette(pic.palette, index, colours)) return false;
  for (int y = 0; y < pic.height; ++y) {
    const char* row = pic.rows[y];
    if (!row || strlen(row) != size_t(pic.width)) return false;
    for (int x = 0; x < pic.width; ++x)
      if (index[(unsigned char)row[x]] < 0) return false;
  }
  return true;
}

// emplace leaves an existing id alone, so the first registration wins and a cached DIB cannot fall
// out of step with its table.
void add(std::map<UINT, const ResPicture*>& into, const ResPicture* pictures, size_t count) {
  std::lock_guard<std::mutex> g(tables().m);
  for (size_t i = 0; i < count; ++i) into.emplace(pictures[i].id, &pictures[i]);
}

const ResPicture* find(std::map<UINT, const ResPicture*>& in, UINT id) {
  std::lock_guard<std::mutex> g(tables().m);
  auto it = in.find(id);
  return it == in.end() ? nullptr : it->second;
}

// LoadBitmap's source: by number, or by a name "#number"; from a loaded
// resource library when the instance is one, else the program's tables.
const void* provide(HINSTANCE instance, LPCSTR name, size_t* size) {
  UINT id = 0;
  if (!name) return nullptr;
  if (IS_INTRESOURCE(name)) {
    id = UINT(reinterpret_cast<ULONG_PTR>(name));
  } else if (name[0] == '#') {
    for (const char* p = name + 1; *p; ++p) {
      // The range test comes before the multiplication, so id is at most 65535 there and cannot
      // overflow. "#135" runs through 1, 13 and 135.
      if (*p < '0' || *p > '9' || id > 0xFFFF) return nullptr;
      id = id * 10 + UINT(*p - '0');
    }
  } else {
    return nullptr;
  }
  if (platformIsModule(instance)) return moduleBitmap(instance, id, size);
  Tables& t = tables();
  // The lock is held while the DIB is made, make() included. The mutex is not recursive, so a
  // make() function must not call back into the add or find functions here.
  std::lock_guard<std::mutex> g(t.m);
  auto dib = t.dibs.find(id);
  if (dib == t.dibs.end()) {
    auto pic = t.bitmaps.find(id);
    if (pic != t.bitmaps.end()) {
      dib = t.dibs.emplace(id, dibFromPicture(*pic->second)).first;
    } else {
      auto made = t.madeDibs.find(id);
      if (made == t.madeDibs.end() || !made->second->make) return nullptr;
      dib = t.dibs.emplace(id, made->second->make()).first;
    }
  }
  // A failed conversion is cached as an empty vector, so later loads answer null without trying
  // again.
  if (dib->second.empty()) return nullptr;
  *size = dib->second.size();
  return dib->second.data();
}

// LoadIcon's and LoadCursor's source: the picture as premultiplied ARGB,
// the key colour transparent.
BOOL providePicture(UINT id, BOOL cursor, PlatformPicture* out) {
  Tables& t = tables();
  std::lock_guard<std::mutex> g(t.m);
  auto& in = cursor ? t.cursors : t.icons;
  auto pic = in.find(id);
  if (pic == in.end()) return FALSE;
  const ResPicture& p = *pic->second;
  // An icon and a cursor may share a number, so the kind is part of the key.
  auto key = std::make_pair(bool(cursor), id);
  auto made = t.pixels.find(key);
  if (made == t.pixels.end()) {
    std::vector<DWORD> argb;
    int index[256];
    std::vector<uint32_t> colours;
    if (wellFormed(p, index, colours)) {
      argb.resize(size_t(p.width) * size_t(p.height));
      for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
          uint32_t rgb = colours[size_t(index[(unsigned char)p.rows[y][x]])];
          // Pixels are either fully opaque or all zero, so the colour needs no multiplying by
          // alpha.
          argb[size_t(y) * size_t(p.width) + size_t(x)] = rgb == 0xFF00FF ? 0 : (0xFF000000u | rgb);
        }
    }
    made = t.pixels.emplace(key, std::move(argb)).first;
  }
  if (made->second.empty()) return FALSE;  // malformed: as if missing
  *out = PlatformPicture{p.width, p.height, cursor ? p.hotX : 0, cursor ? p.hotY : 0, made->second.data()};
  return TRUE;
}

// Loads by instance work before (or without) any table of the program.
const bool providerSet = (platformSetBitmapProvider(provide), true);

}  // namespace

const void* platformFindBitmapDib(HINSTANCE instance, LPCSTR name, size_t* size) {
  (void)providerSet;
  size_t n = 0;
  const void* dib = provide(instance, name, &n);
  if (size) *size = dib ? n : 0;
  return dib;
}

void platformAddBitmaps(const ResPicture* pictures, size_t count) {
  add(tables().bitmaps, pictures, count);
  platformSetBitmapProvider(provide);
}
void platformAddBitmapDibs(const ResDibPicture* pictures, size_t count) {
  {
    // The inner block releases the lock before the provider is registered.
    std::lock_guard<std::mutex> g(tables().m);
    for (size_t i = 0; i < count; ++i) tables().madeDibs.emplace(pictures[i].id, &pictures[i]);
  }
  platformSetBitmapProvider(provide);
}
void platformAddIcons(const ResPicture* pictures, size_t count) {
  add(tables().icons, pictures, count);
  platformSetPictureProvider(providePicture);
}
void platformAddCursors(const ResPicture* pictures, size_t count) {
  add(tables().cursors, pictures, count);
  platformSetPictureProvider(providePicture);
}

// The three finders see pixel maps alone; an id added through platformAddBitmapDibs gives null
// here.
const ResPicture* platformFindBitmap(UINT id) { return find(tables().bitmaps, id); }
const ResPicture* platformFindIcon(UINT id) { return find(tables().icons, id); }
const ResPicture* platformFindCursor(UINT id) { return find(tables().cursors, id); }

std::vector<uint8_t> dibFromPicture(const ResPicture& pic) {
  int index[256];
  std::vector<uint32_t> colours;
  if (!wellFormed(pic, index, colours)) return {};
  // DIB rows are padded to a multiple of 4 bytes, so widths 13 to 16 all give 16. A 14 x 14
  // picture with 3 colours takes 52 header bytes and 224 pixel bytes.
  size_t stride = (size_t(pic.width) + 3) & ~size_t(3);
  size_t header = 40 + colours.size() * 4;
  std::vector<uint8_t> out(header + stride * size_t(pic.height), 0);
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  put32(0, 40);
  put32(4, uint32_t(pic.width));
  put32(8, uint32_t(pic.height));
  // The buffer starts zeroed, so the high bytes of these 16-bit fields, the compression field and
  // the reserved palette bytes are left alone.
  out[12] = 1;  // planes
  out[14] = 8;  // bits per pixel
  put32(20, uint32_t(stride * size_t(pic.height)));
  put32(32, uint32_t(colours.size()));
  for (size_t i = 0; i < colours.size(); ++i) {
    out[40 + i * 4] = uint8_t(colours[i]);            // blue
    out[40 + i * 4 + 1] = uint8_t(colours[i] >> 8);   // green
    out[40 + i * 4 + 2] = uint8_t(colours[i] >> 16);  // red
  }
  for (int y = 0; y < pic.height; ++y) {
    uint8_t* row = out.data() + header + size_t(pic.height - 1 - y) * stride;  // bottom-up
    for (int x = 0; x < pic.width; ++x) row[x] = uint8_t(index[(unsigned char)pic.rows[y][x]]);
  }
  return out;
}

// Parses the palette and checks the whole picture on each call, which is costly in a loop over
// many pixels.
long pictureColour(const ResPicture& pic, int x, int y) {
  int index[256];
  std::vector<uint32_t> colours;
  if (!wellFormed(pic, index, colours) || x < 0 || y < 0 || x >= pic.width || y >= pic.height)
    return -1;
  return long(colours[size_t(index[(unsigned char)pic.rows[y][x]])]);
}
