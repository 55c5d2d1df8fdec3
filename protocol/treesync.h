// Tree sync: request 31 and its continuation 32 bring the changes to a
// Dorvel's items (new, changed, removed, locked and unlocked items and their
// new-state bits) one by one or in batches, until op 255 ends it.
#pragma once

#include "items/itemref.h"
#include "protocol/job.h"

class CClientConnection;
class CClientSession;

class CTreeSyncJob : public CJob {
 public:
  static constexpr BYTE kEnd = 255;

  // jobId 0 with item: the job starts request 31 itself. window: the item
  // window that asked (its item is reloaded at the end of a batch).
  CTreeSyncJob(CClientConnection* connection, WORD jobId, CItem* item, HWND window);
  // The sync kept by the connection for its special record: no id.
  CTreeSyncJob(CClientConnection* connection, CItem* item);
  ~CTreeSyncJob() override;

  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;
  void itemRemoved(CItem* item) override;
  // Request 32 under this job's id; the window is forgotten.
  BOOL requestMore();
  // The connection lets go of the job it keeps.
  void detachFromConnection() { kept_ = false; }

  CItem* item() const { return item_.get(); }
  HWND window() const { return window_; }
  // The item window that asked: the end of a batch reloads what it shows.
  void setWindow(HWND window) { window_ = window; }

 protected:
  void end();
  void applyChange(CFlat& flat, CItem* entry);
  void applyBatch(CFlat& flat, int count, CItem* entry);
  void removeItems(DWORD a, DWORD b, DWORD c, CItem* entry);
  CClientSession* session() const;

  CClientConnection* client_;
  CItemRef item_;
  HWND window_;
  bool kept_ = false;
};

// The sync of the special record: it takes the Dorvel view's item window at
// its first reply.
class CRecursiveSyncJob : public CTreeSyncJob {
 public:
  using CTreeSyncJob::CTreeSyncJob;
  int processFlat(CFlat* flat) override;
};
