#include "webdoc/gifdecoder.h"

#include <cstring>

#include "internet/link.h"
#include "platform/ui/winuser.h"
#include "platform/ui/wingdi.h"

namespace {

int littleWord(const BYTE* p) { return p[0] | (p[1] << 8); }

// The palette index nearest to a colour, the first of equals winning, as
// the screen's nearest-index call picks it.
int nearestIndex(const PaletteColour* colours, int count, DWORD rgb) {
  int r = rgb & 0xFF, g = (rgb >> 8) & 0xFF, b = (rgb >> 16) & 0xFF;
  int best = 0;
  long bestDistance = -1;
  for (int i = 0; i < count; ++i) {
    long dr = colours[i].red - r, dg = colours[i].green - g, db = colours[i].blue - b;
    long d = dr * dr + dg * dg + db * db;
    if (bestDistance < 0 || d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

}  // namespace

GifDecoder::GifDecoder(const char* url, BOOL keepOnDisk) : ImageStream(url, keepOnDisk) { reset(); }

GifDecoder::~GifDecoder() = default;

void GifDecoder::reset() {
  buffer_.clear();
  readPos_ = 0;
  state_ = Header;
  need_ = 6;
  tableSize_ = 0;
  paletteCount_ = 0;
  memset(palette_, 0, sizeof palette_);
  row_.clear();
  written_.clear();
  imageDone_ = true;
  bits_ = 0;
  bitCount_ = 0;
  top_ = 0;
  memset(prefix_, 0, sizeof prefix_);
  memset(suffix_, 0, sizeof suffix_);
}

void GifDecoder::fail(int code) {
  // What was decoded stays in the bitmap; the next bytes must start a new file.
  onFailure(code);
  reset();
}

bool GifDecoder::knowsSize(LONG& width, LONG& height) const {
  SIZE s = loader_->size();
  if (s.cx <= 0) return false;
  width = s.cx;
  height = s.cy;
  return true;
}

BOOL GifDecoder::write(const BYTE* bytes, UINT count) {
  ImageStream::write(bytes, count);
  if (state_ == Trailer) return TRUE;
  // Only unread bytes are kept: what was decoded is dropped before new bytes
  // come in, so a long stream never holds more than one unit at a time.
  if (readPos_ > 0) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + (ptrdiff_t)readPos_);
    readPos_ = 0;
  }
  try {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
  } catch (const std::bad_alloc&) {
    fail(failRead);
    return FALSE;
  }
  BOOL ok = decode() ? TRUE : FALSE;
  afterWrite();
  return ok;
}

void GifDecoder::end() {
  ImageStream::end();
  decode();
}

bool GifDecoder::decode() {
  while (state_ != Trailer && buffer_.size() - readPos_ >= need_) {
    const BYTE* p = buffer_.data() + readPos_;
    size_t used = need_;
    if (!runState(p)) return false;
    readPos_ += used;
  }
  return true;
}

void GifDecoder::readColourTable(const BYTE* p, int size) {
  for (int i = 0; i < size; ++i) {
    palette_[i].red = p[3 * i];
    palette_[i].green = p[3 * i + 1];
    palette_[i].blue = p[3 * i + 2];
    palette_[i].flags = 0;
  }
  if (size > paletteCount_) paletteCount_ = size;
}

bool GifDecoder::runState(const BYTE* p) {
  switch (state_) {
    case Header:
      if ((p[0] | 0x20) != 'g' || (p[1] | 0x20) != 'i' || (p[2] | 0x20) != 'f') {
        fail(failNotGif);
        return false;
      }
      state_ = LogicalScreen;
      need_ = 7;
      return true;
    case LogicalScreen:
      width_ = littleWord(p);
      height_ = littleWord(p + 2);
      background_ = p[5];
      if (p[4] & 0x80) {
        tableSize_ = 2 << (p[4] & 7);
        state_ = GlobalColourTable;
        need_ = 3 * (size_t)tableSize_;
      } else {
        state_ = BlockIntroducer;
        need_ = 1;
      }
      return true;
    case GlobalColourTable:
    case LocalColourTable:
      readColourTable(p, tableSize_);
      state_ = state_ == GlobalColourTable ? BlockIntroducer : ImageStart;
      need_ = 1;
      return true;
    case BlockIntroducer:
      need_ = 1;
      if (p[0] == 0x21) {
        state_ = ExtensionLabel;
      } else if (p[0] == 0x2C) {
        state_ = ImageDescriptor;
        need_ = 9;
      } else if (p[0] == 0x3B) {
        state_ = Trailer;
      } else {
        fail(failBlock);
        return false;
      }
      return true;
    case ImageDescriptor:
      width_ = littleWord(p + 4);
      height_ = littleWord(p + 6);
      interlaced_ = (p[8] & 0x40) != 0;
      rowIndex_ = 0;
      column_ = 0;
      pass_ = 0;
      if (p[8] & 0x80) {
        tableSize_ = 2 << (p[8] & 7);
        state_ = LocalColourTable;
        need_ = 3 * (size_t)tableSize_;
      } else {
        state_ = ImageStart;
        need_ = 1;
      }
      return true;
    case ImageStart:
      return startImage(p);
    case DataBlockSize:
      if (p[0] == 0) {
        imageDone_ = true;
        state_ = BlockIntroducer;
        need_ = 1;
      } else {
        state_ = DataBlock;
        need_ = p[0];
      }
      return true;
    case DataBlock:
      state_ = DataBlockSize;
      decodeBlock(p, (UINT)need_);
      // The end code leaves the remaining sub-blocks to be skipped.
      need_ = 1;
      return true;
    case ExtensionLabel:
      state_ = ExtensionBlockSize;
      need_ = 1;
      return true;
    case ExtensionBlockSize:
      if (p[0] == 0) {
        state_ = BlockIntroducer;
        need_ = 1;
      } else {
        state_ = ExtensionBlock;
        need_ = p[0];
      }
      return true;
    case ExtensionBlock:
      state_ = ExtensionBlockSize;
      need_ = 1;
      return true;
    case Trailer:
      return true;
  }
  return true;
}

bool GifDecoder::startImage(const BYTE* p) {
  if (p[0] < 2 || p[0] > 11) {
    fail(failCodeSize);
    return false;
  }
  std::vector<PaletteColour> colours(palette_, palette_ + paletteCount_);
  // A picture past the bitmap limit (or without rows) fails here, leaving
  // what an earlier picture of the file drew.
  if (!loader_->create(width_, height_, 8, &colours)) {
    fail(failBitmap);
    return false;
  }
  SIZE s = loader_->size();
  size_t rowBytes = ((size_t)s.cx * 8 + 31) / 32 * 4;
  BYTE fill = (BYTE)nearestIndex(palette_, paletteCount_, GetSysColor(COLOR_BTNFACE));
  row_.assign(rowBytes, fill);
  for (LONG r = 0; r < height_; ++r) loader_->storeRow(r, row_.data());
  written_.assign((size_t)height_, false);
  imageDone_ = false;
  minCodeSize_ = p[0];
  initLzw();
  bits_ = 0;
  bitCount_ = 0;
  state_ = DataBlockSize;
  need_ = 1;
  return true;
}

void GifDecoder::initLzw() {
  clearCode_ = 1 << minCodeSize_;
  endCode_ = clearCode_ + 1;
  codeSize_ = minCodeSize_ + 1;
  limit_ = 1 << codeSize_;
  nextFree_ = clearCode_ + 2;
  firstPending_ = true;
  endSeen_ = false;
  top_ = 0;
}

void GifDecoder::decodeBlock(const BYTE* p, UINT n) {
  const BYTE* end = p + n;
  for (;;) {
    if (imageDone_) return;
    // Pixels still on the stack come before the next code.
    while (top_ > 0) {
      putPixel(stack_[--top_]);
      if (imageDone_) return;
    }
    while (bitCount_ < codeSize_ && p < end) {
      bits_ |= (uint32_t)*p++ << bitCount_;
      bitCount_ += 8;
    }
    if (bitCount_ < codeSize_) return;
    int code = (int)(bits_ & ((1u << codeSize_) - 1));
    bits_ >>= codeSize_;
    bitCount_ -= codeSize_;

    if (code == clearCode_) {
      codeSize_ = minCodeSize_ + 1;
      limit_ = 1 << codeSize_;
      nextFree_ = clearCode_ + 2;
      top_ = 0;
      firstPending_ = true;
      continue;
    }
    // An end right after a clear still ends the picture; any other code
    // past the table's roots starts it as colour 0.
    if (firstPending_ && code != endCode_) {
      firstPending_ = false;
      if (code > clearCode_) code = 0;
      previous_ = code;
      firstChar_ = code;
      putPixel((BYTE)code);
      continue;
    }
    if (code == endCode_) {
      if (!endSeen_) {
        endSeen_ = true;
        imageDone_ = true;
        state_ = ExtensionBlockSize;
      }
      return;
    }
    int incoming = code;
    if (code >= nextFree_) {
      if (code > nextFree_) incoming = 0;
      stack_[top_++] = (BYTE)firstChar_;
      code = previous_;
    }
    while (code >= clearCode_ && top_ < 4096) {
      stack_[top_++] = suffix_[code];
      code = prefix_[code];
    }
    firstChar_ = code & 0xFF;
    if (nextFree_ < 4096) {
      prefix_[nextFree_] = (uint16_t)previous_;
      suffix_[nextFree_] = (BYTE)firstChar_;
      ++nextFree_;
      if (nextFree_ >= limit_ && codeSize_ < 12) {
        ++codeSize_;
        limit_ <<= 1;
      }
    }
    previous_ = incoming;
    putPixel((BYTE)firstChar_);
  }
}

void GifDecoder::putPixel(BYTE pixel) {
  if (imageDone_ || rowIndex_ >= height_) return;
  row_[(size_t)column_] = pixel;
  if (++column_ >= width_) rowDone();
}

void GifDecoder::rowDone() {
  column_ = 0;
  LONG stored = rowIndex_;
  loader_->storeRow(stored, row_.data());
  if (!interlaced_) {
    ++rowIndex_;
    afterRow();
    return;
  }
  written_[(size_t)stored] = true;
  static const int step[4] = {8, 8, 4, 2};
  static const int start[4] = {0, 4, 2, 1};
  rowIndex_ += step[pass_];
  bool wrapped = false;
  while (rowIndex_ >= height_ && pass_ < 4) {
    wrapped = true;
    if (++pass_ < 4) rowIndex_ = start[pass_];
  }
  if (pass_ >= 4) {
    rowIndex_ = height_;
    imageDone_ = true;
  }
  // Rows not yet decoded show a copy of the row above them.
  LONG until = wrapped ? height_ : rowIndex_;
  for (LONG r = stored + 1; r < until && r < height_; ++r) {
    if (written_[(size_t)r]) break;
    loader_->storeRow(r, row_.data());
  }
  afterRow();
}

ContentSink* makeGifSink(const Link& url) { return new GifDecoder(url.text, TRUE); }
