#include "items/markentry.h"

#include "shell/flat.h"

DWORD CMarkEntry::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CTrackEntry::unflatten(flat, flags, session);
  targetId = flat.getLong();
  markFlags = flat.getByte();
  option = flat.getByte();
  flat.getString(title);
  flat.getString(text1);
  sectionId = flat.getLong();
  targetKind = flat.getByte();
  // Any level the server gives is shown as level 2.
  if (markFlags & 0x0C) markFlags = BYTE((markFlags & ~0x0C) | 0x08);
  if ((markFlags & kTargetDeleted) || title.IsEmpty()) title = itemString(96, "(marked item was deleted)");
  if (markFlags & kMarkNew) setNew();
  setDisplayFlags(markFlags & 0x0C);
  setSlots(kSlotContent | kSlotRequested);
  return parentId;
}

void CMarkEntry::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.putLong(targetId);
  flat.putByte(markFlags);
  flat.putByte(option);
}
