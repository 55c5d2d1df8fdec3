// What the web protocol tests share: peers started as processes on free
// loopback ports, a message pump, a recording content sink and load owner,
// and the status line and boxes shown.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "internet/link.h"
#include "internet/loadrequest.h"
#include "internet/protocolhandler.h"
#include "platform/base/kernel.h"
#include "platform/ui/winuser.h"
#include "internet/contentsink.h"
#include "tests/support/ports.h"

extern char** environ;

namespace webtest {

// True when something accepts a call on the loopback port now.
bool acceptsCalls(unsigned short port);

// A peer process whose stdout names its port on the first line that
// matches pattern (a scanf pattern with one %u).
class Peer {
 public:
  ~Peer() { stop(); }
  bool start(const std::vector<std::string>& args, const char* pattern) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addclose(&fa, fds[0]);
    std::vector<std::string> a = args;
    std::vector<char*> argv;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    close(fds[1]);
    if (pid_ < 0) {
      close(fds[0]);
      return false;
    }
    out_ = fdopen(fds[0], "r");
    if (!pattern) return true;
    char line[512];
    unsigned p = 0;
    while (out_ && !port && fgets(line, sizeof line, out_)) {
      const char* at = line;
      // the pattern may stand anywhere in the line
      for (; *at && !port; ++at)
        if (std::sscanf(at, pattern, &p) == 1) port = (unsigned short)p;
    }
    return port != 0;
  }
  // Waits until something accepts connections on the loopback port; false
  // at once when the peer has ended. A peer that starts an interpreter or
  // reads its configuration may take seconds on a busy machine, so the
  // limit is only for a peer that hangs.
  bool waitListening(unsigned short port, int ms = 30000) {
    for (int waited = 0; waited < ms; waited += 20) {
      if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      if (acceptsCalls(port)) return true;
      usleep(20000);
    }
    return false;
  }
  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
    if (out_) fclose(out_);
    out_ = nullptr;
    port = 0;  // a restart reads its new one
  }
  unsigned short port = 0;

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
};

inline bool pumpUntil(const std::function<bool()>& done, DWORD ms = 10000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
  return true;
}

// What the sinks received, by address; kind is "page", "plain" or "gif".
struct Received {
  std::string kind;
  std::string bytes;
  bool ended = false;
  int sinks = 0;
};
inline std::map<std::string, Received>& received() {
  static std::map<std::string, Received> r;
  return r;
}

class RecordingSink : public ContentSink {
 public:
  RecordingSink(const Link& url, const char* kind) : address(url.text) {
    Received& r = received()[address];
    r.kind = kind;
    r.sinks++;
  }
  BOOL write(const BYTE* bytes, UINT count) override {
    received()[address].bytes.append(reinterpret_cast<const char*>(bytes), count);
    return stopAfter < 0 || (int)received()[address].bytes.size() < stopAfter;
  }
  void end() override { received()[address].ended = true; }
  DataSink* resultResource() override { return nullptr; }
  std::string address;
  static inline int stopAfter = -1;
};

inline void installRecordingSinks() {
  setContentSinkMakers(
      [](const Link& url, BOOL plain) -> ContentSink* { return new RecordingSink(url, plain ? "plain" : "page"); },
      [](const Link& url) -> ContentSink* { return new RecordingSink(url, "gif"); });
}

class Owner : public LoadOwner {
 public:
  void addRequest(LoadRequest* r) override { requests.push_back(r); }
  void removeRequest(LoadRequest* r) override {
    for (size_t i = 0; i < requests.size(); ++i)
      if (requests[i] == r) requests.erase(requests.begin() + (long)i);
    ended++;
  }
  void updateIfLoaded(int hint) override { hints.push_back(hint); }
  void setPage(DataSink* resource, BOOL, BOOL show) override { pages++; }
  void endRequest() override { failures++; }
  std::vector<LoadRequest*> requests;
  std::vector<int> hints;
  int ended = 0, pages = 0, failures = 0;
};

}  // namespace webtest
