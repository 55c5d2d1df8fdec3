// The small reply jobs of the client's requests: a status byte, a value, a
// record, and the two-step record update. The builders themselves are
// members of CClientConnection (requests.cpp).
#pragma once

#include "protocol/connection.h"
#include "protocol/job.h"
#include "protocol/results.h"

// Sets *status to 254 while pending, then to the reply's status (0 success).
// A job error from the server stores its cause.
class CStatusJob : public CWaitJob {
 public:
  // jobId 0: the job starts its own request with the opcode.
  CStatusJob(CClientConnection* connection, WORD jobId, int opcode, BYTE* status);
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;

 protected:
  // A status arrived (reply or job error); the default reports a failure.
  virtual void onStatus(BYTE status);
  void store(BYTE status) {
    if (status_) *status_ = status;
  }
  CClientConnection* client() const;

 private:
  BYTE* status_;
};

// The status of a drop: 0 tells the Track list, anything else is message 1034.
class CItemStatusJob : public CStatusJob {
 public:
  CItemStatusJob(CClientConnection* connection, int opcode, BYTE* status, DWORD itemId)
      : CStatusJob(connection, 0, opcode, status), itemId_(itemId) {}

 protected:
  void onStatus(BYTE status) override;

 private:
  DWORD itemId_;
};

// The status of an unmark: a failure is message 1048.
// A refusal puts back the level shown before (-1: none is put back).
class CUnmarkJob : public CStatusJob {
 public:
  CUnmarkJob(CClientConnection* connection, DWORD itemId, int shownLevel = -1)
      : CStatusJob(connection, 0, 36, &status_), itemId_(itemId), shownLevel_(shownLevel) {}
  BYTE result() const { return status_; }

 protected:
  void onStatus(BYTE status) override;

 private:
  BYTE status_ = kStatusPending;
  DWORD itemId_;
  int shownLevel_;
};

// The status of a mark's new level (request 65): a refusal is reported as
// any status and puts back the level shown before.
class CMarkLevelJob : public CStatusJob {
 public:
  CMarkLevelJob(CClientConnection* connection, DWORD itemId, int shownLevel)
      : CStatusJob(connection, 0, 65, nullptr), itemId_(itemId), shownLevel_(shownLevel) {}

 protected:
  void onStatus(BYTE status) override;

 private:
  DWORD itemId_;
  int shownLevel_;
};

// Copies the reply's bytes into the caller's flat, rewound.
class CValueJob : public CWaitJob {
 public:
  CValueJob(CClientConnection* connection, int opcode, CFlat* result)
      : CWaitJob(connection, 0, opcode), result_(result) {}
  int processFlat(CFlat* flat) override;

 private:
  CFlat* result_;
};

// u8 status, u8, then the record's bytes into the caller's flat.
class CRecordJob : public CWaitJob {
 public:
  CRecordJob(CClientConnection* connection, int opcode, int* resultFlag, CFlat* result);
  int processFlat(CFlat* flat) override;

 private:
  int* resultFlag_;
  CFlat* result_;
};

// Request 5, or 71 for a user record: the first reply of a 71 is the
// server's nonce, answered by the prepared second flat with the key-change
// block; then the status.
class CRecordUpdateJob : public CStatusJob {
 public:
  CRecordUpdateJob(CClientConnection* connection, int opcode, BYTE* status);
  ~CRecordUpdateJob() override;
  int processFlat(CFlat* flat) override;

  CFlat& secondFlat() { return second_; }
  void setPassword(CString& password);
  BOOL finalReplySeen() const { return final_; }
  // The caller tells the user about a refusal in its own words.
  void setSilent() { silent_ = TRUE; }

 protected:
  void onStatus(BYTE status) override;

 private:
  BOOL silent_ = FALSE;
  BOOL awaitingNonce_;
  BOOL final_ = FALSE;
  CFlat second_{1024, 1024};
  CString password_;
};
