// The postbox: the container of a section's postings (every section's first
// child), and the base of user and group records. It keeps the ids of
// children the server named but did not send.
#pragma once

#include "items/item.h"
#include "items/pendingids.h"

class CDirEntry : public CItem {
 public:
  CDirEntry() = default;

  // The counter word the server sends with a section's postbox.
  WORD counter = 0;

  BOOL isPurgeable() const override { return FALSE; }
  BYTE getKind() const override { return kKindPostbox; }
  BOOL isContainer() const override { return TRUE; }
  BOOL isValidUnder(const CItem* parent) const override;
  BOOL addPendingIds(CFlat& flat, int count) override {
    pending_.addFromFlat(this, flat, count);
    return TRUE;
  }
  void setPendingList(CDWordArray* list) override { pending_.set(list); }
  BOOL fetchPendingChildren(CItemSession* session, BOOL wait, int index, HWND window = nullptr) override {
    return fetchPending(session, wait, index, window);
  }
  CDWordArray* getPendingList() const override { return pending_.get(); }

 protected:
  CPendingIds pending_;
  DWORD further_ = 0;
};
