/*
 * Reads thread messages from their flat records, writes them out for posting and keeps the files
 * attached to them. A summary record fills subject, text and the announced file count, and a later
 * continuation adds to the text. When details come along, the file records are matched against the
 * files already held, so that unchanged ones stay the same objects. The subject kinds wrap this
 * common reading with fields of their own before and after it. The rest picks icon cells and
 * decides which parents a message fits under.
 */
#include "items/replyitem.h"

#include <algorithm>
#include <cstring>

#include "items/fileitems.h"
#include "items/itemsession.h"
#include "items/itemwatch.h"
#include "items/rowview.h"
#include "items/user.h"
#include "items/username.h"
#include "shell/flat.h"

namespace {
constexpr WORD kAttachmentListEnds = 0x0100;
}

CReplyItem::~CReplyItem() { clearAttachments(); }

// Holders are told first, while the message's own hold still stands. dropRef then gives back the
// hold taken by addAttachment or readAttachments; the caller must not use the pointer afterwards.
void CReplyItem::letGoOfFile(CFileItem* file) {
  takeItemOut(file);
  file->dropRef();
  file->releaseOwnership();
}

void CReplyItem::clearAttachments() {
  // The list is emptied before any holder is told, so a call back into the message meanwhile finds
  // no files rather than ones on their way out.
  std::vector<CFileItem*> files;
  files.swap(attachments_);
  hasAttachmentList_ = FALSE;
  for (CFileItem* f : files) letGoOfFile(f);
}

void CReplyItem::takenOut() {
  for (CFileItem* f : attachments_) takeItemOut(f);
}

void CReplyItem::addAttachment(CFileItem* file) {
  if (!file) return;
  file->takeRef();
  attachments_.push_back(file);
  hasAttachmentList_ = TRUE;
  announcedAttachments_ = int(attachments_.size());
}

CItem* CReplyItem::getAttachment(int index) const {
  return index >= 0 && size_t(index) < attachments_.size() ? attachments_[size_t(index)] : nullptr;
}

namespace {
// Whether two reads of a file carry the same record.
bool sameFileRecord(const CFileItem& a, const CFileItem& b) {
  if (a.getId() != b.getId() || a.getPostedTime() != b.getPostedTime()) return false;
  CFlat fa, fb;
  a.flatten(fa);
  b.flatten(fb);
  return fa.getSize() == fb.getSize() && memcmp(fa.getBuffer(), fb.getBuffer(), fa.getSize()) == 0;
}
}  // namespace

void CReplyItem::readAttachments(CFlat& flat, WORD flags, CItemSession* session, std::vector<CFileItem*>& old) {
  // A record that ends with its text leaves the files held as they are.
  if (announcedAttachments_ == 0 || flat.bytesLeft() == 0) return;
  // On a summary record unflatten has already moved the files into old and this adds nothing; on a
  // continuation it brings them in to be matched.
  old.insert(old.end(), attachments_.begin(), attachments_.end());
  attachments_.clear();
  for (int i = 0; i < announcedAttachments_ && flat.bytesLeft() > 0; ++i) {
    WORD fileFlags = flat.getShort();
    if (fileFlags & kAttachmentListEnds) break;
    flat.getByte();  // the kind, always a file
    if (flat.isExhausted()) break;
    auto* file = new CFileItem;
    file->unflatten(flat, flags, session);
    auto same = std::find_if(old.begin(), old.end(), [file](CFileItem* f) { return sameFileRecord(*f, *file); });
    if (same != old.end()) {
      // The message's hold passes over with it.
      delete file;
      file = *same;
      // Removed from old so that unflatten does not let go of it and a second identical record
      // cannot claim the same object. With A and B held and A and C read, A stays, C is added and
      // B is left in old.
      old.erase(same);
      attachments_.push_back(file);
      continue;
    }
    file->takeRef();
    attachments_.push_back(file);
  }
}

DWORD CReplyItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CPostItem::unflatten(flat, flags, session);
  std::vector<CFileItem*> old;
  if (flags & kRecordSummary) {
    setDisplayFlags(flat.getByte());
    announcedAttachments_ = flat.getByte();
    flat.getString(subject);
    flat.getString(text);
    old.swap(attachments_);
    hasAttachmentList_ = announcedAttachments_ > 0;
  } else {
    // The continuation of a long text.
    CString more;
    flat.getString(more);
    text += more;
  }
  // The files follow the text in either form; their count is the one the
  // summary gave.
  if (flags & kRecordDetails) readAttachments(flat, flags, session, old);
  for (CFileItem* f : old) letGoOfFile(f);
  return parentId;
}

CString CReplyItem::getTitle() const { return firstLineOf(text); }

RowIconStrip CReplyItem::postingStrip(CRowView* view) const {
  return view && view->altPostingIcons() ? kStripPostingAlt : kStripPosting;
}

RowIconStrip CReplyItem::getIcon(int& width, int& x, CRowView* view) {
  // Depth 0 means not worked out yet; without a content parent it becomes 1. Odd depths use cell 5
  // (x 70), or 8 with files (x 112); even ones use cell 6 or 9.
  if (threadDepth_ == 0) {
    auto* parent = dynamic_cast<CContentItem*>(isNode(getParent()) ? getParent() : nullptr);
    threadDepth_ = (parent ? parent->threadDepth() : 0) + 1;
  }
  const bool files = hasAttachments();
  width = 14;
  x = (threadDepth_ & 1) ? (files ? 112 : 70) : (files ? 126 : 84);
  return postingStrip(view);
}

BOOL CReplyItem::isValidUnder(const CItem* parent) const {
  return parent && (parent->isPosting() || parent->isContainer() || parent->isThreadRoot());
}

int CReplyItem::flattenForPost(CFlat& flat, const CItem* parent, const CPtrArray*, CItemSession*) {
  flat.putByte(getKind());
  flat.markLength();
  flat.putByte(0);
  flat.putByte(BYTE(attachments_.size()));
  flat.putString(subject);
  flat.putString(text);
  flat.patchLength();
  // Only a plain reply names its parent, with 0 when there is none.
  if (getKind() == kKindReply) flat.putLong(parent ? parent->getId() : 0);
  for (CFileItem* f : attachments_) f->flatten(flat);
  return 0;
}

RowIconStrip CBulletinItem::getIcon(int& width, int& x, CRowView* view) {
  width = 14;
  x = 42;
  return postingStrip(view);
}

BOOL CBulletinItem::isValidUnder(const CItem* parent) const { return parent && parent->isContainer(); }

DWORD CSubjectItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  // Both fields are read whatever the flags, since the common part starts behind them; only a
  // summary applies them.
  WORD count = flat.getShort();
  BYTE state = flat.getByte();
  if (flags & kRecordSummary) setStateFromWire(count, state);
  return CReplyItem::unflatten(flat, flags, session);
}

int CSubjectItem::subjectIconX() const {
  const bool replies = childCount != 0, files = hasAttachments();
  return replies ? (files ? 98 : 56) : (files ? 126 : 84);
}

RowIconStrip CSubjectItem::getIcon(int& width, int& x, CRowView* view) {
  width = 14;
  x = subjectIconX();
  return postingStrip(view);
}

BOOL CSubjectItem::isValidUnder(const CItem* parent) const {
  return parent && (parent->isContainer() || (parent->isThreadRoot() && parent->getKind() != kKindSubject));
}

DWORD CParticipantSubjectItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CSubjectItem::unflatten(flat, flags, session);
  WORD count = flat.getShort();
  if (count == 1)
    setDisplayFlags(kOneParticipant);
  else
    clearDisplayFlags(kOneParticipant);
  if (flags & kRecordDetails) {
    participants.SetSize(0);
    // Stops at the last whole id when the record is shorter than its count says.
    for (int i = 0; i < count && flat.bytesLeft() >= 4; ++i) participants.Add(flat.getLong());
    flat.getString(participantNames);
  }
  return parentId;
}

RowIconStrip CParticipantSubjectItem::getIcon(int& width, int& x, CRowView* view) {
  RowIconStrip strip = CSubjectItem::getIcon(width, x, view);
  if (getDisplayFlags() & kOneParticipant) x = 0;
  return strip;
}

int CParticipantSubjectItem::flattenForPost(CFlat& flat, const CItem* parent, const CPtrArray* list,
                                         CItemSession* session) {
  CSubjectItem::flattenForPost(flat, parent, list, session);
  if (!list) return 0;
  flat.putShort(WORD(list->GetSize()));
  participants.SetSize(0);
  // Starts false for an empty list; a null entry, another user or a missing current user clears
  // it.
  bool allMe = list->GetSize() > 0;
  CUser* me = session ? session->currentUser() : nullptr;
  for (int i = 0; i < list->GetSize(); ++i) {
    auto* who = static_cast<CItem*>((*list)[i]);
    DWORD id = who ? who->getId() : 0;
    flat.putLong(id);
    participants.Add(id);
    if (who) {
      auto* user = dynamic_cast<CUser*>(who);
      participantNames += user ? user->displayName(4) : who->getTitle();
      participantNames += '\n';
    }
    if (!me || who != me) allMe = false;
  }
  if (allMe) setDisplayFlags(kOneParticipant);
  return 1;
}
