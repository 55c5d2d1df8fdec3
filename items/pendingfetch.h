// The reply side of a fetch of pending ids: each reply flat holds one child
// record, linked after the item linked last; when the fetch ends the ids not
// fetched move on to that item. The protocol's job wraps this.
#pragma once

#include "items/itemref.h"

class CFlat;
class CItemSession;

class CPendingFetch {
 public:
  // requester: the item whose list is fetched (held for the fetch's life);
  // index: -1 for a batch from the front, else the one id fetched.
  CPendingFetch(CItem* requester, int index) : last_(requester), requester_(requester), index_(index) {}

  // One reply: TRUE when the fetch is done.
  BOOL processFlat(CFlat& flat, CItemSession* session);
  // The fetch ended (done or aborted).
  void finish(CItemSession* session);

  CItem* lastLinked() const { return last_.get(); }

 private:
  CItemRef last_;
  CItemRef requester_;
  int index_;
};

// Reads one listed child record (u16 reply flags first) and links it after
// the handle's item, which then moves to it. TRUE when the reply ends.
BOOL applyChildRecord(CItemRef& after, CFlat& flat, CItemSession* session);
