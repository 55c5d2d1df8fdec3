/*
 * Reads and writes folder records, picks the folder's icon and decides which parents may hold a
 * folder.
 */
#include "items/folderitem.h"

#include "items/rowview.h"
#include "items/username.h"
#include "shell/flat.h"

DWORD CFolderItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  WORD count = flat.getShort();
  BYTE state = flat.getByte();
  // Count and state are read whatever the flags say, since the base's part follows them; they take
  // effect only in a summary. The attributes, subject and text are read in either case.
  if (flags & kRecordSummary) setStateFromWire(count, state);
  DWORD parentId = CPostItem::unflatten(flat, flags, session);
  attributes = flat.getByte();
  flat.getString(subject);
  flat.getString(text);
  return parentId;
}

void CFolderItem::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.markLength();
  flat.putByte(attributes);
  flat.putString(subject);
  flat.putString(text);
  flat.patchLength();
}

CString CFolderItem::getTitle() const { return firstLineOf(text); }

RowIconStrip CFolderItem::getIcon(int& width, int& x, CRowView* view) {
  width = 14;
  x = 28;
  return view && view->altPostingIcons() ? kStripPostingAlt : kStripPosting;
}

BOOL CFolderItem::isValidUnder(const CItem* parent) const {
  return parent && (parent->isContainer() || parent->getKind() == kKindFolder);
}
