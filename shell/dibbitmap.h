// Packed device-independent bitmaps and the screen: device bitmaps made
// from them and back, and palettes of their colours.
#pragma once

#include <cstddef>

#include "platform/mfc/afxgdi.h"

// A device bitmap for the screen made from the packed DIB in global memory,
// with the palette (if any) selected and realised; null when the DIB or the
// screen context is missing or the block is malformed. A DIB that is well
// formed but cannot be made into a bitmap says so in a message box.
HBITMAP createBitmapFromDib(HGLOBAL dib, HPALETTE palette);
// A packed DIB (40-byte header, colour table, bits) of the bitmap in
// movable, zeroed global memory, read with the palette (if any) selected;
// null when the bitmap cannot be read.
HGLOBAL createDibFromBitmap(HBITMAP bitmap, HPALETTE palette);
// Makes a logical palette (version 0x300) of the DIB's colour table into
// palette; 0 when the DIB has no colour table, is malformed or memory is
// short.
BOOL createDibPalette(HGLOBAL dib, CPalette* palette);
// The pixel rows that follow the header and the colour table of a packed
// DIB of size bytes; null when the block is malformed.
const BYTE* dibBitsPointer(const void* dib, size_t size);
// TRUE when the packed DIB of size bytes has rows the screen takes as they
// are (one plane, 1, 4, 8, 16, 24 or 32 bits, no compression), all inside
// the block.
BOOL dibHasPlainRows(const void* dib, size_t size);

// The palette state of the web image code: the main frame's palette
// handlers set changed when the system palette moved.
struct ImagePaletteState {
  int changed = 0;
};
extern ImagePaletteState imagePalette;
