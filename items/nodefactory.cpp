/*
 * Turns one server record into an item: a kind byte picks the class, and the item's own unflatten
 * reads the rest. createNodeFromRecord checks the kind, looks ahead where the class or the cache
 * depends on the record's contents, then reads the fields. A null return is not always a failure:
 * user records may go to the session's cache instead, and result tells the cases apart.
 * invalidDataText words the message for bad data.
 */
#include "items/nodefactory.h"

#include "items/direntry.h"
#include "items/fileitems.h"
#include "items/folderitem.h"
#include "items/fyiitem.h"
#include "items/groupitem.h"
#include "items/itemsession.h"
#include "items/markentry.h"
#include "items/replyitem.h"
#include "items/sectionitem.h"
#include "items/user.h"
#include "shell/flat.h"

// Holds the same kinds as createItemForKind; createNodeFromRecord uses the new item without
// testing for null, so a kind must be added to both.
BOOL isValidRecordKind(BYTE kind) {
  switch (kind) {
    case kKindFile:
    case kKindPostbox:
    case kKindSection:
    case kKindBulletin:
    case kKindMark:
    case kKindFyi:
    case kKindFolder:
    case kKindDocument:
    case kKindReply:
    case kKindUser:
    case kKindGroup:
    case kKindSubject:
    case kKindRevision:
      return TRUE;
    default:
      return FALSE;
  }
}

CItem* createItemForKind(BYTE kind, BOOL participants) {
  switch (kind) {
    case kKindFile: return new CFileItem;
    case kKindPostbox: return new CDirEntry;
    case kKindSection: return new CSectionItem;
    case kKindBulletin: return new CBulletinItem;
    case kKindMark: return new CMarkEntry;
    case kKindFyi: return new CFyiItem;
    case kKindFolder: return new CFolderItem;
    case kKindDocument: return new CDocumentItem;
    case kKindReply: return new CReplyItem;
    case kKindUser: return new CUser;
    case kKindGroup: return new CGroupItem;
    case kKindSubject: return participants ? new CParticipantSubjectItem : new CSubjectItem;
    case kKindRevision: return new CRevisionItem;
    default: return nullptr;
  }
}

namespace {
DWORD peekLong(const CFlat& flat, DWORD offset) {
  DWORD v = 0;
  // The lowest byte comes first: the bytes 78 56 34 12 (hexadecimal) give 0x12345678.
  for (int i = 3; i >= 0; --i) v = (v << 8) | *flat.peekAt(offset + DWORD(i));
  return v;
}

CItem* fail(CItem* item, CRecordResult* result, CRecordResult why) {
  delete item;
  if (result) *result = why;
  return nullptr;
}
}  // namespace

CItem* createNodeFromRecord(CFlat& flat, WORD flags, CItemSession* session, DWORD* parentId,
                            CRecordResult* result) {
  DWORD parentDummy = 0;
  if (!parentId) parentId = &parentDummy;
  *parentId = 0;
  // Only exhaustion that begins within this record counts as truncation, so the state on entry is
  // kept.
  const BOOL wasExhausted = flat.isExhausted();
  const BYTE kind = flat.getByte();
  if (!isValidRecordKind(kind) || (!wasExhausted && flat.isExhausted()))
    return fail(nullptr, result, flat.isExhausted() && !wasExhausted ? kRecordTruncated : kRecordInvalidKind);

  if (kind == kKindUser && (flags & kRecordRefreshUser) && session) {
    // Refresh the cached user of that id: no item goes to the caller.
    CItem* cached = session->findCachedItem(peekLong(flat, 0));
    // Refreshing the cached object in place keeps pointers to it valid; without one, a new user is
    // read and cached below.
    if (cached && cached->getKind() == kKindUser) {
      *parentId = cached->unflatten(flat, flags, session);
      if (result) *result = kRecordConsumed;
      return nullptr;
    }
    auto* user = new CUser;
    *parentId = user->unflatten(flat, flags, session);
    if (!wasExhausted && flat.isExhausted()) return fail(user, result, kRecordTruncated);
    session->cacheItem(user);
    if (result) *result = kRecordConsumed;
    return nullptr;
  }

  BOOL participants = FALSE;
  // The class must be chosen before unflatten runs, so the number seven bytes past the kind is
  // read ahead.
  if (kind == kKindSubject && session) participants = session->subjectHasParticipants(peekLong(flat, 7));
  CItem* item = createItemForKind(kind, participants);
  *parentId = item->unflatten(flat, flags, session);
  if (!wasExhausted && flat.isExhausted()) return fail(item, result, kRecordTruncated);

  if (kind == kKindUser && session && !session->currentUser()) {
    // The first user record of a session is the logged-on user.
    session->cacheItem(item);
    session->setCurrentUser(static_cast<CUser*>(item));
    if (result) *result = kRecordConsumed;
    return nullptr;
  }

  // Only now, with the record complete, may the author lookup wait.
  if (DWORD authorId = item->pendingAuthorId()) {
    // The session may start closing during the fetch, so that is tested after it; the item is then
    // deleted.
    if (!session || !session->fetchUser(authorId) || session->isClosing())
      return fail(item, result, kRecordSessionClosed);
    CItem* found = session->findCachedItem(authorId);
    // An id that finds no cached user leaves the author unset here, yet the pending mark is
    // cleared and the item still returned.
    if (found && found->getKind() == kKindUser) item->setAuthor(static_cast<CUser*>(found));
    item->clearPendingAuthor();
  }

  if (session && session->isUnreadId(item->getId())) item->setUnread();
  if (result) *result = kRecordItem;
  return item;
}

CString invalidDataText(const CFlat& flat) {
  CString format = itemString(
      1099, "The client has received invalid data; the session has been closed.  Diagnostic info: %lx %lx");
  DWORD a = 0, b = 0;
  const bool enough = flat.getSize() >= 8;
  if (enough) {
    const BYTE* p = flat.getBuffer();
    a = DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
    b = DWORD(p[4]) | DWORD(p[5]) << 8 | DWORD(p[6]) << 16 | DWORD(p[7]) << 24;
  }
  // The table's text takes two hexadecimal numbers.
  CString text;
  CString hexA, hexB;
  hexA.Format("%lx", static_cast<unsigned long>(a));
  hexB.Format("%lx", static_cast<unsigned long>(b));
  int at = format.Find("%lx");
  text = at < 0 ? format : format.Left(at) + hexA + format.Mid(at + 3);
  // This finds the second placeholder, as the digits put in for the first cannot contain one. A
  // text with a single placeholder shows only the first number.
  at = text.Find("%lx");
  if (at >= 0) text = text.Left(at) + hexB + text.Mid(at + 3);
  // Fewer than eight bytes leave both numbers 0; the question mark tells that from real zeros.
  if (!enough) text += "?";
  return text;
}
