/*
 * Decodes the replies to replication request 54 into records, lists and status bytes that the
 * caller passes in. CReplJob::processFlat takes one reply per job: it lets the subclass's decode
 * read the flat, marks the job succeeded or failed, ends it and then shows the message decode
 * chose, if there is one. Failed here means a reply cut short or a job ended without one. A
 * refusal by the server still counts as success and is told through the status, the id or the
 * message. Targets may be null, and the fields are then read and dropped.
 */
#include "protocol/replication.h"

#include <iterator>
#include <mutex>

#include "platform/res/stringtable.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "protocol/windowjob.h"
#include "shell/messagebox.h"

namespace {
constexpr int kTraceJobs = 128;
constexpr DWORD kListEnd = 0xFFFFFFFF;
constexpr BYTE kBusy = 3;
constexpr UINT kBusyMessage = 1160;
constexpr UINT kNamesDifferMessage = 1125;
// 112 with this status carries no record.
constexpr BYTE kNoSubscription = 2;

const ResString kReplicationStrings[] = {
    {1121, "Error cancelling publication of group."},
    {1122, "Error creating server replication information"},
    {1123, "Server already exists"},
    {1124, "Error deleting server replication information"},
    {1125, "Replication server names differ between client and server."},
    {1126, "Error accessing remote group information"},
    {1127, "Error publishing group information"},
    {1129, "Error updating section replication information"},
    {1130, "Error updating server replication information"},
    {1131, "Error updating section subscription information"},
    {1147, "This server has an open replication subscription.  It cannot be deleted."},
    {1160, "The server is busy with another replication request.  Please try again later."},
    {1163, "Obtaining group was not created because another group has already obtained the requested group."},
};
std::once_flag added;

void show(UINT message) {
  if (!message) return;
  addReplicationStrings();
  showMessageById(int(message), kProductNameId, nullptr);
}

// A u16 value kept only when it is one the record knows (0 to 3).
void storeSmall(int& target, WORD value) {
  // A value above 3 leaves the target as it was: 3 is stored, 4 is not.
  if (value <= 3) target = value;
}

// Entries until the leading u32 is 0xFFFFFFFF; read fills a new entry from
// the fields after the u32 (FALSE when the entry is not new, nothing to add).
// FALSE when the reply ends first: the entries read whole stay.
template <class Record, class Read>
BOOL readList(CFlat& flat, CObArray* list, Read read) {
  for (;;) {
    const DWORD key = flat.getLong();
    if (flat.isExhausted()) return FALSE;
    // The end mark is tested only after isExhausted, so a reply that stops without it counts as
    // cut short. No check is made for repeated ids; each one adds another record.
    if (key == kListEnd) return TRUE;
    auto* record = new Record;
    read(*record, key);
    // The unfinished record is not in the list yet, so it is deleted here. If the third entry is
    // cut short, the list keeps two records although the job fails.
    if (flat.isExhausted()) {
      delete record;
      return FALSE;
    }
    if (list)
      list->Add(record);
    else
      delete record;
  }
}
}  // namespace

void addReplicationStrings() {
  addSessionStrings();
  std::call_once(added, [] { platformAddStrings(kReplicationStrings); });
}

// --- common -------------------------------------------------------------------------------------

int CReplJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  // A flat that comes after the answer, or after done, must not be decoded again: the lists would
  // get their entries twice.
  if (finished_) return 0;
  finished_ = TRUE;
  message_ = 0;
  // The outcome and the message are held in locals because a job without setKeep may delete itself
  // in done. No member may be touched after that call.
  const BOOL whole = decode(*flat);
  // The message shows after the job ended: its box runs a loop of its own.
  const UINT message = message_;
  if (whole) {
    setSucceeded();
  } else {
    failed_ = TRUE;
    protocolTrace(1, kTraceJobs, "request 54 (job %d): the reply broke off", int(SHORT(jobId())));
  }
  CWaitJob::done(nullptr);
  if (whole) show(message);
  return 0;
}

void CReplJob::done(CFlat* flat) {
  finished_ = TRUE;
  // Reached when the job ends without a decoded reply, so waiting callers see a failure.
  if (!succeeded()) failed_ = TRUE;
  CWaitJob::done(flat);
}

UINT CReplJob::judge(BYTE status, BYTE special, UINT specialMessage, UINT generalMessage) {
  if (status == 0) return 0;
  // Busy is tested before the special status, so a job whose special status is 3 would still show
  // 1160. A special of 0 means there is none.
  if (status == kBusy) return kBusyMessage;
  if (special && status == special) return specialMessage;
  return generalMessage;
}

BOOL CReplStatusJob::decode(CFlat& flat) {
  const BYTE status = flat.getByte();
  if (flat.isExhausted()) return FALSE;
  if (status_) *status_ = status;
  message_ = judge(status, special_, specialMessage_, general_);
  return TRUE;
}

// --- servers ------------------------------------------------------------------------------------

BOOL CReplServerListJob::decode(CFlat& flat) {
  if (!readHead(flat)) return FALSE;
  return readList<CServerRecord>(flat, list_, [&](CServerRecord& r, DWORD id) {
    r.id = id;
    flat.getString(r.name);
  });
}

BOOL CReplPublishedServersJob::readHead(CFlat& flat) {
  // The three leading fields are not used, but must be read so that the list starts at its first
  // id.
  flat.getByte();
  flat.getLong();
  CString dropped;
  flat.getString(dropped);
  return !flat.isExhausted();
}

BOOL CReplServerInfoJob::decode(CFlat& flat) {
  CString name;
  flat.getString(name);
  const WORD type = flat.getShort();
  const WORD call = flat.getShort();
  CServerRecord::Group groups[3];
  for (auto& g : groups) {
    flat.getString(g.text);
    for (DWORD& v : g.values) v = flat.getLong();
  }
  CString last;
  flat.getString(last);
  // Everything was read into locals first, so a reply cut short leaves the record untouched.
  if (flat.isExhausted()) return FALSE;
  if (!record_) return TRUE;
  // Wire values 5 and 6 are swapped in the record; 7, 8 and above 9 are
  // not known and leave it.
  static const int kTypes[] = {0, 1, 2, 3, 4, 6, 5, -1, -1, 9};
  // The size test must come first, since the type is off the wire and indexes the table. Type 5 is
  // stored as 6, while 7 and 12 change nothing.
  if (type < std::size(kTypes) && kTypes[type] >= 0) record_->connectionType = kTypes[type];
  record_->callFlag = call ? 1 : 0;
  for (int i = 0; i < 3; ++i) record_->groups[i] = groups[i];
  record_->lastText = last;
  if (name != record_->name) {
    message_ = kNamesDifferMessage;
    // The record keeps its own name and the fields just stored, but loses its id. The job still
    // succeeds.
    record_->id = 0;
  }
  return TRUE;
}

BOOL CReplCreateServerJob::decode(CFlat& flat) {
  const DWORD id = flat.getLong();
  if (flat.isExhausted()) return FALSE;
  if (record_) record_->id = id;
  if (id == 0) {
    // 0 and 4 are results, not ids. Both leave the record with id 0, which is how a caller tells
    // them from a created server, as decode returns TRUE either way.
    message_ = 1122;
  } else if (id == 4) {
    message_ = 1123;
    if (record_) record_->id = 0;
  }
  return TRUE;
}

// --- sections, subscriptions, groups ------------------------------------------------------------

BOOL CReplSubscribableListJob::decode(CFlat& flat) {
  return readList<CSubscribableRecord>(flat, list_, [&](CSubscribableRecord& r, DWORD id) {
    r.id = id;
    r.value = flat.getLong();
    flat.getString(r.name);
  });
}

BOOL CReplPublicationJob::decode(CFlat& flat) {
  CPublicationNumbers n;
  n.first = flat.getNumber();
  n.second = flat.getNumber();
  n.third = flat.getNumber();
  n.flag = flat.getByte();
  n.fourth = flat.getNumber();
  if (flat.isExhausted()) return FALSE;
  if (numbers_) *numbers_ = n;
  return TRUE;
}

BOOL CReplSubscriptionJob::decode(CFlat& flat) {
  const BYTE status = flat.getByte();
  if (flat.isExhausted()) return FALSE;
  // Only this status ends the reply early. After any other, nonzero ones included, the record's
  // fields must follow.
  if (status == kNoSubscription) {
    if (status_) *status_ = status;
    return TRUE;
  }
  CSubscriptionRecord r;
  flat.getString(r.first);
  flat.getString(r.second);
  for (BYTE& b : r.bytes) b = flat.getByte();
  const WORD small = flat.getShort();
  const WORD second = flat.getNumber();
  const DWORD third = flat.getLong();
  if (flat.isExhausted()) return FALSE;
  // Stored only once the record is whole, so a reply cut short leaves the caller's status byte
  // unchanged.
  if (status_) *status_ = status;
  if (record_) {
    record_->first = r.first;
    record_->second = r.second;
    for (int i = 0; i < 3; ++i) record_->bytes[i] = r.bytes[i];
    storeSmall(record_->firstInt, small);
    record_->secondInt = second;
    record_->thirdInt = int(third);
  }
  return TRUE;
}

BOOL CReplSubscriptionListJob::decode(CFlat& flat) {
  // The leading u32 serves only to find the end of the list. The numbers are placed differently
  // from the single subscription reply: here the u32 goes to firstInt and the value limited to 0
  // to 3 goes to secondInt.
  return readList<CSubscriptionRecord>(flat, list_, [&](CSubscriptionRecord& r, DWORD) {
    flat.getString(r.first);
    flat.getString(r.second);
    for (BYTE& b : r.bytes) b = flat.getByte();
    r.firstInt = int(flat.getLong());
    storeSmall(r.secondInt, flat.getShort());
    r.thirdInt = 0;
  });
}

BOOL CReplRemoteGroupsJob::decode(CFlat& flat) {
  return readList<CRemoteGroupRecord>(flat, list_, [&](CRemoteGroupRecord& r, DWORD id) {
    r.id = id;
    r.value = flat.getLong();
    flat.getString(r.name);
  });
}

BOOL CReplReplyCopyJob::decode(CFlat& flat) {
  // Nothing is read here, so a short reply is not noticed; whoever reads the copy has to check
  // isExhausted.
  if (copy_) *copy_ = flat;
  return TRUE;
}

int waitReplForWindow(CReplJob* job, HWND window) {
  // Must come before send: a request that cannot go ends its job at once, and the job is still
  // needed for failed() and the delete below. The caller's pointer is dead on return.
  job->setKeep();
  const int ok = job->send() ? waitForWindowJob(job, window) : 0;
  const int result = ok && !job->failed();
  delete job;
  return result;
}
