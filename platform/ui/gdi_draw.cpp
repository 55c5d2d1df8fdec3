// Lines, shapes, fills and pixels. One-pixel lines are drawn the way GDI
// draws them (Bresenham, last pixel left out, with the mix mode) on
// pictures we can address; wide lines, curves and the printer go through
// cairo.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/ui/gdi_impl.h"

namespace tmui {

// Clip test for one device pixel. An empty region has zero-sized extents, so the first check
// already rejects every point.
static bool inClip(const cairo_region_t* clip, const cairo_rectangle_int_t& ext, int x, int y) {
  if (x < ext.x || y < ext.y || x >= ext.x + ext.width || y >= ext.y + ext.height) return false;
  // A region made of one rectangle is equal to its extents, so the point has already passed and
  // the slower lookup is skipped.
  if (cairo_region_num_rectangles(clip) == 1) return true;
  return cairo_region_contains_point(clip, x, y);
}

// Direct pixel access to a DC's surface for the length of a scope. The constructor flushes cairo
// so its pending drawing is in memory before we touch it; the destructor tells cairo that the
// pixels changed. The clip is borrowed from the DC and must not be destroyed or altered through
// this object.
struct RasterTarget {
  DcObj* dc;
  PixelBuf px;
  const cairo_region_t* clip;
  cairo_rectangle_int_t ext;
  bool dirty = false;
  explicit RasterTarget(DcObj* d) : dc(d) {
    if (d->cr) cairo_surface_flush(d->surface);
    px = pixelsOf(d->surface);
    clip = dcClip(d);
    cairo_region_get_extents(clip, &ext);
  }
  ~RasterTarget() {
    if (dirty) cairo_surface_mark_dirty(dc->surface);
  }
  // Takes device coordinates and returns null for a point outside the clip or the surface, so
  // callers must test the result. Handing out a pointer counts as a write and sets dirty; code
  // that just reads should index px itself.
  uint32_t* at(int x, int y) {
    if (!inClip(clip, ext, x, y)) return nullptr;
    // The clip is in device coordinates but the buffer is in surface coordinates, so the origin is
    // added after the clip test and the bounds are checked again.
    int sx = x + dc->originX, sy = y + dc->originY;
    if (sx < 0 || sy < 0 || sx >= px.width || sy >= px.height) return nullptr;
    dirty = true;
    return &px.at(sx, sy);
  }
};

// Pattern value of a brush at a device point (for raster operations).
static uint32_t patternPixel(DcObj* dc, BrushObj* b, int x, int y) {
  if (!b) return 0;
  // The system colour is looked up on each call rather than stored in the brush, so a change of
  // system colours shows at the next drawing.
  if (b->sysIndex >= 0) return pixelOf(dc, sysColor(b->sysIndex));
  switch (b->style) {
    case BS_SOLID: return pixelOf(dc, b->color);
    case BS_HATCHED: {
      // C++ remainders keep the sign of the dividend, hence the second step: a point 3 left of the
      // brush origin gives -3 % 8 = -3, then (-3 + 8) % 8 = 5, which keeps the hatch continuous
      // across the origin.
      int hx = ((x - dc->st.brushOrg.x) % 8 + 8) % 8, hy = ((y - dc->st.brushOrg.y) % 8 + 8) % 8;
      bool on = false;
      switch (b->hatch) {
        case HS_HORIZONTAL: on = hy == 4; break;
        case HS_VERTICAL: on = hx == 4; break;
        case HS_FDIAGONAL: on = hx == hy; break;
        case HS_BDIAGONAL: on = hx == 7 - hy; break;
        case HS_CROSS: on = hx == 4 || hy == 4; break;
        case HS_DIAGCROSS: on = hx == hy || hx == 7 - hy; break;
      }
      return on ? pixelOf(dc, b->color) : pixelOf(dc, dc->st.bkColor);
    }
    case BS_PATTERN: {
      PixelBuf p = pixelsOf(b->pattern);
      if (!p.data) return 0;
      int px = ((x - dc->st.brushOrg.x) % p.width + p.width) % p.width;
      int py = ((y - dc->st.brushOrg.y) % p.height + p.height) % p.height;
      // The top byte of an RGB24 pixel has no defined value, so it is masked off before the value
      // is compared or returned.
      uint32_t v = p.at(px, py) & 0xFFFFFF;
      // A monochrome pattern takes its colours from the DC at drawing time: white pixels become
      // the background colour and black ones the text colour.
      if (b->patternMono) return v ? pixelOf(dc, dc->st.bkColor) : pixelOf(dc, dc->st.textColor);
      return v;
    }
  }
  return 0;
}

// For a hatch or pattern brush this is just the pixel that falls on device point (0,0), not an
// average.
uint32_t brushSolidPixel(DcObj* dc, BrushObj* b) { return patternPixel(dc, b, 0, 0); }
uint32_t patternPixelAt(DcObj* dc, BrushObj* b, int x, int y) { return patternPixel(dc, b, x, y); }

// Solid and system-colour brushes become a plain cairo source; hatches and bitmaps are rendered
// into a tile with the DC's current colours. The source therefore has to be set again after a
// change of brush, brush origin, text or background colour, or background mode.
bool setBrushSource(DcObj* dc, cairo_t* cr, BrushObj* b) {
  if (!b || b->style == BS_NULL || b->style == BS_HOLLOW) return false;
  if (b->sysIndex >= 0 || b->style == BS_SOLID) {
    setSource(cr, patternPixel(dc, b, 0, 0));
    return true;
  }
  // Hatches and patterns: a small tile repeated from the brush origin.
  int tw = 8, th = 8;
  if (b->style == BS_PATTERN && b->pattern) {
    tw = cairo_image_surface_get_width(b->pattern);
    th = cairo_image_surface_get_height(b->pattern);
  }
  // Only a hatch drawn in TRANSPARENT mode needs alpha, to let what is underneath show between its
  // lines; the other tiles are opaque.
  bool transparentGaps = b->style == BS_HATCHED && dc->st.bkMode == TRANSPARENT;
  cairo_surface_t* tile = cairo_image_surface_create(
      transparentGaps ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, tw, th);
  PixelBuf t = pixelsOf(tile);
  uint32_t bg = pixelOf(dc, dc->st.bkColor);
  for (int y = 0; y < th; ++y)
    for (int x = 0; x < tw; ++x) {
      // patternPixel subtracts the brush origin, so adding it here cancels out and the tile starts
      // at the pattern's own (0,0). The matrix set below puts the origin back.
      uint32_t v = patternPixel(dc, b, x + dc->st.brushOrg.x, y + dc->st.brushOrg.y);
      if (transparentGaps) {
        bool gap = v == bg && pixelOf(dc, b->color) != bg;
        // A cairo ARGB32 pixel is premultiplied: 0 is fully transparent, and a hatch line needs
        // its alpha byte set to be seen at all.
        t.at(x, y) = gap ? 0 : (0xFF000000u | v);
      } else {
        t.at(x, y) = v;
      }
    }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t* pat = cairo_pattern_create_for_surface(tile);
  cairo_pattern_set_extend(pat, CAIRO_EXTEND_REPEAT);
  // Nearest filtering copies tile pixels as they are; smoothing would blur the hatch lines.
  cairo_pattern_set_filter(pat, CAIRO_FILTER_NEAREST);
  cairo_matrix_t m;
  // A pattern matrix maps from drawing space to the pattern, so the offset is negative. With a
  // brush origin of 3, device x = 3 reads tile column 0, and x = 2 reads column -1, which repeats
  // as column 7, the same answer patternPixel gives.
  cairo_matrix_init_translate(&m, -dc->st.brushOrg.x, -dc->st.brushOrg.y);
  cairo_pattern_set_matrix(pat, &m);
  cairo_set_source(cr, pat);
  // The context holds its own reference to the pattern, and the pattern one to the tile, so ours
  // can be dropped now.
  cairo_pattern_destroy(pat);
  cairo_surface_destroy(tile);
  return true;
}

// Fills a device rectangle, right and bottom excluded. Empty or reversed rectangles and null
// brushes draw nothing, and callers rely on this when they shrink a rectangle without checking it
// first.
void fillRectDevice(DcObj* dc, const RECT& r, BrushObj* b) {
  if (r.right <= r.left || r.bottom <= r.top) return;
  cairo_t* cr = dcCairo(dc);
  if (!setBrushSource(dc, cr, b)) return;
  // OVER is what lets the transparent gaps of a hatch tile leave the destination alone.
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_fill(cr);
  dcTouched(dc);
}

static void fillRegionDevice(DcObj* dc, const cairo_region_t* rgn, BrushObj* b) {
  cairo_t* cr = dcCairo(dc);
  if (!setBrushSource(dc, cr, b)) return;
  int n = cairo_region_num_rectangles(rgn);
  // The rectangles of a cairo region never overlap, so they can go into one path and be filled
  // together.
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(rgn, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_fill(cr);
  dcTouched(dc);
}

// Dash patterns of the styled cosmetic pens, in pixels (on, off, ...).
static const std::vector<int>& dashOf(int style) {
  // The lists are static because a reference to them is returned. Even positions are drawn lengths
  // and odd ones gaps; an empty list means an unbroken line.
  static const std::vector<int> none, dash{18, 6}, dot{3, 3}, dashdot{9, 6, 3, 6},
      dashdotdot{9, 3, 3, 3, 3, 3};
  switch (style) {
    case PS_DASH: return dash;
    case PS_DOT: return dot;
    case PS_DASHDOT: return dashdot;
    case PS_DASHDOTDOT: return dashdotdot;
  }
  return none;
}

// Distance walked along the dash pattern. One is shared by all segments of a figure, so the dashes
// run on round the corners instead of restarting at each point.
struct LineState {
  int dashPos = 0;
};

static int penDeviceWidth(DcObj* dc, PenObj* p) {
  // Pens of width 0 and 1 stay one pixel wide at every scale. Wider ones follow the horizontal
  // scale but never vanish: 3 at a scale of 0.5 rounds to 2, and 2 at 0.1 is raised from 0 to 1.
  if (p->width <= 1) return 1;
  return std::max(1, int(std::lround(p->width * std::fabs(scaleX(dc)))));
}

// A one-pixel line from (x0,y0) up to but not including (x1,y1).
static void bresenham(DcObj* dc, RasterTarget& t, PenObj* pen, int x0, int y0, int x1, int y1,
                      LineState& ls) {
  uint32_t color = pixelOf(dc, pen->color);
  uint32_t bk = pixelOf(dc, dc->st.bkColor);
  const std::vector<int>& dash = dashOf(pen->style);
  int period = 0;
  for (int d : dash) period += d;
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  // err holds the combined error of both axes, with dy kept negative, so one loop serves all
  // directions. From (0,0) to (3,1): dx = 3, dy = -1, err = 2, and the pixels set are (0,0), (1,0)
  // and (2,1); (3,1) is left out. A line whose ends coincide sets none.
  int err = dx + dy;
  int x = x0, y = y0;
  while (!(x == x1 && y == y1)) {
    bool on = true;
    if (period) {
      // Finds the dash element holding the current position. For {18, 6} the period is 24, and
      // position 20 lies past 18 but below 24, so it is in element 1, a gap.
      int pos = ls.dashPos % period, acc = 0;
      for (size_t i = 0; i < dash.size(); ++i) {
        acc += dash[i];
        if (pos < acc) {
          on = (i % 2) == 0;
          break;
        }
      }
      // The position advances for clipped pixels and gaps too, so the dashes of a partly repainted
      // line fall where they did before.
      ++ls.dashPos;
    }
    // In OPAQUE mode the gaps are drawn in the background colour, and they go through the mix mode
    // as well.
    if (on || dc->st.bkMode == OPAQUE) {
      if (uint32_t* p = t.at(x, y)) *p = rop2Apply(dc->st.rop2, on ? color : bk, *p);
    }
    int e2 = 2 * err;
    // Both tests use the same e2, taken before err changes, so one pass can step along both axes
    // and move diagonally.
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

// Device points of a poly-line; closes the figure when asked.
static void strokeDevice(DcObj* dc, const std::vector<POINT>& pts, bool closed) {
  PenObj* pen = gdiAs<PenObj>(dc->st.pen, OBJ_PEN);
  if (!pen || pen->style == PS_NULL || pts.size() < 2) return;
  int width = penDeviceWidth(dc, pen);
  // Width 1 on an addressable surface is drawn pixel by pixel, the path on which the mix mode
  // applies. Everything else is stroked by cairo.
  if (isRaster(dc) && width == 1) {
    RasterTarget t(dc);
    LineState ls;
    // Each segment leaves out its end point and the next one begins there, so a joint is drawn
    // once. With an inverting mix mode, drawing it twice would erase it.
    for (size_t i = 0; i + 1 < pts.size(); ++i)
      bresenham(dc, t, pen, pts[i].x, pts[i].y, pts[i + 1].x, pts[i + 1].y, ls);
    if (closed) bresenham(dc, t, pen, pts.back().x, pts.back().y, pts[0].x, pts[0].y, ls);
    dcTouched(dc);
    return;
  }
  cairo_t* cr = dcCairo(dc);
  // Width, caps, joins and dashes are set on the DC's own context, so they are saved and restored
  // to keep them out of later drawing.
  cairo_save(cr);
  setSource(cr, pixelOf(dc, pen->color));
  cairo_set_line_width(cr, width);
  cairo_set_line_cap(cr, width > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, width > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER);
  const std::vector<int>& dash = dashOf(pen->style);
  if (!dash.empty()) {
    std::vector<double> d(dash.begin(), dash.end());
    cairo_set_dash(cr, d.data(), int(d.size()), 0);
  }
  // Cairo's whole coordinates lie on pixel corners. Adding 0.5 centres the stroke on the pixel, so
  // a line of width 1 covers one pixel row instead of half of two.
  cairo_move_to(cr, pts[0].x + 0.5, pts[0].y + 0.5);
  for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x + 0.5, pts[i].y + 0.5);
  if (closed) cairo_close_path(cr);
  cairo_stroke(cr);
  cairo_restore(cr);
  dcTouched(dc);
}

static POINT toDevice(DcObj* dc, int x, int y) {
  return POINT{LONG(std::lround(lpToDpX(dc, x))), LONG(std::lround(lpToDpY(dc, y)))};
}

}  // namespace tmui

using namespace tmui;

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  // The position is kept in logical units and converted when a line is drawn, so a later change of
  // mapping also moves the point where that line starts.
  if (old) *old = dc->st.cp;
  dc->st.cp = POINT{x, y};
  return TRUE;
}

BOOL GetCurrentPositionEx(HDC hdc, LPPOINT p) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !p) return FALSE;
  *p = dc->st.cp;
  return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  std::vector<POINT> pts{toDevice(dc, dc->st.cp.x, dc->st.cp.y), toDevice(dc, x, y)};
  strokeDevice(dc, pts, false);
  // The position moves even when nothing was drawn, for instance with a null pen.
  dc->st.cp = POINT{x, y};
  return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !points || count < 2) return FALSE;
  std::vector<POINT> pts;
  pts.reserve(size_t(count));
  for (int i = 0; i < count; ++i) pts.push_back(toDevice(dc, points[i].x, points[i].y));
  strokeDevice(dc, pts, false);
  return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !points || count < 2) return FALSE;
  std::vector<POINT> pts;
  pts.reserve(size_t(count));
  for (int i = 0; i < count; ++i) pts.push_back(toDevice(dc, points[i].x, points[i].y));
  BrushObj* b = brushFrom(dc->st.brush);
  // Two points enclose no area, so they get the outline alone. The fill comes first so that the
  // outline lies on top of it.
  if (count >= 3 && b && b->style != BS_NULL) {
    // On a raster target the area is turned into a region of whole pixels, which keeps the edges
    // free of antialiasing; elsewhere cairo fills the exact path.
    if (isRaster(dc)) {
      if (cairo_region_t* rgn = regionFromPolygon(pts.data(), count, dc->st.polyFillMode)) {
        fillRegionDevice(dc, rgn, b);
        cairo_region_destroy(rgn);
      }
    } else {
      cairo_t* cr = dcCairo(dc);
      if (setBrushSource(dc, cr, b)) {
        cairo_set_fill_rule(cr, dc->st.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING
                                                                : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_move_to(cr, pts[0].x, pts[0].y);
        for (size_t i = 1; i < pts.size(); ++i) cairo_line_to(cr, pts[i].x, pts[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
        // Puts back cairo's winding rule or not, the context now has a fixed even-odd rule, so
        // code that shares it should set its own rule if it depends on one.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      }
    }
  }
  strokeDevice(dc, pts, true);
  return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  RECT d = lpToDpRect(dc, RECT{left, top, right, bottom});
  if (d.right - d.left < 1 || d.bottom - d.top < 1) return TRUE;
  PenObj* pen = gdiAs<PenObj>(dc->st.pen, OBJ_PEN);
  bool nullPen = !pen || pen->style == PS_NULL;
  int width = nullPen ? 0 : penDeviceWidth(dc, pen);
  BrushObj* b = brushFrom(dc->st.brush);
  // The right and bottom edges lie outside, as in GDI.
  if (nullPen) {
    // Without a pen the shape also loses the row and column the outline would have taken: edges 0
    // and 10 fill columns 0 to 8.
    fillRectDevice(dc, RECT{d.left, d.top, d.right - 1, d.bottom - 1}, b);
    return TRUE;
  }
  if (pen->style == PS_INSIDEFRAME && width > 1) {
    // An inside frame lies wholly within the rectangle, so it is built from four filled bars. A
    // stroke would be centred on the edge and spill half its width outside.
    fillRectDevice(dc, RECT{d.left + width, d.top + width, d.right - width, d.bottom - width}, b);
    // A temporary brush on the stack, never registered as a handle; fillRectDevice needs just the
    // pointer.
    BrushObj frame;
    frame.type = OBJ_BRUSH;
    frame.color = pen->color;
    fillRectDevice(dc, RECT{d.left, d.top, d.right, d.top + width}, &frame);
    fillRectDevice(dc, RECT{d.left, d.bottom - width, d.right, d.bottom}, &frame);
    fillRectDevice(dc, RECT{d.left, d.top, d.left + width, d.bottom}, &frame);
    fillRectDevice(dc, RECT{d.right - width, d.top, d.right, d.bottom}, &frame);
    return TRUE;
  }
  fillRectDevice(dc, RECT{d.left + 1, d.top + 1, d.right - 1, d.bottom - 1}, b);
  // The outline runs through the last pixels inside the rectangle. With edges 0 and 10 it uses
  // columns 0 and 9, around a fill of columns 1 to 8.
  std::vector<POINT> pts{{d.left, d.top}, {d.right - 1, d.top}, {d.right - 1, d.bottom - 1},
                         {d.left, d.bottom - 1}};
  strokeDevice(dc, pts, true);
  return TRUE;
}

static void ellipsePath(cairo_t* cr, double l, double t, double r, double b) {
  double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
  // Scaling by zero would put the cairo context into an error state, after which it draws nothing
  // more.
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  // The scale is undone before the caller strokes; otherwise the pen would be stretched along with
  // the circle. The path itself keeps its shape.
  cairo_restore(cr);
}

// Common body of Ellipse and RoundRect. rw and rh are the full width and height of the corner
// ellipse in logical units and are not used when ellipse is set.
static BOOL roundShape(HDC hdc, int left, int top, int right, int bottom, double rw, double rh,
                       bool ellipse) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  RECT d = lpToDpRect(dc, RECT{left, top, right, bottom});
  PenObj* pen = gdiAs<PenObj>(dc->st.pen, OBJ_PEN);
  BrushObj* b = brushFrom(dc->st.brush);
  cairo_t* cr = dcCairo(dc);
  auto path = [&](double inset) {
    // The box leaves out the right and bottom edges, as Rectangle does.
    double l = d.left + inset, t = d.top + inset, r = d.right - 1 - inset, bt = d.bottom - 1 - inset;
    if (r <= l || bt <= t) return;
    if (ellipse) {
      ellipsePath(cr, l, t, r, bt);
      return;
    }
    // Halved to get a radius and limited to half the box, so that opposite corners cannot overlap.
    // A corner width of 20 at scale 1.5 gives 15, but a box 24 wide caps it at 12.
    double ax = std::min(rw * std::fabs(scaleX(dc)) / 2, (r - l) / 2);
    double ay = std::min(rh * std::fabs(scaleY(dc)) / 2, (bt - t) / 2);
    cairo_new_sub_path(cr);
    cairo_save(cr);
    cairo_translate(cr, l + ax, t + ay);
    cairo_scale(cr, ax > 0 ? ax : 1, ay > 0 ? ay : 1);
    // Angles grow clockwise because y points down, so this quarter is the top left corner. Cairo
    // joins each following arc to the last with a straight line, and those lines form the sides.
    cairo_arc(cr, 0, 0, 1, M_PI, 1.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, r - ax, t + ay);
    cairo_scale(cr, ax > 0 ? ax : 1, ay > 0 ? ay : 1);
    cairo_arc(cr, 0, 0, 1, 1.5 * M_PI, 2 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, r - ax, bt - ay);
    cairo_scale(cr, ax > 0 ? ax : 1, ay > 0 ? ay : 1);
    cairo_arc(cr, 0, 0, 1, 0, 0.5 * M_PI);
    cairo_restore(cr);
    cairo_save(cr);
    cairo_translate(cr, l + ax, bt - ay);
    cairo_scale(cr, ax > 0 ? ax : 1, ay > 0 ? ay : 1);
    cairo_arc(cr, 0, 0, 1, 0.5 * M_PI, M_PI);
    cairo_restore(cr);
    cairo_close_path(cr);
  };
  if (setBrushSource(dc, cr, b)) {
    path(0);
    cairo_fill(cr);
  }
  if (pen && pen->style != PS_NULL) {
    int width = penDeviceWidth(dc, pen);
    setSource(cr, pixelOf(dc, pen->color));
    cairo_set_line_width(cr, width);
    // Moving the path in by half the pen width keeps the stroke inside the box. With edges 0 and
    // 11 and a pen of 2 the path runs from 1 to 9 and the ink covers 0 to 10.
    path(width / 2.0);
    cairo_stroke(cr);
  }
  dcTouched(dc);
  return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
  return roundShape(hdc, left, top, right, bottom, 0, 0, true);
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int w, int h) {
  return roundShape(hdc, left, top, right, bottom, w, h, false);
}

int FillRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DcObj* dc = dcFrom(hdc);
  BrushObj* b = brushFrom(brush);
  if (!dc || !rect || !b) return 0;
  fillRectDevice(dc, lpToDpRect(dc, *rect), b);
  return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush) {
  DcObj* dc = dcFrom(hdc);
  BrushObj* b = brushFrom(brush);
  if (!dc || !rect || !b) return 0;
  RECT d = lpToDpRect(dc, *rect);
  if (d.right <= d.left || d.bottom <= d.top) return 1;
  // The frame is one logical unit thick, scaled separately for each axis, and at least one pixel.
  int w = std::max(1, int(std::lround(std::fabs(scaleX(dc)))));
  int h = std::max(1, int(std::lround(std::fabs(scaleY(dc)))));
  fillRectDevice(dc, RECT{d.left, d.top, d.right, d.top + h}, b);
  fillRectDevice(dc, RECT{d.left, d.bottom - h, d.right, d.bottom}, b);
  // The side bars run between the top and bottom ones. In a very low rectangle they come out empty
  // or reversed, and fillRectDevice drops them.
  fillRectDevice(dc, RECT{d.left, d.top + h, d.left + w, d.bottom - h}, b);
  fillRectDevice(dc, RECT{d.right - w, d.top + h, d.right, d.bottom - h}, b);
  return 1;
}

// Applies a pixel operation over a device rectangle inside the clip.
template <class F>
static void rasterRect(DcObj* dc, RECT d, F f) {
  // The operation has to read the old pixels, so on a target we cannot address, nothing is drawn.
  if (!isRaster(dc)) return;
  RasterTarget t(dc);
  cairo_rectangle_int_t rc{d.left, d.top, d.right - d.left, d.bottom - d.top};
  if (rc.width <= 0 || rc.height <= 0) return;
  // The clip belongs to the DC, so the intersection is made on a copy.
  cairo_region_t* r = cairo_region_copy(t.clip);
  cairo_region_intersect_rectangle(r, &rc);
  int n = cairo_region_num_rectangles(r);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(r, i, &c);
    for (int y = c.y; y < c.y + c.height; ++y) {
      int sy = y + dc->originY;
      if (sy < 0 || sy >= t.px.height) continue;
      for (int x = c.x; x < c.x + c.width; ++x) {
        int sx = x + dc->originX;
        if (sx < 0 || sx >= t.px.width) continue;
        uint32_t& p = t.px.at(sx, sy);
        // f gets the device point, which patterns need for their alignment, and the old pixel
        // without its undefined top byte.
        p = f(x, y, p & 0xFFFFFF);
        t.dirty = true;
      }
    }
  }
  cairo_region_destroy(r);
  dcTouched(dc);
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect) return FALSE;
  rasterRect(dc, lpToDpRect(dc, *rect), [](int, int, uint32_t p) { return ~p & 0xFFFFFF; });
  return TRUE;
}

// Every other pixel of the frame inverted: drawn twice, it is gone.
BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect) return FALSE;
  RECT d = lpToDpRect(dc, *rect);
  if (d.right <= d.left || d.bottom <= d.top || !isRaster(dc)) return TRUE;
  RasterTarget t(dc);
  auto flip = [&](int x, int y) {
    // The choice depends on the device point, not on the corner of the rectangle, so a second call
    // with the same rectangle flips exactly the same pixels.
    if (((x + y) & 1) != 0) return;
    if (uint32_t* p = t.at(x, y)) *p = (~*p) & 0xFFFFFF;
  };
  for (int x = d.left; x < d.right; ++x) {
    flip(x, d.top);
    // In a frame one pixel high the top and bottom rows are the same; flipping both would undo the
    // first. The columns are guarded likewise below.
    if (d.bottom - 1 > d.top) flip(x, d.bottom - 1);
  }
  for (int y = d.top + 1; y < d.bottom - 1; ++y) {
    flip(d.left, y);
    if (d.right - 1 > d.left) flip(d.right - 1, y);
  }
  dcTouched(dc);
  return TRUE;
}

BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !rect) return FALSE;
  RECT r = *rect;
  // Segments are in logical units and converted one by one, so at larger scales the edges grow
  // thicker.
  auto line = [&](RECT seg, int color) {
    BrushObj b;
    b.type = OBJ_BRUSH;
    b.color = sysColor(color);
    fillRectDevice(dc, lpToDpRect(dc, seg), &b);
  };
  struct Pass {
    UINT bits;
    int tl, br;
  };
  // Outer edge first, then inner; colours as the 3-D look of Windows 95.
  Pass passes[2];
  int n = 0;
  UINT outer = edge & BDR_OUTER, inner = edge & BDR_INNER;
  bool mono = flags & BF_MONO, flat = flags & BF_FLAT;
  if (outer) {
    // BF_MONO takes precedence over BF_FLAT, and both over the raised or sunken look.
    if (mono)
      passes[n++] = {outer, COLOR_WINDOWFRAME, COLOR_WINDOWFRAME};
    else if (flat)
      passes[n++] = {outer, COLOR_BTNSHADOW, COLOR_BTNSHADOW};
    else if (outer & BDR_RAISEDOUTER)
      passes[n++] = {outer, COLOR_3DLIGHT, COLOR_3DDKSHADOW};
    else
      passes[n++] = {outer, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT};
  }
  if (inner) {
    if (mono)
      passes[n++] = {inner, COLOR_WINDOW, COLOR_WINDOW};
    else if (flat)
      passes[n++] = {inner, COLOR_BTNFACE, COLOR_BTNFACE};
    else if (inner & BDR_RAISEDINNER)
      passes[n++] = {inner, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW};
    else
      passes[n++] = {inner, COLOR_3DDKSHADOW, COLOR_3DLIGHT};
  }
  for (int i = 0; i < n; ++i) {
    if (r.right - r.left < 1 || r.bottom - r.top < 1) break;
    // Right and bottom are drawn after left and top, so they own the two corners they share with
    // them.
    if (flags & BF_LEFT) line(RECT{r.left, r.top, r.left + 1, r.bottom}, passes[i].tl);
    if (flags & BF_TOP) line(RECT{r.left, r.top, r.right, r.top + 1}, passes[i].tl);
    if (flags & BF_RIGHT) line(RECT{r.right - 1, r.top, r.right, r.bottom}, passes[i].br);
    if (flags & BF_BOTTOM) line(RECT{r.left, r.bottom - 1, r.right, r.bottom}, passes[i].br);
    // Only the sides that were drawn move in. With all four on a 10 by 10 rectangle, the outer
    // pass takes columns 0 and 9, the inner 1 and 8, and r ends as 2 to 8 for the middle and for
    // BF_ADJUST.
    if (flags & BF_LEFT) r.left++;
    if (flags & BF_TOP) r.top++;
    if (flags & BF_RIGHT) r.right--;
    if (flags & BF_BOTTOM) r.bottom--;
  }
  if (flags & BF_MIDDLE) line(r, mono ? COLOR_WINDOW : COLOR_BTNFACE);
  if (flags & BF_ADJUST) *rect = r;
  return TRUE;
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return CLR_INVALID;
  POINT d = toDevice(dc, x, y);
  uint32_t v = pixelOf(dc, color);
  if (isRaster(dc)) {
    RasterTarget t(dc);
    uint32_t* p = t.at(d.x, d.y);
    if (!p) return CLR_INVALID;
    *p = v;
  } else {
    cairo_t* cr = dcCairo(dc);
    setSource(cr, v);
    cairo_rectangle(cr, d.x, d.y, 1, 1);
    cairo_fill(cr);
  }
  dcTouched(dc);
  // Returns the colour as it was written, which can differ from the one asked for once pixelOf has
  // mapped it to the target.
  return colorOfPixel(v);
}

COLORREF GetPixel(HDC hdc, int x, int y) {
  DcObj* dc = dcFrom(hdc);
  if (!dc || !isRaster(dc)) return CLR_INVALID;
  POINT d = toDevice(dc, x, y);
  RasterTarget t(dc);
  // Repeats the tests of RasterTarget::at instead of calling it, because at() would mark the
  // surface as changed by a mere read.
  if (!inClip(t.clip, t.ext, d.x, d.y)) return CLR_INVALID;
  int sx = d.x + dc->originX, sy = d.y + dc->originY;
  if (sx < 0 || sy < 0 || sx >= t.px.width || sy >= t.px.height) return CLR_INVALID;
  return colorOfPixel(t.px.at(sx, sy) & 0xFFFFFF);
}

namespace tmui {
// Pattern-only raster operations over a device rectangle.
void patBltDevice(DcObj* dc, RECT d, DWORD rop) {
  BrushObj* b = brushFrom(dc->st.brush);
  // These three operations do not depend on the old pixels, so they are done as plain fills, which
  // also work where pixels cannot be addressed. The rest go through rasterRect.
  if (rop == PATCOPY) {
    fillRectDevice(dc, d, b);
    return;
  }
  if (rop == BLACKNESS || rop == WHITENESS) {
    BrushObj solid;
    solid.type = OBJ_BRUSH;
    solid.color = rop == BLACKNESS ? 0 : 0xFFFFFF;
    fillRectDevice(dc, d, &solid);
    return;
  }
  rasterRect(dc, d, [&](int x, int y, uint32_t p) {
    // There is no source picture, so 0 is passed for it; the pattern is sampled at the device
    // point to line up with brush fills.
    return rop3Apply(rop, 0, p, patternPixel(dc, b, x, y));
  });
}
}  // namespace tmui

BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  patBltDevice(dc, lpToDpRect(dc, RECT{x, y, x + w, y + h}), rop);
  return TRUE;
}

// --- regions drawn ------------------------------------------------------------------------------

static cairo_region_t* regionToDevice(DcObj* dc, const cairo_region_t* rgn) {
  cairo_region_t* out = cairo_region_create();
  int n = cairo_region_num_rectangles(rgn);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(rgn, i, &r);
    RECT d = lpToDpRect(dc, RECT{r.x, r.y, r.x + r.width, r.y + r.height});
    cairo_rectangle_int_t dr{d.left, d.top, d.right - d.left, d.bottom - d.top};
    // Rounding can make scaled rectangles overlap; the union merges them, so that InvertRgn flips
    // each pixel once.
    cairo_region_union_rectangle(out, &dr);
  }
  return out;
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush) {
  DcObj* dc = dcFrom(hdc);
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  BrushObj* b = brushFrom(brush);
  if (!dc || !r || !b) return FALSE;
  cairo_region_t* d = regionToDevice(dc, r->rgn);
  fillRegionDevice(dc, d, b);
  cairo_region_destroy(d);
  return TRUE;
}

BOOL PaintRgn(HDC hdc, HRGN rgn) {
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  return FillRgn(hdc, rgn, dc->st.brush);
}

BOOL FrameRgn(HDC hdc, HRGN rgn, HBRUSH brush, int w, int h) {
  DcObj* dc = dcFrom(hdc);
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  BrushObj* b = brushFrom(brush);
  if (!dc || !r || !b || w < 0 || h < 0) return FALSE;
  // The frame is the region less the region shrunk by (w, h) on every side.
  cairo_region_t* inner = cairo_region_copy(r->rgn);
  // A point stays in inner only if the region also holds the points w to its left and right and h
  // above and below. For columns 0 to 9 and w = 2, the shifted copies leave 2 to 7, so the frame
  // is 0, 1, 8 and 9. With w and h both 0 the frame is empty.
  for (auto [dx, dy] : {std::pair{w, 0}, std::pair{-w, 0}, std::pair{0, h}, std::pair{0, -h}}) {
    cairo_region_t* s = cairo_region_copy(r->rgn);
    cairo_region_translate(s, dx, dy);
    cairo_region_intersect(inner, s);
    cairo_region_destroy(s);
  }
  cairo_region_t* frame = cairo_region_copy(r->rgn);
  cairo_region_subtract(frame, inner);
  // The frame is worked out in logical units and mapped afterwards, so its thickness scales with
  // the drawing.
  cairo_region_t* d = regionToDevice(dc, frame);
  fillRegionDevice(dc, d, b);
  cairo_region_destroy(d);
  cairo_region_destroy(frame);
  cairo_region_destroy(inner);
  return TRUE;
}

BOOL InvertRgn(HDC hdc, HRGN rgn) {
  DcObj* dc = dcFrom(hdc);
  RegionObj* r = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!dc || !r) return FALSE;
  cairo_region_t* d = regionToDevice(dc, r->rgn);
  int n = cairo_region_num_rectangles(d);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t c;
    cairo_region_get_rectangle(d, i, &c);
    rasterRect(dc, RECT{c.x, c.y, c.x + c.width, c.y + c.height},
               [](int, int, uint32_t p) { return ~p & 0xFFFFFF; });
  }
  cairo_region_destroy(d);
  return TRUE;
}
