#include "protocol/uploadjob.h"

#include <algorithm>

#include "items/fileitems.h"
#include "items/macbinary.h"
#include "platform/base/kernel.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/results.h"
#include "protocol/trace.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/trace.h"

namespace {

// Status-line progress is repainted at most this often, and at 100%.
const DWORD kProgressIntervalMs = 900;
DWORD lastUploadStatus = 0;
DWORD nextRecordKey = 1;

}  // namespace

namespace {
std::vector<CUploadJob*>& liveUploads() {
  static std::vector<CUploadJob*> jobs;
  return jobs;
}
}  // namespace

BOOL uploadHoldsStatus(const BYTE* status) {
  if (!status) return FALSE;
  for (CUploadJob* job : liveUploads())
    if (job->holdsStatus(status)) return TRUE;
  return FALSE;
}

void listLiveUploads() {
  if (!transferQueueWnd) return;
  for (CUploadJob* job : liveUploads()) job->listRows();
}

void releaseUploadStatus(const BYTE* status) {
  for (CUploadJob* job : liveUploads())
    if (job->holdsStatus(status)) job->forgetStatus();
}

CUploadJob::CUploadJob(CClientConnection* connection, WORD jobId, int afterUpload, BYTE* status)
    : CFileSendJob(connection, jobId, nullptr), client_(connection), afterUpload_(afterUpload), status_(status) {
  addTransferStrings();
  countTransfer(client_, 1);
  quiet_ = client_ && client_->isQuiet();
  liveUploads().push_back(this);
}

void CUploadJob::onEnd() {
  stall_.stop();
  if (!client_) return;
  // Files still queued go nowhere; this job's session learns that some did not.
  if (!queue_.empty()) client_->noteUploadsCutShort();
  quiet_ = client_->isQuiet();
  client_->transferCountChanged(-1);
  client_ = nullptr;
}

CUploadJob::~CUploadJob() {
  auto& live = liveUploads();
  live.erase(std::remove(live.begin(), live.end(), this), live.end());
  // Deleted without an end: its connection is still there.
  onEnd();
  countTransfer(nullptr, -1);
  if (transferQueueWnd) transferQueueWnd->removeOwnerRows(this);
  clearTransferProgress();
  // Success only when every file went: a post whose file is not on the
  // server is not done.
  if (status_) *status_ = !queue_.empty() || failed_ ? kUploadFailed : *status_ == 1 ? 1 : 0;
}

BOOL CUploadJob::queueFile(CFileHolderItem* item) {
  if (!item) return FALSE;
  if (item->fileSize >= kMaxUploadSize) {
    if (!quiet_) showMessageById(int(kFileTooLargeMsg), int(kProductNameId), nullptr);
    return FALSE;
  }
  queue_.push_back({nextRecordKey++, item->localPath, item->getFileId(), item->fileSize});
  return TRUE;
}

BOOL CUploadJob::dropWaiting(DWORD recordKey) {
  for (size_t i = 1; i < queue_.size(); ++i) {
    if (queue_[i].key != recordKey) continue;
    queue_.erase(queue_.begin() + std::ptrdiff_t(i));
    return TRUE;
  }
  return FALSE;
}

BOOL CUploadJob::startNextFile() {
  if (ended()) return FALSE;
  while (!queue_.empty()) {
    const Record record = queue_.front();
    auto* file = new CMacBinaryFile;
    CFileException error;
    // Only a file that ends: a device or a pipe would be sent for ever.
    if (!isRegularFile(record.path)) error.m_cause = CFileException::generic;
    if (error.m_cause || !file->Open(record.path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
      delete file;
      // This file cannot go; the others still do.
      if (!quiet_) reportFileException(record.path, error.m_cause ? error.m_cause : int(CFileException::generic));
      if (ended()) return FALSE;
      if (transferQueueWnd) transferQueueWnd->removeRecordRow(this, record.key);
      queue_.pop_front();
      continue;
    }
    currentPath_ = record.path;
    blocks_ = record.size / kDefaultChunkSize;
    percentShown_ = -1;
    CFlat request(16, 16);
    request.putNumber(kUploadRequest)
        .putNumber(SHORT(jobId()))
        .putLong(record.fileId)
        .putShort(afterUpload_ == kAfterNone ? 2 : 0);
    if (!connection() || !connection()->send(request, 0)) {
      delete file;
      lineGoing();
      return FALSE;
    }
    if (CTraceApp* app = traceApp()) app->traceIf(4, 16, "Started uploading file %s", LPCSTR(record.path));
    setReader(new CFileChunkReader(connection(), file, jobId(), kDefaultChunkSize, record.size));
    if (reader()->firstResult() != 0) {
      if (reader()->sendRefused())
        lineGoing();
      else
        fail(nullptr);
      return FALSE;
    }
    stall_.touch();
    lastBlock_ = 0;
    // Listed from its start: an answer may never come.
    if (transferQueueWnd) showRows(0);
    return TRUE;
  }
  clearTransferProgress();
  CJob::done(nullptr);
  return FALSE;
}

void CUploadJob::finishFirst() {
  if (queue_.empty()) return;
  const Record record = queue_.front();
  if (afterUpload_ == kAfterReadOnly)
    markFileReadOnly(record.path, TRUE);
  else if (afterUpload_ == kAfterDelete)
    deleteFileWithReport(record.path, TRUE, TRUE);
  if (transferQueueWnd) transferQueueWnd->removeRecordRow(this, record.key);
  queue_.pop_front();
}

void CUploadJob::onStalled(void* owner) {
  auto* job = static_cast<CUploadJob*>(owner);
  if (job->ended()) return;
  protocolTrace(1, kTraceProtocol, "upload job#%d: no acknowledgement within the wait time", int(SHORT(job->jobId())));
  CJobHold hold(job);
  CFlat error(8, 8);
  error.putNumber(kJobError).putNumber(SHORT(job->jobId())).putNumber(CFileException::generic);
  if (job->connection() && !job->connection()->send(error, 0)) {
    job->lineGoing();
    return;
  }
  job->fail(nullptr);
}

BOOL CUploadJob::cancelFile() {
  CFlat cancel(8, 8);
  cancel.putNumber(kJobError).putNumber(SHORT(jobId())).putNumber(0);
  if (connection() && !connection()->send(cancel, 0)) lineGoing();
  if (ended()) return FALSE;
  if (status_) *status_ = 1;
  cancel_ = FALSE;
  setReader(nullptr);
  if (!queue_.empty()) {
    if (transferQueueWnd) transferQueueWnd->removeRecordRow(this, queue_.front().key);
    queue_.pop_front();
  }
  return TRUE;
}

void CUploadJob::cancelCurrent() {
  if (ended() || queue_.empty()) return;
  if (transferQueueWnd) transferQueueWnd->removeRecordRow(this, queue_.front().key);
  clearTransferProgress();
  if (queue_.size() > 1) {
    cancel_ = TRUE;
    return;
  }
  CJobHold hold(this);
  if (cancelFile()) startNextFile();
}

int CUploadJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  stall_.touch();
  if (cancel_) {
    // The server is told at once; the file is dropped as it is.
    if (cancelFile()) startNextFile();
    return 0;
  }
  CFileChunkReader* r = reader();
  if (!r) {
    fail(nullptr);
    return -1;
  }
  const WORD k = flat->getNumber();
  const WORD expected = r->endSent() ? 0 : r->chunksSent();
  if (flat->isExhausted() || k != expected) {
    protocolTrace(1, kTraceProtocol, "upload job#%d: acknowledgement %d where %d was due", int(SHORT(jobId())),
                  int(k), int(expected));
    CFlat error(8, 8);
    error.putNumber(kJobError).putNumber(SHORT(jobId())).putNumber(CFileException::generic);
    if (connection() && !connection()->send(error, 0))
      lineGoing();
    else
      fail(nullptr);
    return -1;
  }
  if (r->endSent()) {
    showTransferProgress(currentPath_, 100);
    finishFirst();
    startNextFile();
    return 0;
  }
  if (r->sendChunk() != 0) {
    if (r->sendRefused())
      lineGoing();
    else
      fail(nullptr);
    return -1;
  }
  if (ended()) return -1;
  onProgress(k);
  lastBlock_ = k;
  if (transferQueueWnd) showRows(k);
  return k;
}

void CUploadJob::onProgress(DWORD block) {
  const int percent = uploadPercent(block, blocks_);
  if (percent == percentShown_) return;
  const DWORD now = GetTickCount();
  if (percentShown_ >= 0 && now - lastUploadStatus <= kProgressIntervalMs && percent < 100) return;
  percentShown_ = percent;
  lastUploadStatus = now;
  showTransferProgress(currentPath_, percent);
}

void CUploadJob::showRows(DWORD block) {
  std::vector<CTransferStatusDlg::QueuedFile> records;
  for (const Record& r : queue_) records.push_back({r.key, r.path, r.size});
  transferQueueWnd->formatSendRows(this, records, block, blocks_);
}

void CUploadJob::lineGoing() {
  // The refused send hangs the line up, and the session's end tells of the
  // files that did not go (they stay queued): nothing more is said here.
  if (ended()) return;
  protocolTrace(1, kTraceProtocol, "upload job#%d: the connection refused a send", int(SHORT(jobId())));
  CJob::done(nullptr);
}

void CUploadJob::fail(CFlat* serverError) {
  if (ended()) return;
  const int code = serverError ? int(serverError->getNumber()) : -1;
  // A failure the program's close brought is not reported.
  const BOOL quiet = quiet_ || programClosing();
  // The job ends first, and what it left queued with it: the message box
  // runs a loop of its own.
  failed_ = TRUE;
  queue_.clear();
  if (transferQueueWnd) transferQueueWnd->removeOwnerRows(this);
  CJob::done(nullptr);
  if (quiet) return;
  if (code > 0 && code <= 0xFF && serverResultStringId(BYTE(code)) != kUnknownResultId) {
    reportServerResult(BYTE(code), nullptr);
    return;
  }
  // Given up without the server's word (no acknowledgement, or one out of
  // step): the transfer failed. Posted: the box waits for the main loop.
  postToMainFrame(kShowMessage, kTransferFailedMsg, 0);
}

void CUploadJob::done(CFlat* flat) {
  // A job error from the server; anything else (the abort when the
  // connection goes, the end of the queue) ends it as it stands: files left
  // queued are told of by the session's end.
  if (flat && !ended()) {
    fail(flat);
    return;
  }
  CJob::done(flat);
}

BOOL startPostUploads(CClientConnection* connection, const std::vector<CFileHolderItem*>& files, BYTE* status,
                      int uploadOptions, int uploadMode) {
  if (!connection) return FALSE;
  const WORD id = connection->newJobId();
  if (id == 0) return FALSE;
  auto* job = new CUploadJob(connection, id, uploadMode ? uploadMode : uploadOptions, status);
  CJobHold hold(job);
  for (CFileHolderItem* file : files) job->queueFile(file);
  return job->startNextFile();
}
