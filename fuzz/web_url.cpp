// Address parsing and resolving: the first byte splits the input into a
// page address and a link found on it.
#include <cstddef>
#include <cstdint>

#include "internet/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t split = data[0] % size;
  const char* text = reinterpret_cast<const char*>(data + 1);
  size_t n = size - 1;
  if (split > n) split = n;
  Url base(text, split);
  Url link(text + split, n - split);
  CString resolved = resolveUrl(base, link);
  Url again(resolved.str().data(), resolved.str().size());
  urlScheme(again);
  urlHost(again);
  urlHostAndPath(again);
  urlPath(again);
  urlOrigin(again);
  urlDirectory(again);
  urlFileName(again);
  urlForProxy(again);
  isAbsoluteUrl(again);
  isImageUrl(again);
  link.absoluteUrl(&base);
  return 0;
}
