// Test doubles of the protocol tests: a transport session that keeps what it
// is given, a session controller with the real not-responding watch, and a
// job that records what reaches it.
#pragma once

#include <string>
#include <vector>

#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/responsewatch.h"
#include "protocol/session.h"

namespace tmtest {

using Bytes = std::vector<BYTE>;

inline Bytes bytesOf(const CFlat& f) {
  const BYTE* p = const_cast<CFlat&>(f).getBuffer();
  return Bytes(p, p + f.getSize());
}

inline CFlat* flatOf(const Bytes& b) { return new CFlat(DWORD(b.size()), b.data()); }

class TestSession : public CSession {
 public:
  explicit TestSession(int single = 0) : single_(single) {}
  std::vector<Bytes> sent;
  BOOL accept = TRUE;
  int hangups = 0;
  DWORD id = 0x1234;
  int call() override { return 0; }
  BOOL send(CFlat* flat, LPARAM) override {
    if (!accept) return FALSE;
    sent.push_back(bytesOf(*flat));
    return TRUE;
  }
  void onHangup(int) override {}
  void hangup() override { ++hangups; }
  DWORD connectionId() override { return id; }
  int sendsSingly() override { return single_; }
  void setOption(DWORD) override {}

 private:
  int single_;
};

class TestController : public CSessionController {
 public:
  CResponseWatch watch{*this};
  BOOL closing = FALSE;
  BOOL quiet = FALSE;
  int busy = 0;
  int busyCalls = 0;
  std::vector<std::pair<UINT, int>> closes;
  BOOL isClosing() override { return closing; }
  void beginBusy() override {
    ++busy;
    ++busyCalls;
  }
  void endBusy() override { --busy; }
  BOOL timedOut(DWORD start, DWORD limit) override { return watch.timedOut(start, limit, quiet); }
  DWORD msUntilTimeoutCheck(DWORD start, DWORD limit) override { return watch.msUntilCheck(start, limit); }
  void noteActivity(DWORD tick) override { watch.noteActivity(tick); }
  void close(UINT messageId, int listenerArg) override {
    closes.emplace_back(messageId, listenerArg);
    closing = TRUE;
  }
};

// Counts the jobs alive so tests can see which deleted themselves.
struct JobLog {
  int alive = 0;
  std::vector<Bytes> replies;
  std::vector<int> dones;  // 1: with a flat, 0: without
  std::vector<CItem*> removed;
};

class RecordingJob : public CJob {
 public:
  RecordingJob(CConnection* c, JobLog& log, WORD id = 0, int opcode = 5) : CJob(c, id, opcode), log_(log) {
    ++log_.alive;
  }
  ~RecordingJob() override { --log_.alive; }
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    Bytes rest;
    while (flat->bytesLeft() > 0) rest.push_back(flat->getByte());
    log_.replies.push_back(rest);
    return 0;
  }
  void done(CFlat* flat) override {
    log_.dones.push_back(flat ? 1 : 0);
    CJob::done(flat);
  }
  void itemRemoved(CItem* item) override { log_.removed.push_back(item); }

 private:
  JobLog& log_;
};

// A waited-for job: a reply whose first byte is 0 succeeds, any other fails.
class TestWaitJob : public CWaitJob {
 public:
  TestWaitJob(CConnection* c, JobLog& log, int opcode = 7) : CWaitJob(c, 0, opcode), log_(log) { ++log_.alive; }
  ~TestWaitJob() override { --log_.alive; }
  int processFlat(CFlat* flat) override {
    CJob::processFlat(flat);
    if (flat->getByte() == 0) setSucceeded();
    done(nullptr);
    return 0;
  }

 private:
  JobLog& log_;
};

// A reply to job id with the given body.
inline CFlat* replyFor(WORD jobId, Bytes body = {}) {
  CFlat* f = new CFlat(1024, 1024);
  f->putNumber(SHORT(jobId));
  if (!body.empty()) f->putBytes(body.data(), DWORD(body.size()));
  f->finish();
  return f;
}

}  // namespace tmtest
