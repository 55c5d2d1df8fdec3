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
  if (!send()) failed_ = TRUE;
}

int CGroupListJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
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
  if (!(w & kMoreFollow)) {
    setSucceeded();
    done(nullptr);
  }
  return 0;
}
