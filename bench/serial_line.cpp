// A file of 1 MiB of random bytes over a paced serial line at 2 Mbit/s
// (the modem line of tests/peer in direct mode), through the program's
// serial session with the bridge and the server double on the far end:
// downloaded (the far end sends, the client receives) and uploaded (the
// client sends), each over a clean line and over lines that flip and drop
// bytes at 5e-5 (two runs of the faults, seeds 7 and 11) and 1e-4 each,
// after a clean first 40000 bytes each way (the logon). The bridge writes
// as fast as the modem takes its bytes, as it does in the display tests, so
// that the modem's buffer holds what a go-back finds on its way. Each run
// reports the seconds the transfer
// took, x_clean (those seconds over the clean line's in the same run and
// direction), line_per_payload (bytes on the line in the file's direction
// per byte of the file) and line_back_per_payload (the other way). Beside
// them, sz to rz over the same kind of clean line. One run each.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "connect/listofnetwnds.h"
#include "connect/opensessiondlg.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "platform/base/profile.h"
#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/documentops.h"
#include "protocol/filefetch.h"
#include "protocol/posting.h"
#include "protocol/uploadjob.h"
#include "protocol/job.h"
#include "protocol/strings.h"
#include "shell/messagebox.h"
#include "tests/connect/pty_peer.h"
#include "tests/support/temp_home.h"

namespace {

constexpr size_t kPayload = 1 << 20;
constexpr const char* kSpeed = "2000000";

std::vector<BYTE> randomBytes() {
  std::mt19937 rng(29);
  std::vector<BYTE> out(kPayload);
  for (BYTE& b : out) b = BYTE(rng());
  return out;
}

std::vector<BYTE> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

using e2e::peerFolder;
using e2e::PtyProcess;

void report(benchmark::State& state, double seconds, unsigned long long payloadLine, unsigned long long backLine) {
  state.counters["payload_bytes"] = double(kPayload);
  state.counters["line_bytes_payload_way"] = double(payloadLine);
  state.counters["line_bytes_back"] = double(backLine);
  state.counters["payload_per_line"] = payloadLine ? double(kPayload) / double(payloadLine) : 0;
  state.counters["seconds"] = seconds;
}

// --- sz to rz ---------------------------------------------------------------------------------

pid_t spawnOn(const std::vector<std::string>& args, int in, int out, const std::string& folder) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&fa, folder.c_str());
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

void BM_ZmodemSzToRz(benchmark::State& state) {
  if (access("/usr/bin/sz", X_OK) != 0 || access("/usr/bin/rz", X_OK) != 0) {
    state.SkipWithError("sz and rz (lrzsz) are missing");
    return;
  }
  const std::string from = tmtest::makeTempDir("tesmarin-sz"), to = tmtest::makeTempDir("tesmarin-rz");
  const std::vector<BYTE> payload = randomBytes();
  std::ofstream(from + "/payload.bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
  for (auto _ : state) {
    // The far end: a terminal pair whose master rz reads and writes.
    int farMaster = -1, farSlave = -1;
    char farPath[128];
    if (openpty(&farMaster, &farSlave, farPath, nullptr, nullptr) != 0) {
      state.SkipWithError("no pseudo-terminal");
      return;
    }
    PtyProcess line;
    if (!line.start("modemline.py", {"--line", farPath, "--direct", "--speed", kSpeed})) {
      state.SkipWithError("the modem line did not start");
      return;
    }
    int near = open(line.pty.c_str(), O_RDWR | O_NOCTTY);
    auto t0 = std::chrono::steady_clock::now();
    pid_t rz = spawnOn({"rz", "-q", "-y"}, farMaster, farMaster, to);
    pid_t sz = spawnOn({"sz", "-q", "payload.bin"}, near, near, from);
    int szStatus = -1, rzStatus = -1;
    if (sz > 0) waitpid(sz, &szStatus, 0);
    if (rz > 0) waitpid(rz, &rzStatus, 0);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    unsigned long long up = 0, down = 0;
    line.counts(&up, &down);
    line.stop();
    close(near);
    close(farSlave);
    close(farMaster);
    if (szStatus != 0 || rzStatus != 0 || readAll(to + "/payload.bin") != payload) {
      state.SkipWithError("the file did not come whole");
      return;
    }
    report(state, seconds, up, down);
  }
  tmtest::removeTree(from);
  tmtest::removeTree(to);
}
BENCHMARK(BM_ZmodemSzToRz)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// --- the serial session -----------------------------------------------------------------------

int answerBox(const MessageBoxRequest&, void*) { return IDOK; }

// The demo fixture with the document's current revision made the payload.
std::string fixtureWith(const std::vector<BYTE>& payload, const std::string& folder) {
  std::ifstream in(peerFolder() + "/fixtures/small_dorvel.json");
  std::stringstream text;
  text << in.rdbuf();
  std::string s = text.str();
  const std::string revision = "\"id\": 233, \"kind\": \"revision\", \"owner\": 1000, \"version\": 2, \"size\": 120";
  const std::string document = "\"revision_id\": 233, \"version\": 2, \"size\": 120";
  std::string hex;
  hex.reserve(payload.size() * 2);
  static const char digits[] = "0123456789abcdef";
  for (BYTE b : payload) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  const std::string size = std::to_string(payload.size());
  size_t at = s.find(revision);
  if (at == std::string::npos) return "";
  s.replace(at, revision.size(), revision.substr(0, revision.size() - 3) + size + ", \"content_hex\": \"" + hex + "\"");
  at = s.find(document);
  if (at == std::string::npos) return "";
  s.replace(at, document.size(), document.substr(0, document.size() - 3) + size);
  const std::string path = folder + "/dorvel.json";
  std::ofstream(path) << s;
  return path;
}

void pumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  MSG m;
  while (GetTickCount() - start < ms) {
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
}

// Walks the tree as the outline does until the item is loaded.
CItem* load(CClientSession* s, DWORD id) {
  CItemRef item;
  s->getFirstChild(item, nullptr);
  std::vector<CItemRef> stack;
  while (!item.isNull() || !stack.empty()) {
    if (item.isNull()) {
      item = stack.back();
      stack.pop_back();
      CItemRef next;
      s->getNextSibling(next, item.get());
      item = next;
      continue;
    }
    if (item->getId() == id) return item.get();
    stack.push_back(item);
    CItemRef child;
    s->getFirstChild(child, item.get());
    item = child;
  }
  return nullptr;
}

struct Fetched {
  BYTE result = 0xFF;
  std::string path;
  static void back(BYTE result, LPCSTR path, void* arg) {
    auto* f = static_cast<Fetched*>(arg);
    f->result = result;
    f->path = path ? path : "";
  }
};

// The file's MD5 as the double reports it, from python3's hashlib.
std::string md5Of(const std::string& path) {
  std::string out;
  const std::string command = "python3 -c 'import hashlib,sys; print(hashlib.md5(open(sys.argv[1],\"rb\").read())"
                              ".hexdigest())' '" + path + "'";
  if (FILE* f = popen(command.c_str(), "r")) {
    char line[64];
    if (fgets(line, sizeof line, f)) out = line;
    pclose(f);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// The clean line's seconds in this run, a direction each: the noisy runs,
// registered after it, are counted against it.
double cleanSeconds[2] = {0, 0};

// One transfer of the payload through the serial session over a line that
// flips and drops bytes with the probability named ("0": a clean line).
void serialTransfer(benchmark::State& state, bool upload, const char* fault, const char* seed) {
  if (system("python3 -c '' 2>/dev/null") != 0) {
    state.SkipWithError("python3 is missing");
    return;
  }
  tmtest::TempHome home;
  const std::string folder = tmtest::makeTempDir("tesmarin-serial-bench");
  const std::vector<BYTE> payload = randomBytes();
  const std::string fixture = fixtureWith(payload, folder);
  const std::string sent = folder + "/sent.bin";
  std::ofstream(sent, std::ios::binary)
      .write(reinterpret_cast<const char*>(payload.data()), std::streamsize(payload.size()));
  platformResetUi();
  setMessageBoxHandler(answerBox, nullptr);
  setPostUploadStarter(startPostUploads);
  requestTimeoutMs = 600000;
  addProtocolStrings();
  listOfNetWnds = new CListOfNetWnds;
  e2e::PeerProcess peer;
  PtyProcess bridge, line;
  std::vector<std::string> modem = {"--direct", "--speed", kSpeed, "--rng", seed, "--clean-bytes", "40000"};
  if (std::strcmp(fault, "0") != 0) modem.insert(modem.end(), {"--flip", fault, "--drop", fault});
  bool started = !fixture.empty() && peer.start(TESMARIN_PEER_SERVER, fixture.c_str(), folder) &&
                 bridge.start("serial_bridge.py", {"--server-port", std::to_string(peer.port)});
  if (started) {
    modem.insert(modem.begin(), {"--line", bridge.pty});
    started = line.start("modemline.py", modem) && createFileCache();
  }
  if (!started) {
    state.SkipWithError("the double, the bridge or the modem line did not start");
    return;
  }
  WritePrivateProfileStringA("Ports", "COM1", line.pty.c_str(), "tesmarin.ini");
  for (auto [key, value] : {std::pair{"LocalMode", "1"}, {"ProtocolStartupDelay", "0"}, {"InitDelay", "100"}})
    WritePrivateProfileStringA("Async", key, value, "tesmarin.ini");
  for (auto _ : state) {
    CString password = "secret";
    CClientSession* s = openSessionFromDefinition("aCable,1,115200,0,<", "Bob Jones", password);
    CItem* item = s ? load(s, upload ? 230 : 231) : nullptr;
    if (!item) {
      state.SkipWithError("no logon or no document");
      break;
    }
    s->addRef();
    unsigned long long up0 = 0, down0 = 0, up1 = 0, down1 = 0;
    line.counts(&up0, &down0);
    auto t0 = std::chrono::steady_clock::now();
    bool whole = false;
    if (upload) {
      CDocumentItem* doc = nullptr;
      // The session is quiet, as automation opens one: the post waits for
      // its file to go.
      const int r = addDocumentFromFile(s, item, CString(sent.c_str()), "", 3, TRUE, &doc);
      if (doc) CItem::release(doc);
      whole = r == 2 && peer.count("upload-end", "\"md5\": \"" + md5Of(sent) + "\"") == 1;
    } else if (auto* doc = dynamic_cast<CDocumentItem*>(item)) {
      Fetched fetched;
      const int r = s->connection()->fetchFile(doc, kFetchPath, nullptr, 0, Fetched::back, &fetched, TRUE);
      whole = r == 0 && fetched.result == 0 && readAll(fetched.path) == payload;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    line.counts(&up1, &down1);
    s->release();
    pumpFor(500);
    if (!whole) {
      static std::string why;
      why = "the file did not come whole: " + peer.events().substr(peer.events().size() > 600 ? peer.events().size() - 600 : 0);
      state.SkipWithError(why.c_str());
      break;
    }
    const unsigned long long way = upload ? up1 - up0 : down1 - down0, back = upload ? down1 - down0 : up1 - up0;
    double& clean = cleanSeconds[upload ? 1 : 0];
    if (std::strcmp(fault, "0") == 0) clean = seconds;
    report(state, seconds, way, back);
    state.counters["x_clean"] = clean > 0 ? seconds / clean : 0;
    state.counters["line_per_payload"] = double(way) / double(kPayload);
    state.counters["line_back_per_payload"] = double(back) / double(kPayload);
  }
  line.stop();
  bridge.stop();
  peer.stop();
  deleteFileCache();
  delete listOfNetWnds;
  listOfNetWnds = nullptr;
  setPostUploadStarter(nullptr);
  setMessageBoxHandler(nullptr, nullptr);
  platformResetUi();
  tmtest::removeTree(folder);
}

void BM_SerialDownload(benchmark::State& state, const char* fault, const char* seed) {
  serialTransfer(state, false, fault, seed);
}
void BM_SerialUpload(benchmark::State& state, const char* fault, const char* seed) {
  serialTransfer(state, true, fault, seed);
}
#define SERIAL_RUNS(direction)                                                                                     \
  BENCHMARK_CAPTURE(direction, clean, "0", "7")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();           \
  BENCHMARK_CAPTURE(direction, flip_drop_5e-5_rng7, "5e-5", "7")                                                  \
      ->Iterations(1)                                                                                              \
      ->Unit(benchmark::kSecond)                                                                                   \
      ->UseRealTime();                                                                                             \
  BENCHMARK_CAPTURE(direction, flip_drop_5e-5_rng11, "5e-5", "11")                                                \
      ->Iterations(1)                                                                                              \
      ->Unit(benchmark::kSecond)                                                                                   \
      ->UseRealTime();                                                                                             \
  BENCHMARK_CAPTURE(direction, flip_drop_1e-4, "1e-4", "7")->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime()
SERIAL_RUNS(BM_SerialDownload);
SERIAL_RUNS(BM_SerialUpload);

}  // namespace
