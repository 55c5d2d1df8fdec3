// Jobs: the client's record of one request that expects replies. A job owns
// its request's id; the connection routes every reply with that id to the
// job's processFlat. CWaitJob adds what a caller needs to wait for the reply
// in a nested message loop, bounded by the common wait time.
#pragma once

#include "platform/mfc/ctime.h"
#include "shell/flat.h"

class CConnection;
class CItem;

// The common wait time in milliseconds ("Timeout" seconds times 1000, read
// at start-up; 38 seconds until then).
extern DWORD requestTimeoutMs;

class CJob : public CObject {
 public:
  // The opcode of a job error, and so of a cancel [18, id, 0].
  static constexpr int kJobError = 18;

  // With jobId 0 and an opcode the job starts its own request (opcode and a
  // new id in its request flat); with an id it registers under it at once.
  // Id 0 and opcode 0: never registered.
  CJob(CConnection* connection, WORD jobId, int opcode);
  ~CJob() override;

  // A reply arrived, read position after the job id. Subclasses call this
  // first, then read their reply.
  virtual int processFlat(CFlat* flat);
  // The job is over: replies are complete, the server reported an error for
  // it (the flat of message 18, read position after the id) or every job is
  // being aborted (null). A plain job deletes itself.
  virtual void done(CFlat* flat);
  virtual int query() { return 0; }
  // 0: this job cannot be waited for.
  virtual int waitFor() { return 0; }
  // An item left the session's store; jobs holding it let go.
  virtual void itemRemoved(CItem* item) {}

  void registerJob(BOOL sendNow);
  // Sends the request flat. FALSE when it could not go out: the job has
  // left the table and been ended through requestRefused, which is
  // done(null) as for a refusal by the server. The caller then leaves the
  // job alone, unless it set keep before sending: a kept job stays for its
  // keeper to delete, and its wait returns 0 at once.
  BOOL send();
  // Sends [18, id, 0]; when it went, done(null).
  BOOL sendCancel();
  // TRUE when nothing was sent or received for longer than seconds; then,
  // with cancelIfSo, the job is cancelled.
  BOOL isIdleLongerThan(BOOL cancelIfSo, long seconds);

  WORD jobId() const { return jobId_; }
  int opcode() const { return opcode_; }
  CConnection* connection() const { return connection_; }
  CFlat& requestFlat() { return request_; }
  const CTime& lastActivity() const { return lastActivity_; }

 protected:
  // The request could not be handed over.
  virtual void requestRefused() { done(nullptr); }
  // Leaves the connection's table now, for a destructor that tells others
  // of its end: what they run must not find this job there any more.
  void retire();

 private:
  friend class CConnection;
  // The connection is going away while the job is still registered.
  void forgetConnection() { connection_ = nullptr; }
  // Leaves the connection's table, if this job is the one registered.
  void leaveTable();

  int opcode_;
  WORD jobId_;
  CConnection* connection_;
  CTime lastActivity_;
  CFlat request_{1024, 1024};
};

class CWaitJob : public CJob {
 public:
  CWaitJob(CConnection* connection, WORD jobId, int opcode) : CJob(connection, jobId, opcode) {}
  ~CWaitJob() override;

  // Sets the done flag; unless a wait runs or the job is kept, the job
  // deletes itself.
  void done(CFlat* flat) override;
  // Waits in a nested message loop until the reply succeeds (1), or the job
  // ends without success, leaves the table, the session closes, the wait
  // time passes or the program quits (0).
  int waitFor() override;

  // A reply handler calls it for a good reply, then done(null).
  void setSucceeded() { succeeded_ = TRUE; }
  // The caller deletes the job after the wait.
  void setKeep() { keep_ = TRUE; }
  BOOL succeeded() const { return succeeded_; }
  BOOL isWaiting() const { return waiting_; }

 protected:
  // send() for a job that sends from its own constructor, which can not
  // end there: a refusal leaves the job kept, and its maker deletes it.
  BOOL sendFromConstructor();

 private:
  BOOL waiting_ = FALSE;
  BOOL succeeded_ = FALSE;
  BOOL done_ = FALSE;
  BOOL keep_ = FALSE;
  // Set by the destructor when a handler deletes the job inside its wait.
  BOOL* alive_ = nullptr;
};
