// The bitmaps item rows draw: the state strip (11 x 11 cells: new at 0,
// unread at 11, opened at 22), the icon strips of the item kinds, the open
// and closed summary markers (7 x 9) and the lock icon.
//
// Once the shared UI resources are made, these are the program's own
// pictures (kept in the window colour by the resources). Before that, and in
// tests that never make them, the strips are made in memory: every cell is a
// solid square in a colour of its own, framed in dark grey, so that a
// picture of a row tells which cell was drawn.
#pragma once

#include "items/item.h"
#include "platform/mfc/afxgdi.h"

constexpr int kStateCell = 11;
constexpr int kIconHeight = 14;
constexpr int kMarkerWidth = 7, kMarkerHeight = 9;

// The strip, made on first use (null when it cannot be made). A picture may
// share a bitmap with others: *originX (when given) is where its cell 0
// begins, to be added to the x of the cell drawn.
CBitmap* rowIconStrip(RowIconStrip strip, int* originX = nullptr);
CBitmap* summaryMarker(BOOL open, int* originX = nullptr);
CBitmap* lockIcon(int* originX = nullptr);
// The program's bitmap and origin of a strip, or null before the shared UI
// resources are made.
CBitmap* programRowPicture(RowIconStrip strip, int& originX);
// The colour that fills the inside of the cell at x of the strip.
COLORREF rowIconColour(RowIconStrip strip, int x);
COLORREF summaryMarkerColour(BOOL open);
COLORREF lockIconColour();
// Lets go of the bitmaps (at exit).
void releaseRowIcons();
