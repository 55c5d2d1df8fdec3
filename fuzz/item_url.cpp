// Item URLs over any text: reading never fails hard, and every text escaped
// into a URL's name comes back unchanged.
#include <cstddef>
#include <cstdint>
#include <string>

#include "items/itemurl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.substr(0, text.find('\0'));  // names are C strings
  ItemUrlParts parts;
  parseItemUrl(text.c_str(), parts);
  unescapeItemUrlText(text.c_str());

  CString url = "tesmarin://1a/sect/2b/" + escapeItemUrlText(text.c_str());
  ItemUrlParts back;
  if (!parseItemUrl(url, back) || back.first != 0x1A || back.second != 0x2B || back.word != "sect" ||
      back.name != text.c_str())
    __builtin_trap();
  return 0;
}
