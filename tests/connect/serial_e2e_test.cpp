// A dial-up definition end to end over a direct cable: the serial bridge on
// the far end of a pseudo-terminal carries the line to the server double;
// Bob logs on through the serial session, walks to a document, fetches its
// file and hangs up.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "connect/opensessiondlg.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "platform/base/profile.h"
#include "protocol/filefetch.h"
#include "tests/connect/logon_e2e.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/support/files.h"

extern char** environ;

namespace {

using conntest::pumpUntil;

std::string peerFolder() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/'));
}

// The bridge as a process: started on the double's port, it names the
// pseudo-terminal the client opens.
class BridgeProcess {
 public:
  ~BridgeProcess() { stop(); }
  bool start(unsigned short serverPort) {
    std::vector<std::string> args = {"python3", peerFolder() + "/serial_bridge.py", "--server-port",
                                     std::to_string(serverPort), "--poll-ms", "500"};
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, "python3", &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    out_ = fdopen(fds[0], "r");
    char line[256], path[200];
    while (out_ && pty.empty() && fgets(line, sizeof line, out_))
      if (std::sscanf(line, "PTY %199s", path) == 1) pty = path;
    return !pty.empty();
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (out_) fclose(out_);
    out_ = nullptr;
  }
  std::string pty;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

std::vector<BYTE> served(DWORD id, size_t size) {
  std::vector<BYTE> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = BYTE(id * 7 + i * 31);
  return out;
}

class SerialE2E : public conntest::LogonE2ETest {
 protected:
  SerialE2E() : LogonE2ETest("tesmarin-serial", peerFolder() + "/fixtures/small_dorvel.json") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(createFileCache());
    ASSERT_TRUE(bridge.start(peer.port));
    WritePrivateProfileStringA("Ports", "COM1", bridge.pty.c_str(), "tesmarin.ini");
    WritePrivateProfileStringA("Async", "LocalMode", "1", "tesmarin.ini");
    WritePrivateProfileStringA("Async", "ProtocolStartupDelay", "0", "tesmarin.ini");
    WritePrivateProfileStringA("Async", "LingerTimeout", "3000", "tesmarin.ini");
  }
  void TearDown() override {
    WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
    WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini");
    bridge.stop();
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  tmtest::TempHome home;
  BridgeProcess bridge;
};

TEST_F(SerialE2E, BobLogsOnOverADirectCableAndFetchesAFile) {
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition("aCable,1,115200,0,<", "Bob Jones", password);
  ASSERT_NE(s, nullptr) << peer.events();
  EXPECT_EQ(peer.count("logon", "\"status\": 0"), 1);
  s->addRef();
  ASSERT_NE(s->connection()->session(), nullptr);
  EXPECT_EQ(s->connection()->session()->transportType(), 3);  // the serial session

  auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(doc->currentRevisionId, 233u);
  tmtest::FetchCalls called;
  EXPECT_EQ(s->connection()->fetchFile(doc, kFetchPath, nullptr, 0, tmtest::FetchCalls::back, &called, TRUE), 0);
  ASSERT_EQ(called.count, 1);
  EXPECT_EQ(called.result, 0);
  EXPECT_EQ(tmtest::readFile(called.path), served(233, 120));
  ASSERT_TRUE(pumpUntil([&] { return peer.count("download-end", "\"ok\": true") == 1; }, 10000));

  // The user's hang-up ends the double's connection through the bridge.
  end(s);
  EXPECT_TRUE(pumpUntil([&] { return peer.count("disconnected") + peer.count("hang-up") >= 1; }, 10000))
      << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

}  // namespace
