// The item icons of outline lists and dialogs: square cells cut from strips
// of 16 icons per row, kept in the icon library "glyphset.dll" in a 22-pixel
// size (256- and 16-colour variants) and a 32-pixel size.
#pragma once

#include "platform/mfc/afxgdi.h"
#include "shell/bitmaps.h"

// Planes times bits per pixel of a screen context.
int screenColorDepth();

class CIconStrip {
 public:
  static constexpr int kIconsPerRow = 16;
  static constexpr int kStripCount = 2;
  // The count taken when the library has no string 1.
  static constexpr int kDefaultIconCount = 56;

  CIconStrip() = default;
  ~CIconStrip();
  CIconStrip(const CIconStrip&) = delete;
  CIconStrip& operator=(const CIconStrip&) = delete;

  // Strip 0 holds the 22-pixel icons, strip 1 the 32-pixel ones; loaded on
  // first use, null when the library or its bitmap is missing.
  CStretchBitmap* getStrip(int index);
  static int iconSize(int index) { return index == 0 ? 22 : 32; }
  static RECT iconRect(int icon, int index);
  // Draws icon n at (x, y) in the strip's size; nothing without the strip.
  void drawIcon(CDC* dc, int x, int y, int icon, int index);
  // 0 until a strip was loaded.
  int getIconCount() const { return iconCount_; }
  // Lets go of the strips, so the next use loads them again (at exit, and
  // when tests change the setting).
  void freeStrips();

 private:
  BOOL load(int index);

  CStretchBitmap* strips_[kStripCount] = {};
  BOOL tried_[kStripCount] = {};
  int iconCount_ = 0;
};

extern CIconStrip iconStrip;
