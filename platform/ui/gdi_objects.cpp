// GDI objects: the handle table, stock objects, pens, brushes, fonts,
// regions and palettes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/ui/gdi_impl.h"

namespace tmui {

// Makes GDI objects, hands them out as handles and checks a handle against a shared table before
// its object is used. A handle is the object's own address: a create function fills a new object
// and passes it to registerGdi, and later calls turn the handle back into a pointer, with null
// standing for a bad handle or a wrong type. The table is shared by all threads under one mutex,
// while each thread remembers the last handle it found. Stock objects are built together on first
// request, and DeleteObject leaves them in place. Functions that change a region or palette work
// inside the object, so its handle stays good.
static std::mutex& gdiMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Allocated on first use and never freed, so handles can still be looked up while static objects
// are being destroyed at exit.
static std::unordered_set<GdiObj*>& gdiTable() {
  static auto* t = new std::unordered_set<GdiObj*>;
  return *t;
}

// Bumped whenever the table changes: a thread may then trust the last handle
// it found in the table without taking the lock again, which text measuring
// word by word does many times in a row.
static std::atomic<uint64_t> gdiGeneration{1};
// These two belong together: the pointer counts only while the generation beside it is current.
// Starting at 0 against a global 1 sends a thread's first lookup to the table.
static thread_local GdiObj* lastFound = nullptr;
static thread_local uint64_t lastGeneration = 0;

// Takes the base pointer, so the address in the table is the very one gdiObj gets when it casts
// the handle back.
HGDIOBJ registerGdi(GdiObj* o) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  gdiTable().insert(o);
  gdiGeneration.fetch_add(1, std::memory_order_acq_rel);
  return static_cast<HGDIOBJ>(o);
}

// Type 0 accepts an object of any type. Nothing holds the object once this returns, so the caller
// must see that it is not deleted while in use.
GdiObj* gdiObj(HGDIOBJ h, int type) {
  if (!h) return nullptr;
  auto* o = static_cast<GdiObj*>(h);
  // System-colour brushes may be named by index + 1, as in a class brush.
  if (reinterpret_cast<uintptr_t>(h) <= 32) {
    // Handle 16 becomes system colour index 15. A request for another type, such as a pen, ends
    // here before the small number could be used as an address.
    if (type == 0 || type == OBJ_BRUSH)
      return gdiObj(GetSysColorBrush(int(reinterpret_cast<uintptr_t>(h)) - 1), OBJ_BRUSH);
    return nullptr;
  }
  // Both halves of the test matter: after a delete the remembered address may still match, and
  // only the changed generation sends the lookup back to the table.
  if (o != lastFound || lastGeneration != gdiGeneration.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(gdiMutex());
    // Looks only at the address, so a handle whose object is gone is turned down without reading
    // its memory. Misses are not remembered.
    if (!gdiTable().count(o)) return nullptr;
    lastFound = o;
    // A relaxed load is enough because the generation is bumped only under this same mutex, so it
    // cannot move here.
    lastGeneration = gdiGeneration.load(std::memory_order_relaxed);
  }
  // The type field may be read only now, after the table or the remembered handle has vouched for
  // the pointer.
  if (type && o->type != type) return nullptr;
  return o;
}

// Takes the object out of the table but does not free it; the caller does that afterwards. The
// bump makes other threads forget the pointer.
static void unregisterGdi(GdiObj* o) {
  std::lock_guard<std::mutex> lock(gdiMutex());
  gdiTable().erase(o);
  gdiGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// The brush owns its pattern surface, which CreatePatternBrush made as a private copy.
BrushObj::~BrushObj() {
  if (pattern) cairo_surface_destroy(pattern);
}
BitmapObj::~BitmapObj() {
  if (surface) cairo_surface_destroy(surface);
}
// The region object owns its cairo region. Code that puts in a new one must destroy the old one
// itself, as CombineRgn and SetRectRgn do.
RegionObj::~RegionObj() {
  if (rgn) cairo_region_destroy(rgn);
}

BrushObj* brushFrom(HBRUSH h) { return gdiAs<BrushObj>(h, OBJ_BRUSH); }

// A null region counts as empty. Cairo holds a region as rectangles that do not overlap, so an L
// shape needs at least two and is complex.
int regionComplexity(const cairo_region_t* r) {
  if (!r || cairo_region_is_empty(r)) return NULLREGION;
  return cairo_region_num_rectangles(r) == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Coordinates beyond this are cut, so region arithmetic cannot overflow.
static constexpr int kCoordLimit = 1 << 27;
// With both ends within 134217728 of zero, a width is at most 268435456, which still fits an int.
static int clampCoord(long v) { return int(std::clamp<long>(v, -kCoordLimit, kCoordLimit)); }

// Corners may come in either order: 10,0,5,20 becomes x 5, width 5, height 20. No width or no
// height gives an empty region, not null. The caller owns the result.
static cairo_region_t* rectRegion(int l, int t, int r, int b) {
  l = clampCoord(l);
  t = clampCoord(t);
  r = clampCoord(r);
  b = clampCoord(b);
  if (r < l) std::swap(l, r);
  if (b < t) std::swap(t, b);
  if (r == l || b == t) return cairo_region_create();
  cairo_rectangle_int_t rc{l, t, r - l, b - t};
  return cairo_region_create_rectangle(&rc);
}

// Scan conversion as GDI does it: a pixel belongs to the polygon when its
// centre does (even-odd or winding rule).
static constexpr int kMaxPolygonRows = 32768;
// Each row tests each edge, so this and the row limit together bound the work of one call.
static constexpr int kMaxPolygonPoints = 65536;

// Returns a region the caller owns, or null for fewer than three points, too many points or too
// tall a shape. A polygon of no height gives an empty region. Each pixel row is cut with the edges
// and the spans between crossings become rectangles one pixel high.
cairo_region_t* regionFromPolygon(const POINT* pts, int n, int fillMode) {
  if (!pts || n < 3 || n > kMaxPolygonPoints) return nullptr;
  long minY = pts[0].y, maxY = pts[0].y;
  for (int i = 1; i < n; ++i) {
    minY = std::min<long>(minY, pts[i].y);
    maxY = std::max<long>(maxY, pts[i].y);
  }
  // Tested before anything is allocated, so this early return has nothing to free.
  if (maxY - minY > kMaxPolygonRows) return nullptr;
  cairo_region_t* rgn = cairo_region_create();
  std::vector<std::pair<double, int>> xs;
  std::vector<cairo_rectangle_int_t> rects;
  for (long y = minY; y < maxY; ++y) {
    // Vertices are whole numbers and the sample lies at a half, so a row never passes through a
    // vertex and an edge is plainly crossed or not.
    double cy = double(y) + 0.5;
    xs.clear();
    for (int i = 0; i < n; ++i) {
      const POINT& a = pts[i];
      // The last point joins the first, so the caller need not repeat it; if it does, the extra
      // edge has no height and is skipped.
      const POINT& b = pts[(i + 1) % n];
      // A level edge never crosses a row's centre, and it would divide by zero below.
      if (a.y == b.y) continue;
      double y0 = a.y, y1 = b.y;
      int dir = y1 > y0 ? 1 : -1;
      if (cy < std::min(y0, y1) || cy >= std::max(y0, y1)) continue;
      // For an edge from (0,0) to (10,4), row 1 has its centre at 1.5 and crosses at x = 1.5 * 10
      // / 4 = 3.75.
      double x = a.x + (cy - y0) * double(b.x - a.x) / (y1 - y0);
      xs.emplace_back(x, dir);
    }
    // Sorts by x with the direction carried along, so neighbours in the list bound one stretch of
    // the row.
    std::sort(xs.begin(), xs.end());
    auto span = [&](double xa, double xb) {
      // Finds the first pixel whose centre is at or right of the crossing: 3.75 gives 4, since
      // pixel 3 has its centre at 3.5. The end is exclusive by the same rule, so polygons sharing
      // an edge neither overlap nor leave a gap.
      long x0 = long(std::ceil(xa - 0.5)), x1 = long(std::ceil(xb - 0.5));
      if (x1 > x0)
        rects.push_back(cairo_rectangle_int_t{clampCoord(x0), int(y), int(x1 - x0), 1});
    };
    if (fillMode == WINDING) {
      // Sums the directions of the edges passed so far. Two nested loops drawn the same way count
      // 1, 2, 1, so the middle is filled too.
      int wind = 0;
      for (size_t i = 0; i + 1 < xs.size(); ++i) {
        wind += xs[i].second;
        if (wind != 0) span(xs[i].first, xs[i + 1].first);
      }
    } else {
      // Crossings are taken in pairs, in then out, so with two nested loops the middle stays open.
      for (size_t i = 0; i + 1 < xs.size(); i += 2) span(xs[i].first, xs[i + 1].first);
    }
  }
  if (!rects.empty()) {
    // The empty region made above is given up first, since the new one replaces it.
    cairo_region_destroy(rgn);
    rgn = cairo_region_create_rectangles(rects.data(), int(rects.size()));
  }
  return rgn;
}

static const PALETTEENTRY kDefaultPalette[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},
    {0, 0, 128, 0},     {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0},
    {192, 220, 192, 0}, {166, 202, 240, 0}, {255, 251, 240, 0}, {160, 160, 164, 0},
    {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},     {255, 255, 0, 0},
    {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// Lends a static table of 20 entries; the length is not passed along, so callers must know it.
const PALETTEENTRY* defaultPaletteEntries() { return kDefaultPalette; }

HPALETTE defaultPalette() { return static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)); }

}  // namespace tmui

using namespace tmui;

// --- stock objects -------------------------------------------------------------------------

static HGDIOBJ makeStock(int index) {
  auto solidBrush = [](COLORREF c) {
    auto* b = new BrushObj;
    b->type = OBJ_BRUSH;
    b->color = c;
    return static_cast<GdiObj*>(b);
  };
  auto pen = [](int style, COLORREF c) {
    auto* p = new PenObj;
    p->type = OBJ_PEN;
    p->style = style;
    p->color = c;
    return static_cast<GdiObj*>(p);
  };
  auto font = [](LONG height, LONG weight, const char* face, BYTE pitch) {
    auto* f = new FontObj;
    f->type = OBJ_FONT;
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfPitchAndFamily = pitch;
    strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    return static_cast<GdiObj*>(f);
  };
  GdiObj* o = nullptr;
  switch (index) {
    case WHITE_BRUSH: o = solidBrush(RGB(255, 255, 255)); break;
    case LTGRAY_BRUSH: o = solidBrush(RGB(192, 192, 192)); break;
    case GRAY_BRUSH: o = solidBrush(RGB(128, 128, 128)); break;
    case DKGRAY_BRUSH: o = solidBrush(RGB(64, 64, 64)); break;
    case BLACK_BRUSH: o = solidBrush(RGB(0, 0, 0)); break;
    case NULL_BRUSH: {
      auto* b = new BrushObj;
      b->type = OBJ_BRUSH;
      b->style = BS_NULL;
      o = b;
      break;
    }
    case WHITE_PEN: o = pen(PS_SOLID, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = pen(PS_SOLID, RGB(0, 0, 0)); break;
    case NULL_PEN: o = pen(PS_NULL, 0); break;
    // Indices sharing a case still get an object each, since makeStock runs once per index, so
    // their handles differ.
    case OEM_FIXED_FONT:
    case SYSTEM_FIXED_FONT: o = font(15, FW_NORMAL, "Fixedsys", FIXED_PITCH | FF_MODERN); break;
    case ANSI_FIXED_FONT: o = font(13, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN); break;
    case ANSI_VAR_FONT:
    case DEFAULT_GUI_FONT: o = font(-11, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS); break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: o = font(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS); break;
    case DEFAULT_PALETTE: {
      auto* p = new PaletteObj;
      p->type = OBJ_PAL;
      p->entries.assign(kDefaultPalette, kDefaultPalette + 20);
      o = p;
      break;
    }
    // An index without an object leaves a null in the stock table, and GetStockObject then returns
    // that null.
    default: return nullptr;
  }
  // Set before registering, so no thread can find the object in the table without its mark.
  o->stock = true;
  return registerGdi(o);
}

HGDIOBJ GetStockObject(int index) {
  static HGDIOBJ stock[18] = {};
  static std::once_flag once;
  // Other threads wait here until the whole array is filled, so reading it later needs no lock.
  // makeStock must not call GetStockObject, as it would wait on itself.
  std::call_once(once, [] {
    for (int i = 0; i < 18; ++i) stock[i] = makeStock(i);
  });
  if (index < 0 || index >= 18) return nullptr;
  return stock[index];
}

namespace tmui {
HFONT stockFont(int index) { return static_cast<HFONT>(GetStockObject(index)); }
}  // namespace tmui

// Returns FALSE for a bad handle and for an object still selected, which stays alive.
BOOL DeleteObject(HGDIOBJ object) {
  GdiObj* o = gdiObj(object);
  if (!o) return FALSE;
  // Reports success although nothing is freed, so callers may delete whatever brush or pen they
  // were given.
  if (o->stock) return TRUE;
  if (o->selectCount > 0) return FALSE;
  if (o->type == OBJ_BITMAP && static_cast<BitmapObj*>(o)->selectedIn) return FALSE;
  // Must come before the delete: otherwise a new object could take the freed address and then be
  // struck from the table in its place.
  unregisterGdi(o);
  delete o;
  return TRUE;
}

// The handle is tried as a DC first, then as an object in the table; 0 means it is neither.
DWORD GetObjectType(HGDIOBJ object) {
  if (DcObj* dc = dcFrom(static_cast<HDC>(object))) return dc->kind == DcObj::Memory ? OBJ_MEMDC : OBJ_DC;
  GdiObj* o = gdiObj(object);
  return o ? DWORD(o->type) : 0;
}

// With no buffer the result is the size needed. Otherwise at most size bytes are copied, even if
// that cuts the structure short, and the number copied is returned.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
  GdiObj* o = gdiObj(object);
  if (!o) return 0;
  auto copy = [&](const void* src, int n) {
    if (!buffer) return n;
    n = std::min(n, size);
    if (n <= 0) return 0;
    memcpy(buffer, src, size_t(n));
    return n;
  };
  switch (o->type) {
    case OBJ_PEN: {
      auto* p = static_cast<PenObj*>(o);
      // The width travels in the x of a POINT; y is left 0.
      LOGPEN lp{UINT(p->style), POINT{p->width, 0}, p->color};
      return copy(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
      auto* b = static_cast<BrushObj*>(o);
      // A system colour brush reports the colour in force now, not one stored when it was made.
      LOGBRUSH lb{UINT(b->style), b->sysIndex >= 0 ? sysColor(b->sysIndex) : b->color,
                  ULONG_PTR(b->hatch)};
      return copy(&lb, sizeof lb);
    }
    case OBJ_FONT: return copy(&static_cast<FontObj*>(o)->lf, sizeof(LOGFONTA));
    case OBJ_BITMAP: {
      auto* b = static_cast<BitmapObj*>(o);
      BITMAP bm{};
      bm.bmWidth = b->width;
      bm.bmHeight = b->height;
      bm.bmPlanes = 1;
      bm.bmBitsPixel = b->mono ? 1 : 24;
      // Rows are padded to whole 16-bit words. A width of 10 at 24 bits gives (240 + 15) / 16 = 15
      // words, so 30 bytes; at 1 bit it gives 2 bytes.
      bm.bmWidthBytes = ((b->width * bm.bmBitsPixel + 15) / 16) * 2;
      return copy(&bm, sizeof bm);
    }
    case OBJ_PAL: {
      // For a palette only the number of entries is reported; kMaxPaletteEntries keeps it well
      // within a WORD.
      WORD n = WORD(static_cast<PaletteObj*>(o)->entries.size());
      return copy(&n, sizeof n);
    }
  }
  return 0;
}

// --- pens and brushes ------------------------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF color) {
  // Bits outside the style mask are dropped rather than refused.
  int s = style & PS_STYLE_MASK;
  if (s > PS_INSIDEFRAME) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new PenObj;
  p->type = OBJ_PEN;
  p->style = s;
  // A negative width counts by its size, so -5 is 5, and 0 stays 0.
  p->width = std::min(std::abs(width), 10000);
  // Styled lines are one pixel wide; a wider styled pen draws solid.
  if (p->width > 1 && s >= PS_DASH && s <= PS_DASHDOTDOT) p->style = PS_SOLID;
  p->color = color;
  return static_cast<HPEN>(registerGdi(p));
}

// Only the x of the width is used.
HPEN CreatePenIndirect(const LOGPEN* lp) {
  if (!lp) return nullptr;
  return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* b = new BrushObj;
  b->type = OBJ_BRUSH;
  b->style = BS_SOLID;
  b->color = color;
  return static_cast<HBRUSH>(registerGdi(b));
}

HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new BrushObj;
  b->type = OBJ_BRUSH;
  b->style = BS_HATCHED;
  b->hatch = hatch;
  b->color = color;
  return static_cast<HBRUSH>(registerGdi(b));
}

// The brush takes a copy of the pixels, so the bitmap may be redrawn or deleted afterwards without
// changing the brush.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  BitmapObj* bm = gdiAs<BitmapObj>(bitmap, OBJ_BITMAP);
  if (!bm || !bm->surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* b = new BrushObj;
  b->type = OBJ_BRUSH;
  b->style = BS_PATTERN;
  // The copy is RGB24 even for a one-bit bitmap, so the fact has to be noted apart.
  b->patternMono = bm->mono;
  cairo_surface_flush(bm->surface);
  b->pattern = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bm->width, bm->height);
  cairo_t* cr = cairo_create(b->pattern);
  cairo_set_source_surface(cr, bm->surface, 0, 0);
  // Replaces the new surface's pixels outright instead of blending with them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return static_cast<HBRUSH>(registerGdi(b));
}

// A null style hands out the shared stock brush, so that result is not a new object. For a
// pattern, lbHatch carries the bitmap handle.
HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(int(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
  }
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

// --- fonts --------------------------------------------------------------------------------------

HFONT CreateFontIndirectA(const LOGFONTA* lf) {
  if (!lf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* f = new FontObj;
  f->type = OBJ_FONT;
  f->lf = *lf;
  // The caller's name may fill the whole array; this makes sure it ends.
  f->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return static_cast<HFONT>(registerGdi(f));
}

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = BYTE(italic);
  lf.lfUnderline = BYTE(underline);
  lf.lfStrikeOut = BYTE(strikeOut);
  lf.lfCharSet = BYTE(charSet);
  lf.lfOutPrecision = BYTE(outPrecision);
  lf.lfClipPrecision = BYTE(clipPrecision);
  lf.lfQuality = BYTE(quality);
  lf.lfPitchAndFamily = BYTE(pitchAndFamily);
  // lf starts zeroed, so copying one byte less than the array leaves a terminator. Without a face
  // the name stays empty and the family bits choose.
  if (face) strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirectA(&lf);
}

// --- regions ---------------------------------------------------------------------------------------

static HRGN newRegion(cairo_region_t* r) {
  // Passes a failure on as a null handle. Otherwise the new object takes over r, and the caller
  // must not destroy it.
  if (!r) return nullptr;
  auto* o = new RegionObj;
  o->type = OBJ_REGION;
  o->rgn = r;
  return static_cast<HRGN>(registerGdi(o));
}

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  return newRegion(rectRegion(left, top, right, bottom));
}

HRGN CreateRectRgnIndirect(const RECT* r) {
  if (!r) return nullptr;
  return CreateRectRgn(r->left, r->top, r->right, r->bottom);
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
  cairo_region_t* r = regionFromPolygon(points, count, fillMode);
  if (!r) {
    // regionFromPolygon returns null here too, but 0, 1 or 2 points enclose nothing and so give an
    // empty region instead of an error.
    if (points && count >= 0 && count < 3) return newRegion(cairo_region_create());
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return newRegion(r);
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  if (bottom - top > kMaxPolygonRows || right - left > kCoordLimit) return nullptr;
  double cx = (left + right) / 2.0, cy = (top + bottom) / 2.0;
  double rx = (right - left) / 2.0, ry = (bottom - top) / 2.0;
  std::vector<cairo_rectangle_int_t> rects;
  // The radius tests stop a flat box before the division by ry, leaving an empty region.
  for (int y = top; y < bottom && rx > 0 && ry > 0; ++y) {
    // Puts the row's centre on a scale from -1 to 1. In a box of 4 by 4, row 0 gives -0.75, so dx
    // is about 1.32 and pixels 1 and 2 are set; row 1 gives -0.25 and sets all four.
    double dy = (y + 0.5 - cy) / ry;
    if (dy * dy >= 1) continue;
    double dx = rx * std::sqrt(1 - dy * dy);
    int x0 = int(std::ceil(cx - dx - 0.5)), x1 = int(std::ceil(cx + dx - 0.5));
    if (x1 > x0) rects.push_back(cairo_rectangle_int_t{x0, y, x1 - x0, 1});
  }
  return newRegion(rects.empty() ? cairo_region_create()
                                 : cairo_region_create_rectangles(rects.data(), int(rects.size())));
}

int CombineRgn(HRGN dst, HRGN a, HRGN b, int mode) {
  RegionObj* d = gdiAs<RegionObj>(dst, OBJ_REGION);
  RegionObj* ra = gdiAs<RegionObj>(a, OBJ_REGION);
  RegionObj* rb = gdiAs<RegionObj>(b, OBJ_REGION);
  if (!d || !ra || (mode != RGN_COPY && !rb)) return ERROR;
  // Works on a copy, so dst may be the same region as a or b and is left untouched when the mode
  // is unknown.
  cairo_region_t* r = cairo_region_copy(ra->rgn);
  switch (mode) {
    case RGN_AND: cairo_region_intersect(r, rb->rgn); break;
    case RGN_OR: cairo_region_union(r, rb->rgn); break;
    case RGN_XOR: cairo_region_xor(r, rb->rgn); break;
    case RGN_DIFF: cairo_region_subtract(r, rb->rgn); break;
    case RGN_COPY: break;
    default: cairo_region_destroy(r); return ERROR;
  }
  cairo_region_destroy(d->rgn);
  d->rgn = r;
  return regionComplexity(r);
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom) {
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!r) return FALSE;
  cairo_region_destroy(r->rgn);
  r->rgn = rectRegion(left, top, right, bottom);
  return TRUE;
}

int OffsetRgn(HRGN rgn, int dx, int dy) {
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!r) return ERROR;
  // A translation keeps the shape, so the complexity returned is the one the region had, unless it
  // meets cairo's own limits.
  cairo_region_translate(r->rgn, clampCoord(dx), clampCoord(dy));
  return regionComplexity(r->rgn);
}

int GetRgnBox(HRGN rgn, LPRECT rect) {
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!r || !rect) return ERROR;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(r->rgn, &e);
  *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return regionComplexity(r->rgn);
}

BOOL PtInRegion(HRGN rgn, int x, int y) {
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  return r && cairo_region_contains_point(r->rgn, x, y);
}

BOOL RectInRegion(HRGN rgn, const RECT* rect) {
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!r || !rect || IsRectEmpty(rect)) return FALSE;
  cairo_rectangle_int_t rc{rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top};
  // A partial overlap is enough; only a rectangle wholly outside gives FALSE.
  return cairo_region_contains_rectangle(r->rgn, &rc) != CAIRO_REGION_OVERLAP_OUT;
}

// Compares the areas covered, not the handles, so two separate regions of the same shape are
// equal. A bad handle makes it FALSE.
BOOL EqualRgn(HRGN a, HRGN b) {
  RegionObj* ra = gdiAs<RegionObj>(a, OBJ_REGION);
  RegionObj* rb = gdiAs<RegionObj>(b, OBJ_REGION);
  return ra && rb && cairo_region_equal(ra->rgn, rb->rgn);
}

// --- palettes -----------------------------------------------------------------------------------------

static constexpr UINT kMaxPaletteEntries = 1024;

HPALETTE CreatePalette(const LOGPALETTE* lp) {
  if (!lp || lp->palVersion != 0x300 || lp->palNumEntries == 0 ||
      lp->palNumEntries > kMaxPaletteEntries) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* p = new PaletteObj;
  p->type = OBJ_PAL;
  p->entries.assign(lp->palPalEntry, lp->palPalEntry + lp->palNumEntries);
  return static_cast<HPALETTE>(registerGdi(p));
}

UINT GetPaletteEntries(HPALETTE palette, UINT start, UINT count, LPPALETTEENTRY entries) {
  PaletteObj* p = gdiAs<PaletteObj>(palette, OBJ_PAL);
  if (!p) return 0;
  UINT n = UINT(p->entries.size());
  if (!entries) return n;
  if (start >= n) return 0;
  // start is below n here, so the subtraction cannot wrap. With 256 entries, start 250 and count
  // 10, six are copied.
  count = std::min(count, n - start);
  std::copy_n(p->entries.begin() + start, count, entries);
  return count;
}

UINT SetPaletteEntries(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  PaletteObj* p = gdiAs<PaletteObj>(palette, OBJ_PAL);
  // A stock palette is shared by everyone who asks for it, so it may not be changed.
  if (!p || p->stock || !entries) return 0;
  UINT n = UINT(p->entries.size());
  if (start >= n) return 0;
  count = std::min(count, n - start);
  std::copy_n(entries, count, p->entries.begin() + start);
  return count;
}

BOOL ResizePalette(HPALETTE palette, UINT count) {
  PaletteObj* p = gdiAs<PaletteObj>(palette, OBJ_PAL);
  if (!p || p->stock || count == 0 || count > kMaxPaletteEntries) return FALSE;
  // Growing adds black entries without flags; shrinking drops those at the end.
  p->entries.resize(count, PALETTEENTRY{0, 0, 0, 0});
  return TRUE;
}

// Changes only entries marked PC_RESERVED and skips the rest. The whole entry is replaced, flags
// included, so one given without the mark is fixed from then on.
BOOL AnimatePalette(HPALETTE palette, UINT start, UINT count, const PALETTEENTRY* entries) {
  PaletteObj* p = gdiAs<PaletteObj>(palette, OBJ_PAL);
  if (!p || !entries) return FALSE;
  for (UINT i = 0; i < count && start + i < p->entries.size(); ++i)
    if (p->entries[start + i].peFlags & PC_RESERVED) p->entries[start + i] = entries[i];
  return TRUE;
}

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
  PaletteObj* p = gdiAs<PaletteObj>(palette, OBJ_PAL);
  if (!p || p->entries.empty()) return CLR_INVALID;
  int r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
  UINT best = 0;
  long bestD = -1;
  for (UINT i = 0; i < p->entries.size(); ++i) {
    const PALETTEENTRY& e = p->entries[i];
    long d = long(e.peRed - r) * (e.peRed - r) + long(e.peGreen - g) * (e.peGreen - g) +
             long(e.peBlue - b) * (e.peBlue - b);
    // -1 means nothing compared yet. The strict comparison lets the lowest index win a tie: in the
    // default palette RGB(130, 0, 0) is 4 away from entry 1, which is taken.
    if (bestD < 0 || d < bestD) {
      bestD = d;
      best = i;
    }
  }
  return best;
}
