// An upgrade of 20 MiB in ten files, offered by the server double and taken
// with Upgrade Now, beside a plain fetch of the same files into the local
// cache one after another (as the upgrade takes them), over the program's
// whole network path. Each iteration
// does both; the time is the upgrade's, and the counters give the fetch's
// time and the ratio of the two (the goal: at most 1.25).
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "connect/listofnetwnds.h"
#include "connect/netwnd.h"
#include "connect/remotesession.h"
#include "connect/sessionend.h"
#include "connect/upgradeagent.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/user.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/filefetch.h"
#include "protocol/logon.h"
#include "protocol/servermessages.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "tests/connect/e2e_peer.h"

namespace {

// Ten files of 2 097 152 bytes make 20 971 520 bytes, or 20 MiB. One logged-on session serves all
// rounds: in each, the double makes an offer, the hooks accept it and report its end, and the ids
// of that same offer are then fetched plainly for comparison.
constexpr int kFiles = 10;
constexpr DWORD kFileSize = 2u << 20;

std::string folder;
std::string programFolder;
// This flag and the counter below are how callbacks report to the benchmark, which polls them
// through pumpUntil.
bool upgradeDone = false;
int fetched = 0;

int answerBox(const MessageBoxRequest&, void*) { return IDNO; }
// Picks Upgrade Now for the upgrade dialog without a person; any other dialog gets kModalRunLoop.
int answerDialog(const PlatformModalRequest& r, void*) {
  if (r.templateId == int(CUpgradeDlg::kTemplateId)) return CUpgradeDlg::kUpgradeNowId;
  return kModalRunLoop;
}

// The one user written here must match the name and password the benchmark logs on with. The
// result of fclose counts as well, because buffered text may fail to reach the disk only then.
bool writeFixture(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  std::fprintf(f,
               "{\"server\": {\"id\": 1, \"time\": 973000000, \"read_list_version\": 1},\n"
               " \"users\": [{\"id\": 1000, \"last\": \"Doe\", \"first\": \"Jane\", \"password\": \"secret\","
               " \"owner\": 1}],\n"
               " \"groups\": [],\n"
               " \"tree\": [{\"id\": 100, \"kind\": \"section\", \"name\": \"Main\", \"children\": [\n"
               "  {\"id\": 101, \"kind\": \"postbox\", \"children\": []}]}]}\n");
  return std::fclose(f) == 0;
}

// Tests done() before each message, so it stops as soon as the condition holds and leaves later
// messages in the queue. With an empty queue it waits at most 5 ms before testing again, which
// also catches a change that came without a message.
template <typename Done>
void pumpUntil(Done done) {
  MSG msg;
  while (!done()) {
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// The ids of the files of the latest offer, from the double's events.
std::vector<DWORD> lastOfferIds(const e2e::PeerProcess& peer) {
  std::string events = peer.events();
  // The search runs from the end because earlier rounds left their own offers in the events.
  size_t at = events.rfind("\"event\": \"upgrade-offer\"");
  std::vector<DWORD> ids;
  if (at == std::string::npos) return ids;
  std::string tail = events.substr(at, events.find('\n', at) - at);
  // Takes a number only where it follows a bracket and is followed by a comma and a quoted text:
  // [512, "file0.bin" gives 512.
  std::regex id("\\[(\\d+), \"");
  for (auto it = std::sregex_iterator(tail.begin(), tail.end(), id); it != std::sregex_iterator(); ++it)
    ids.push_back(DWORD(std::stoul((*it)[1])));
  return ids;
}

void BM_UpgradeBesideFetch(benchmark::State& state) {
  e2e::PeerProcess peer;
  const std::string fixture = folder + "/upgrade.json";
  if (!writeFixture(fixture) || !peer.start(TESMARIN_PEER_SERVER, fixture.c_str(), folder)) {
    state.SkipWithError("the server double did not start");
    return;
  }
  platformResetUi();
  setMessageBoxHandler(answerBox, nullptr);
  platformSetModalHandler(answerDialog, nullptr);
  linkmgrSetLibraryFolder(TCPLINK_DIR);
  ServerMessageHooks sm;
  sm.upgradeOffer = checkForUpgrade;
  setServerMessageHooks(sm);
  UpgradeHooks uh;
  uh.programDirectory = [] { return CString(programFolder.c_str()); };
  // Only sets the flag, so the process lives on for the fetch and the next round.
  uh.closeProgram = [] { upgradeDone = true; };
  setUpgradeHooks(uh);
  createFileCache();
  auto* keepAlive = new CListOfNetWnds;
  auto wnd = std::make_unique<CClientNetWnd>();
  auto* remote = new CClientRemoteSession(wnd.get());
  // The call is tried only after the registration succeeded. If either fails, no connection has
  // taken the remote session yet, so it is deleted here.
  if (!wnd->registerClient(nullptr, "QWServer", WNET_TYPE_TCPIP, peer.port) ||
      wnd->call(remote, "127.0.0.1", 0) != kCallConnected) {
    delete remote;
    state.SkipWithError("the call failed");
    return;
  }
  auto* connection = new CClientConnection(remote, "bench");
  CUser user;
  user.name.last = "Doe";
  user.name.first = "Jane";
  user.password = "secret";
  if (!startLogon(connection, nullptr, &user)) {
    delete connection;
    state.SkipWithError("the logon did not start");
    return;
  }
  // Waiting for the job count to reach zero as well keeps leftover logon work out of the first
  // measured round.
  pumpUntil([&] { return connection->clientSession() && connection->jobCount() == 0; });
  CClientSession* session = connection->clientSession();

  std::string files;
  // Each entry starts with a blank, so the list can follow the offer's number directly: "upgrade
  // 100 file0.bin:0:2097152 file1.bin:0:2097152" and so on.
  for (int i = 0; i < kFiles; ++i) files += " file" + std::to_string(i) + ".bin:0:" + std::to_string(kFileSize);
  double fetchSeconds = 0, upgradeSeconds = 0;
  int round = 0;
  for (auto _ : state) {
    // The upgrade: offer, Upgrade Now, ten downloads, all into place.
    upgradeDone = false;
    const auto upgradeStart = std::chrono::steady_clock::now();
    // The number rises with each round (100, 101, 102), so no two offers share one.
    if (peer.control("upgrade " + std::to_string(100 + round++) + files).rfind("OK", 0) != 0) {
      state.SkipWithError("no offer");
      break;
    }
    pumpUntil([&] { return upgradeDone; });
    const double upgrade = std::chrono::duration<double>(std::chrono::steady_clock::now() - upgradeStart).count();

    // The plain fetch of files of the same sizes into the cache.
    std::vector<std::unique_ptr<CFileItem>> items;
    // The vector owns the items until the end of the round, since fetchFile is given bare pointers
    // to them.
    for (DWORD id : lastOfferIds(peer)) {
      auto item = std::make_unique<CFileItem>();
      item->setId(id);
      item->fileName = "plain.bin";
      item->fileSize = kFileSize;
      items.push_back(std::move(item));
    }
    // Done before the clock starts, so that clearing the cache is not counted as fetching.
    fileCache->removeUnlocked();
    fetched = 0;
    const auto fetchStart = std::chrono::steady_clock::now();
    // One file after another, as the upgrade takes them.
    for (auto& item : items) {
      // Noted before the request, so a callback that came during fetchFile itself would still end
      // the wait.
      const int before = fetched;
      session->connection()->fetchFile(item.get(), kFetchPath, nullptr, 0, [](BYTE, LPCSTR, void*) { ++fetched; },
                                       nullptr, FALSE);
      pumpUntil([&] { return fetched > before; });
    }
    const double fetch = std::chrono::duration<double>(std::chrono::steady_clock::now() - fetchStart).count();
    fileCache->removeUnlocked();
    // With UseManualTime only this value is reported as the time; the fetch shows up in the
    // counters alone.
    state.SetIterationTime(upgrade);
    upgradeSeconds += upgrade;
    fetchSeconds += fetch;
  }
  state.counters["fetch_ms"] = state.iterations() ? 1000 * fetchSeconds / double(state.iterations()) : 0;
  // A ratio of the totals, not a mean of ratios: 0.9 s of upgrades against 0.75 s of fetches gives
  // 1.2.
  state.counters["upgrade_to_fetch"] = fetchSeconds > 0 ? upgradeSeconds / fetchSeconds : 0;
  state.counters["bytes"] = double(kFiles) * kFileSize;
  // Taken down from the inside out: the session goes before the window it was called through, and
  // the hooks are cleared last.
  delete session;
  wnd.reset();
  delete keepAlive;
  deleteFileCache();
  setServerMessageHooks({});
  setUpgradeHooks({});
  platformSetModalHandler(nullptr, nullptr);
  setMessageBoxHandler(nullptr, nullptr);
  platformResetUi();
}
BENCHMARK(BM_UpgradeBesideFetch)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp puts the real name in place of the X's.
  char home[] = "/tmp/tesmarin-bench-XXXXXX";
  if (!mkdtemp(home)) return 1;
  folder = home;
  programFolder = folder + "/program/";
  std::string make = "mkdir -p '" + programFolder + "'";
  if (std::system(make.c_str()) != 0) return 1;
  // Must come before the settings are written, so that they land in the temporary home.
  setenv("TESMARIN_HOME", home, 1);
  // Leaves ample room for the 20 MiB of one round.
  CIniFile().writeString("Tesmarin", "FileCacheSize", "64M");
  CIniFile().writeString("Tesmarin", "FileCacheDir", (folder + "/cache").c_str());
  requestTimeoutMs = 38000;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The fixture, the program folder and the cache all lie below this folder, so one removal clears
  // them.
  std::string clean = "rm -rf '" + folder + "'";
  return std::system(clean.c_str()) == 0 ? 0 : 1;
}
