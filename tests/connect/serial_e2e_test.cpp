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

namespace {

using conntest::pumpUntil;

std::string peerFolder() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/'));
}

// A script of tests/peer as a process, which names the pseudo-terminal
// it made: the bridge's far end of the line, or the modem's comm port.
class PtyProcess {
 public:
  ~PtyProcess() { stop(); }
  bool start(const char* script, std::vector<std::string> extra) {
    std::vector<std::string> args = {"python3", peerFolder() + "/" + script};
    args.insert(args.end(), extra.begin(), extra.end());
    out_ = e2e::spawnReadingStdout(args, &pid_);
    if (!out_) return false;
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

void setAsync(const char* key, const char* value) { WritePrivateProfileStringA("Async", key, value, "tesmarin.ini"); }

class SerialE2E : public conntest::LogonE2ETest {
 protected:
  SerialE2E() : LogonE2ETest("tesmarin-serial", peerFolder() + "/fixtures/small_dorvel.json") {}
  void SetUp() override {
    LogonE2ETest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(createFileCache());
    ASSERT_TRUE(bridge.start("serial_bridge.py", {"--server-port", std::to_string(peer.port), "--poll-ms", "500"}));
    WritePrivateProfileStringA("Ports", "COM1", bridge.pty.c_str(), "tesmarin.ini");
    setAsync("LocalMode", "1");
    setAsync("ProtocolStartupDelay", "0");
    setAsync("LingerTimeout", "3000");
    // Short, yet long enough for a loaded machine to keep the line up.
    setAsync("RetrainTimeout", "3000");
    setAsync("InitDelay", "100");
  }
  void TearDown() override {
    WritePrivateProfileStringA("Ports", nullptr, nullptr, "tesmarin.ini");
    WritePrivateProfileStringA("Async", nullptr, nullptr, "tesmarin.ini");
    line.stop();
    bridge.stop();
    LogonE2ETest::TearDown();
    deleteFileCache();
  }
  tmtest::TempHome home;
  // Puts the modem line between the client and the bridge.
  void useModemLine(std::vector<std::string> args) {
    args.insert(args.begin(), {"--line", bridge.pty});
    ASSERT_TRUE(line.start("modemline.py", args));
    WritePrivateProfileStringA("Ports", "COM1", line.pty.c_str(), "tesmarin.ini");
  }
  // Bob's logon through the definition, a walk to the document and the
  // fetch of its file; the session, still open, or null.
  CClientSession* logOnAndFetch(const char* definition) {
    CString password = "secret";
    CClientSession* s = openSessionFromDefinition(definition, "Bob Jones", password);
    EXPECT_NE(s, nullptr) << peer.events();
    if (!s) return nullptr;
    EXPECT_EQ(peer.count("logon", "\"status\": 0"), 1);
    s->addRef();
    EXPECT_NE(s->connection()->session(), nullptr);
    if (s->connection()->session()) {
      EXPECT_EQ(s->connection()->session()->transportType(), 3u);  // serial
    }
    auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
    EXPECT_NE(doc, nullptr);
    if (!doc) return s;
    EXPECT_EQ(doc->currentRevisionId, 233u);
    tmtest::FetchCalls called;
    EXPECT_EQ(s->connection()->fetchFile(doc, kFetchPath, nullptr, 0, tmtest::FetchCalls::back, &called, TRUE), 0);
    EXPECT_EQ(called.count, 1);
    EXPECT_EQ(called.result, 0);
    EXPECT_EQ(tmtest::readFile(called.path), served(233, 120));
    EXPECT_TRUE(pumpUntil([&] { return peer.count("download-end", "\"ok\": true") == 1; }, 10000));
    return s;
  }
  bool doubleLetGo() {
    return pumpUntil([&] { return peer.count("disconnected") + peer.count("hang-up") >= 1; }, 10000);
  }

  PtyProcess bridge, line;
};

TEST_F(SerialE2E, BobLogsOnOverADirectCableAndFetchesAFile) {
  CClientSession* s = logOnAndFetch("aCable,1,115200,0,<");
  ASSERT_NE(s, nullptr);
  // The user's hang-up ends the double's connection through the bridge.
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

TEST_F(SerialE2E, BobDialsThroughAModem) {
  setAsync("LocalMode", "0");
  useModemLine({"--speed", "115200"});
  CClientSession* s = logOnAndFetch("aModem,1,115200,5551234,<Hayes compatible 28800");
  ASSERT_NE(s, nullptr);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

// Flipped and lost bytes cost frames, which go again: the logon and the
// file come through whole.
TEST_F(SerialE2E, TheSessionSurvivesANoisyLine) {
  useModemLine({"--direct", "--seed", "7", "--clean-bytes", "64", "--flip", "0.0005", "--drop", "0.0005"});
  CClientSession* s = logOnAndFetch("aCable,1,115200,0,<");
  ASSERT_NE(s, nullptr);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
}

}  // namespace
