#include "protocol/connection.h"

#include "protocol/servermessages.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "items/filecache.h"
#include "platform/base/kernel.h"
#include "protocol/envelope.h"
#include "shell/flat.h"
#include "protocol/job.h"
#include "protocol/session.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "protocol/userdirectory.h"
#include "shell/mainwnd.h"
#include "shell/namedlock.h"

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111
#endif

CNamedLock& connectionLock() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they take this lock.
  static CNamedLock& lock = *new CNamedLock(10, "Connection");
  return lock;
}

CNamedLock& jobLock() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they take this lock.
  static CNamedLock& lock = *new CNamedLock(11, "Job");
  return lock;
}

namespace {

// Job id allocation, id lookups and id removal.
class JobSection {
 public:
  JobSection() { InitializeCriticalSection(&cs_); }
  ~JobSection() { DeleteCriticalSection(&cs_); }
  void enter() { EnterCriticalSection(&cs_); }
  void leave() { LeaveCriticalSection(&cs_); }

 private:
  CRITICAL_SECTION cs_;
};

JobSection& jobSection() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they look up their jobs.
  static JobSection& section = *new JobSection;
  return section;
}

struct JobSectionGuard {
  JobSectionGuard() { jobSection().enter(); }
  ~JobSectionGuard() { jobSection().leave(); }
};

std::atomic<CClientConnection*> firstClientConnection{nullptr};
std::atomic<PostedFlatPoster> poster{nullptr};

const DWORD kBatchHeader = 3;
DWORD countedSize(DWORD n) { return (n <= 254 ? 1 : 3) + n; }

}  // namespace

// --- CConnection ----------------------------------------------------------------------

CConnection::CConnection(CSession* session) : jobs_(10), session_(session) { jobs_.InitHashTable(10); }

CConnection::~CConnection() {
  CLockGuard guard(connectionLock());
  delete receiving_;
  delete sending_;
  receiving_ = sending_ = nullptr;
  // Jobs still registered outlive the table; they must not reach back into
  // a connection that is gone.
  JobSectionGuard section;
  POSITION pos = jobs_.GetStartPosition();
  while (pos) {
    WORD id;
    void* job;
    jobs_.GetNextAssoc(pos, id, job);
    static_cast<CJob*>(job)->forgetConnection();
  }
  jobs_.RemoveAll();
}

void CConnection::onFlat(CFlat* flat) {
  if (flat) bytesReceived_ += flat->getSize();
}

void CConnection::setError(int value) {
  CLockGuard guard(connectionLock());
  if (error_ != kNoError) return;
  error_ = value;
  if (value == kNoError) return;
  session_ = nullptr;
  // Only the sinks go: the receiver's own clear would report back here.
  if (receiving_) receiving_->CEnvelope::clear(value);
  if (sending_) sending_->CEnvelope::clear(value);
  abortAllJobs();
}

WORD CConnection::newJobId() {
  JobSectionGuard section;
  for (int tries = 0; tries < 0x8000; ++tries) {
    --counter_;
    if (SHORT(counter_) >= 0) counter_ = 0xFFFF;
    void* job;
    if (!jobs_.Lookup(counter_, job)) return counter_;
  }
  return 0;
}

WORD CConnection::startRequest(int opcode, CFlat& flat) {
  flat.reset();
  WORD id = newJobId();
  flat.putNumber(opcode);
  flat.putNumber(SHORT(id));
  return id;
}

BOOL CConnection::canCarry(const CFlat& flat) const {
  DWORD n = flat.getSize();
  // An empty flat, or one whose writer ran past the flat's cap (its tail is
  // missing), is nothing the server should get.
  if (n == 0 || flat.hasOverflowed()) return FALSE;
  CSession* sink = sending_ ? sending_->sink() : nullptr;
  if (!sink || sink->sendsSingly()) return n <= 0xFFFF;
  return kBatchHeader + countedSize(n) <= CEnvelope::kMaxPacket;
}

int CConnection::requestThrough(CFlat& flat, BOOL flushNow) {
  flat.finish();
  if (!sending_) return 0;
  if (!canCarry(flat)) {
    protocolTrace(1, kTraceProtocol, "request of %u bytes refused: the session cannot carry it",
                  unsigned(flat.getSize()));
    ++oversizeRefusals_;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  return flushNow ? sending_->addAndFlush(&flat, 0) : sending_->add(&flat);
}

int CConnection::sendRequest(CFlat& flat) { return requestThrough(flat, TRUE); }

int CConnection::queueRequest(CFlat& flat) { return requestThrough(flat, FALSE); }

int CConnection::sendThrough(CFlat& flat, LPARAM context, BOOL flushNow) {
  CLockGuard guard(connectionLock());
  if (error_ != kNoError || !sending_) return 0;
  if (!canCarry(flat)) {
    protocolTrace(1, kTraceProtocol, "message of %u bytes refused: the session cannot carry it",
                  unsigned(flat.getSize()));
    ++oversizeRefusals_;
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  bytesSent_ += flat.getSize();
  int result = flushNow ? sending_->addAndFlush(&flat, context) : sending_->add(&flat);
  if (!result && error_ == kNoError && session_) session_->hangup();
  return result;
}

int CConnection::send(CFlat& flat, LPARAM context) { return sendThrough(flat, context, TRUE); }

int CConnection::queueSend(CFlat& flat) { return sendThrough(flat, 0, FALSE); }

int CConnection::addJob(CJob* job) {
  CLockGuard guard(connectionLock());
  int count;
  {
    JobSectionGuard section;
    jobs_.SetAt(job->jobId(), job);
    count = jobs_.GetCount();
  }
  if (count > kManyJobs && session_)
    protocolTrace(2, kTraceProtocol, "session %lx has %d jobs", (unsigned long)session_->connectionId(), count);
  return 1;
}

CJob* CConnection::findJobLocked(WORD jobId) {
  JobSectionGuard section;
  void* job = nullptr;
  return jobs_.Lookup(jobId, job) ? static_cast<CJob*>(job) : nullptr;
}

CJob* CConnection::findJob(int requestNumber) {
  CLockGuard guard(connectionLock());
  POSITION pos = jobs_.GetStartPosition();
  while (pos) {
    WORD id;
    void* job;
    jobs_.GetNextAssoc(pos, id, job);
    if (static_cast<CJob*>(job)->opcode() == requestNumber) return static_cast<CJob*>(job);
  }
  return nullptr;
}

CJob* CConnection::findJobWhere(bool (*test)(CJob*, void*), void* context) {
  CLockGuard guard(connectionLock());
  POSITION pos = jobs_.GetStartPosition();
  while (pos) {
    WORD id;
    void* job;
    jobs_.GetNextAssoc(pos, id, job);
    if (test(static_cast<CJob*>(job), context)) return static_cast<CJob*>(job);
  }
  return nullptr;
}

int CConnection::jobCount() {
  JobSectionGuard section;
  return jobs_.GetCount();
}

void removeJobFromTable(CConnection* connection, WORD jobId) {
  if (!connection) return;
  JobSectionGuard section;
  connection->jobs_.RemoveKey(jobId);
}

namespace {
// A snapshot of the table: the jobs' handlers may add or end jobs.
std::vector<std::pair<WORD, CJob*>> snapshot(CMapWordToPtr& jobs) {
  std::vector<std::pair<WORD, CJob*>> list;
  list.reserve(jobs.GetCount());
  POSITION pos = jobs.GetStartPosition();
  while (pos) {
    WORD id;
    void* job;
    jobs.GetNextAssoc(pos, id, job);
    list.emplace_back(id, static_cast<CJob*>(job));
  }
  return list;
}
}  // namespace

void CConnection::notifyJobsItemRemoved(CItem* item) {
  CLockGuard guard(connectionLock());
  std::vector<std::pair<WORD, CJob*>> list;
  {
    JobSectionGuard section;
    list = snapshot(jobs_);
  }
  // A job that released its item may end others; call only those still here.
  for (auto& [id, job] : list)
    if (findJobLocked(id) == job) job->itemRemoved(item);
}

void CConnection::abortAllJobs() {
  CLockGuard guard(connectionLock());
  std::vector<std::pair<WORD, CJob*>> list;
  {
    JobSectionGuard section;
    list = snapshot(jobs_);
  }
  for (auto& [id, job] : list)
    if (findJobLocked(id) == job) job->abort();
}

// --- CClientConnection ----------------------------------------------------------------

CClientConnection::CClientConnection(CSession* session, const CString& serverName)
    : CConnection(session), serverName_(serverName) {
  receiving_ = new CClientEnvelope(session, this, CEnvelope::kDefaultLimit);
  sending_ = new CClientEnvelope(session, this, CEnvelope::kDefaultLimit);
  if (session) session->setReceiver(receiving_);
  transport_ = session;
  // Read lists are kept in the file cache's folder.
  if (fileCache && fileCache->cacheDirectoryUsable()) {
    readList_->setDirectory(fileCache->cacheDirectory());
    readListInCache_ = TRUE;
  }
  CClientConnection* none = nullptr;
  firstClientConnection.compare_exchange_strong(none, this);
}

CClientConnection::~CClientConnection() {
  abortAllJobs();
  forgetServerNotice(this);
  if (controller_) controller_->forgetConnection();
  controller_ = nullptr;
  setRecursiveSync(nullptr);
  setSpecialRecord(nullptr);
  for (auto [record, box] : retiredSpecial_) deletePersonalArea(record, box);
  retiredSpecial_.clear();
  setCurrentUser(nullptr);
  wipeSessionKey();
  if (session_) {
    CSession* session = session_;
    session_ = nullptr;
    session->hangup();
  }
  // The transport may outlive us; it must not deliver into freed envelopes.
  if (transport_ && CSession::isLive(transport_) && transport_->receiver() == receiving_)
    transport_->setReceiver(nullptr);
  CClientConnection* self = this;
  firstClientConnection.compare_exchange_strong(self, nullptr);
  delete refused_;
}

void CClientConnection::holdRefusedSession(CSessionController* refused) {
  if (refused == refused_) return;
  delete refused_;
  refused_ = refused;
}

CClientConnection* CClientConnection::firstConnection() { return firstClientConnection.load(); }

void CClientConnection::setSessionKey(const BYTE* key) {
  wipeSessionKey();
  if (!key) return;
  sessionKey_ = new BYTE[kSessionKeySize];
  memcpy(sessionKey_, key, kSessionKeySize);
}

void CClientConnection::wipeSessionKey() {
  if (!sessionKey_) return;
  volatile BYTE* p = sessionKey_;
  for (int i = 0; i < kSessionKeySize; ++i) p[i] = 0;
  delete[] sessionKey_;
  sessionKey_ = nullptr;
}

void CClientConnection::detachSession() {
  session_ = nullptr;
  if (sending_) sending_->CEnvelope::clear(0);
  if (controller_) controller_->close(0, 1);
}

void CClientConnection::onFlat(CFlat* flat) {
  if (!flat) return;
  CConnection::onFlat(flat);
  if (controller_) controller_->noteActivity(GetTickCount());
  int id = SHORT(flat->getNumber());
  if (flat->isExhausted()) id = kLastServerMessage + 1;  // not even an id: bad data
  protocolTrace(4, kTraceProtocol, "Client received msg of id %d", id);
  if (id < 0) {
    if (CJob* job = findJobLocked(WORD(id))) {
      // Held while it reads: an end inside (its own, or the line's) only
      // marks it.
      CJobHold hold(job);
      job->processFlat(flat);
    } else {
      // A late reply to a job that has ended, or one under an id this
      // client never had: nothing waits for it, and the session goes on.
      // A job whose reply went astray learns it from its own wait.
      bool late = false;
      for (WORD finished : finished_)
        if (finished == WORD(id)) late = true;
      protocolTrace(2, kTraceProtocol, late ? "reply for jobID %d, which the server had finished, dropped"
                                            : "reply for jobID %d, which is not running, dropped", id);
    }
    return;
  }
  onServerMessage(id, flat);
}

void CClientConnection::noteFinishedByServer(WORD jobId) {
  finished_[nextFinished_] = jobId;
  nextFinished_ = (nextFinished_ + 1) % (sizeof finished_ / sizeof finished_[0]);
}

void CClientConnection::onServerMessage(int id, CFlat* flat) {
  switch (id) {
    case kJobErrorMessage: {
      int jobId = SHORT(flat->getNumber());
      CJob* job = jobId < 0 && !flat->isExhausted() ? findJobLocked(WORD(jobId)) : nullptr;
      if (job) {
        CJobHold hold(job);
        job->done(flat);
      } else
        protocolTrace(2, kTraceProtocol, "WARNING: %08X Server could not find jobid %d", unsigned(serverId), jobId);
      return;
    }
    default:
      if (handleServerMessage(*this, id, flat)) return;
      protocolTrace(1, kTraceProtocol, "server message %d is not one the client handles", id);
      reportIncorrectData();
      return;
  }
}

void CClientConnection::reportIncorrectData() {
  if (controller_) {
    controller_->close(kBadDataMessage, 1);
  } else if (error() == kNoError) {
    // Before the logon made the session there is none to close: the
    // connection fails, which ends the logon, and the user is told why.
    if (!isQuiet()) {
      addSessionStrings();
      postToMainFrame(kShowMessage, kBadDataMessage, 0);
    }
    CSession* line = session_;
    setError(kIncorrectDataError);
    // Nothing more is read from this server: the line goes too.
    if (line && CSession::isLive(line)) line->hangup();
  }
}

// --- posted flats ---------------------------------------------------------------------

CPostedFlat::~CPostedFlat() { delete flat_; }

void CPostedFlat::deliver() {
  if (connection_ && flat_) connection_->onFlat(flat_);
}

void setPostedFlatPoster(PostedFlatPoster p) { poster = p; }

BOOL postFlatToMainFrame(CPostedFlat* holder) {
  PostedFlatPoster p = poster.load();
  return p ? p(holder) : FALSE;
}
