#include "items/rowicons.h"

#include "shell/uiresources.h"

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

// Where each strip lies among the program's pictures: the bitmap's resource
// id and the x of its cell 0. Files and the lock share the document strip
// (a file at 70, a file locked by another at 84); the markers are the two
// 7-pixel cells of 1034, open first.
struct ProgramPicture {
  UINT id;
  int originX;
};
constexpr ProgramPicture kPictures[kStrips] = {
    {0, 0},      // none
    {1016, 0},   // state
    {1065, 0},   // posting
    {1028, 0},   // posting, alternative form
    {151, 0},    // section
    {204, 0},    // document
    {1026, 0},   // user
    {1019, 0},   // group
    {1036, 0},   // FYI
    {204, 70},   // file
};
constexpr ProgramPicture kLockPicture = {204, 84};
constexpr UINT kMarkerBitmap = 1034;

CBitmap* programBitmap(UINT id) {
  if (!id || !currentUiResources || !currentUiResources->created()) return nullptr;
  CStretchBitmap* bitmap = currentUiResources->bitmap(id);
  return bitmap && bitmap->GetSafeHandle() ? bitmap : nullptr;
}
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

CBitmap* programRowPicture(RowIconStrip strip, int& originX) {
  originX = 0;
  if (strip <= kStripNone || strip >= kStrips) return nullptr;
  CBitmap* bitmap = programBitmap(kPictures[strip].id);
  if (bitmap) originX = kPictures[strip].originX;
  return bitmap;
}

CBitmap* rowIconStrip(RowIconStrip strip, int* originX) {
  int origin = 0;
  if (CBitmap* own = programRowPicture(strip, origin)) {
    if (originX) *originX = origin;
    return own;
  }
  if (originX) *originX = 0;
  if (strip <= kStripNone || strip >= kStrips) return nullptr;
  if (!strips[strip]) {
    const StripShape s = shapeOf(strip);
    strips[strip] = paintCells(s.cellWidth, s.cells, s.height, stripColour, strip);
  }
  return strips[strip];
}

CBitmap* summaryMarker(BOOL open, int* originX) {
  if (CBitmap* own = programBitmap(kMarkerBitmap)) {
    if (originX) *originX = open ? 0 : kMarkerWidth;
    return own;
  }
  if (originX) *originX = 0;
  const int i = open ? 1 : 0;
  if (!markers[i]) markers[i] = paintCells(kMarkerWidth, 1, kMarkerHeight, markerColour, i);
  return markers[i];
}

CBitmap* lockIcon(int* originX) {
  if (CBitmap* own = programBitmap(kLockPicture.id)) {
    if (originX) *originX = kLockPicture.originX;
    return own;
  }
  if (originX) *originX = 0;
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
