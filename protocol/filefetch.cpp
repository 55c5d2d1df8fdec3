#include "protocol/filefetch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <cstdarg>
#include <functional>
#include <mutex>

#include "platform/base/fsname.h"
#include "items/filecache.h"
#include "items/fileitems.h"
#include "items/macbinary.h"
#include "platform/res/stringtable.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/launchwatch.h"
#include "protocol/results.h"
#include "protocol/transferstatus.h"
#include "protocol/trace.h"
#include "shell/heldboxes.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/trace.h"


namespace {

const ResString kFetchStrings[] = {
    {kLoadingFromCacheText, "Loading file from cache, please wait"},
    {kRequestingFileText, "Requesting file from the server, please wait."},
    {kAlreadyTransferringMsg, "File is already being transferred, please wait."},
    {kNoDiskSpaceMsg, "Not enough free disk space to complete file request."},
};
std::once_flag stringsAdded;

FileFetchHooks fetchHooks;
CString cacheName;
int transfersAlive = 0;
// Downloads by their stall timer.
// A unique temporary name in the target's folder, the file made empty;
// empty when none could be made.
CString temporaryBeside(const CString& target) {
  std::string t(static_cast<LPCSTR>(target));
  const size_t slash = t.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : t.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? t : t.substr(slash + 1);
  std::string name;
  const int fd = fsMakeTemp(folder + "." + base + ".XXXXXX", &name);
  if (fd < 0) return CString();
  close(fd);
  return CString(name.c_str());
}

// The mode a file the user makes gets: read and write for all, less the
// process's file mode mask (read where the system tells it without
// changing it).
mode_t usualFileMode() {
  unsigned mask = 022;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[128];
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    std::fclose(f);
  }
  return mode_t(0666 & ~mask);
}

void showStatus(LPCSTR format, ...) __attribute__((format(printf, 1, 2)));
void showStatus(LPCSTR format, ...) {
  va_list args;
  va_start(args, format);
  CTraceApp::showStatusText(format, args);
  va_end(args);
}

// The main frame's status line tells what the fetch is doing, and is
// emptied again whichever way the fetch returns.
class FetchStatus {
 public:
  void show(UINT textId) {
    CString text;
    if (!text.LoadString(textId)) return;
    showStatus("%s", static_cast<LPCSTR>(text));
    shown_ = true;
  }
  ~FetchStatus() {
    if (shown_) showStatus("%s", "");
  }

 private:
  bool shown_ = false;
};

// A launch key names a pending launch (a document opened at a target path):
// its program's end goes to the launch code, not to the cache's lock.
void launch(LPCSTR path, LPCSTR fileName, DWORD key) {
  if (fetchHooks.launchAndWatch)
    fetchHooks.launchAndWatch(path, fileName, key);
  else
    launchFileAndWatch(path, fileName, key, key != 0);
}

void showOrLaunch(LPCSTR path, LPCSTR fileName, LPARAM viewerArg, CClientConnection* connection, DWORD key) {
  if (fetchHooks.openInViewer && fetchHooks.openInViewer(path, fileName, viewerArg, connection)) return;
  launch(path, fileName, key);
}

void finishCopy(LPCSTR path, DWORD flags, const CTime& fileTime) {
  if (flags & kFetchReadOnly) markFileReadOnly(path, FALSE);
  if (fileTime.GetTime() != kUnsetTime) setFileTimes(path, fileTime);
}

// The cached file copied to the target, read-only and dated as asked.
BOOL copyFromCache(LPCSTR cached, LPCSTR target, DWORD flags, const CTime& fileTime) {
  if (copyFileToCache(cached, target) != 0) return FALSE;
  finishCopy(target, flags, fileTime);
  return TRUE;
}

}  // namespace

void setFileFetchHooks(const FileFetchHooks& hooks) { fetchHooks = hooks; }

const CString& lastFetchCacheName() { return cacheName; }

int activeTransferCount() { return transfersAlive; }

void countTransfer(CClientConnection* connection, int delta) {
  transfersAlive += delta;
  if (connection) connection->transferCountChanged(delta);
}

void clearTransferProgress() { showStatus("%s", ""); }

void showTransferProgress(const CString& name, int percent) {
  CString text;
  if (percent >= 100) {
    CString format;
    format.LoadString(kTransferCompleteText);
    text.Format(format, LPCSTR(name));
  } else {
    text.Format("%s: %d%%", LPCSTR(name), percent);
  }
  showStatus("%s", LPCSTR(text));
}

DWORD fileKeyOf(CItem* item) {
  if (auto* holder = dynamic_cast<CFileHolderItem*>(item)) return holder->getFileId();
  return 0;
}

int copyFileToCache(LPCSTR source, LPCSTR target) {
  if (!source || !*source || !target || !*target) {
    reportFileException(target ? target : "", CFileException::badPath);
    return CFileException::badPath;
  }
  CFile in;
  CMacBinaryFile out;
  CFileException error;
  if (!in.Open(source, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    reportFileException(source, error.m_cause);
    return error.m_cause ? error.m_cause : int(CFileException::generic);
  }
  // Written beside the target and renamed over it: a copy that fails
  // leaves the file that was there (read-only or not) as it was.
  const CString temp = temporaryBeside(target);
  if (temp.IsEmpty()) {
    const int cause = errno == ENOENT || errno == ENOTDIR ? int(CFileException::badPath)
                                                          : CFileException::OsErrorToException(errno);
    reportFileException(target, cause ? cause : int(CFileException::generic));
    return cause ? cause : int(CFileException::generic);
  }
  if (!out.openForDownload(temp, FALSE, &error)) {
    fsUnlink(temp);
    reportFileException(target, error.m_cause);
    return error.m_cause ? error.m_cause : int(CFileException::generic);
  }
  LPCSTR failedPath = source;
  try {
    BYTE buffer[8192];
    for (;;) {
      failedPath = source;
      UINT n = in.Read(buffer, sizeof buffer);
      if (n == 0) break;
      failedPath = target;
      out.Write(buffer, n);
    }
    failedPath = target;
    out.Close();
    // The temporary file is the user's alone; the copy the user asked for
    // is made as the user's other files are.
    fsChmod(temp, usualFileMode());
    CFile::Rename(temp, target);
  } catch (CFileException* e) {
    const int cause = e->m_cause ? e->m_cause : int(CFileException::generic);
    e->Delete();
    out.Abort();
    fsUnlink(temp);
    reportFileException(failedPath, cause);
    return cause;
  }
  return 0;
}

// --- the download ----------------------------------------------------------------------

CDownloadJob::CDownloadJob(CClientConnection* connection, WORD jobId, CFile* file, WORD chunkSize,
                           const CTime& fileTime, LPARAM viewerArg, DWORD fileKey)
    : CFileRecvJob(connection, jobId, file, chunkSize),
      client_(connection),
      fileTime_(fileTime),
      viewerArg_(viewerArg),
      fileKey_(fileKey) {
  ++transfersAlive;
  if (client_) {
    client_->transferCountChanged(1);
    quiet_ = client_->isQuiet();
  }
}

void CDownloadJob::onEnd() {
  stall_.stop();
  // The item is let go of as the job ends: its store may go with the
  // connection, before a held job is deleted.
  if (!item_.isNull()) {
    itemGone_ = item_.gone();
    item_.release();
  }
  if (!client_) return;
  quiet_ = client_->isQuiet();
  client_->transferCountChanged(-1);
  client_ = nullptr;
}

CDownloadJob::~CDownloadJob() {
  if (transferQueueWnd) transferQueueWnd->removeOwnerRows(this);
  stall_.stop();
  --transfersAlive;
  // Deleted without an end: its connection is still there.
  onEnd();
  if (finished_) return;
  // The space was reserved at the file's full size: what arrived of it
  // would pass for the whole file.
  if (file()) file()->Abort();
  // A cache entry takes its file along; without the entry the name may
  // already serve another copy, which stays. A target path is left as it was.
  if (!inCache)
    fsUnlink(localPath);
  else if (fileCache && fileCache->getStateByPath(localPath) == CFileCache::kInTransfer)
    fileCache->removeByPath(localPath);
  protocolTrace(1, kTraceProtocol, "download job#%d of %s failed", int(SHORT(jobId())), LPCSTR(shownPath()));
  clearProgress();
  if (callback) callback(kFetchFailed, shownPath(), callbackArg);
  if (!quiet_) reportFailure();
}

void CDownloadJob::reportFailure() {
  // The program's close ended it: the user chose that.
  if (programClosing()) return;
  // The line went: the session's end says so, once; this would be a second
  // and vaguer reason.
  if (endReason() == kEndConnectionGone && !cancelled_) return;
  addTransferStrings();
  if (cancelled_) {
    // The cancel came from Files in Transit: the box stands over it, not
    // behind it.
    HWND owner = transferQueueWnd && ::IsWindow(transferQueueWnd->m_hWnd) ? transferQueueWnd->m_hWnd : nullptr;
    ownMessageBox(owner, MAKEINTRESOURCEA(kTransferCancelledMsg), MAKEINTRESOURCEA(kProductNameId),
                  MB_OK | MB_ICONINFORMATION, nullptr, nullptr, 0, nullptr);
    return;
  }
  // Whatever ended it, the file's item is no longer the server's to send.
  constexpr int kFileNotFound = 2;
  const int cause = itemGone_ ? kFileNotFound : failureCause();
  const BOOL serverCause = (itemGone_ || endReason() == kEndServerError) && cause > 0 && cause <= 0xFF &&
                           serverResultStringId(BYTE(cause)) != kUnknownResultId;
  // The job may end inside the session's teardown: the box waits for the
  // main frame's loop.
  auto tell = [serverCause, cause] {
    if (serverCause)
      reportServerResult(BYTE(cause), nullptr);
    else
      postMessageText(kTransferFailedMsg, nullptr);
  };
  if (unattended)
    showWhenNoQuestion(tell);
  else
    tell();
}

void CDownloadJob::clearProgress() {
  if (percentShown_ < 0) return;
  percentShown_ = -1;
  clearTransferProgress();
}

void CDownloadJob::cancelCurrent() {
  if (ended() || state() != kReceiving) return;
  cancelled_ = TRUE;
  if (transferQueueWnd) transferQueueWnd->removeOwnerRows(this);
  clearProgress();
  // At once, whatever the server is doing: the window's click must not wait
  // for its next chunk.
  if (!sendCancel()) done(nullptr);
}

int CDownloadJob::processFlat(CFlat* flat) {
  stall_.touch();
  const DWORD hundreds = fileSize / 100;
  if (transferQueueWnd) transferQueueWnd->formatRecvRow(shownPath(), hundreds, bytesReceived(), this);
  const int percent = downloadPercent(bytesReceived(), hundreds);
  static DWORD lastDownloadStatus = 0;
  const DWORD now = GetTickCount();
  if (percent != percentShown_ && (percentShown_ < 0 || now - lastDownloadStatus > 900 || percent >= 100)) {
    percentShown_ = percent;
    lastDownloadStatus = now;
    showTransferProgress(fileName, percent);
  }
  return CFileRecvJob::processFlat(flat);
}

void CDownloadJob::onStalled(void* owner) {
  auto* job = static_cast<CDownloadJob*>(owner);
  if (job->ended() || job->state() != kReceiving) return;
  // The server has been silent for the wait time: the transfer is given up
  // as failed, and the server told ([18, id, 0]).
  protocolTrace(1, kTraceProtocol, "download job#%d stalled: cancelled", int(SHORT(job->jobId())));
  if (!job->sendCancel()) job->done(nullptr);
}

void CDownloadJob::onEndOfTransfer() {
  finished_ = TRUE;
  if (transferQueueWnd) transferQueueWnd->removeOwnerRows(this);
  // A cache entry dropped meanwhile took its file along; its name may serve
  // another copy by now.
  if (inCache && !(fileCache && fileCache->getStateByPath(localPath) == CFileCache::kInTransfer)) {
    clearProgress();
    if (callback) callback(kFetchFailed, localPath, callbackArg);
    return;
  }
  // The file was made at the size the item gave; it keeps what came.
  if (fsTruncate(localPath, off_t(bytesReceived())) != 0)
    protocolTrace(1, kTraceProtocol, "download of %s: its length could not be set", LPCSTR(localPath));
  // A Macintosh client's MacBinary stream arrives whole before it is
  // judged; the copy is its plain data fork.
  int unwrapCause = 0;
  if (CMacBinaryFile::unwrapInPlace(localPath, &unwrapCause) == CMacBinaryFile::kFailed) {
    clearProgress();
    reportFileException(shownPath(), unwrapCause ? unwrapCause : int(CFileException::generic));
    if (inCache && fileCache)
      fileCache->removeByPath(localPath);
    else
      fsUnlink(localPath);
    if (callback) callback(kFetchFailed, shownPath(), callbackArg);
    return;
  }
  // The temporary beside the target was the user's alone while it filled;
  // the copy the user asked for is made as the user's other files are.
  if (!targetPath.IsEmpty()) fsChmod(localPath, usualFileMode());
  finishCopy(localPath, fetchFlags, fileTime_);
  if (!targetPath.IsEmpty()) {
    // Only a whole file replaces what the user had there.
    if (fsRename(localPath, targetPath) != 0) {
      const int cause = CFileException::OsErrorToException(errno);
      fsUnlink(localPath);
      clearProgress();
      reportFileException(targetPath, cause ? cause : int(CFileException::generic));
      if (callback) callback(kFetchFailed, targetPath, callbackArg);
      return;
    }
    localPath = targetPath;
  }
  if (inCache && fileCache) fileCache->setStateByPath(localPath, CFileCache::kComplete);
  if (fetchFlags & (kFetchView | kFetchLaunch)) {
    if (unattended) {
      // The cache keeps the file until it is shown.
      const BOOL locked = inCache && fileCache;
      if (locked) fileCache->lock(localPath, nullptr);
      auto* client = dynamic_cast<CClientConnection*>(connection());
      CClientSession* session = client ? client->clientSession() : nullptr;
      showWhenNoQuestion([path = localPath, name = fileName, flags = fetchFlags, viewerArg = viewerArg_,
                          key = fileKey_, locked, session] {
        // The session may have ended while the question was up.
        CClientConnection* live = isOpenSession(session) ? session->connection() : nullptr;
        if (flags & kFetchView)
          showOrLaunch(path, name, viewerArg, live, key);
        else
          launch(path, name, key);
        if (locked && fileCache) fileCache->unlock(path);
      });
    } else {
      auto* client = dynamic_cast<CClientConnection*>(connection());
      if (fetchFlags & kFetchView)
        showOrLaunch(localPath, fileName, viewerArg_, client, fileKey_);
      else
        launch(localPath, fileName, fileKey_);
    }
  }
  if (callback) callback(0, localPath, callbackArg);
}

// --- the fetch -------------------------------------------------------------------------

int CClientConnection::fetchFile(CItem* item, DWORD flags, LPCSTR targetPath, LPARAM viewerArg, FetchCallback callback,
                                 void* callbackArg, BOOL wait) {
  std::call_once(stringsAdded, [] { platformAddStrings(kFetchStrings); });
  auto* holder = dynamic_cast<CFileHolderItem*>(item);
  if (!holder) return 1;
  FetchStatus status;
  const DWORD key = fileKeyOf(holder);
  const CString fileName = holder->getFileName();
  const BOOL hasTarget = targetPath && *targetPath;

  if (fileCache && fileCache->findById(key)) {
    status.show(kLoadingFromCacheText);
    const CString cached = fileCache->getPathById(key);
    if (cached.IsEmpty()) return 1;
    if (fileCache->getStateByPath(cached) == CFileCache::kInTransfer) {
      if (!callback) showMessageById(int(kAlreadyTransferringMsg), int(kProductNameId), nullptr);
      return 1;
    }
    fileCache->touchById(key);
    if (flags & kFetchLock) fileCache->lock(cached, nullptr);
    if (flags & kFetchView) {
      showOrLaunch(cached, fileName, viewerArg, this, 0);
    } else if (flags & kFetchCopy) {
      const BYTE result = copyFromCache(cached, targetPath, flags, holder->fileTime) ? 0 : kFetchFailed;
      if (callback) callback(result, targetPath, callbackArg);
    } else if (flags & kFetchLaunch) {
      if (!hasTarget) {
        launch(cached, fileName, 0);
      } else if (copyFromCache(cached, targetPath, flags, holder->fileTime)) {
        launch(targetPath, fileName, key);
      }
    } else if ((flags & kFetchPath) && callback) {
      callback(0, cached, callbackArg);
    }
    return 0;
  }

  status.show(kRequestingFileText);
  flags &= ~DWORD(kFetchCopy);  // the download writes the target itself
  // Without a target the file goes into the cache, which there must be.
  if (!hasTarget && !fileCache) return 1;
  const DWORD size = holder->fileSize;
  CString local;
  if (hasTarget) {
    local = temporaryBeside(targetPath);
    if (local.IsEmpty()) {
      // No folder there is a bad path, as opening the target would say.
      const int cause = errno == ENOENT || errno == ENOTDIR ? int(CFileException::badPath)
                                                            : CFileException::OsErrorToException(errno);
      if (!callback) reportFileException(targetPath, cause ? cause : int(CFileException::generic));
      return cause ? cause : int(CFileException::generic);
    }
  } else {
    cacheName = fileCache->makeUniqueName(fileName);
    local = cacheName;
    flags |= kFetchReadOnly;
    if (fileCache->freeSpace() < (long long)size && !fileCache->makeRoom(size)) {
      fileCache->removeUnlocked();
      fileCache->raiseLimit(size);
    }
  }

  auto* file = new CMacBinaryFile;
  CFileException error;
  // A cache name is made new; the temporary file beside a target exists.
  if (!file->openForDownload(local, !hasTarget, &error)) {
    if (hasTarget) fsUnlink(local);
    delete file;
    const int cause = error.m_cause ? error.m_cause : int(CFileException::generic);
    if (!callback) reportFileException(local, cause);
    return cause;
  }
  // The space is taken before the transfer, so that a full disk shows now.
  if (!setFileLengthSafe(file, size)) {
    showMessageById(int(kNoDiskSpaceMsg), int(kProductNameId), nullptr);
    file->Abort();
    delete file;
    deleteFileWithReport(local, TRUE, FALSE);
    reportFileException(local, CFileException::diskFull);
    return CFileException::diskFull;
  }
  if (!hasTarget) {
    fileCache->add(local, fileName, key, size);
    if (flags & kFetchLock) fileCache->lock(local, nullptr);
  }

  const WORD id = newJobId();
  auto* job = new CDownloadJob(this, id, file, kDefaultChunkSize, holder->fileTime, viewerArg, hasTarget ? key : 0);
  job->watchItem(holder);
  job->fileName = fileName;
  job->localPath = local;
  if (hasTarget) job->targetPath = targetPath;
  job->fetchFlags = flags;
  job->callback = callback;
  job->callbackArg = callbackArg;
  job->inCache = !hasTarget;
  job->unattended = !wait && !callback;
  job->fileSize = size;
  job->expectSize(size);
  job->requestFlat().putNumber(kFileRequest).putNumber(SHORT(id)).putLong(key).putShort(kDefaultChunkSize);
  // A request that did not go has no answer to wait for: it ends here,
  // and with it its cache entry (a failed send ends it by itself).
  if (id == 0) {
    job->done(nullptr);
    return 1;
  }
  if (!job->send()) return 1;
  if (!hasTarget) fileCache->setStateByPath(local, CFileCache::kInTransfer);
  if (!wait) return 0;
  CJobHold hold(job);
  if (job->wait() == kWaitSucceeded) return 0;
  // The caller gives up on the file (its session closes, the server went
  // silent, the program quits): it must not arrive behind the caller's back.
  if (hold.running() && !job->sendCancel()) job->done(nullptr);
  return 1;
}
