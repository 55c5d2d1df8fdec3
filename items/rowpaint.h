// Row painting of items: the pieces every row kind shares (selection
// frame, icons, highlighted text, wrapping) and the paint flags an outline
// window passes to an item's paintRow.
#pragma once

#include "shell/charwidthtable.h"
#include "items/outlineline.h"
#include "items/rowview.h"
#include "items/textstyle.h"

enum : UINT {
  kPaintCollapsed = 0x01,       // the row has children and is collapsed
  kPaintExpanded = 0x02,        // the row has children and is expanded
  kPaintFocusInactive = 0x04,   // focus row of a window without input focus
  kPaintFocus = 0x08,           // focus row of the window with input focus
  kPaintInPlace = 0x10,         // one row redrawn in place: erase the frame
  kPaintMeasure = 0x20,         // lay out only, draw nothing
  kPaintPrint = 0x40,           // printing
  kPaintPrintSelected = 0x80,   // printing the selected item alone
  kPaintContext = 0x100,        // the right-clicked row (a drop target)
  kPaintPrinting = kPaintPrint | kPaintPrintSelected,
};

// The one-pixel outline of a row: black for the focus row of the active
// window, light grey for that of an inactive one, cyan for the context row,
// the window colour to erase a frame; nothing otherwise.
void drawRowFrame(CDC* dc, const RECT& rect, UINT flags);

// The item's icon cell at (x, y), copied from its strip through mem.
void drawItemIcon(CDC* dc, CDC* mem, CItem* item, CRowView* view, int x, int y);

// Draws count characters of text from start at (x, y) (the baseline: rows
// draw bottom-aligned). Pieces inside the (offset, length) ranges are drawn
// opaque on the highlight colour. rangeIndex moves past the ranges used, so
// the next wrapped line goes on where this one stopped. Returns the width
// drawn.
int drawHighlightedText(CDC* dc, int x, int y, const CString& text, int start, int count, const CWordArray& ranges,
                        int& rangeIndex);

// Wraps text from start into lines of at most width pixels: line starts and
// lengths go into the two arrays. Line ends (CR LF or CR) and blanks at the
// start of a line are passed over; every line takes at least one character.
// Offsets are 16-bit, so text past 0xFFFF is not laid out.
void layoutText(const CCharWidthTable* widths, const CString& text, int start, int width, CWordArray& starts,
                CWordArray& lengths);

class CItemLink;

// The row of a search hit: one line in the link's style, in the three
// columns whose starts the hit list's header gives (columnEdge 1 and 2 of
// the view): the hit's second text, the found item's author and title; the
// section path; the found item's date. The line keeps the author's
// rectangle for its hit test.
COutlineLine* paintHitRow(CItemLink* hit, CItem* found, CRowView* view, int x, int& y, UINT flags,
                          COutlineLine* line);

// Releases what rows keep for drawing: the styles' fonts and the strips.
void releaseRowPainting();
