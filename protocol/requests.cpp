/*
 * Turns the client's item, record, lock and mark operations into requests and takes in their
 * replies. A builder makes a job, fills its request flat and sends it; the job's processFlat later
 * reads the reply, while done reads the cause when the server ends the job with an error. Builders
 * that return a job id read it before send, because a failed send ends the job. Builders that wait
 * for the reply call setKeep before send, so that the pointer still serves for the wait and for
 * their own delete.
 */
#include "protocol/requests.h"

#include "items/item.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/logon.h"
#include "protocol/retrievaljobs.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "protocol/treesync.h"
#include "protocol/waitpump.h"
#include "protocol/windowjob.h"
#include "shell/messagebox.h"

namespace {
// Used as the password of a user record that keeps its password: no typed
// password holds this byte.
const char kNoPasswordChange[] = "\x01";
}  // namespace

// --- reply jobs ---------------------------------------------------------------------------

CStatusJob::CStatusJob(CClientConnection* connection, WORD jobId, int opcode, BYTE* status)
    : CWaitJob(connection, jobId, opcode), status_(status) {
  // Preset before anything is sent, so a job that ends without a reply or a cause leaves 254 and
  // not a false 0.
  store(kStatusPending);
}

CClientConnection* CStatusJob::client() const { return dynamic_cast<CClientConnection*>(connection()); }

// A quiet connection, or one that is not a client connection, shows nothing; the status has been
// stored by then.
void CStatusJob::onStatus(BYTE status) {
  CClientConnection* c = client();
  if (status != 0 && c && !c->isQuiet()) reportServerResult(status, nullptr);
}

// The status is stored before onStatus runs, and only 0 marks the job succeeded. An empty reply
// exhausts the flat at getByte, so it is stored and reported as 253. The null passed to done keeps
// it from reading a cause and storing a second status.
int CStatusJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  BYTE status = flat->getByte();
  // A reply without its status byte is no success.
  if (flat->isExhausted()) status = kStatusTimedOut;
  store(status);
  onStatus(status);
  if (status == 0) setSucceeded();
  done(nullptr);
  return 0;
}

// With a null flat the stored status stays as it is. A cause is cut to one byte, so 256 would
// become 0; as 0 would read as success, it is replaced by 253.
void CStatusJob::done(CFlat* flat) {
  if (flat) {
    // The server ended the job with a cause: that is its status.
    BYTE cause = BYTE(flat->getNumber());
    if (flat->isExhausted() || cause == 0) cause = kStatusTimedOut;
    store(cause);
    onStatus(cause);
  }
  CWaitJob::done(nullptr);
}

// Does not call the base, so the user gets the one fixed message whatever the failure code was.
void CItemStatusJob::onStatus(BYTE status) {
  CClientConnection* c = client();
  if (status == 0) {
    if (CClientSession* s = c ? c->clientSession() : nullptr) s->trackItemGone(itemId_);
    return;
  }
  if (c && !c->isQuiet()) {
    addSessionStrings();
    showMessageById(1034, kProductNameId, nullptr);
  }
}

// The mark is put back even on a quiet connection; only the message depends on isQuiet. A negative
// shownLevel_ means there is no level to restore.
void CUnmarkJob::onStatus(BYTE status) {
  CClientConnection* c = client();
  CClientSession* s = c ? c->clientSession() : nullptr;
  if (status == 0) {
    if (s) s->trackItemGone(itemId_);
    return;
  }
  if (c && !c->isQuiet()) {
    addSessionStrings();
    showMessageById(1048, kProductNameId, nullptr);
  }
  // The server keeps the mark: so does the view.
  if (s && shownLevel_ >= 0) s->markRefused(itemId_, shownLevel_);
}

void CMarkLevelJob::onStatus(BYTE status) {
  CStatusJob::onStatus(status);
  CClientConnection* c = client();
  CClientSession* s = c ? c->clientSession() : nullptr;
  if (status != 0 && s && shownLevel_ >= 0) s->markRefused(itemId_, shownLevel_);
}

// Copies from the read position on, so bytes already read are left out. Any reply counts as
// success here, even an empty one: callers must test isExhausted on the result after reading from
// it.
int CValueJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  if (result_) {
    result_->reset();
    DWORD n = flat->bytesLeft();
    result_->putBytes(flat->getBuffer() + flat->getReadPos(), n);
    result_->finish();
    result_->rewind();
  }
  setSucceeded();
  done(nullptr);
  return 0;
}

// Cleared at once, so a request that never goes out or gets no reply reads as a failure.
CRecordJob::CRecordJob(CClientConnection* connection, int opcode, int* resultFlag, CFlat* result)
    : CWaitJob(connection, 0, opcode), resultFlag_(resultFlag), result_(result) {
  if (resultFlag_) *resultFlag_ = 0;
}

// The job succeeds even when the server refuses: success only says that a reply came. The caller
// learns the outcome from the result flag, and the result flat is filled only for status 0.
int CRecordJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  BYTE status = flat->getByte();
  auto* c = dynamic_cast<CClientConnection*>(connection());
  if (flat->isExhausted()) {
    status = kStatusTimedOut;
  }
  if (status != 0) {
    if (c && !c->isQuiet()) reportServerResult(status, nullptr);
  } else {
    if (resultFlag_) *resultFlag_ = 1;
    flat->getByte();
    if (result_) {
      result_->reset();
      result_->putBytes(flat->getBuffer() + flat->getReadPos(), flat->bytesLeft());
      result_->finish();
      result_->rewind();
    }
  }
  setSucceeded();
  done(nullptr);
  return 0;
}

CRecordUpdateJob::CRecordUpdateJob(CClientConnection* connection, int opcode, BYTE* status)
    : CStatusJob(connection, 0, opcode, status), awaitingNonce_(opcode == 71) {}

// Covers a job that ends before the nonce arrives and so never reaches the wipe in processFlat.
CRecordUpdateJob::~CRecordUpdateJob() { wipeString(password_); }

// Silence drops only the report; the caller's status byte is still stored.
void CRecordUpdateJob::onStatus(BYTE status) {
  if (!silent_) CStatusJob::onStatus(status);
}

void CRecordUpdateJob::setPassword(CString& password) {
  password_ = password.IsEmpty() ? CString(kNoPasswordChange) : password;
  wipeString(password);
}

// The nonce reply does not call done, so the job stays open for a second reply, which then takes
// the status path. Request 5 takes that path with its first reply.
int CRecordUpdateJob::processFlat(CFlat* flat) {
  if (!awaitingNonce_) {
    final_ = TRUE;
    return CStatusJob::processFlat(flat);
  }
  CJob::processFlat(flat);
  awaitingNonce_ = FALSE;
  BYTE nonce[kNonceSize];
  getNonce(*flat, nonce);
  auto* c = dynamic_cast<CClientConnection*>(connection());
  const BYTE* key = c ? c->sessionKey() : nullptr;
  BYTE none[16] = {0};
  // The key-change block goes behind the record that newRecordUpdate already put into the second
  // flat. The password is not needed after this and is wiped before the send.
  putKeyChange(nonce, second_, key ? key : none, password_);
  wipeString(password_);
  if (c) c->send(second_, 0);
  return 0;
}

// --- builders -------------------------------------------------------------------------------

namespace {
// Count and mode travel as single bytes, so a count of 300 would go out as 44. The link marked as
// requested is the one the reply will fill: the next sibling for opcode 10, the first child for 9
// and 41. A null item asks with id 0 and marks nothing.
WORD childrenRequest(CClientConnection* c, CItem* item, int count, int mode, int opcode, LPCSTR name) {
  auto* job = new CRcvItemsJob(c, 0, opcode, item);
  CFlat& f = job->requestFlat();
  f.putLong(item ? item->getId() : 0);
  f.putByte(BYTE(count));
  f.putByte(BYTE(mode));
  WORD id = job->jobId();
  if (item) {
    if (opcode == 10)
      item->setNextSibling(linkCode(kLinkRequested));
    else
      item->setFirstChild(linkCode(kLinkRequested));
  }
  protocolTrace(4, 128, "i-%s %d: ref = %lx", name, int(SHORT(id)), (unsigned long)(item ? item->getId() : 0));
  if (!job->send()) return 0;
  return id;
}
}  // namespace

WORD CClientConnection::getChildren(CItem* item, int count, int mode) {
  return childrenRequest(this, item, count, mode, 9, "getChildren");
}

WORD CClientConnection::getSiblings(CItem* item, int count, int mode) {
  return childrenRequest(this, item, count, mode, 10, "getSiblings");
}

WORD CClientConnection::getChildrenRecursive(CItem* item, int count, int mode) {
  return childrenRequest(this, item, count, mode, 41, "getChildrenRecursive");
}

WORD CClientConnection::requestTreeSync(CItem* item) {
  if (!item) return 0;
  auto* job = new CTreeSyncJob(this, 0, item, nullptr);
  CFlat& f = job->requestFlat();
  f.putLong(item->getId());
  // Must be read before setTreeSynced below, or the first request would already claim an earlier
  // sync.
  f.putByte(item->wasTreeSynced() ? 1 : 0);
  item->setTreeSynced();
  WORD id = job->jobId();
  // A request that did not go has ended its job.
  return job->send() ? id : 0;
}

BOOL CClientConnection::continueTreeSync(CTreeSyncJob* job) { return job ? job->requestMore() : FALSE; }

// Opcode 0 stands for the default, 4.
WORD CClientConnection::dropItem(DWORD itemId, int opcode, BYTE* status) {
  auto* job = new CItemStatusJob(this, opcode ? opcode : 4, status, itemId);
  job->requestFlat().putLong(itemId);
  WORD id = job->jobId();
  if (!job->send()) return 0;
  return id;
}

// Only prepares the job; the caller sends it.
CRecordUpdateJob* CClientConnection::newRecordUpdate(CItem* record, BYTE* status) {
  if (!record) return nullptr;
  const bool user = record->getKind() == kKindUser;
  auto* job = new CRecordUpdateJob(this, user ? 71 : 5, status);
  if (user) {
    // The record goes in the second flat, after the server's nonce.
    CFlat& second = job->secondFlat();
    // This flat goes out through the connection and not through the job's own send, so the job id
    // is written here by hand.
    second.putNumber(SHORT(job->jobId()));
    second.putLong(record->getId());
    record->flatten(second);
    job->setPassword(static_cast<CUser*>(record)->password);
  } else {
    job->requestFlat().putLong(record->getId());
    record->flatten(job->requestFlat());
  }
  return job;
}

int CClientConnection::updateRecord(CItem* record, BOOL wait) {
  // The reply may come after the call returns: the job keeps the status.
  CRecordUpdateJob* job = newRecordUpdate(record, nullptr);
  if (!job || !job->send()) return 0;
  // The caller does not wait for the reply: one message is let through.
  if (wait) pumpWaitMessage(0);
  return 1;
}

// The job writes to a status on this stack frame, so it is deleted before the return. The user's
// flag changes only after the server answered 0, which keeps the local record in step with it.
int CClientConnection::requestItemValue(CUser* user, int on, DWORD gatewayId, HWND window) {
  if (!user) return 0;
  BYTE status = kStatusPending;
  auto* job = new CStatusJob(this, 0, 6, &status);
  CFlat& f = job->requestFlat();
  f.putLong(user->getId());
  f.putNumber(on ? 1 : 0);
  f.putLong(gatewayId);
  job->setKeep();
  int result = job->send() ? waitForWindowJob(job, window) : 0;
  delete job;
  if (!result || status != 0) return 0;
  if (on)
    user->flagsWord |= CUser::kForwardsMail;
  else
    user->flagsWord &= WORD(~CUser::kForwardsMail);
  return 1;
}

int CClientConnection::fetchRecord(DWORD itemId, int recordKind, CFlat& result, HWND window) {
  int flag = 0;
  auto* job = new CRecordJob(this, 14, &flag, &result);
  job->requestFlat().putNumber(recordKind);
  job->requestFlat().putLong(itemId);
  job->setKeep();
  BOOL gone = FALSE;
  if (job->send()) waitForWindowJob(job, window, &gone);
  delete job;
  // The wait's own result is not used; a window that went away overrides even a flag of 1.
  return gone ? 0 : flag;
}

int CClientConnection::sendRecord(DWORD itemId, int recordKind, const CFlat& record, HWND window) {
  BYTE status = kStatusPending;
  auto* job = new CStatusJob(this, 0, 15, &status);
  CFlat& f = job->requestFlat();
  f.putNumber(recordKind);
  f.putLong(itemId);
  f.putByte(2);
  f.appendFlat(record);
  job->setKeep();
  int result = job->send() ? waitForWindowJob(job, window) : 0;
  delete job;
  return result && status == 0;
}

// CValueJob accepts any reply, so a reply too short for an id, or an id of 0, is turned into a
// failure here.
int CClientConnection::lookupPair(DWORD a, DWORD b, DWORD& itemId, HWND window) {
  itemId = 0;
  CFlat value;
  auto* job = new CValueJob(this, 24, &value);
  job->requestFlat().putLong(a);
  job->requestFlat().putLong(b);
  job->setKeep();
  int ok = job->send() ? waitForWindowJob(job, window) : 0;
  delete job;
  if (!ok) return 0;
  itemId = value.getLong();
  return !value.isExhausted() && itemId != 0;
}

// Go by the return value: value1 may already be set when the second value is missing and 0 is
// returned.
int CClientConnection::lookupItemIds(DWORD itemId, DWORD& value1, DWORD& value2) {
  value1 = value2 = 0;
  CFlat value;
  auto* job = new CValueJob(this, 25, &value);
  job->requestFlat().putLong(itemId);
  job->setKeep();
  int ok = job->send() ? job->waitFor() : 0;
  delete job;
  if (!ok) return 0;
  value1 = value.getLong();
  if (value.isExhausted() || value1 == 0) return 0;
  value2 = value.getLong();
  return !value.isExhausted();
}

// Without wait, 1 means only that the request was sent; with wait, it is the outcome of the wait.
int CClientConnection::removeMark(DWORD itemId, BOOL wait, int shownLevel) {
  auto* job = new CUnmarkJob(this, itemId, shownLevel);
  job->requestFlat().putLong(itemId);
  if (!wait) return job->send() ? 1 : 0;
  job->setKeep();
  int result = job->send() ? job->waitFor() : 0;
  delete job;
  return result;
}

int CClientConnection::sendFlatRequest(const CFlat& body, BOOL wait, HWND window) {
  auto* job = new CStatusJob(this, 0, 37, nullptr);
  job->requestFlat().appendFlat(body);
  if (!wait) return job->send() ? 1 : 0;
  job->setKeep();
  int result = job->send() ? waitForWindowJob(job, window) : 0;
  delete job;
  return result;
}

// The job writes 254 to status at once and the result later, so the caller's byte must outlive the
// job. Null means no document or a failed send.
CStatusJob* CClientConnection::lockDocument(CItem* document, BYTE* status) {
  if (!document) return nullptr;
  auto* job = new CStatusJob(this, 0, 45, status);
  job->requestFlat().putLong(document->getId());
  if (!job->send()) return nullptr;
  return job;
}

CStatusJob* CClientConnection::unlockDocument(CItem* document, BYTE* status) {
  if (!document) return nullptr;
  auto* job = new CStatusJob(this, 0, 46, status);
  job->requestFlat().putLong(document->getId());
  if (!job->send()) return nullptr;
  return job;
}

// The shown level is not sent; the job keeps it to restore the view after a refusal.
WORD CClientConnection::setMark(DWORD itemId, BYTE a, BYTE b, int shownLevel) {
  auto* job = new CMarkLevelJob(this, itemId, shownLevel);
  CFlat& f = job->requestFlat();
  f.putLong(itemId);
  f.putByte(a);
  f.putByte(b);
  WORD id = job->jobId();
  if (!job->send()) return 0;
  return id;
}
