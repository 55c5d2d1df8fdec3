// GIF streams from any server: the decoder must stop cleanly on any bytes,
// whether they come at once or in pieces, and never keep more than it has
// not yet read.
#include <cstddef>
#include <cstdint>

#include "webdoc/gifdecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  {
    GifDecoder whole("http://fuzz/a.gif", FALSE);
    whole.write(data, (UINT)size);
    whole.end();
  }
  // The first byte chooses the piece size of a second run.
  if (size == 0) return 0;
  size_t piece = data[0] % 17 + 1;
  GifDecoder pieces("http://fuzz/b.gif", FALSE);
  for (size_t i = 1; i < size; i += piece) {
    size_t n = size - i < piece ? size - i : piece;
    pieces.write(data + i, (UINT)n);
    if (pieces.unreadBytes() > 3 * 256 + 255 + piece) __builtin_trap();
  }
  pieces.end();
  return 0;
}
