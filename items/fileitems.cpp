/*
 * Moves files, documents and their revisions between objects and server records, and derives row
 * titles, texts and icons from the fields. Each unflatten here has its base read the shared part
 * and returns the parent id the base found. Reads follow the record's order, so a field that isn't
 * wanted must still be read. A document holds a counted reference to the user who locked it, and
 * setLockHolder is where that pointer changes.
 */
#include "items/fileitems.h"

#include "items/itemsession.h"
#include "items/rowview.h"
#include "items/user.h"
#include "items/username.h"
#include "shell/flat.h"

// Stops after the file time. The number and text that writeBlock puts next mean something
// different for each kind, so the derived classes read them.
DWORD CFileItemBase::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CFileHolderItem::unflatten(flat, flags, session);
  fileSize = flat.getLong();
  flat.getTime(fileTime);
  return parentId;
}

void CFileItemBase::flatten(CFlat& flat) const { writeBlock(flat, 0, CString()); }

void CFileItemBase::writeBlock(CFlat& flat, WORD value, const CString& text) const {
  CItem::flatten(flat);
  flat.markLength();
  flat.putLong(fileSize);
  flat.putTime(fileTime);
  flat.putShort(value);
  flat.putString(text);
  flat.patchLength();
}

DWORD CFileItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CFileItemBase::unflatten(flat, flags, session);
  flat.getShort();
  flat.getString(fileName);
  return parentId;
}

RowIconStrip CFileItem::getIcon(int& width, int& x, CRowView*) {
  width = 14;
  x = 0;
  return kStripFile;
}

DWORD CRevisionItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CFileItemBase::unflatten(flat, flags, session);
  // Read only to get past it to the comment; the value is overwritten below.
  revision = flat.getShort();
  flat.getString(comment);
  revision = flat.getShort();  // the second number is the one that counts
  return parentId;
}

// isNode is asked before the cast because an item link can hold a code such as kLinkNotLoaded,
// which must not be dereferenced.
CDocumentItem* CRevisionItem::document() const {
  CItem* parent = getParent();
  return isNode(parent) ? dynamic_cast<CDocumentItem*>(parent) : nullptr;
}

BOOL CRevisionItem::isCurrentRevision() const {
  CDocumentItem* doc = document();
  return doc && doc->currentRevisionId == getId();
}

// The number is spliced in rather than passed through Format, so other percent signs in the
// looked-up string stay plain text. For current revision 3, "%u" is found at 1, giving "v" + "3" +
// " (Current)". A string without "%u" is used as it stands.
CString CRevisionItem::getSubject() const {
  CString format = isCurrentRevision() ? itemString(22, "v%u (Current)") : itemString(21, "v%u");
  CString n;
  n.Format("%u", unsigned(revision));
  int at = format.Find("%u");
  CString s = at < 0 ? format : format.Left(at) + n + format.Mid(at + 2);
  return s.Left(128);
}

CString CRevisionItem::getText() const {
  // Only a first revision (or number 0) without a comment reads "Created."; a later one without a
  // comment gives an empty text.
  if (revision > 1 || !comment.IsEmpty()) return comment;
  return itemString(24, "Created.");
}

CString CRevisionItem::getTitle() const { return firstLineOf(getText()); }

CString CRevisionItem::getFileName() const {
  CDocumentItem* doc = document();
  return doc ? doc->fileName : CString();
}

CString CRevisionItem::getLabel() const { return getFileName() + " " + getSubject(); }

RowIconStrip CRevisionItem::getIcon(int& width, int& x, CRowView*) {
  width = 14;
  x = isCurrentRevision() ? 14 : 28;
  return kStripDocument;
}

// The base is default-constructed, so whatever isn't assigned here, such as localPath and
// revisionCount, starts fresh. currentRevisionId is copied, so getFileId still names the
// original's file.
CDocumentItem::CDocumentItem(const CDocumentItem& other) : CFileHolderItem() {
  setId(other.getId());
  posted_ = other.posted_;
  fileTime = other.fileTime;
  fileSize = other.fileSize;
  currentRevisionId = other.currentRevisionId;
  revisionTime = other.revisionTime;
  version = other.version;
  attributes = other.attributes;
  further = other.further;
  fileName = other.fileName;
  setFirstChild(linkCode(kLinkNotLoaded));
}

// Gives back the reference on the lock holder. After dropUserRefs the holder is already null and
// the call returns at once, so nothing is released twice.
CDocumentItem::~CDocumentItem() { setLockHolder(nullptr); }

void CDocumentItem::dropUserRefs() {
  setLockHolder(nullptr);
  CFileHolderItem::dropUserRefs();
}

// Setting the same user again changes no count. Otherwise the new holder is stored and referenced
// before the old one is released.
void CDocumentItem::setLockHolder(CUser* user) {
  if (user == lockHolder_) return;
  CUser* old = lockHolder_;
  lockHolder_ = user;
  if (user) addRef(user);
  releaseUser(old);
}

BOOL CDocumentItem::isLockedByMe(CItemSession* session) const {
  // The test of lockHolder_ keeps an unlocked document from matching a session whose current user
  // is null.
  return lockHolder_ && session && session->currentUser() == lockHolder_;
}

DWORD CDocumentItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  WORD count = flat.getShort();
  BYTE state = flat.getByte();
  // Count and state are always in the record and were read above; the flags decide only whether
  // they are applied.
  if ((flags & kRecordSummary) && !(flags & kRecordSkipState)) setStateFromWire(count, state);
  DWORD parentId = CFileHolderItem::unflatten(flat, flags, session);
  DWORD holderId = 0;
  if (flags & kRecordSummary) {
    currentRevisionId = flat.getLong();
    flat.getTime(revisionTime);
    holderId = flat.getLong();
    version = flat.getShort();
    attributes = flat.getShort();
    flat.getString(fileName);
  }
  // The description lies between the two groups of summary fields, which is why the summary is
  // read in two parts. Without kRecordDetails the old description stays.
  if (flags & kRecordDetails) flat.getString(description);
  if (flags & kRecordSummary) {
    fileSize = flat.getLong();
    flat.getTime(fileTime);
    further = flat.getLong();
    // Only a cached user: a holder the session has not met reads as unlocked.
    CItem* holder = holderId && session ? session->findCachedItem(holderId) : nullptr;
    // The kind is checked before the static_cast, as the id could name another sort of item. A
    // null result also clears a holder left from an earlier record.
    setLockHolder(holder && holder->getKind() == kKindUser ? static_cast<CUser*>(holder) : nullptr);
  }
  return parentId;
}

void CDocumentItem::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.markLength();
  flat.putShort(attributes);
  flat.putString(fileName);
  flat.putString(description);
  flat.patchLength();
  // A second block follows for the file itself, laid out as writeBlock does it, with number 0 and
  // an empty text.
  flat.putByte(kKindRevision);
  flat.markLength();
  flat.putLong(fileSize);
  flat.putTime(fileTime);
  flat.putShort(0);
  flat.putString(CString());
  flat.patchLength();
}

CString CDocumentItem::getTitle() const {
  CString title = ": " + fileName;
  if (!description.IsEmpty()) title += " - " + description;
  return title;
}

// Without a view there is no session to compare with, so the user's own lock shows the icon at 84,
// like anybody else's.
RowIconStrip CDocumentItem::getIcon(int& width, int& x, CRowView* view) {
  width = 14;
  if (!isLocked())
    x = 70;
  else
    x = isLockedByMe(view ? view->itemSession() : nullptr) ? 98 : 84;
  return kStripDocument;
}

void CDocumentItem::authorText(CString& text) const {
  // The lock holder stands where a posting's author does, set off from the
  // description the same way.
  text = lockHolder_ ? lockHolder_->displayName() : CString();
  CPostItem::authorText(text);
}

void CDocumentItem::rememberLocalPath(CItemSession* session) {
  if (session) session->writeLocalPathMapping(this, localPath);
}
