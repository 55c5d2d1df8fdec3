/*
 * Orders names through three 256-entry tables, taken from a received block or computed from the
 * 1252 character functions. The constructor fills them once. Bucket letters and two-letter slots
 * are found by calling compareNames, so filing follows the same order as sorting. After
 * construction only the slot cache changes, and copies of a collator share it along with equal
 * tables.
 */
#include "shell/collator.h"

#include <algorithm>
#include <cstring>

#include "platform/base/text1252.h"

namespace {
// English (United States), the locale the program's own tables stand for.
const DWORD kOwnLocale = 0x0409;

// The base letter of a 1252 letter, lower case: accented letters sort with
// their base letter, after it.
char baseLetter(unsigned char c) {
  static const char* const accented[] = {
      "\xE0\xE1\xE2\xE3\xE4\xE5\xC0\xC1\xC2\xC3\xC4\xC5\xAA", "a", "\xE7\xC7", "c", "\xE8\xE9\xEA\xEB\xC8\xC9\xCA\xCB", "e",
      "\xEC\xED\xEE\xEF\xCC\xCD\xCE\xCF", "i", "\xF1\xD1", "n", "\xF2\xF3\xF4\xF5\xF6\xF8\xD2\xD3\xD4\xD5\xD6\xD8\xBA", "o",
      "\xF9\xFA\xFB\xFC\xD9\xDA\xDB\xDC", "u", "\xFD\xFF\xDD\x9F", "y", "\x9A\x8A", "s", "\x9E\x8E", "z",
      "\xF0\xD0", "d", "\xDF", "s", "\x9C\x8C\xE6\xC6", "o", "\xFE\xDE", "t", "\x83", "f"};
  if (c < 0x80) return char(charLower1252(c));
  for (size_t i = 0; i < sizeof accented / sizeof *accented; i += 2)
    if (strchr(accented[i], char(c))) return accented[i + 1][0];
  return 0;
}

// Sort key of one character: symbols first in code order, then digits,
// then letters by base letter, plain before accented, lower before upper.
int sortKey(unsigned char c) {
  // Puts the terminator below all other characters, which gives it rank 0.
  if (c == 0) return -1;
  bool alpha = isAlpha1252(c);
  if (!alpha && !(c >= '0' && c <= '9')) return c;
  if (c >= '0' && c <= '9') return 0x1000 + c;
  char base = baseLetter(c);
  int accent = c < 0x80 ? 0 : 1;
  int upper = isUpper1252(c) ? 1 : 0;
  // The parts added after the base stay below 16, so they never reach the next letter: 'a' gives
  // 9745, 'A' 9747 and 'b' 9760. A letter without a known base goes after z.
  return 0x2000 + (base ? base : 'z' + 1) * 16 + accent * 4 + upper * 2 + (c & 1);
}
}  // namespace

Collator::Collator(DWORD length, const BYTE* data) : slots_(new std::atomic<short>[1 << 16]) {
  // -1 marks a pair not worked out yet; real slots start at 0.
  for (size_t i = 0; i < (1u << 16); ++i) slots_[i].store(-1, std::memory_order_relaxed);
  if (data && length) {
    // A refused block leaves valid_ FALSE and the tables all zero, so isValid has to be asked
    // before the collator is used.
    if (length < kWireSize || data[0] != kMark || data[1] != kVersion) return;
    locale_ = DWORD(data[2]) | DWORD(data[3]) << 8 | DWORD(data[4]) << 16 | DWORD(data[5]) << 24;
    memcpy(classes_, data + 6, 256);
    memcpy(cases_, data + 262, 256);
    memcpy(order_, data + 518, 256);
    valid_ = TRUE;
    return;
  }
  locale_ = kOwnLocale;
  for (int c = 0; c < 256; ++c) {
    BYTE cls = 0;
    if (isUpper1252(BYTE(c))) cls |= kUpper;
    if (isLower1252(BYTE(c))) cls |= kLower;
    if (c >= '0' && c <= '9') cls |= kDigit;
    classes_[c] = cls;
    if (cls & kUpper) cases_[c] = charLower1252(BYTE(c));
    else if (cls & kLower) cases_[c] = charUpper1252(BYTE(c));
    // a lower-case letter without a capital (sharp s) has no pair
    if (cases_[c] == c) cases_[c] = 0;
  }
  int codes[256];
  for (int c = 0; c < 256; ++c) codes[c] = c;
  // Some accented letters share a key; the stable sort keeps those in code order, so the ranks
  // come out the same each time.
  std::stable_sort(codes, codes + 256, [](int a, int b) { return sortKey(BYTE(a)) < sortKey(BYTE(b)); });
  for (int rank = 0; rank < 256; ++rank) order_[codes[rank]] = BYTE(rank);
  valid_ = TRUE;
}

int Collator::compareNames(LPCSTR a, LPCSTR b, DWORD length) const {
  if (length == 0) return 0;
  if (!a || !b) return a ? 1 : -1;
  DWORD i = 0;
  for (; i < length && a[i] && b[i]; ++i) {
    BYTE x = BYTE(a[i]), y = BYTE(b[i]);
    // A cases_ entry of 0 means no pair. It cannot match here, because the loop stops at a
    // terminator and so x and y are never 0.
    if (x == y || cases_[x] == y || cases_[y] == x) continue;
    return order_[y] < order_[x] ? 1 : -1;
  }
  if (i == length) return 0;  // every compared character matched
  // The name that ends first sorts first: "Ann" against "Anna" gives -1.
  if (!a[i]) return b[i] ? -1 : 0;
  if (!b[i]) return 1;
  return 0;
}

char Collator::bucketLetter(char c) const {
  if (!isAlpha(BYTE(c))) return c;
  char one[2] = {c, 0};
  // Looks for the first letter that does not sort before c. An accented e, ranked between E and F
  // in the built-in tables, compares below F and so goes back one letter to E.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    char other[2] = {letter, 0};
    int cmp = compareNames(one, other);
    if (cmp == 0) return letter;
    if (cmp < 0) return letter == 'A' ? 'A' : char(letter - 1);
  }
  return c;
}

void Collator::foldToBuckets(char* text) const {
  if (!text) return;
  for (; *text; ++text) *text = bucketLetter(*text);
}

int Collator::nameSlot(LPCSTR name) const {
  char letters[3] = {0, 0, 0};
  int found = 0;
  // Characters that are not letters are skipped, so "O'Brien" is filed under O and B, slot 14 * 26
  // + 1 = 365. A name with no letters shares slot 0 with AA.
  for (const char* p = name; p && *p && found < 2; ++p)
    if (isAlpha(BYTE(*p))) letters[found++] = *p;
  if (found == 0) return 0;
  if (found == 1) letters[1] = 'A';
  return slotOfLetters(BYTE(letters[0]), BYTE(letters[1]));
}

int Collator::slotOfLetters(BYTE first, BYTE second) const {
  std::atomic<short>& known = slots_[size_t(first) << 8 | second];
  // Relaxed order is enough: the tables no longer change, so threads that race here work out and
  // store the same number.
  short slot = known.load(std::memory_order_relaxed);
  if (slot < 0) {
    const char letters[3] = {char(first), char(second), 0};
    slot = short(scanSlot(letters));
    known.store(slot, std::memory_order_relaxed);
  }
  return slot;
}

int Collator::scanSlot(LPCSTR letters) const {
  int slot = 0;
  for (char first = 'A'; first <= 'Z'; ++first)
    for (char second = 'A'; second <= 'Z'; ++second) {
      // AA is slot 0, where the count starts. Each later pair not above the letters adds one, so
      // letters that fall between two pairs get the lower one, and those beyond ZZ get 675.
      if (first == 'A' && second == 'A') continue;
      char pair[3] = {first, second, 0};
      int cmp = compareNames(pair, letters);
      if (cmp <= 0) ++slot;
      if (cmp >= 0) return slot;
    }
  return slot;
}

void Collator::toWire(BYTE out[kWireSize]) const {
  out[0] = kMark;
  out[1] = kVersion;
  // Low byte first, as the constructor reads it; the offsets 6, 262 and 518 must match there too.
  for (int i = 0; i < 4; ++i) out[2 + i] = BYTE(locale_ >> (8 * i));
  memcpy(out + 6, classes_, 256);
  memcpy(out + 262, cases_, 256);
  memcpy(out + 518, order_, 256);
}
