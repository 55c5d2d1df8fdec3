// The class library's drawing objects: device contexts (and the paint and
// client contexts of windows), pens, brushes, fonts, bitmaps, palettes and
// regions, each owning its GDI handle.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/geometry.h"
#include "platform/mfc/object.h"
#include "platform/ui/wingdi.h"

// Declared only by name, since this header uses no more than pointers to it.
class CWnd;

// Base of the handle wrappers. A permanent wrapper is registered through Attach and deletes its
// handle when destroyed; a temporary one made by FromHandle merely borrows it. Both kinds look
// alike to a caller, so a pointer from FromHandle should not be stored.
class CGdiObject : public CObject {
 public:
  // Null means no object. Assigning it directly bypasses the permanent map, so use Attach to hand
  // over ownership.
  HGDIOBJ m_hObject = nullptr;

  CGdiObject() = default;
  ~CGdiObject() override;
  // Lends the handle without giving it up; the wrapper still deletes it later.
  operator HGDIOBJ() const { return m_hObject; }
  HGDIOBJ GetSafeHandle() const { return m_hObject; }
  // Takes ownership and first deletes any object held before. A null handle returns FALSE and
  // changes nothing.
  BOOL Attach(HGDIOBJ object);
  // Gives the handle to the caller, who then has to delete it. The wrapper is left empty and can
  // be used again.
  HGDIOBJ Detach();
  BOOL DeleteObject();
  // What lands in buffer depends on the kind of object: a LOGPEN for a pen, a BITMAP for a bitmap,
  // a WORD count for a palette.
  int GetObject(int size, LPVOID buffer) const { return ::GetObjectA(m_hObject, size, buffer); }
  BOOL CreateStockObject(int index);
  // The permanent object of a handle, else a temporary one deleted at idle.
  static CGdiObject* FromHandle(HGDIOBJ object);
  // Pointers to temporary wrappers obtained earlier are invalid after this call.
  static void DeleteTempMap();

 protected:
  // Typed form of FromHandle for the derived classes. Its body stands at the end of the header,
  // after the lookup functions it calls are declared.
  template <class T>
  static T* fromHandleAs(HGDIOBJ object);
};

class CPen : public CGdiObject {
 public:
  CPen() = default;
  // A constructor cannot report failure; a null m_hObject afterwards shows that no pen was made.
  CPen(int style, int width, COLORREF color) { CreatePen(style, width, color); }
  // The new pen is made before Attach releases the old one, so if creation fails the old pen stays
  // in place and FALSE comes back. The other creation methods that go through Attach behave alike.
  BOOL CreatePen(int style, int width, COLORREF color) { return Attach(::CreatePen(style, width, color)); }
  BOOL CreatePenIndirect(const LOGPEN* lp) { return Attach(::CreatePenIndirect(lp)); }
  operator HPEN() const { return static_cast<HPEN>(m_hObject); }
  int GetLogPen(LOGPEN* lp) const { return GetObject(sizeof(LOGPEN), lp); }
  // Hides the base version so that the result already has the pen type; each derived class does
  // the same for its own handle.
  static CPen* FromHandle(HPEN pen) { return fromHandleAs<CPen>(pen); }
};

class CBitmap;

class CBrush : public CGdiObject {
 public:
  CBrush() = default;
  // Explicit, because COLORREF is a plain integer and any number could otherwise turn into a brush
  // unnoticed.
  explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
  CBrush(int hatch, COLORREF color) { CreateHatchBrush(hatch, color); }
  explicit CBrush(CBitmap* bitmap) { CreatePatternBrush(bitmap); }
  BOOL CreateSolidBrush(COLORREF color) { return Attach(::CreateSolidBrush(color)); }
  BOOL CreateHatchBrush(int hatch, COLORREF color) { return Attach(::CreateHatchBrush(hatch, color)); }
  // Defined in the source file, since CBitmap is still incomplete here. A null bitmap returns
  // FALSE and leaves the brush as it was.
  BOOL CreatePatternBrush(CBitmap* bitmap);
  BOOL CreateBrushIndirect(const LOGBRUSH* lb) { return Attach(::CreateBrushIndirect(lb)); }
  // Makes a separate brush from the colour as it is now. The wrapper may delete it freely, but a
  // later change of system colours does not reach it.
  BOOL CreateSysColorBrush(int index) { return Attach(::CreateSolidBrush(::GetSysColor(index))); }
  operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
  int GetLogBrush(LOGBRUSH* lb) const { return GetObject(sizeof(LOGBRUSH), lb); }
  static CBrush* FromHandle(HBRUSH brush) { return fromHandleAs<CBrush>(brush); }
};

// Needed by name for the font method below, which takes its resolution from a context.
class CDC;

class CFont : public CGdiObject {
 public:
  BOOL CreateFontIndirect(const LOGFONTA* lf) { return Attach(::CreateFontIndirectA(lf)); }
  BOOL CreateFont(int height, int width, int escapement, int orientation, int weight, BYTE italic,
                  BYTE underline, BYTE strikeOut, BYTE charSet, BYTE outPrecision,
                  BYTE clipPrecision, BYTE quality, BYTE pitchAndFamily, LPCSTR face) {
    return Attach(::CreateFontA(height, width, escapement, orientation, weight, italic, underline,
                                strikeOut, charSet, outPrecision, clipPrecision, quality,
                                pitchAndFamily, face));
  }
  // Size in tenths of a point, at the resolution of dc (the screen when null).
  BOOL CreatePointFont(int pointSize, LPCSTR face, CDC* dc = nullptr);
  operator HFONT() const { return static_cast<HFONT>(m_hObject); }
  int GetLogFont(LOGFONTA* lf) const { return GetObject(sizeof(LOGFONTA), lf); }
  static CFont* FromHandle(HFONT font) { return fromHandleAs<CFont>(font); }
};

class CBitmap : public CGdiObject {
 public:
  // Numbers and names are separate overloads; both search the module given by
  // AfxGetResourceHandle.
  BOOL LoadBitmap(UINT id);
  BOOL LoadBitmap(LPCSTR name);
  BOOL CreateBitmap(int w, int h, UINT planes, UINT bpp, const void* bits) {
    return Attach(::CreateBitmap(w, h, planes, bpp, bits));
  }
  BOOL CreateBitmapIndirect(const BITMAP* bm) { return Attach(::CreateBitmapIndirect(bm)); }
  // By GDI's rules a new memory context holds a 1 by 1 monochrome bitmap, so pass the window's
  // context to get a bitmap in its colours.
  BOOL CreateCompatibleBitmap(CDC* dc, int w, int h);
  int GetBitmap(BITMAP* bm) const { return GetObject(sizeof(BITMAP), bm); }
  // count is in bytes, not pixels, here and in SetBitmapBits.
  LONG GetBitmapBits(LONG count, LPVOID bits) const { return ::GetBitmapBits(static_cast<HBITMAP>(m_hObject), count, bits); }
  LONG SetBitmapBits(DWORD count, const void* bits) { return ::SetBitmapBits(static_cast<HBITMAP>(m_hObject), count, bits); }
  operator HBITMAP() const { return static_cast<HBITMAP>(m_hObject); }
  static CBitmap* FromHandle(HBITMAP bitmap) { return fromHandleAs<CBitmap>(bitmap); }
};

class CPalette : public CGdiObject {
 public:
  BOOL CreatePalette(const LOGPALETTE* lp) { return Attach(::CreatePalette(lp)); }
  int GetEntryCount() const;
  UINT GetPaletteEntries(UINT start, UINT count, LPPALETTEENTRY entries) const {
    return ::GetPaletteEntries(static_cast<HPALETTE>(m_hObject), start, count, entries);
  }
  // Changes the logical palette only; under GDI's rules the device follows when the palette is
  // realized again.
  UINT SetPaletteEntries(UINT start, UINT count, const PALETTEENTRY* entries) {
    return ::SetPaletteEntries(static_cast<HPALETTE>(m_hObject), start, count, entries);
  }
  UINT GetNearestPaletteIndex(COLORREF color) const {
    return ::GetNearestPaletteIndex(static_cast<HPALETTE>(m_hObject), color);
  }
  // The handle stays the same, so the wrapper's entry in the permanent map remains valid.
  BOOL ResizePalette(UINT count) { return ::ResizePalette(static_cast<HPALETTE>(m_hObject), count); }
  void AnimatePalette(UINT start, UINT count, const PALETTEENTRY* entries) {
    ::AnimatePalette(static_cast<HPALETTE>(m_hObject), start, count, entries);
  }
  operator HPALETTE() const { return static_cast<HPALETTE>(m_hObject); }
  static CPalette* FromHandle(HPALETTE palette) { return fromHandleAs<CPalette>(palette); }
};

class CRgn : public CGdiObject {
 public:
  BOOL CreateRectRgn(int l, int t, int r, int b) { return Attach(::CreateRectRgn(l, t, r, b)); }
  BOOL CreateRectRgnIndirect(LPCRECT r) { return Attach(::CreateRectRgnIndirect(r)); }
  BOOL CreatePolygonRgn(const POINT* points, int count, int mode) {
    return Attach(::CreatePolygonRgn(points, count, mode));
  }
  BOOL CreateEllipticRgn(int l, int t, int r, int b) { return Attach(::CreateEllipticRgn(l, t, r, b)); }
  // GDI stores the result in an existing region, so this object must already hold one, even an
  // empty one. The return value tells the kind of region, with ERROR for failure; it is not a
  // BOOL.
  int CombineRgn(CRgn* a, CRgn* b, int mode) {
    return ::CombineRgn(*this, a ? HRGN(*a) : nullptr, b ? HRGN(*b) : nullptr, mode);
  }
  int CopyRgn(CRgn* src) { return ::CombineRgn(*this, *src, nullptr, RGN_COPY); }
  BOOL EqualRgn(CRgn* other) const { return ::EqualRgn(*this, *other); }
  int OffsetRgn(int dx, int dy) { return ::OffsetRgn(*this, dx, dy); }
  int OffsetRgn(POINT p) { return ::OffsetRgn(*this, p.x, p.y); }
  int GetRgnBox(LPRECT r) const { return ::GetRgnBox(*this, r); }
  BOOL PtInRegion(int x, int y) const { return ::PtInRegion(*this, x, y); }
  BOOL PtInRegion(POINT p) const { return ::PtInRegion(*this, p.x, p.y); }
  BOOL RectInRegion(LPCRECT r) const { return ::RectInRegion(*this, r); }
  // Reshapes the region already held instead of making a new one, so CreateRectRgn or a similar
  // call has to come first.
  void SetRectRgn(int l, int t, int r, int b) { ::SetRectRgn(*this, l, t, r, b); }
  void SetRectRgn(LPCRECT r) { ::SetRectRgn(*this, r->left, r->top, r->right, r->bottom); }
  operator HRGN() const { return static_cast<HRGN>(m_hObject); }
  static CRgn* FromHandle(HRGN rgn) { return fromHandleAs<CRgn>(rgn); }
};

// Wraps a device context. Most methods pass m_hDC straight to the GDI function of the same name
// and return its result, so GDI's rules on units and failure apply. Ownership follows the same
// split as CGdiObject: contexts set by Attach are deleted with the object, those from FromHandle
// are not.
class CDC : public CObject {
 public:
  HDC m_hDC = nullptr;
  // Set and cleared together with m_hDC. The methods of this class use m_hDC even for queries, so
  // changing this member alone has no effect on them.
  HDC m_hAttribDC = nullptr;
  // No method of this class sets it; code that prints has to do so itself if IsPrinting is to
  // answer TRUE.
  BOOL m_bPrinting = FALSE;

  CDC() = default;
  ~CDC() override;
  operator HDC() const { return m_hDC; }
  HDC GetSafeHdc() const { return m_hDC; }
  // Fails on a null handle and also when a context is already held, so the creation methods below
  // need an empty object.
  BOOL Attach(HDC hdc);
  // Returns the handle without deleting it. A temporary wrapper moves to the retired list and
  // lives on, empty, until DeleteTempMap.
  HDC Detach();
  static CDC* FromHandle(HDC hdc);
  static void DeleteTempMap();
  CWnd* GetWindow() const;
  BOOL IsPrinting() const { return m_bPrinting; }

  BOOL CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode) {
    return Attach(::CreateDCA(driver, device, output, devMode));
  }
  BOOL CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* devMode) {
    return Attach(::CreateICA(driver, device, output, devMode));
  }
  // A null dc asks for a memory context compatible with the screen.
  BOOL CreateCompatibleDC(CDC* dc) { return Attach(::CreateCompatibleDC(dc ? dc->m_hDC : nullptr)); }
  // Deletes the context at once and leaves the object empty, ready for another Attach. On an empty
  // object it returns FALSE.
  BOOL DeleteDC();
  // The returned number identifies the saved state for RestoreDC, which also accepts -1 for the
  // latest one.
  int SaveDC() { return ::SaveDC(m_hDC); }
  BOOL RestoreDC(int saved) { return ::RestoreDC(m_hDC, saved); }
  int GetDeviceCaps(int index) const { return ::GetDeviceCaps(m_hDC, index); }

  // Selection returns the object that was selected before (temporary
  // wrappers for handles the program did not wrap).
  CPen* SelectObject(CPen* pen);
  CBrush* SelectObject(CBrush* brush);
  CFont* SelectObject(CFont* font);
  CBitmap* SelectObject(CBitmap* bitmap);
  // Regions differ from the other kinds: this sets the clipping region, with null removing it, and
  // returns the kind of region instead of the former object. GDI copies the region, so the caller
  // may delete its own.
  int SelectObject(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? HRGN(*rgn) : nullptr); }
  CGdiObject* SelectObject(CGdiObject* object);
  // Works on bare handles and creates no wrapper, so the result does not expire at idle.
  HGDIOBJ SelectObject(HGDIOBJ object) { return ::SelectObject(m_hDC, object); }
  CGdiObject* SelectStockObject(int index);
  CPalette* SelectPalette(CPalette* palette, BOOL forceBackground);
  UINT RealizePalette() { return ::RealizePalette(m_hDC); }
  // Yields the program's own pen object if the handle has one, else a temporary wrapper that lasts
  // until idle. The three queries after it work alike.
  CPen* GetCurrentPen() const { return CPen::FromHandle(static_cast<HPEN>(::GetCurrentObject(m_hDC, OBJ_PEN))); }
  CBrush* GetCurrentBrush() const { return CBrush::FromHandle(static_cast<HBRUSH>(::GetCurrentObject(m_hDC, OBJ_BRUSH))); }
  CFont* GetCurrentFont() const { return CFont::FromHandle(static_cast<HFONT>(::GetCurrentObject(m_hDC, OBJ_FONT))); }
  CBitmap* GetCurrentBitmap() const { return CBitmap::FromHandle(static_cast<HBITMAP>(::GetCurrentObject(m_hDC, OBJ_BITMAP))); }

  // Returns the former colour, so that a caller can put it back when done.
  COLORREF SetTextColor(COLORREF c) { return ::SetTextColor(m_hDC, c); }
  COLORREF GetTextColor() const { return ::GetTextColor(m_hDC); }
  COLORREF SetBkColor(COLORREF c) { return ::SetBkColor(m_hDC, c); }
  COLORREF GetBkColor() const { return ::GetBkColor(m_hDC); }
  int SetBkMode(int mode) { return ::SetBkMode(m_hDC, mode); }
  int GetBkMode() const { return ::GetBkMode(m_hDC); }
  int SetROP2(int mode) { return ::SetROP2(m_hDC, mode); }
  UINT SetTextAlign(UINT align) { return ::SetTextAlign(m_hDC, align); }
  UINT GetTextAlign() const { return ::GetTextAlign(m_hDC); }
  int SetStretchBltMode(int mode) { return ::SetStretchBltMode(m_hDC, mode); }
  int SetPolyFillMode(int mode) { return ::SetPolyFillMode(m_hDC, mode); }
  CPoint SetBrushOrg(int x, int y) {
    CPoint old;
    ::SetBrushOrgEx(m_hDC, x, y, &old);
    return old;
  }
  COLORREF GetNearestColor(COLORREF c) const { return ::GetNearestColor(m_hDC, c); }

  int SetMapMode(int mode) { return ::SetMapMode(m_hDC, mode); }
  int GetMapMode() const { return ::GetMapMode(m_hDC); }
  // Sets the logical point that falls on the viewport origin. In MM_TEXT, with the viewport origin
  // at 0, a window origin of y 100 places logical y 100 at device y 0.
  CPoint SetWindowOrg(int x, int y) {
    CPoint old;
    ::SetWindowOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint SetWindowOrg(POINT p) { return SetWindowOrg(p.x, p.y); }
  CPoint GetWindowOrg() const {
    CPoint p;
    ::GetWindowOrgEx(m_hDC, &p);
    return p;
  }
  // This origin is in device units and moves the output the other way from SetWindowOrg: in
  // MM_TEXT, with a window origin of 0, x 10 places logical 0 at device 10.
  CPoint SetViewportOrg(int x, int y) {
    CPoint old;
    ::SetViewportOrgEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint SetViewportOrg(POINT p) { return SetViewportOrg(p.x, p.y); }
  CPoint GetViewportOrg() const {
    CPoint p;
    ::GetViewportOrgEx(m_hDC, &p);
    return p;
  }
  // Adds to the present origin where SetViewportOrg replaces it, so calls accumulate; the returned
  // point is the origin before the shift.
  CPoint OffsetViewportOrg(int dx, int dy) {
    CPoint old;
    ::OffsetViewportOrgEx(m_hDC, dx, dy, &old);
    return old;
  }
  CPoint OffsetWindowOrg(int dx, int dy) {
    CPoint old;
    ::OffsetWindowOrgEx(m_hDC, dx, dy, &old);
    return old;
  }
  // GDI honours extents only in the isotropic and anisotropic mapping modes, so call SetMapMode
  // first.
  CSize SetWindowExt(int x, int y) {
    CSize old;
    ::SetWindowExtEx(m_hDC, x, y, &old);
    return old;
  }
  CSize SetWindowExt(SIZE s) { return SetWindowExt(s.cx, s.cy); }
  CSize GetWindowExt() const {
    CSize s;
    ::GetWindowExtEx(m_hDC, &s);
    return s;
  }
  CSize SetViewportExt(int x, int y) {
    CSize old;
    ::SetViewportExtEx(m_hDC, x, y, &old);
    return old;
  }
  CSize SetViewportExt(SIZE s) { return SetViewportExt(s.cx, s.cy); }
  CSize GetViewportExt() const {
    CSize s;
    ::GetViewportExtEx(m_hDC, &s);
    return s;
  }
  void LPtoDP(LPPOINT p, int n = 1) const { ::LPtoDP(m_hDC, p, n); }
  // A RECT is four LONGs in the order of two POINTs, left-top and right-bottom, so it converts as
  // an array of 2. If the mapping flips an axis, top can end up below bottom.
  void LPtoDP(LPRECT r) const { ::LPtoDP(m_hDC, reinterpret_cast<LPPOINT>(r), 2); }
  void DPtoLP(LPPOINT p, int n = 1) const { ::DPtoLP(m_hDC, p, n); }
  void DPtoLP(LPRECT r) const { ::DPtoLP(m_hDC, reinterpret_cast<LPPOINT>(r), 2); }

  int SelectClipRgn(CRgn* rgn) { return ::SelectClipRgn(m_hDC, rgn ? HRGN(*rgn) : nullptr); }
  // Combines rgn with the present clipping region by mode, where the overload without a mode
  // replaces it.
  int SelectClipRgn(CRgn* rgn, int mode) { return ::ExtSelectClipRgn(m_hDC, rgn ? HRGN(*rgn) : nullptr, mode); }
  // Can only shrink the clipping region; use SaveDC and RestoreDC around it to get the former
  // region back.
  int IntersectClipRect(int l, int t, int r, int b) { return ::IntersectClipRect(m_hDC, l, t, r, b); }
  int IntersectClipRect(LPCRECT r) { return ::IntersectClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int ExcludeClipRect(int l, int t, int r, int b) { return ::ExcludeClipRect(m_hDC, l, t, r, b); }
  int ExcludeClipRect(LPCRECT r) { return ::ExcludeClipRect(m_hDC, r->left, r->top, r->right, r->bottom); }
  int GetClipBox(LPRECT r) const { return ::GetClipBox(m_hDC, r); }
  BOOL RectVisible(LPCRECT r) const { return ::RectVisible(m_hDC, r); }
  BOOL PtVisible(int x, int y) const { return ::PtVisible(m_hDC, x, y); }
  BOOL PtVisible(POINT p) const { return ::PtVisible(m_hDC, p.x, p.y); }

  CPoint MoveTo(int x, int y) {
    CPoint old;
    ::MoveToEx(m_hDC, x, y, &old);
    return old;
  }
  CPoint MoveTo(POINT p) { return MoveTo(p.x, p.y); }
  // Draws from the current position and moves it to the given point, which GDI leaves undrawn.
  BOOL LineTo(int x, int y) { return ::LineTo(m_hDC, x, y); }
  BOOL LineTo(POINT p) { return ::LineTo(m_hDC, p.x, p.y); }
  CPoint GetCurrentPosition() const {
    CPoint p;
    ::GetCurrentPositionEx(m_hDC, &p);
    return p;
  }
  BOOL Polyline(const POINT* p, int n) { return ::Polyline(m_hDC, p, n); }
  BOOL Polygon(const POINT* p, int n) { return ::Polygon(m_hDC, p, n); }
  // Outlined with the selected pen and filled with the selected brush; the right and bottom
  // coordinates lie just outside the figure.
  BOOL Rectangle(int l, int t, int r, int b) { return ::Rectangle(m_hDC, l, t, r, b); }
  BOOL Rectangle(LPCRECT r) { return ::Rectangle(m_hDC, r->left, r->top, r->right, r->bottom); }
  BOOL RoundRect(int l, int t, int r, int b, int w, int h) { return ::RoundRect(m_hDC, l, t, r, b, w, h); }
  BOOL RoundRect(LPCRECT r, POINT p) { return ::RoundRect(m_hDC, r->left, r->top, r->right, r->bottom, p.x, p.y); }
  BOOL Ellipse(int l, int t, int r, int b) { return ::Ellipse(m_hDC, l, t, r, b); }
  BOOL Ellipse(LPCRECT r) { return ::Ellipse(m_hDC, r->left, r->top, r->right, r->bottom); }
  void FillRect(LPCRECT r, CBrush* brush) { ::FillRect(m_hDC, r, brush ? HBRUSH(*brush) : nullptr); }
  void FillSolidRect(LPCRECT r, COLORREF color);
  void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
  void FrameRect(LPCRECT r, CBrush* brush) { ::FrameRect(m_hDC, r, brush ? HBRUSH(*brush) : nullptr); }
  // Inverting the same rectangle twice restores the picture.
  void InvertRect(LPCRECT r) { ::InvertRect(m_hDC, r); }
  void DrawFocusRect(LPCRECT r) { ::DrawFocusRect(m_hDC, r); }
  // r is not const because the BF_ADJUST flag makes GDI shrink it to the area inside the edge.
  BOOL DrawEdge(LPRECT r, UINT edge, UINT flags) { return ::DrawEdge(m_hDC, r, edge, flags); }
  void Draw3dRect(LPCRECT r, COLORREF topLeft, COLORREF bottomRight);
  void Draw3dRect(int x, int y, int cx, int cy, COLORREF topLeft, COLORREF bottomRight);
  COLORREF SetPixel(int x, int y, COLORREF c) { return ::SetPixel(m_hDC, x, y, c); }
  COLORREF SetPixel(POINT p, COLORREF c) { return ::SetPixel(m_hDC, p.x, p.y, c); }
  COLORREF GetPixel(int x, int y) const { return ::GetPixel(m_hDC, x, y); }
  COLORREF GetPixel(POINT p) const { return ::GetPixel(m_hDC, p.x, p.y); }
  BOOL PatBlt(int x, int y, int w, int h, DWORD rop) { return ::PatBlt(m_hDC, x, y, w, h, rop); }
  // A null src is passed on as a null context, which suits raster operations that use no source.
  BOOL BitBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, DWORD rop) {
    return ::BitBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, rop);
  }
  BOOL StretchBlt(int x, int y, int w, int h, CDC* src, int xs, int ys, int ws, int hs, DWORD rop) {
    return ::StretchBlt(m_hDC, x, y, w, h, src ? src->m_hDC : nullptr, xs, ys, ws, hs, rop);
  }
  // Both pointers are dereferenced, so neither may be null, unlike the brush of FillRect.
  BOOL FillRgn(CRgn* rgn, CBrush* brush) { return ::FillRgn(m_hDC, *rgn, *brush); }
  BOOL FrameRgn(CRgn* rgn, CBrush* brush, int w, int h) { return ::FrameRgn(m_hDC, *rgn, *brush, w, h); }
  BOOL InvertRgn(CRgn* rgn) { return ::InvertRgn(m_hDC, *rgn); }
  BOOL PaintRgn(CRgn* rgn) { return ::PaintRgn(m_hDC, *rgn); }

  // Only count bytes are used, so the text needs no terminator.
  BOOL TextOut(int x, int y, LPCSTR text, int count) { return ::TextOutA(m_hDC, x, y, text, count); }
  BOOL TextOut(int x, int y, const CString& text) { return ::TextOutA(m_hDC, x, y, text, text.GetLength()); }
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, LPCSTR text, UINT count, const int* dx) {
    return ::ExtTextOutA(m_hDC, x, y, options, r, text, count, dx);
  }
  BOOL ExtTextOut(int x, int y, UINT options, LPCRECT r, const CString& text, const int* dx) {
    return ::ExtTextOutA(m_hDC, x, y, options, r, text, UINT(text.GetLength()), dx);
  }
  // A count of -1 makes GDI measure terminated text itself. With DT_CALCRECT nothing is drawn and
  // r receives the size needed.
  int DrawText(LPCSTR text, int count, LPRECT r, UINT format) { return ::DrawTextA(m_hDC, text, count, r, format); }
  int DrawText(const CString& text, LPRECT r, UINT format) {
    return ::DrawTextA(m_hDC, text, text.GetLength(), r, format);
  }
  CSize TabbedTextOut(int x, int y, LPCSTR text, int count, int tabs, const int* stops, int origin) {
    LONG e = ::TabbedTextOutA(m_hDC, x, y, text, count, tabs, stops, origin);
    // The result packs the width in the low word and the height in the high word: 0x00100040 means
    // 64 wide and 16 high.
    return CSize(LOWORD(e), HIWORD(e));
  }
  CSize TabbedTextOut(int x, int y, const CString& text, int tabs, const int* stops, int origin) {
    return TabbedTextOut(x, y, text, text.GetLength(), tabs, stops, origin);
  }
  CSize GetTextExtent(LPCSTR text, int count) const {
    CSize s;
    ::GetTextExtentPoint32A(m_hDC, text, count, &s);
    return s;
  }
  CSize GetTextExtent(const CString& text) const { return GetTextExtent(text, text.GetLength()); }
  // Same as GetTextExtent, because this class measures and draws through the one handle m_hDC.
  CSize GetOutputTextExtent(LPCSTR text, int count) const { return GetTextExtent(text, count); }
  CSize GetOutputTextExtent(const CString& text) const { return GetTextExtent(text); }
  CSize GetTabbedTextExtent(LPCSTR text, int count, int tabs, const int* stops) const {
    DWORD e = ::GetTabbedTextExtentA(m_hDC, text, count, tabs, stops);
    return CSize(LOWORD(e), HIWORD(e));
  }
  BOOL GetTextMetrics(LPTEXTMETRIC tm) const { return ::GetTextMetricsA(m_hDC, tm); }
  BOOL GetCharWidth(UINT first, UINT last, int* widths) const { return ::GetCharWidthA(m_hDC, first, last, widths); }
  int GetTextFace(int count, LPSTR face) const { return ::GetTextFaceA(m_hDC, count, face); }

  // A document runs StartDoc, then StartPage and EndPage for each page, then EndDoc; AbortDoc ends
  // it early instead.
  int StartDoc(const DOCINFOA* info) { return ::StartDocA(m_hDC, info); }
  int StartDoc(LPCSTR docName);
  int StartPage() { return ::StartPage(m_hDC); }
  int EndPage() { return ::EndPage(m_hDC); }
  int EndDoc() { return ::EndDoc(m_hDC); }
  int AbortDoc() { return ::AbortDoc(m_hDC); }

 protected:
  // Set by FromHandle alone and read by the destructor, which leaves a borrowed context undeleted.
  bool m_temporary = false;
};

// The paint context of a window for its WM_PAINT: BeginPaint to EndPaint.
class CPaintDC : public CDC {
 public:
  // wnd must not be null: there is no screen fallback as in the two classes below.
  explicit CPaintDC(CWnd* wnd);
  ~CPaintDC() override;
  // Filled by BeginPaint, with the area to repaint in rcPaint, and handed back to EndPaint, so
  // treat it as read-only in between.
  PAINTSTRUCT m_ps{};

 protected:
  HWND m_hWnd;
};

// The client area's context of a window, released with the object.
class CClientDC : public CDC {
 public:
  // With a null wnd the context is that of the whole screen.
  explicit CClientDC(CWnd* wnd);
  ~CClientDC() override;

 protected:
  // Kept because ReleaseDC needs the same window again in the destructor.
  HWND m_hWnd;
};

// The whole window's context, frame included.
class CWindowDC : public CDC {
 public:
  explicit CWindowDC(CWnd* wnd);
  ~CWindowDC() override;

 protected:
  HWND m_hWnd;
};

// The object wrapping a handle (permanent or temporary), or null; and the
// keeping of a new temporary wrapper.
CGdiObject* afxFindGdiObject(HGDIOBJ object);
// The list of temporaries becomes the owner of fresh. An earlier temporary for the same handle is
// retired, not deleted, so pointers to it hold until idle.
CGdiObject* afxTemporaryGdiObject(HGDIOBJ object, CGdiObject* fresh);

template <class T>
T* CGdiObject::fromHandleAs(HGDIOBJ object) {
  if (!object) return nullptr;
  // A wrapper of another type fails the cast and is replaced by a new temporary T. The handle's
  // real kind is not checked, so the caller must pass one that fits T.
  if (T* t = dynamic_cast<T*>(afxFindGdiObject(object))) return t;
  return static_cast<T*>(afxTemporaryGdiObject(object, new T));
}
