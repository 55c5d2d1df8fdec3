// The collation of user and group names: character classes, case pairs and
// sort ranks in three 256-entry tables, either received from the server
// with the logon or made from the program's own 1252 tables.
#pragma once

#include <atomic>
#include <memory>

#include "platform/mfc/cstring.h"

class Collator {
 public:
  static constexpr DWORD kWireSize = 3 * 256 + 6;
  static constexpr BYTE kMark = 0x53;
  static constexpr BYTE kVersion = 1;
  enum { kUpper = 1, kLower = 2, kDigit = 4 };

  // With data: the wire form (invalid when short or badly marked); without:
  // the program's own tables.
  Collator(DWORD length = 0, const BYTE* data = nullptr);

  BOOL isValid() const { return valid_; }
  DWORD locale() const { return locale_; }
  BYTE charClass(BYTE c) const { return classes_[c]; }
  BOOL isAlpha(BYTE c) const { return (classes_[c] & (kUpper | kLower)) != 0; }
  BYTE lookup(BYTE c) const { return order_[c]; }
  BYTE caseMap(BYTE c) const { return cases_[c]; }
  // -1, 0 or 1 over at most length characters ((DWORD)-1: the whole names).
  int compareNames(LPCSTR a, LPCSTR b, DWORD length = 0xFFFFFFFFu) const;
  // The letter A to Z a letter is filed under; other characters unchanged.
  char bucketLetter(char c) const;
  void foldToBuckets(char* text) const;
  // The two-letter slot 0 to 675 of a name.
  int nameSlot(LPCSTR name) const;
  // The wire form of the tables.
  void toWire(BYTE out[kWireSize]) const;

 private:
  BOOL valid_ = FALSE;
  DWORD locale_ = 0;
  BYTE classes_[256] = {0};
  BYTE cases_[256] = {0};
  BYTE order_[256] = {0};
  // The slot of each pair of letters once worked out: a directory files
  // thousands of names, and finding a slot compares against up to 675 pairs.
  std::shared_ptr<std::atomic<short>[]> slots_;
  int slotOfLetters(BYTE first, BYTE second) const;
  int scanSlot(LPCSTR letters) const;
};
