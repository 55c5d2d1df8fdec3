/*
 * Requests a directory's groups and collects them from replies that carry one record each, then
 * lets a list box decide their order. A reply's flag word tells whether a record follows and
 * whether more replies are due. Any short or unexpected reply ends the job as failed, while groups
 * already added stay in the caller's list.
 */
#include "admin/grouplistjob.h"

#include "items/groupitem.h"
#include "items/item.h"
#include "protocol/connection.h"

namespace {
constexpr WORD kMoreFollow = 0x0080;
constexpr WORD kListEnd = 0x0100;
constexpr int kRequest = 34;
}  // namespace

CGroupListJob::CGroupListJob(CClientConnection* connection, DWORD directoryId, CPtrArray* list)
    : CWaitJob(connection, 0, kRequest), list_(list) {
  CFlat& f = requestFlat();
  f.putString(CString("~"));
  f.putByte(255);
  f.putByte(1);
  f.putLong(directoryId);
  if (!sendFromConstructor()) failed_ = TRUE;
}

int CGroupListJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  // A finished job ignores late replies.
  if (succeeded() || failed_) return 0;
  const WORD w = flat->getShort();
  if (flat->isExhausted()) {
    failed_ = TRUE;
    done(nullptr);
    return 0;
  }
  if (w & kListEnd) {
    setSucceeded();
    done(nullptr);
    return 0;
  }
  const BYTE kind = flat->getByte();
  if (flat->isExhausted() || kind != kKindGroup) {
    failed_ = TRUE;
    done(nullptr);
    return 0;
  }
  auto* group = new CGroupItem;
  CItem::addRef(group);
  // The flag word has already been read from the flat, so it is handed over.
  group->unflatten(*flat, WORD(w | kRecordSummary), nullptr);
  if (flat->isExhausted()) {
    CItem::release(group);
    failed_ = TRUE;
    done(nullptr);
    return 0;
  }
  if (list_)
    list_->Add(group);
  else
    CItem::release(group);
  noteReplyKept();
  // 0x0080 keeps the job waiting; 0x0000 makes this record the last.
  if (!(w & kMoreFollow)) {
    setSucceeded();
    done(nullptr);
  }
  return 0;
}

void fillSortedGroupList(HWND list, CPtrArray& groups) {
  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
  CPtrArray inRowOrder;
  for (INT_PTR i = 0; i < groups.GetSize(); ++i) {
    auto* group = static_cast<CGroupItem*>(groups.GetAt(i));
    const int row = int(::SendMessageA(list, LB_ADDSTRING, 0, LPARAM(LPCSTR(group->name))));
    // A negative row is a list box error.
    if (row < 0 || row > inRowOrder.GetSize())
      CItem::release(group);
    else
      inRowOrder.InsertAt(row, group);
  }
  groups.Copy(inRowOrder);
}
