// The logon: the client names the user, the server sends an 8-byte
// challenge, the client proves the password with MD5(P || N) without sending
// it, and the server answers with a status and the session's data, after
// which the records of the initial tree follow under the same job. The same
// digests serve the password and key changes.
#pragma once

#include "platform/mfc/cstring.h"
#include "protocol/retrievaljobs.h"

class CClientConnection;
class CUser;

constexpr int kNonceSize = 8;
constexpr int kDigestSize = 16;
constexpr int kLogonRequest = 67;
// The client's protocol version, sent as a string.
constexpr char kClientProtocol[] = "7";

// Overwrites the characters before the string is emptied.
void wipeString(CString& s);
// MD5 of the password lower-cased by the 1252 tables.
void passwordDigest(const CString& password, BYTE out[kDigestSize]);
// Reads the nonce; bytes the flat does not hold read as 0.
void getNonce(CFlat& flat, BYTE nonce[kNonceSize]);
// MD5(key || N), then P(newPassword) XOR MD5(key || N+1): 32 bytes.
void putKeyChange(const BYTE nonce[kNonceSize], CFlat& flat, const BYTE key[kDigestSize], const CString& newPassword);
// The same with P(oldPassword) as the key.
void putPasswordChange(const BYTE nonce[kNonceSize], CFlat& flat, const CString& oldPassword,
                       const CString& newPassword);

// Who started the logon (the Open Session dialog): told how it ends.
class CLogonListener {
 public:
  virtual ~CLogonListener() = default;
  // The window the logon's waits are for: once it goes or ends, the waits
  // end and the listener is told nothing more.
  virtual HWND logonWindow() const { return nullptr; }
  // Non-zero keeps the job (the dialog tries again on it).
  virtual int onLogonFailed(BYTE status) = 0;
  virtual void onLogonSucceeded() = 0;
  virtual void stopConnectTimer() {}
};

class CLogonJob : public CRcvItemsJob {
 public:
  enum State { kAwaitChallenge = 0, kAwaitStatus = 1, kSessionCreated = 2, kCheckPassed = 3 };

  CLogonJob(CClientConnection* connection, WORD jobId, CLogonListener* listener);
  ~CLogonJob() override;
  int processFlat(CFlat* flat) override;
  // A job error before the logon's status: the server's cause is its
  // answer; the listener learns the attempt ended without a status of its own.
  void done(CFlat* flat) override;

  int state() const { return state_; }
  // The session is made and its read-list check still waits.
  bool checking() const { return checking_; }
  BYTE status() const { return status_; }
  CFlat& answerFlat() { return *answer_; }
  void takePassword(CString& password);

 private:
  void onChallenge(CFlat* flat);
  // Under processFlat's hold: the server-list check waits, and the job may
  // end or go meanwhile.
  void onStatus(CFlat* flat, const CJobHold& hold);

  CFlat* answer_;
  CString password_;
  CLogonListener* listener_;
  int state_ = kAwaitChallenge;
  BYTE status_ = 0;
  bool told_ = false;
  bool checking_ = false;
};

// Starts the logon of the user over the connection: [67, id] goes out at
// once; the answer flat waits for the challenge. The user's password moves
// into the job.
CLogonJob* startLogon(CClientConnection* connection, CLogonListener* listener, CUser* user);

// Whether posting anonymously is offered (the logon's optional flag).
extern int anonymousPostingAllowed;
// The server's own text of a refused logon (status 113).
const CString& serverLogonText();
