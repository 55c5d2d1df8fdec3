// Logons over IPX/SPX, NetBIOS and Vines: the network session calls the
// bridge (tests/transports/netbridge), a server of that network in front
// of the server double, within a network segment of the test's own.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linkmgr/registry.h"
#include "tests/connect/logon_e2e.h"

extern char** environ;

namespace {

class BridgeE2E : public conntest::LogonE2ETest {
 protected:
  BridgeE2E() : LogonE2ETest("tesmarin-bridge") {}
  void SetUp() override {
    segment = tmtest::makeTempDir("bridge-segment");
    setenv("TESMARIN_NET_SEGMENT", segment.c_str(), 1);
    // The SAP waits of the bridge and of this process end soon.
    HKEY key;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zentrova\\Tesmarin\\CurrentVersion\\Network", 0, nullptr, 0,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    DWORD ms = 1500;
    RegSetValueExA(key, "SAPWait", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&ms), sizeof ms);
    RegCloseKey(key);
    LogonE2ETest::SetUp();
  }
  void TearDown() override {
    stopBridge();
    LogonE2ETest::TearDown();
    tmtest::removeTree(segment);
  }

  // Starts the bridge; its "LISTENING" line, or empty.
  std::string startBridge(const char* transport, const char* name) {
    int fds[2];
    if (pipe(fds) != 0) return "";
    std::string port = std::to_string(peer.port);
    std::vector<std::string> args = {NETBRIDGE, transport, name, port};
    if (std::strcmp(transport, "spx") == 0) args.push_back("--sap");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    int rc = posix_spawn(&bridge, NETBRIDGE, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (rc != 0) {
      bridge = -1;
      close(fds[0]);
      return "";
    }
    FILE* out = fdopen(fds[0], "r");
    char line[256] = "";
    std::string got;
    if (out && fgets(line, sizeof line, out)) got = line;
    if (out) fclose(out);
    return got;
  }
  void stopBridge() {
    if (bridge <= 0) return;
    kill(bridge, SIGTERM);
    waitpid(bridge, nullptr, 0);
    bridge = -1;
  }

  // Ann logs on over the network to the server given.
  CClientSession* logOnVia(CClientNetWnd* net, const char* server, int option, conntest::LogonOutcome& outcome) {
    auto* remote = new CClientRemoteSession(net);
    if (net->call(remote, server, option) != kCallConnected) {
      delete remote;
      return nullptr;
    }
    connection = new CClientConnection(remote, "Main");
    connection->readList().setDirectory(folder.c_str());
    outcome.connection = connection;
    CUser user;
    user.name.last = "Smith";
    user.name.first = "Ann";
    user.password = conntest::kAnnPassword;
    if (!startLogon(connection, &outcome, &user)) return nullptr;
    if (!conntest::pumpUntil([&] { return outcome.ended(); }, 20000)) return nullptr;
    CClientSession* s = outcome.succeeded ? connection->clientSession() : nullptr;
    if (s) {
      connection = nullptr;
      s->addRef();
    }
    return s;
  }

  std::string segment;
  pid_t bridge = -1;
};

TEST_F(BridgeE2E, EachNetworkLogsOnThroughTheBridgeAndReadsAnItem) {
  struct Case {
    const char* transport;
    int type;
    WORD value;
    const char* name;
    bool byAddress;
  } cases[] = {
      {"spx", WNET_TYPE_SPX, 0x864F, "TESMARIN", false},
      // Network 00000001: the packed address begins with a zero byte.
      {"spx", WNET_TYPE_SPX, 0x864F, "TESMARIN", true},
      {"netbios", WNET_TYPE_NETBIOS, 0, "TESMARIN", false},
      {"vines", WNET_TYPE_VINES, 0, "Tesmarin@Servers@Org", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.transport) + (c.byAddress ? " by address" : ""));
    std::string listening = startBridge(c.transport, c.name);
    ASSERT_EQ(listening.rfind(std::string("LISTENING ") + c.transport + " " + c.name, 0), 0u) << listening;
    std::string server = c.name;
    if (c.byAddress) {
      // "#NNNNNNNN:HHHHHHHHHHHH" becomes four network and six node bytes.
      unsigned net = 0;
      unsigned long long node = 0;
      ASSERT_EQ(std::sscanf(listening.c_str() + listening.rfind('#'), "#%8x:%12llx", &net, &node), 2) << listening;
      server.clear();
      for (int i = 3; i >= 0; --i) server += char((net >> (8 * i)) & 0xFF);
      for (int i = 5; i >= 0; --i) server += char((node >> (8 * i)) & 0xFF);
    }
    auto net = std::make_unique<CClientNetWnd>();
    ASSERT_EQ(net->registerClient(nullptr, "QWServer", c.type, c.value), 1);
    conntest::LogonOutcome outcome;
    CClientSession* s = logOnVia(net.get(), server.c_str(), c.byAddress ? 1 : 0, outcome);
    ASSERT_NE(s, nullptr) << (outcome.failed.empty() ? -1 : outcome.failed[0]);
    EXPECT_NE(load(s, 231), nullptr);
    end(s);
    net.reset();
    conntest::pumpFor(50);
    stopBridge();
  }
  EXPECT_EQ(peer.count("logon", "\"status\": 0"), 4) << peer.events();
}

// A server killed outright leaves the record of its name behind, and its
// parent may not have collected it yet: the next server of that name takes
// the name over and the program logs on through it.
TEST_F(BridgeE2E, AKilledServersNameIsFreeForTheNextServer) {
  struct Case {
    const char* transport;
    int type;
    const char* name;
  } cases[] = {
      {"netbios", WNET_TYPE_NETBIOS, "TESMARIN"},
      {"vines", WNET_TYPE_VINES, "Tesmarin@Servers@Org"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.transport);
    const std::string listening = std::string("LISTENING ") + c.transport + " " + c.name;
    std::string said = startBridge(c.transport, c.name);
    ASSERT_EQ(said.rfind(listening, 0), 0u) << said;
    const pid_t killed = bridge;
    kill(killed, SIGKILL);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, (id_t)killed, &info, WEXITED | WNOWAIT), 0);  // ended, not collected
    said = startBridge(c.transport, c.name);
    waitpid(killed, nullptr, 0);
    ASSERT_EQ(said.rfind(listening, 0), 0u) << said;
    auto net = std::make_unique<CClientNetWnd>();
    ASSERT_EQ(net->registerClient(nullptr, "QWServer", c.type, 0), 1);
    conntest::LogonOutcome outcome;
    CClientSession* s = logOnVia(net.get(), c.name, 0, outcome);
    ASSERT_NE(s, nullptr) << (outcome.failed.empty() ? -1 : outcome.failed[0]);
    end(s);
    net.reset();
    conntest::pumpFor(50);
    stopBridge();
  }
}

}  // namespace
