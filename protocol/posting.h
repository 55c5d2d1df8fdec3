// Posting new items: request 3 (70 for a user record, whose record goes
// out only after the server's nonce) and the job that takes the server's
// answer: the new id and time, the filing of the item in the session's
// outline, and the upload of its files.
#pragma once

#include <vector>

#include "items/itemref.h"
#include "protocol/job.h"

class CClientConnection;
class CFileHolderItem;
class CPtrArray;

// Post flag bit: the item is posted anonymously.
constexpr WORD kPostAnonymous = 0x0001;
// The job's parent id when the new item is not to be filed in the outline.
constexpr DWORD kNotFiled = 0xFFFFFFFF;
// The mark target of a post that marks nothing.
constexpr DWORD kNoMarkTarget = 0xFFFFFFFF;

// Starts the upload of an accepted item's files under a new job: the status
// byte (or none) and the upload options go to the upload job, which also
// takes the files' ids from them. The file-transfer code installs it; TRUE
// when the upload began.
typedef BOOL (*PostUploadStarter)(CClientConnection* connection, const std::vector<CFileHolderItem*>& files,
                                  BYTE* status, int uploadOptions, int uploadMode);
void setPostUploadStarter(PostUploadStarter starter);

// Releases the users of a participant list and deletes it.
void releaseParticipants(CPtrArray* list);

class CPostJob : public CWaitJob {
 public:
  // The request flat is begun with the opcode (3 or 70). position: the item
  // after or under which the new item is filed, or a link code 1 to 4 (then
  // nothing is filed). Takes the new item and the participant list (users,
  // released with the list).
  CPostJob(CClientConnection* connection, int opcode, CItem* position, CItem* newItem, DWORD parentId,
           CPtrArray* participants, BYTE* status, int uploadOptions, DWORD markTarget, DWORD ownerParentId);
  ~CPostJob() override;

  int processFlat(CFlat* flat) override;
  // Ended without an answer (aborted, timed out, a job error): undone as a
  // refusal is.
  void done(CFlat* flat) override;
  // The child counts raised from this item up for the post: lowered again
  // when the post is refused or never answered.
  void setCountedFrom(CItem* item) { counted_.assignPtr(item); }
  // The position item left the session: the new item will not be filed.
  void itemRemoved(CItem* item) override;
  // The post left a requested marker after its position (at the top level)
  // that its end must clear when it is not filed.
  void setOwnsMarker() { ownsMarker_ = TRUE; }

  // Request 70: the first reply is the server's nonce, answered by the
  // second flat with the key-change block made from the password (moved
  // here, the caller's copy wiped).
  void expectNonce(CString& password);
  CFlat& secondFlat() { return second_; }
  // The users the new item goes to as an FYI once accepted (taken).
  void takeParticipants(CPtrArray* list) {
    releaseParticipants(participants_);
    participants_ = list;
  }

  DWORD parentId() const { return parentId_; }
  CItem* newItem() const { return item_; }

 private:
  void refused(CFlat* flat);
  // Lowers the raised counts and ends the requested marker the post left.
  void undoLocalChanges();
  // Reads the ids of the files that follow the post and hands the files to
  // the upload.
  void startUploads(CFlat* flat);
  void fileNewItem();
  void finish(BYTE status, BOOL succeeded);

  CClientConnection* client_;
  BOOL awaitingNonce_ = FALSE;
  CFlat second_{1024, 1024};
  CString password_;
  CItemRef position_;
  CItem* item_;
  DWORD parentId_;
  CPtrArray* participants_;
  BYTE* status_;
  int uploadOptions_;
  DWORD markTarget_;
  DWORD ownerParentId_;
  CItemRef counted_;
  BOOL answered_ = FALSE;
  BOOL ownsMarker_ = FALSE;
};
