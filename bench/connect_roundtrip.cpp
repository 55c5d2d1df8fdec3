// One request and its reply through the program's network session: a job
// sends its request through the connection's envelope and the session,
// the network manager and tcplink carry it over loopback to tcplink as a
// server, whose window answers with the job's reply; the reply comes back
// the same way to the job. Beside it, plain TCP sends and echoes packets of
// the same sizes in the same run.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net_plain.h"
#include "tcplink_path.h"

#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"

namespace {

// --- the server side: tcplink in server mode and a window that answers ---------------------------

int serverHandle = 0;
HWND serverWnd = nullptr;

void serverSend(DWORD conn, const std::vector<BYTE>& bytes) {
  WNetSend(serverHandle, conn, bytes.data(), int(bytes.size()), 0);
}

// A request batch [7F, 1, 0, count, flat] of flat [opcode, FF, job id, body]
// is answered by [7F, 1, 0, count, reply] of reply [FF, job id, body].
std::vector<BYTE> answerOf(const BYTE* p, DWORD n) {
  if (n < 4 || p[0] != 0x7F) return {};
  DWORD pos = 3, len = p[pos++];
  if (len == 0xFF) {
    if (n < 7) return {};
    len = DWORD(p[4] | (p[5] << 8));
    pos = 6;
  }
  if (pos + len > n || len < 4 || p[pos + 1] != 0xFF) return {};
  std::vector<BYTE> reply(p + pos + 1, p + pos + len);
  std::vector<BYTE> batch = {0x7F, 1, 0};
  if (reply.size() < 255) {
    batch.push_back(BYTE(reply.size()));
  } else {
    batch.insert(batch.end(), {0xFF, BYTE(reply.size()), BYTE(reply.size() >> 8)});
  }
  batch.insert(batch.end(), reply.begin(), reply.end());
  return batch;
}

LRESULT serverProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  const NetMessages& msgs = netMessages();
  if (m == msgs.callReceived) {
    serverSend(DWORD(w), {0x7F, 0x00, 0x00, 0x0B, 0x01});
    return 0;
  }
  if (m == msgs.packetReceived) {
    auto* block = reinterpret_cast<lpPktRcvdParams>(l);
    DWORD n;
    std::memcpy(&n, block->packet, 4);
    std::vector<BYTE> answer = answerOf(block->packet + 4, n);
    SendMessageA(block->ackWnd, msgs.packetProcessed, 0, l);
    if (!answer.empty()) serverSend(DWORD(w), answer);
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// --- the client side: the program's session and connection ----------------------------------------

class EchoJob : public CJob {
 public:
  EchoJob(CConnection* c, bool& answered) : CJob(c, 0, 2), answered_(answered) {}
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    answered_ = true;
    done(nullptr);
    return 0;
  }

 private:
  bool& answered_;
};

struct Path : bench::TcplinkPath {
  bool open() {
    platformResetUi();
    return TcplinkPath::open(serverProc, "BenchServer", &serverWnd, &serverHandle);
  }
  void close() {
    TcplinkPath::close();
    platformResetUi();
  }
};

void pumpUntil(const bool& flag) {
  MSG m;
  while (!flag) {
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

// The bytes of a request packet and of its reply for a body of n bytes.
size_t counted(size_t flat) { return 3 + (flat < 255 ? 1 : 3) + flat; }
size_t requestBytes(size_t n) { return counted(1 + 3 + n); }
size_t replyBytes(size_t n) { return counted(3 + n); }

void BM_SessionRoundTrip(benchmark::State& state) {
  Path path;
  if (!path.open()) {
    state.SkipWithError("no session");
    path.close();
    return;
  }
  std::string body(size_t(state.range(0)), 'r');
  for (auto _ : state) {
    bool answered = false;
    auto* job = new EchoJob(path.connection.get(), answered);
    job->requestFlat().putBytes(body.data(), DWORD(body.size()));
    job->send();
    pumpUntil(answered);
  }
  state.SetLabel(std::to_string(requestBytes(body.size())) + "/" + std::to_string(replyBytes(body.size())) +
                 " bytes");
  path.close();
}
BENCHMARK(BM_SessionRoundTrip)->Arg(64)->Arg(1024)->UseRealTime();

// --- plain TCP, the same bytes ------------------------------------------------------------------------

void BM_PlainTcpPingPong(benchmark::State& state) {
  plainTcpPingPong(state, requestBytes(size_t(state.range(0))), replyBytes(size_t(state.range(0))));
}
BENCHMARK(BM_PlainTcpPingPong)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace
