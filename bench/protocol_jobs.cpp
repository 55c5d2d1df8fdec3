// Jobs over a loop-back session: the round trip of one request (built,
// batched, sent, answered through the message queue, routed to its job,
// wait ended), and what a client waiting for a reply that never comes costs
// the processor.
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/responsewatch.h"
#include "protocol/session.h"

namespace {

const UINT kDeliver = WM_APP + 1;

// A network session whose server answers every request with status 0; the
// answer arrives through the message queue, as a transport's would.
class LoopbackSession : public CSession {
 public:
  HWND window = nullptr;
  BOOL answer = TRUE;
  int call() override { return 0; }
  BOOL send(CFlat* flat, LPARAM) override {
    if (!answer) return TRUE;
    // The batch holds one request: 7F n n, length, opcode, then the job id.
    CFlat packet(flat->getSize(), flat->getBuffer());
    packet.getByte();
    WORD count = packet.getShort();
    for (WORD i = 0; i < count; ++i) {
      CFlat request;
      packet.getFlat(request);
      request.finish();
      request.getNumber();
      auto* reply = new CFlat(16, 16);
      reply->putNumber(SHORT(request.getNumber())).putByte(0);
      reply->finish();
      PostMessageA(window, kDeliver, 0, reinterpret_cast<LPARAM>(reply));
    }
    return TRUE;
  }
  void onHangup(int) override {}
  void hangup() override {}
  int sendsSingly() override { return 0; }
  void setOption(DWORD) override {}
};

LoopbackSession* theSession = nullptr;

LRESULT deliverProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kDeliver) {
    theSession->onReceive(reinterpret_cast<CFlat*>(lParam));
    return 0;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

class Controller : public CSessionController {
 public:
  CResponseWatch watch{*this};
  BOOL closing = FALSE;
  BOOL isClosing() override { return closing; }
  void beginBusy() override {}
  void endBusy() override {}
  // Quiet, like an automation session: a time-out closes without asking.
  BOOL timedOut(DWORD start, DWORD limit) override { return watch.timedOut(start, limit, TRUE); }
  DWORD msUntilTimeoutCheck(DWORD start, DWORD limit) override { return watch.msUntilCheck(start, limit); }
  void noteActivity(DWORD tick) override { watch.noteActivity(tick); }
  void close(UINT, int) override { closing = TRUE; }
};

class StatusJob : public CWaitJob {
 public:
  StatusJob(CConnection* c) : CWaitJob(c, 0, 2) {}
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    if (flat->getByte() == 0) setSucceeded();
    done(nullptr);
    return 0;
  }
};

struct Loopback {
  LoopbackSession session;
  CClientConnection* conn;
  Controller controller;
  Loopback() {
    platformResetUi();
    WNDCLASSA wc{};
    wc.lpfnWndProc = deliverProc;
    wc.lpszClassName = "loopback";
    RegisterClassA(&wc);
    session.window = CreateWindowExA(0, "loopback", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    theSession = &session;
    conn = new CClientConnection(&session, "loopback");
    conn->setSessionController(&controller);
  }
  ~Loopback() {
    conn->setSessionController(nullptr);
    delete conn;
    theSession = nullptr;
    platformResetUi();
  }
};

void BM_JobRoundTrip(benchmark::State& state) {
  Loopback loop;
  for (auto _ : state) {
    auto* job = new StatusJob(loop.conn);
    job->setKeep();
    job->requestFlat().putByte(1).putNumber(1).putLong(0x1234);
    job->send();
    int ok = job->waitFor();
    delete job;
    if (!ok) {
      state.SkipWithError("the wait failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JobRoundTrip)->Unit(benchmark::kMicrosecond);

double processSeconds() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// The wait time is 5 seconds and the server never answers: the wait should
// sleep on the queue, not spin.
void BM_WaitForSilentServer(benchmark::State& state) {
  Loopback loop;
  loop.session.answer = FALSE;
  DWORD saved = requestTimeoutMs;
  requestTimeoutMs = 5000;
  double cpu = 0;
  for (auto _ : state) {
    auto* job = new StatusJob(loop.conn);
    job->setKeep();
    job->requestFlat().putByte(1);
    job->send();
    double before = processSeconds();
    int ok = job->waitFor();
    cpu += processSeconds() - before;
    delete job;
    loop.controller.closing = FALSE;
    if (ok) state.SkipWithError("a silent server answered");
  }
  requestTimeoutMs = saved;
  state.counters["cpu_ms_per_wait"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}
BENCHMARK(BM_WaitForSilentServer)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
