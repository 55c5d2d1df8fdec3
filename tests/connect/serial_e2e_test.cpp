// A dial-up definition end to end over a direct cable: the serial bridge on
// the far end of a pseudo-terminal carries the line to the server double;
// Bob logs on through the serial session, walks to a document, fetches its
// file and hangs up.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "connect/asynctrace.h"
#include "connect/opensessiondlg.h"
#include "connect/serial/asyncchannel.h"
#include "connect/serial/asyncsession.h"
#include "platform/ui/modalhook.h"
#include "shell/inifile.h"
#include "shell/trace.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "platform/base/profile.h"
#include "protocol/filefetch.h"
#include "tests/connect/logon_e2e.h"
#include "tests/connect/pty_peer.h"
#include "tests/protocol/fetchcalls.h"
#include "tests/support/files.h"

namespace {

using conntest::pumpFor;
using conntest::pumpUntil;

using e2e::peerFolder;
using e2e::PtyProcess;

std::vector<BYTE> served(DWORD id, size_t size) {
  std::vector<BYTE> out(size);
  for (size_t i = 0; i < size; ++i) out[i] = BYTE(id * 7 + i * 31);
  return out;
}

void setAsync(const char* key, const char* value) { WritePrivateProfileStringA("Async", key, value, "tesmarin.ini"); }

class SerialE2E : public conntest::LogonE2ETest {
 protected:
  explicit SerialE2E(std::string fixture = peerFolder() + "/fixtures/small_dorvel.json")
      : LogonE2ETest("tesmarin-serial", std::move(fixture)) {}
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
  CClientSession* logOnAndFetch(const char* definition, size_t fileSize = 120) {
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
    EXPECT_EQ(tmtest::readFile(called.path), served(233, fileSize));
    EXPECT_TRUE(pumpUntil([&] { return peer.count("download-end", "\"ok\": true") == 1; }, 60000));
    return s;
  }
  // A hang-up frame a noisy line spoils goes again after the line's own
  // retry time, which a busy machine stretches: the limit leaves room for it.
  bool doubleLetGo() {
    return pumpUntil([&] { return peer.count("disconnected") + peer.count("hang-up") >= 1; }, 30000);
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

// The program's status texts (the main frame's status bar), as the
// application hands them on.
class StatusApp : public CTraceApp {
 public:
  void traceSink(LPCSTR format, va_list args, int kind, UINT level, UINT category, CObject* context) override {
    if (kind != kTraceStatus) return CTraceApp::traceSink(format, args, kind, level, category, context);
    char text[256];
    vsnprintf(text, sizeof text, format, args);
    shown.push_back(text);
  }
  std::vector<std::string> shown;
};

// Fills the Open Session dialog and presses OK; the dialog then runs.
// Bob's account forwards to e-mail: the tip about it, which follows the
// logon, is taken.
int logOnThroughTheDialog(const PlatformModalRequest& r, void*) {
  if (r.kind != kModalDialog) return kModalRunLoop;
  if (r.templateId != int(kOpenSessionTemplateId)) return IDOK;
  SetDlgItemTextA(r.window, kOpenSessionNameId, "Bob Jones");
  SetDlgItemTextA(r.window, kOpenSessionPasswordId, "secret");
  PostMessageA(r.window, WM_COMMAND, IDOK, 0);
  return kModalRunLoop;
}

// Logged on through the dialog, the line's own texts (here its overrun
// count) go to the status bar: the dialog and its status line are gone.
TEST_F(SerialE2E, AfterTheDialogsLogonTheLineSpeaksInTheStatusBar) {
  StatusApp app;
  CIniFile().writeString(nullptr, "Connect0", "aCable,1,115200,0,<");
  platformSetModalHandler(logOnThroughTheDialog, nullptr);
  CClientSession* s = nullptr;
  {
    COpenSessionDlg dialog;
    EXPECT_EQ(dialog.DoModal(), 0) << peer.events();
    s = dialog.openedSession();
  }
  CIniFile().writeString(nullptr, "Connect0", nullptr);
  ASSERT_NE(s, nullptr);
  s->addRef();
  auto* line = dynamic_cast<CAsyncClientSession*>(s->connection()->session());
  ASSERT_NE(line, nullptr);
  app.shown.clear();
  CommErrors overrun;
  overrun.overrun = 1;
  for (int i = 0; i < 10; ++i) line->channel()->noteCommErrors(overrun);
  EXPECT_TRUE(pumpUntil([&] { return !app.shown.empty(); }, 5000));
  EXPECT_EQ(app.shown, std::vector<std::string>{"High number of overruns occurring: 10"});
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  platformSetModalHandler(nullptr, nullptr);
}

// Flipped and lost bytes cost frames, which go again: the logon and the
// file come through whole.
TEST_F(SerialE2E, TheSessionSurvivesANoisyLine) {
  useModemLine({"--direct", "--rng", "7", "--clean-bytes", "64", "--flip", "0.0005", "--drop", "0.0005"});
  CClientSession* s = logOnAndFetch("aCable,1,115200,0,<");
  ASSERT_NE(s, nullptr);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
}

// The demo fixture with the document's file grown past 4096 packets of 512
// bytes, so that the sequence numbers wrap.
constexpr size_t kBigFile = 4200 * 512;

// The demo fixture with the document's file grown to the size.
std::string fixtureWithFile(size_t size) {
  std::ifstream in(peerFolder() + "/fixtures/small_dorvel.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const std::string sizes[] = {"\"revision_id\": 233, \"version\": 2, \"size\": 120",
                               "\"id\": 233, \"kind\": \"revision\", \"owner\": 1000, \"version\": 2, \"size\": 120"};
  for (const std::string& from : sizes) {
    size_t at = s.find(from);
    if (at == std::string::npos) return "";
    s.replace(at + from.size() - 3, 3, std::to_string(size));
  }
  std::string path = tmtest::makeTempDir("tesmarin-bigfile") + "/dorvel.json";
  std::ofstream(path) << s;
  return path;
}

std::string bigFixture() {
  static std::string path = fixtureWithFile(kBigFile);
  return path;
}

int threadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

class SerialBigFetch : public SerialE2E {
 protected:
  explicit SerialBigFetch(std::string fixture = bigFixture()) : SerialE2E(std::move(fixture)) {}

  // Starts the fetch of the big document and waits until the double sends it.
  void startBigFetch(CClientSession* s, tmtest::FetchCalls& called) {
    auto* doc = dynamic_cast<CDocumentItem*>(load(s, 231));
    ASSERT_NE(doc, nullptr);
    ASSERT_EQ(s->connection()->fetchFile(doc, kFetchPath, nullptr, 0, tmtest::FetchCalls::back, &called, FALSE), 0);
    ASSERT_TRUE(pumpUntil([&] { return peer.count("download") == 1; }, 10000));
  }

  // The line failed under the fetch: it fails, the session ends, and the
  // cache keeps no part of the file.
  void expectFetchEndedLeavingNothing(CClientSession* s, const tmtest::FetchCalls& called) {
    EXPECT_TRUE(pumpUntil([&] { return called.count == 1; }, 15000));
    EXPECT_NE(called.result, 0);
    EXPECT_TRUE(pumpUntil([&] { return s->isClosing() || !s->connection()->session(); }, 15000));
    EXPECT_FALSE(fileCache->findById(233));
    std::vector<std::string> left;
    if (DIR* d = opendir(LPCSTR(fileCache->filesDirectory()))) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') left.push_back(e->d_name);
      closedir(d);
    }
    EXPECT_TRUE(left.empty()) << left[0];
  }
};

// A fault of the line, with the start of the line's random sequence.
struct LineFault {
  const char* name;
  unsigned rng;
  std::vector<std::string> args;
};

void PrintTo(const LineFault& fault, std::ostream* out) { *out << fault.name; }

class SerialFaultyFetch : public SerialBigFetch, public ::testing::WithParamInterface<LineFault> {};

// A fetch of over 4096 packets through a faulty line, each fault alone and
// all mixed: the file comes whole and no thread of the session is left.
TEST_P(SerialFaultyFetch, AFileOfOver4096PacketsComesWhole) {
  const int threadsBefore = threadCount();
  // A fast line: the faults are per byte, so the speed only shortens the run.
  std::vector<std::string> args = {"--direct", "--speed", "4000000", "--rng", std::to_string(GetParam().rng),
                                   "--clean-bytes", "4096"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  useModemLine(args);
  CClientSession* s = logOnAndFetch("aCable,1,115200,0,<", kBigFile);
  ASSERT_NE(s, nullptr);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  // The serial session's threads end with it.
  EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore; }, 10000)) << threadCount() << " > "
                                                                                 << threadsBefore;
}

INSTANTIATE_TEST_SUITE_P(
    EachFault, SerialFaultyFetch,
    ::testing::Values(LineFault{"Flip", 11, {"--flip", "0.00002"}}, LineFault{"Drop", 12, {"--drop", "0.00002"}},
                      LineFault{"Double", 13, {"--double", "0.00002"}},
                      LineFault{"Insert", 14, {"--insert", "0.00002"}},
                      LineFault{"StrayDle", 15, {"--stray", "0.00002"}},
                      LineFault{"Pause", 16, {"--pause", "0.000004", "--pause-ms", "400"}},
                      LineFault{"Mixed",
                                17,
                                {"--flip", "0.00001", "--drop", "0.00001", "--double", "0.00001", "--insert",
                                 "0.00001"}}),
    [](const ::testing::TestParamInfo<LineFault>& info) { return std::string(info.param.name); });

// The carrier drops in the middle of a fetch of over 4096 packets: the
// session ends, the cache keeps no part of the file and no thread of the
// session is left.
TEST_F(SerialBigFetch, ACarrierDropMidFetchEndsTheSessionCleanly) {
  const int threadsBefore = threadCount();
  useModemLine({"--direct", "--speed", "2000000"});
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition("aCable,1,115200,0,<", "Bob Jones", password);
  ASSERT_NE(s, nullptr) << peer.events();
  s->addRef();
  tmtest::FetchCalls called;
  ASSERT_NO_FATAL_FAILURE(startBigFetch(s, called));
  pumpFor(1000);
  line.stop();
  // The session ends (quietly: it was opened as automation opens one).
  expectFetchEndedLeavingNothing(s, called);
  end(s);
  EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore; }, 10000)) << threadCount() << " > "
                                                                                 << threadsBefore;
}

constexpr size_t kPausedFile = 160 * 1024;

class SerialPausedFetch : public SerialBigFetch {
 protected:
  SerialPausedFetch() : SerialBigFetch(fixtureWithFile(kPausedFile)) {}
};

// A modem line that stops for 2 s now and then, each stop well inside the
// retrain timer: the download costs about the stops, and what goes over the
// line is not much more than the file.
TEST_F(SerialPausedFetch, PausesOnTheLineCostAboutThePauseAndResendLittle) {
  setAsync("RetrainTimeout", "30000");
  // The bridge as it runs by default, waiting 2 s for the answer to a poll.
  bridge.stop();
  ASSERT_TRUE(bridge.start("serial_bridge.py", {"--server-port", std::to_string(peer.port)}));
  useModemLine({"--direct", "--speed", "115200", "--rng", "5", "--clean-bytes", "4096", "--pause", "0.0001",
                "--pause-ms", "2000"});
  ASSERT_GT(line.control, 0);
  const DWORD start = GetTickCount();
  CClientSession* s = logOnAndFetch("aCable,1,115200,0,<", kPausedFile);
  ASSERT_NE(s, nullptr);
  const DWORD spent = GetTickCount() - start;
  unsigned long up = 0, down = 0;
  ASSERT_EQ(std::sscanf(line.ask("bytes").c_str(), "OK %lu %lu", &up, &down), 2);
  // The file and its framing, the logon and the walk: not much more than
  // the file. Sending again what is still on its way costs a multiple.
  EXPECT_LT(down, kPausedFile * 5 / 4) << "spent " << spent << " ms";
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
}

}  // namespace

namespace {

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The carrier falls in the middle of a fetch over a modem, the line staying
// open: the session learns it from the modem's carrier line alone, ends with
// "Connection lost" and keeps no part of the file and no thread; once the
// line is back, the definition dials and logs on again.
TEST_F(SerialBigFetch, ACarrierDropEndsTheFetchAndTheLineDialsAgainOnceItIsBack) {
  const std::string lines = folder + "/lines", log = folder + "/async.log";
  WritePrivateProfileStringA("Ports", "COM1Lines", lines.c_str(), "tesmarin.ini");
  setAsync("LocalMode", "0");
  setAsync("CarrierLossTimeout", "300");
  setAsync("TraceDest", "2");
  setAsync("TraceMask", "15");
  setAsync("LogFile", log.c_str());
  endAsyncTrace();  // the trace reads its settings again
  const int threadsBefore = threadCount();
  // A fast line under a modem that says 115200: the drop comes mid-fetch
  // without a long wait.
  useModemLine({"--speed", "2000000", "--answer", "CONNECT 115200", "--dial-ms", "50", "--lines", lines});
  ASSERT_GT(line.control, 0);
  const char* definition = "aModem,1,115200,5551234,<Hayes compatible 28800";
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition(definition, "Bob Jones", password);
  ASSERT_NE(s, nullptr) << peer.events();
  s->addRef();
  tmtest::FetchCalls called;
  ASSERT_NO_FATAL_FAILURE(startBigFetch(s, called));
  pumpFor(500);
  ASSERT_EQ(line.ask("drop"), "OK");
  EXPECT_EQ(line.ask("carrier"), "OK 0");
  expectFetchEndedLeavingNothing(s, called);
  end(s);
  EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore; }, 5000)) << threadCount() << " > "
                                                                                << threadsBefore;
  EXPECT_TRUE(pumpUntil([&] { return fileText(log).find("Connection lost") != std::string::npos; }, 5000))
      << fileText(log);

  // Once the line is back the same definition dials and logs on again.
  ASSERT_EQ(line.ask("raise"), "OK");
  boxes.texts.clear();
  CString again = "secret";  // the first logon wiped its copy
  s = openSessionFromDefinition(definition, "Bob Jones", again);
  ASSERT_NE(s, nullptr) << peer.events() << fileText(log);
  s->addRef();
  EXPECT_EQ(peer.count("logon", "\"status\": 0"), 2);
  EXPECT_NE(load(s, 231), nullptr);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
  endAsyncTrace();
}

// The carrier drops while the logon waits for its read list: a wait under
// the handler that delivered the logon's answer, whose loop takes the
// hang-up. The session goes once that handler has returned, never under
// it, and the line dials again.
TEST_F(SerialE2E, ACarrierDropInAWaitUnderADeliveredAnswerEndsTheLogonCleanly) {
  const std::string lines = folder + "/lines";
  WritePrivateProfileStringA("Ports", "COM1Lines", lines.c_str(), "tesmarin.ini");
  setAsync("LocalMode", "0");
  setAsync("CarrierLossTimeout", "300");
  const char* definition = "aModem,1,115200,5551234,<Hayes compatible 28800";
  useModemLine({"--speed", "115200", "--dial-ms", "50", "--lines", lines});
  ASSERT_GT(line.control, 0);
  ASSERT_TRUE(peer.ok("script slow 62 4000"));
  struct Dropper {
    PtyProcess* line;
    e2e::PeerProcess* peer;
    bool dropped = false;
  };
  static Dropper* active;
  Dropper dropper{&line, &peer};
  active = &dropper;
  UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
    Dropper& d = *active;
    if (!d.dropped && d.peer->count("read-list-sent") > 0) d.dropped = d.line->ask("drop") == "OK";
  });
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition(definition, "Bob Jones", password);
  KillTimer(nullptr, timer);
  EXPECT_TRUE(dropper.dropped) << peer.events();
  if (s) end(s);

  ASSERT_TRUE(peer.ok("script clear"));
  ASSERT_EQ(line.ask("raise"), "OK");
  CString again = "secret";
  s = openSessionFromDefinition(definition, "Bob Jones", again);
  ASSERT_NE(s, nullptr) << peer.events();
  s->addRef();
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
}

}  // namespace

namespace {

// The far end hangs up while the dial-up call is being set up, in each of
// its states, as an automation client's logon meets it: the logon fails,
// the session goes once (no read of it after its end, no second delete),
// and the line is let go, so that the next call gets through.
TEST_F(SerialE2E, AHangUpInEachStateOfTheCallSetUpFailsTheLogonCleanly) {
  const std::string lines = folder + "/lines";
  WritePrivateProfileStringA("Ports", "COM1Lines", lines.c_str(), "tesmarin.ini");
  setAsync("LocalMode", "0");
  setAsync("CarrierLossTimeout", "300");
  const char* definition = "aModem,1,115200,5551234,<Hayes compatible 28800";
  // How the far end answers the call packet, how the modem answers the
  // dial, and whether the carrier drops once the state is reached.
  enum Drop { kNoDrop, kDropOnceConnected, kDropOnceCalled };
  struct Case {
    const char* state;
    const char* onCall;
    const char* dialAnswer;
    const char* startupDelay;
    Drop drop;
  } cases[] = {
      {"dialling: the far modem hangs up", "accept", "NO CARRIER", "0", kNoDrop},
      {"line up, start-up delay running: carrier drop", "accept", nullptr, "60000", kDropOnceConnected},
      {"call packet sent, unanswered: carrier drop", "ignore", nullptr, "0", kDropOnceCalled},
      {"call packet sent: the far end answers with a hang-up", "hang-up", nullptr, "0", kNoDrop},
      {"call accepted: the far end hangs up at once", "accept-hang-up", nullptr, "0", kNoDrop},
  };
  const int threadsBefore = threadCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    bridge.stop();
    line.stop();
    ASSERT_TRUE(bridge.start("serial_bridge.py", {"--server-port", std::to_string(peer.port), "--on-call", c.onCall}));
    std::vector<std::string> modem = {"--speed", "115200", "--dial-ms", "50", "--lines", lines};
    if (c.dialAnswer) modem.insert(modem.end(), {"--answer", c.dialAnswer});
    useModemLine(modem);
    ASSERT_GT(line.control, 0);
    setAsync("ProtocolStartupDelay", c.startupDelay);
    // The drop comes from inside the logon's wait, once the line shows the
    // state reached: the carrier up, or the first call packet on the line.
    bool dropped = false;
    struct Dropper {
      PtyProcess* line;
      Drop drop;
      bool* dropped;
    } dropper{&line, c.drop, &dropped};
    UINT_PTR timer = 0;
    if (c.drop != kNoDrop) {
      static Dropper* active;
      active = &dropper;
      timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        Dropper& d = *active;
        if (*d.dropped) return;
        unsigned long up = 0, down = 0;
        bool reached = d.drop == kDropOnceConnected
                           ? d.line->ask("carrier") == "OK 1"
                           : std::sscanf(d.line->ask("bytes").c_str(), "OK %lu %lu", &up, &down) == 2 && up > 0;
        if (reached) *d.dropped = d.line->ask("drop") == "OK";
      });
    }
    CString password = "secret";
    CClientSession* s = openSessionFromDefinition(definition, "Bob Jones", password);
    if (timer) KillTimer(nullptr, timer);
    EXPECT_EQ(s, nullptr);
    if (s) end(s);
    EXPECT_EQ(dropped, c.drop != kNoDrop);
    EXPECT_EQ(peer.count("logon"), 0) << peer.events();
    EXPECT_TRUE(boxes.texts.empty()) << boxes.texts[0];
  }
  // The line was let go each time: the session's threads are gone and the
  // same definition dials and logs on.
  EXPECT_TRUE(pumpUntil([&] { return threadCount() <= threadsBefore; }, 5000)) << threadCount() << " > "
                                                                                << threadsBefore;
  bridge.stop();
  line.stop();
  ASSERT_TRUE(bridge.start("serial_bridge.py", {"--server-port", std::to_string(peer.port)}));
  useModemLine({"--speed", "115200", "--dial-ms", "50", "--lines", lines});
  setAsync("ProtocolStartupDelay", "0");
  CString password = "secret";
  CClientSession* s = openSessionFromDefinition(definition, "Bob Jones", password);
  ASSERT_NE(s, nullptr) << peer.events();
  s->addRef();
  EXPECT_EQ(peer.count("logon", "\"status\": 0"), 1);
  end(s);
  EXPECT_TRUE(doubleLetGo()) << peer.events();
}

}  // namespace
