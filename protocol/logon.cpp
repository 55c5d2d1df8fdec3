#include "protocol/logon.h"

#include <md5.h>

#include <cstring>

#include "items/user.h"
#include "platform/base/text1252.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/results.h"
#include "protocol/session.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "shell/collator.h"
#include "shell/datetext.h"
#include "shell/mainwnd.h"
#include "shell/windowwaits.h"

int anonymousPostingAllowed = 1;

namespace {
CString& serverText() {
  static CString text;
  return text;
}

void wipe(void* p, size_t n) {
  volatile BYTE* b = static_cast<volatile BYTE*>(p);
  for (size_t i = 0; i < n; ++i) b[i] = 0;
}

// MD5 of two buffers, the first then the second.
void digest2(const BYTE* a, size_t na, const BYTE* b, size_t nb, BYTE out[kDigestSize]) {
  MD5_CTX ctx;
  MD5Init(&ctx);
  MD5Update(&ctx, a, na);
  if (nb) MD5Update(&ctx, b, nb);
  MD5Final(out, &ctx);
  wipe(&ctx, sizeof ctx);
}

void nextNonce(const BYTE nonce[kNonceSize], BYTE out[kNonceSize]) {
  DWORD low = DWORD(nonce[0]) | DWORD(nonce[1]) << 8 | DWORD(nonce[2]) << 16 | DWORD(nonce[3]) << 24;
  ++low;
  out[0] = BYTE(low);
  out[1] = BYTE(low >> 8);
  out[2] = BYTE(low >> 16);
  out[3] = BYTE(low >> 24);
  memcpy(out + 4, nonce + 4, 4);
}

// MD5(key || N), then newDigest XOR MD5(key || N+1).
void putChange(const BYTE nonce[kNonceSize], CFlat& flat, const BYTE key[kDigestSize],
               const BYTE newDigest[kDigestSize]) {
  BYTE proof[kDigestSize], mask[kDigestSize], next[kNonceSize];
  digest2(key, kDigestSize, nonce, kNonceSize, proof);
  nextNonce(nonce, next);
  digest2(key, kDigestSize, next, kNonceSize, mask);
  for (int i = 0; i < kDigestSize; ++i) mask[i] ^= newDigest[i];
  flat.putBytes(proof, kDigestSize);
  flat.putBytes(mask, kDigestSize);
  wipe(proof, sizeof proof);
  wipe(mask, sizeof mask);
}
}  // namespace

const CString& serverLogonText() { return serverText(); }

void wipeString(CString& s) {
  int n = s.GetLength();
  if (n > 0) {
    char* p = s.GetBuffer(n);
    wipe(p, size_t(n));
    s.ReleaseBuffer(0);
  }
  s.Empty();
}

void passwordDigest(const CString& password, BYTE out[kDigestSize]) {
  const int n = password.GetLength();
  BYTE* lower = new BYTE[size_t(n) + 1];
  for (int i = 0; i < n; ++i) lower[i] = charLower1252(BYTE(password[i]));
  digest2(lower, size_t(n), nullptr, 0, out);
  wipe(lower, size_t(n) + 1);
  delete[] lower;
}

void getNonce(CFlat& flat, BYTE nonce[kNonceSize]) {
  memset(nonce, 0, kNonceSize);
  for (int i = 0; i < kNonceSize && flat.bytesLeft() > 0; ++i) nonce[i] = flat.getByte();
}

void putKeyChange(const BYTE nonce[kNonceSize], CFlat& flat, const BYTE key[kDigestSize],
                  const CString& newPassword) {
  BYTE p[kDigestSize];
  passwordDigest(newPassword, p);
  putChange(nonce, flat, key, p);
  wipe(p, sizeof p);
}

void putPasswordChange(const BYTE nonce[kNonceSize], CFlat& flat, const CString& oldPassword,
                       const CString& newPassword) {
  BYTE oldP[kDigestSize], newP[kDigestSize];
  passwordDigest(oldPassword, oldP);
  passwordDigest(newPassword, newP);
  putChange(nonce, flat, oldP, newP);
  wipe(oldP, sizeof oldP);
  wipe(newP, sizeof newP);
}

// --- CLogonJob ------------------------------------------------------------------------------

CLogonJob::CLogonJob(CClientConnection* connection, WORD jobId, CLogonListener* listener)
    : CRcvItemsJob(connection, jobId, kLogonRequest, nullptr), answer_(new CFlat(1024, 1024)), listener_(listener) {
  setForRoot(TRUE);
}

CLogonJob::~CLogonJob() {
  delete answer_;
  wipeString(password_);
  if (!listener_) return;
  // The dialog opens windows that wait for the server: a line that drops
  // meanwhile aborts every job in the table, which must not find this one.
  retire();
  // Records the client cannot read close the session before the job ends:
  // no window may open on it.
  CClientSession* session = client_ ? client_->clientSession() : nullptr;
  if (state_ >= kCheckPassed && (!session || session->isClosing()))
    listener_->onLogonFailed(0);
  else if (state_ >= kCheckPassed)
    listener_->onLogonSucceeded();
  else if (state_ < kSessionCreated && !told_)
    // Ended before the server gave a status (the line went, or the server
    // sent what the client cannot read, which was reported): the dialog
    // must not wait for one.
    listener_->onLogonFailed(client_ && client_->error() == CConnection::kIncorrectDataError ? 0 : kStatusTimedOut);
}

void CLogonJob::done(CFlat* flat) {
  if (flat && state_ < kSessionCreated && !told_ && listener_) {
    // The server did answer: no "failed to respond" on top of its cause,
    // which the base reports once the job has ended.
    told_ = true;
    listener_->onLogonFailed(0);
  }
  CRcvItemsJob::done(flat);
}

void CLogonJob::takePassword(CString& password) {
  password_ = password;
  wipeString(password);
}

int CLogonJob::processFlat(CFlat* flat) {
  if (state_ >= kSessionCreated) return CRcvItemsJob::processFlat(flat);
  CJob::processFlat(flat);
  CJobHold hold(this);
  if (state_ == kAwaitChallenge)
    onChallenge(flat);
  else
    onStatus(flat, hold);
  return 0;
}

void CLogonJob::onChallenge(CFlat* flat) {
  state_ = kAwaitStatus;
  BYTE p[kDigestSize], key[kDigestSize], nonce[kNonceSize], answer[kDigestSize];
  passwordDigest(password_, p);
  digest2(p, kDigestSize, nullptr, 0, key);
  if (client_) client_->setSessionKey(key);
  getNonce(*flat, nonce);
  digest2(p, kDigestSize, nonce, kNonceSize, answer);
  answer_->putBytes(answer, kDigestSize);
  wipe(p, sizeof p);
  wipe(key, sizeof key);
  wipe(answer, sizeof answer);
  wipeString(password_);
  if (client_) client_->send(*answer_, 0);
}

void CLogonJob::onStatus(CFlat* flat, const CJobHold& hold) {
  CClientConnection* c = client_;
  status_ = flat->getByte();
  if (flat->isExhausted()) status_ = kStatusTimedOut;
  if (status_ != 0) {
    if (status_ == kStatusServerText) {
      flat->getString(serverText());
      if (c && !c->isQuiet()) postToMainFrame(kShowMessage, 0, reinterpret_cast<LPARAM>(LPCSTR(serverText())));
    }
    told_ = true;
    if (!listener_ || !listener_->onLogonFailed(status_)) done(nullptr);
    return;
  }
  if (!c) {
    done(nullptr);
    return;
  }
  c->serverWord = flat->getShort();
  c->bulletinWord = WORD(flat->getLong());
  const DWORD serverTime = flat->getLong();
  c->serverId = flat->getLong();
  const DWORD version = flat->getLong();
  c->userId = flat->getLong();
  // The collation table: at most 774 bytes; a longer one is no table.
  const WORD count = flat->getNumber();
  std::vector<BYTE> table;
  if (!flat->isExhausted() && count <= flat->bytesLeft()) {
    const BYTE* p = flat->getBuffer() + flat->getReadPos();
    if (count <= Collator::kWireSize) table.assign(p, p + count);
    flat->setReadPos(flat->getReadPos() + count);
  } else {
    flat->setReadPos(flat->getSize());
  }
  const bool truncated = flat->isExhausted();
  anonymousPostingAllowed = flat->bytesLeft() > 0 ? SHORT(flat->getNumber()) : 1;
  if (serverTime > CFlat::kMinTime) c->timeZoneShift = applyTimeZone(CTime(time_t(serverTime)));

  // An empty or refused table is no table (the collator would otherwise
  // make the program's own).
  auto* collator = table.empty() ? nullptr : new Collator(DWORD(table.size()), table.data());
  if (!collator || !collator->isValid() || truncated) {
    if (listener_ || truncated) {
      delete collator;
      told_ = true;
      if (!c->isQuiet()) {
        // The dialog says nothing of a failure without a status.
        addSessionStrings();
        postToMainFrame(kShowMessage, CClientConnection::kBadDataMessage, 0);
      }
      if (listener_) listener_->onLogonFailed(0);
      done(nullptr);
      return;
    }
    // Without a dialog the logon goes on, with the program's own tables.
    delete collator;
    collator = new Collator();
  }
  auto* session = new CClientSession(c, collator);
  if (!session->inSessionTable()) {
    // A ninth session was refused (and told); its connection keeps it until
    // it goes. The logon has failed.
    told_ = true;
    if (listener_) listener_->onLogonFailed(1);
    listener_ = nullptr;
    done(nullptr);
    return;
  }
  state_ = kSessionCreated;
  told_ = true;
  if (listener_) listener_->stopConnectTimer();

  // The check may wait; this job may be handled and even end meanwhile,
  // and the dialog that listens may close.
  CLogonListener* listener = listener_;
  const HWND window = listener ? listener->logonWindow() : nullptr;
  CWindowWait owner(window, nullptr, nullptr);
  BOOL closed = FALSE;
  checking_ = true;
  BYTE status = c->syncServerList(version, &closed, window);
  // Deleted outright meanwhile (its keeper gave the logon up): nothing more.
  if (!hold.job()) return;
  checking_ = false;
  const bool exists = hold.running();
  if (owner.windowGone()) {
    // Whoever closed the dialog gives its line up; the logon ends here,
    // telling no one.
    if (exists) {
      listener_ = nullptr;
      done(nullptr);
    }
    return;
  }
  if (closed) {
    if (listener) listener->onLogonFailed(status ? status : 1);
    if (exists) {
      listener_ = nullptr;
      done(nullptr);
    }
    return;
  }
  if (status != 0) {
    // The check has told the user already (its wait, or the stream's own
    // report): the listener only ends the attempt, without a second box;
    // also when the logon's records ended the job during the check.
    status_ = status;
    listener_ = nullptr;
    if (listener) listener->onLogonFailed(0);
    if (exists) done(nullptr);
    return;
  }
  // Passed: also for a job the logon's records ended during the check, so
  // that a caller holding it reads that the logon went through.
  state_ = kCheckPassed;
  if (!exists) {
    listener_ = nullptr;
    if (listener) listener->onLogonSucceeded();
  }
}

CLogonJob* startLogon(CClientConnection* connection, CLogonListener* listener, CUser* user) {
  if (!connection || !user) return nullptr;
  CFlat request;
  WORD id = connection->startRequest(kLogonRequest, request);
  if (!id) return nullptr;
  auto* job = new CLogonJob(connection, id, listener);
  job->takePassword(user->password);
  CFlat& answer = job->answerFlat();
  answer.putNumber(SHORT(id));
  answer.putString(CString(kClientProtocol));
  const BYTE version[4] = {1, 0, 0, 0};
  answer.putBytes(version, 4);
  CSession* session = connection->session();
  answer.putByte(BYTE(session && session->sendsSingly() ? 1 : 0));
  user->flatten(answer);
  if (!connection->sendRequest(request)) {
    job->done(nullptr);
    return nullptr;
  }
  return job;
}
