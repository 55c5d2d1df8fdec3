// The discussion-server double as a process, with its control channel, for
// runs of the program's whole network path: network session, network
// manager, tcplink, loopback, the double. Used by the end-to-end tests and
// the session benchmark, so it needs nothing of GoogleTest.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

// Starts the program of args[0] (found on the path) with its standard
// output on a pipe; the pipe's reading end, or null when it cannot start.
inline FILE* spawnReadingStdout(std::vector<std::string> args, pid_t* pid) {
  *pid = -1;
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  posix_spawn_file_actions_addclose(&fa, fds[0]);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  if (posix_spawnp(pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) *pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  close(fds[1]);
  if (*pid < 0) {
    close(fds[0]);
    return nullptr;
  }
  return fdopen(fds[0], "r");
}

// Ends a process spawnReadingStdout started and closes its output.
inline void endSpawned(pid_t& pid, FILE*& out) {
  if (pid > 0) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  pid = -1;
  if (out) fclose(out);
  out = nullptr;
}

class PeerProcess {
 public:
  PeerProcess() = default;
  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;
  ~PeerProcess() { stop(); }

  // Starts `python3 server --port 0 --control-port 0` with the fixture (null:
  // the double's own), an events file in folder and any extra arguments.
  bool start(const std::string& server, const char* fixture, const std::string& folder,
             const std::vector<std::string>& extra = {}) {
    eventsPath_ = folder + "/peer-events.jsonl";
    std::vector<std::string> args = {"python3", server, "--port", "0", "--control-port", "0", "--events", eventsPath_};
    if (fixture) args.insert(args.end(), {"--fixture", fixture});
    args.insert(args.end(), extra.begin(), extra.end());
    out_ = spawnReadingStdout(args, &pid_);
    if (!out_) return false;
    char line[128];
    unsigned p;
    while (out_ && (!port || !controlPort_) && fgets(line, sizeof line, out_)) {
      if (std::sscanf(line, "LISTENING %u", &p) == 1) port = static_cast<unsigned short>(p);
      if (std::sscanf(line, "CONTROL %u", &p) == 1) controlPort_ = static_cast<unsigned short>(p);
    }
    return port && controlPort_ && connectControl();
  }

  void stop() {
    if (control_ >= 0) close(control_);
    control_ = -1;
    endSpawned(pid_, out_);
  }

  // One line to the control channel; its answer line ("OK ...", "ERR ...").
  std::string control(const std::string& line) {
    std::string sent = line + "\n";
    if (control_ < 0 || write(control_, sent.data(), sent.size()) != ssize_t(sent.size())) return "ERR not sent";
    std::string answer;
    char c;
    while (read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return answer;
  }
  bool ok(const std::string& line) { return control(line).rfind("OK", 0) == 0; }

  // What clients did, one JSON object a line.
  std::string events() const {
    std::ifstream in(eventsPath_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Forgets what clients did so far; the double goes on appending.
  void clearEvents() { std::ofstream(eventsPath_, std::ios::trunc); }
  // How often an event (with the given further text, e.g. "\"opcode\": 9") appears.
  int count(const std::string& event, const std::string& also = "") const {
    std::istringstream in(events());
    std::string line;
    int n = 0;
    while (std::getline(in, line))
      if (line.find("\"event\": \"" + event + "\"") != std::string::npos && line.find(also) != std::string::npos) ++n;
    return n;
  }

  unsigned short port = 0;

 private:
  bool connectControl() {
    control_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(controlPort_);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return control_ >= 0 && connect(control_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ok("ping");
  }

  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  int control_ = -1;
  unsigned short controlPort_ = 0;
  std::string eventsPath_;
};

}  // namespace e2e
