/*
 * Converts between 1252 bytes and UTF-8 or Latin-1. Both ways in reduce the text to code points
 * and pass them through one mapper; the way out consults the same table.
 */
#include "platform/ui/utf8text.h"

#include <cstdint>

namespace {

// Code points of 0x80..0x9F in 1252; 0 where the code page has no character
// (those bytes stand for the C1 control of the same number).
const uint16_t kHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                            0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                            0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                            0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char byteOf(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return char(cp);
  // A C1 code point whose byte has a character in 1252 must not turn into that character.
  if (cp >= 0x80 && cp <= 0x9F) return kHigh[cp - 0x80] ? '?' : char(cp);
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp) return char(0x80 + i);
  return '?';
}

}  // namespace

static std::string fromUtf8(const char* text, size_t len) {
  std::string out;
  if (!text) return out;
  out.reserve(len);
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < len) {
    unsigned c = s[i];
    if (c < 0x80) {
      out += char(c);
      ++i;
      continue;
    }
    // Stray continuation bytes and the leads 0xC0 and 0xC1 end up as -1.
    int extra = c >= 0xF0 && c <= 0xF4 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 && c <= 0xDF ? 1 : -1;
    if (c > 0xF4) extra = -1;
    uint32_t cp = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : c & 0x1F;
    bool ok = extra > 0;
    if (ok) {
      for (int k = 1; k <= extra; ++k) {
        // The length is tested before the read, so a sequence cut off at the end counts as bad.
        if (i + size_t(k) >= len || (s[i + size_t(k)] & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        // E2 82 AC builds up 0x2, 0x82, 0x20AC, which byteOf maps to 0x80.
        cp = (cp << 6) | (s[i + size_t(k)] & 0x3F);
      }
    }
    // Overlong forms and surrogates are not characters either.
    if (ok && ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
               (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    if (!ok) {
      // One '?' for the bad lead byte; the scan goes on from the next byte.
      out += '?';
      // E2 41 thus gives '?' and then 'A'.
      ++i;
      continue;
    }
    out += byteOf(cp);
    i += size_t(extra) + 1;
  }
  return out;
}

std::string text1252FromUtf8(const char* text, size_t len) { return fromUtf8(text, len); }

std::string text1252FromLatin1(const char* text, size_t len) {
  std::string out;
  if (!text) return out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) out += byteOf((unsigned char)text[i]);
  return out;
}

// Bytes 0x80..0x9F with a 1252 character become '?', as Latin-1 has none there.
std::string latin1From1252(const char* text, size_t len) {
  std::string out;
  if (!text) return out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i) {
    unsigned char c = (unsigned char)text[i];
    out += c >= 0x80 && c <= 0x9F && kHigh[c - 0x80] ? '?' : char(c);
  }
  return out;
}
