// The group list of a directory: request 34 with the prefix "~", waited for,
// its group records appended to the caller's list.
#pragma once

#include "platform/mfc/collections.h"
#include "protocol/job.h"

class CClientConnection;

class CGroupListJob : public CWaitJob {
 public:
  // Sends [string "~", byte 255, byte 1, u32 directory] at once; the groups
  // (one reference each) go into list.
  CGroupListJob(CClientConnection* connection, DWORD directoryId, CPtrArray* list);
  int processFlat(CFlat* flat) override;
  BOOL failed() const { return failed_; }

 private:
  CPtrArray* list_;
  BOOL failed_ = FALSE;
};
