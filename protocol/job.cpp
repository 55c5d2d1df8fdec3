#include "protocol/job.h"

#include "platform/base/kernel.h"
#include "protocol/connection.h"
#include "protocol/trace.h"
#include "protocol/waitpump.h"
#include "shell/namedlock.h"
#include "shell/windowwaits.h"

DWORD requestTimeoutMs = 38 * 1000;

namespace {
// Waits use the wait time's low 28 bits.
const DWORD kWaitMask = 0x0FFFFFFF;
}  // namespace

// --- CJob -------------------------------------------------------------------------------

CJob::CJob(CConnection* connection, WORD jobId, int opcode)
    : opcode_(opcode), jobId_(jobId), connection_(connection) {
  if (!connection_) return;
  if (jobId_ == 0 && opcode_ != 0) jobId_ = connection_->startRequest(opcode_, request_);
  if (jobId_ != 0) registerJob(FALSE);
}

CJob::~CJob() {
  protocolTrace(4, kTraceProtocol, "jobID %d is being destroyed", int(SHORT(jobId_)));
  delete owner_;
  owner_ = nullptr;
  retire();
  // Deleted outright while held: every holder sees it gone.
  for (CJobHold* h = holds_; h; h = h->next_) h->job_ = nullptr;
  holds_ = nullptr;
}

void CJob::endJob(EndReason reason) {
  if (reason_ == kRunning) {
    reason_ = pendingReason_ != kRunning ? pendingReason_ : reason;
    // An ended job is no window's to cancel any more.
    delete owner_;
    owner_ = nullptr;
    onEnd();
    retire();
  }
  if (!holds_ && deleteWhenEnded()) delete this;
}

void CJob::abort() {
  if (ended()) return;
  CJobHold hold(this);
  pendingReason_ = kEndConnectionGone;
  done(nullptr);
}

namespace {
void cancelForWindow(void* context) {
  auto* job = static_cast<CJob*>(context);
  CJobHold hold(job);
  // Told to the server when the line takes it; ended here either way.
  if (!job->sendCancel() && hold.job() && !job->ended()) job->done(nullptr);
}
}  // namespace

void CJob::endWithWindow(HWND window) {
  if (!window || ended() || owner_) return;
  owner_ = new CWindowWait(window, &cancelForWindow, this);
  if (owner_->windowGone()) cancelForWindow(this);
}

CJobHold::CJobHold(CJob* job) : job_(job) {
  if (!job_) return;
  next_ = job_->holds_;
  if (next_) next_->prev_ = this;
  job_->holds_ = this;
}

CJobHold::~CJobHold() {
  if (!job_) return;
  CJob* job = job_;
  if (prev_)
    prev_->next_ = next_;
  else
    job->holds_ = next_;
  if (next_) next_->prev_ = prev_;
  if (!job->holds_ && job->ended() && job->deleteWhenEnded()) delete job;
}

void CJob::retire() {
  CLockGuard guard(jobLock());
  if (connection_) {
    CConnection* connection = connection_;
    leaveTable();
    connection->jobCountChanged(-1);
  }
}

void CJob::leaveTable() {
  if (!connection_) return;
  // Only this job's own entry: its id may already serve another job.
  if (connection_->findJobLocked(jobId_) == this) removeJobFromTable(connection_, jobId_);
  connection_ = nullptr;
}

void CJob::registerJob(BOOL sendNow) {
  if (!connection_ || jobId_ == 0) return;
  connection_->addJob(this);
  connection_->jobCountChanged(+1);
  lastActivity_ = CTime::GetCurrentTime();
  if (sendNow) send();
}

int CJob::processFlat(CFlat*) {
  lastActivity_ = CTime::GetCurrentTime();
  return 0;
}

void CJob::done(CFlat* flat) { endJob(flat ? kEndServerError : kEndDone); }

BOOL CJob::send() {
  lastActivity_ = CTime::GetCurrentTime();
  // A send that fails may hang the line up, which aborts every job, this
  // one too: it stays until this call is done with it.
  CJobHold hold(this);
  const BOOL sent = connection_ && jobId_ != 0 && connection_->sendRequest(request_);
  if (!hold.job() || ended()) return FALSE;
  if (sent) return TRUE;
  // Nothing went out, so no reply will come: free the id and end the job
  // now rather than leave it to a time-out.
  CConnection* connection = connection_;
  leaveTable();
  if (connection) connection->jobCountChanged(-1);
  if (pendingReason_ == kRunning) pendingReason_ = kEndRefused;
  requestRefused();
  return FALSE;
}

BOOL CJob::sendCancel() {
  if (ended()) return TRUE;
  if (!connection_) return FALSE;
  CFlat flat(8, 8);
  flat.putNumber(kJobError).putNumber(SHORT(jobId_)).putByte(0);
  CJobHold hold(this);
  const BOOL sent = connection_->send(flat, 0);
  if (!hold.job()) return TRUE;
  if (sent && !ended()) done(nullptr);
  // A refused send hangs the line up, which may have ended the job too;
  // a job that deletes itself outright is gone.
  return !hold.job() || ended();
}

BOOL CJob::isIdleLongerThan(BOOL cancelIfSo, long seconds) {
  if (lastActivity_ >= CTime::GetCurrentTime() - CTimeSpan(seconds)) return FALSE;
  if (cancelIfSo) sendCancel();
  return TRUE;
}

// --- CWaitJob ---------------------------------------------------------------------------

CWaitJob::CWaitJob(CConnection* connection, WORD jobId, int opcode)
    : CJob(connection, jobId, opcode), startTick_(GetTickCount()) {}

CWaitJob::~CWaitJob() = default;

void CWaitJob::giveUpStopped() {
  if (ended()) return;
  // The cancel may end and free the job: it stays until this is done with it.
  CJobHold hold(this);
  stoppedHalfWay_ = TRUE;
  if (!sendCancel() && hold.job() && !ended()) done(nullptr);
}

void CWaitJob::done(CFlat* flat) {
  // Remembered even when no wait runs yet: a kept job that ended before its
  // wait began must not leave that wait to run into the time-out.
  done_ = TRUE;
  CJob::done(flat);
}

BOOL CWaitJob::sendFromConstructor() {
  const BOOL kept = keep_;
  keep_ = TRUE;
  const BOOL sent = send();
  keep_ = kept || !sent;
  return sent;
}

void CWaitJob::noteReplyKept() {
  replyKept_ = TRUE;
  lastKeptTick_ = GetTickCount();
}

WaitResult CWaitJob::wait() {
  auto* client = dynamic_cast<CClientConnection*>(connection());
  CSessionController* controller = client ? client->sessionController() : nullptr;
  // Held for the wait: whatever ends the job meanwhile, it stays until the
  // wait has looked at it, unless its keeper deletes it outright.
  CJobHold hold(this);
  ++waiting_;
  if (controller) controller->beginBusy();
  WaitResult result = kWaitSucceeded;
  const DWORD start = GetTickCount();
  const DWORD limit = requestTimeoutMs & kWaitMask;

  while (!succeeded_) {
    if (done_ || ended()) {
      result = endReason() == kEndConnectionGone ? kWaitConnectionGone : kWaitFailed;
      break;
    }
    if (!connection()) {
      result = kWaitConnectionGone;
      break;
    }
    if (controller && controller->isClosing()) {
      result = kWaitSessionClosed;
      break;
    }
    DWORD sleep;
    if (givesUpHalfWay_ && replyKept_) {
      // A list that has begun is given up, measured from its last part
      // kept, and never asked about: the session's own measure starts at
      // the flat's arrival, a moment before the part was read, and would
      // ask a moment before this.
      const DWORD quiet = GetTickCount() - lastKeptTick_;
      if (quiet > limit) {
        giveUpStopped();
        result = kWaitFailed;
        break;
      }
      sleep = limit - quiet + 1;
    } else if (controller) {
      if (controller->callGivesUp(start, limit)) {
        // An automation call gives up alone: its request is cancelled.
        result = kWaitTimedOut;
        if (!ended()) sendCancel();
        break;
      }
      if (controller->timedOut(start, limit)) {
        result = kWaitTimedOut;
        controller->close(0, 1);
        break;
      }
      sleep = controller->msUntilTimeoutCheck(start, limit);
    } else {
      // Before logon there is no one to ask: the wait simply runs out.
      DWORD elapsed = GetTickCount() - start;
      if (elapsed > limit) {
        result = kWaitTimedOut;
        break;
      }
      sleep = limit - elapsed + 1;
    }
    WaitPumpResult pumped = pumpWaitMessage(sleep);
    if (!hold.job()) {
      // Its keeper deleted the job under the wait.
      if (controller) controller->endBusy();
      return kWaitFailed;
    }
    if (pumpEndsWait(pumped)) {
      // The program quits, or no one is left for the reply: the request
      // ends as on giving up.
      result = pumped == kPumpQuit ? kWaitQuit : kWaitCallerGone;
      if (!ended()) sendCancel();
      break;
    }
  }
  if (succeeded_) result = kWaitSucceeded;
  if (controller) controller->endBusy();
  --waiting_;
  // The hold goes last: it deletes a job that ended and is not kept.
  return result;
}
