// The members of an access list with their masks (request 38) and the
// records of a set of items fetched by id (request 2 with several ids).
// Both jobs live only while their caller waits; the lists are the caller's.
#pragma once

#include <deque>
#include <vector>

#include "protocol/job.h"
#include "shell/sortedptrarray.h"

class CClientConnection;
class CItem;

// One entry of a member list: a user or a group (counted, one reference
// the reader's) and its access mask.
struct CMemberEntry {
  CItem* item;
  WORD mask;
};

// Reads the reply of 38 (read position after the job id) into the own mask
// and the entries in the order the server gave them. FALSE when the reply
// ends before its n entries do (a count it cannot hold): entries read whole
// stay, a half-read one is dropped. The entries stay out of the session's
// item cache.
BOOL readMemberList(CFlat& flat, WORD* own, std::vector<CMemberEntry>& entries);
// Lets go of the entries a reader got.
void releaseMemberEntries(std::vector<CMemberEntry>& entries);

// Reply of 38: [u16 own mask, u16 n, n x (u16 record flags, u8 kind, record,
// u16 access mask)]. Kind 12 is read as a user, any other kind as a group;
// the entries stay out of the session's item cache. An entry goes into
// listWith when its mask holds every bit of the wanted mask, else into
// listWithout. A reply that ends before its n entries do is incorrect data:
// the session closes and says so, the job fails, and the entries read
// whole stay in the lists.
class CMemberListJob : public CWaitJob {
 public:
  // Writes the request (opcode 38, [u32 id]); the caller sends it.
  CMemberListJob(CClientConnection* connection, DWORD id, CSortedPtrArray* listWith, CSortedPtrArray* listWithout,
                 int* ownFlag, WORD mask);
  int processFlat(CFlat* flat) override;
  // A job error or the session's end: failed.
  void done(CFlat* flat) override;
  BOOL failed() const { return failed_; }

 private:
  void fail();

  CSortedPtrArray* with_;
  CSortedPtrArray* without_;
  int* ownFlag_;
  WORD mask_;
  BOOL finished_ = FALSE;
  BOOL failed_ = FALSE;
};

// Replies of request 2 for several ids: a flat per item, [u16 record flags,
// kind, record]; flags with 0x0300 end the list without a record, a record
// whose flags lack 0x00E0 is the last. Items read whole are added to the
// list (the caller owns them); a record cut short or of a kind no record
// may carry ends the job as failed.
class CNodeListJob : public CWaitJob {
 public:
  // Starts its request (opcode 2); the caller writes the body and sends it.
  CNodeListJob(CClientConnection* connection, CSortedPtrArray* list);
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;
  BOOL failed() const { return failed_; }

 private:
  // One reply flat, under processFlat's hold: it says whether the job
  // ended or went while a record's author was fetched.
  void handle(CFlat* flat, const CJobHold& hold);
  void finish(BOOL ok);

  CClientConnection* client_;
  CSortedPtrArray* list_;
  BOOL finished_ = FALSE;
  BOOL failed_ = FALSE;
  bool busy_ = false;
  // Flats that came while a record's author was fetched: read in order
  // afterwards.
  std::deque<std::vector<BYTE>> deferred_;
};
