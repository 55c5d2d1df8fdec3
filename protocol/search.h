// The search request (7): the caller's criteria go to the server and every
// reply flat to the session's Search window, which the window subsystem
// opens or finds through the opener it installs.
#pragma once

#include "protocol/job.h"

class CClientConnection;
class CClientSession;
class CSearchJob;

// The flags word that opens every search reply.
constexpr WORD kSearchSectionExtra = 0x10;  // a section hit: a u32 and a u16 follow its record
constexpr WORD kSearchMoreReplies = 0x80;
constexpr WORD kSearchNoResult = 0x100;

// A reply whose flags carry kSearchNoResult ends the search, whatever its
// other flags say or it carries after them. The first reply of a search
// carries a byte and, when that is not 0, the server's text: returned when
// it is there whole, else empty. Anything more is traced and left unread.
CString searchEndText(CFlat& flat, WORD flags, BOOL first);

// What the Search window does for a running search.
class CSearchTarget {
 public:
  virtual ~CSearchTarget() = default;
  // A search starts; the window keeps the job to stop it (sendCancel).
  virtual void searchStarting(CSearchJob* job) = 0;
  // One reply flat, read position after the job id. FALSE when the window
  // takes no more results: the search then ends.
  virtual BOOL takeSearchResults(CFlat& flat) = 0;
  // The job is over and about to go: the window forgets it.
  virtual void searchEnded(CSearchJob* job) = 0;
};

// Finds the session's Search window, opening it when there is none; null
// when none can be had.
typedef CSearchTarget* (*SearchWindowOpener)(CClientSession* session);
void setSearchWindowOpener(SearchWindowOpener opener);

class CSearchJob : public CJob {
 public:
  CSearchJob(CClientConnection* connection, CSearchTarget* target);
  ~CSearchJob() override;
  int processFlat(CFlat* flat) override;

  CSearchTarget* target() const { return target_; }
  // The window goes: the job tells it nothing more.
  void forgetTarget() { target_ = nullptr; }

 private:
  CClientConnection* client_;
  CSearchTarget* target_;
};
