// Sending the local files of an item the server just accepted (a new
// document, a new revision, a message's attachments): one job per post,
// one file after another under the job's id, each in 4096-byte blocks
// answered by the server (request 13: u32 file id, u16 option). A file
// that cannot be opened is reported and the next one goes; the job ends
// with its queue. The Files in Transit window lists its files and may
// cancel the one being sent or take a waiting one out.
#pragma once

#include <deque>
#include <vector>

#include "platform/mfc/cstring.h"
#include "protocol/transfers.h"
#include "protocol/transferstatus.h"

class CClientConnection;
class CFileHolderItem;

constexpr int kUploadRequest = 13;
// Files of this size or more do not fit the block count of the protocol.
constexpr DWORD kMaxUploadSize = 0xFFFE001;

class CUploadJob : public CFileSendJob, public CTransferOwner {
 public:
  // What becomes of a local file once it is on the server.
  enum AfterUpload { kAfterNone = 0, kAfterReadOnly = 1, kAfterDelete = 2, kAfterNothing = 3 };
  struct Record {
    DWORD key;  // names the record for the Files in Transit window
    CString path;
    DWORD fileId;
    DWORD size;
  };

  // The caller's byte when a file did not go whole.
  static constexpr BYTE kUploadFailed = 255;

  // status: the caller's byte (or null): 1 after a cancel, 0 at the end
  // when every file went, kUploadFailed when one did not.
  CUploadJob(CClientConnection* connection, WORD jobId, int afterUpload, BYTE* status);
  ~CUploadJob() override;

  // Queues the item's local file; a file too large is refused with its
  // message (FALSE) and the others still go.
  BOOL queueFile(CFileHolderItem* item);
  // Starts the first queued file that opens (those that do not are
  // reported and dropped). FALSE when the job has ended: the queue ran out
  // or the request could not go.
  BOOL startNextFile();
  int processFlat(CFlat* flat) override;
  // The server's error for the job (its status is reported), or an abort.
  void done(CFlat* flat) override;

  // Files in Transit: the file being sent stops. With nothing queued behind
  // it the job ends at once; otherwise at the next reply, so that a reply
  // already on its way is not taken for one about the next file.
  void cancelCurrent() override;
  BOOL dropWaiting(DWORD recordKey) override;

  const std::deque<Record>& queue() const { return queue_; }
  BOOL holdsStatus(const BYTE* status) const { return status_ && status_ == status; }
  void forgetStatus() { status_ = nullptr; }
  int percentShown() const { return percentShown_; }
  // Lists its files in Files in Transit.
  void listRows() { showRows(lastBlock_); }

 protected:
  void onEnd() override;

 private:
  // Ends the job after a failure; unless the connection is quiet, the user
  // hears the server's cause (serverError), or that the item is on the
  // server without the whole file. A send the connection refused is the
  // line going: the session's end tells of the files that did not go.
  void fail(CFlat* serverError);
  void lineGoing();
  // Sends the cancel of the current file; FALSE when the job ended meanwhile.
  BOOL cancelFile();
  void finishFirst();
  void onProgress(DWORD block);
  void showRows(DWORD block);
  // The server never acknowledged: the upload fails.
  static void onStalled(void* job);

  // Null once the job ended: a held job may outlive its connection.
  CClientConnection* client_;
  BOOL quiet_ = FALSE;
  std::deque<Record> queue_;
  int afterUpload_;
  BYTE* status_;
  CString currentPath_;
  DWORD blocks_ = 0;
  int percentShown_ = -1;
  BOOL cancel_ = FALSE;
  BOOL failed_ = FALSE;
  DWORD lastBlock_ = 0;
  CStallWatch stall_{onStalled, this};
};

// The post's upload starter (setPostUploadStarter): one job for the files;
// uploadMode, when set, is the after-upload action, else uploadOptions is.
BOOL startPostUploads(CClientConnection* connection, const std::vector<CFileHolderItem*>& files, BYTE* status,
                      int uploadOptions, int uploadMode);

// A quiet post hands its status byte to the upload of its files: TRUE
// while an upload still holds the byte; the release makes it let go (its
// owner stops waiting and the byte goes).
BOOL uploadHoldsStatus(const BYTE* status);
void releaseUploadStatus(const BYTE* status);

// Files in Transit, just opened, lists the uploads under way.
void listLiveUploads();

