#include "items/rowicons.h"

namespace {
struct StripShape {
  int cellWidth, cells, height;
};

StripShape shapeOf(RowIconStrip strip) {
  switch (strip) {
    case kStripState: return {kStateCell, 3, kStateCell};
    case kStripPosting:
    case kStripPostingAlt: return {14, 10, kIconHeight};
    case kStripSection: return {12, 16, kIconHeight};
    case kStripDocument: return {14, 8, kIconHeight};
    case kStripUser:
    case kStripGroup:
    case kStripFyi:
    case kStripFile: return {14, 1, kIconHeight};
    default: return {0, 0, 0};
  }
}

constexpr int kStrips = kStripFile + 1;
CBitmap* strips[kStrips] = {};
CBitmap* markers[2] = {};
CBitmap* lock = nullptr;

// Squares of one colour each, framed so that neighbouring cells stay apart.
CBitmap* paintCells(int cellWidth, int cells, int height, COLORREF (*colour)(int, int), int key) {
  CDC dc;
  if (!dc.CreateCompatibleDC(nullptr)) return nullptr;
  auto* bitmap = new CBitmap;
  CDC screen;
  screen.Attach(::GetDC(nullptr));
  BOOL made = bitmap->CreateCompatibleBitmap(&screen, cellWidth * cells, height);
  ::ReleaseDC(nullptr, screen.Detach());
  if (!made) {
    delete bitmap;
    return nullptr;
  }
  CBitmap* old = dc.SelectObject(bitmap);
  for (int i = 0; i < cells; ++i) {
    CRect cell(i * cellWidth, 0, (i + 1) * cellWidth, height);
    dc.FillSolidRect(cell, RGB(64, 64, 64));
    cell.DeflateRect(1, 1);
    dc.FillSolidRect(cell, colour(key, i * cellWidth));
  }
  dc.SelectObject(old);
  return bitmap;
}

COLORREF stripColour(int strip, int x) { return rowIconColour(RowIconStrip(strip), x); }
COLORREF markerColour(int open, int) { return summaryMarkerColour(open); }
COLORREF lockColour(int, int) { return lockIconColour(); }
}  // namespace

COLORREF rowIconColour(RowIconStrip strip, int x) {
  const StripShape s = shapeOf(strip);
  const int cell = s.cellWidth ? x / s.cellWidth : 0;
  // Blue stays high and red follows the strip, green the cell: no two cells
  // share a colour, and none is a colour text is drawn in.
  return RGB(30 + 22 * int(strip), 40 + 12 * cell, 230);
}

COLORREF summaryMarkerColour(BOOL open) { return open ? RGB(230, 120, 20) : RGB(200, 40, 160); }
COLORREF lockIconColour() { return RGB(180, 150, 20); }

CBitmap* rowIconStrip(RowIconStrip strip) {
  if (strip <= kStripNone || strip >= kStrips) return nullptr;
  if (!strips[strip]) {
    const StripShape s = shapeOf(strip);
    strips[strip] = paintCells(s.cellWidth, s.cells, s.height, stripColour, strip);
  }
  return strips[strip];
}

CBitmap* summaryMarker(BOOL open) {
  const int i = open ? 1 : 0;
  if (!markers[i]) markers[i] = paintCells(kMarkerWidth, 1, kMarkerHeight, markerColour, i);
  return markers[i];
}

CBitmap* lockIcon() {
  if (!lock) lock = paintCells(14, 1, kIconHeight, lockColour, 0);
  return lock;
}

void releaseRowIcons() {
  for (auto*& s : strips) {
    delete s;
    s = nullptr;
  }
  for (auto*& m : markers) {
    delete m;
    m = nullptr;
  }
  delete lock;
  lock = nullptr;
}
