#include "items/groupitem.h"

#include "shell/flat.h"

DWORD CGroupItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CItem::unflatten(flat, flags, session);
  // Details without the summary carry no member count: no member list.
  if (flags & kRecordSummary) {
    WORD count = flat.getShort();
    flat.getString(name);
    members.SetSize(0);
    if (flags & kRecordDetails) {
      // A list cut short leaves the flat exhausted, so the record reads as
      // cut rather than as a smaller group.
      for (int i = 0; i < count; ++i) {
        const DWORD id = flat.getLong();
        if (flat.isExhausted()) break;
        members.Add(id);
      }
      flat.getString(description);
    }
  }
  if (getId() == 2) name = "Everyone";
  return parentId;
}

void CGroupItem::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.markLength();
  flat.putShort(WORD(members.GetSize()));
  flat.putString(name);
  for (int i = 0; i < members.GetSize(); ++i) flat.putLong(members[i]);
  flat.putString(description);
  flat.patchLength();
}

RowIconStrip CGroupItem::getIcon(int& width, int& x, CRowView*) {
  width = 14;
  x = 0;
  return kStripGroup;
}
