// The ids of children (postboxes, users, groups) or following siblings
// (folders, subjects, bulletins) that the server named but did not send.
#pragma once

#include "platform/mfc/collections.h"

class CFlat;
class CItem;

// At most this many ids go in one fetch.
constexpr int kPendingBatch = 24;

// Appends ids to the item's list (made when missing), skipping an id that
// the list already held when it ended with an id at least as large.
void mergePendingIds(CItem* item, const DWORD* ids, int count);

// The list a kind keeps: owned, null while empty.
class CPendingIds {
 public:
  CPendingIds() = default;
  ~CPendingIds() { delete list_; }
  CPendingIds(const CPendingIds&) = delete;
  CPendingIds& operator=(const CPendingIds&) = delete;

  CDWordArray* get() const { return list_; }
  // Replaces the pointer; the old list is not deleted (it was handed on).
  void set(CDWordArray* list) { list_ = list; }
  // count <= 0 deletes the list; else count u32 ids from the flat are merged.
  void addFromFlat(CItem* owner, CFlat& flat, int count);

 private:
  CDWordArray* list_ = nullptr;
};
