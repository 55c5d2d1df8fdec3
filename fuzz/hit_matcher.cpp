// A query and a text of any bytes (split at the first NUL): every match must
// lie within the text, in offset order, and parsing must end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "discuss/dateexpr.h"
#include "discuss/hitmatcher.h"
#include "shell/collator.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t cut = bytes.find('\0');
  std::string query = bytes.substr(0, cut);
  std::string text = cut == std::string::npos ? query : bytes.substr(cut + 1);
  static Collator collator;
  CHitMatcher matcher(collator, query.c_str());
  matcher.parseQuery(text.c_str());
  size_t textLength = strlen(text.c_str());
  long end = 0;
  CString match;
  int gap = 0;
  while (matcher.nextMatch(match, gap)) {
    long start = end + gap;
    if (start < 0 || match.GetLength() == 0) abort();
    end = start + match.GetLength();
    if (size_t(end) > textLength || memcmp(text.c_str() + start, LPCSTR(match), size_t(match.GetLength())) != 0)
      abort();
  }
  // The same bytes as a Posted Since text: a time or a message, never more.
  CDateExpr date(query.c_str());
  if (date.errorCode() && date.message().IsEmpty()) abort();
  return 0;
}
