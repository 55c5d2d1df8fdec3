// The serial line's helper scripts of tests/peer (the modem line, the
// bridge) as processes: each names the pseudo-terminal it made, and the
// modem line its control port. Shared by the serial end-to-end tests and
// the serial bench, so it needs nothing of GoogleTest.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/connect/e2e_peer.h"

namespace e2e {

// The folder of the server double and its helper scripts.
inline std::string peerFolder() {
  std::string server = TESMARIN_PEER_SERVER;
  return server.substr(0, server.rfind('/'));
}

// The interpreter python3 stands for, asked once: a launcher in front of
// it (a version manager's shim) can take seconds a start on a busy machine,
// and the big fetch starts a modem line for each case.
inline const std::string& python() {
  static const std::string path = [] {
    std::string found;
    if (FILE* f = popen("python3 -c 'import sys; print(sys.executable)' 2>/dev/null", "r")) {
      char line[512];
      if (fgets(line, sizeof line, f)) found = line;
      pclose(f);
    }
    while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
    return found.empty() || access(found.c_str(), X_OK) != 0 ? std::string("python3") : found;
  }();
  return path;
}

// A script of tests/peer as a process, which names the pseudo-terminal
// it made: the bridge's far end of the line, or the modem's comm port.
class PtyProcess {
 public:
  ~PtyProcess() { stop(); }
  bool start(const char* script, std::vector<std::string> extra) {
    std::vector<std::string> args = {python(), peerFolder() + "/" + script};
    args.insert(args.end(), extra.begin(), extra.end());
    out_ = spawnReadingStdout(args, &pid_);
    if (!out_) return false;
    char line[256], path[200];
    while (out_ && pty.empty() && fgets(line, sizeof line, out_))
      if (std::sscanf(line, "PTY %199s", path) == 1) pty = path;
    // The modem line names its control port next.
    if (!pty.empty() && std::string(script) == "modemline.py" && fgets(line, sizeof line, out_) &&
        std::sscanf(line, "CONTROL %d", &control) != 1)
      control = 0;
    return !pty.empty();
  }
  // One line on the control port; its answer, or "" when none came.
  std::string ask(const std::string& words) const {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return "";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(control));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    std::string text = words + "\n";
    if (control > 0 && connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size())) {
      char c;
      while (recv(fd, &c, 1, 0) == 1 && c != '\n') answer += c;
    }
    close(fd);
    return answer;
  }
  // The modem line's byte counts so far: to the line, from the line.
  bool counts(unsigned long long* up, unsigned long long* down) {
    if (pid_ <= 0 || kill(pid_, SIGUSR1) != 0) return false;
    char line[256];
    while (out_ && fgets(line, sizeof line, out_))
      if (std::sscanf(line, "BYTES %llu %llu", up, down) == 2) return true;
    return false;
  }
  void stop() {
    endSpawned(pid_, out_);
    pty.clear();
    control = 0;
  }
  std::string pty;
  int control = 0;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

}  // namespace e2e
