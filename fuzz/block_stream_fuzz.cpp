// The read list's record block stream over any bytes: the input is a run of
// flats, each a u16 length and its bytes. Nothing may read past a flat,
// crash, hang or leak, and a stream that ended takes no further flat.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "protocol/flat.h"
#include "protocol/transfers.h"
#include "shell/bitvector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  CRecordRows rows;
  CRecordBlockReader reader(rows);
  bool over = false;
  size_t at = 0;
  while (at + 2 <= size) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8;
    at += 2;
    if (n > size - at) n = size - at;
    CFlat flat(DWORD(n), data + at);
    at += n;
    const CRecordBlockReader::Result r = reader.take(flat);
    if (over && r != CRecordBlockReader::kBroken) abort();
    if (r != CRecordBlockReader::kNeedMore) over = true;
    if (flat.getReadPos() > flat.getSize()) abort();
  }
  // Whatever was taken answers and writes out again.
  for (DWORD row = 0; row < 4; ++row) rows.getCell(row, row * 33);
  int position = 0;
  for (int i = 0; i < 64; ++i) {
    CFlat out(1024, 1024);
    if (rows.saveSome(out, position, 8192)) break;
  }
  return 0;
}
