/*
 * Requests member lists and sets of items, and sorts the replies into lists the caller supplies. A
 * session call builds a job, marks it kept, sends it, waits and then deletes it, so the job's
 * pointers into the caller's variables are used only during that call. Replies reach processFlat
 * meanwhile; once finished_ is set, later flats are ignored, and a job that ends without
 * setSucceeded() counts as failed. A member list comes in one flat, items one per flat.
 */
#include "protocol/memberlist.h"

#include "items/groupitem.h"
#include "items/nodefactory.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/itemrecord.h"
#include "protocol/trace.h"
#include "protocol/windowjob.h"

namespace {
constexpr int kTraceJobs = 128;
constexpr WORD kListEnds = 0x0300;
constexpr WORD kMoreRecords = 0x00E0;

// An entry that was never handed to anyone.
void discard(CItem* item) {
  CItem::addRef(item);
  CItem::release(item);
}
}  // namespace

// --- members ------------------------------------------------------------------------------------

CMemberListJob::CMemberListJob(CClientConnection* connection, DWORD id, CSortedPtrArray* listWith,
                               CSortedPtrArray* listWithout, int* ownFlag, WORD mask)
    : CWaitJob(connection, 0, 38), with_(listWith), without_(listWithout), ownFlag_(ownFlag), mask_(mask) {
  requestFlat().putLong(id);
}

void CMemberListJob::fail() {
  finished_ = failed_ = TRUE;
  CWaitJob::done(nullptr);
}

void CMemberListJob::done(CFlat* flat) {
  finished_ = TRUE;
  // An end that comes from outside, before processFlat has called setSucceeded(), is a failure.
  if (!succeeded()) failed_ = TRUE;
  CWaitJob::done(flat);
}

BOOL readMemberList(CFlat& flat, WORD* own, std::vector<CMemberEntry>& entries) {
  const WORD mask = flat.getShort();
  const WORD n = flat.getShort();
  if (flat.isExhausted()) return FALSE;
  if (own) *own = mask;
  for (int i = 0; i < n; ++i) {
    const WORD flags = flat.getShort();
    const BYTE kind = flat.getByte();
    // Stops a count larger than the data before an entry is made for it: with n = 5 and three
    // entries sent, the fourth pass returns FALSE and the three stay in the vector.
    if (flat.isExhausted()) {
      protocolTrace(1, kTraceJobs, "member list: %d of %d entries came", i, int(n));
      return FALSE;
    }
    CItem* entry = kind == kKindUser ? static_cast<CItem*>(new CUser) : new CGroupItem;
    // This reference passes to the vector with the entry, or is released below when the entry is
    // cut short.
    CItem::addRef(entry);
    entry->unflatten(flat, flags, nullptr);
    const WORD entryMask = flat.getShort();
    if (flat.isExhausted()) {
      protocolTrace(1, kTraceJobs, "member list: entry %d of %d cut short", i, int(n));
      CItem::release(entry);
      return FALSE;
    }
    entries.push_back({entry, entryMask});
  }
  return TRUE;
}

void releaseMemberEntries(std::vector<CMemberEntry>& entries) {
  for (CMemberEntry& e : entries) CItem::release(e.item);
  entries.clear();
}

int CMemberListJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (finished_) return 0;
  WORD own = 0;
  std::vector<CMemberEntry> entries;
  const BOOL whole = readMemberList(*flat, &own, entries);
  // Every wanted bit must be there: wanted 6 with own mask 7 gives 1, with own mask 4 gives 0. A
  // reply cut short leaves the flag as it was.
  if (whole && ownFlag_) *ownFlag_ = (own & mask_) == mask_ ? 1 : 0;
  for (CMemberEntry& e : entries) {
    CSortedPtrArray* list = (e.mask & mask_) == mask_ ? with_ : without_;
    if (list) {
      // The caller's lists hold their entries uncounted, and let them go.
      e.item->dropRef();
      list->insert(e.item);
    } else {
      CItem::release(e.item);
    }
  }
  entries.clear();
  if (!whole) {
    // Fetched before fail() ends the job; the report comes after it, when finished_ already keeps
    // further flats out.
    CClientConnection* client = dynamic_cast<CClientConnection*>(connection());
    fail();
    // A list cut short cannot stand for the section's: incorrect data.
    if (client) client->reportIncorrectData();
    return 0;
  }
  finished_ = TRUE;
  setSucceeded();
  CWaitJob::done(nullptr);
  return 0;
}

// --- items by id ----------------------------------------------------------------------------------

CNodeListJob::CNodeListJob(CClientConnection* connection, CSortedPtrArray* list)
    : CWaitJob(connection, 0, 2), client_(connection), list_(list) {}

void CNodeListJob::finish(BOOL ok) {
  finished_ = TRUE;
  // Safe for the flat in hand too, as processFlat moves its bytes out of the queue before handling
  // them.
  deferred_.clear();
  if (ok)
    setSucceeded();
  else
    failed_ = TRUE;
  CWaitJob::done(nullptr);
}

void CNodeListJob::done(CFlat* flat) {
  finished_ = TRUE;
  deferred_.clear();
  if (!succeeded()) failed_ = TRUE;
  CWaitJob::done(flat);
}

int CNodeListJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (finished_) return 0;
  // Reading a record can wait for its author, and the next reply may arrive inside that wait. Its
  // unread bytes are copied, since the flat is the dispatcher's, and the outer call handles them
  // in turn.
  if (busy_) {
    const BYTE* p = flat->getBuffer() + flat->getReadPos();
    deferred_.emplace_back(p, p + flat->bytesLeft());
    return 0;
  }
  CJobHold hold(this);
  busy_ = true;
  handle(flat, hold);
  // The hold is asked first: the job may have been deleted inside handle(), and then finished_ and
  // deferred_ must not be touched.
  while (hold.running() && !finished_ && !deferred_.empty()) {
    std::vector<BYTE> bytes = std::move(deferred_.front());
    deferred_.pop_front();
    CFlat next(DWORD(bytes.size()), bytes.data());
    handle(&next, hold);
  }
  if (hold.job()) busy_ = false;
  return 0;
}

void CNodeListJob::handle(CFlat* flat, const CJobHold& hold) {
  const WORD flags = flat->getShort();
  if (flat->isExhausted()) {
    finish(FALSE);
    return;
  }
  // Either bit of 0x0300 is enough, so 0x0100 alone ends the list successfully.
  if (flags & kListEnds) {
    finish(TRUE);
    return;
  }
  CRecordResult result = kRecordItem;
  DWORD parentId = 0;
  CItem* node = client_ ? createNodeFromRecord(*flat, flags, client_->itemSession(), &parentId, &result) : nullptr;
  // Checked before any member is used, as the job and the caller's list may be gone; the node is
  // dropped rather than inserted.
  if (!hold.running()) {
    // The job ended while the record's author was fetched.
    if (node) discard(node);
    return;
  }
  if (result == kRecordInvalidKind) {
    // Data the client cannot trust: the session goes, as for every record.
    reportInvalidRecord(client_, *flat);
    if (!hold.running()) return;
  }
  // A consumed record gives no node and is no failure; the flags below still decide whether the
  // list goes on. Without a client, result stays kRecordItem and the job fails here.
  if (!node && result != kRecordConsumed) {
    protocolTrace(1, kTraceJobs, "CNodeListJob %d: record unreadable (%d)", int(SHORT(jobId())), int(result));
    finish(FALSE);
    return;
  }
  if (node) {
    if (list_)
      list_->insert(node);
    else
      discard(node);
  }
  // One bit of 0x00E0 announces more: 0x0020 keeps the job waiting, 0x0000 makes this record the
  // last.
  if (!(flags & kMoreRecords)) finish(TRUE);
}

// --- the session's calls ------------------------------------------------------------------------

int CClientSession::requestMemberList(DWORD id, CSortedPtrArray* listWith, CSortedPtrArray* listWithout, int* ownFlag,
                                      WORD mask, HWND window) {
  if (ownFlag) *ownFlag = 0;
  if (!connection_ || closing_) return 0;
  auto* job = new CMemberListJob(connection_, id, listWith, listWithout, ownFlag, mask);
  // Set before sending, so that the job outlives its own end and is deleted here alone.
  job->setKeep();
  const int result = job->send() ? waitForWindowJob(job, window) : 0;
  delete job;
  return result;
}

// Asks in batches: if kIdsPerRequest were 100, 250 ids would go as 100, 100 and 50. Empty ids
// still send one request with a count of 0. When a batch fails the result is 0, but items from
// earlier batches stay in the list.
int CClientSession::fetchItems(const CDWordArray& ids, CSortedPtrArray* list, BYTE mode, HWND window) {
  const int total = ids.GetSize();
  int at = 0;
  do {
    // Tested for each batch, because the session may close during the wait for the one before.
    if (!connection_ || closing_) return 0;
    const int n = total - at < kIdsPerRequest ? total - at : kIdsPerRequest;
    auto* job = new CNodeListJob(connection_, list);
    CFlat& f = job->requestFlat();
    f.putByte(mode);
    f.putNumber(n);
    for (int i = 0; i < n; ++i) f.putLong(ids[at + i]);
    job->setKeep();
    const int result = job->send() ? waitForWindowJob(job, window) : 0;
    delete job;
    // The next ids go only once these came: the list keeps the order asked.
    if (!result) return 0;
    at += n;
  } while (at < total);
  return 1;
}

int CClientSession::fetchFixedGroupMembers(CSortedPtrArray* list, HWND window) {
  auto* group = new CGroupItem;
  group->setId(kGatewayGroupId);
  // Holds the group through the wait in fetchItem, until its ids are copied and the release below.
  CItem::addRef(group);
  int result = 0;
  if (fetchItem(group, 3, window)) {
    CDWordArray ids;
    ids.Copy(group->members);
    result = fetchItems(ids, list, 3, window);
  }
  CItem::release(group);
  return result;
}
