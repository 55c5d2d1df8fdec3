// The bitmap classes the program draws with, the one application palette
// that 256-colour bitmaps share, and loaders that put a system colour where
// a bitmap has its key colour (magenta).
#pragma once

#include "platform/mfc/afxgdi.h"
#include "platform/mfc/wnd.h"

// A bitmap that draws itself stretched from a source rectangle.
class CStretchBitmap : public CBitmap {
 public:
  // Selects the bitmap into memDC (or into a new context compatible with dc)
  // and stretches (srcX, srcY, srcWidth, srcHeight) onto (x, y, width,
  // height); a negative source width or height means the destination's.
  virtual void draw(CDC* dc, int x, int y, int width, int height, CDC* memDC, int srcX, int srcY,
                    int srcWidth, int srcHeight, DWORD rop);
};

// A bitmap that keeps a device-independent copy of itself and draws from it.
class CDibBitmap : public CStretchBitmap {
 public:
  CDibBitmap() = default;
  ~CDibBitmap() override;
  CDibBitmap(const CDibBitmap&) = delete;
  CDibBitmap& operator=(const CDibBitmap&) = delete;

  // Loads the bitmap and makes its packed-DIB copy; TRUE only when both work.
  BOOL loadBitmap(LPCSTR name, HINSTANCE module);
  BOOL loadBitmap(UINT id, HINSTANCE module) { return loadBitmap(MAKEINTRESOURCEA(id), module); }
  void draw(CDC* dc, int x, int y, int width, int height, CDC* memDC, int srcX, int srcY, int srcWidth,
            int srcHeight, DWORD rop) override;
  // Replaces the copy (taking the handle); used after the device bitmap was
  // remade, so the copy shows the same pixels.
  void setDib(HGLOBAL dib);
  HGLOBAL dib() const { return dib_; }

 private:
  HGLOBAL dib_ = nullptr;
};

// A bitmap made through the application palette.
class CPaletteBitmap : public CStretchBitmap {
 public:
  // FALSE when the resource is missing. The first such load makes the
  // application palette from this bitmap's colours.
  BOOL loadFromResource(UINT id, HINSTANCE module);
};

// The application palette, or null until the first CPaletteBitmap load.
CPalette* appPalette();
// Drops the palette (at exit, and between tests).
void freeAppPalette();

// TRUE while the splash window shows its own palette; nothing sets it until
// the splash window exists.
extern BOOL splashOwnsPalette;

// Selects the application palette into a context of the window (as a
// background palette when asked), realises it and answers whether any entry
// changed; FALSE without a palette or while the splash owns it.
BOOL realizeAppPalette(CWnd* window, BOOL background);

// Loads bitmap id of the program (replacing what the object holds) with
// every pixel of colour key replaced by newColour. FALSE when it cannot be
// loaded; the object is then empty.
BOOL loadBitmapReplacingColour(CBitmap* bitmap, UINT id, COLORREF newColour, COLORREF key);
// The same with the current value of a system colour, key magenta.
BOOL loadSysColorBitmap(CBitmap* bitmap, UINT id, int sysColorIndex);
