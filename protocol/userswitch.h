// Switching the session's current user: the two lookups the server answers
// for a switch (request 8 by the user's id, request 16 by e-mail address).
// Each is waited for and kept by its caller, who judges the error byte.
#pragma once

#include "platform/mfc/cstring.h"
#include "protocol/job.h"

class CClientConnection;

// Request 8: [u32 user id] -> [u8 error, u32 read-list version when 0].
class SwitchCurrentUserJob : public CWaitJob {
 public:
  // Sends the request at once.
  SwitchCurrentUserJob(CClientConnection* connection, DWORD userId);
  int processFlat(CFlat* flat) override;

  BYTE getResult() const { return error_; }
  DWORD getValue() const { return value_; }

 private:
  DWORD userId_;
  BYTE error_ = 0xFF;
  DWORD value_ = 0;
};

// Request 16: [string address, number flag] -> [u8 error, u32 user id, and
// with the flag a second u32].
class FindByEmailJob : public CWaitJob {
 public:
  FindByEmailJob(CClientConnection* connection, const CString& address, int flag);
  int processFlat(CFlat* flat) override;

  BYTE getResult() const { return error_; }
  DWORD getUserId() const { return userId_; }
  DWORD getSecondValue() const { return second_; }

 private:
  int flag_;
  BYTE error_ = 0xFF;
  DWORD userId_ = 0;
  DWORD second_ = 0;
};
