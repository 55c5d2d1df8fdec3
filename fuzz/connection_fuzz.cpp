// Server packets of any bytes into a logged-on client connection with jobs
// waiting: replies, job errors and server messages are routed by their
// first number; nothing may crash, leak or reach a job that is gone.
#include <cstddef>
#include <cstdint>

#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/session.h"
#include "shell/messagebox.h"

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

class Controller : public CSessionController {
 public:
  BOOL closing = FALSE;
  BOOL isClosing() override { return closing; }
  void beginBusy() override {}
  void endBusy() override {}
  BOOL timedOut(DWORD, DWORD) override { return FALSE; }
  DWORD msUntilTimeoutCheck(DWORD, DWORD) override { return 0; }
  void noteActivity(DWORD) override {}
  void close(UINT, int) override { closing = TRUE; }
};

// Reads its replies field by field, as the reply decoders do.
class ReadingJob : public CJob {
 public:
  explicit ReadingJob(CConnection* c) : CJob(c, 0, 2) {}
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    CString s;
    switch (flat->getByte() & 3) {
      case 0: done(nullptr); break;
      case 1: flat->getString(s); break;
      case 2: flat->getLong(); break;
      default: sendCancel(); break;
    }
    return 0;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFF) return 0;
  // Boxes the input brings up are answered at once, as a user would.
  static const bool boxesAnswered = [] {
    setMessageBoxHandler(
        [](const MessageBoxRequest& request, void*) -> int { return request.kind == kSystemBox ? IDOK : IDNO; },
        nullptr);
    return true;
  }();
  (void)boxesAnswered;
  NullSession session;
  Controller controller;
  auto* conn = new CClientConnection(&session, "fuzz");
  conn->setSessionController(&controller);
  for (int i = 0; i < 4; ++i) new ReadingJob(conn);
  session.onReceive(new CFlat(DWORD(size), data));
  conn->abortAllJobs();
  conn->setSessionController(nullptr);
  delete conn;
  return 0;
}
