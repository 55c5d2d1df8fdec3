// Line bytes through frame assembly, the CRC check and packet decoding, and
// decoded packets back into frames that must read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "connect/serial/asyncpacket.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CFrameAssembler a;
  for (size_t i = 0; i < size; ++i) {
    int r = a.feed(data[i]);
    if (r != 0 || a.checkCrc() != 0) continue;
    WORD id = 0;
    CAsyncPacket* p = parsePacket(a.frame(), a.frameLength(), &id);
    if (!p) continue;
    BYTE frame[kFrameBufferSize];
    int n = p->buildFrame(frame);
    if (n > kFrameBufferSize) abort();
    CFrameAssembler b;
    int last = CFrameAssembler::kNeedMore;
    for (int k = 0; k < n; ++k) last = b.feed(frame[k]);
    if (last != 0 || b.checkCrc() != 0) abort();
    delete p;
  }
  return 0;
}
