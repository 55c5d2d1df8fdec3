// The bitmaps item rows draw: the state strip (11 x 11 cells: new at 0,
// unread at 11, opened at 22), the icon strips of the item kinds, the open
// and closed summary markers (7 x 9) and the lock icon.
//
// The program's resource bitmaps are not here yet, so these strips are made
// in memory: every cell is a solid square in a colour of its own, framed in
// dark grey, so that a picture of a row tells which cell was drawn.
#pragma once

#include "items/item.h"
#include "platform/mfc/afxgdi.h"

constexpr int kStateCell = 11;
constexpr int kIconHeight = 14;
constexpr int kMarkerWidth = 7, kMarkerHeight = 9;

// The strip, made on first use (null when it cannot be made).
CBitmap* rowIconStrip(RowIconStrip strip);
CBitmap* summaryMarker(BOOL open);
CBitmap* lockIcon();
// The colour that fills the inside of the cell at x of the strip.
COLORREF rowIconColour(RowIconStrip strip, int x);
COLORREF summaryMarkerColour(BOOL open);
COLORREF lockIconColour();
// Lets go of the bitmaps (at exit).
void releaseRowIcons();
