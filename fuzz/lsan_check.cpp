// Not a fuzz target: the leak check's own check (tools/test), linked as the
// targets are, so that the drawing libraries come in the same way. An input
// holding 'T' draws text; 'F' drops a pattern the font library made, as its
// caches seem to the leak check once an input has drawn text; 'L' drops a
// block of the project's own. The suppressions (fuzz/lsan.supp) must hide
// the font library's and still show ours.
#include <fontconfig/fontconfig.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/ui/wingdi.h"

namespace {

void drawText() {
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, 200, 40);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  HFONT font = CreateFontA(-13, 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Sans Serif");
  HGDIOBJ oldFont = SelectObject(dc, font);
  TextOutA(dc, 2, 2, "Leak check", 10);
  SelectObject(dc, oldFont);
  DeleteObject(font);
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

// The font library's own allocations, their pointer dropped.
void dropAFontPattern() {
  FcPattern* volatile pattern = FcPatternCreate();
  FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_MEDIUM);
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("Leak check"));
  pattern = nullptr;
}

// A leak of the project's own, reported by this name.
__attribute__((noinline)) void lsanCheckLoseABlock() {
  char* volatile block = new char[64];
  block[0] = 1;
  block = nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (std::memchr(data, 'T', size)) drawText();
  if (std::memchr(data, 'F', size)) dropAFontPattern();
  if (std::memchr(data, 'L', size)) lsanCheckLoseABlock();
  return 0;
}
