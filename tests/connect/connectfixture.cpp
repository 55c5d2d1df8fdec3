/*
 * Supports network session tests by recording message boxes, running a Python server double as a
 * child process and keeping a job's answer. PeerServer::start learns the child's port from its
 * standard output, while what clients did is read back from an events file. Jobs write into an
 * outcome owned by the test, which pumps messages until it is filled.
 */
#include "tests/connect/connectfixture.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "shell/flat.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "tests/support/temp_home.h"

namespace conntest {

namespace {
int answerBox(const MessageBoxRequest& request, void* context) {
  static_cast<Boxes*>(context)->texts.push_back(request.text ? request.text : "");
  return IDOK;
}
}  // namespace

// The handler keeps this pointer, so the object must stay alive and in place until remove().
void Boxes::install() { setMessageBoxHandler(answerBox, this); }
void Boxes::remove() { setMessageBoxHandler(nullptr, nullptr); }
bool Boxes::has(const std::string& text) const {
  for (auto& t : texts)
    if (t == text) return true;
  return false;
}

bool havePython() { return access(TESMARIN_PEER_SERVER, R_OK) == 0 && system("python3 -c '' 2>/dev/null") == 0; }

bool PeerServer::start(const char* script) {
  static int serial = 0;
  eventsPath_ = tmtest::makeTempDir("tesmarin-peer") + "/events" + std::to_string(serial++) + ".jsonl";
  int fds[2];
  if (pipe(fds) != 0) return false;
  // posix_spawn rather than fork: copying a sanitized process is slow.
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<std::string> args = {"python3", TESMARIN_PEER_SERVER, "--port", "0", "--events", eventsPath_};
  if (script) args.insert(args.end(), {"--script", script});
  std::vector<char*> argv;
  // The pointers reach into the strings of args, which must not change until the spawn returns.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, "python3", &fa, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  // With the parent's write end closed, fgets sees end of file if the child exits, instead of
  // blocking forever.
  close(fds[1]);
  pid_ = pid;
  if (pid_ < 0) {
    close(fds[0]);
    return false;
  }
  out_ = fdopen(fds[0], "r");
  char line[128];
  while (out_ && fgets(line, sizeof line, out_)) {
    unsigned p;
    // Port 0 lets the system choose, so the line "LISTENING 40123" sets port to 40123; other lines
    // are skipped.
    if (std::sscanf(line, "LISTENING %u", &p) == 1) {
      port = WORD(p);
      return true;
    }
  }
  return false;
}

PeerServer::~PeerServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (out_) fclose(out_);
  // Cutting at the last slash gives the temporary folder that start() made, removed only after the
  // child has ended.
  if (!eventsPath_.empty()) tmtest::removeTree(eventsPath_.substr(0, eventsPath_.rfind('/')));
}

std::string PeerServer::events() const {
  std::ifstream in(eventsPath_);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool PeerServer::hasEvent(const std::string& name) const {
  return events().find("\"event\": \"" + name + "\"") != std::string::npos;
}

void pumpFor(DWORD ms) {
  // The condition never holds, so pumping runs for the full time.
  pumpUntil([] { return false; }, ms);
}

void setWaitSeconds(int seconds) {
  CIniFile().writeString(nullptr, "Timeout", std::to_string(seconds).c_str());
}

int OutcomeJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  while (flat->bytesLeft() > 0) outcome_.reply.push_back(flat->getByte());
  outcome_.ended = true;
  done(nullptr);
  return 0;
}

// A flat means failure and carries the cause; processFlat passes null, leaving error false and
// cause at -1.
void OutcomeJob::done(CFlat* flat) {
  if (flat) {
    outcome_.error = true;
    outcome_.cause = flat->getNumber();
  }
  outcome_.ended = true;
  CJob::done(flat);
}

}  // namespace conntest
