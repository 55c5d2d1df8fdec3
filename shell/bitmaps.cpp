/*
 * Draws bitmaps stretched, from a memory context or straight from a packed DIB copy, and recolours
 * key pixels through a one-bit mask. CDibBitmap draws from its copy when it can and otherwise
 * falls back to the CStretchBitmap path. One palette slot is shared: the first CPaletteBitmap load
 * that can build a palette fills it, later loads reuse it, and realizeAppPalette applies it to a
 * window until freeAppPalette empties the slot.
 */
#include "shell/bitmaps.h"

#include <memory>

#include "platform/base/kernel.h"
#include "platform/mfc/winapp.h"
#include "platform/res/resources.h"
#include "platform/ui/winuser.h"
#include "shell/dib.h"
#include "shell/dibbitmap.h"

BOOL splashOwnsPalette = FALSE;

namespace {
std::unique_ptr<CPalette>& paletteSlot() {
  static std::unique_ptr<CPalette> palette;
  return palette;
}
}  // namespace

CPalette* appPalette() { return paletteSlot().get(); }
void freeAppPalette() { paletteSlot().reset(); }

void CStretchBitmap::draw(CDC* dc, int x, int y, int width, int height, CDC* memDC, int srcX, int srcY,
                          int srcWidth, int srcHeight, DWORD rop) {
  if (!dc || !m_hObject) return;
  if (srcWidth < 0) srcWidth = width;
  if (srcHeight < 0) srcHeight = height;
  CDC own;
  CDC* mem = memDC;
  if (!mem) {
    if (!own.CreateCompatibleDC(dc)) return;
    mem = &own;
  }
  CBitmap* old = mem->SelectObject(this);
  dc->StretchBlt(x, y, width, height, mem, srcX, srcY, srcWidth, srcHeight, rop);
  // Must be undone before the context goes: GDI lets a bitmap be selected into only one memory
  // context at a time, and a selected one cannot be deleted.
  mem->SelectObject(old);
}

CDibBitmap::~CDibBitmap() { setDib(nullptr); }

void CDibBitmap::setDib(HGLOBAL dib) {
  // Passing the handle already held must not free it, since it is kept.
  if (dib_ && dib_ != dib) GlobalFree(dib_);
  dib_ = dib;
}

BOOL CDibBitmap::loadBitmap(LPCSTR name, HINSTANCE module) {
  DeleteObject();
  setDib(nullptr);
  if (!Attach(::LoadBitmapA(module, name))) return FALSE;
  // When the copy cannot be made the result is FALSE, yet the device bitmap stays attached and
  // draw can still use it.
  setDib(createDibFromBitmap(static_cast<HBITMAP>(m_hObject), nullptr));
  return dib_ != nullptr;
}

void CDibBitmap::draw(CDC* dc, int x, int y, int width, int height, CDC* memDC, int srcX, int srcY,
                      int srcWidth, int srcHeight, DWORD rop) {
  // Resolved before the flip below, which needs the real source height.
  if (srcWidth < 0) srcWidth = width;
  if (srcHeight < 0) srcHeight = height;
  const void* block = dib_ ? GlobalLock(dib_) : nullptr;
  // A copy whose rows cannot be drawn as they are leaves it to the device bitmap.
  if (!block || !dibHasPlainRows(block, GlobalSize(dib_))) {
    if (block) GlobalUnlock(dib_);
    CStretchBitmap::draw(dc, x, y, width, height, memDC, srcX, srcY, srcWidth, srcHeight, rop);
    return;
  }
  // With a bitmap 100 rows high, srcY 10 and srcHeight 20, the flipped start row is 100 - 10 - 20
  // = 70.
  DibView view(block, GlobalSize(dib_));
  if (dc) {
    // The rows are kept bottom first: the source rectangle is turned so
    // both kinds of bitmap draw the same part.
    int dibY = int(view.height()) - srcY - srcHeight;
    ::StretchDIBits(dc->GetSafeHdc(), x, y, width, height, srcX, dibY, srcWidth, srcHeight, view.bitsPointer(),
                    static_cast<const BITMAPINFO*>(block), DIB_RGB_COLORS, rop);
  }
  GlobalUnlock(dib_);
}

BOOL CPaletteBitmap::loadFromResource(UINT id, HINSTANCE module) {
  HGLOBAL dib = platformLoadBitmapResource(module, MAKEINTRESOURCEA(id));
  // A missing resource returns before DeleteObject, so the bitmap held so far stays.
  if (!dib) return FALSE;
  auto& palette = paletteSlot();
  if (!palette) {
    auto made = std::make_unique<CPalette>();
    // A palette that could not be built is not stored, so the next load tries again.
    if (createDibPalette(dib, made.get())) palette = std::move(made);
  }
  HBITMAP bitmap = createBitmapFromDib(dib, palette ? static_cast<HPALETTE>(*palette) : nullptr);
  GlobalFree(dib);
  DeleteObject();
  return Attach(bitmap);
}

BOOL realizeAppPalette(CWnd* window, BOOL background) {
  CPalette* palette = appPalette();
  if (!palette || splashOwnsPalette) return FALSE;
  HWND hwnd = window ? window->GetSafeHwnd() : nullptr;
  HDC dc = GetDC(hwnd);
  if (!dc) return FALSE;
  HPALETTE old = SelectPalette(dc, *palette, background);
  UINT changed = RealizePalette(dc);
  // The former palette goes back as a background one before the context is released.
  if (old) SelectPalette(dc, old, TRUE);
  ReleaseDC(hwnd, dc);
  // RealizePalette reports failure as GDI_ERROR, which would otherwise pass for a count of changed
  // entries.
  return changed != 0 && changed != UINT(GDI_ERROR);
}

BOOL loadBitmapReplacingColour(CBitmap* bitmap, UINT id, COLORREF newColour, COLORREF key) {
  if (!bitmap) return FALSE;
  bitmap->DeleteObject();
  if (!bitmap->Attach(::LoadBitmapA(AfxGetResourceHandle(), MAKEINTRESOURCEA(id)))) return FALSE;
  BITMAP bm;
  bitmap->GetBitmap(&bm);
  CDC image, maskDc;
  // From here on a failure still answers TRUE: the bitmap is loaded, but keeps its key colour.
  if (!image.CreateCompatibleDC(nullptr) || !maskDc.CreateCompatibleDC(nullptr)) return TRUE;
  CBitmap mask;
  if (!mask.CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr)) return TRUE;
  CBitmap* oldImage = image.SelectObject(bitmap);
  CBitmap* oldMask = maskDc.SelectObject(&mask);
  // Key pixels become 1 in the mask, all others 0.
  image.SetBkColor(key);
  // Copying colour to monochrome turns pixels equal to the source's background colour into 1,
  // hence the key set as background just before.
  maskDc.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &image, 0, 0, SRCCOPY);
  // Key pixels to black, then or the new colour into them.
  image.SetBkColor(RGB(0, 0, 0));
  image.SetTextColor(RGB(255, 255, 255));
  // Going from monochrome to colour, 1 bits take the background colour and 0 bits the text colour.
  // Key pixels are thus ANDed with black and the others with white, which leaves those unchanged.
  image.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &maskDc, 0, 0, SRCAND);
  image.SetBkColor(newColour);
  image.SetTextColor(RGB(0, 0, 0));
  // Now the key pixels, black by this point, are ORed with newColour, and the others with black,
  // so they stay as they are.
  image.BitBlt(0, 0, bm.bmWidth, bm.bmHeight, &maskDc, 0, 0, SRCPAINT);
  maskDc.SelectObject(oldMask);
  image.SelectObject(oldImage);
  return TRUE;
}

BOOL loadSysColorBitmap(CBitmap* bitmap, UINT id, int sysColorIndex) {
  return loadBitmapReplacingColour(bitmap, id, GetSysColor(sysColorIndex), RGB(255, 0, 255));
}
