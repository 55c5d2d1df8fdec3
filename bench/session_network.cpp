// A logon followed by loading the 1000 subjects of a section's postbox, over
// the program's whole network path (network session, network manager,
// tcplink, loopback) against the server double, which serves a Dorvel the
// benchmark writes for the purpose. Reports the round trips it took beside
// the fewest the protocol allows.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "items/user.h"
#include "items/item.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/job.h"
#include "protocol/logon.h"
#include "shell/messagebox.h"
#include "tests/connect/e2e_peer.h"

namespace {

constexpr int kChildren = 1000;
constexpr unsigned kSection = 100, kBox = 101;
// The count of a children or siblings request is one byte.
constexpr int kMostPerRequest = 255;

std::string folder;

// One section whose postbox holds the subjects, and the one user.
bool writeFixture(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "{\"server\": {\"id\": 1, \"time\": 973000000, \"read_list_version\": 1},\n"
               " \"users\": [{\"id\": 1000, \"last\": \"Doe\", \"first\": \"Jane\", \"password\": \"secret\","
               " \"owner\": 1}],\n"
               " \"groups\": [],\n"
               " \"tree\": [{\"id\": %u, \"kind\": \"section\", \"name\": \"Main\", \"children\": [\n"
               "  {\"id\": %u, \"kind\": \"postbox\", \"children\": [\n",
               kSection, kBox);
  for (int i = 0; i < kChildren; ++i)
    std::fprintf(f, "   {\"id\": %d, \"kind\": \"subject\", \"owner\": 1000, \"subject\": \"Subject %d\"}%s\n",
                 10000 + i, i, i + 1 < kChildren ? "," : "");
  std::fprintf(f, "  ]}]}]}\n");
  return std::fclose(f) == 0;
}

int answerBox(const MessageBoxRequest&, void*) { return IDYES; }

void BM_NetworkLogonAndThousandChildren(benchmark::State& state) {
  e2e::PeerProcess peer;
  const std::string fixture = folder + "/thousand.json";
  if (!writeFixture(fixture) || !peer.start(TESMARIN_PEER_SERVER, fixture.c_str(), folder)) {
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
  int loaded = 0;
  for (auto _ : state) {
    auto* remote = new CClientRemoteSession(wnd.get());
    if (wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
      delete remote;
      state.SkipWithError("the call failed");
      break;
    }
    auto* connection = new CClientConnection(remote, "bench");
    CUser user;
    user.name.last = "Doe";
    user.name.first = "Jane";
    user.password = "secret";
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
    loaded = 0;
    {
      CItemRef section, box, child;
      session->getFirstChild(section, nullptr);
      session->getFirstChild(box, section.get());
      session->getFirstChild(child, box.get());
      while (!child.isNull()) {
        ++loaded;
        CItemRef next;
        session->getNextSibling(next, child.get());
        // Past the first batch the server names the rest by id; the list
        // fetches the next batch of them as it scrolls on.
        if (next.isNull() && child->getPendingList()) {
          child->fetchPending(session, TRUE, -1);
          session->getNextSibling(next, child.get());
        }
        child = next;
      }
    }
    delete session;  // and the connection, which hangs up
    if (loaded != kChildren) {
      state.SkipWithError("children missing");
      break;
    }
  }
  wnd.reset();
  delete keepAlive;
  setMessageBoxHandler(nullptr, nullptr);
  platformResetUi();
  // Every request waits for its reply, and the logon's answer for its status.
  const double requests = peer.count("request") + peer.count("logon");
  state.counters["round_trips"] = state.iterations() ? requests / double(state.iterations()) : 0;
  // The request and the answer of the logon (the postbox comes with it),
  // then the subjects at the most one request can ask for.
  state.counters["fewest_round_trips"] = 2 + (kChildren + kMostPerRequest - 1) / kMostPerRequest;
  state.counters["children"] = loaded;
}
BENCHMARK(BM_NetworkLogonAndThousandChildren)->Unit(benchmark::kMillisecond)->UseRealTime();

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
