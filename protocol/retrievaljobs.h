// The jobs that fill the session's item tree from server replies: a stream
// of item records for children, siblings and fetches by id (CRcvItemsJob),
// the records of dynamic updates (CGetItemsJob), one item's full record
// (CRcvLongJob) and the fetch of ids the server named without records.
#pragma once

#include <deque>
#include <utility>
#include <vector>

#include "items/itemref.h"
#include "items/pendingfetch.h"
#include "protocol/job.h"
#include "shell/flat.h"

class CClientConnection;
class CClientSession;

// Reply flags of an item record stream.
enum : WORD {
  kStreamMoreChildren = 0x0020,
  kStreamMoreSiblings = 0x0040,
  kStreamMore = 0x00E0,
  kStreamSiblingsComplete = 0x0100,
  kStreamChildrenComplete = 0x0200,
  kStreamEnds = 0x0300,
  kStreamDirEntryDown = 0x0400,
  kStreamDirEntryNext = 0x0800,
  kStreamHasChildren = 0x1000,
  kStreamHasSiblings = 0x2000,
  kStreamSpecial = 0x4000,
  kStreamPendingIds = 0x8000,
  kStreamPostbox = 0x0010,
};

// A pending-id flat: its flags carry kStreamPendingIds and the number of
// u32 ids that follow, and nothing else does. A count the flat cannot hold,
// or bytes past its ids (a record under such flags, which would be dropped
// unread), are incorrect data.
constexpr WORD kPendingCountMask = 0x7FFF;
inline bool pendingIdsFit(CFlat& flat, WORD flags) {
  return flat.bytesLeft() == 4 * DWORD(flags & kPendingCountMask);
}

class CRcvItemsJob : public CWaitJob {
 public:
  // jobId 0: the job starts its own request with the opcode (2, 9, 10, 41);
  // item: the item the request is about, or null for the tree's root.
  CRcvItemsJob(CClientConnection* connection, WORD jobId, int opcode, CItem* item);
  ~CRcvItemsJob() override;

  int processFlat(CFlat* flat) override;
  void itemRemoved(CItem* item) override;
  // A job error from the server: its cause is shown unless the connection
  // is quiet; the job ends.
  void done(CFlat* flat) override;

  // ORed into the flags of every record (0x0004: users go to the cache).
  void setAccumulatedFlags(WORD flags) { accumulated_ = flags; }
  // The records are the tree's root items (logon, reload after a switch):
  // a stream that ends without one leaves the session without a tree.
  void setForRoot(BOOL forRoot) { forRoot_ = forRoot; }
  CItem* currentItem() const { return current_.get(); }
  CClientConnection* client() const { return client_; }
  // The link (an item's first child or next sibling) the records fill.
  BOOL fillsLink(CItem* const* link) const;

 protected:
  // One record flat, read under the hold processFlat took: a record's
  // author fetch runs a loop in which the job may end or be deleted, after
  // which the hold says so and nothing more is read.
  void handleFlat(CFlat* flat, const CJobHold& hold);
  virtual void endOfJob(WORD flags);
  virtual void finishReadState(CItem* item);
  virtual void addChildCount(CItem* node);
  CClientSession* session() const;
  // Shown or posted message; ends the job, closing the session when asked.
  void fail(UINT messageId, bool closeSession, bool postIt, const CJobHold& hold);

  WORD accumulated_ = 0;
  CItemRef current_;
  CItemRef requested_;
  CClientConnection* client_;
  BOOL forRoot_ = FALSE;

 private:
  // Links a new node where the stream puts it; reused when the postbox the
  // section already holds stands for it (the node is then deleted). FALSE
  // when it could not be linked (the node is gone, the job failed).
  bool link(CItem*& node, bool& reused, DWORD parentId, const CJobHold& hold);
  BOOL isQuiet() const;
  // Sets the links the fetch was asked for and has not filled to value:
  // the items and whether each was its next-sibling link.
  std::vector<std::pair<CItemRef, bool>> giveBackLinks(uintptr_t value);

  bool busy_ = false;
  // Replies that arrived while a record was being read (its author fetch
  // runs a nested loop): they are read in order afterwards.
  std::deque<std::vector<BYTE>> deferred_;
};

class CGetItemsJob : public CWaitJob {
 public:
  CGetItemsJob(CClientConnection* connection, CItem* held);
  int processFlat(CFlat* flat) override;
  void itemRemoved(CItem* item) override;

 private:
  CClientConnection* client_;
  CItemRef held_;
};

class CRcvLongJob : public CJob {
 public:
  // status: set to 1 on success and 2 on failure (may be null).
  CRcvLongJob(CClientConnection* connection, WORD jobId, CItem* item, int* status);
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;
  void itemRemoved(CItem* item) override;
  CItem* item() const { return item_.get(); }

 private:
  void failed();
  // The server has no item of this kind under the id: the fetch fails, the
  // user hears of it unless quiet, and the job ends.
  void notLocated();
  // A flat after the first of a group's reply: the next run of its members.
  BOOL joinRun(CFlat* flat, WORD flags);
  // The record is read whole: the item is loaded, the waits end, the job goes.
  int loaded(CClientConnection* c, CItem* item, WORD flags);
  CClientConnection* client_;
  int* status_;
  CItemRef item_;
  // The group's member list comes in runs, one whole record each; the item
  // is not loaded until the last has come.
  BOOL joining_ = FALSE;
};

// Request 2 for ids an item holds pending; the replies link each record
// after the one before.
class CPendingFetchJob : public CJob {
 public:
  CPendingFetchJob(CClientConnection* connection, CItem* requester, int index);
  ~CPendingFetchJob() override;
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;
  CItem* requester() const { return requester_.get(); }

 private:
  CClientConnection* client_;
  CPendingFetch fetch_;
  CItemRef requester_;
  bool finished_ = false;
};
