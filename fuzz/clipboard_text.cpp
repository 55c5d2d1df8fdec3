// Text that other programs put on the display's clipboard: any bytes, read
// as UTF-8 or Latin-1, must give 1252 text no longer than the input, and
// 1252 text must give Latin-1 of the same length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/ui/utf8text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::string a = text1252FromUtf8(text, size);
  std::string b = text1252FromLatin1(text, size);
  std::string c = latin1From1252(text, size);
  if (a.size() > size || b.size() != size || c.size() != size) abort();
  return 0;
}
