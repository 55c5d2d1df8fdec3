// Device contexts: of windows (client and whole window), memory contexts
// over bitmaps, and a printer context that writes a PDF file. Their state,
// coordinate mapping, clipping, capabilities and palettes.
#include <cairo-pdf.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_set>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/base/text1252.h"
#include "platform/ui/gdi_impl.h"

namespace tmui {

// The lock and the table are allocated once and never freed, so both still work for contexts
// released while static objects are being destroyed.
static std::mutex& dcMutex() {
  static auto* m = new std::mutex;
  return *m;
}
static std::unordered_set<DcObj*>& dcTable() {
  static auto* t = new std::unordered_set<DcObj*>;
  return *t;
}

// As with GDI objects: a thread trusts the last context it found until the
// table changes.
static std::atomic<uint64_t> dcGeneration{1};
// One entry of cache per thread, valid only while lastDcGeneration equals dcGeneration. Any
// context created or freed on any thread moves the generation on and sends the next lookup back to
// the table.
static thread_local DcObj* lastDc = nullptr;
static thread_local uint64_t lastDcGeneration = 0;

// Turns a handle into its object, or null for a null, stale or foreign handle. The pointer is only
// compared and looked up in the table, never dereferenced, so a handle whose object is already
// deleted does no harm here.
DcObj* dcFrom(HDC h) {
  if (!h) return nullptr;
  auto* dc = reinterpret_cast<DcObj*>(h);
  if (dc == lastDc && lastDcGeneration == dcGeneration.load(std::memory_order_acquire)) return dc;
  std::lock_guard<std::mutex> lock(dcMutex());
  if (!dcTable().count(dc)) return nullptr;
  lastDc = dc;
  // A relaxed load is enough because registerDc and unregisterDc change the generation only while
  // holding the mutex that is held here.
  lastDcGeneration = dcGeneration.load(std::memory_order_relaxed);
  return dc;
}

// Publishes a context, whose handle is simply its address. Creators call this last, once the state
// is filled in, since from here on dcFrom will find it.
static HDC registerDc(DcObj* dc) {
  std::lock_guard<std::mutex> lock(dcMutex());
  dcTable().insert(dc);
  dcGeneration.fetch_add(1, std::memory_order_acq_rel);
  return reinterpret_cast<HDC>(dc);
}

// Must run before the object is deleted. The new generation drops every thread's cached pointer,
// so an address that the allocator reuses is not taken for the old context.
static void unregisterDc(DcObj* dc) {
  std::lock_guard<std::mutex> lock(dcMutex());
  dcTable().erase(dc);
  dcGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// Counts how many contexts hold a GDI object. A handle that no longer resolves is skipped, and the
// count stops at 0 instead of going negative.
static void selectCount(HGDIOBJ h, int delta) {
  if (GdiObj* o = gdiObj(h)) o->selectCount = std::max(0, o->selectCount + delta);
}

// Drops the cairo references and the regions the context owns, including the clip copies inside
// states that were saved but never restored. Selected GDI objects are not handled here:
// releaseObjects has to run first, as freeDc does.
DcObj::~DcObj() {
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
  if (pdf) cairo_surface_destroy(pdf);
  for (cairo_surface_t* p : keptPages) cairo_surface_destroy(p);
  if (vis) cairo_region_destroy(vis);
  if (effClip) cairo_region_destroy(effClip);
  if (st.clip) cairo_region_destroy(st.clip);
  for (auto& s : saved)
    if (s.clip) cairo_region_destroy(s.clip);
  magic = 0;
}

// A 1x1 surface for contexts that have nowhere to draw yet. The static keeps its own reference, so
// callers must take another with cairo_surface_reference before storing it, because the context
// will destroy what it holds.
static cairo_surface_t* dummySurface() {
  static cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  return s;
}

// Gives a new context its default objects and counts them as selected. releaseObjects takes the
// pen, brush and font counts back, so the two must stay in step.
static void initState(DcObj* dc) {
  dc->st.pen = static_cast<HPEN>(GetStockObject(BLACK_PEN));
  dc->st.brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  dc->st.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  dc->st.palette = defaultPalette();
  selectCount(dc->st.pen, 1);
  selectCount(dc->st.brush, 1);
  selectCount(dc->st.font, 1);
}

// Undoes the selections before a context goes away. The bitmap is released only if this context is
// its recorded holder; otherwise it could never be selected into another context.
static void releaseObjects(DcObj* dc) {
  selectCount(dc->st.pen, -1);
  selectCount(dc->st.brush, -1);
  selectCount(dc->st.font, -1);
  if (BitmapObj* b = gdiAs<BitmapObj>(dc->st.bitmap, OBJ_BITMAP))
    if (b->selectedIn == dc) b->selectedIn = nullptr;
}

// The order matters: releaseObjects reads the state, unregisterDc hides the handle from other
// lookups, and only then is the memory freed.
static void freeDc(DcObj* dc) {
  releaseObjects(dc);
  unregisterDc(dc);
  delete dc;
}

// Builds a context that draws straight into the backing surface of the top-level window, shifted
// by the origin of w. Device coordinates therefore start at 0,0 in the client area or the whole
// window, depending on client. The optional limit is a region in those same coordinates.
HDC newWindowDc(Wnd* w, bool client, const cairo_region_t* limit) {
  auto* dc = new DcObj;
  dc->kind = DcObj::Window;
  initState(dc);
  // With no window the context reports the size of the screen, but its visible region is empty, so
  // drawing through it leaves no mark.
  if (!w) {
    dc->surface = cairo_surface_reference(dummySurface());
    dc->devW = ui().screenW;
    dc->devH = ui().screenH;
    dc->vis = cairo_region_create();
    return registerDc(dc);
  }
  Wnd* top = topLevelOf(w);
  ensureBacking(top);
  dc->hwnd = w->handle;
  // The context holds its own reference, so the surface outlives a backing that is replaced while
  // the context is in use.
  dc->surface = cairo_surface_reference(top->backing.surface ? top->backing.surface : dummySurface());
  POINT o = client ? clientOffsetInTop(w) : windowOffsetInTop(w);
  dc->originX = o.x;
  dc->originY = o.y;
  if (client) {
    RECT c = clientRectScreen(w);
    dc->devW = c.right - c.left;
    dc->devH = c.bottom - c.top;
  } else {
    dc->devW = w->rect.right - w->rect.left;
    dc->devH = w->rect.bottom - w->rect.top;
  }
  dc->vis = visibleRegion(w, client);
  // The visible region is moved by the window's origin into the context's own coordinates. This
  // must come before the intersection with limit, which is already relative to that origin.
  cairo_region_translate(dc->vis, -o.x, -o.y);
  if (limit) cairo_region_intersect(dc->vis, limit);
  return registerDc(dc);
}

// Ends a window context: pending cairo drawing is flushed to the backing, then the window is
// marked for display. The window is looked up again from its handle rather than kept as a pointer,
// so one destroyed in the meantime is skipped.
void releaseWindowDc(HDC h) {
  DcObj* dc = dcFrom(h);
  if (!dc) return;
  if (dc->cr) cairo_surface_flush(dc->surface);
  if (Wnd* w = W(dc->hwnd)) markDisplayDirty(w);
  freeDc(dc);
}

// True when the pixels can be reached in memory. PDF and recording surfaces are not images, so a
// printer context inside a document answers false.
bool isRaster(DcObj* dc) {
  return dc->surface && cairo_surface_get_type(dc->surface) == CAIRO_SURFACE_TYPE_IMAGE;
}

bool targetIsMono(DcObj* dc) {
  if (dc->kind != DcObj::Memory) return false;
  BitmapObj* b = gdiAs<BitmapObj>(dc->st.bitmap, OBJ_BITMAP);
  return b && b->mono;
}

// To be called after any change to the clip, the visible region, the surface or the device size.
// It drops the cached region for dcClip and makes dcCairo load its clip again.
void dcInvalidateClip(DcObj* dc) {
  dc->clipDirty = true;
  if (dc->effClip) {
    cairo_region_destroy(dc->effClip);
    dc->effClip = nullptr;
  }
}

// Returns the cached effective clip in device coordinates: the visible region, or the whole device
// area if there is none, cut by the program's own clip. The context owns the result, and it is
// gone after the next dcInvalidateClip.
const cairo_region_t* dcClip(DcObj* dc) {
  if (!dc->effClip) {
    cairo_rectangle_int_t full{0, 0, std::max(dc->devW, 0), std::max(dc->devH, 0)};
    cairo_region_t* r = dc->vis ? cairo_region_copy(dc->vis) : cairo_region_create_rectangle(&full);
    if (dc->kind != DcObj::Printer) cairo_region_intersect_rectangle(r, &full);
    if (dc->st.clip) cairo_region_intersect(r, dc->st.clip);
    dc->effClip = r;
  }
  return dc->effClip;
}

// Returns the drawing context, created on first use, with matrix and clip brought up to date.
// Drawing code should fetch it here each time, since selecting a bitmap, ending a page or ending a
// document can destroy the previous one.
cairo_t* dcCairo(DcObj* dc) {
  if (!dc->cr) {
    dc->cr = cairo_create(dc->surface);
    dc->clipDirty = true;
  }
  if (dc->clipDirty) {
    cairo_t* cr = dc->cr;
    // Clip and matrix are reset first because cairo_clip can only shrink the clip and
    // cairo_translate adds to the present matrix.
    cairo_reset_clip(cr);
    cairo_identity_matrix(cr);
    if (dc->kind == DcObj::Printer) {
      // PDF surfaces measure in points, 72 to the inch. At 300 dots per inch the scale is 0.24, so
      // a printable-area offset of 75 dots lands 18 points in from the paper's edge.
      cairo_scale(cr, 72.0 / dc->dpi, 72.0 / dc->dpi);
      cairo_translate(cr, dc->offX, dc->offY);
    } else {
      cairo_translate(cr, dc->originX, dc->originY);
    }
    const cairo_region_t* clip = dcClip(dc);
    int n = cairo_region_num_rectangles(clip);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(clip, i, &r);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    // If the region has no rectangles the path is empty, and clipping to an empty path blocks all
    // drawing, as an empty clip should.
    cairo_clip(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    dc->clipDirty = false;
  }
  return dc->cr;
}

void dcTouched(DcObj* dc) {
  if (dc->kind == DcObj::Printer) dc->pageHasInk = true;
}

// Converts a COLORREF to a 0xRRGGBB pixel. A top byte of 1 marks a palette index in the low 16
// bits, where an index past the end gives black; other values are read as red, green and blue from
// the low byte upward.
uint32_t pixelOf(DcObj* dc, COLORREF c) {
  uint32_t rgb;
  if ((c >> 24) == 1) {
    PaletteObj* p = gdiAs<PaletteObj>(dc->st.palette, OBJ_PAL);
    UINT i = c & 0xFFFF;
    if (p && i < p->entries.size()) {
      const PALETTEENTRY& e = p->entries[i];
      rgb = (uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue;
    } else {
      rgb = 0;
    }
  } else {
    rgb = (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
  }
  if (targetIsMono(dc)) {
    // On a monochrome target each colour becomes black or white by weighted brightness. Pure red
    // gives 255*30/100 = 76 and turns black, while pure green gives 150 and turns white.
    int luma = (int((rgb >> 16) & 0xFF) * 30 + int((rgb >> 8) & 0xFF) * 59 + int(rgb & 0xFF) * 11) / 100;
    rgb = luma >= 128 ? 0xFFFFFF : 0;
  }
  return rgb;
}

void setSource(cairo_t* cr, uint32_t p) {
  cairo_set_source_rgb(cr, ((p >> 16) & 0xFF) / 255.0, ((p >> 8) & 0xFF) / 255.0, (p & 0xFF) / 255.0);
}

// Gives direct access to an image surface, or an untouched PixelBuf for null and other surface
// types. The data pointer belongs to the surface, so it must not be used after the surface is
// destroyed.
PixelBuf pixelsOf(cairo_surface_t* s) {
  PixelBuf b;
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return b;
  // Cairo may still hold drawing back; without the flush the memory could lack the latest output.
  cairo_surface_flush(s);
  b.data = cairo_image_surface_get_data(s);
  b.stride = cairo_image_surface_get_stride(s);
  b.width = cairo_image_surface_get_width(s);
  b.height = cairo_image_surface_get_height(s);
  return b;
}

// Combines pen colour p with destination d by a binary raster operation. The complements also set
// the unused top byte, so the result is cut to 24 bits at the end.
uint32_t rop2Apply(int rop2, uint32_t p, uint32_t d) {
  uint32_t r;
  switch (rop2) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(p | d); break;
    case R2_MASKNOTPEN: r = ~p & d; break;
    case R2_NOTCOPYPEN: r = ~p; break;
    case R2_MASKPENNOT: r = p & ~d; break;
    case R2_NOT: r = ~d; break;
    case R2_XORPEN: r = p ^ d; break;
    case R2_NOTMASKPEN: r = ~(p & d); break;
    case R2_MASKPEN: r = p & d; break;
    case R2_NOTXORPEN: r = ~(p ^ d); break;
    case R2_NOP: r = d; break;
    case R2_MERGENOTPEN: r = ~p | d; break;
    case R2_MERGEPENNOT: r = p | ~d; break;
    case R2_MERGEPEN: r = p | d; break;
    case R2_WHITE: r = 0xFFFFFF; break;
    default: r = p; break;  // R2_COPYPEN
  }
  return r & 0xFFFFFF;
}

// Combines source, destination and pattern pixels. The common operations are answered directly,
// and the rest go through the truth table held in bits 16 to 23 of the code.
uint32_t rop3Apply(DWORD rop, uint32_t s, uint32_t d, uint32_t p) {
  switch (rop) {
    case SRCCOPY: return s & 0xFFFFFF;
    case SRCAND: return s & d & 0xFFFFFF;
    case SRCPAINT: return (s | d) & 0xFFFFFF;
    case SRCINVERT: return (s ^ d) & 0xFFFFFF;
    case NOTSRCCOPY: return ~s & 0xFFFFFF;
    case DSTINVERT: return ~d & 0xFFFFFF;
    case PATCOPY: return p & 0xFFFFFF;
    case PATINVERT: return (p ^ d) & 0xFFFFFF;
    case BLACKNESS: return 0;
    case WHITENESS: return 0xFFFFFF;
  }
  // Any ternary operation: bit k of the code is the result for the
  // pattern/source/destination bits (P<<2 | S<<1 | D) = k.
  unsigned code = (rop >> 16) & 0xFF;
  uint32_t r = 0;
  for (unsigned k = 0; k < 8; ++k) {
    if (!((code >> k) & 1)) continue;
    // Each set bit k adds the pixels' bits where P, S and D match k exactly. For code 0xC0, bits 6
    // and 7 are set, so the result is (P&S&~D) | (P&S&D), which is P&S.
    uint32_t m = ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    r |= m;
  }
  return r & 0xFFFFFF;
}

// --- coordinates ---------------------------------------------------------------------------

double scaleX(DcObj* dc) {
  // MM_TEXT ignores the stored extents altogether. In the other modes a zero window extent counts
  // as 1 to keep the division defined.
  if (dc->st.mapMode == MM_TEXT) return 1.0;
  return double(dc->st.viewExt.cx) / double(dc->st.winExt.cx ? dc->st.winExt.cx : 1);
}
double scaleY(DcObj* dc) {
  if (dc->st.mapMode == MM_TEXT) return 1.0;
  return double(dc->st.viewExt.cy) / double(dc->st.winExt.cy ? dc->st.winExt.cy : 1);
}
// The window origin is subtracted before scaling and the viewport origin added after it. In
// MM_LOENGLISH at 96 dpi, with both origins at 0, x = 50 gives 50*96/100 = 48; y = 50 gives -48,
// because that mode's vertical extent is negative.
double lpToDpX(DcObj* dc, double x) { return (x - dc->st.winOrg.x) * scaleX(dc) + dc->st.viewOrg.x; }
double lpToDpY(DcObj* dc, double y) { return (y - dc->st.winOrg.y) * scaleY(dc) + dc->st.viewOrg.y; }

// Rounds each edge to device units, then puts the edges in order, because a negative extent turns
// top and bottom or left and right around. Callers can count on left <= right and top <= bottom.
RECT lpToDpRect(DcObj* dc, const RECT& r) {
  RECT d{LONG(std::lround(lpToDpX(dc, r.left))), LONG(std::lround(lpToDpY(dc, r.top))),
         LONG(std::lround(lpToDpX(dc, r.right))), LONG(std::lround(lpToDpY(dc, r.bottom)))};
  if (d.right < d.left) std::swap(d.left, d.right);
  if (d.bottom < d.top) std::swap(d.top, d.bottom);
  return d;
}

}  // namespace tmui

using namespace tmui;

// --- creating and deleting --------------------------------------------------------------------

static std::string gPrinterOutput;

// Sets the fallback file for StartDocA, used when neither the document info nor the context names
// one. Null clears it.
void platformSetPrinterOutput(const char* path) { gPrinterOutput = path ? path : ""; }

static bool isDisplayName(LPCSTR s) { return s && compareNoCase1252(s, "DISPLAY") == 0; }

// Shared by CreateDCA and CreateICA. Naming DISPLAY as driver or device gives a screen context
// instead. An Info context has the same measurements as a printer, but StartDocA refuses it.
static HDC createPrinterOrInfo(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode, bool info) {
  if (isDisplayName(driver) || isDisplayName(device)) return GetDC(nullptr);
  const auto* mode = static_cast<const DEVMODEA*>(devMode);
  auto* dc = new DcObj;
  dc->kind = info ? DcObj::Info : DcObj::Printer;
  initState(dc);
  // A Letter page at 300 dots per inch with quarter-inch margins.
  dc->dpi = 300;
  // 8.5 by 11 inches at 300 dots is 2550 by 3300, and a quarter inch is 75. The printable area set
  // below is then 2400 by 3150, or 3150 by 2400 in landscape.
  dc->physW = 2550;
  dc->physH = 3300;
  dc->offX = 75;
  dc->offY = 75;
  if (mode && (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE) {
    std::swap(dc->physW, dc->physH);
    std::swap(dc->offX, dc->offY);
  }
  if (mode && (mode->dmFields & DM_COPIES) && mode->dmCopies > 1) dc->copies = mode->dmCopies;
  if (mode && (mode->dmFields & DM_COLLATE)) dc->collate = mode->dmCollate == DMCOLLATE_TRUE;
  dc->devW = dc->physW - 2 * dc->offX;
  dc->devH = dc->physH - 2 * dc->offY;
  // Until StartDocA opens the file there is no page to draw on, so the context gets the dummy
  // surface and an empty visible region, which swallows all drawing.
  dc->surface = cairo_surface_reference(dummySurface());
  dc->vis = cairo_region_create();
  if (output && *output) dc->output = output;
  return registerDc(dc);
}

HDC CreateDCA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode) {
  return createPrinterOrInfo(driver, device, output, devMode, false);
}

HDC CreateICA(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode) {
  return createPrinterOrInfo(driver, device, output, devMode, true);
}

// The given context is only checked for being valid; null is accepted, and nothing is copied from
// it. The size stays 1x1 until SelectObject puts a real bitmap in.
HDC CreateCompatibleDC(HDC hdc) {
  if (hdc && !dcFrom(hdc)) return nullptr;
  auto* dc = new DcObj;
  dc->kind = DcObj::Memory;
  initState(dc);
  // A new memory context holds a 1x1 monochrome bitmap until one is selected.
  static HBITMAP defaultBitmap = [] {
    BitmapObj* b = newBitmap(1, 1, true);
    // Being stock exempts this bitmap from the one-context rule in SelectObject, so all new memory
    // contexts can share it.
    b->stock = true;
    return static_cast<HBITMAP>(registerGdi(b));
  }();
  BitmapObj* b = gdiAs<BitmapObj>(defaultBitmap, OBJ_BITMAP);
  dc->st.bitmap = defaultBitmap;
  dc->surface = cairo_surface_reference(b->surface);
  dc->devW = dc->devH = 1;
  return registerDc(dc);
}

// Deleting a printer context in the middle of a document aborts it, which also removes the file.
// Window contexts go through releaseWindowDc so that their drawing still reaches the display.
BOOL DeleteDC(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  if (dc->kind == DcObj::Printer && dc->inDoc) AbortDoc(hdc);
  if (dc->kind == DcObj::Window) {
    releaseWindowDc(hdc);
    return TRUE;
  }
  freeDc(dc);
  return TRUE;
}

// Pushes a copy of the state and returns its level, counted from 1. The clip is duplicated because
// the state holds it by pointer and each copy is destroyed separately. Object handles are copied
// without raising their selection counts.
int SaveDC(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return 0;
  DcState s = dc->st;
  if (s.clip) s.clip = cairo_region_copy(s.clip);
  dc->saved.push_back(s);
  return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int which) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  int n = int(dc->saved.size());
  // Negative numbers count back from the newest state and positive ones are levels from SaveDC.
  // With three states saved, -1 gives index 2 and 2 gives index 1; 0 gives -1 and is refused.
  int idx = which < 0 ? n + which : which - 1;
  if (idx < 0 || idx >= n) return FALSE;
  DcState s = dc->saved[size_t(idx)];
  // States above the chosen one are discarded, so their clips are freed here. The chosen state's
  // clip is not freed: it passes to the context through s.
  for (int i = idx + 1; i < n; ++i)
    if (dc->saved[size_t(i)].clip) cairo_region_destroy(dc->saved[size_t(i)].clip);
  dc->saved.resize(size_t(idx));
  // Objects go back through SelectObject so that selection counts and the bitmap's holder stay
  // right and the surface changes with the bitmap.
  SelectObject(hdc, s.pen);
  SelectObject(hdc, s.brush);
  SelectObject(hdc, s.font);
  if (dc->kind == DcObj::Memory && s.bitmap) SelectObject(hdc, s.bitmap);
  SelectPalette(hdc, s.palette, FALSE);
  // The handles now in place are noted and put back after the whole state is overwritten. If a
  // saved object no longer exists, its selection has failed and the context keeps the object it
  // really holds.
  HPEN pen = dc->st.pen;
  HBRUSH brush = dc->st.brush;
  HFONT font = dc->st.font;
  HBITMAP bitmap = dc->st.bitmap;
  HPALETTE pal = dc->st.palette;
  if (dc->st.clip) cairo_region_destroy(dc->st.clip);
  dc->st = s;
  dc->st.pen = pen;
  dc->st.brush = brush;
  dc->st.font = font;
  dc->st.bitmap = bitmap;
  dc->st.palette = pal;
  dcInvalidateClip(dc);
  return TRUE;
}

// Puts an object in the slot for its type and returns the previous one, or null on failure.
// Selecting a region is different: it sets the clip and returns the region's complexity code cast
// to a handle.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object) {
  DcObj* dc = dcFrom(hdc);
  GdiObj* o = gdiObj(object);
  if (!dc || !o) return nullptr;
  auto swap = [&](auto& slot) {
    using H = std::remove_reference_t<decltype(slot)>;
    H old = slot;
    selectCount(old, -1);
    slot = static_cast<H>(object);
    selectCount(slot, 1);
    return static_cast<HGDIOBJ>(old);
  };
  switch (o->type) {
    case OBJ_PEN: return swap(dc->st.pen);
    case OBJ_BRUSH: return swap(dc->st.brush);
    case OBJ_FONT: return swap(dc->st.font);
    case OBJ_REGION: return reinterpret_cast<HGDIOBJ>(intptr_t(SelectClipRgn(hdc, static_cast<HRGN>(object))));
    case OBJ_BITMAP: {
      if (dc->kind != DcObj::Memory) return nullptr;
      auto* b = static_cast<BitmapObj*>(o);
      // A bitmap can be in only one memory context at a time. Selecting it again into the same
      // context is allowed.
      if (b->selectedIn && b->selectedIn != dc) return nullptr;
      HBITMAP old = dc->st.bitmap;
      if (BitmapObj* ob = gdiAs<BitmapObj>(old, OBJ_BITMAP))
        if (ob->selectedIn == dc) ob->selectedIn = nullptr;
      if (!b->stock) b->selectedIn = dc;
      dc->st.bitmap = static_cast<HBITMAP>(object);
      // The cairo context is tied to the old bitmap's surface, so it must go before the surface is
      // replaced; dcCairo makes a new one on demand.
      if (dc->cr) {
        cairo_destroy(dc->cr);
        dc->cr = nullptr;
      }
      cairo_surface_destroy(dc->surface);
      dc->surface = cairo_surface_reference(b->surface);
      dc->devW = b->width;
      dc->devH = b->height;
      dcInvalidateClip(dc);
      return old;
    }
  }
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return dc->st.pen;
    case OBJ_BRUSH: return dc->st.brush;
    case OBJ_FONT: return dc->st.font;
    case OBJ_BITMAP: return dc->st.bitmap;
    case OBJ_PAL: return dc->st.palette;
  }
  return nullptr;
}

// --- attributes ------------------------------------------------------------------------------------

#define DC_ATTR(SetName, GetName, Type, field)   \
  Type SetName(HDC hdc, Type v) {                \
    DcObj* dc = dcFrom(hdc);                     \
    if (!dc) return Type(0);                     \
    Type old = Type(dc->st.field);               \
    dc->st.field = v;                            \
    return old;                                  \
  }                                              \
  Type GetName(HDC hdc) {                        \
    DcObj* dc = dcFrom(hdc);                     \
    return dc ? Type(dc->st.field) : Type(0);    \
  }

// The colour functions report a bad handle as CLR_INVALID, since 0, which the DC_ATTR functions
// return, is a real colour: black.
COLORREF SetTextColor(HDC hdc, COLORREF c) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.textColor;
  dc->st.textColor = c;
  return old;
}
COLORREF GetTextColor(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  return dc ? dc->st.textColor : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return CLR_INVALID;
  COLORREF old = dc->st.bkColor;
  dc->st.bkColor = c;
  return old;
}
COLORREF GetBkColor(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  return dc ? dc->st.bkColor : CLR_INVALID;
}
// Each pair stores the value without checking it and returns the previous one, or 0 for a bad
// handle.
DC_ATTR(SetBkMode, GetBkMode, int, bkMode)
DC_ATTR(SetROP2, GetROP2, int, rop2)
DC_ATTR(SetTextAlign, GetTextAlign, UINT, textAlign)
DC_ATTR(SetStretchBltMode, GetStretchBltMode, int, stretchMode)

int SetPolyFillMode(HDC hdc, int mode) {
  // Unknown modes are refused and leave the old one in place. The 0 returned then cannot be
  // confused with a real mode.
  DcObj* dc = dcFrom(hdc);
  if (!dc || (mode != ALTERNATE && mode != WINDING)) return 0;
  int old = dc->st.polyFillMode;
  dc->st.polyFillMode = mode;
  return old;
}

BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  if (old) *old = dc->st.brushOrg;
  dc->st.brushOrg = POINT{x, y};
  return TRUE;
}

// Goes to a pixel and back, so palette indexes come out as plain colours and a monochrome memory
// context answers only black or white.
COLORREF GetNearestColor(HDC hdc, COLORREF color) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return CLR_INVALID;
  return colorOfPixel(pixelOf(dc, color));
}

// --- mapping modes ----------------------------------------------------------------------------------

static void isotropicFix(DcObj* dc) {
  if (dc->st.mapMode != MM_ISOTROPIC) return;
  SIZE& v = dc->st.viewExt;
  SIZE& w = dc->st.winExt;
  if (!w.cx || !w.cy) return;
  // Shrinks the axis with the larger scale so that both match, keeping its sign. A 100x100 window
  // with a 300x200 viewport has scales 3 and 2, so the viewport becomes 200x200. Only the viewport
  // changes, never the window extent.
  double sx = std::fabs(double(v.cx) / w.cx), sy = std::fabs(double(v.cy) / w.cy);
  if (sx > sy)
    v.cx = LONG(std::lround((v.cx < 0 ? -1 : 1) * sy * std::abs(w.cx)));
  else if (sy > sx)
    v.cy = LONG(std::lround((v.cy < 0 ? -1 : 1) * sx * std::abs(w.cy)));
}

// Returns the previous mode, or 0 for a bad handle or mode. Origins are left as they are; only the
// extents follow the mode.
int SetMapMode(HDC hdc, int mode) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  int old = dc->st.mapMode;
  int dpi = GetDeviceCaps(hdc, LOGPIXELSX);
  dc->st.mapMode = mode;
  // In the fixed modes, units is the number of logical units in an inch, mapped to one inch of
  // device dots: 254 tenths of a millimetre, or 1440 twips. The negative vertical extent makes y
  // grow upward.
  auto fixed = [&](LONG units) {
    dc->st.winExt = SIZE{units, units};
    dc->st.viewExt = SIZE{dpi, -dpi};
  };
  switch (mode) {
    case MM_TEXT:
      dc->st.winExt = SIZE{1, 1};
      dc->st.viewExt = SIZE{1, 1};
      break;
    case MM_LOMETRIC: fixed(254); break;
    case MM_HIMETRIC: fixed(2540); break;
    case MM_LOENGLISH: fixed(100); break;
    case MM_HIENGLISH: fixed(1000); break;
    case MM_TWIPS: fixed(1440); break;
    case MM_ISOTROPIC:
    case MM_ANISOTROPIC:
      // Coming from MM_TEXT the scale starts at 1:1. Coming from a fixed mode its extents are
      // kept, so a program can adjust them from there.
      if (old == MM_TEXT) {
        dc->st.winExt = SIZE{1, 1};
        dc->st.viewExt = SIZE{1, 1};
      }
      isotropicFix(dc);
      break;
  }
  return old;
}

int GetMapMode(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  return dc ? dc->st.mapMode : 0;
}

// Defines set, get and offset functions for one origin. The old value is stored before the change,
// and origins may be set in every mapping mode, MM_TEXT included.
#define ORG_FUNCS(SetName, GetName, OffsetName, field)          \
  BOOL SetName(HDC hdc, int x, int y, LPPOINT old) {           \
    DcObj* dc = dcFrom(hdc);                                   \
    if (!dc) return FALSE;                                     \
    if (old) *old = dc->st.field;                              \
    dc->st.field = POINT{x, y};                                \
    return TRUE;                                               \
  }                                                            \
  BOOL GetName(HDC hdc, LPPOINT org) {                         \
    DcObj* dc = dcFrom(hdc);                                   \
    if (!dc || !org) return FALSE;                             \
    *org = dc->st.field;                                       \
    return TRUE;                                               \
  }                                                            \
  BOOL OffsetName(HDC hdc, int dx, int dy, LPPOINT old) {      \
    DcObj* dc = dcFrom(hdc);                                   \
    if (!dc) return FALSE;                                     \
    if (old) *old = dc->st.field;                              \
    dc->st.field.x += dx;                                      \
    dc->st.field.y += dy;                                      \
    return TRUE;                                               \
  }
ORG_FUNCS(SetWindowOrgEx, GetWindowOrgEx, OffsetWindowOrgEx, winOrg)
ORG_FUNCS(SetViewportOrgEx, GetViewportOrgEx, OffsetViewportOrgEx, viewOrg)

static BOOL setExt(HDC hdc, int x, int y, SIZE* old, bool window) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  SIZE& ext = window ? dc->st.winExt : dc->st.viewExt;
  if (old) *old = ext;
  // Only the two free modes let extents change; in the others the call succeeds without effect.
  // The old extent has been reported by then, and that also holds when a zero extent is refused
  // below.
  if (dc->st.mapMode != MM_ISOTROPIC && dc->st.mapMode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  ext = SIZE{x, y};
  // In MM_ISOTROPIC the window extent should be set before the viewport. Window 400x200 and then
  // viewport 300x200 ends as 300x150; the other way round, from 1x1 extents, the viewport is first
  // cut to 200x200 and then to 200x100.
  isotropicFix(dc);
  return TRUE;
}

BOOL SetWindowExtEx(HDC hdc, int x, int y, SIZE* old) { return setExt(hdc, x, y, old, true); }
BOOL SetViewportExtEx(HDC hdc, int x, int y, SIZE* old) { return setExt(hdc, x, y, old, false); }

BOOL GetWindowExtEx(HDC hdc, SIZE* ext) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !ext) return FALSE;
  *ext = dc->st.winExt;
  return TRUE;
}

BOOL GetViewportExtEx(HDC hdc, SIZE* ext) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !ext) return FALSE;
  *ext = dc->st.viewExt;
  return TRUE;
}

// Converts points in place. A null array is accepted only with a count of 0.
BOOL LPtoDP(HDC hdc, LPPOINT pts, int count) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || (!pts && count)) return FALSE;
  for (int i = 0; i < count; ++i) {
    pts[i].x = LONG(std::lround(lpToDpX(dc, pts[i].x)));
    pts[i].y = LONG(std::lround(lpToDpY(dc, pts[i].y)));
  }
  return TRUE;
}

BOOL DPtoLP(HDC hdc, LPPOINT pts, int count) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || (!pts && count)) return FALSE;
  double sx = scaleX(dc), sy = scaleY(dc);
  // The inverse of lpToDpX and lpToDpY divides by the scale, so a zero viewport extent makes the
  // call fail with the points untouched.
  if (sx == 0 || sy == 0) return FALSE;
  for (int i = 0; i < count; ++i) {
    pts[i].x = LONG(std::lround((pts[i].x - dc->st.viewOrg.x) / sx + dc->st.winOrg.x));
    pts[i].y = LONG(std::lround((pts[i].y - dc->st.viewOrg.y) / sy + dc->st.winOrg.y));
  }
  return TRUE;
}

// --- clipping ----------------------------------------------------------------------------------------

// Logical rectangle to a device region.
static cairo_region_t* deviceRect(DcObj* dc, int l, int t, int r, int b) {
  RECT d = lpToDpRect(dc, RECT{l, t, r, b});
  cairo_rectangle_int_t rc{d.left, d.top, d.right - d.left, d.bottom - d.top};
  return cairo_region_create_rectangle(&rc);
}

// The clip functions report the complexity of the effective clip, visible region included, not of
// the program's own clip alone.
static int clipResult(DcObj* dc) { return regionComplexity(dcClip(dc)); }

// Region handles hold device coordinates, as on Windows.
int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return ERROR;
  // A null region with RGN_COPY removes the program's clip, leaving only the visible region in
  // force. It means nothing for the other modes.
  if (!rgn) {
    if (mode != RGN_COPY) return ERROR;
    if (dc->st.clip) cairo_region_destroy(dc->st.clip);
    dc->st.clip = nullptr;
    dcInvalidateClip(dc);
    return clipResult(dc);
  }
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!r) return ERROR;
  cairo_region_t* cur = dc->st.clip;
  // Having no clip means the whole device area, so the combining modes need that rectangle to
  // start from. From here cur is either the context's own region or this new one.
  if (!cur) {
    cairo_rectangle_int_t full{0, 0, std::max(dc->devW, 0), std::max(dc->devH, 0)};
    cur = cairo_region_create_rectangle(&full);
  }
  switch (mode) {
    case RGN_COPY:
      cairo_region_destroy(cur);
      cur = cairo_region_copy(r->rgn);
      break;
    case RGN_AND: cairo_region_intersect(cur, r->rgn); break;
    case RGN_OR: cairo_region_union(cur, r->rgn); break;
    case RGN_XOR: cairo_region_xor(cur, r->rgn); break;
    case RGN_DIFF: cairo_region_subtract(cur, r->rgn); break;
    default:
      // On an unknown mode only the temporary rectangle is freed; the context's own clip stays in
      // use.
      if (cur != dc->st.clip) cairo_region_destroy(cur);
      return ERROR;
  }
  dc->st.clip = cur;
  dcInvalidateClip(dc);
  return clipResult(dc);
}

int SelectClipRgn(HDC hdc, HRGN rgn) { return ExtSelectClipRgn(hdc, rgn, RGN_COPY); }

int IntersectClipRect(HDC hdc, int l, int t, int r, int b) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return ERROR;
  // The rectangle comes in logical coordinates and is converted once. A later change of mapping
  // mode or origin does not move the stored clip.
  cairo_region_t* rr = deviceRect(dc, l, t, r, b);
  if (!dc->st.clip) {
    dc->st.clip = rr;
  } else {
    cairo_region_intersect(dc->st.clip, rr);
    cairo_region_destroy(rr);
  }
  dcInvalidateClip(dc);
  return clipResult(dc);
}

int ExcludeClipRect(HDC hdc, int l, int t, int r, int b) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return ERROR;
  cairo_region_t* rr = deviceRect(dc, l, t, r, b);
  // There must be a region to subtract from, so a missing clip is first written out as the full
  // device area.
  if (!dc->st.clip) {
    cairo_rectangle_int_t full{0, 0, std::max(dc->devW, 0), std::max(dc->devH, 0)};
    dc->st.clip = cairo_region_create_rectangle(&full);
  }
  cairo_region_subtract(dc->st.clip, rr);
  cairo_region_destroy(rr);
  dcInvalidateClip(dc);
  return clipResult(dc);
}

int OffsetClipRgn(HDC hdc, int dx, int dy) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return ERROR;
  // The distances are scaled but no origin is applied, since this is a shift and not a position.
  // Without a clip of its own the context has nothing to move, as the visible region stays put.
  if (dc->st.clip) {
    cairo_region_translate(dc->st.clip, int(std::lround(dx * scaleX(dc))),
                           int(std::lround(dy * scaleY(dc))));
    dcInvalidateClip(dc);
  }
  return clipResult(dc);
}

int GetClipBox(HDC hdc, LPRECT rect) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect) return ERROR;
  const cairo_region_t* c = dcClip(dc);
  cairo_rectangle_int_t e;
  cairo_region_get_extents(c, &e);
  // The box is returned in logical units. Its corners are sorted again after conversion, because a
  // negative extent swaps them.
  POINT p[2] = {{e.x, e.y}, {e.x + e.width, e.y + e.height}};
  DPtoLP(hdc, p, 2);
  *rect = RECT{std::min(p[0].x, p[1].x), std::min(p[0].y, p[1].y), std::max(p[0].x, p[1].x),
               std::max(p[0].y, p[1].y)};
  return regionComplexity(c);
}

// Copies only the clip the program has set, in device coordinates. Returns 1 if there is one, 0
// with rgn unchanged if there is none, and -1 for a bad handle.
int GetClipRgn(HDC hdc, HRGN rgn) {
  DcObj* dc = dcFrom(hdc);
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!dc || !r) return -1;
  if (!dc->st.clip) return 0;
  cairo_region_destroy(r->rgn);
  r->rgn = cairo_region_copy(dc->st.clip);
  return 1;
}

BOOL RectVisible(HDC hdc, const RECT* rect) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect) return FALSE;
  RECT d = lpToDpRect(dc, *rect);
  if (d.right <= d.left || d.bottom <= d.top) return FALSE;
  cairo_rectangle_int_t rc{d.left, d.top, d.right - d.left, d.bottom - d.top};
  // Partial overlap counts as visible. Rectangles that are empty after conversion have already
  // been answered with FALSE.
  return cairo_region_contains_rectangle(dcClip(dc), &rc) != CAIRO_REGION_OVERLAP_OUT;
}

BOOL PtVisible(HDC hdc, int x, int y) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  // Rounds down, not to the nearest, to find the pixel that holds the point: device position 10.6
  // lies in pixel 10.
  return cairo_region_contains_point(dcClip(dc), int(std::floor(lpToDpX(dc, x))),
                                     int(std::floor(lpToDpY(dc, y))));
}

// --- capabilities ------------------------------------------------------------------------------------

int GetDeviceCaps(HDC hdc, int index) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return 0;
  // Printer and Info contexts describe the printable page. All others describe the whole screen at
  // 96 dpi, whatever the size of their window or bitmap.
  bool printer = dc->kind == DcObj::Printer || dc->kind == DcObj::Info;
  int dpi = printer ? dc->dpi : 96;
  int horzRes = printer ? dc->devW : ui().screenW;
  int vertRes = printer ? dc->devH : ui().screenH;
  switch (index) {
    case DRIVERVERSION: return 0x400;
    case TECHNOLOGY: return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    // Dots to millimetres: a portrait page's 2400 printable dots at 300 dpi are 203.2 mm, returned
    // as 203.
    case HORZSIZE: return int(std::lround(horzRes * 25.4 / dpi));
    case VERTSIZE: return int(std::lround(vertRes * 25.4 / dpi));
    case HORZRES: return horzRes;
    case VERTRES: return vertRes;
    case BITSPIXEL: return targetIsMono(dc) ? 1 : 24;
    case PLANES: return 1;
    case NUMBRUSHES:
    case NUMPENS:
    case NUMCOLORS: return -1;
    case NUMFONTS: return 0;
    case CURVECAPS:
    case LINECAPS:
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7FFF;
    case CLIPCAPS: return 1;
    case RASTERCAPS:
      return RC_BITBLT | RC_BITMAP64 | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return dpi;
    case SIZEPALETTE: return 0;
    case NUMRESERVED: return 20;
    case COLORRES: return 24;
    case PHYSICALWIDTH: return printer ? dc->physW : 0;
    case PHYSICALHEIGHT: return printer ? dc->physH : 0;
    case PHYSICALOFFSETX: return printer ? dc->offX : 0;
    case PHYSICALOFFSETY: return printer ? dc->offY : 0;
  }
  return 0;
}

// --- palettes in contexts ---------------------------------------------------------------------------

// The screen is a true-colour device; palettes are kept for the program's
// index arithmetic. The "system palette" is the 20 static colours with the
// last foreground palette realized in between.
static std::vector<PALETTEENTRY>& systemPalette() {
  static auto* p = [] {
    auto* v = new std::vector<PALETTEENTRY>(256, PALETTEENTRY{0, 0, 0, 0});
    const PALETTEENTRY* d = defaultPaletteEntries();
    // Default entries 0 to 9 go to slots 0 to 9, and entries 10 to 19 to slots 246 to 255. The 236
    // slots between start black and are filled by RealizePalette.
    for (int i = 0; i < 10; ++i) {
      (*v)[size_t(i)] = d[i];
      (*v)[size_t(246 + i)] = d[10 + i];
    }
    return v;
  }();
  return *p;
}

// The palette is only recorded and gets no selection count. Drawing uses it when pixelOf resolves
// palette indexes.
HPALETTE SelectPalette(HDC hdc, HPALETTE palette, BOOL) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !gdiAs<PaletteObj>(palette, OBJ_PAL)) return nullptr;
  HPALETTE old = dc->st.palette;
  dc->st.palette = palette;
  return old;
}

// Copies the selected palette into the shared system table and returns how many slots changed, so
// doing it twice in a row gives 0 the second time. A stock palette changes nothing.
UINT RealizePalette(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return GDI_ERROR;
  PaletteObj* p = gdiAs<PaletteObj>(dc->st.palette, OBJ_PAL);
  if (!p || p->stock) return 0;
  auto& sys = systemPalette();
  UINT changed = 0;
  // Entry i goes to slot 10 + i, which leaves the static colours at both ends alone. Entries from
  // 236 on have no slot and are left out.
  for (size_t i = 0; i < p->entries.size() && i < 236; ++i) {
    PALETTEENTRY& s = sys[10 + i];
    const PALETTEENTRY& e = p->entries[i];
    if (s.peRed != e.peRed || s.peGreen != e.peGreen || s.peBlue != e.peBlue) {
      s = PALETTEENTRY{e.peRed, e.peGreen, e.peBlue, 0};
      ++changed;
    }
  }
  return changed;
}

UINT GetSystemPaletteEntries(HDC hdc, UINT start, UINT count, LPPALETTEENTRY entries) {
  if (!dcFrom(hdc)) return 0;
  auto& sys = systemPalette();
  // With no buffer the call asks for the table's size. Otherwise the count is cut at the end of
  // the table: start 250 with count 20 returns 6 entries. The check on start keeps the unsigned
  // subtraction from wrapping.
  if (!entries) return 256;
  if (start >= 256) return 0;
  count = std::min(count, 256u - start);
  std::copy_n(sys.begin() + start, count, entries);
  return count;
}

UINT GetSystemPaletteUse(HDC) { return 1; /* SYSPAL_STATIC */ }

// --- printing --------------------------------------------------------------------------------------

// A page drawn once for several copies, in the file's units (points).
static cairo_surface_t* newPageRecording(DcObj* dc) {
  // The full sheet, margins included: 2550 by 3300 dots at 300 dpi become 612 by 792 points.
  // dcCairo applies the same scale to recordings as to the PDF itself.
  cairo_rectangle_t page{0, 0, dc->physW * 72.0 / dc->dpi, dc->physH * 72.0 / dc->dpi};
  return cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &page);
}

// Replays a recording onto the PDF and closes that page. The recording is unchanged and can be
// written again for further copies.
static void writeRecordedPage(DcObj* dc, cairo_surface_t* page) {
  cairo_t* cr = cairo_create(dc->pdf);
  cairo_set_source_surface(cr, page, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_show_page(dc->pdf);
}

// Opens the PDF and returns a job number, or SP_ERROR. The first file name found wins: document
// info, then the context's output, then the platform setting, then print.pdf under the home path.
int StartDocA(HDC hdc, const DOCINFOA* info) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || dc->kind != DcObj::Printer || dc->inDoc) return SP_ERROR;
  std::string path;
  if (info && info->lpszOutput && *info->lpszOutput)
    path = info->lpszOutput;
  else if (!dc->output.empty())
    path = dc->output;
  else if (!gPrinterOutput.empty())
    path = gPrinterOutput;
  else
    path = platformHomePath("print.pdf");
  cairo_surface_t* pdf = cairo_pdf_surface_create(fsPath(path).c_str(), dc->physW * 72.0 / dc->dpi,
                                                  dc->physH * 72.0 / dc->dpi);
  // Cairo reports a failure through the surface's status, not by null. The check comes before the
  // context is changed, so after a failure StartDocA can be called again.
  if (cairo_surface_status(pdf) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(pdf);
    return SP_ERROR;
  }
  if (info && info->lpszDocName) {
    dc->docName = info->lpszDocName;
    std::string title = utf8From1252(dc->docName.c_str(), dc->docName.size());
    cairo_pdf_surface_set_metadata(pdf, CAIRO_PDF_METADATA_TITLE, title.c_str());
  }
  if (dc->cr) {
    cairo_destroy(dc->cr);
    dc->cr = nullptr;
  }
  cairo_surface_destroy(dc->surface);
  dc->pdf = pdf;
  // A single copy is drawn straight into the PDF. For more copies each page goes to a recording
  // first, so it can be written out repeatedly.
  dc->surface = dc->copies > 1 ? newPageRecording(dc) : cairo_surface_reference(pdf);
  if (dc->vis) cairo_region_destroy(dc->vis);
  // Without a visible region dcClip falls back to the full printable area, which lifts the empty
  // region that blocked drawing before the document.
  dc->vis = nullptr;
  dcInvalidateClip(dc);
  // The path is kept so that AbortDoc knows which file to remove. It also becomes the default for
  // the next document on this context.
  dc->output = path;
  dc->inDoc = true;
  static int job = 0;
  return ++job;
}

int StartPage(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !dc->inDoc || dc->inPage) return SP_ERROR;
  dc->inPage = true;
  dc->pageHasInk = false;
  return 1;
}

int EndPage(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !dc->inDoc || !dc->inPage) return SP_ERROR;
  // With 2 copies of 2 pages, uncollated output writes each page twice at once: 1 1 2 2. Collated
  // output writes it once here and keeps the recording, and EndDoc adds the second set: 1 2 1 2.
  if (dc->copies > 1) {
    if (dc->cr) {
      cairo_destroy(dc->cr);
      dc->cr = nullptr;
    }
    cairo_surface_t* page = dc->surface;
    for (int i = dc->collate ? 1 : dc->copies; i > 0; --i) writeRecordedPage(dc, page);
    if (dc->collate)
      dc->keptPages.push_back(page);
    else
      cairo_surface_destroy(page);
    // The finished recording was kept or destroyed above, so the next page needs an empty one.
    dc->surface = newPageRecording(dc);
    dcInvalidateClip(dc);
  } else {
    cairo_surface_show_page(dc->pdf);
  }
  dc->inPage = false;
  return 1;
}

// Closes the file and returns the context to its state before the document: dummy surface, empty
// visible region. StartDocA has cleared dc->vis, so setting it here loses nothing.
static void endPdf(DcObj* dc) {
  if (dc->cr) {
    cairo_destroy(dc->cr);
    dc->cr = nullptr;
  }
  for (cairo_surface_t* p : dc->keptPages) cairo_surface_destroy(p);
  dc->keptPages.clear();
  // Finishing explicitly completes the file at this point, because for a single copy dc->surface
  // still holds a second reference to the same PDF surface.
  cairo_surface_finish(dc->pdf);
  cairo_surface_destroy(dc->pdf);
  dc->pdf = nullptr;
  cairo_surface_destroy(dc->surface);
  dc->surface = cairo_surface_reference(dummySurface());
  dc->vis = cairo_region_create();
  dcInvalidateClip(dc);
  dc->inDoc = false;
  dc->inPage = false;
}

int EndDoc(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  // A page left open is ended first, so that it is written out and, when collating, is among the
  // kept pages for the later copies.
  if (dc->inPage) EndPage(hdc);
  // Collated: the first copy went out page by page, the others follow whole.
  for (int copy = 1; copy < dc->copies; ++copy)
    for (cairo_surface_t* page : dc->keptPages) writeRecordedPage(dc, page);
  endPdf(dc);
  return 1;
}

int AbortDoc(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !dc->inDoc) return SP_ERROR;
  // The surface is finished before the file is removed, since finishing still writes to it. An
  // open page is not ended, as its output is being thrown away.
  endPdf(dc);
  fsUnlink(dc->output.c_str());
  return 1;
}
