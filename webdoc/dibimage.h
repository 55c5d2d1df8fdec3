// A loaded image: one packed bitmap in global memory and which of its rows
// have arrived.
#pragma once

#include <vector>

#include "internet/datasink.h"
#include "shell/dib.h"

class DibImage : public DataSink {
 public:
  // Largest bitmap the decoders may ask for; bigger ones fail to create.
  static constexpr size_t maxBytes = kDibMaxBytes;

  DibImage() = default;
  explicit DibImage(const Link& link) : DataSink(link) {}
  ~DibImage() override;

  int kind() const override { return kindImage; }
  RECT pictureRect() const override;

  // Frees an earlier bitmap and makes a zeroed one; the colour table comes
  // from the palette, or from the screen's when none is given. One that
  // cannot be made (no rows, past the limit) leaves the earlier one.
  BOOL create(LONG width, LONG height, int bits, const std::vector<PaletteColour>* palette);
  // Starts the bitmap over for a next picture of its size: the colour
  // table from the palette, no row present (what the rows held stays until
  // they are stored again, and is not drawn).
  void restart(const std::vector<PaletteColour>& palette);
  SIZE size() const;
  // Copies one row (row 0 is the top), marks it present and adds it to the
  // valid and pending rectangles. Rows outside the picture are ignored.
  void storeRow(LONG row, const BYTE* source);
  // Copies count pixels of one row from column on, clipped to the picture,
  // and adds them to the valid and pending rectangles.
  void storeSpan(LONG row, LONG column, const BYTE* source, LONG count);
  // Address of a pixel (row 0 is the top), or null outside the picture.
  BYTE* pixelAddress(LONG row, LONG column);
  bool rowPresent(LONG row) const;
  // What was drawn no longer waits to be converted for the screen.
  void markDrawn(const RECT& source) { removeRect(pending, source); }
  std::vector<PaletteColour> paletteColours() const;

  HGLOBAL handle() const { return dib_; }

  RECT valid{0, 0, 0, 0};
  RECT pending{0, 0, 0, 0};

 protected:
  void freeBitmap();
  // The bitmap is about to be replaced: what was made from the earlier one
  // (its size, its colours) no longer holds.
  virtual void bitmapReplaced() {}

  HGLOBAL dib_ = nullptr;
  BYTE* bits_ = nullptr;
  LONG width_ = 0;
  LONG height_ = 0;
  int bitCount_ = 0;
  size_t colourTableSize_ = 0;
  size_t rowSize_ = 0;
  std::vector<bool> present_;
};
