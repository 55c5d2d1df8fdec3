// Received packets and flat readers over any bytes: nothing may read past
// the data, crash, hang or leak. The first byte picks how the rest is read.
#include <cstddef>
#include <cstdint>

#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "protocol/session.h"
#include "shell/bitvector.h"

namespace {

class NullSession : public CSession {
 public:
  int call() override { return 0; }
  BOOL send(CFlat*, LPARAM) override { return TRUE; }
  void onHangup(int) override {}
  void hangup() override {}
  int sendsSingly() override { return 0; }
  void setOption(DWORD) override {}
};

// Reads every received flat the way the dispatcher starts: a number, then
// whatever fields follow.
class ReadingConnection : public CConnection {
 public:
  void onFlat(CFlat* flat) override {
    CString s;
    CTime t;
    char fixed[32];
    flat->getNumber();
    flat->getString(s);
    flat->getTime(t);
    flat->getFixedString(fixed, sizeof fixed);
    CFlat sub;
    flat->getFlat(sub);
    while (flat->bytesLeft()) flat->getLong(), flat->getByte();
  }
  void setError(int) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  uint8_t mode = data[0] % 3;
  CFlat* packet = new CFlat(DWORD(size - 1), data + 1);
  if (mode == 0) {
    NullSession session;
    ReadingConnection connection;
    CClientEnvelope envelope(&session, &connection);
    session.setReceiver(&envelope);
    session.onReceive(packet);
    return 0;
  }
  if (mode == 1) {
    CRecordRows rows;
    rows.loadAll(*packet);
    packet->rewind();
    int position = 0;
    rows.loadSome(*packet, position);
    rows.getCell(1, 2);
    rows.setCell(0, 99, 0);
  } else {
    CCompressedBitSet set(*packet, data[0] % 4, 2, 2);
    set.get(5);
    set.set(40, 1);
    set.set(31, 0);
    CFlat out;
    set.write(out, 2);
  }
  delete packet;
  return 0;
}
