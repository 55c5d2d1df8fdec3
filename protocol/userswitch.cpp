#include "protocol/userswitch.h"

#include <vector>

#include "items/direntry.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/retrievaljobs.h"
#include "protocol/trace.h"
#include "protocol/tracklist.h"

namespace {
constexpr int kTraceJobs = 128;
constexpr BYTE kSwitchFailed = 255;
// The id the server answers with the user's personal area.
constexpr DWORD kPersonalAreaId = 98;
constexpr int kFullRecord = 3;

// The fetch of the new user's personal area. A user who has none is
// answered with a stream that ends at once: that is an answer, not a
// failed switch.
class PersonalAreaJob : public CRcvItemsJob {
 public:
  explicit PersonalAreaJob(CClientConnection* connection) : CRcvItemsJob(connection, 0, 2, nullptr) {}
  int processFlat(CFlat* flat) override {
    const DWORD at = flat->getReadPos();
    const WORD flags = flat->getShort();
    if (!flat->isExhausted() && !(flags & kStreamPendingIds) && (flags & kStreamEnds)) answeredNone_ = true;
    flat->setReadPos(at);
    return CRcvItemsJob::processFlat(flat);
  }
  BOOL answeredNone() const { return answeredNone_; }

 private:
  BOOL answeredNone_ = FALSE;
};
}  // namespace

SwitchCurrentUserJob::SwitchCurrentUserJob(CClientConnection* connection, DWORD userId)
    : CWaitJob(connection, 0, 8), userId_(userId) {
  protocolTrace(4, kTraceJobs, "SwitchCurrentUserJob: LSEQ 0x%lX", (unsigned long)userId);
  requestFlat().putLong(userId);
}

int SwitchCurrentUserJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (auto* c = dynamic_cast<CClientConnection*>(connection())) c->noteFinishedByServer(jobId());
  error_ = flat->getByte();
  if (flat->isExhausted()) error_ = kSwitchFailed;
  if (error_ == 0) {
    value_ = flat->getLong();
    // A success without its version is no success.
    if (flat->isExhausted()) error_ = kSwitchFailed;
  }
  if (error_ == 0)
    protocolTrace(4, kTraceJobs, "SwitchCurrentUserJob: Successfull");
  else
    protocolTrace(4, kTraceJobs, "SwitchCurrentUserJob: Error %d", int(error_));
  setSucceeded();
  done(nullptr);
  return 0;
}

FindByEmailJob::FindByEmailJob(CClientConnection* connection, const CString& address, int flag)
    : CWaitJob(connection, 0, 16), flag_(flag) {
  protocolTrace(4, kTraceJobs, "FindByEmailJob: %s", LPCSTR(address));
  requestFlat().putString(address);
  requestFlat().putNumber(flag);
}

int FindByEmailJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  error_ = flat->getByte();
  if (flat->isExhausted()) error_ = kSwitchFailed;
  if (error_ == 0) {
    userId_ = flat->getLong();
    if (flag_) second_ = flat->getLong();
    if (flat->isExhausted() || userId_ == 0) error_ = kSwitchFailed;
  }
  if (error_ == 0)
    protocolTrace(4, kTraceJobs, "FindByEmailJob: Successfull");
  else
    protocolTrace(4, kTraceJobs, "FindByEmailJob: Error %d", int(error_));
  setSucceeded();
  done(nullptr);
  return 0;
}

// --- the session's side -------------------------------------------------------------------------

BOOL CClientSession::resetForUser() {
  CClientConnection* c = connection_;
  if (!c) return FALSE;
  // Nothing a window shows may outlive what goes below.
  notifyUserSwitch(FALSE);
  // The seen ids and the list belong to the user logged on so far.
  c->saveReadList();
  // So does the Track list: a new one is made, and its window follows it.
  CTrackListWindow* trackWindow = nullptr;
  if (CTrackList* old = CTrackList::find(this)) {
    trackWindow = old->window();
    delete old;
  }
  if (!CTrackList::of(this)) return FALSE;
  if (trackWindow) trackWindow->listReplaced();
  c->readList().reset();
  c->setRecursiveSync(nullptr);
  // The personal area's postbox goes with it: what it lists leaves the
  // store first, and an item a client still holds stays, out of the tree.
  if (CItem* special = c->specialRecord())
    if (CItem* box = special->getFirstChild(); isNode(box) && isNode(box->getFirstChild()))
      releaseRun(box->getFirstChild());
  c->setSpecialRecord(nullptr);
  CItem* root = isNode(rootLink_) ? rootLink_ : nullptr;
  if (!root) return TRUE;
  WORD counter = 0;
  if (auto* entry = dynamic_cast<CDirEntry*>(root->getFirstChild()); entry && isNode(entry)) counter = entry->counter;
  // What clients hold of the previous user's tree stays theirs, out of it.
  if (isNode(root->getFirstChild())) releaseRun(root->getFirstChild());
  root->setFirstChild(linkCode(kLinkReleased));
  // A root's entry takes the id after its own, as every section's does.
  auto* entry = new CDirEntry;
  entry->setId(root->getId() + 1);
  entry->counter = counter;
  linkFirstChild(root, entry);
  entry->setFirstChild(linkCode(counter ? kLinkReleased : kLinkNone));
  entry->setNextSibling(linkCode(kLinkNotLoaded));
  return TRUE;
}

BYTE CClientSession::reloadAfterSwitch(DWORD version) {
  CClientConnection* c = connection_;
  if (!c || closing_) return kSwitchFailed;
  BYTE result = 0;
  if (!c->specialRecord()) {
    auto* job = new PersonalAreaJob(c);
    CFlat& f = job->requestFlat();
    f.putByte(kFullRecord);
    f.putNumber(1);
    f.putLong(kPersonalAreaId);
    job->setKeep();
    const int ok = job->send() ? (job->waitFor() || job->answeredNone()) : 0;
    delete job;
    if (!ok) result = kSwitchFailed;
  }
  if (closing_ || !connection_) return kSwitchFailed;
  BOOL closed = FALSE;
  const BYTE listStatus = c->syncServerList(version, &closed);
  if (!result) result = listStatus;
  if (closed && !result) result = kSwitchFailed;
  if (closing_ || !connection_) return result ? result : kSwitchFailed;
  // The new user's Track list.
  CTrackList* track = CTrackList::of(this);
  if ((!track || !track->requestList(TRUE)) && !result) result = kSwitchFailed;
  return result;
}

int CClientSession::resetAndReloadOnly() {
  const BOOL reset = resetForUser();
  reloadAndTell(DWORD(-1));
  return reset ? 0 : -1;
}

BYTE CClientSession::reloadAndTell(DWORD version) {
  const BYTE result = reloadAfterSwitch(version);
  // The windows let go of the previous user's tree during the reset: they
  // show the new user's now, whatever the reload gave.
  notifyUserSwitch(TRUE);
  return result;
}

int CClientSession::switchUser(CUser* user) {
  CClientConnection* c = connection_;
  if (!c) return -1;
  if (!user) return resetAndReloadOnly();
  // The server is asked first: a switch it refuses leaves the session, and
  // what clients hold of it, as it was.
  auto* job = new SwitchCurrentUserJob(c, user->getId());
  job->setKeep();
  const int ok = job->send() ? job->waitFor() : 0;
  const BYTE error = ok ? job->getResult() : kSwitchFailed;
  const DWORD version = job->getValue();
  delete job;
  if (error != 0 || !connection_ || closing_) return kSwitchFailed;
  if (!resetForUser()) {
    reloadAndTell(DWORD(-1));
    return -1;
  }
  auto* record = static_cast<CUser*>(c->itemCache().find(user->getId()));
  if (!record || record->getKind() != kKindUser) {
    record = new CUser(*user);
    c->itemCache().insert(record);
  }
  c->setCurrentUser(record);
  c->userId = record->getId();
  return reloadAndTell(version);
}

int CClientSession::switchUserByEmail(const CString& address) {
  CClientConnection* c = connection_;
  if (!c) return -1;
  // As switchUser: nothing changes here before the server agrees.
  auto* job = new FindByEmailJob(c, address, 1);
  job->setKeep();
  const int ok = job->send() ? job->waitFor() : 0;
  const BYTE error = ok ? job->getResult() : kSwitchFailed;
  const DWORD id = job->getUserId();
  const DWORD version = job->getSecondValue();
  delete job;
  if (error != 0 || !connection_ || closing_) return error ? error : kSwitchFailed;
  auto* record = new CUser;
  record->setId(id);
  CItem::addRef(record);
  const BOOL fetched = fetchItem(record, kFullRecord) && connection_ && !closing_;
  if (!connection_ || closing_) {
    CItem::release(record);
    return kSwitchFailed;
  }
  // The server acts as the new user from here on, found or not.
  if (!resetForUser()) {
    CItem::release(record);
    reloadAndTell(DWORD(-1));
    return -1;
  }
  if (!fetched) {
    CItem::release(record);
    reloadAndTell(DWORD(-1));
    return 0;
  }
  c->itemCache().insert(record);
  c->setCurrentUser(record);
  CItem::release(record);
  c->userId = id;
  return reloadAndTell(version);
}
