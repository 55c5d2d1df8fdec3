/*
 * Turns HTML character references into characters in one left-to-right pass, copying the text
 * between them in whole runs, and trims blanks at the ends of strings.
 */
#include "webdoc/htmltext.h"

#include "internet/decimal.h"
#include "platform/base/text1252.h"

namespace {

struct NamedEntity {
  const char* name;
  char value;
};

const NamedEntity namedEntities[] = {{"amp", '&'}, {"gt", '>'}, {"lt", '<'}, {"nbsp", ' '}, {"quot", '"'}};

const size_t longestEntityName = 64;

}  // namespace

std::string decodeEntities(const std::string& text) {
  std::string out;
  decodeEntities(text, out);
  return out;
}

// text must not view out's own buffer, which is cleared before text is read.
void decodeEntities(std::string_view text, std::string& out) {
  out.clear();
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) amp = n;
    out.append(text, i, amp - i);
    i = amp;
    if (i == n) break;
    size_t semi = text.find(';', i + 1);
    if (semi == std::string_view::npos) {
      // With no semicolon left, only this ampersand is dropped and the rest is copied undecoded:
      // "x&y" gives "xy".
      out.append(text, i + 1, std::string_view::npos);
      break;
    }
    const char* name = text.data() + i + 1;
    size_t length = semi - i - 1;
    // The cut length still exceeds every name in the table, so a cut name cannot match.
    if (length > longestEntityName) length = longestEntityName;
    if (length > 0 && name[0] == '#') {
      // Only the low 8 bits count; a NUL would cut the text short where it
      // is read as a C string, so it adds nothing.
      char value = (char)(unsigned char)(unsigned)decimalValue(name + 1, length - 1);
      // "&#321;" adds 'A', as 321 - 256 = 65.
      if (value != 0) out += value;
    } else {
      for (const NamedEntity& e : namedEntities) {
        if (compareNoCase1252(name, length, e.name, std::char_traits<char>::length(e.name)) == 0) {
          out += e.value;
          break;
        }
      }
    }
    // Decoded characters are not scanned again: "&amp;lt;" gives "&lt;".
    i = semi + 1;
  }
}

std::string trimWhitespace(const std::string& text) {
  size_t first = 0;
  size_t last = text.size();
  while (first < last && isHtmlSpace((unsigned char)text[first])) ++first;
  while (last > first && isHtmlSpace((unsigned char)text[last - 1])) --last;
  // Text of white space alone leaves first == last and gives an empty string.
  return text.substr(first, last - first);
}

void trimTrailingSpaces(std::string& text) {
  size_t last = text.size();
  while (last > 0 && text[last - 1] == ' ') --last;
  text.resize(last);
}
