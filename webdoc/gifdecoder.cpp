#include "webdoc/gifdecoder.h"

#include <algorithm>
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
  screenWidth_ = screenHeight_ = 0;
  unfilled_ = false;
  tableSize_ = 0;
  globalCount_ = 0;
  localTable_ = false;
  localCount_ = 0;
  memset(global_, 0, sizeof global_);
  memset(local_, 0, sizeof local_);
  row_.clear();
  written_.clear();
  imageDone_ = true;
  bits_ = 0;
  bitCount_ = 0;
  stackTop_ = 0;
  memset(prefix_, 0, sizeof prefix_);
  memset(suffix_, 0, sizeof suffix_);
  memset(length_, 0, sizeof length_);
  memset(first_, 0, sizeof first_);
}

void GifDecoder::fail(int code) {
  // What was decoded stays in the bitmap; the next bytes must start a new file.
  fillRest();
  onFailure(code);
  reset();
}

void GifDecoder::fillRest() {
  if (!unfilled_) return;
  unfilled_ = false;
  SIZE s = loader_->size();
  std::vector<BYTE> blank(((size_t)s.cx * 8 + 31) / 32 * 4, fill_);
  for (LONG r = 0; r < s.cy; ++r)
    if (!loader_->rowPresent(r)) loader_->storeRow(r, blank.data());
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
  fillRest();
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
  PaletteColour* table = state_ == GlobalColourTable ? global_ : local_;
  for (int i = 0; i < size; ++i) {
    table[i].red = p[3 * i];
    table[i].green = p[3 * i + 1];
    table[i].blue = p[3 * i + 2];
    table[i].flags = 0;
  }
  if (state_ == GlobalColourTable) globalCount_ = size;
  else localCount_ = size;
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
      screenWidth_ = littleWord(p);
      screenHeight_ = littleWord(p + 2);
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
        fillRest();
      } else {
        fail(failBlock);
        return false;
      }
      return true;
    case ImageDescriptor:
      // The picture's place on the screen is not used: it replaces the last.
      width_ = littleWord(p + 4);
      height_ = littleWord(p + 6);
      interlaced_ = (p[8] & 0x40) != 0;
      localTable_ = (p[8] & 0x80) != 0;
      rowIndex_ = 0;
      column_ = 0;
      pass_ = 0;
      tail_ = 0;
      if (localTable_) {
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
  // A picture without rows or columns fails here, as does one past the
  // bitmap limit, leaving what an earlier picture of the file drew.
  if (width_ <= 0 || height_ <= 0) {
    fail(failBitmap);
    return false;
  }
  if (screenWidth_ <= 0 || screenHeight_ <= 0) {
    screenWidth_ = width_;
    screenHeight_ = height_;
  }
  // Each picture replaces the last in a bitmap of its own size and colours;
  // what it claims past the logical screen's size is not kept.
  visibleWidth_ = std::min<LONG>(width_, screenWidth_);
  visibleHeight_ = std::min<LONG>(height_, screenHeight_);
  // Its own table over the global one.
  const int count = std::max(globalCount_, localTable_ ? localCount_ : 0);
  std::vector<PaletteColour> colours(global_, global_ + count);
  if (localTable_) std::copy(local_, local_ + localCount_, colours.begin());
  // One of the last one's size takes over its block: a long animation
  // costs its data, not a new bitmap for every picture.
  const SIZE last = loader_->size();
  if (last.cx == visibleWidth_ && last.cy == visibleHeight_) {
    loader_->restart(colours);
  } else if (!loader_->create(visibleWidth_, visibleHeight_, 8, &colours)) {
    fail(failBitmap);
    return false;
  }
  // Rows no data reaches get the button face's colour once the file has
  // no more pictures: filled now, every picture of a long file would cost
  // its whole bitmap however little data it brings.
  fill_ = (BYTE)nearestIndex(colours.data(), count, GetSysColor(COLOR_BTNFACE));
  unfilled_ = true;
  row_.assign((size_t)visibleWidth_, 0);
  written_.assign((size_t)visibleHeight_, false);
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
  stackTop_ = 0;
}

void GifDecoder::decodeBlock(const BYTE* p, UINT n) {
  const BYTE* end = p + n;
  for (;;) {
    if (imageDone_) return;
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
      emitString(code);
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
    // The string of a code not yet in the table (the one being made, or
    // past it) is the previous string and its own first character.
    int incoming = code;
    const bool known = code < nextFree_;
    if (!known && code > nextFree_) incoming = 0;
    const int from = known ? code : previous_;
    firstChar_ = from < clearCode_ ? from & 0xFF : first_[from];
    int made = -1;
    if (nextFree_ < 4096) {
      made = nextFree_;
      prefix_[made] = (uint16_t)previous_;
      suffix_[made] = (BYTE)firstChar_;
      length_[made] = (uint16_t)((previous_ < clearCode_ ? 1 : length_[previous_]) + 1);
      first_[made] = (BYTE)(previous_ < clearCode_ ? previous_ & 0xFF : first_[previous_]);
      ++nextFree_;
      if (nextFree_ >= limit_ && codeSize_ < 12) {
        ++codeSize_;
        limit_ <<= 1;
      }
    }
    // A code past the table always has the entry just made: a full table
    // reads 12-bit codes, which all lie inside it.
    emitString(known || made < 0 ? code : made);
    previous_ = incoming;
  }
}

void GifDecoder::emitString(int code) {
  uint32_t remaining = code < clearCode_ ? 1u : length_[code];
  while (remaining > 0 && !imageDone_) {
    if (tail_ > 0) {
      // Rows of this pass below the screen: counted past.
      uint64_t k = std::min<uint64_t>(remaining, tail_);
      tail_ -= k;
      remaining -= (uint32_t)k;
      if (tail_ == 0) nextPass();
      continue;
    }
    if (column_ >= visibleWidth_) {
      // Columns right of the screen.
      uint32_t k = std::min<uint32_t>(remaining, (uint32_t)(width_ - column_));
      column_ += (LONG)k;
      remaining -= k;
      if (column_ >= width_) rowEnd();
      continue;
    }
    // Visible pixels ahead: form the rest of the string (its last
    // characters, walked from its end) and place it.
    int c = code;
    for (uint32_t i = 0; i < remaining; ++i) {
      if (c < clearCode_) {
        stack_[stackTop_++] = (BYTE)c;
        break;
      }
      stack_[stackTop_++] = suffix_[c];
      c = prefix_[c];
    }
    remaining = 0;
    placePixels();
  }
}

void GifDecoder::placePixels() {
  while (stackTop_ > 0) {
    if (imageDone_) {
      stackTop_ = 0;
      return;
    }
    if (tail_ > 0) {
      uint64_t k = std::min<uint64_t>((uint64_t)stackTop_, tail_);
      tail_ -= k;
      stackTop_ -= (int)k;
      if (tail_ == 0) nextPass();
      continue;
    }
    if (column_ >= visibleWidth_) {
      LONG k = std::min<LONG>(stackTop_, width_ - column_);
      column_ += k;
      stackTop_ -= (int)k;
      if (column_ >= width_) rowEnd();
      continue;
    }
    row_[(size_t)column_] = stack_[--stackTop_];
    if (++column_ == visibleWidth_) storeVisibleRow();
    if (column_ >= width_) rowEnd();
  }
}

void GifDecoder::storeVisibleRow() {
  LONG stored = rowIndex_;
  loader_->storeSpan(stored, 0, row_.data(), visibleWidth_);
  if (interlaced_) {
    written_[(size_t)stored] = true;
    // Rows not yet decoded show a copy of the row above them, down to the
    // next row of the pass.
    static const int step[4] = {8, 8, 4, 2};
    LONG until = std::min<LONG>(stored + step[pass_], visibleHeight_);
    for (LONG r = stored + 1; r < until; ++r) {
      if (written_[(size_t)r]) break;
      loader_->storeSpan(r, 0, row_.data(), visibleWidth_);
    }
  }
  afterRow();
}

void GifDecoder::rowEnd() {
  column_ = 0;
  static const int step[4] = {8, 8, 4, 2};
  rowIndex_ += interlaced_ ? step[pass_] : 1;
  if (rowIndex_ >= visibleHeight_) startTail();
}

void GifDecoder::nextPass() {
  static const int start[4] = {0, 4, 2, 1};
  ++pass_;
  if (!interlaced_ || pass_ >= 4) {
    imageDone_ = true;
    return;
  }
  rowIndex_ = start[pass_];
  column_ = 0;
  if (rowIndex_ >= visibleHeight_) startTail();
}

void GifDecoder::startTail() {
  static const int start[4] = {0, 4, 2, 1};
  // No later row on the screen: the picture is done, its data skipped.
  bool more = false;
  for (int p = pass_ + 1; interlaced_ && p < 4; ++p) more = more || start[p] < visibleHeight_;
  if (!more) {
    imageDone_ = true;
    return;
  }
  static const int step[4] = {8, 8, 4, 2};
  uint64_t rows = rowIndex_ < height_ ? (uint64_t)(height_ - 1 - rowIndex_) / (uint64_t)step[pass_] + 1 : 0;
  tail_ = rows * (uint64_t)width_;
  if (tail_ == 0) nextPass();
}

ContentSink* makeGifSink(const Link& url) { return new GifDecoder(url.text, TRUE); }
