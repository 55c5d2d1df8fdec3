// Draws a line of text in a few of the program's faces, unseen, and prints
// what was measured and a digest of the pixels drawn, then the costly work
// done (whether fontconfig's configuration was loaded among it). The font
// test runs it more than once in one home folder.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/base/workcount.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

namespace {

HFONT face(const char* name, int height, int weight, bool italic) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  std::strcpy(lf.lfFaceName, name);
  return CreateFontIndirectA(&lf);
}

}  // namespace

int main() {
  const int w = 320, h = 24;
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, w, h);
  HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
  const char text[] = "Tesmarin Wwm 0123 \xE9\x80 fix";
  const HFONT fonts[] = {face("MS Sans Serif", -11, FW_NORMAL, false), face("MS Sans Serif", -13, FW_BOLD, false),
                         face("Courier New", -12, FW_NORMAL, false), face("Times New Roman", -14, FW_NORMAL, true)};
  for (HFONT f : fonts) {
    HGDIOBJ oldFont = SelectObject(dc, f);
    RECT all{0, 0, w, h};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    TextOutA(dc, 2, 2, text, int(sizeof text - 1));
    SIZE extent{};
    GetTextExtentPoint32A(dc, text, int(sizeof text - 1), &extent);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = w;
    info.biHeight = -h;
    info.biPlanes = 1;
    info.biBitCount = 32;
    std::vector<uint32_t> pixels(size_t(w) * h);
    GetDIBits(dc, bitmap, 0, h, pixels.data(), reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
    uint64_t digest = 1469598103934665603ull;
    for (uint32_t p : pixels) digest = (digest ^ (p & 0xFFFFFF)) * 1099511628211ull;
    std::printf("text %ldx%ld height %ld ascent %ld ave %ld max %ld pixels %016llx\n", long(extent.cx),
                long(extent.cy), long(tm.tmHeight), long(tm.tmAscent), long(tm.tmAveCharWidth),
                long(tm.tmMaxCharWidth), static_cast<unsigned long long>(digest));
    SelectObject(dc, oldFont);
    DeleteObject(f);
  }
  SelectObject(dc, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  for (const PlatformWorkCount& c : platformWorkCounts()) std::printf("work %s\n", c.kind.c_str());
  return 0;
}
