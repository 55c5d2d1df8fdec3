// A folder: a thread root that holds documents and other folders.
#pragma once

#include "items/pendingids.h"
#include "items/postitem.h"

// Keeps a folder's fields and answers the general item questions from them. The ids of children
// still to be fetched are kept apart in pending_, which addPendingIds and setPendingList fill and
// getPendingList hands out.
class CFolderItem : public CPostItem {
 public:
  BYTE getKind() const override { return kKindFolder; }
  BOOL isThreadRoot() const override { return TRUE; }
  // The count is stored as given and is independent of the ids in pending_.
  void setChildCount(WORD count) override { childCount = count; }
  BOOL getChildCount(WORD& count) const override {
    count = childCount;
    return TRUE;
  }
  BOOL getChildCount2(WORD& count) const override { return getChildCount(count); }
  void flatten(CFlat& flat) const override;
  DWORD unflatten(CFlat& flat, WORD flags, CItemSession* session) override;
  CString getTitle() const override;
  RowIconStrip getIcon(int& width, int& x, CRowView* view) override;
  BOOL isValidUnder(const CItem* parent) const override;
  // Takes the ids from the flat at its current position, with this folder passed as their owner
  // item. The answer is TRUE whatever the count.
  BOOL addPendingIds(CFlat& flat, int count) override {
    pending_.addFromFlat(this, flat, count);
    return TRUE;
  }
  void setPendingList(CDWordArray* list) override { pending_.set(list); }
  // Passes everything on to fetchPending unchanged.
  BOOL fetchPendingSiblings(CItemSession* session, BOOL wait, int index, HWND window = nullptr) override {
    return fetchPending(session, wait, index, window);
  }
  CDWordArray* getPendingList() const override { return pending_.get(); }
  CString getLabel() const override { return subject; }
  // Folders show no author.
  void authorText(CString& text) const override { text.Empty(); }
  CString getText() const override { return text; }
  CString getSubject() const override { return subject; }

  BYTE attributes = 0;
  CString subject;
  CString text;
  WORD childCount = 0;

 private:
  CPendingIds pending_;
};
