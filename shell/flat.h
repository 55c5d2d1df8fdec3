// A flat: the byte buffer in which every message between client and server
// is built and read. Writers append typed little-endian fields at the end,
// readers take them from the front in the same order. A flat holds at most
// 0xFFFF bytes.
//
// Bounds: no reader ever reads past the written data. A fixed-size reader
// (getByte, getShort, getLong, getNumber) that finds too few bytes returns
// 0 and sets the exhausted flag, which stays set until the flat is reset or
// rewound; variable-length readers fail softly as documented below. A write
// that would carry the flat past 0xFFFF bytes writes nothing and sets the
// overflow flag; the flat stays usable.
#pragma once

#include "platform/mfc/ctime.h"
#include "platform/mfc/file.h"
#include "platform/mfc/object.h"

class CFlat : public CObject {
 public:
  static constexpr DWORD kMaxSize = 0xFFFF;
  // Times before this (1971-01-24 08:40:32 UTC) are written as it.
  static constexpr DWORD kMinTime = 0x2000000;

  CFlat(WORD initialSize = 1024, WORD growStep = 1024);
  // A finished flat holding a copy of received bytes (at most 0xFFFF).
  CFlat(DWORD length, const void* bytes, WORD initialSize = 1024, WORD growStep = 1024);
  ~CFlat() override;
  CFlat& operator=(const CFlat& other);

  // --- state ---
  void reset();
  void finish(BOOL keepReadable = FALSE);
  DWORD getSize() const { return writePos_; }
  DWORD bytesLeft() const { return writePos_ - readPos_; }
  BYTE* getBuffer() { return data_; }
  const BYTE* getBuffer() const { return data_; }
  // The byte offset bytes after the read position, or a zero byte when that
  // lies beyond the written data.
  const BYTE* peekAt(DWORD offset) const;
  DWORD rewind();
  DWORD getReadPos() const { return readPos_; }
  void setReadPos(DWORD offset);
  WORD getCapacity() const { return capacity_; }
  WORD getReadable() const { return readable_; }
  BOOL isExhausted() const { return exhausted_; }
  BOOL hasOverflowed() const { return overflow_; }

  // --- writers ---
  CFlat& putByte(BYTE v);
  CFlat& putShort(WORD v);
  CFlat& putLong(DWORD v);
  // The compact number: the value as a signed 16-bit quantity; 0 to 254 in
  // one byte, anything else as 0xFF and the u16.
  CFlat& putNumber(int v);
  CFlat& putString(const CString& s);
  CFlat& putCString(LPCSTR s);
  CFlat& putTime(const CTime& t);
  CFlat& putBytes(const void* bytes, DWORD n);
  CFlat& appendFlat(const CFlat& other);
  CFlat& putFlat(const CFlat& other);
  CFlat& markLength();
  CFlat& patchLength();

  // --- readers ---
  BYTE getByte();
  WORD getShort();
  DWORD getLong();
  // Callers read it signed (job and message ids) or unsigned (counts).
  WORD getNumber();
  // Empty string when the count is 0 or more than the bytes left; the bytes
  // are then not consumed.
  void getString(CString& s);
  // n when n <= bufferSize and n bytes are left (the rest of the buffer is
  // zeroed, with no terminator when n == bufferSize); else 0.
  int getFixedString(char* buffer, int bufferSize);
  // 1 and n bytes copied, or 0 and nothing read.
  int getBytes(void* buffer, DWORD n);
  // A time of 0 when fewer than four bytes are left.
  void getTime(CTime& t);
  // A counted sub-flat into target (reset first, left unfinished). FALSE
  // when the count runs past the data: target stays empty and the read
  // position moves to the end.
  BOOL getFlat(CFlat& target);

  // --- files ---
  // "FLAT", u32 length, then the bytes from the read position.
  int writeToFile(CFile& file);
  int readFromFile(CFile& file);

  // The allocation granule "MinFlatSize" is read once per process; this
  // makes the next rounding read it again.
  static void reloadGranule();

 private:
  bool reserve(DWORD n);
  bool take(DWORD n);
  void setCapacity(DWORD cap);
  static DWORD roundUp(DWORD n);

  WORD initialSize_;
  WORD growStep_;
  WORD capacity_ = 0;
  WORD readable_ = 0xFFFF;
  WORD free_ = 0;
  WORD lengthMark_ = 0xFFFF;
  BYTE* data_ = nullptr;
  DWORD readPos_ = 0;
  DWORD writePos_ = 0;
  BOOL exhausted_ = FALSE;
  BOOL overflow_ = FALSE;
};
