// Bitmaps, icons and cursors of the program, kept as text pixel maps: each
// row is a string of `width` characters, each character a colour named in
// the palette. The palette is a list of "<char><RRGGBB>" words separated by
// blanks: ".C0C0C0 #000000" makes '.' grey and '#' black. Magenta
// (FF00FF) is the key colour the program replaces by a system colour;
// icons and cursors use it for transparent pixels.
//
// Bitmaps are handed to LoadBitmap as 8-bit packed DIBs, made on first use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/base/wintypes.h"

struct ResPicture {
  UINT id;
  int width;
  int height;
  const char* palette;
  const char* const* rows;
  int hotX;  // cursors: the point that is the mouse position
  int hotY;
};

// Tables are kept by reference (they must live as long as the program); an
// id already present keeps its first picture.
void platformAddBitmaps(const ResPicture* pictures, size_t count);
void platformAddIcons(const ResPicture* pictures, size_t count);
void platformAddCursors(const ResPicture* pictures, size_t count);
template <size_t N>
void platformAddBitmaps(const ResPicture (&p)[N]) {
  platformAddBitmaps(p, N);
}
template <size_t N>
void platformAddIcons(const ResPicture (&p)[N]) {
  platformAddIcons(p, N);
}
template <size_t N>
void platformAddCursors(const ResPicture (&p)[N]) {
  platformAddCursors(p, N);
}

// Bitmaps kept as whole packed DIBs (a compressed one, or one whose colour
// table must have all its entries): make() runs once, on first load. Kept by
// reference; a bitmap id of the pixel-map tables wins.
struct ResDibPicture {
  UINT id;
  std::vector<uint8_t> (*make)();
};
void platformAddBitmapDibs(const ResDibPicture* pictures, size_t count);

const ResPicture* platformFindBitmap(UINT id);
const ResPicture* platformFindIcon(UINT id);
const ResPicture* platformFindCursor(UINT id);

// The picture as a packed DIB (BITMAPINFOHEADER, colour table, bottom-up
// 8-bit rows); empty when the picture is malformed (a row of the wrong
// length, a character missing from the palette, a bad palette word, more
// than 256 colours).
std::vector<uint8_t> dibFromPicture(const ResPicture& picture);
// The colour of one pixel (0x00RRGGBB), or -1 outside or malformed.
long pictureColour(const ResPicture& picture, int x, int y);
