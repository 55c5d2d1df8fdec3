// Growable bit vectors in 32-bit words, with a default value for bits past
// their length and four stream forms; the compressed set that keeps only
// the words that are neither all ones nor all zeros; and the read-bit rows
// built of such sets.
#pragma once

#include "platform/mfc/object.h"
#include "shell/sortedptrarray.h"

class CFlat;

class CBitVector : public CObject {
 public:
  // Bits past the length read as 1 in this default mode, as 0 in any other.
  static constexpr int kDefaultOnes = 2;

  CBitVector(DWORD length = 0, BYTE fill = 0, int defaultMode = 0, short growStep = 2);
  ~CBitVector() override;

  DWORD getLength() const { return length_; }
  short getCapacity() const { return capacity_; }
  short wordsInUse() const { return inUse_; }
  int defaultMode() const { return defaultMode_; }
  void setDefaultMode(int mode) { defaultMode_ = mode; }
  int defaultBit() const { return defaultMode_ == kDefaultOnes ? 1 : 0; }

  int test(DWORD n) const;
  int isSet(DWORD n) const { return test(n); }
  // FALSE when the vector cannot grow to hold bit n.
  virtual BOOL set(DWORD n, int value);
  DWORD countBits(int value) const;
  DWORD word(int index) const;
  void setWord(int index, DWORD value);
  // Insert or remove a whole word at a word position (length +/- 32 bits).
  void insertWord(int index, DWORD value);
  void removeWord(int index);

  // 1, or 0 for a format above 3 or a stream that does not fit its bytes
  // (the vector is then left as it was).
  int read(CFlat& flat, int format, short growStep, int defaultValue);
  int write(CFlat& flat, int format) const;
  void swapWith(CBitVector& other);

 protected:
  CBitVector(DWORD* words, DWORD length);  // over words the caller owns
  DWORD* storage() { return capacity_ <= 1 ? &inline_ : words_; }
  const DWORD* storage() const { return capacity_ <= 1 ? &inline_ : words_; }
  bool resize(short capacity);

  short growStep_;
  DWORD* words_ = nullptr;
  DWORD inline_ = 0;
  short capacity_ = 0;
  short inUse_ = 0;
  DWORD length_ = 0;
  int defaultMode_ = 0;
  BYTE fill_ = 0;
  bool ownsWords_ = true;
};

// The same over words that the caller supplies and owns; it never grows.
class CBitVectorRef : public CBitVector {
 public:
  CBitVectorRef(DWORD* words, DWORD length) : CBitVector(words, length) {}
  BOOL set(DWORD n, int value) override;
  // The caller's words, so that another view can share them.
  DWORD* words() { return storage(); }
};

class CCompressedBitSet : public CObject {
 public:
  static constexpr BYTE kMark = 0x43;
  static constexpr BYTE kVersion = 2;

  CCompressedBitSet(DWORD length = 0, BYTE fill = 0, int defaultMode = 0, short growStep = 2);
  CCompressedBitSet(CFlat& flat, int format, short growStep, int defaultValue);

  int get(DWORD n) const;
  void set(DWORD n, int value);
  DWORD getLength() const { return length_; }
  int defaultMode() const { return mixed_.defaultMode(); }
  // 0 for a wrong mark or version or damaged vectors, else 1.
  int read(CFlat& flat, int format, short growStep, int defaultValue);
  int write(CFlat& flat, int format);

  const CBitVector& mixedWords() const { return mixed_; }
  const CBitVector& onesIndex() const { return ones_; }
  const CBitVector& zerosIndex() const { return zeros_; }

 private:
  void alignIndexModes();
  DWORD mixedPosition(DWORD w) const;
  CBitVector mixed_;
  CBitVector ones_;
  CBitVector zeros_;
  DWORD length_ = 0;
};

// A set of bits over 32-bit item ids: row = (id >> 19) & 0x1FFF, bit =
// id & 0x7FFFF. Rows are made only when first written.
class CRecordRows {
 public:
  explicit CRecordRows(int defaultMode = CBitVector::kDefaultOnes);
  ~CRecordRows();
  CRecordRows(const CRecordRows&) = delete;
  CRecordRows& operator=(const CRecordRows&) = delete;

  static DWORD rowOf(DWORD id) { return (id >> 19) & 0x1FFF; }
  static DWORD bitOf(DWORD id) { return id & 0x7FFFF; }

  void setCell(DWORD row, DWORD bit, int value);
  int getCell(DWORD row, DWORD bit) const;
  int save(CFlat& flat);
  // 1, or 0 when the stream is damaged (what was read before stays).
  int loadAll(CFlat& flat);
  // TRUE when the whole set has been written (or read); position carries
  // the next row between calls.
  BOOL saveSome(CFlat& flat, int& position, DWORD sizeLimit);
  BOOL loadSome(CFlat& flat, int& position);
  void reset();
  int rowCount() const { return rows_.getCount(); }
  int announcedRows() const { return announced_; }

 private:
  CCompressedBitSet* readRow(CFlat& flat);
  CSortedPtrArray rows_{TRUE};
  int currentMode_;
  int initialMode_;
  int announced_ = 0;
  CBitVector* presence_ = nullptr;
};
