// Calls through the automation socket (Type on the application object,
// served on a window thread of its own) beside a bare round trip of a
// frame of the same size on the same connection: the dispatch's cost over
// the socket's. The goal: calls at no less than half the bare rate.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "automation/oleitems.h"
#include "platform/ole/autoframe.h"
#include "platform/ole/autoserver.h"
#include "platform/ui/winuser.h"

using namespace autoipc;

namespace {

std::atomic<bool> serving{false};
std::atomic<bool> stopping{false};

// Body of the server thread. The server is started here, on the thread that then pumps messages,
// because a window's messages are handled by the thread that created it. A failed start ends the
// process; otherwise the fixture would wait for serving forever.
void serve() {
  std::string error;
  if (!startAutomationServer(&error)) {
    fprintf(stderr, "automation_bench: %s\n", error.c_str());
    exit(1);
  }
  serving = true;
  MSG m;
  while (!stopping) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    // The 20 ms limit bounds how long a set stopping flag can go unnoticed when no message
    // arrives.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  autoServerStop();
}

class Connection {
 public:
  Connection() {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, autoSocketPath().c_str());
    fd_ = socket(AF_UNIX, SOCK_STREAM, 0);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) abort();
  }
  ~Connection() { close(fd_); }
  // Sends one frame and blocks until one whole reply has arrived. A reply may come in several
  // pieces, so bytes gather in in_ until takeFrame reports a positive length; only that many are
  // removed, and any beyond stay for the next call.
  ReplyFrame roundTrip(const std::string& frame) {
    if (send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL) != ssize_t(frame.size())) abort();
    for (;;) {
      std::string body;
      long took = takeFrame(reinterpret_cast<const uint8_t*>(in_.data()), in_.size(), &body);
      if (took > 0) {
        in_.erase(0, size_t(took));
        ReplyFrame p;
        if (!decodeReply(body, &p)) abort();
        return p;
      }
      char buffer[4096];
      ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) abort();
      in_.append(buffer, size_t(n));
    }
  }

 private:
  int fd_;
  std::string in_;
};

struct Fixture {
  Fixture() {
    std::string runtime = "/tmp/tesmarin-bench-XXXXXX";
    if (!mkdtemp(runtime.data())) abort();
    // Set before the server thread starts, so the environment is not changed while that thread may
    // be reading it.
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    server = std::thread(serve);
    while (!serving) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    connection = std::make_unique<Connection>();
    Request q;
    q.op = kOpCreate;
    q.name = "Tesmarin.Application";
    // The reply's number is the new object's handle, which the Type call below must carry.
    app = connection->roundTrip(encodeRequest(q)).value.number;
    Request call;
    call.op = kOpCallName;
    call.handle = uint32_t(app);
    call.name = "Type";
    typeFrame = encodeRequest(call);
    // The same number of bytes, answered by the socket's own loop only.
    Request echo;
    echo.op = kOpEcho;
    echo.name = std::string(typeFrame.size() - 9, 'x');
    echoFrame = encodeRequest(echo);
  }
  // The client closes first, then the loop is told to stop. The join has to come before the
  // members go, since destroying a running std::thread ends the process.
  ~Fixture() {
    connection.reset();
    stopping = true;
    server.join();
  }
  std::thread server;
  std::unique_ptr<Connection> connection;
  int32_t app = 0;
  std::string typeFrame, echoFrame;
};

// Built on first use and shared by both benchmarks, so they use one connection and the setup stays
// outside the timed loops.
Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_TypeCall(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    ReplyFrame p = f.connection->roundTrip(f.typeFrame);
    if (p.value.text != "Application") state.SkipWithError("wrong answer");
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_BareRoundTrip(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.connection->roundTrip(f.echoFrame));
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// Real time is used because the server's share of the work runs on another thread, which this
// thread's processor time would miss.
BENCHMARK(BM_BareRoundTrip)->UseRealTime();
BENCHMARK(BM_TypeCall)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
