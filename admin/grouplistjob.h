// The group list of a directory: request 34 with the prefix "~", waited for,
// its group records appended to the caller's list.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/ui/winuser.h"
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

// Fills a sorted list box with the groups' names and puts the groups in the
// order of its rows, so that a row's index names its group: the list sorts
// by its own rules, which need not be the server's. A group whose row
// could not be made is released.
void fillSortedGroupList(HWND list, CPtrArray& groups);
