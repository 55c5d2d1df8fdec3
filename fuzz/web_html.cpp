// The HTML reader fed whole and in pieces whose sizes come from the input:
// it must survive any bytes and build the same document either way.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/webdoc/docdump.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  bool plain = data[0] & 1;
  std::vector<size_t> sizes;
  // The first byte's upper bits choose the piece sizes: 1 to 16 bytes, cycled.
  unsigned rng = data[0] >> 1;
  for (int i = 0; i < 8; ++i) {
    rng = rng * 1103515245u + 12345u;
    sizes.push_back(1 + (rng >> 16) % 16);
  }
  std::string page(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string whole = tmtest::parseInPieces(page, std::vector<size_t>{0}, plain);
  std::string pieces = tmtest::parseInPieces(page, sizes, plain);
  if (whole != pieces) abort();
  return 0;
}
