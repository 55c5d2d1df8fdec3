/*
 * Loads the icon strips from the icon library on demand and cuts single icons out of them for
 * drawing. drawIcon gets its bitmap from getStrip, which calls load at the first request and marks
 * the attempt in tried_, then copies the cell that iconRect works out. A strip once loaded stays
 * until freeStrips, and ignores a changed colour setting until then.
 */
#include "shell/iconstrip.h"

#include <cstdlib>

#include "platform/base/module.h"
#include "platform/res/resources.h"
#include "platform/ui/winuser.h"
#include "shell/inifile.h"

CIconStrip iconStrip;

int screenColorDepth() {
  HDC screen = GetDC(nullptr);
  if (!screen) return 0;
  int depth = GetDeviceCaps(screen, PLANES) * GetDeviceCaps(screen, BITSPIXEL);
  ReleaseDC(nullptr, screen);
  return depth;
}

CIconStrip::~CIconStrip() { freeStrips(); }

void CIconStrip::freeStrips() {
  for (int i = 0; i < kStripCount; ++i) {
    delete strips_[i];
    strips_[i] = nullptr;
    tried_[i] = FALSE;
  }
  iconCount_ = 0;
}

RECT CIconStrip::iconRect(int icon, int index) {
  int s = iconSize(index);
  RECT r;
  // Icon 18 of strip 0 lies in column 2 of row 1: left 44, top 22, right 66, bottom 44.
  r.left = s * (icon % kIconsPerRow);
  r.top = s * (icon / kIconsPerRow);
  r.right = r.left + s;
  r.bottom = r.top + s;
  return r;
}

CStretchBitmap* CIconStrip::getStrip(int index) {
  if (index < 0 || index >= kStripCount) return nullptr;
  // A missing library is asked for once per strip, not on every draw.
  if (!strips_[index] && !tried_[index]) {
    tried_[index] = TRUE;
    load(index);
  }
  return strips_[index];
}

BOOL CIconStrip::load(int index) {
  HMODULE library = LoadLibraryA("glyphset.dll");
  if (!library) return FALSE;
  char count[4];
  iconCount_ = LoadStringA(library, 1, count, sizeof count) > 0 ? atoi(count) : kDefaultIconCount;
  if (iconCount_ < 0) iconCount_ = 0;
  BOOL colors256 = screenColorDepth() >= 8;
  int setting = CIniFile().getInt(nullptr, "colors256", 1);
  CStretchBitmap* strip;
  BOOL loaded;
  // Strip 0 comes from bitmap 1 when the screen has a depth of at least 8 bits and the setting is
  // 1; otherwise the bitmap is index + 2, so 2 or 3.
  if (index == 0 && colors256 && setting == 1) {
    auto* bitmap = new CPaletteBitmap;
    loaded = bitmap->loadFromResource(1, library);
    strip = bitmap;
  } else {
    strip = new CStretchBitmap;
    loaded = strip->Attach(LoadBitmapA(library, MAKEINTRESOURCEA(index + 2)));
  }
  // The strip keeps its own copy of the pixels.
  FreeLibrary(library);
  if (!loaded) {
    delete strip;
    return FALSE;
  }
  delete strips_[index];
  strips_[index] = strip;
  return TRUE;
}

void CIconStrip::drawIcon(CDC* dc, int x, int y, int icon, int index) {
  CStretchBitmap* strip = getStrip(index);
  if (!strip) return;
  RECT r = iconRect(icon, index);
  int s = iconSize(index);
  strip->draw(dc, x, y, s, s, nullptr, r.left, r.top, s, s, SRCCOPY);
}
