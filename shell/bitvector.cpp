/*
 * Keeps bits in 32-bit words, and streams them. CCompressedBitSet stores bit n in word n / 32; a
 * word is marked in the ones index, marked in the zeros index, or held in mixed_, where its place
 * is the number of earlier words in neither index, so the three vectors must change together.
 * CRecordRows holds one such set per row and streams a presence vector followed by the rows that
 * exist, at once or in pieces with the caller's position.
 */
#include "shell/bitvector.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "shell/flat.h"

namespace {
const DWORD kMaxWords = 0x7FFF;  // the capacity is a 16-bit count of words
// Computed in 64 bits so that adding 31 cannot wrap for lengths near the DWORD limit. 0 bits need
// 0 words, 32 need 1, 33 need 2.
DWORD wordsFor(DWORD bits) { return DWORD((uint64_t(bits) + 31) / 32); }
}  // namespace

// --- CBitVector --------------------------------------------------------------

CBitVector::CBitVector(DWORD length, BYTE fill, int defaultMode, short growStep)
    : growStep_(growStep), length_(length), defaultMode_(defaultMode), fill_(fill) {
  DWORD inUse = wordsFor(length);
  if (inUse > kMaxWords) {  // more than a vector can hold: start empty
    inUse = 0;
    length_ = 0;
  }
  inUse_ = short(inUse);
  short cap = growStep > inUse_ ? growStep : inUse_;
  // A capacity of 0 or 1 uses the inline_ member; only from 2 words on is there a heap block.
  // storage() and the destructor rely on the same boundary.
  if (cap >= 2) {
    words_ = static_cast<DWORD*>(malloc(sizeof(DWORD) * size_t(cap)));
    if (!words_) abort();
    memset(words_, fill ? 0xFF : 0, sizeof(DWORD) * size_t(cap));
  }
  capacity_ = cap;
}

CBitVector::CBitVector(DWORD* words, DWORD length)
    : growStep_(1), words_(words), length_(length), defaultMode_(0), fill_(0), ownsWords_(false) {
  inUse_ = short(wordsFor(length));
  // At least 2, so that storage() picks the caller's words even for a vector of one word or none.
  capacity_ = inUse_ > 2 ? inUse_ : 2;
}

CBitVector::~CBitVector() {
  if (ownsWords_ && capacity_ > 1) free(words_);
}

void CBitVector::swapWith(CBitVector& o) {
  // Ownership travels with the pointer, so the block is freed by whichever object ends up holding
  // it.
  std::swap(growStep_, o.growStep_);
  std::swap(words_, o.words_);
  std::swap(inline_, o.inline_);
  std::swap(capacity_, o.capacity_);
  std::swap(inUse_, o.inUse_);
  std::swap(length_, o.length_);
  std::swap(defaultMode_, o.defaultMode_);
  std::swap(fill_, o.fill_);
  std::swap(ownsWords_, o.ownsWords_);
}

// Only ever enlarges the storage and never touches length_; added heap words take the default
// mode's value.
bool CBitVector::resize(short capacity) {
  if (capacity <= capacity_) return true;
  // Words that belong to the caller cannot be replaced by a larger block.
  if (!ownsWords_) return false;
  DWORD fillWord = defaultMode_ == kDefaultOnes ? 0xFFFFFFFFu : 0;
  if (capacity <= 1) {
    capacity_ = capacity;
    return true;
  }
  DWORD* p = static_cast<DWORD*>(malloc(sizeof(DWORD) * size_t(capacity)));
  if (!p) return false;
  short keep = capacity_;
  // A single word lives in inline_, not behind words_, and has to move into the new block.
  if (keep == 1) p[0] = inline_;
  else if (keep > 1) memcpy(p, words_, sizeof(DWORD) * size_t(keep));
  for (short i = keep; i < capacity; ++i) p[i] = fillWord;
  if (capacity_ > 1) free(words_);
  words_ = p;
  capacity_ = capacity;
  return true;
}

int CBitVector::test(DWORD n) const {
  if (n >= length_) return defaultBit();
  return (storage()[n / 32] >> (n % 32)) & 1;
}

DWORD CBitVector::word(int index) const {
  // Word 0 is readable even at capacity 0, because storage() then points at inline_.
  return (index >= 0 && index < capacity_) || (index == 0 && capacity_ <= 1) ? storage()[index] : 0;
}

void CBitVector::setWord(int index, DWORD value) {
  if ((index >= 0 && index < capacity_) || (index == 0 && capacity_ <= 1)) storage()[index] = value;
}

BOOL CBitVector::set(DWORD n, int value) {
  if (n >= length_) {
    DWORD needed = n / 32 + 1;
    if (needed > kMaxWords) return FALSE;
    if (DWORD(capacity_) < needed) {
      // Grows by the step, or straight to what is needed if that is more: with capacity 2 and step
      // 2, bit 200 needs 7 words, so 4 is raised to 7.
      DWORD cap = DWORD(capacity_) + DWORD(growStep_ > 0 ? growStep_ : 0);
      if (cap < needed) cap = needed;
      if (cap > kMaxWords) cap = kMaxWords;
      if (!resize(short(cap))) return FALSE;
    }
    // the bits between the old length and n take the default
    int d = defaultBit();
    // Fetched after resize, which may have moved the words.
    DWORD* w = storage();
    DWORD b = length_;
    // The gap is filled in three runs: single bits up to a word boundary, whole words, then the
    // remaining bits. From length 5 to n = 70 these are bits 5 to 31, word 1, and bits 64 to 69.
    while (b < n && b % 32) {
      if (d) w[b / 32] |= 1u << (b % 32);
      else w[b / 32] &= ~(1u << (b % 32));
      ++b;
    }
    while (b + 32 <= n) {
      w[b / 32] = d ? 0xFFFFFFFFu : 0;
      b += 32;
    }
    while (b < n) {
      if (d) w[b / 32] |= 1u << (b % 32);
      else w[b / 32] &= ~(1u << (b % 32));
      ++b;
    }
    length_ = n + 1;
    inUse_ = short((n + 32) / 32);
  }
  DWORD& w = storage()[n / 32];
  if (value) w |= 1u << (n % 32);
  else w &= ~(1u << (n % 32));
  return TRUE;
}

BOOL CBitVectorRef::set(DWORD n, int value) {
  // Refusing bits past the length keeps the base class from reaching its growth branch.
  if (n >= length_) return FALSE;
  return CBitVector::set(n, value);
}

DWORD CBitVector::countBits(int value) const {
  DWORD ones = 0;
  const DWORD* w = storage();
  DWORD full = length_ / 32;
  for (DWORD i = 0; i < full; ++i) ones += DWORD(__builtin_popcount(w[i]));
  // The last partial word is counted bit by bit, since its bits past the length may hold fill and
  // must not count.
  for (DWORD b = full * 32; b < length_; ++b) ones += (w[b / 32] >> (b % 32)) & 1;
  return value ? ones : length_ - ones;
}

// Later words move up one place and keep their bit positions within the word. An index outside 0
// to inUse_ is clamped; when the storage cannot grow, the vector stays unchanged.
void CBitVector::insertWord(int index, DWORD value) {
  if (index < 0) index = 0;
  if (index > inUse_) index = inUse_;
  if (inUse_ + 1 > capacity_) {
    DWORD cap = DWORD(capacity_) + DWORD(growStep_ > 1 ? growStep_ : 1);
    if (cap < DWORD(inUse_) + 1) cap = DWORD(inUse_) + 1;
    if (cap > kMaxWords || !resize(short(cap))) return;
  }
  DWORD* w = storage();
  memmove(w + index + 1, w + index, sizeof(DWORD) * size_t(inUse_ - index));
  w[index] = value;
  ++inUse_;
  length_ += 32;
}

void CBitVector::removeWord(int index) {
  if (index < 0 || index >= inUse_) return;
  DWORD* w = storage();
  memmove(w + index, w + index + 1, sizeof(DWORD) * size_t(inUse_ - index - 1));
  --inUse_;
  // A vector holding only a partial word, say 5 bits, ends at length 0 rather than wrapping below
  // it.
  length_ = length_ >= 32 ? length_ - 32 : 0;
}

// Formats 0 and 3 write the whole state and every word of the capacity. Format 1 writes grow step,
// length and mode, format 2 the length alone, and both then write only the words in use.
int CBitVector::write(CFlat& flat, int format) const {
  if (format < 0 || format > 3) return 0;
  DWORD words = DWORD(inUse_);
  if (format == 0 || format == 3) {
    flat.putNumber(growStep_).putNumber(capacity_).putNumber(inUse_).putLong(length_);
    flat.putShort(WORD(defaultMode_)).putByte(fill_);
    words = capacity_ > 0 ? DWORD(capacity_) : 0;
  } else if (format == 1) {
    flat.putNumber(growStep_).putLong(length_).putShort(WORD(defaultMode_));
  } else {
    flat.putLong(length_);
  }
  const DWORD* w = storage();
  for (DWORD i = 0; i < words; ++i) flat.putLong(w[i]);
  return 1;
}

int CBitVector::read(CFlat& flat, int format, short growStep, int defaultValue) {
  if (format < 0 || format > 3) return 0;
  short grow;
  DWORD capacity, length, words;
  int mode;
  BYTE fill;
  if (format == 0 || format == 3) {
    grow = short(flat.getNumber());
    capacity = flat.getNumber();
    flat.getNumber();  // words in use: derived from the length below
    length = flat.getLong();
    mode = short(flat.getShort());
    fill = flat.getByte();
    words = capacity;
    // The length must fit the words that follow, or later bit access would run past the storage.
    if (capacity < wordsFor(length)) return 0;
  } else if (format == 1) {
    grow = short(flat.getNumber());
    length = flat.getLong();
    mode = short(flat.getShort());
    fill = 0;
    capacity = words = wordsFor(length);
  } else {
    grow = growStep;
    length = flat.getLong();
    mode = defaultValue;
    // Format 2 carries neither mode nor fill, so both come from the caller's defaultValue; any
    // nonzero low byte fills spare words with ones.
    fill = BYTE(defaultValue);
    capacity = words = wordsFor(length);
  }
  // Checked before allocating, so a damaged count cannot ask for more words than the stream holds.
  // Dividing the bytes left avoids the overflow that words * 4 could give.
  if (flat.isExhausted() || capacity > kMaxWords || flat.bytesLeft() / 4 < words) return 0;
  // Everything is read into a separate vector and swapped in at the end, which leaves this one
  // untouched on failure.
  CBitVector fresh(0, fill, mode, grow);
  DWORD cap = capacity < 2 ? 2 : capacity;
  fresh.defaultMode_ = 0;  // the storage beyond the words read takes the fill
  if (!fresh.resize(short(cap))) return 0;
  fresh.defaultMode_ = mode;
  DWORD* w = fresh.storage();
  for (DWORD i = 0; i < cap; ++i) w[i] = fill ? 0xFFFFFFFFu : 0;
  for (DWORD i = 0; i < words; ++i) w[i] = flat.getLong();
  fresh.length_ = length;
  fresh.inUse_ = short(wordsFor(length));
  swapWith(fresh);
  return 1;
}

// --- CCompressedBitSet ---------------------------------------------------------

CCompressedBitSet::CCompressedBitSet(DWORD length, BYTE fill, int defaultMode, short growStep)
    : mixed_(0, fill, defaultMode, growStep),
      ones_(wordsFor(length), fill, defaultMode == CBitVector::kDefaultOnes ? 2 : 3, 2),
      zeros_(wordsFor(length), fill ? 0 : 1, defaultMode == CBitVector::kDefaultOnes ? 3 : 2, 2),
      length_(length) {}

CCompressedBitSet::CCompressedBitSet(CFlat& flat, int format, short growStep, int defaultValue)
    : mixed_(0, 0, 1, 2), ones_(0, 0, 1, 2), zeros_(0, 0, 1, 2) {
  // If this read fails the set stays empty with mode 1, in which bits read as 0.
  read(flat, format, growStep, defaultValue);
}

// Makes words past the end of the indexes count as uniform: with default ones, ones_ reads 1 there
// and zeros_ reads 0; otherwise the reverse. Such words therefore never claim a place in mixed_.
void CCompressedBitSet::alignIndexModes() {
  bool ones = mixed_.defaultMode() == CBitVector::kDefaultOnes;
  ones_.setDefaultMode(ones ? 2 : 3);
  zeros_.setDefaultMode(ones ? 3 : 2);
}

DWORD CCompressedBitSet::mixedPosition(DWORD w) const {
  // words before w, less those the indexes hold
  DWORD compressed = 0;
  // If words 1 and 3 are in an index, word 4 is at place 4 - 2 = 2. The cost grows with w, as each
  // earlier word is tested.
  for (DWORD i = 0; i < w; ++i) compressed += DWORD(ones_.test(i) | zeros_.test(i));
  return w - compressed;
}

int CCompressedBitSet::get(DWORD n) const {
  if (n >= length_) return mixed_.defaultBit();
  DWORD w = n / 32;
  if (ones_.test(w)) return 1;
  if (zeros_.test(w)) return 0;
  return mixed_.test(mixedPosition(w) * 32 + n % 32);
}

void CCompressedBitSet::set(DWORD n, int value) {
  // Has to come first: the index vectors fill skipped words with their own defaults when they grow
  // below.
  alignIndexModes();
  DWORD w = n / 32;
  if (n >= length_) {
    length_ = n + 1;
    // In an empty set with default zeros, setting bit 70 gives w = 2: ones_ becomes 0,0,0 and
    // zeros_ 1,1,0. Words 0 and 1 take no storage, so pos is 0 and the bit lands at bit 6 of
    // mixed_.
    if (ones_.getLength() <= w) {
      // a new word: mixed, the words before it count as default words
      ones_.set(w, 0);
      zeros_.set(w, 0);
    }
  }
  DWORD pos = mixedPosition(w);
  if (ones_.test(w)) {
    if (value) return;
    // Clearing a bit of an all-ones word moves it back to mixed_ with just that bit off; clearing
    // bit 3 inserts 0xFFFFFFF7. pos stays right because it depends only on words before w.
    ones_.set(w, 0);
    mixed_.insertWord(int(pos), ~(1u << (n % 32)));
    return;
  }
  if (zeros_.test(w)) {
    if (!value) return;
    zeros_.set(w, 0);
    mixed_.insertWord(int(pos), 1u << (n % 32));
    return;
  }
  mixed_.set(pos * 32 + n % 32, value);
  if (n % 32 != 31) return;
  // A word collapses into an index bit only when completed up to its top bit.
  DWORD word = mixed_.word(int(pos));
  if (word == 0xFFFFFFFFu) {
    mixed_.removeWord(int(pos));
    ones_.set(w, 1);
  } else if (word == 0) {
    mixed_.removeWord(int(pos));
    zeros_.set(w, 1);
  }
}

int CCompressedBitSet::write(CFlat& flat, int format) {
  alignIndexModes();
  flat.putByte(kMark).putByte(kVersion);
  mixed_.write(flat, format);
  ones_.write(flat, format);
  zeros_.write(flat, format);
  flat.putLong(length_);
  return 1;
}

int CCompressedBitSet::read(CFlat& flat, int format, short growStep, int defaultValue) {
  BYTE mark = flat.getByte();
  BYTE version = flat.getByte();
  if (mark != kMark || (version != 1 && version != 2)) return 0;
  // Version 1 streams are read as format 3, whatever the caller asked for.
  if (version == 1) format = 3;
  CBitVector mixed(0, 0, 1, 2), ones(0, 0, 1, 2), zeros(0, 0, 1, 2);
  if (!mixed.read(flat, format, growStep, defaultValue) || !ones.read(flat, format, growStep, defaultValue) ||
      !zeros.read(flat, format, growStep, defaultValue))
    return 0;
  DWORD length = flat.getLong();
  if (flat.isExhausted()) return 0;
  // Swapped in only after all three vectors and the length were read, so a damaged stream leaves
  // the set as it was.
  mixed_.swapWith(mixed);
  ones_.swapWith(ones);
  zeros_.swapWith(zeros);
  length_ = length;
  // These formats give all three vectors a mode that need not suit the indexes, format 2 the same
  // one for each, so theirs are derived again from mixed_.
  if (format == 1 || format == 2) alignIndexModes();
  return 1;
}

// --- CRecordRows -----------------------------------------------------------------

namespace {
// 8192 rows, the range of the 13 bits that rowOf takes from an id.
const DWORD kMaxRows = 0x2000;
}

CRecordRows::CRecordRows(int defaultMode) : currentMode_(defaultMode), initialMode_(defaultMode) {}

CRecordRows::~CRecordRows() { reset(); }

void CRecordRows::reset() {
  rows_.deleteAll();
  delete presence_;
  presence_ = nullptr;
  announced_ = 0;
  currentMode_ = initialMode_;
}

void CRecordRows::setCell(DWORD row, DWORD bit, int value) {
  // Rows beyond the limit are ignored. Skipped rows are added as null, so writing row 5 of an
  // empty table adds six entries, of which only the last gets a set.
  if (row >= kMaxRows) return;
  while (DWORD(rows_.getCount()) <= row) rows_.add(nullptr);
  auto* set = static_cast<CCompressedBitSet*>(rows_[int(row)]);
  if (!set) {
    set = new CCompressedBitSet(0, 0, currentMode_, 2);
    rows_.setAt(int(row), set);
  }
  set->set(bit, value);
}

int CRecordRows::getCell(DWORD row, DWORD bit) const {
  // A row that was never made answers 0 in mode 3 and 1 in any other mode.
  if (row >= DWORD(rows_.getCount()) || !rows_[int(row)]) return currentMode_ == 3 ? 0 : 1;
  return static_cast<CCompressedBitSet*>(rows_[int(row)])->get(bit);
}

int CRecordRows::save(CFlat& flat) {
  CBitVector presence(0, 0, 1, 2);
  for (int i = 0; i < rows_.getCount(); ++i) presence.set(DWORD(i), rows_[i] != nullptr);
  // The presence vector goes first, because absent rows write nothing and the reader needs to know
  // which numbers to skip.
  presence.write(flat, 0);
  for (int i = 0; i < rows_.getCount(); ++i)
    if (rows_[i]) static_cast<CCompressedBitSet*>(rows_[i])->write(flat, 2);
  return 1;
}

CCompressedBitSet* CRecordRows::readRow(CFlat& flat) {
  auto* set = new CCompressedBitSet(0, 0, 1, 2);
  // Format 2 stores no mode; the last argument, 2, makes bits past a row's length read as 1.
  if (!set->read(flat, 2, 2, 2)) {
    delete set;
    return nullptr;
  }
  return set;
}

int CRecordRows::loadAll(CFlat& flat) {
  rows_.deleteAll();
  CBitVector presence(0, 0, 1, 2);
  if (!presence.read(flat, 0, 2, 0) || presence.getLength() > kMaxRows) return 0;
  rows_.reserve(int(presence.getLength()));
  for (DWORD i = 0; i < presence.getLength(); ++i) {
    if (!presence.test(i)) {
      rows_.add(nullptr);
      continue;
    }
    CCompressedBitSet* row = readRow(flat);
    if (!row) return 0;
    rows_.add(row);
  }
  return 1;
}

BOOL CRecordRows::saveSome(CFlat& flat, int& position, DWORD sizeLimit) {
  // Only the first piece carries the presence vector, so rows must not be added between the calls
  // of one save.
  if (position == 0) {
    CBitVector presence(0, 0, 1, 2);
    for (int i = 0; i < rows_.getCount(); ++i) presence.set(DWORD(i), rows_[i] != nullptr);
    presence.write(flat, 0);
  }
  for (;;) {
    if (position >= rows_.getCount()) {
      flat.finish();
      position = 0;
      return TRUE;
    }
    void* row = rows_[position++];
    if (row) static_cast<CCompressedBitSet*>(row)->write(flat, 2);
    // Tested after the row is written: a piece may pass the limit by part of a row, but each call
    // moves on by at least one row unless none are left.
    if (flat.getSize() >= sizeLimit) {
      flat.finish();
      // If the last row reached the limit the save is complete, and no further piece is asked for.
      if (position >= rows_.getCount()) {
        position = 0;
        return TRUE;
      }
      return FALSE;
    }
  }
}

BOOL CRecordRows::loadSome(CFlat& flat, int& position) {
  if (position == 0) {
    rows_.deleteAll();
    delete presence_;
    // Kept as a member because later calls still need it to tell which rows are present.
    presence_ = new CBitVector(0, 0, 1, 2);
    if (!presence_->read(flat, 0, 2, 0) || presence_->getLength() > kMaxRows) {
      delete presence_;
      presence_ = nullptr;
      return FALSE;
    }
    announced_ = int(presence_->getLength());
    rows_.reserve(announced_);
  }
  while (position < announced_) {
    // When the bytes run out with rows outstanding, position still names the next row to read.
    if (!presence_ || flat.bytesLeft() == 0) return FALSE;
    if (presence_->test(DWORD(position))) {
      CCompressedBitSet* row = readRow(flat);
      if (!row) return FALSE;  // damaged: stop here, the next flat can't mend it
      rows_.add(row);
    } else {
      rows_.add(nullptr);
    }
    ++position;
  }
  position = 0;
  return TRUE;
}
