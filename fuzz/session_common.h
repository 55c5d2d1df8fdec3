// What the session fuzz targets share: a transport that takes every request
// and answers nothing, a quiet connection (no boxes, no question) whose
// waits give up at once, and the input cut into reply flats.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/session.h"
#include "shell/messagebox.h"

namespace fuzzsession {

class SilentSession : public CSession {
 public:
  int call() override { return 0; }
  BOOL send(CFlat*, LPARAM) override { return TRUE; }
  void onHangup(int) override {}
  void hangup() override {}
  int sendsSingly() override { return 1; }
  void setOption(DWORD) override {}
};

inline int answerNo(const MessageBoxRequest&, void*) { return 7; }

inline void setUp() {
  requestTimeoutMs = 0;
  setMessageBoxHandler(answerNo, nullptr);
}

// A quiet connection on the transport, after setUp, and a session on it,
// which owns the connection: deleting the session ends both.
struct QuietSession {
  CClientConnection* conn;
  CClientSession* session;
};

inline QuietSession openQuietSession(SilentSession& transport) {
  setUp();
  auto* conn = new CClientConnection(&transport, "fuzz");
  conn->setQuiet(TRUE);
  return {conn, new CClientSession(conn, nullptr)};
}

// [u8 n][n bytes] ... each becomes one reply flat after the job id.
inline std::vector<std::vector<uint8_t>> cut(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> flats;
  size_t i = 0;
  while (i < size && flats.size() < 64) {
    size_t n = data[i++];
    if (n > size - i) n = size - i;
    flats.emplace_back(data + i, data + i + n);
    i += n;
  }
  return flats;
}

inline void deliver(CClientConnection* conn, WORD jobId, const std::vector<uint8_t>& body) {
  CFlat f(1024, 1024);
  f.putNumber(SHORT(jobId));
  if (!body.empty()) f.putBytes(body.data(), DWORD(body.size()));
  f.finish();
  CFlat copy(f.getSize(), f.getBuffer());
  conn->onFlat(&copy);
}

}  // namespace fuzzsession
