// Bitmaps and DIBs: device bitmaps (colour and monochrome), block transfers
// with raster operations and the monochrome conversions, DIB decoding (1, 4,
// 8, 16, 24 and 32 bits, RLE8 and RLE4) and encoding for GetDIBits.
#include <sys/mman.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/fsname.h"
#include "platform/base/workcount.h"
#include "platform/ui/gdi_impl.h"

namespace tmui {

// The 64-bit parameters keep the product exact for int arguments, and both sides are bounded
// before it is formed. Zero and negative sizes fail, so callers pass the absolute height of a DIB.
static bool sizeOk(int64_t w, int64_t h) {
  return w >= 1 && h >= 1 && w <= kMaxBitmapSide && h <= kMaxBitmapSide &&
         w * h <= kMaxBitmapPixels;
}

namespace {
// What munmap needs later. Cairo does not own memory handed to
// cairo_image_surface_create_for_data, so this record travels with the surface as user data.
struct Mapping {
  void* at;
  size_t bytes;
};
// Cairo calls this as the user data destructor when the surface goes away. newImageSurface also
// calls it directly when the record could not be attached.
void unmapPixels(void* data) {
  auto* m = static_cast<Mapping*>(data);
  munmap(m->at, m->bytes);
  delete m;
}
}  // namespace

// Both ways of allocating start with zeroed pixels, and newBitmap's callers count on that for
// black. The result can be a cairo error surface rather than null, so the caller has to test its
// status and destroy it.
cairo_surface_t* newImageSurface(int w, int h) {
  constexpr size_t kMapAtOnce = 64 * 1024;
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, w);
  // A width cairo rejects gives a negative stride, hence 0 bytes here and cairo's own error
  // surface below. At 4 bytes a pixel, 128 x 128 is exactly 65536 bytes and gets mapped; 127 x 128
  // is 65024 and comes from the heap.
  const size_t bytes = stride > 0 && h > 0 ? size_t(stride) * size_t(h) : 0;
  if (bytes >= kMapAtOnce) {
    // Anonymous pages arrive zero-filled, so no clearing pass is needed. MAP_POPULATE brings them
    // in at once instead of one page fault at a time on first write.
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (at != MAP_FAILED) {
      // Cairo identifies user data by the address of the key, so it must outlive each surface; its
      // contents are not used.
      static cairo_user_data_key_t key;
      cairo_surface_t* s =
          cairo_image_surface_create_for_data(static_cast<unsigned char*>(at), CAIRO_FORMAT_RGB24, w, h, stride);
      auto* m = new Mapping{at, bytes};
      // Only when the user data is attached does the surface take over the mapping. On failure the
      // surface, which still points at the pixels, is destroyed first and the mapping released by
      // hand; the destructor was never attached, so nothing is freed twice.
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_set_user_data(s, &key, m, unmapPixels) == CAIRO_STATUS_SUCCESS)
        return s;
      cairo_surface_destroy(s);
      unmapPixels(m);
    }
  }
  // Small ones come from the heap, cleared.
  return cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
}

// Returns null for a bad size or a failed allocation without setting the last error, which is left
// to the callers. The object has no handle until handleOf registers it.
BitmapObj* newBitmap(int w, int h, bool mono) {
  if (!sizeOk(w, h)) return nullptr;
  cairo_surface_t* s = newImageSurface(w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* b = new BitmapObj;
  b->type = OBJ_BITMAP;
  b->surface = s;
  b->width = w;
  b->height = h;
  // A monochrome bitmap has the same 32-bit surface as a colour one. The flag only steers
  // conversions, such as the 1-bit rows of GetBitmapBits.
  b->mono = mono;
  return b;
}

// Null passes through, so a caller can hand over the result of newBitmap untested.
static HBITMAP handleOf(BitmapObj* b) { return b ? static_cast<HBITMAP>(registerGdi(b)) : nullptr; }

// --- DIB decoding ---------------------------------------------------------------------------

struct DibInfo {
  int width = 0, height = 0;  // height > 0 bottom-up
  int bpp = 0;
  DWORD compression = BI_RGB;
  // Bytes of compressed data. Only the RLE decoder uses it, as its end of input; the other
  // encodings take their length from stride and height.
  DWORD sizeImage = 0;
  // Filled for 1, 4 and 8 bits only. It can be shorter than 1 << bpp when the header says fewer
  // colours are used, so lookups must check the index.
  std::vector<uint32_t> colors;  // 0x00RRGGBB
  // Red, green, blue, in that order; set only for BI_BITFIELDS.
  uint32_t masks[3] = {0, 0, 0};
  // Bytes from one uncompressed storage row to the next, padding included.
  int64_t stride = 0;
};

// Takes the old core header, with 3-byte colours, or an info header of up to 1024 bytes, with
// 4-byte colours, and reduces both to one DibInfo. After a false return d may be partly filled and
// must not be used. dc serves only to look up palette indices and may be null.
static bool parseDibHeader(const BITMAPINFO* info, UINT usage, DcObj* dc, DibInfo& d) {
  if (!info) return false;
  DWORD hsize = info->bmiHeader.biSize;
  const uint8_t* colorTable;
  int colorBytes;
  DWORD clrUsed = 0;
  if (hsize == sizeof(BITMAPCOREHEADER)) {
    auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(info);
    d.width = core->bcWidth;
    d.height = core->bcHeight;
    d.bpp = core->bcBitCount;
    if (core->bcPlanes != 1) return false;
    colorTable = reinterpret_cast<const uint8_t*>(info) + hsize;
    colorBytes = 3;
  } else if (hsize >= sizeof(BITMAPINFOHEADER) && hsize <= 1024) {
    const BITMAPINFOHEADER& h = info->bmiHeader;
    d.width = h.biWidth;
    d.height = h.biHeight;
    d.bpp = h.biBitCount;
    d.compression = h.biCompression;
    d.sizeImage = h.biSizeImage;
    clrUsed = h.biClrUsed;
    if (h.biPlanes != 1) return false;
    colorTable = reinterpret_cast<const uint8_t*>(info) + hsize;
    colorBytes = 4;
    // The masks start 40 bytes in either way: after a plain BITMAPINFOHEADER, or as fields inside
    // a longer header. Only in the first case do they push the colour table 12 bytes further.
    if (d.compression == BI_BITFIELDS) {
      const uint8_t* m = hsize == sizeof(BITMAPINFOHEADER)
                             ? colorTable
                             : reinterpret_cast<const uint8_t*>(info) + sizeof(BITMAPINFOHEADER);
      memcpy(d.masks, m, sizeof d.masks);
      if (hsize == sizeof(BITMAPINFOHEADER)) colorTable += 12;
    }
  } else {
    return false;
  }
  // The negation of INT32_MIN does not fit an int. Refusing it here lets the later code call
  // std::abs on the height.
  if (d.height == INT32_MIN) return false;
  int64_t absH = std::abs(int64_t(d.height));
  if (!sizeOk(d.width, absH)) return false;
  switch (d.bpp) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32: break;
    default: return false;
  }
  switch (d.compression) {
    case BI_RGB: break;
    case BI_RLE8:
      // RLE pictures are bottom-up only, and without a stored size the decoder would have no end
      // for its input.
      if (d.bpp != 8 || d.height < 0 || d.sizeImage == 0) return false;
      break;
    case BI_RLE4:
      if (d.bpp != 4 || d.height < 0 || d.sizeImage == 0) return false;
      break;
    case BI_BITFIELDS:
      if (d.bpp != 16 && d.bpp != 32) return false;
      break;
    default: return false;
  }
  // Rows are padded to 32 bits: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words
  // (rounded up from 3.75), so 16 bytes for 15 bytes of pixels.
  d.stride = ((int64_t(d.width) * d.bpp + 31) / 32) * 4;
  if (d.bpp <= 8) {
    // A count of 0 means a full table, and a larger one is cut to what the depth can address: 300
    // colours at 8 bits become 256.
    size_t n = clrUsed ? std::min<size_t>(clrUsed, size_t(1) << d.bpp) : size_t(1) << d.bpp;
    d.colors.resize(n);
    PaletteObj* pal = dc ? gdiAs<PaletteObj>(dc->st.palette, OBJ_PAL) : nullptr;
    for (size_t i = 0; i < n; ++i) {
      if (usage == DIB_PAL_COLORS) {
        // With DIB_PAL_COLORS the table holds 16-bit indices into the palette selected in dc.
        // Without a palette, or with an index past its end, the colour is black.
        WORD idx = reinterpret_cast<const WORD*>(colorTable)[i];
        if (pal && idx < pal->entries.size()) {
          const PALETTEENTRY& e = pal->entries[idx];
          d.colors[i] = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
        } else {
          d.colors[i] = 0;
        }
      } else {
        const uint8_t* c = colorTable + i * size_t(colorBytes);
        // Table entries are stored blue, green, red, so the third byte goes to the top.
        d.colors[i] = (uint32_t(c[2]) << 16) | (uint32_t(c[1]) << 8) | c[0];
      }
    }
  }
  return true;
}

// Cuts one channel out of v and scales it to 0..255. Channels wider than 8 bits lose their low
// bits; narrower ones are rounded so that a full channel reaches 255. With mask 0x7C00 and v
// 0x4000 the shift is 10, the width 5 and x 16, giving (16 * 255 + 15) / 31 = 132.
static uint32_t maskValue(uint32_t v, uint32_t mask) {
  // A zero mask has no set bit for the shift loop to stop at, so it has to leave first.
  if (!mask) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  uint32_t m = mask >> shift;
  int bits = 0;
  while ((m >> bits) & 1) ++bits;
  uint32_t x = (v & mask) >> shift;
  if (bits >= 8) return x >> (bits - 8);
  return bits ? (x * 255 + ((1u << bits) - 1) / 2) / ((1u << bits) - 1) : 0;
}

// Decodes rows [firstRow, firstRow + rows) of the DIB (counted in storage
// order) one row at a time: row(y, pixels) gets each top-down row y the DIB
// gives pixels to, as its width of ARGB values (alpha 0 = not given, left
// unchanged). Rows it gives nothing to are not passed; none twice. A whole
// picture is never held, only one row.
template <class Row>
static bool decodeDibRows(const DibInfo& d, const uint8_t* bits, int firstRow, int rows, Row&& row) {
  int w = d.width, h = std::abs(d.height);
  if (!bits) return false;
  std::vector<uint32_t> line(size_t(w), 0);
  int lineRow = -1;  // the storage row line holds
  bool given = false;
  // Hands over the collected row, then clears it so that its pixels do not show up in the next
  // one. It turns storage order into top-down order: in a bottom-up DIB 10 rows high, storage row
  // 0 is passed as y 9. Each path must call it once more after its last put, or the final row is
  // lost.
  auto flush = [&] {
    if (!given) return;
    row(d.height > 0 ? h - 1 - lineRow : lineRow, line.data());
    std::fill(line.begin(), line.end(), 0u);
    given = false;
  };
  // Storage rows only ever grow, in both encodings.
  auto put = [&](int storageRow, int x, uint32_t rgb) {
    // Pixels outside the picture are dropped, so an RLE run that crosses the right edge is clipped
    // there while x counts on.
    if (x < 0 || x >= w || storageRow < 0 || storageRow >= h) return;
    if (storageRow != lineRow) {
      flush();
      lineRow = storageRow;
    }
    // The alpha marks the pixel as given. Without it a black pixel would look the same as one the
    // DIB skipped.
    line[size_t(x)] = 0xFF000000u | rgb;
    given = true;
  };
  // An index past a shortened colour table decodes as black.
  auto color = [&](uint32_t idx) { return idx < d.colors.size() ? d.colors[idx] : 0u; };
  // Compressed rows have no fixed length, so this branch decodes from the first storage row and
  // ignores firstRow and rows. Callers that pass a band get the whole picture.
  if (d.compression == BI_RLE8 || d.compression == BI_RLE4) {
    const uint8_t* p = bits;
    const uint8_t* end = bits + d.sizeImage;
    int x = 0, r = 0;
    bool four = d.compression == BI_RLE4;
    // Each code takes two bytes. Data that stops early just ends the picture; the rows decoded so
    // far are still delivered and the result is true.
    while (p + 1 < end && r < h) {
      uint8_t n = p[0], v = p[1];
      p += 2;
      if (n) {
        // An encoded run repeats one byte; in RLE4 its two nibbles alternate, high first. A count
        // of 5 with 0x12 gives indices 1, 2, 1, 2, 1.
        for (int i = 0; i < n; ++i)
          put(r, x++, color(four ? ((i & 1) ? (v & 0xF) : (v >> 4)) : v));
        continue;
      }
      if (v == 0) {  // end of line
        x = 0;
        ++r;
      } else if (v == 1) {  // end of bitmap
        break;
      } else if (v == 2) {  // delta
        if (p + 1 >= end) break;
        // The skipped pixels are never put and so keep alpha 0. Both offsets are unsigned, so a
        // delta cannot go back up, which keeps the rows growing as put needs.
        x += p[0];
        r += p[1];
        p += 2;
      } else {  // absolute run of v pixels, padded to a word
        // Five RLE4 pixels take 3 bytes, and p moves on by 4 because of the word padding. A run
        // that would read past the end stops the decoding.
        int bytes = four ? (v + 1) / 2 : v;
        if (p + bytes > end) break;
        for (int i = 0; i < v; ++i)
          put(r, x++, color(four ? ((i & 1) ? (p[i / 2] & 0xF) : (p[i / 2] >> 4)) : p[i]));
        p += (bytes + 1) & ~1;
      }
    }
    flush();
    return true;
  }
  for (int r = 0; r < rows; ++r) {
    int storageRow = firstRow + r;
    if (storageRow < 0 || storageRow >= h) continue;
    // bits points at row firstRow, not at the start of the picture, so the source offset counts
    // from r while the row reported counts from firstRow.
    const uint8_t* src = bits + int64_t(r) * d.stride;
    for (int x = 0; x < w; ++x) {
      uint32_t rgb = 0;
      switch (d.bpp) {
        case 1: rgb = color((src[x >> 3] >> (7 - (x & 7))) & 1); break;
        case 4: rgb = color((x & 1) ? (src[x >> 1] & 0xF) : (src[x >> 1] >> 4)); break;
        case 8: rgb = color(src[x]); break;
        case 16: {
          // Little-endian, built from single bytes. Without BI_BITFIELDS each channel has 5 bits
          // and the top bit is ignored, so 0x7FFF decodes to 0xFFFFFF.
          uint32_t v = uint32_t(src[x * 2]) | (uint32_t(src[x * 2 + 1]) << 8);
          if (d.compression == BI_BITFIELDS)
            rgb = (maskValue(v, d.masks[0]) << 16) | (maskValue(v, d.masks[1]) << 8) |
                  maskValue(v, d.masks[2]);
          else
            rgb = (maskValue(v, 0x7C00) << 16) | (maskValue(v, 0x03E0) << 8) | maskValue(v, 0x001F);
          break;
        }
        case 24: rgb = (uint32_t(src[x * 3 + 2]) << 16) | (uint32_t(src[x * 3 + 1]) << 8) | src[x * 3]; break;
        case 32: {
          uint32_t v;
          // Copied rather than read through a pointer, because the caller's bits need not be
          // aligned to 4 bytes.
          memcpy(&v, src + x * 4, 4);
          if (d.compression == BI_BITFIELDS)
            rgb = (maskValue(v, d.masks[0]) << 16) | (maskValue(v, d.masks[1]) << 8) |
                  maskValue(v, d.masks[2]);
          else
            rgb = v & 0xFFFFFF;
          break;
        }
      }
      put(storageRow, x, rgb);
    }
  }
  flush();
  return true;
}

// The same rows as one top-down ARGB image, for the transfers that stretch
// or mirror it.
static bool decodeDib(const DibInfo& d, const uint8_t* bits, int firstRow, int rows,
                      std::vector<uint32_t>& out) {
  size_t w = size_t(d.width);
  // The image covers the full DIB even when only a band is decoded, so source rectangles keep
  // their meaning. Rows not given stay at alpha 0, which blitImage leaves out.
  out.assign(w * size_t(std::abs(d.height)), 0);
  return decodeDibRows(d, bits, firstRow, rows,
                       [&](int y, const uint32_t* px) { std::copy(px, px + w, out.begin() + ptrdiff_t(size_t(y) * w)); });
}

// Each decoded row's given pixels into a bitmap's own surface, within the
// bitmap; convert maps the pixel's 0x00RRGGBB.
template <class Convert>
static void decodeIntoBitmap(const DibInfo& d, const uint8_t* bits, int firstRow, int rows, BitmapObj* b,
                             Convert&& convert) {
  PixelBuf p = pixelsOf(b->surface);
  // The DIB and the bitmap may differ in size; only the part they share at the top left is
  // written.
  int w = std::min(d.width, b->width);
  decodeDibRows(d, bits, firstRow, rows, [&](int y, const uint32_t* px) {
    if (y >= b->height) return;
    // Pixels the DIB skipped keep what the bitmap had. convert gets the colour without its alpha
    // mark.
    for (int x = 0; x < w; ++x)
      if (px[x] >> 24) p.at(x, y) = convert(px[x] & 0xFFFFFF);
  });
  // Cairo has to be told that the pixels changed behind its back.
  cairo_surface_mark_dirty(b->surface);
}

// --- block transfers ------------------------------------------------------------------------------

static bool ropUsesSource(DWORD rop) { return ((rop >> 2) ^ rop) & 0x330000; }
// Bits 16 to 23 of a raster operation are its truth table, in which each input halves the index.
// The operation depends on the pattern if the two nibbles differ: PATCOPY (0xF0) does, SRCCOPY
// (0xCC) does not. The source test above compares neighbouring bit pairs in the same way.
static bool ropUsesPattern(DWORD rop) { return ((rop >> 4) ^ rop) & 0x0F0000; }

// Source pixels of an ARGB image onto the destination, with a raster
// operation, stretched by nearest neighbour. Alpha-0 source pixels leave
// the destination as it is.
struct SourceImage {
  // Borrowed: the vector behind it has to live until blitImage returns.
  const uint32_t* data;
  int width, height;
  int stride;  // in pixels
};

// dst is in device coordinates and must already be normalised, with left before right; mirroring
// is passed in the flip flags. srcRect may reach outside the image, and destination pixels that
// map there are left alone.
static void blitImage(DcObj* dc, RECT dst, bool flipX, bool flipY, const SourceImage& src,
                      RECT srcRect, DWORD rop) {
  int dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  int sw = srcRect.right - srcRect.left, sh = srcRect.bottom - srcRect.top;
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // Bounds the work and the printer's temporary picture, since a stretch can ask for far more
  // pixels than any bitmap holds.
  if (int64_t(dw) * dh > kMaxBitmapPixels * 4) return;
  if (!isRaster(dc)) {
    // The printer: build the stretched picture and paint it.
    cairo_surface_t* img = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dw, dh);
    if (cairo_surface_status(img) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(img);
      return;
    }
    PixelBuf p = pixelsOf(img);
    for (int y = 0; y < dh; ++y)
      for (int x = 0; x < dw; ++x) {
        // The product is 64-bit, as two large extents overflow an int. Stretching 2 source pixels
        // over 4 gives source columns 0, 0, 1, 1, and 1, 1, 0, 0 when flipped.
        int sx = srcRect.left + int(int64_t(flipX ? dw - 1 - x : x) * sw / dw);
        int sy = srcRect.top + int(int64_t(flipY ? dh - 1 - y : y) * sh / dh);
        uint32_t v = (sx >= 0 && sy >= 0 && sx < src.width && sy < src.height)
                         ? src.data[size_t(sy) * size_t(src.stride) + size_t(sx)]
                         : 0;
        uint32_t rgb = v & 0xFFFFFF;
        // The mask idioms: AND leaves white out, OR leaves black out.
        if (rop == SRCAND && rgb == 0xFFFFFF) v = 0;
        // The printer path does not read the page back, so dropping the neutral colour stands in
        // for the operation. Other operations are painted as a plain copy.
        if ((rop == SRCPAINT || rop == SRCINVERT) && rgb == 0) v = 0;
        // Alpha is either 0 or full, so the plain colour is also a correct premultiplied ARGB32
        // value.
        p.at(x, y) = (v >> 24) ? (0xFF000000u | rgb) : 0;
      }
    cairo_surface_mark_dirty(img);
    cairo_t* cr = dcCairo(dc);
    cairo_set_source_surface(cr, img, dst.left, dst.top);
    cairo_paint(cr);
    cairo_surface_destroy(img);
    dcTouched(dc);
    return;
  }
  // Drawing cairo still holds back has to land in the surface before the pixels are read and
  // changed directly.
  if (dc->cr) cairo_surface_flush(dc->surface);
  PixelBuf px = pixelsOf(dc->surface);
  // The brush is looked up only if the result depends on it; otherwise the pattern is 0 and has no
  // influence.
  BrushObj* brush = ropUsesPattern(rop) ? brushFrom(dc->st.brush) : nullptr;
  cairo_rectangle_int_t rc{dst.left, dst.top, dw, dh};
  // A copy, because the intersection changes the region in place and the context's own clip must
  // stay as it is.
  cairo_region_t* r = cairo_region_copy(dcClip(dc));
  cairo_region_intersect_rectangle(r, &rc);
  int n = cairo_region_num_rectangles(r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(r, i, &c);
    for (int y = c.y; y < c.y + c.height; ++y) {
      // The clip and dst are relative to the context; adding the origin gives the position in the
      // surface.
      int ty = y + dc->originY;
      if (ty < 0 || ty >= px.height) continue;
      // Counted from the top of dst, not of the clip rectangle, so a partly covered transfer picks
      // the same source rows as an uncovered one.
      int ry = y - dst.top;
      int sy = srcRect.top + int(int64_t(flipY ? dh - 1 - ry : ry) * sh / dh);
      if (sy < 0 || sy >= src.height) continue;
      const uint32_t* srow = src.data + size_t(sy) * size_t(src.stride);
      for (int x = c.x; x < c.x + c.width; ++x) {
        int tx = x + dc->originX;
        if (tx < 0 || tx >= px.width) continue;
        int rx = x - dst.left;
        int sx = srcRect.left + int(int64_t(flipX ? dw - 1 - rx : rx) * sw / dw);
        if (sx < 0 || sx >= src.width) continue;
        uint32_t s = srow[sx];
        if (!(s >> 24)) continue;
        uint32_t& d = px.at(tx, ty);
        uint32_t pat = brush ? patternPixelAt(dc, brush, x, y) : 0;
        d = rop3Apply(rop, s & 0xFFFFFF, d & 0xFFFFFF, pat);
      }
    }
  }
  cairo_region_destroy(r);
  cairo_surface_mark_dirty(dc->surface);
  dcTouched(dc);
}

// The pixels of a source context's rectangle as an ARGB image, with the
// colour/monochrome conversions of a transfer into dst.
static std::vector<uint32_t> sourcePixels(DcObj* src, DcObj* dst, RECT r, bool* ok) {
  *ok = false;
  int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<uint32_t> out;
  // ok stays false for an empty or oversized rectangle and for a source that has no pixels to
  // read, such as a printer.
  if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxBitmapPixels || !isRaster(src)) return out;
  if (src->cr) cairo_surface_flush(src->surface);
  PixelBuf px = pixelsOf(src->surface);
  // Starting at alpha 0 means that source positions which are hidden or off the surface leave the
  // destination unchanged. Since the source is copied in full before blitImage writes, overlapping
  // transfers within one surface read the old pixels.
  out.assign(size_t(w) * size_t(h), 0);
  bool srcMono = targetIsMono(src), dstMono = targetIsMono(dst);
  // Monochrome to colour uses the destination's text and background colours, while colour to
  // monochrome uses the background of the source.
  uint32_t fg = pixelOf(dst, dst->st.textColor), bg = pixelOf(dst, dst->st.bkColor);
  uint32_t srcBk = pixelOf(src, src->st.bkColor);
  // Only what the source context may show is copied.
  cairo_rectangle_int_t devArea{0, 0, src->devW, src->devH};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int dx = r.left + x, dy = r.top + y;
      // The visible area is tested in device coordinates, before the origin is added to reach the
      // surface.
      if (dx < devArea.x || dy < devArea.y || dx >= devArea.width || dy >= devArea.height) continue;
      if (src->vis && !cairo_region_contains_point(src->vis, dx, dy)) continue;
      int sx = dx + src->originX, sy = dy + src->originY;
      if (sx < 0 || sy < 0 || sx >= px.width || sy >= px.height) continue;
      uint32_t v = px.at(sx, sy) & 0xFFFFFF;
      // Going to colour, set bits take the background colour and clear bits the text colour. Going
      // to monochrome, pixels equal to the source background turn white and the others black,
      // which is how a mask is made from a key colour.
      if (srcMono && !dstMono)
        v = v ? bg : fg;
      else if (!srcMono && dstMono)
        v = v == srcBk ? 0xFFFFFF : 0;
      out[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | v;
    }
  *ok = true;
  return out;
}

}  // namespace tmui

using namespace tmui;

// --- creating bitmaps -------------------------------------------------------------------------------

// Rows of a device bitmap's bits: monochrome 1 bit, colour 24 bits, each
// row padded to 16 bits.
static int ddbStride(int w, int bpp) { return ((w * bpp + 15) / 16) * 2; }

// Rows run top-down, with colours stored blue first. No length is passed, so bits must hold
// ddbStride times the height: at 24 bits, 3 pixels take 9 bytes padded to 10.
static void writeDdbBits(BitmapObj* b, const uint8_t* bits, int bpp) {
  PixelBuf p = pixelsOf(b->surface);
  int stride = ddbStride(b->width, bpp);
  for (int y = 0; y < b->height; ++y) {
    const uint8_t* row = bits + int64_t(y) * stride;
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = 0;
      if (bpp == 1)
        v = ((row[x >> 3] >> (7 - (x & 7))) & 1) ? 0xFFFFFF : 0;
      else if (bpp == 24)
        v = (uint32_t(row[x * 3 + 2]) << 16) | (uint32_t(row[x * 3 + 1]) << 8) | row[x * 3];
      else if (bpp == 32)
        v = (uint32_t(row[x * 4 + 2]) << 16) | (uint32_t(row[x * 4 + 1]) << 8) | row[x * 4];
      else if (bpp == 8) {
        const PALETTEENTRY* d = defaultPaletteEntries();
        // Only the 20 static colours are known here. Indices 0 to 9 map to themselves and 246 to
        // 255 to entries 10 to 19, so 250 becomes 14; those between use entry 0.
        int i = row[x] < 10 ? row[x] : (row[x] >= 246 ? row[x] - 236 : 0);
        v = (uint32_t(d[i].peRed) << 16) | (uint32_t(d[i].peGreen) << 8) | d[i].peBlue;
      }
      p.at(x, y) = v;
    }
  }
  cairo_surface_mark_dirty(b->surface);
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bpp, const void* bits) {
  if (width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // An empty size is not an error but gives a 1 x 1 monochrome bitmap.
  if (width == 0 || height == 0) return handleOf(newBitmap(1, 1, true));
  UINT depth = planes * bpp;
  if (planes != 1 || (depth != 1 && depth != 8 && depth != 16 && depth != 24 && depth != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Of the depth only monochrome or colour is kept, so a colour bitmap reads back through
  // GetBitmapBits at 24 bits whatever it was created with.
  BitmapObj* b = newBitmap(width, height, depth == 1);
  if (!b) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (bits) writeDdbBits(b, static_cast<const uint8_t*>(bits), int(depth));
  return handleOf(b);
}

HBITMAP CreateBitmapIndirect(const BITMAP* bm) {
  if (!bm) return nullptr;
  return CreateBitmap(bm->bmWidth, bm->bmHeight, bm->bmPlanes, bm->bmBitsPixel, bm->bmBits);
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || width < 0 || height < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (width == 0 || height == 0) return handleOf(newBitmap(1, 1, true));
  // The bitmap follows the kind of the context's target: a monochrome target gives a monochrome
  // bitmap.
  BitmapObj* b = newBitmap(width, height, targetIsMono(dc));
  if (!b) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return handleOf(b);
}

LONG GetBitmapBits(HBITMAP bitmap, LONG count, LPVOID bits) {
  BitmapObj* b = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !bits || count <= 0) return 0;
  int bpp = b->mono ? 1 : 24;
  int stride = ddbStride(b->width, bpp);
  PixelBuf p = pixelsOf(b->surface);
  auto* out = static_cast<uint8_t*>(bits);
  // A short buffer is allowed and gets the first bytes of the picture; the return value is the
  // number of bytes filled.
  LONG total = std::min<LONG>(count, LONG(stride) * b->height);
  memset(out, 0, size_t(total));
  for (int y = 0; y < b->height; ++y)
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = p.at(x, y) & 0xFFFFFF;
      if (bpp == 1) {
        // The leftmost pixel is the highest bit: x = 10 falls in byte 1 with mask 0x20.
        int64_t off = int64_t(y) * stride + (x >> 3);
        if (off < total && v) out[off] |= uint8_t(0x80 >> (x & 7));
      } else {
        int64_t off = int64_t(y) * stride + x * 3;
        // A colour pixel is written only if all three bytes fit; a cut-off one stays 0 from the
        // memset.
        if (off + 2 < total) {
          out[off] = uint8_t(v);
          out[off + 1] = uint8_t(v >> 8);
          out[off + 2] = uint8_t(v >> 16);
        }
      }
    }
  return total;
}

LONG SetBitmapBits(HBITMAP bitmap, DWORD count, const void* bits) {
  BitmapObj* b = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !bits) return 0;
  int bpp = b->mono ? 1 : 24;
  DWORD need = DWORD(ddbStride(b->width, bpp)) * DWORD(b->height);
  // A short buffer is refused whole, unlike in GetBitmapBits, because writeDdbBits reads every
  // row. Extra bytes are ignored.
  if (count < need) return 0;
  writeDdbBits(b, static_cast<const uint8_t*>(bits), bpp);
  return LONG(need);
}

// Source of packed DIBs for LoadBitmapA, which returns null until a provider is set.
static PlatformDibProvider gDibProvider = nullptr;

void platformSetBitmapProvider(PlatformDibProvider provider) { gDibProvider = provider; }

// A packed DIB: the header, its colour table, then the bits.
static HBITMAP bitmapFromPackedDib(const uint8_t* dib, size_t size) {
  if (!dib || size < sizeof(BITMAPCOREHEADER)) return nullptr;
  auto* info = reinterpret_cast<const BITMAPINFO*>(dib);
  DibInfo d;
  if (info->bmiHeader.biSize > size || !parseDibHeader(info, DIB_RGB_COLORS, nullptr, d)) return nullptr;
  // Finds where the bits begin. A 40-byte header with 16 colours gives 40 + 16 * 4 = 104; a
  // 12-byte core header has 3-byte entries instead.
  size_t headerAndColors = info->bmiHeader.biSize + d.colors.size() * (info->bmiHeader.biSize == 12 ? 3 : 4);
  if (d.compression == BI_BITFIELDS && info->bmiHeader.biSize == sizeof(BITMAPINFOHEADER)) headerAndColors += 12;
  if (headerAndColors > size) return nullptr;
  size_t bitsSize = size - headerAndColors;
  int h = std::abs(d.height);
  if (d.compression == BI_RGB || d.compression == BI_BITFIELDS) {
    // The decoder is given no input length, so the rows are checked against the remaining bytes
    // first. For RLE the stored size is its end of input and gets the same check.
    if (uint64_t(d.stride) * uint64_t(h) > bitsSize) return nullptr;
  } else if (d.sizeImage > bitsSize) {
    return nullptr;
  }
  // Monochrome only for exactly black and white in that order. Other two-colour tables become
  // colour bitmaps, which keeps their colours.
  BitmapObj* b = newBitmap(d.width, h, d.bpp == 1 && d.colors.size() == 2 &&
                                           d.colors[0] == 0 && d.colors[1] == 0xFFFFFF);
  if (!b) return nullptr;
  // A new bitmap is black: what the DIB does not give stays so.
  decodeIntoBitmap(d, dib + headerAndColors, 0, h, b, [](uint32_t rgb) { return rgb; });
  return handleOf(b);
}

HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
  if (!gDibProvider || !name) return nullptr;
  size_t size = 0;
  const void* dib = gDibProvider(instance, name, &size);
  if (!dib) return nullptr;
  // A resource name can be a number carried in the pointer itself; that must be printed as a
  // number, not read as a string.
  platformCountWork("bitmap loaded", std::to_string(reinterpret_cast<uintptr_t>(instance)) + " " +
                                         (IS_INTRESOURCE(name) ? std::to_string(uintptr_t(name)) : std::string(name)));
  return bitmapFromPackedDib(static_cast<const uint8_t*>(dib), size);
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits,
                       const BITMAPINFO* info, UINT usage) {
  if (!header) return nullptr;
  DcObj* dc = dcFrom(hdc);
  int w, h;
  if (header->biSize == sizeof(BITMAPCOREHEADER)) {
    auto* core = reinterpret_cast<const BITMAPCOREHEADER*>(header);
    w = core->bcWidth;
    h = core->bcHeight;
  } else {
    w = header->biWidth;
    // INT32_MIN has no absolute value in an int; as 0 it is turned down by sizeOk.
    h = header->biHeight == INT32_MIN ? 0 : std::abs(header->biHeight);
  }
  if (!sizeOk(w, h)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  BitmapObj* b = newBitmap(w, h, dc && targetIsMono(dc));
  if (!b) return nullptr;
  // header gives the size of the bitmap and info describes the pixels; the two may differ. Without
  // CBM_INIT, or if info cannot be parsed, the caller still gets a bitmap, all black.
  if ((init & CBM_INIT) && bits && info) {
    DibInfo d;
    if (parseDibHeader(info, usage, dc, d))
      decodeIntoBitmap(d, static_cast<const uint8_t*>(bits), 0, std::abs(d.height), b,
                       [](uint32_t rgb) { return rgb; });
  }
  return handleOf(b);
}

int SetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, const void* bits,
              const BITMAPINFO* info, UINT usage) {
  BitmapObj* b = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  DibInfo d;
  if (!b || !bits || !parseDibHeader(info, usage, dcFrom(hdc), d)) return 0;
  int h = std::abs(d.height);
  if (start >= UINT(h)) return 0;
  lines = std::min<UINT>(lines, UINT(h) - start);
  decodeIntoBitmap(d, static_cast<const uint8_t*>(bits), int(start), int(lines), b, [b](uint32_t rgb) {
    if (!b->mono) return rgb;
    // Weighted brightness with weights adding up to 100. Pure green gives 150 and turns white,
    // pure red gives 76 and turns black.
    int luma = (int((rgb >> 16) & 0xFF) * 30 + int((rgb >> 8) & 0xFF) * 59 + int(rgb & 0xFF) * 11) / 100;
    return luma >= 128 ? 0xFFFFFFu : 0u;
  });
  return int(lines);
}

// The 16 colours of a 4-bit DIB made by GetDIBits.
static const uint32_t kVga16[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                    0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                    0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// Gives the colour table GetDIBits writes and matches against; it is empty for 24 and 32 bits.
static std::vector<uint32_t> tableFor(int bpp, bool mono) {
  std::vector<uint32_t> t;
  if (bpp == 1) {
    t = {0x000000, 0xFFFFFF};
  } else if (bpp == 4) {
    t.assign(kVga16, kVga16 + 16);
  } else if (bpp == 8) {
    // The static colours, then a 6x6x6 cube, then greys.
    const PALETTEENTRY* d = defaultPaletteEntries();
    for (int i = 0; i < 10; ++i) t.push_back((uint32_t(d[i].peRed) << 16) | (uint32_t(d[i].peGreen) << 8) | d[i].peBlue);
    for (int r = 0; r < 6; ++r)
      for (int g = 0; g < 6; ++g)
        for (int b = 0; b < 6; ++b) t.push_back((uint32_t(r * 51) << 16) | (uint32_t(g * 51) << 8) | uint32_t(b * 51));
    // The 10 static colours and 216 cube entries make 226, so this adds 20 greys from 0 to 228 in
    // steps of 12.
    while (t.size() < 246) {
      uint32_t v = uint32_t((t.size() - 226) * 12);
      t.push_back((v << 16) | (v << 8) | v);
    }
    // The second half of the static colours lands at 246 to 255, the same places writeDdbBits
    // expects for 8-bit pixels.
    for (int i = 10; i < 20; ++i) t.push_back((uint32_t(d[i].peRed) << 16) | (uint32_t(d[i].peGreen) << 8) | d[i].peBlue);
  }
  (void)mono;
  return t;
}

// Smallest squared distance in RGB. On a tie the lower index wins, and an exact match ends the
// search.
static int nearestIndex(const std::vector<uint32_t>& t, uint32_t rgb) {
  int best = 0;
  long bestD = -1;
  for (size_t i = 0; i < t.size(); ++i) {
    long dr = long((t[i] >> 16) & 0xFF) - long((rgb >> 16) & 0xFF);
    long dg = long((t[i] >> 8) & 0xFF) - long((rgb >> 8) & 0xFF);
    long db = long(t[i] & 0xFF) - long(rgb & 0xFF);
    long d = dr * dr + dg * dg + db * db;
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = int(i);
      if (!d) break;
    }
  }
  return best;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info,
              UINT) {
  BitmapObj* b = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !info || !dcFrom(hdc)) return 0;
  BITMAPINFOHEADER& h = info->bmiHeader;
  if (h.biSize < sizeof(BITMAPINFOHEADER)) return 0;
  // A bit count of 0 asks for a description only: the header is filled in and neither colours nor
  // pixels are written.
  if (h.biBitCount == 0) {
    h.biWidth = b->width;
    h.biHeight = b->height;
    h.biPlanes = 1;
    h.biBitCount = b->mono ? 1 : 24;
    h.biCompression = BI_RGB;
    h.biSizeImage = DWORD(((b->width * h.biBitCount + 31) / 32) * 4 * b->height);
    h.biClrUsed = 0;
    h.biClrImportant = 0;
    return 1;
  }
  int bpp = h.biBitCount;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
  h.biWidth = b->width;
  if (h.biHeight == 0) h.biHeight = b->height;
  bool topDown = h.biHeight < 0;
  // Pictures are not scaled, so the caller's size is replaced by the bitmap's. Only the sign of
  // biHeight is kept, as it chooses the row order.
  h.biHeight = topDown ? -b->height : b->height;
  h.biPlanes = 1;
  h.biCompression = BI_RGB;
  int64_t stride = ((int64_t(b->width) * bpp + 31) / 32) * 4;
  h.biSizeImage = DWORD(stride * b->height);
  std::vector<uint32_t> table = tableFor(bpp, b->mono);
  // The caller's BITMAPINFO needs room for the full table: 2, 16 or 256 entries.
  if (bpp <= 8) {
    h.biClrUsed = 0;
    for (size_t i = 0; i < table.size(); ++i)
      info->bmiColors[i] = RGBQUAD{BYTE(table[i]), BYTE(table[i] >> 8), BYTE(table[i] >> 16), 0};
  }
  // With null bits the call ends after the header and colours, which lets a caller learn
  // biSizeImage before allocating.
  if (!bits) return int(b->height);
  if (start >= UINT(b->height)) return 0;
  lines = std::min<UINT>(lines, UINT(b->height) - start);
  PixelBuf p = pixelsOf(b->surface);
  auto* out = static_cast<uint8_t*>(bits);
  for (UINT r = 0; r < lines; ++r) {
    int storageRow = int(start + r);
    // Storage row 0 of a bottom-up DIB 100 rows high is y 99. The output always begins with row
    // start, so the buffer needs room for lines rows only.
    int y = topDown ? storageRow : b->height - 1 - storageRow;
    uint8_t* line = out + int64_t(r) * stride;
    // Clears the row padding, and the 1 and 4 bit cases need zeroed bytes because they OR their
    // bits in.
    memset(line, 0, size_t(stride));
    for (int x = 0; x < b->width; ++x) {
      uint32_t v = p.at(x, y) & 0xFFFFFF;
      switch (bpp) {
        case 1:
          if (nearestIndex(table, v)) line[x >> 3] |= uint8_t(0x80 >> (x & 7));
          break;
        case 4: line[x >> 1] |= uint8_t(nearestIndex(table, v) << ((x & 1) ? 0 : 4)); break;
        case 8: line[x] = uint8_t(nearestIndex(table, v)); break;
        case 24:
          line[x * 3] = uint8_t(v);
          line[x * 3 + 1] = uint8_t(v >> 8);
          line[x * 3 + 2] = uint8_t(v >> 16);
          break;
        case 32:
          line[x * 4] = uint8_t(v);
          line[x * 4 + 1] = uint8_t(v >> 8);
          line[x * 4 + 2] = uint8_t(v >> 16);
          line[x * 4 + 3] = 0;
          break;
      }
    }
  }
  return int(lines);
}

// --- transfers ------------------------------------------------------------------------------------

BOOL StretchBlt(HDC hdst, int x, int y, int w, int h, HDC hsrc, int xs, int ys, int ws, int hs,
                DWORD rop) {
  DcObj* dst = dcFrom(hdst);
  if (!dst) return FALSE;
  // Both corners are mapped, so a negative size or a mirrored mapping shows up as swapped corners.
  // These become flip flags, and the rectangle is put in order.
  double dx0 = lpToDpX(dst, x), dy0 = lpToDpY(dst, y);
  double dx1 = lpToDpX(dst, double(x) + w), dy1 = lpToDpY(dst, double(y) + h);
  bool flipX = (dx1 < dx0), flipY = (dy1 < dy0);
  RECT d{LONG(std::lround(std::min(dx0, dx1))), LONG(std::lround(std::min(dy0, dy1))),
         LONG(std::lround(std::max(dx0, dx1))), LONG(std::lround(std::max(dy0, dy1)))};
  // Without a source the operation is only a pattern fill, so hsrc is not looked at and may be
  // null.
  if (!ropUsesSource(rop)) {
    patBltDevice(dst, d, rop);
    return TRUE;
  }
  DcObj* src = dcFrom(hsrc);
  if (!src) return FALSE;
  double sx0 = lpToDpX(src, xs), sy0 = lpToDpY(src, ys);
  double sx1 = lpToDpX(src, double(xs) + ws), sy1 = lpToDpY(src, double(ys) + hs);
  // Toggled rather than set: mirroring on both sides cancels out.
  if (sx1 < sx0) flipX = !flipX;
  if (sy1 < sy0) flipY = !flipY;
  RECT s{LONG(std::lround(std::min(sx0, sx1))), LONG(std::lround(std::min(sy0, sy1))),
         LONG(std::lround(std::max(sx0, sx1))), LONG(std::lround(std::max(sy0, sy1)))};
  // An empty rectangle on either side draws nothing but counts as success.
  if (s.right <= s.left || s.bottom <= s.top || d.right <= d.left || d.bottom <= d.top) return TRUE;
  bool ok;
  std::vector<uint32_t> px = sourcePixels(src, dst, s, &ok);
  if (!ok) return FALSE;
  // The pixels were cut out at s, so the image's own rectangle starts at 0, 0.
  SourceImage img{px.data(), int(s.right - s.left), int(s.bottom - s.top), int(s.right - s.left)};
  blitImage(dst, d, flipX, flipY, img, RECT{0, 0, img.width, img.height}, rop);
  return TRUE;
}

BOOL BitBlt(HDC dst, int x, int y, int w, int h, HDC src, int xs, int ys, DWORD rop) {
  // The same logical size on both sides still stretches if the two contexts map it to different
  // device sizes.
  return StretchBlt(dst, x, y, w, h, src, xs, ys, w, h, rop);
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
  DcObj* dc = dcFrom(hdc);
  DibInfo d;
  // The extents are unsigned; bounding them here makes the later casts to int exact.
  if (!dc || !bits || w > DWORD(kMaxBitmapSide) || h > DWORD(kMaxBitmapSide) ||
      !parseDibHeader(info, usage, dc, d))
    return 0;
  int H = std::abs(d.height);
  bool compressed = d.compression == BI_RLE8 || d.compression == BI_RLE4;
  // Compressed rows cannot be found by offset, so the band is widened to the whole picture.
  if (compressed) {
    startScan = 0;
    scanLines = UINT(H);
  }
  if (startScan >= UINT(H)) return 0;
  scanLines = std::min<UINT>(scanLines, UINT(H) - startScan);
  // The source corner is the lower left for a bottom-up DIB.
  int srcTop = d.height > 0 ? H - ySrc - int(h) : ySrc;
  // In top-down rows: for a bottom-up DIB 100 rows high, ySrc 10 and h 20 give rows 70 to 89.
  RECT srcRect{xSrc, srcTop, xSrc + int(w), srcTop + int(h)};
  POINT o{LONG(std::lround(lpToDpX(dc, xDest))), LONG(std::lround(lpToDpY(dc, yDest)))};
  // Only the corner goes through the mapping; w and h are device pixels, so this call never
  // stretches.
  RECT dst{o.x, o.y, o.x + LONG(w), o.y + LONG(h)};
  const uint8_t* data = static_cast<const uint8_t*>(bits);
  if (!isRaster(dc)) {
    std::vector<uint32_t> img;
    if (!decodeDib(d, data, int(startScan), int(scanLines), img)) return 0;
    SourceImage si{img.data(), d.width, H, d.width};
    blitImage(dc, dst, false, false, si, srcRect, SRCCOPY);
    return int(scanLines);
  }
  // Unstretched onto pixels: each decoded row goes straight to its place.
  if (w == 0 || h == 0 || int64_t(w) * h > kMaxBitmapPixels * 4) return int(scanLines);
  if (dc->cr) cairo_surface_flush(dc->surface);
  PixelBuf px = pixelsOf(dc->surface);
  cairo_rectangle_int_t area{int(dst.left), int(dst.top), int(w), int(h)};
  cairo_region_t* clip = cairo_region_copy(dcClip(dc));
  cairo_region_intersect_rectangle(clip, &area);
  // Counted once, as the callback below runs for each decoded row.
  const int spans = cairo_region_num_rectangles(clip);
  decodeDibRows(d, data, int(startScan), int(scanLines), [&](int sy, const uint32_t* row) {
    if (sy < srcRect.top || sy >= srcRect.bottom) return;
    int y = dst.top + (sy - srcRect.top), ty = y + dc->originY;
    if (ty < 0 || ty >= px.height) return;
    for (int i = 0; i < spans; ++i) {
      cairo_rectangle_int_t c;
      cairo_region_get_rectangle(clip, i, &c);
      if (y < c.y || y >= c.y + c.height) continue;
      for (int x = c.x; x < c.x + c.width; ++x) {
        int tx = x + dc->originX, sx = srcRect.left + (x - dst.left);
        // The bounds of sx are tested before row[sx] is read; pixels the DIB skipped leave the
        // destination alone.
        if (tx < 0 || tx >= px.width || sx < 0 || sx >= d.width || !(row[sx] >> 24)) continue;
        px.at(tx, ty) = row[sx] & 0xFFFFFF;
      }
    }
  });
  cairo_region_destroy(clip);
  cairo_surface_mark_dirty(dc->surface);
  dcTouched(dc);
  return int(scanLines);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc,
                  int wSrc, int hSrc, const void* bits, const BITMAPINFO* info, UINT usage,
                  DWORD rop) {
  DcObj* dc = dcFrom(hdc);
  DibInfo d;
  if (!dc || !bits || !parseDibHeader(info, usage, dc, d)) return int(GDI_ERROR);
  int H = std::abs(d.height);
  std::vector<uint32_t> img;
  // The whole picture is decoded because stretching and mirroring can use a row several times or
  // in reverse order.
  if (!decodeDib(d, static_cast<const uint8_t*>(bits), 0, H, img)) return int(GDI_ERROR);
  bool flipX = false, flipY = false;
  // A negative source extent means mirrored: xSrc 10 with wSrc -4 becomes 6 with 4, flipped. This
  // has to come before srcTop, which needs the positive height.
  if (wSrc < 0) {
    xSrc += wSrc;
    wSrc = -wSrc;
    flipX = !flipX;
  }
  if (hSrc < 0) {
    ySrc += hSrc;
    hSrc = -hSrc;
    flipY = !flipY;
  }
  int srcTop = d.height > 0 ? H - ySrc - hSrc : ySrc;
  RECT srcRect{xSrc, srcTop, xSrc + wSrc, srcTop + hSrc};
  double dx0 = lpToDpX(dc, xDest), dy0 = lpToDpY(dc, yDest);
  double dx1 = lpToDpX(dc, double(xDest) + wDest), dy1 = lpToDpY(dc, double(yDest) + hDest);
  // A mirrored destination undoes a mirrored source, so the flags are toggled.
  if (dx1 < dx0) flipX = !flipX;
  if (dy1 < dy0) flipY = !flipY;
  RECT dst{LONG(std::lround(std::min(dx0, dx1))), LONG(std::lround(std::min(dy0, dy1))),
           LONG(std::lround(std::max(dx0, dx1))), LONG(std::lround(std::max(dy0, dy1)))};
  SourceImage si{img.data(), d.width, H, d.width};
  if (!ropUsesSource(rop)) {
    patBltDevice(dc, dst, rop);
    return hSrc;
  }
  blitImage(dc, dst, flipX, flipY, si, srcRect, rop);
  // The positive source height is returned, even if clipping left little or nothing to draw.
  return hSrc;
}

BOOL platformBitmapToPng(HBITMAP bitmap, const char* path) {
  BitmapObj* b = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!b || !path) return FALSE;
  // Finishes pending drawing so that the file shows the current picture.
  cairo_surface_flush(b->surface);
  return cairo_surface_write_to_png(b->surface, fsPath(path).c_str()) == CAIRO_STATUS_SUCCESS;
}
