#include "protocol/job.h"

#include "platform/base/kernel.h"
#include "protocol/connection.h"
#include "protocol/trace.h"
#include "protocol/waitpump.h"
#include "shell/namedlock.h"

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
  retire();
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

void CJob::done(CFlat*) { delete this; }

BOOL CJob::send() {
  lastActivity_ = CTime::GetCurrentTime();
  if (connection_ && jobId_ != 0 && connection_->sendRequest(request_)) return TRUE;
  // Nothing went out, so no reply will come: free the id and end the job
  // now rather than leave it to a time-out.
  CConnection* connection = connection_;
  leaveTable();
  if (connection) connection->jobCountChanged(-1);
  requestRefused();
  return FALSE;
}

BOOL CJob::sendCancel() {
  if (!connection_) return FALSE;
  CFlat flat(8, 8);
  flat.putNumber(kJobError).putNumber(SHORT(jobId_)).putByte(0);
  if (!connection_->send(flat, 0)) return FALSE;
  done(nullptr);
  return TRUE;
}

BOOL CJob::isIdleLongerThan(BOOL cancelIfSo, long seconds) {
  if (lastActivity_ >= CTime::GetCurrentTime() - CTimeSpan(seconds)) return FALSE;
  if (cancelIfSo) sendCancel();
  return TRUE;
}

// --- CWaitJob ---------------------------------------------------------------------------

CWaitJob::~CWaitJob() {
  if (alive_) *alive_ = FALSE;
}

void CWaitJob::done(CFlat*) {
  // Remembered even when no wait runs yet: a kept job that ended before its
  // wait began must not leave that wait to run into the time-out.
  done_ = TRUE;
  if (waiting_ || keep_) return;
  delete this;
}

BOOL CWaitJob::sendFromConstructor() {
  const BOOL kept = keep_;
  keep_ = TRUE;
  const BOOL sent = send();
  keep_ = kept || !sent;
  return sent;
}

int CWaitJob::waitFor() {
  auto* client = dynamic_cast<CClientConnection*>(connection());
  CSessionController* controller = client ? client->sessionController() : nullptr;
  BOOL alive = TRUE;
  alive_ = &alive;
  waiting_ = TRUE;
  if (controller) controller->beginBusy();
  int result = 1;
  const WORD id = jobId();
  const DWORD start = GetTickCount();
  const DWORD limit = requestTimeoutMs & kWaitMask;

  while (!succeeded_) {
    CConnection* connection = this->connection();
    if (done_ || (controller && controller->isClosing()) || !connection ||
        connection->findJobLocked(id) != this) {
      result = 0;
      break;
    }
    DWORD sleep;
    if (controller) {
      if (controller->timedOut(start, limit)) {
        result = 0;
        controller->close(0, 1);
        break;
      }
      sleep = controller->msUntilTimeoutCheck(start, limit);
    } else {
      // Before logon there is no one to ask: the wait simply runs out.
      DWORD elapsed = GetTickCount() - start;
      if (elapsed > limit) {
        result = 0;
        break;
      }
      sleep = limit - elapsed + 1;
    }
    WaitPumpResult pumped = pumpWaitMessage(sleep);
    if (!alive) {
      // A handler deleted the job under the wait.
      if (controller) controller->endBusy();
      return 0;
    }
    if (pumped == kPumpQuit) {
      result = 0;
      break;
    }
  }

  if (controller) controller->endBusy();
  alive_ = nullptr;
  waiting_ = FALSE;
  if (done_) done(nullptr);
  return result;
}
