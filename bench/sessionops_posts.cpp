// 1 000 subjects posted one after another into the postbox of a generated
// section of 100 000 postings, over the program's whole network path
// (network session, network manager, tcplink, loopback) against the server
// double. Goal: the last posts cost no more than the first (first_ms and
// last_ms: the mean of the first and of the last 50 posts).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <memory>
#include <string>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/replyitem.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "protocol/logon.h"
#include "shell/messagebox.h"
#include "tests/connect/e2e_peer.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPosts = 1000, kEnds = 50;
constexpr char kSectionSize[] = "100000";
std::string folder;

int answerBox(const MessageBoxRequest&, void*) { return IDYES; }

void BM_ThousandPostsIntoABigSection(benchmark::State& state) {
  e2e::PeerProcess peer;
  if (!peer.start(TESMARIN_PEER_SERVER, nullptr, folder, {"--generate-section", kSectionSize})) {
    state.SkipWithError("the server double did not start");
    return;
  }
  platformResetUi();
  setMessageBoxHandler(answerBox, nullptr);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  auto* keepAlive = new CListOfNetWnds;
  auto wnd = std::make_unique<CClientNetWnd>();
  if (!wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port)) {
    state.SkipWithError("registration failed");
    return;
  }
  double first = 0, last = 0;
  for (auto _ : state) {
    auto* remote = new CClientRemoteSession(wnd.get());
    if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
      delete remote;
      state.SkipWithError("the call failed");
      break;
    }
    auto* connection = new CClientConnection(remote, "bench");
    CUser user;
    user.name.last = "Smith";
    user.name.first = "Ann";
    user.password = "\xC9" "clair-7";
    if (!startLogon(connection, nullptr, &user)) {
      delete connection;
      state.SkipWithError("the logon did not start");
      break;
    }
    MSG msg;
    while (!connection->clientSession() || connection->jobCount() > 0) {
      if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
      DispatchMessageA(&msg);
    }
    CClientSession* session = connection->clientSession();
    {
      CItemRef section, box, child;
      session->getFirstChild(section, nullptr);
      session->getFirstChild(box, section.get());
      // The first rows, as the outline shows them.
      session->getFirstChild(child, box.get());
      first = last = 0;
      for (int i = 0; i < kPosts; ++i) {
        auto* subject = new CSubjectItem;
        subject->subject = "Ann Smith";
        subject->text = "Posted by the benchmark";
        const auto start = Clock::now();
        if (session->submitItem(box.get(), subject, 0, nullptr, TRUE, 0) != 1) {
          state.SkipWithError("a post was refused");
          break;
        }
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (i < kEnds) first += ms / kEnds;
        if (i >= kPosts - kEnds) last += ms / kEnds;
      }
    }
    delete session;  // and the connection, which hangs up
  }
  wnd.reset();
  delete keepAlive;
  setMessageBoxHandler(nullptr, nullptr);
  platformResetUi();
  state.counters["first_ms"] = first;
  state.counters["last_ms"] = last;
  state.counters["posted"] = peer.count("posted");
}
BENCHMARK(BM_ThousandPostsIntoABigSection)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  // The program's settings go to a home of the benchmark's own.
  char home[] = "/tmp/tesmarin-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  folder = home;
  setenv("TESMARIN_HOME", home, 1);
  requestTimeoutMs = 38000;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::string clean = "rm -rf '" + folder + "'";
  return std::system(clean.c_str()) == 0 ? 0 : 1;
}
