// Gopher menu lines and the page text made of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "internet/gopher.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string entry = gopherMenuEntry(line);
    // Nothing the server sends may open a tag or end an attribute.
    size_t tags = 0;
    for (char c : entry) tags += c == '<';
    if (!entry.empty() && tags != 4) __builtin_trap();
    if (end == std::string::npos) break;
    start = end + 1;
  }
  htmlEscape(text);
  if (size) gopherUnsupportedText((char)data[0]);
  return 0;
}
