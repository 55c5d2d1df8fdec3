// What the network session tests share: the message boxes shown, the
// server double as a process of its own, and a loop that lets the
// transport's messages arrive.
#pragma once

#include <string>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/ui/winuser.h"
#include "protocol/job.h"

namespace conntest {

// Every message box, answered with OK.
struct Boxes {
  std::vector<std::string> texts;
  void install();
  void remove();
  bool has(const std::string& text) const;
};

// The server double (tests/peer), started as a process for one test.
class PeerServer {
 public:
  ~PeerServer();
  // script: one of the double's misbehaviours, or null.
  bool start(const char* script);
  WORD port = 0;
  // The events the double recorded so far (one JSON object a line).
  std::string events() const;
  bool hasEvent(const std::string& name) const;

 private:
  int pid_ = -1;
  FILE* out_ = nullptr;
  std::string eventsPath_;
};

bool havePython();

// Pumps messages until done() or the time is up.
template <typename P>
bool pumpUntil(P done, DWORD ms = 5000) {
  DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (DWORD(GetTickCount() - start) > ms) return false;
    if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&m);
    else
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return true;
}
void pumpFor(DWORD ms);

// Writes "Timeout" of the program's section.
void setWaitSeconds(int seconds);

// A job that keeps the server's answer: the reply or the job error's cause.
struct JobOutcome {
  bool ended = false;
  bool error = false;
  int cause = -1;
  std::vector<BYTE> reply;
};
class OutcomeJob : public CJob {
 public:
  OutcomeJob(CConnection* c, int opcode, JobOutcome& outcome) : CJob(c, 0, opcode), outcome_(outcome) {}
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;

 private:
  JobOutcome& outcome_;
};

}  // namespace conntest
