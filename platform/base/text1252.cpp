#include "platform/base/text1252.h"

#include <cstring>

namespace {
// Upper/lower pairs outside ASCII: 0x8A/0x9A (S caron), 0x8C/0x9C (OE),
// 0x8E/0x9E (Z caron), 0x9F/0xFF (Y diaeresis), 0xC0-0xDE/0xE0-0xFE except
// the multiplication and division signs (0xD7/0xF7). 0xDF (sharp s) and
// 0xB5 (micro) have no single-byte capital.
bool upperHasLower(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || c == 0x8A || c == 0x8C || c == 0x8E || c == 0x9F ||
         (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}
bool lowerHasUpper(unsigned char c) {
  return (c >= 'a' && c <= 'z') || c == 0x9A || c == 0x9C || c == 0x9E || c == 0xFF ||
         (c >= 0xE0 && c <= 0xFE && c != 0xF7);
}

// Unicode code points of 0x80-0x9F; 0 marks the five unassigned bytes,
// which are passed through as the C1 control of the same value.
const unsigned short kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
}  // namespace

unsigned char charUpper1252(unsigned char c) {
  if (!lowerHasUpper(c)) return c;
  if (c == 0xFF) return 0x9F;
  if (c >= 0x9A && c <= 0x9E) return c - 0x10;
  return c - 0x20;
}

unsigned char charLower1252(unsigned char c) {
  if (!upperHasLower(c)) return c;
  if (c == 0x9F) return 0xFF;
  if (c >= 0x8A && c <= 0x8E) return c + 0x10;
  return c + 0x20;
}

bool isUpper1252(unsigned char c) { return upperHasLower(c); }
bool isLower1252(unsigned char c) { return lowerHasUpper(c) || c == 0xDF || c == 0x83 || c == 0xB5; }
bool isAlpha1252(unsigned char c) { return isUpper1252(c) || isLower1252(c) || c == 0xAA || c == 0xBA; }
bool isSpace1252(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

int compareNoCase1252(const char* a, size_t lenA, const char* b, size_t lenB) {
  size_t n = lenA < lenB ? lenA : lenB;
  for (size_t i = 0; i < n; ++i) {
    int ca = charLower1252((unsigned char)a[i]);
    int cb = charLower1252((unsigned char)b[i]);
    if (ca != cb) return ca - cb;
  }
  return lenA == lenB ? 0 : (lenA < lenB ? -1 : 1);
}

int compareNoCase1252(const char* a, const char* b) {
  return compareNoCase1252(a ? a : "", a ? strlen(a) : 0, b ? b : "", b ? strlen(b) : 0);
}

std::string utf8From1252(const char* text, size_t len) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    unsigned c = (unsigned char)text[i];
    unsigned cp = c;
    if (c >= 0x80 && c <= 0x9F && kHigh[c - 0x80]) cp = kHigh[c - 0x80];
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

namespace {

// The code point at i (advancing i past it), or -1 for a malformed
// sequence (i past its first byte).
long decodeUtf8(const char* s, size_t len, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) return ++i, long(b);
  int n;
  unsigned long cp;
  if ((b & 0xE0) == 0xC0) n = 1, cp = b & 0x1Fu;
  else if ((b & 0xF0) == 0xE0) n = 2, cp = b & 0x0Fu;
  else if ((b & 0xF8) == 0xF0) n = 3, cp = b & 0x07u;
  else return ++i, -1L;
  if (i + size_t(n) >= len) return ++i, -1L;
  for (int k = 1; k <= n; ++k) {
    const auto c = static_cast<unsigned char>(s[i + size_t(k)]);
    if ((c & 0xC0) != 0x80) return ++i, -1L;
    cp = (cp << 6) | (c & 0x3Fu);
  }
  static const unsigned long kLeast[4] = {0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return ++i, -1L;
  i += size_t(n) + 1;
  return long(cp);
}

}  // namespace

bool isWellFormedUtf8(const char* text, size_t len) {
  for (size_t i = 0; i < len;)
    if (decodeUtf8(text, len, i) < 0) return false;
  return true;
}

std::string utf8To1252(const char* text, size_t len, char replacement) {
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len;) {
    const long cp = decodeUtf8(text, len, i);
    if (cp >= 0 && (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF))) {
      out += char(cp);
      continue;
    }
    char mapped = replacement;
    // The five bytes 1252 leaves without a character stand for the C1
    // controls of their own number, both ways.
    if (cp >= 0x80 && cp <= 0x9F && !kHigh[cp - 0x80]) mapped = char(cp);
    for (int k = 0; k < 32 && cp > 0; ++k)
      if (kHigh[k] == unsigned(cp)) mapped = char(0x80 + k);
    out += mapped;
  }
  return out;
}

std::string withCrLf(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}
