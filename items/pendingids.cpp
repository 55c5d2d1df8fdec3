#include "items/pendingids.h"

#include <vector>

#include "items/item.h"
#include "shell/flat.h"

void mergePendingIds(CItem* item, const DWORD* ids, int count) {
  if (!item || count <= 0) return;
  CDWordArray* list = item->getPendingList();
  if (!list) {
    list = new CDWordArray;
    item->setPendingList(list);
    if (item->getPendingList() != list) {  // a kind that keeps no list
      delete list;
      return;
    }
  }
  const int before = list->GetSize();
  const DWORD last = before ? (*list)[before - 1] : 0;
  for (int i = 0; i < count; ++i) {
    DWORD id = ids[i];
    bool known = false;
    if (before && last >= id)
      for (int k = before - 1; k >= 0 && !known; --k) known = (*list)[k] == id;
    if (!known) list->Add(id);
  }
}

void CPendingIds::addFromFlat(CItem* owner, CFlat& flat, int count) {
  if (count <= 0) {
    delete list_;
    list_ = nullptr;
    return;
  }
  std::vector<DWORD> ids;
  ids.reserve(size_t(count));
  // A count larger than the flat stops where the data ends.
  for (int i = 0; i < count && flat.bytesLeft() >= 4; ++i) ids.push_back(flat.getLong());
  if (!list_) list_ = new CDWordArray;
  mergePendingIds(owner, ids.data(), int(ids.size()));
}
