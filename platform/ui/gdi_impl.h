// Private state of the drawing half: GDI objects, device contexts, realized
// fonts. Only platform/ui's own sources include this.
#pragma once

#include <cairo.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/ui_impl.h"

namespace tmui {

constexpr uint32_t kGdiMagic = 0x47444930;  // "GDI0"
constexpr uint32_t kDcMagic = 0x44433030;   // "DC00"
// Largest bitmap side and pixel count we accept; beyond that creation fails
// cleanly instead of asking cairo for gigabytes.
constexpr int kMaxBitmapSide = 32767;
constexpr int64_t kMaxBitmapPixels = 64LL * 1024 * 1024;

struct GdiObj {
  uint32_t magic = kGdiMagic;
  int type = 0;
  bool stock = false;
  int selectCount = 0;
  virtual ~GdiObj() { magic = 0; }
};

struct PenObj : GdiObj {
  int style = PS_SOLID;
  int width = 0;
  COLORREF color = 0;
};

struct BitmapObj;

struct BrushObj : GdiObj {
  int style = BS_SOLID;
  COLORREF color = 0;
  int hatch = 0;
  int sysIndex = -1;                      // a system-colour brush follows SetSysColors
  cairo_surface_t* pattern = nullptr;     // copy of the pattern bitmap (RGB24)
  bool patternMono = false;
  ~BrushObj() override;
};

struct RealFont;

struct FontObj : GdiObj {
  LOGFONTA lf{};
  // The font last realized from lf and the scale it was realized at: text is
  // measured word by word, and building the cache key each time cost more
  // than the measuring. lf never changes after creation.
  std::atomic<RealFont*> real{nullptr};
};

struct DcObj;

struct BitmapObj : GdiObj {
  cairo_surface_t* surface = nullptr;  // RGB24 image; a monochrome bitmap holds only black and white
  int width = 0;
  int height = 0;
  bool mono = false;
  DcObj* selectedIn = nullptr;
  ~BitmapObj() override;
};

struct RegionObj : GdiObj {
  cairo_region_t* rgn = nullptr;
  ~RegionObj() override;
};

struct PaletteObj : GdiObj {
  std::vector<PALETTEENTRY> entries;
  bool realizedOnce = false;
};

GdiObj* gdiObj(HGDIOBJ h, int type = 0);  // validated, null for a bad handle
template <class T>
T* gdiAs(HGDIOBJ h, int type) {
  return static_cast<T*>(gdiObj(h, type));
}
HGDIOBJ registerGdi(GdiObj* o);

// Fonts realized at a pixel size: metrics and per-byte glyphs and advances.
struct RealFont {
  cairo_scaled_font_t* scaled = nullptr;
  double pixelSize = 0;
  int ascent = 0, descent = 0, height = 0;
  int internalLeading = 0, externalLeading = 0;
  int aveWidth = 0, maxWidth = 0;
  int weight = 400;
  bool italic = false, underline = false, strike = false;
  bool fixedPitch = false;
  BYTE pitchAndFamily = 0;
  unsigned long glyph[256] = {};
  int advance[256] = {};
  double underlinePos = 0, underlineThickness = 1;
  std::string face;  // the Windows face asked for, as GetTextFace reports
  double scale = 0;  // the device scale it was realized for
};

struct DcState {
  HPEN pen = nullptr;
  HBRUSH brush = nullptr;
  HFONT font = nullptr;
  HPALETTE palette = nullptr;
  HBITMAP bitmap = nullptr;
  COLORREF textColor = 0;
  COLORREF bkColor = 0xFFFFFF;
  int bkMode = OPAQUE;
  int rop2 = R2_COPYPEN;
  int stretchMode = BLACKONWHITE;
  int polyFillMode = ALTERNATE;
  int mapMode = MM_TEXT;
  UINT textAlign = 0;
  POINT cp{};
  POINT winOrg{}, viewOrg{}, brushOrg{};
  SIZE winExt{1, 1}, viewExt{1, 1};
  cairo_region_t* clip = nullptr;  // application clip, device coordinates
};

struct DcObj {
  uint32_t magic = kDcMagic;
  enum Kind { Window, Memory, Printer, Info } kind = Window;
  HWND hwnd = nullptr;
  bool paintDc = false;
  cairo_surface_t* surface = nullptr;  // target (referenced)
  int originX = 0, originY = 0;        // device (0,0) within the surface
  int devW = 0, devH = 0;              // extent of the device space
  cairo_region_t* vis = nullptr;       // what the system lets it draw on, device coordinates
  DcState st;
  std::vector<DcState> saved;
  cairo_t* cr = nullptr;
  bool clipDirty = true;
  cairo_region_t* effClip = nullptr;  // vis ∩ clip, cached
  // printer
  std::string output;
  std::string docName;
  bool inDoc = false, inPage = false, pageHasInk = false;
  int dpi = 96;
  int physW = 0, physH = 0, offX = 0, offY = 0;
  // The printer makes the copies: with more than one, each page is recorded
  // (surface) and written to the file (pdf) that many times, at once or,
  // collated, the kept pages again at the end of the document.
  int copies = 1;
  bool collate = false;
  cairo_surface_t* pdf = nullptr;
  std::vector<cairo_surface_t*> keptPages;
  ~DcObj();
};

DcObj* dcFrom(HDC h);
HDC newWindowDc(Wnd* w, bool client, const cairo_region_t* limit);
void releaseWindowDc(HDC h);

bool isRaster(DcObj* dc);  // an image surface we can address pixel by pixel
bool targetIsMono(DcObj* dc);
cairo_t* dcCairo(DcObj* dc);  // with the clip applied
const cairo_region_t* dcClip(DcObj* dc);  // effective clip in device coordinates
void dcInvalidateClip(DcObj* dc);
void dcTouched(DcObj* dc);  // after drawing: flush to the display later

// Colours: COLORREF to a pixel value 0x00RRGGBB, with palette indexes and
// the monochrome mapping of the target applied.
uint32_t pixelOf(DcObj* dc, COLORREF c);
inline COLORREF colorOfPixel(uint32_t p) {
  return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
}
void setSource(cairo_t* cr, uint32_t pixel);

// Coordinates.
double lpToDpX(DcObj* dc, double x);
double lpToDpY(DcObj* dc, double y);
double scaleX(DcObj* dc);
double scaleY(DcObj* dc);
RECT lpToDpRect(DcObj* dc, const RECT& r);  // normalized

// Fonts.
RealFont* realizeFont(DcObj* dc);
RealFont* realizeLogFont(const LOGFONTA& lf, double pixelScale);
HFONT stockFont(int index);

// Brushes: sets cr's source to the brush; false for a null brush.
bool setBrushSource(DcObj* dc, cairo_t* cr, BrushObj* b);
BrushObj* brushFrom(HBRUSH h);  // system-colour indexes (COLOR_x + 1) accepted
uint32_t brushSolidPixel(DcObj* dc, BrushObj* b);
uint32_t patternPixelAt(DcObj* dc, BrushObj* b, int x, int y);  // device point
void patBltDevice(DcObj* dc, RECT d, DWORD rop);

// Regions.
cairo_region_t* regionFromPolygon(const POINT* pts, int n, int fillMode);
int regionComplexity(const cairo_region_t* r);

// Raster access.
struct PixelBuf {
  uint8_t* data = nullptr;
  int stride = 0;
  int width = 0, height = 0;
  uint32_t& at(int x, int y) { return *reinterpret_cast<uint32_t*>(data + y * stride + x * 4); }
};
PixelBuf pixelsOf(cairo_surface_t* s);  // flushes first
// A new RGB24 image surface, its pixels zero. A large one's pages are all
// mapped in one call: a fault per page, which a virtual machine makes
// costly, took longer than filling them.
cairo_surface_t* newImageSurface(int width, int height);
uint32_t rop2Apply(int rop2, uint32_t pen, uint32_t dst);
uint32_t rop3Apply(DWORD rop, uint32_t src, uint32_t dst, uint32_t pat);

// The system colours' palette: the 20 static entries.
const PALETTEENTRY* defaultPaletteEntries();
HPALETTE defaultPalette();

// Bitmaps
BitmapObj* newBitmap(int w, int h, bool mono);

// Shared helpers of the drawing files.
void fillRectDevice(DcObj* dc, const RECT& r, BrushObj* b);
void drawTextRun(DcObj* dc, RealFont* f, double x, double baseline, const char* text, int n,
                 const int* dx, uint32_t color);
int textWidth(RealFont* f, const char* text, int n);

}  // namespace tmui
