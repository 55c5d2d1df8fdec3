#include "protocol/userdirectory.h"

#include <algorithm>

#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/trace.h"

namespace {
constexpr int kTraceJobs = 128;
constexpr WORD kMoreFollow = 0x0080;
constexpr WORD kListEnd = 0x0100;
constexpr int kLastSlot = CUserSlots::kSlots - 1;
// Name styles of user names: for traces, and for directory order.
constexpr int kTraceStyle = 7;
constexpr int kOrderStyle = 9;

const Collator& collatorOf(CClientConnection* connection) {
  static const Collator own;
  CClientSession* session = connection ? connection->clientSession() : nullptr;
  return session ? session->collator() : own;
}
}  // namespace

// --- the slot table ---------------------------------------------------------------------------

CUserSlots::CUserSlots() { state_.fill(kUnfetched); }

CUserSlots::~CUserSlots() {
  for (int i = 0; i < kSlots; ++i) forget(i);
}

void CUserSlots::forget(int slot) {
  if (!inRange(slot)) return;
  for (CUser* u : users_[size_t(slot)]) CItem::release(u);
  users_[size_t(slot)].clear();
  state_[size_t(slot)] = kUnfetched;
}

void CUserSlots::markEmpty(int slot) {
  if (!inRange(slot)) return;
  for (CUser* u : users_[size_t(slot)]) CItem::release(u);
  users_[size_t(slot)].clear();
  state_[size_t(slot)] = kNone;
}

std::vector<CUser*>& CUserSlots::fill(int slot) {
  state_[size_t(slot)] = kUsers;
  return users_[size_t(slot)];
}

CString CUserSlots::prefixOf(int slot) {
  if (!inRange(slot) || slot == 0) return CString();
  char letters[3] = {char('A' + slot / 26), char('A' + slot % 26), 0};
  if (letters[1] == 'A') letters[1] = 0;
  return CString(letters);
}

int compareDirectoryUsers(CClientConnection* connection, CUser* a, CUser* b) {
  const CString na = a->displayName(kOrderStyle), nb = b->displayName(kOrderStyle);
  return collatorOf(connection).compareNames(na, nb);
}

// --- the job -----------------------------------------------------------------------------------

CGetUsersJob::CGetUsersJob(CClientConnection* connection, WORD slot, CJobListener* listener, BYTE direction,
                           BYTE count, DWORD flags, CUserSlots* table)
    : CWaitJob(connection, 0, 34),
      client_(connection),
      listener_(listener),
      table_(table),
      direction_(direction == kBackward ? kBackward : kForward),
      requested_(count),
      remaining_(count) {
  int start = slot > kLastSlot ? kLastSlot : slot;
  int asked = count;
  // A backward fetch starts after the slot given.
  if (direction_ == kBackward && start < kLastSlot) {
    ++start;
    if (table_ && table_->isFetched(start)) {
      skipSlot_ = start;
      // A server that begins with the names of that slot counts them in:
      // asked for no more, it would never reach the slot wanted.
      asked += int(table_->users(start).size());
    }
  }
  if (asked > kMaxCount) asked = kMaxCount;
  remaining_ = asked;
  current_ = start;
  const CString prefix = CUserSlots::prefixOf(start);
  protocolTrace(4, kTraceJobs, "CGetUsersJob: requesting names \"%s\" (slot %2x)", LPCSTR(prefix), start);
  CFlat& f = requestFlat();
  f.putString(prefix);
  f.putByte(BYTE(asked + 5));
  f.putNumber(direction_);
  f.putLong(flags);
  if (!sendFromConstructor()) failed_ = TRUE;
}

CGetUsersJob::~CGetUsersJob() {
  if (listener_) listener_->jobDone(this);
}

void CGetUsersJob::fail() {
  failed_ = TRUE;
  CWaitJob::done(nullptr);
}

void CGetUsersJob::done(CFlat* flat) {
  // A job error or an abort: what came in whole stays filed.
  if (!succeeded()) failed_ = TRUE;
  CWaitJob::done(flat);
}

void CGetUsersJob::finishSlots() {
  if (table_) {
    int c = current_;
    if (table_->isFetched(c)) c += step();
    for (; CUserSlots::inRange(c) && !table_->isFetched(c); c += step()) table_->markEmpty(c);
  }
  setSucceeded();
  CWaitJob::done(nullptr);
}

void CGetUsersJob::insertUser(std::vector<CUser*>& slot, CUser* user, const Collator& collator) {
  const CString name = user->displayName(kOrderStyle);
  // Whether the new user goes after the element: by name, a replicated
  // user after one that is not, then after equals when fetching forward.
  auto afterNamed = [&](CUser* e, LPCSTR eName) {
    int c = collator.compareNames(name, eName);
    if (c == 0 && user->isReplicated() != e->isReplicated()) c = user->isReplicated() ? 1 : -1;
    if (c == 0) c = direction_ == kForward ? 1 : -1;
    return c > 0;
  };
  auto after = [&](CUser* e) { return afterNamed(e, e->displayName(kOrderStyle)); };
  // The slot is kept in that order, so the place is where "after" stops
  // holding: names come in order, so the end is tried first, else halved
  // down, never walked one by one (a slot holds thousands of names).
  size_t at = slot.size();
  if (!slot.empty()) {
    CUser* back = slot.back();
    const bool known = &slot == lastSlot_ && slot.size() == lastSlotSize_ && back == lastFiled_;
    const bool goesLast = known ? afterNamed(back, lastFiledName_) : after(back);
    if (!goesLast) at = size_t(std::partition_point(slot.begin(), slot.end() - 1, after) - slot.begin());
  }
  CItem::addRef(user);
  slot.insert(slot.begin() + std::ptrdiff_t(at), user);
  if (at + 1 == slot.size()) {
    lastFiled_ = user;
    lastSlot_ = &slot;
    lastSlotSize_ = slot.size();
    lastFiledName_ = name;
  }
}

int CGetUsersJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (succeeded() || failed_ || !table_) return 0;
  const WORD w = flat->getShort();
  if (flat->isExhausted()) {
    fail();
    return 0;
  }
  if (w & kListEnd) {
    finishSlots();
    return 0;
  }
  const BYTE kind = flat->getByte();
  if (!flat->isExhausted() && kind == kKindGroup) {
    finishSlots();
    return 0;
  }
  if (flat->isExhausted() || kind != kKindUser) {
    protocolTrace(1, kTraceJobs, "CGetUsersJob: a reply of kind %d", int(kind));
    fail();
    return 0;
  }
  auto* user = new CUser;
  user->unflatten(*flat, WORD(w | kRecordSummary), nullptr);
  if (flat->isExhausted()) {
    // Half a record names nobody: it is not filed.
    CItem::addRef(user);
    CItem::release(user);
    fail();
    return 0;
  }
  const Collator& collator = collatorOf(client_);
  int s = collator.nameSlot(user->name.last);
  if (!CUserSlots::inRange(s)) s = 0;
  // No name fell into the slots passed on the way to this one.
  int c = current_;
  if (table_->isFetched(c)) c += step();
  for (; CUserSlots::inRange(c) && (step() > 0 ? c < s : c > s); c += step())
    if (!table_->isFetched(c)) table_->markEmpty(c);
  if (s != current_ && table_->isFetched(s)) {
    protocolTrace(4, kTraceJobs, "UserList: skipping add of %s to slot %2x", LPCSTR(user->displayName(kTraceStyle)),
                  s);
    CItem::addRef(user);
    CItem::release(user);
    // The fetch has reached names the table holds: it ends here.
    finishSlots();
    return 0;
  }
  if (s == skipSlot_) {
    // Names the table holds already: they count, they are not filed again.
    CItem::addRef(user);
    CItem::release(user);
    --remaining_;
    noteReplyKept();
    if (w & kMoreFollow) return 0;
    // Short of the count, the directory ended: nothing is below.
    if (remaining_ > 0) {
      finishSlots();
      return 0;
    }
    setSucceeded();
    CWaitJob::done(nullptr);
    return 0;
  }
  current_ = s;
  std::vector<CUser*>& slot = table_->fill(s);
  insertUser(slot, user, collator);
  --remaining_;
  noteReplyKept();
  if (protocolTraceWanted(4, kTraceJobs))
    protocolTrace(4, kTraceJobs, "UserList: inserted %s to slot %2x, size=%d", LPCSTR(user->displayName(kTraceStyle)),
                  s, int(slot.size()));
  if (w & kMoreFollow) return 0;
  if (remaining_ > 0) {
    finishSlots();
  } else {
    setSucceeded();
    CWaitJob::done(nullptr);
  }
  return 0;
}

// --- what a connection keeps -------------------------------------------------------------------

CUserDirectory::~CUserDirectory() { clearGroups(); }

void CUserDirectory::clearGroups() {
  for (INT_PTR i = 0; i < groups.GetSize(); ++i) CItem::release(static_cast<CItem*>(groups.GetAt(i)));
  groups.RemoveAll();
}

void CUserDirectory::useDirectory(DWORD id) {
  if (id == directoryId) return;
  for (int i = 0; i < CUserSlots::kSlots; ++i) slots.forget(i);
  directoryId = id;
}

CUserDirectory& CClientConnection::userDirectory() {
  if (!directory_) directory_ = std::make_unique<CUserDirectory>();
  return *directory_;
}
