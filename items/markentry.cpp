/*
 * Reads marks from server records, writes them out in a shorter form, and supplies the text and
 * filter bits of their rows. Level and flags share markFlags, with the level in bits 2 and 3.
 * Filtering, searching and deleting run down through the filed entries, which may themselves be
 * marks.
 */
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
  // Uses the level as rewritten above: 0x2C has become 0x28, so 0x08 goes in; a placeholder passes
  // 0.
  setDisplayFlags(markFlags & 0x0C);
  setSlots(kSlotContent | kSlotRequested);
  return parentId;
}

// Writes only the target, flags and option after the item's own fields; title, text and section
// are left out, so this is not the layout unflatten reads.
void CMarkEntry::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.putLong(targetId);
  flat.putByte(markFlags);
  flat.putByte(option);
}

CMarkEntry::CMarkEntry(CItem* item) : CTrackEntry(item) {
  if (!item) return;
  targetId = item->getId();
  targetKind = item->getKind();
  if (item->isNew()) setNew();
}

CMarkEntry::~CMarkEntry() {
  for (CTrackEntry* e : filed) delete e;
}

void CMarkEntry::setMarkLevel(int level) {
  markFlags = BYTE((markFlags & ~0x0C) | ((level & 3) << 2));
  setMarkBits(level);
}

// The mark's own bit is in the result even with newOnly; a filed entry then adds its bits only
// when it is new. A new entry below makes the mark count as new.
int CMarkEntry::filterBits(BOOL& newOut, int newOnly) const {
  newOut = hasState(kStateNew | kStateOpened);
  int bits = levelBit(level());
  for (CTrackEntry* e : filed) {
    BOOL eNew = FALSE;
    const int b = e->filterBits(eNew, newOnly);
    if (!newOnly || eNew) {
      bits |= b;
      if (eNew) newOut = TRUE;
    }
  }
  return bits;
}

CTrackEntry* CMarkEntry::findByTarget(DWORD id, void* holder) {
  if (targetId == id) return this;
  for (CTrackEntry* e : filed) {
    if (CTrackEntry* hit = e->findByTarget(id, holder)) {
      // The innermost mark fills holder first as the search returns, and outer marks find it set.
      auto** h = static_cast<CMarkEntry**>(holder);
      if (h && !*h) *h = this;
      return hit;
    }
  }
  return nullptr;
}

namespace {

// A section path may start with a marker of where it is.
CString withoutMarker(const CString& name, BOOL alsoFF) {
  if (name.IsEmpty()) return name;
  const BYTE first = BYTE(name[0]);
  return first == 0x01 || first == 0x02 || (alsoFF && first == 0xFF) ? name.Mid(1) : name;
}

}  // namespace

CString CMarkEntry::getTitle() const { return itemString(130, "Mark") + " " + title; }

CString CMarkEntry::getSubject() const { return targetKind == kKindSection ? withoutMarker(text1, TRUE) : title; }

CString CMarkEntry::getText() const {
  if (targetKind == kKindSection) return title;
  return " in " + withoutMarker(text1, FALSE);
}

CWebMarkEntry::CWebMarkEntry(const CString& address, const CString& name, const CTime& time) : url(address) {
  text1 = name;
  targetKind = 4;
  setPostedTime(time);
  setMarkLevel(3);
}
