// Packed DIBs from outside (a resource library's bitmaps, decoded images):
// palettes, device bitmaps and drawing from them must survive any bytes,
// and a bitmap that was made must come back as a DIB of its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/base/kernel.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "shell/bitmaps.h"
#include "shell/dib.h"
#include "shell/dibbitmap.h"

namespace {
int answerOk(const PlatformModalRequest& request, void*) { return request.buttonCount ? request.buttons[0] : IDOK; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    platformSetModalHandler(answerOk, nullptr);
    return true;
  }();
  (void)ready;
  HGLOBAL dib = GlobalAlloc(GMEM_MOVEABLE, size ? size : 1);
  if (!dib) return 0;
  if (size) memcpy(GlobalLock(dib), data, size), GlobalUnlock(dib);
  dibBitsPointer(data, size);

  CPalette palette;
  createDibPalette(dib, &palette);
  HBITMAP bitmap = createBitmapFromDib(dib, palette.GetSafeHandle() ? static_cast<HPALETTE>(palette) : nullptr);
  if (bitmap) {
    BITMAP bm;
    GetObjectA(bitmap, sizeof bm, &bm);
    HGLOBAL back = createDibFromBitmap(bitmap, nullptr);
    if (!back) abort();
    DibView view(GlobalLock(back), GlobalSize(back));
    if (!view.valid() || view.width() != bm.bmWidth || view.height() != bm.bmHeight) abort();
    GlobalUnlock(back);
    GlobalFree(back);
    DeleteObject(bitmap);
  }

  // Drawing straight from the bytes, as a DIB copy.
  CDibBitmap copy;
  copy.setDib(dib);
  CDC dc;
  CBitmap surface;
  if (dc.CreateCompatibleDC(nullptr) && surface.CreateBitmap(16, 16, 1, 32, nullptr)) {
    CBitmap* old = dc.SelectObject(&surface);
    copy.draw(&dc, 0, 0, 16, 16, nullptr, 1, 2, -1, -1, SRCCOPY);
    dc.SelectObject(old);
  }
  return 0;  // the copy frees the block
}
