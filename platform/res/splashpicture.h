// The start-up picture: 398 x 321, 8 bits per pixel with a full 256-entry
// colour table. Bitmap 1029 holds it RLE8-compressed, 1087 uncompressed;
// both are drawn here from a few shapes, so they are the same picture.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/base/wintypes.h"

constexpr UINT kSplashCompressed = 1029;
constexpr UINT kSplashPlain = 1087;
constexpr int kSplashWidth = 398;
constexpr int kSplashHeight = 321;

// The picture as packed DIBs (header, 256 colours, bits).
std::vector<uint8_t> splashDib(bool compressed);
// Run-length encodes 8-bit rows (top-down, width bytes each) into an RLE8
// stream in the bottom-up order of a DIB, ending with the end-of-bitmap mark.
std::vector<uint8_t> encodeRle8(const std::vector<uint8_t>& pixels, int width, int height);
// Adds bitmaps 1029 and 1087 to the program's tables (again is harmless).
void platformAddSplashPictures();
