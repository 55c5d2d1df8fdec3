/*
 * Keeps one growable block with two offsets: field writers append at writePos_ through putBytes,
 * and readers advance readPos_ after comparing their need with bytesLeft. Room behind the data is
 * tracked in free_, which has to follow every change of capacity_ or writePos_. Strings and
 * sub-flats are stored as a compact number followed by that many bytes, so reads must mirror the
 * order of the writes. Short data and a full buffer are reported by flags that callers check
 * afterwards, not by each call.
 */
#include "shell/flat.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "shell/inifile.h"

namespace {
std::atomic<int> granule{-1};  // -1: not read yet
// peekAt returns the address of this byte when the offset is past the data, so its result can be
// dereferenced, but for one byte only.
const BYTE kZeroByte = 0;
const char kFlatMagic[4] = {'F', 'L', 'A', 'T'};

DWORD granuleValue() {
  int g = granule.load();
  if (g < 0) {
    g = CIniFile().getInt(nullptr, "MinFlatSize", 0);
    // A stored negative would count as not read yet; 0 turns rounding off instead.
    if (g < 0) g = 0;
    granule = g;
  }
  return DWORD(g);
}
}  // namespace

void CFlat::reloadGranule() { granule = -1; }

// Rounds up to a multiple of the granule: with a granule of 512, 1000 becomes (999 / 512 + 1) *
// 512 = 1024. The early return also keeps n - 1 from wrapping when n is 0.
DWORD CFlat::roundUp(DWORD n) {
  DWORD g = granuleValue();
  if (n <= 1 || g == 0) return n;
  DWORD r = ((n - 1) / g + 1) * g;
  return r > kMaxSize ? kMaxSize : r;
}

CFlat::CFlat(WORD initialSize, WORD growStep) : initialSize_(initialSize), growStep_(growStep) {
  setCapacity(initialSize);
  free_ = capacity_;
}

// Longer input is cut to kMaxSize and flagged as overflow. With null bytes the flat gets the room
// but counts as empty.
CFlat::CFlat(DWORD length, const void* bytes, WORD initialSize, WORD growStep)
    : initialSize_(initialSize), growStep_(growStep) {
  if (length > kMaxSize) {
    length = kMaxSize;
    overflow_ = TRUE;
  }
  setCapacity(roundUp(length));
  if (length && bytes) memcpy(data_, bytes, length);
  writePos_ = bytes ? length : 0;
  free_ = WORD(capacity_ - writePos_);
  readable_ = WORD(writePos_);
  lengthMark_ = 0xFFFF;
}

CFlat::~CFlat() { free(data_); }

CFlat& CFlat::operator=(const CFlat& other) {
  if (this == &other) return *this;
  // Storage that is already large enough stays, so free_ is worked out from this flat's own
  // capacity, not copied.
  if (capacity_ < other.writePos_) setCapacity(other.capacity_);
  if (other.writePos_) memcpy(data_, other.data_, other.writePos_);
  writePos_ = other.writePos_;
  readPos_ = other.readPos_;
  readable_ = other.readable_;
  free_ = WORD(capacity_ - writePos_);
  exhausted_ = other.exhausted_;
  overflow_ = other.overflow_;
  return *this;
}

// Changes only data_ and capacity_; the caller must bring free_ back in step.
void CFlat::setCapacity(DWORD cap) {
  if (cap > kMaxSize) cap = kMaxSize;
  if (cap == 0) {
    free(data_);
    data_ = nullptr;
  } else {
    BYTE* p = static_cast<BYTE*>(realloc(data_, cap));
    if (!p) return;  // keep the old storage; reserve sees the shortfall
    data_ = p;
  }
  capacity_ = WORD(cap);
}

void CFlat::reset() {
  if (capacity_ != initialSize_) setCapacity(initialSize_);
  free_ = capacity_;
  // A placeholder until finish, rewind or setReadPos puts in the real count.
  readable_ = 0xFFFF;
  lengthMark_ = 0xFFFF;
  readPos_ = writePos_ = 0;
  exhausted_ = overflow_ = FALSE;
}

void CFlat::finish(BOOL keepReadable) {
  if (!keepReadable) readable_ = WORD(writePos_);
}

const BYTE* CFlat::peekAt(DWORD offset) const {
  return offset < bytesLeft() ? data_ + readPos_ + offset : &kZeroByte;
}

DWORD CFlat::rewind() {
  readPos_ = 0;
  readable_ = WORD(writePos_);
  exhausted_ = FALSE;
  return writePos_;
}

void CFlat::setReadPos(DWORD offset) {
  readPos_ = offset > writePos_ ? writePos_ : offset;
  readable_ = WORD(writePos_ - readPos_);
  exhausted_ = FALSE;
}

// Takes n bytes out of free_ but leaves writePos_ to the caller, who must advance it by what is
// written. With capacity 1024, 1000 bytes written and no granule, a request for 100 is 76 short;
// the larger grow step of 1024 wins, giving capacity 2048 and free_ 2048 - 1000 - 100 = 948.
bool CFlat::reserve(DWORD n) {
  if (writePos_ + n > kMaxSize) {
    overflow_ = TRUE;
    return false;
  }
  if (n <= free_) {
    free_ = WORD(free_ - n);
    return true;
  }
  DWORD increment = roundUp(growStep_ > n - free_ ? growStep_ : n - free_);
  // Close to the limit the step shrinks: from a capacity of 65000 only 535 bytes can be added.
  if (capacity_ + increment > kMaxSize) increment = kMaxSize - capacity_;
  DWORD want = capacity_ + increment;
  setCapacity(want);
  if (capacity_ < writePos_ + n) {  // the allocation failed
    overflow_ = TRUE;
    free_ = WORD(capacity_ - writePos_);
    return false;
  }
  free_ = WORD(capacity_ - writePos_ - n);
  return true;
}

CFlat& CFlat::putBytes(const void* bytes, DWORD n) {
  if (n == 0 || !reserve(n)) return *this;
  memcpy(data_ + writePos_, bytes, n);
  writePos_ += n;
  return *this;
}

CFlat& CFlat::putByte(BYTE v) { return putBytes(&v, 1); }

CFlat& CFlat::putShort(WORD v) {
  BYTE b[2] = {BYTE(v), BYTE(v >> 8)};
  return putBytes(b, 2);
}

CFlat& CFlat::putLong(DWORD v) {
  BYTE b[4] = {BYTE(v), BYTE(v >> 8), BYTE(v >> 16), BYTE(v >> 24)};
  return putBytes(b, 4);
}

// 254 takes one byte; 255 would look like the marker, so it becomes FF FF 00. A count of 40000
// turns negative as a 16-bit value and is written as FF 40 9C, which getNumber returns as 40000
// again.
CFlat& CFlat::putNumber(int v) {
  int16_t s = int16_t(uint16_t(unsigned(v) & 0xFFFF));
  if (s >= 0 && s <= 254) return putByte(BYTE(s));
  BYTE b[3] = {0xFF, BYTE(uint16_t(s)), BYTE(uint16_t(s) >> 8)};
  return putBytes(b, 3);
}

CFlat& CFlat::putString(const CString& s) {
  DWORD n = DWORD(s.GetLength());
  // Checks for the text and the longest prefix (3 bytes) together, so that no count is written for
  // text that cannot fit. Testing n alone first keeps the sum from wrapping.
  if (n > kMaxSize || writePos_ + n + 3 > kMaxSize) {
    overflow_ = TRUE;
    return *this;
  }
  putNumber(int(n));
  return putBytes(s.str().data(), n);
}

CFlat& CFlat::putCString(LPCSTR s) { return putString(CString(s)); }

CFlat& CFlat::putTime(const CTime& t) {
  time_t secs = t.GetTime();
  // A time of 0 therefore reads back as kMinTime, not as 0.
  if (secs < time_t(kMinTime)) secs = kMinTime;
  return putLong(DWORD(secs));
}

CFlat& CFlat::appendFlat(const CFlat& other) {
  // A part whose writer ran past its cap lacks its tail: so does the whole.
  if (other.overflow_) overflow_ = TRUE;
  return putBytes(other.data_, other.writePos_);
}

CFlat& CFlat::putFlat(const CFlat& other) {
  if (writePos_ + other.writePos_ + 3 > kMaxSize) {
    overflow_ = TRUE;
    return *this;
  }
  putNumber(int(other.writePos_));
  return appendFlat(other);
}

// Leaves a two-byte gap that patchLength fills once the part behind it is written. There is one
// mark, so marked parts cannot nest.
CFlat& CFlat::markLength() {
  if (writePos_ + 2 > kMaxSize) {
    overflow_ = TRUE;
    return *this;
  }
  lengthMark_ = WORD(writePos_);
  return putShort(0);
}

CFlat& CFlat::patchLength() {
  if (lengthMark_ == 0xFFFF) return *this;
  // The gap itself is not counted: a mark at 10 and a write position of 50 give 38.
  DWORD n = writePos_ - lengthMark_ - 2;
  data_[lengthMark_] = BYTE(n);
  data_[lengthMark_ + 1] = BYTE(n >> 8);
  lengthMark_ = 0xFFFF;
  return *this;
}

// On failure the position jumps to the end, so that later fields are not read from the middle of a
// broken one. On success the caller advances it.
bool CFlat::take(DWORD n) {
  if (bytesLeft() < n) {
    exhausted_ = TRUE;
    readPos_ = writePos_;
    readable_ = 0;
    return false;
  }
  return true;
}

BYTE CFlat::getByte() {
  if (!take(1)) return 0;
  if (readable_) --readable_;
  return data_[readPos_++];
}

WORD CFlat::getShort() {
  if (!take(2)) return 0;
  WORD v = WORD(data_[readPos_] | (data_[readPos_ + 1] << 8));
  readPos_ += 2;
  readable_ = readable_ > 2 ? WORD(readable_ - 2) : 0;
  return v;
}

DWORD CFlat::getLong() {
  if (!take(4)) return 0;
  const BYTE* p = data_ + readPos_;
  DWORD v = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
  readPos_ += 4;
  readable_ = readable_ > 4 ? WORD(readable_ - 4) : 0;
  return v;
}

WORD CFlat::getNumber() {
  BYTE b = getByte();
  if (b != 0xFF) return b;
  return getShort();
}

void CFlat::getString(CString& s) {
  WORD n = getNumber();
  if (n == 0 || bytesLeft() < n) {
    // The count has been consumed by now, but the position stays in front of the text.
    if (n) exhausted_ = TRUE;
    s.Empty();
    return;
  }
  s = CString(reinterpret_cast<const char*>(data_ + readPos_), n);
  readPos_ += n;
}

int CFlat::getFixedString(char* buffer, int bufferSize) {
  WORD n = getNumber();
  if (bufferSize < 0 || n > bufferSize || bytesLeft() < n) {
    // Text that is merely too long for the buffer does not count as exhaustion; its bytes stay
    // unread.
    if (bytesLeft() < n) exhausted_ = TRUE;
    return 0;
  }
  if (n) memcpy(buffer, data_ + readPos_, n);
  if (n < bufferSize) memset(buffer + n, 0, size_t(bufferSize - n));
  readPos_ += n;
  return n;
}

int CFlat::getBytes(void* buffer, DWORD n) {
  if (bytesLeft() < n) {
    exhausted_ = TRUE;
    return 0;
  }
  if (n) memcpy(buffer, data_ + readPos_, n);
  readPos_ += n;
  return 1;
}

void CFlat::getTime(CTime& t) {
  BYTE b[4];
  if (!getBytes(b, 4)) {
    t = CTime(0);
    return;
  }
  t = CTime(time_t(DWORD(b[0]) | DWORD(b[1]) << 8 | DWORD(b[2]) << 16 | DWORD(b[3]) << 24));
}

BOOL CFlat::getFlat(CFlat& target) {
  target.reset();
  WORD n = getNumber();
  if (exhausted_ || bytesLeft() < n) {
    // With nothing left the count reads as 0, and take(0) would succeed; the extra 1 makes it
    // fail.
    take(DWORD(n) + 1);  // marks exhaustion, moves to the end
    return FALSE;
  }
  target.putBytes(data_ + readPos_, n);
  readPos_ += n;
  return TRUE;
}

// Leaves the read position where it is, so the same bytes can be written or read again.
int CFlat::writeToFile(CFile& file) {
  DWORD n = bytesLeft();
  BYTE header[8] = {'F', 'L', 'A', 'T', BYTE(n), BYTE(n >> 8), BYTE(n >> 16), BYTE(n >> 24)};
  try {
    file.Write(header, 8);
    if (n) file.Write(data_ + readPos_, n);
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
  return 1;
}

int CFlat::readFromFile(CFile& file) {
  try {
    BYTE header[8];
    if (file.Read(header, 8) < 8 || memcmp(header, kFlatMagic, 4) != 0) return 0;
    DWORD n = DWORD(header[4]) | DWORD(header[5]) << 8 | DWORD(header[6]) << 16 | DWORD(header[7]) << 24;
    if (n > kMaxSize) return 0;  // no flat can hold it: the file is damaged
    // Reset comes only after the header has passed, so a foreign or damaged header leaves the old
    // contents alone.
    reset();
    if (n == 0) {
      finish();
      return 1;
    }
    if (!reserve(n)) return 0;
    UINT got = file.Read(data_, n);
    writePos_ = got;
    // reserve deducted all n bytes, but a short read fills fewer.
    free_ = WORD(capacity_ - writePos_);
    finish();
    return got == n ? 1 : 0;  // a cut record is not a record
  } catch (CFileException* e) {
    e->Delete();
    return 0;
  }
}
