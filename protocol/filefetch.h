// Fetching the file of a file item: from the local cache when it holds the
// file, otherwise from the server (request 12: u32 file key, u16 chunk size)
// into a new cache file or the caller's target path. The fetch itself is
// CClientConnection::fetchFile; this header holds what it shares.
#pragma once

#include "items/itemwatch.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/ctime.h"
#include "protocol/transfers.h"
#include "protocol/transferstatus.h"

class CClientConnection;
class CItem;

// What the caller wants done with the file.
enum FetchFlags : DWORD {
  kFetchCopy = 0x01,      // copy the cached file to the target path
  kFetchView = 0x02,      // show it in the document viewer
  kFetchLaunch = 0x04,    // open it with its application
  kFetchReadOnly = 0x08,  // make the copy read-only
  kFetchLock = 0x10,      // lock it in the cache
  kFetchPath = 0x20,      // hand the cached path to the callback
};
constexpr int kFileRequest = 12;

// The callback's result: 0 done, kFetchFailed for a copy or a download that
// failed; path is where the file is (or was to be).
typedef void (*FetchCallback)(BYTE result, LPCSTR path, void* arg);
constexpr BYTE kFetchFailed = 255;

// Texts of the fetch.
enum : UINT {
  kLoadingFromCacheText = 73,
  kRequestingFileText = 74,
  kAlreadyTransferringMsg = 84,
  kNoDiskSpaceMsg = 1090,
};

// What the fetch uses of the document viewer and of launching; installed by
// them. Without the viewer the file is launched; without a launcher it is
// started through the file opener and watched (launchwatch.h).
struct FileFetchHooks {
  // Non-zero when the viewer shows the file.
  int (*openInViewer)(LPCSTR path, LPCSTR fileName, LPARAM viewerArg, CClientConnection* connection) = nullptr;
  // Opens the file with its application and watches the program.
  void (*launchAndWatch)(LPCSTR path, LPCSTR fileName, DWORD fileKey) = nullptr;
};
void setFileFetchHooks(const FileFetchHooks& hooks);

// The key the server knows an item's file by: a document's is its current
// revision's id, any other item's its own file id; 0 for an item without a
// file.
DWORD fileKeyOf(CItem* item);

// Copies a file (the target replaced); 0 on success, else the file
// exception's cause, which has been reported with the path it concerns.
int copyFileToCache(LPCSTR source, LPCSTR target);

// The cache name the latest fetch chose for its download.
const CString& lastFetchCacheName();

// File transfers alive in the program (the main frame asks before it
// closes while there are any).
int activeTransferCount();
// A transfer job began (1) or ended (-1): the program's count and its
// connection's.
void countTransfer(CClientConnection* connection, int delta);
// The status line's progress of a transfer: the name and ": n%", or the
// complete text at 100.
void showTransferProgress(const CString& name, int percent);
void clearTransferProgress();

// A server file on its way into a local file. When the last chunk is in,
// the file is cut to what arrived, takes the item's file time (read-only
// when asked), its cache entry is marked complete, and it is shown,
// launched or handed to the callback as the fetch flags say. A download to
// a target path is written under a temporary name beside it and renamed
// over it once complete. A transfer that fails (or that the server leaves
// silent for the wait time: it is cancelled) drops its cache entry and
// file, or its temporary file, leaving the target as it was, and tells the
// callback. A failed download empties the status line of its progress and
// is told to the user once, when it ends: "cancelled" for a cancel from
// Files in Transit, the server's words for a file it cannot locate when the
// file's item was taken out meanwhile (its message deleted or read anew by
// another client), the server's cause for a job error, else "File transfer
// failed." (nothing on a quiet connection). A file that comes whole is
// delivered, taken out or not.
// Each download counts as a transfer of the program while it lives, and of
// its connection until it ends.
class CDownloadJob : public CFileRecvJob, public CTransferOwner {
 public:
  // fileKey: only for a download to a target path (the launch's key).
  CDownloadJob(CClientConnection* connection, WORD jobId, CFile* file, WORD chunkSize, const CTime& fileTime,
               LPARAM viewerArg, DWORD fileKey);
  ~CDownloadJob() override;
  int processFlat(CFlat* flat) override;

  CString fileName;
  // The file being written: the cache file, or the temporary file beside
  // the target path.
  CString localPath;
  // The caller's target path, or empty for a download into the cache.
  CString targetPath;
  DWORD fetchFlags = 0;
  FetchCallback callback = nullptr;
  void* callbackArg = nullptr;
  // The local file is a cache entry.
  BOOL inCache = FALSE;
  // The file's size as the item gives it (for progress).
  DWORD fileSize = 0;
  // Nobody waits for it (a View or an Open from a list): what it shows as
  // it ends, the file or why it failed, waits while the user answers a
  // question.
  BOOL unattended = FALSE;

  // Files in Transit: the download stops at once, its partial file goes,
  // and the user is told it was cancelled.
  void cancelCurrent() override;
  BOOL wasCancelled() const { return cancelled_; }
  // Holds the item whose file comes, and hears if its owner lets go of it.
  void watchItem(CItem* item) { item_.watch(item); }

 protected:
  void onEndOfTransfer() override;
  void onEnd() override;

 private:
  // The server went silent: the transfer is given up as failed.
  static void onStalled(void* job);
  // The path the caller knows the file by.
  const CString& shownPath() const { return targetPath.IsEmpty() ? localPath : targetPath; }
  // The one account of a failed download.
  void reportFailure();
  // Empties the status line of the progress this transfer put there.
  void clearProgress();

  // Null once the job ended: a held job may outlive its connection.
  CClientConnection* client_;
  BOOL quiet_ = FALSE;
  CStallWatch stall_{onStalled, this};
  CTime fileTime_;
  LPARAM viewerArg_;
  DWORD fileKey_;
  BOOL finished_ = FALSE;
  BOOL cancelled_ = FALSE;
  int percentShown_ = -1;
  // Asked only as the transfer ends: a file taken out may still come whole.
  CItemWatch item_;
  BOOL itemGone_ = FALSE;
};
