// Painting bookkeeping: update regions, WM_PAINT when nothing else waits,
// BeginPaint/EndPaint with WM_NCPAINT and WM_ERASEBKGND, window DCs,
// scrolling, the backing surfaces of top-level windows, and pictures of them.
#include <algorithm>
#include <cstring>

#include "platform/base/fsname.h"
#include "platform/ui/ctl_impl.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/menu_impl.h"
#include "platform/ui/ui_impl.h"

namespace tmui {

// Keeps track of what each window still has to repaint and turns that into paint messages.
// Invalidation adds to the update regions of a window and its children, while validation and
// BeginPaint take away. After such a change notePaintState must run, because it keeps the window's
// queue flag and the shared paintPending count in step, and findPaintWindow picks the next window
// from these. UpdateWindow and RedrawWindow can send the messages at once instead. The pixels sit
// in one backing surface per top-level window, which scrolling moves in place and the picture
// functions read. A message handler may destroy its window, so code that still needs the window
// after sending looks its handle up again.
static cairo_rectangle_int_t clientBox(Wnd* w) {
  RECT c = clientRectScreen(w);
  return cairo_rectangle_int_t{0, 0, int(c.right - c.left), int(c.bottom - c.top)};
}

// Call this after changing update, internalPaint or ncPaintPending. The count moves only when the
// window enters or leaves the queue, so repeated calls are harmless and paintPending equals the
// number of windows with inPaintQueue set. Only entering the queue wakes it through queueChanged.
void notePaintState(Wnd* w) {
  Ui& u = ui();
  bool needs = w->update != nullptr || w->internalPaint || w->ncPaintPending;
  if (needs == w->inPaintQueue) return;
  w->inPaintQueue = needs;
  u.paintPending += needs ? 1 : -1;
  if (needs) queueChanged();
}

// Leaves the queue flag alone, so callers follow with notePaintState. The erase flag goes too,
// since it has a meaning only together with an update region.
void clearUpdate(Wnd* w) {
  if (w->update) {
    cairo_region_destroy(w->update);
    w->update = nullptr;
  }
  w->erasePending = false;
}

void markDisplayDirty(Wnd* w) {
  if (Wnd* top = topLevelOf(w)) top->displayDirty = true;
}

// A nonzero inset on some side means that the client area is smaller than the window, so there is
// a border, caption or bar to paint with WM_NCPAINT.
static bool hasFrame(Wnd* w) {
  return w->inset.left || w->inset.top || w->inset.right || w->inset.bottom;
}

// The children under r (w's client coordinates), frames too: w draws over
// them unless it clips them out (through: whether it does or not).
static void invalidateChildrenUnder(Wnd* w, const cairo_region_t* r, bool erase, bool through = false) {
  if ((w->style & WS_CLIPCHILDREN) && !through) return;
  for (Wnd* k : w->children) {
    if (!(k->style & WS_VISIBLE)) continue;
    cairo_rectangle_int_t kr{int(k->rect.left), int(k->rect.top), int(k->rect.right - k->rect.left),
                             int(k->rect.bottom - k->rect.top)};
    // Each child gets its own copy, because the intersection and the translation below change the
    // region in place and r is needed again for the next sibling.
    cairo_region_t* sub = cairo_region_copy(r);
    cairo_region_intersect_rectangle(sub, &kr);
    if (!cairo_region_is_empty(sub)) {
      if (hasFrame(k)) {
        k->ncPaintPending = true;
        notePaintState(k);
      }
      // Goes from the parent's client coordinates to the child's. With the child's left at 10 and
      // a left inset of 2, x = 15 in the parent becomes x = 3 in the child.
      cairo_region_translate(sub, -int(k->rect.left + k->inset.left), -int(k->rect.top + k->inset.top));
      if (through)
        invalidateThrough(k, sub, erase);
      else
        invalidate(k, sub, erase, true);
    }
    cairo_region_destroy(sub);
  }
}

// The region is in client coordinates and stays the caller's, since the clipping is done on a
// copy. Hidden windows collect nothing. The erase flag only accumulates: a later call without
// erase does not cancel an earlier one that asked for it.
void invalidate(Wnd* w, const cairo_region_t* rgn, bool erase, bool children) {
  if (!isVisible(w)) return;
  cairo_rectangle_int_t box = clientBox(w);
  cairo_region_t* r = cairo_region_copy(rgn);
  cairo_region_intersect_rectangle(r, &box);
  if (!cairo_region_is_empty(r)) {
    if (!w->update) w->update = cairo_region_create();
    cairo_region_union(w->update, r);
    if (erase) w->erasePending = true;
    notePaintState(w);
  }
  if (children) invalidateChildrenUnder(w, r, erase);
  cairo_region_destroy(r);
}

void invalidateThrough(Wnd* w, const cairo_region_t* rgn, bool erase) {
  if (!isVisible(w)) return;
  // Children are left out here because invalidate would stop at WS_CLIPCHILDREN; the call below
  // reaches them whatever the style, and does so at every level.
  invalidate(w, rgn, erase, false);
  cairo_rectangle_int_t box = clientBox(w);
  cairo_region_t* r = cairo_region_copy(rgn);
  cairo_region_intersect_rectangle(r, &box);
  invalidateChildrenUnder(w, r, erase, true);
  cairo_region_destroy(r);
}

// Marks the whole client area, the frame and all visible descendants, without regard to
// WS_CLIPCHILDREN.
void invalidateAll(Wnd* w, bool erase) {
  if (!isVisible(w)) return;
  cairo_rectangle_int_t box = clientBox(w);
  cairo_region_t* r = cairo_region_create_rectangle(&box);
  invalidate(w, r, erase, false);
  cairo_region_destroy(r);
  if (hasFrame(w)) w->ncPaintPending = true;
  // invalidate has already noted the state, but the frame flag was set after that, and with an
  // empty client area it may be the only reason to queue the window.
  notePaintState(w);
  for (Wnd* k : w->children)
    if (k->style & WS_VISIBLE) invalidateAll(k, erase);
}

// A null region validates everything. A pending frame paint or internal paint is not touched, so
// the window may stay queued afterwards.
void validate(Wnd* w, const cairo_region_t* rgn) {
  if (!w->update) return;
  if (!rgn) {
    clearUpdate(w);
  } else {
    cairo_region_subtract(w->update, rgn);
    // notePaintState tests only whether update is null, so an emptied region has to be freed or
    // the window would stay queued with nothing to paint.
    if (cairo_region_is_empty(w->update)) clearUpdate(w);
  }
  notePaintState(w);
}

// Looks at a window before its children, so parents paint first, and skips the whole subtree of a
// hidden window even if something in it is queued.
static Wnd* findPaintIn(Wnd* w) {
  if (!(w->style & WS_VISIBLE)) return nullptr;
  if (w->inPaintQueue) return w;
  for (Wnd* k : w->children)
    if (Wnd* f = findPaintIn(k)) return f;
  return nullptr;
}

Wnd* findPaintWindow(HWND filter) {
  Ui& u = ui();
  // The count saves walking the window tree when nothing is queued. It also includes queued
  // windows that are hidden, so a positive count does not promise that a window is found.
  if (u.paintPending <= 0) return nullptr;
  if (filter) {
    Wnd* w = W(filter);
    // With a filter only that very window qualifies; its children are not searched.
    return w && w->inPaintQueue && isVisible(w) ? w : nullptr;
  }
  for (Wnd* t : u.topLevels)
    if (Wnd* f = findPaintIn(t)) return f;
  return nullptr;
}

// Top-level backing surfaces are capped; a larger window shows its top-left.
static constexpr int kMaxBacking = 4096;

// Makes the surface match the window's size, between 1 and 4096 pixels each way: a window 5000
// wide gets 4096, an empty one gets 1. If the new surface can't be made the old one stays, and
// there may be none at all, so callers must test backing.surface.
void ensureBacking(Wnd* top) {
  int w = std::clamp<int>(int(top->rect.right - top->rect.left), 1, kMaxBacking);
  int h = std::clamp<int>(int(top->rect.bottom - top->rect.top), 1, kMaxBacking);
  Backing& b = top->backing;
  if (b.surface && b.width == w && b.height == h) return;
  cairo_surface_t* s = newImageSurface(w, h);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return;
  }
  cairo_t* cr = cairo_create(s);
  // White first, then the old picture at the top left: a grown window shows white in the new area
  // until it is painted, and a shrunk one is simply cut off.
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  if (b.surface) {
    cairo_set_source_surface(cr, b.surface, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(b.surface);
  }
  cairo_destroy(cr);
  b.surface = s;
  b.width = w;
  b.height = h;
}

static void fillRectPixel(HDC hdc, RECT r, int sysColor) {
  FillRect(hdc, &r, GetSysColorBrush(sysColor));
}

static void drawScrollBar(HDC hdc, RECT r, bool vertical, const ScrollBarState& s) {
  fillRectPixel(hdc, r, COLOR_SCROLLBAR);
  int len = vertical ? r.bottom - r.top : r.right - r.left;
  int thick = vertical ? r.right - r.left : r.bottom - r.top;
  // Half the length is the limit, so that the two arrow buttons never overlap on a short bar: a
  // bar 20 long and 16 thick gets two buttons of 10.
  int arrow = std::min(thick, len / 2);
  RECT a1 = r, a2 = r;
  if (vertical) {
    a1.bottom = r.top + arrow;
    a2.top = r.bottom - arrow;
  } else {
    a1.right = r.left + arrow;
    a2.left = r.right - arrow;
  }
  for (RECT* a : {&a1, &a2}) {
    fillRectPixel(hdc, *a, COLOR_BTNFACE);
    RECT e = *a;
    DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT);
  }
  // Small arrow glyphs.
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(s.disabled ? GRAY_BRUSH : BLACK_BRUSH));
  // Builds the triangle from four strips one pixel thick, 1, 3, 5 and 7 pixels long. For up and
  // left the shortest comes first, for down and right the longest.
  auto tri = [&](RECT a, int dir) {
    int cx = (a.left + a.right) / 2, cy = (a.top + a.bottom) / 2;
    for (int i = 0; i < 4; ++i) {
      RECT line;
      if (dir == 0) line = RECT{cx - i, cy - 2 + i, cx + i + 1, cy - 1 + i};        // up
      else if (dir == 1) line = RECT{cx - 3 + i, cy - 1 + i, cx + 4 - i, cy + i};  // down
      else if (dir == 2) line = RECT{cx - 2 + i, cy - i, cx - 1 + i, cy + i + 1};  // left
      else line = RECT{cx - 1 + i, cy - 3 + i, cx + i, cy + 4 - i};                 // right
      FillRect(hdc, &line, black);
    }
  };
  tri(a1, vertical ? 0 : 2);
  tri(a2, vertical ? 1 : 3);
  // The thumb where a click finds it (the same geometry as the control's).
  ScrollGeometry g = scrollGeometry(len, thick, s.minPos, s.maxPos, s.page, s.pos);
  // A zero thumbLen means there is no thumb to draw. thumbStart counts from the outer end of the
  // bar, not from the inner edge of the arrow button.
  if (g.thumbLen && !s.disabled) {
    RECT t = r;
    if (vertical) {
      t.top = r.top + g.thumbStart;
      t.bottom = t.top + g.thumbLen;
    } else {
      t.left = r.left + g.thumbStart;
      t.right = t.left + g.thumbLen;
    }
    fillRectPixel(hdc, t, COLOR_BTNFACE);
    DrawEdge(hdc, &t, EDGE_RAISED, BF_RECT);
  }
}

// Works from the outside in. r starts as the whole window with its corner at 0,0, and each layer
// (frame, caption, menu bar, edge) shrinks it for the next, so the order of the blocks decides
// where everything lands. The insets used elsewhere have to agree with these thicknesses.
void defaultNcPaint(Wnd* w, HDC hdc) {
  Ui& u = ui();
  RECT r{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  DWORD style = w->style, ex = w->exStyle;
  if (style & WS_THICKFRAME || style & WS_DLGFRAME || ex & WS_EX_DLGMODALFRAME) {
    int frame = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME)
                                        : GetSystemMetrics(SM_CXDLGFRAME);
    RECT e = r;
    DrawEdge(hdc, &e, EDGE_RAISED, BF_RECT | BF_ADJUST);
    // The raised edge has already used two pixels, so only the rest of the frame is filled, one
    // ring at a time: a frame of 4 gets two rings.
    for (int i = 2; i < frame; ++i) {
      FrameRect(hdc, &e, GetSysColorBrush(COLOR_BTNFACE));
      InflateRect(&e, -1, -1);
    }
    r = e;
  } else if (style & WS_BORDER) {
    FrameRect(hdc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
    InflateRect(&r, -1, -1);
  }
  // WS_CAPTION is made of two bits, WS_BORDER and WS_DLGFRAME, so both must be set; a plain bit
  // test would also give bordered windows a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    int ch = (ex & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION)
                                     : GetSystemMetrics(SM_CYCAPTION);
    RECT cap{r.left, r.top, r.right, r.top + ch - 1};
    // A child with a caption (an MDI child) is active only as its parent
    // told it; a top-level window when it is the active window.
    bool active = w->parent ? w->captionActive : w->handle == u.active;
    fillRectPixel(hdc, cap, active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
    RECT line{r.left, r.top + ch - 1, r.right, r.top + ch};
    fillRectPixel(hdc, line, COLOR_BTNFACE);
    LOGFONTA lf{};
    lf.lfHeight = -11;
    lf.lfWeight = FW_BOLD;
    strcpy(lf.lfFaceName, "MS Sans Serif");
    HFONT f = CreateFontIndirectA(&lf);
    HGDIOBJ old = SelectObject(hdc, f);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
    RECT tr = cap;
    tr.left += 4;
    // The title stops short of the caption's buttons.
    for (int hit : {HTSYSMENU, HTMINBUTTON, HTMAXBUTTON, HTCLOSE}) {
      RECT b;
      if (!captionButtonRect(w, hit, &b)) continue;
      if (hit == HTSYSMENU)
        tr.left = b.right + 2;
      else
        tr.right = std::min(tr.right, b.left - 2);
    }
    DrawTextA(hdc, w->text.c_str(), int(w->text.size()), &tr,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    // The font must be out of the DC before it is deleted.
    SelectObject(hdc, old);
    DeleteObject(f);
    drawCaptionButtons(w, hdc, 0);
    r.top += ch;
  }
  // For a window without a parent, id stands for its menu; for a child it has another use, hence
  // the test for parent.
  if (!w->parent && w->id) {
    int mh = menuBarRows(w, w->rect.right - w->rect.left) * GetSystemMetrics(SM_CYMENU);
    RECT mb{r.left, r.top, r.right, r.top + mh};
    fillRectPixel(hdc, mb, COLOR_MENU);
    drawMenuBar(w, hdc, mb);
    r.top += mh;
  }
  if (ex & WS_EX_CLIENTEDGE) {
    RECT e = r;
    // With both edge styles the thin outer edge is drawn first and BF_ADJUST shrinks e, so the
    // sunken edge falls just inside it.
    if (ex & WS_EX_STATICEDGE) {
      DrawEdge(hdc, &e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    }
    DrawEdge(hdc, &e, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
    r = e;
  } else if (ex & WS_EX_STATICEDGE) {
    RECT e = r;
    DrawEdge(hdc, &e, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
    r = e;
  }
  bool vs = (style & WS_VSCROLL) && w->vscroll.shown;
  bool hs = (style & WS_HSCROLL) && w->hscroll.shown;
  int sx = GetSystemMetrics(SM_CXVSCROLL), sy = GetSystemMetrics(SM_CYHSCROLL);
  // When both bars show, each stops short of the other, and the square left over in the corner is
  // filled separately below.
  if (vs) drawScrollBar(hdc, RECT{r.right - sx, r.top, r.right, r.bottom - (hs ? sy : 0)}, true, w->vscroll);
  if (hs) drawScrollBar(hdc, RECT{r.left, r.bottom - sy, r.right - (vs ? sx : 0), r.bottom}, false, w->hscroll);
  if (vs && hs) fillRectPixel(hdc, RECT{r.right - sx, r.bottom - sy, r.right, r.bottom}, COLOR_BTNFACE);
}

}  // namespace tmui

using namespace tmui;

// Accepts a rectangle with swapped sides: left 50 and right 10 become x = 10 with a width of 40. A
// null rectangle stands for the whole client area. The caller must destroy the region.
static cairo_region_t* regionOfRect(Wnd* w, const RECT* rect) {
  cairo_rectangle_int_t box;
  if (rect) {
    RECT r = *rect;
    if (r.right < r.left) std::swap(r.left, r.right);
    if (r.bottom < r.top) std::swap(r.top, r.bottom);
    box = cairo_rectangle_int_t{int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
  } else {
    RECT c = clientRectScreen(w);
    box = cairo_rectangle_int_t{0, 0, int(c.right - c.left), int(c.bottom - c.top)};
  }
  return cairo_region_create_rectangle(&box);
}

static void invalidateDesktop(bool erase) {
  for (Wnd* t : ui().topLevels) invalidateAll(t, erase);
}

// A null window means every top-level window with its frames and descendants, and the rectangle is
// then ignored.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
  if (!hwnd) {
    invalidateDesktop(erase);
    return TRUE;
  }
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  cairo_region_t* r = regionOfRect(w, rect);
  invalidate(w, r, erase, true);
  cairo_region_destroy(r);
  return TRUE;
}

BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  if (!rgn) return InvalidateRect(hwnd, nullptr, erase);
  RegionObj* ro = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!ro) return FALSE;
  invalidate(w, ro->rgn, erase, true);
  return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  if (!rect) {
    validate(w, nullptr);
    // validate does not touch internalPaint, so a full validation clears it here and notes the
    // state a second time. Validating just a part leaves it set.
    w->internalPaint = false;
    notePaintState(w);
    return TRUE;
  }
  cairo_region_t* r = regionOfRect(w, rect);
  validate(w, r);
  cairo_region_destroy(r);
  return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  if (!rgn) return ValidateRect(hwnd, nullptr);
  RegionObj* ro = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!ro) return FALSE;
  validate(w, ro->rgn);
  return TRUE;
}

// Only reports; the update region stays pending. A null rect is allowed for a caller that merely
// wants to know whether there is anything to paint.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  if (!w->update) {
    if (rect) SetRectEmpty(rect);
    return FALSE;
  }
  cairo_rectangle_int_t e;
  cairo_region_get_extents(w->update, &e);
  if (rect) *rect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  return TRUE;
}

int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL) {
  Wnd* w = W(hwnd);
  RegionObj* ro = gdiAs<RegionObj>(rgn, OBJ_REGION);
  if (!w || !ro) return ERROR;
  // Both handles are checked before this, so a failed call leaves the caller's region as it was.
  // The new content is a copy, because the window goes on changing its own.
  cairo_region_destroy(ro->rgn);
  ro->rgn = w->update ? cairo_region_copy(w->update) : cairo_region_create();
  return regionComplexity(ro->rgn);
}

HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Wnd* w = W(hwnd);
  if (!w || !ps) return nullptr;
  if (w->ncPaintPending) {
    // Cleared before sending, so that a frame paint asked for by the handler is kept as a new
    // request.
    w->ncPaintPending = false;
    notePaintState(w);
    sendTo(w, WM_NCPAINT, 1, 0);
    if (!(w = W(hwnd))) return nullptr;
  }
  // The copy becomes the clip of the paint DC and the source of rcPaint. The window's own region
  // is emptied before the painting begins, so whatever is invalidated during it counts as new and
  // brings another WM_PAINT.
  cairo_region_t* upd = w->update ? cairo_region_copy(w->update) : cairo_region_create();
  bool erase = w->erasePending;
  clearUpdate(w);
  w->internalPaint = false;
  notePaintState(w);
  // A child that painted before its parent (an UpdateWindow of its own)
  // would be covered now and stay so: it paints again after.
  invalidateChildrenUnder(w, upd, erase);
  HDC hdc = newWindowDc(w, true, upd);
  memset(ps, 0, sizeof *ps);
  ps->hdc = hdc;
  cairo_rectangle_int_t e;
  cairo_region_get_extents(upd, &e);
  ps->rcPaint = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  cairo_region_destroy(upd);
  if (DcObj* dc = dcFrom(hdc)) dc->paintDc = true;
  if (erase) {
    LRESULT r = sendTo(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    // A handler that returns 0 did not erase, and fErase tells the painter to do it.
    ps->fErase = r == 0;
  }
  return hdc;
}

// The update region was already emptied by BeginPaint, so only the DC is left to give back.
BOOL EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  releaseWindowDc(ps->hdc);
  return TRUE;
}

// Sends WM_PAINT directly, to the window first and then down through its children, without waiting
// for the queue to run dry.
BOOL UpdateWindow(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  if (isVisible(w) && w->inPaintQueue) {
    sendTo(w, WM_PAINT, 0, 0);
    if (!(w = W(hwnd))) return TRUE;
  }
  // Handles are collected first because a child's paint handler may create or destroy siblings. A
  // handle that has died meanwhile is turned away by the lookup in the recursive call.
  std::vector<HWND> kids;
  for (Wnd* k : w->children) kids.push_back(k->handle);
  for (HWND k : kids) UpdateWindow(k);
  return TRUE;
}

static void eraseNow(Wnd* w, bool children) {
  HWND h = w->handle;
  if (w->ncPaintPending && isVisible(w)) {
    w->ncPaintPending = false;
    notePaintState(w);
    sendTo(w, WM_NCPAINT, 1, 0);
    if (!(w = W(h))) return;
  }
  if (w->erasePending && w->update && isVisible(w)) {
    // Only the erase flag is cleared. The update region stays, so WM_PAINT still follows, but
    // BeginPaint will not erase a second time.
    w->erasePending = false;
    HDC hdc = newWindowDc(w, true, w->update);
    sendTo(w, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0);
    releaseWindowDc(hdc);
    if (!(w = W(h))) return;
  }
  if (children) {
    std::vector<HWND> kids;
    for (Wnd* k : w->children) kids.push_back(k->handle);
    for (HWND k : kids)
      if (Wnd* kw = W(k)) eraseNow(kw, true);
  }
}

// The flags are applied in a fixed order: invalidate, internal paint, validate, no erase. Then the
// state is noted once for all of them, and only after that can painting or erasing start, since it
// relies on the queue flag.
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags) {
  if (!hwnd) {
    if (flags & RDW_INVALIDATE) invalidateDesktop(flags & RDW_ERASE);
    return TRUE;
  }
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  // RDW_ALLCHILDREN wins over RDW_NOCHILDREN. With neither, children take part unless the window
  // clips them out.
  bool children = (flags & RDW_ALLCHILDREN) ||
                  (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
  cairo_region_t* r;
  if (rgn) {
    RegionObj* ro = gdiAs<RegionObj>(rgn, OBJ_REGION);
    // A handle that is not a region falls back to the whole client area.
    r = ro ? cairo_region_copy(ro->rgn) : regionOfRect(w, nullptr);
  } else {
    r = regionOfRect(w, rect);
  }
  if (flags & RDW_INVALIDATE) {
    if (flags & RDW_ALLCHILDREN) {
      invalidateThrough(w, r, flags & RDW_ERASE);
    } else {
      invalidate(w, r, flags & RDW_ERASE, children);
    }
    if ((flags & RDW_FRAME) && isVisible(w)) w->ncPaintPending = true;
  }
  if (flags & RDW_INTERNALPAINT) w->internalPaint = true;
  if (flags & RDW_VALIDATE) {
    validate(w, rect || rgn ? r : nullptr);
    if (flags & RDW_NOFRAME) w->ncPaintPending = false;
    if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
  }
  if (flags & RDW_NOERASE) w->erasePending = false;
  notePaintState(w);
  cairo_region_destroy(r);
  // Updating wins over erasing when both are asked for, as BeginPaint does the erasing itself.
  if (flags & RDW_UPDATENOW) {
    if (children)
      UpdateWindow(hwnd);
    else if (isVisible(w) && w->inPaintQueue)
      sendTo(w, WM_PAINT, 0, 0);
  } else if (flags & RDW_ERASENOW) {
    eraseNow(w, children);
  }
  return TRUE;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect,
                   HRGN updateRgn, LPRECT updateRect, UINT flags) {
  Wnd* w = W(hwnd);
  if (!w) return ERROR;
  RECT client;
  GetClientRect(hwnd, &client);
  RECT src = client, clip = client;
  if (scrollRect) IntersectRect(&src, scrollRect, &client);
  if (clipRect) IntersectRect(&clip, clipRect, &client);
  RECT moved = src;
  OffsetRect(&moved, dx, dy);
  RECT dst;
  IntersectRect(&dst, &moved, &clip);
  // Collects what has to be repainted: the visible source minus where it lands. In a client area
  // 100 high scrolled by dy = -10, rows 0 to 90 are covered by moved pixels and rows 90 to 100
  // remain uncovered.
  cairo_region_t* uncovered = cairo_region_create();
  {
    RECT sc;
    if (IntersectRect(&sc, &src, &clip)) {
      cairo_rectangle_int_t a{sc.left, sc.top, sc.right - sc.left, sc.bottom - sc.top};
      cairo_region_union_rectangle(uncovered, &a);
    }
    cairo_rectangle_int_t d{dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top};
    if (d.width > 0 && d.height > 0) cairo_region_subtract_rectangle(uncovered, &d);
  }
  Wnd* top = topLevelOf(w);
  if (isVisible(w) && top->backing.surface && !IsRectEmpty(&dst) && (dx || dy)) {
    // Move the pixels that stay visible, inside the window's visible area.
    POINT o = clientOffsetInTop(w);
    DWORD savedStyle = w->style;
    // The style bit is lifted for this one call, so that the destination does not leave out the
    // children; it must be put back before srcVis is worked out below.
    w->style &= ~WS_CLIPCHILDREN;
    cairo_region_t* vis = visibleRegion(w, true);
    w->style = savedStyle;
    // From the top-level window's coordinates to w's client coordinates, in which dst and
    // uncovered are kept.
    cairo_region_translate(vis, -o.x, -o.y);
    cairo_rectangle_int_t d{dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top};
    cairo_region_intersect_rectangle(vis, &d);
    // The source must be visible too; what comes from hidden parts is repainted.
    cairo_region_t* srcVis = visibleRegion(w, true);
    // Also shifted by the scroll distance, so that a point of srcVis lies where its pixel will
    // land and can be compared with vis directly.
    cairo_region_translate(srcVis, -o.x + dx, -o.y + dy);
    cairo_region_t* bad = cairo_region_copy(vis);
    cairo_region_subtract(bad, srcVis);
    cairo_region_intersect(vis, srcVis);
    cairo_region_union(uncovered, bad);
    cairo_region_destroy(bad);
    cairo_region_destroy(srcVis);
    PixelBuf px = pixelsOf(top->backing.surface);
    int n = cairo_region_num_rectangles(vis);
    std::vector<cairo_rectangle_int_t> rects(size_t(std::max(n, 0)));
    for (int i = 0; i < n; ++i) cairo_region_get_rectangle(vis, i, &rects[size_t(i)]);
    // Copy in an order that never reads a pixel already overwritten.
    std::sort(rects.begin(), rects.end(), [&](const auto& a, const auto& b) {
      return dy > 0 ? a.y > b.y : a.y < b.y;
    });
    for (auto& rc : rects) {
      int x0 = rc.x + o.x, y0 = rc.y + o.y;
      int x0c = std::max(0, x0), x1c = std::min(px.width, x0 + rc.width);
      if (x1c <= x0c) continue;
      if (dy > 0) {
        for (int y = rc.y + rc.height - 1 + o.y; y >= y0; --y) {
          int sy = y - dy, sx = x0c - dx;
          // The backing surface can be smaller than the window because of its size cap, so rows
          // whose source or target falls outside it are skipped.
          if (y < 0 || y >= px.height || sy < 0 || sy >= px.height || sx < 0 ||
              sx + (x1c - x0c) > px.width)
            continue;
          memmove(&px.at(x0c, y), &px.at(sx, sy), size_t(x1c - x0c) * 4);
        }
      } else {
        for (int y = y0; y < y0 + rc.height; ++y) {
          int sy = y - dy, sx = x0c - dx;
          if (y < 0 || y >= px.height || sy < 0 || sy >= px.height || sx < 0 ||
              sx + (x1c - x0c) > px.width)
            continue;
          // memmove rather than memcpy, because in a purely sideways scroll source and target
          // overlap within the same row.
          memmove(&px.at(x0c, y), &px.at(sx, sy), size_t(x1c - x0c) * 4);
        }
      }
    }
    // The pixels were written behind cairo's back, and it has to be told before it uses the
    // surface again.
    cairo_surface_mark_dirty(top->backing.surface);
    cairo_region_destroy(vis);
    markDisplayDirty(w);
  }
  // Pending updates inside the scrolled area move with it.
  if (w->update) {
    cairo_rectangle_int_t s{src.left, src.top, src.right - src.left, src.bottom - src.top};
    // What was waiting for repaint inside the source has just been moved as stale pixels, so that
    // part is cut out, shifted by the same distance, clipped and put back.
    cairo_region_t* inside = cairo_region_copy(w->update);
    cairo_region_intersect_rectangle(inside, &s);
    cairo_region_subtract_rectangle(w->update, &s);
    cairo_region_translate(inside, dx, dy);
    cairo_rectangle_int_t c{clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top};
    cairo_region_intersect_rectangle(inside, &c);
    cairo_region_union(w->update, inside);
    cairo_region_destroy(inside);
    if (cairo_region_is_empty(w->update)) clearUpdate(w);
    notePaintState(w);
  }
  if (flags & SW_SCROLLCHILDREN) {
    // SetWindowPos sends messages that can destroy children, so the handles are gathered first and
    // each is looked up again.
    std::vector<HWND> kids;
    for (Wnd* k : w->children) kids.push_back(k->handle);
    for (HWND k : kids)
      if (Wnd* kw = W(k))
        SetWindowPos(k, nullptr, kw->rect.left + dx, kw->rect.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
  }
  // Comes after the children have moved, because invalidate passes the region on according to
  // their new positions. The window itself may have gone by now.
  if ((w = W(hwnd)) && (flags & SW_INVALIDATE)) invalidate(w, uncovered, flags & SW_ERASE, true);
  if (updateRgn)
    if (RegionObj* ro = gdiAs<RegionObj>(updateRgn, OBJ_REGION)) {
      cairo_region_destroy(ro->rgn);
      ro->rgn = cairo_region_copy(uncovered);
    }
  if (updateRect) {
    cairo_rectangle_int_t e;
    cairo_region_get_extents(uncovered, &e);
    *updateRect = RECT{e.x, e.y, e.x + e.width, e.y + e.height};
  }
  int kind = regionComplexity(uncovered);
  cairo_region_destroy(uncovered);
  return kind;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect) {
  // Children move along only when the whole client area scrolls, not when a rectangle is given.
  UINT flags = SW_INVALIDATE | SW_ERASE | (scrollRect ? 0 : SW_SCROLLCHILDREN);
  return ScrollWindowEx(hwnd, dx, dy, scrollRect, clipRect, nullptr, nullptr, flags) != ERROR;
}

HDC GetDC(HWND hwnd) {
  if (!hwnd) return newWindowDc(nullptr, true, nullptr);
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  return newWindowDc(w, true, nullptr);
}

HDC GetWindowDC(HWND hwnd) {
  if (!hwnd) return newWindowDc(nullptr, false, nullptr);
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  return newWindowDc(w, false, nullptr);
}

int ReleaseDC(HWND, HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  // Only window DCs are released here; for a memory DC or an unknown handle the answer is 0.
  if (!dc || dc->kind != DcObj::Window) return 0;
  releaseWindowDc(hdc);
  return 1;
}

HWND WindowFromDC(HDC hdc) {
  DcObj* dc = dcFrom(hdc);
  return dc ? dc->hwnd : nullptr;
}

BOOL LockWindowUpdate(HWND) { return TRUE; }

// --- pictures of windows ------------------------------------------------------------------------

BOOL platformWindowToPng(HWND hwnd, const char* path) {
  Wnd* w = W(hwnd);
  if (!w || !path) return FALSE;
  Wnd* top = topLevelOf(w);
  ensureBacking(top);
  if (!top->backing.surface) return FALSE;
  // Offset of the window's outer corner, so the picture includes the frame. Nothing is painted for
  // it: areas still waiting for WM_PAINT show their old pixels.
  POINT o = windowOffsetInTop(w);
  int ww = std::max<int>(1, int(w->rect.right - w->rect.left));
  int wh = std::max<int>(1, int(w->rect.bottom - w->rect.top));
  cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, ww, wh);
  cairo_t* cr = cairo_create(out);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  // The negative offset puts the window's corner at 0,0: for a child at 30,40 the surface is
  // placed at -30,-40. Parts beyond the backing surface stay white.
  cairo_set_source_surface(cr, top->backing.surface, -o.x, -o.y);
  cairo_paint(cr);
  cairo_destroy(cr);
  bool ok = cairo_surface_write_to_png(out, fsPath(path).c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(out);
  return ok;
}

COLORREF platformWindowPixel(HWND hwnd, int x, int y) {
  Wnd* w = W(hwnd);
  if (!w) return CLR_INVALID;
  Wnd* top = topLevelOf(w);
  ensureBacking(top);
  if (!top->backing.surface) return CLR_INVALID;
  POINT o = clientOffsetInTop(w);
  PixelBuf px = pixelsOf(top->backing.surface);
  int bx = o.x + x, by = o.y + y;
  // x and y are client coordinates, but the limit tested is the backing surface, so a point
  // outside w still gives a colour if it lies within the top-level window's picture.
  if (bx < 0 || by < 0 || bx >= px.width || by >= px.height) return CLR_INVALID;
  return colorOfPixel(px.at(bx, by) & 0xFFFFFF);
}
