/*
 * Builds, writes and reads notices that point recipients to an item or a web page, and packs dates
 * into a bit field. A notice is written as target, recipient count, message and recipient ids, and
 * unflatten takes these in the same order before the fields that are only read.
 */
#include "items/fyiitem.h"

#include "items/username.h"
#include "shell/flat.h"

CFyiItem::CFyiItem() : CTrackEntry(nullptr) { target_ = this; }

// Null users are skipped, so there can be fewer recipients than array elements.
CFyiItem::CFyiItem(CItem* target, const CPtrArray& users) : CTrackEntry(target) {
  targetId = target ? target->getId() : 0;
  for (int i = 0; i < users.GetSize(); ++i)
    if (auto* user = static_cast<CItem*>(users[i])) recipients.Add(user->getId());
}

void CFyiItem::flatten(CFlat& flat) const {
  CItem::flatten(flat);
  flat.markLength();
  flat.putLong(targetId);
  flat.putShort(WORD(recipients.GetSize()));
  flat.putString(message);
  for (int i = 0; i < recipients.GetSize(); ++i) flat.putLong(recipients[i]);
  flat.patchLength();
}

DWORD CFyiItem::unflatten(CFlat& flat, WORD flags, CItemSession* session) {
  DWORD parentId = CTrackEntry::unflatten(flat, flags, session);
  targetId = flat.getLong();
  WORD count = flat.getShort();
  flat.getString(message);
  // A count larger than the data ends the loop once fewer than four bytes are left.
  if (flags & kRecordDetails) {
    // The recipients are read past and not kept.
    for (int i = 0; i < count && flat.bytesLeft() >= 4; ++i) flat.getLong();
  }
  setSlots(kSlotContent | kSlotRequested);
  flat.getString(text1);
  sectionId = flat.getLong();
  targetKind = flat.getByte();
  threadId = flat.getLong();
  flat.getString(threadTitle);
  trackFlags = flat.getByte();
  // With no target, a message "<web>U\nT\nC" has its breaks at 6 and 8 and splits into address U,
  // title T and comment C. An empty title falls back to the address, an empty comment to the
  // title. With fewer than two breaks the message stays whole.
  if (targetId == 0 && message.Left(5) == "<web>") {
    int first = message.Find('\n');
    int second = first < 0 ? -1 : message.Find('\n', first + 1);
    webFlag = 1;
    sectionId = 0;
    if (second >= 0) {
      CString url = message.Mid(5, first - 5);
      CString title = message.Mid(first + 1, second - first - 1);
      CString comment = message.Mid(second + 1);
      threadTitle = url;
      text1 = title.IsEmpty() ? url : title;
      message = comment.IsEmpty() ? text1 : comment;
    }
  }
  return parentId;
}

CString CFyiItem::getTitle() const { return firstLineOf(message); }

RowIconStrip CFyiItem::getIcon(int& width, int& x, CRowView*) {
  width = 14;
  x = 0;
  return kStripFyi;
}

void CPackedDate::setDate(const CTime& time) {
  static const CTime base(1994, 1, 1, 0, 0, 0);
  CTime midnight(time.GetYear(), time.GetMonth(), time.GetDay(), 0, 0, 0, 0);
  time_t seconds = (midnight - base).GetTotalSeconds();
  DWORD days = seconds > 0 ? DWORD(seconds / 86400) : 0;
  // The day count goes above the low 19 bits, which keep their value. 2 January 1994 is day 1;
  // dates before 1994 give 0.
  word_ = (word_ & 0x7FFFF) | (days << 19);
}
