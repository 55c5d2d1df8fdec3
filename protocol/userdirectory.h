// The user directory, fetched a slot at a time: the 676 two-letter slots
// ("AA" to "ZZ", by the first two letters of a user's last name) and the
// job that fills them from request 34, forwards or backwards.
#pragma once

#include <array>
#include <vector>

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "protocol/job.h"

class Collator;

class CClientConnection;
class CUser;

// Told when a directory job ends (from its destructor).
class CJobListener {
 public:
  virtual ~CJobListener() = default;
  virtual void jobDone(CJob* job) = 0;
};

// The slot table: each slot not fetched, fetched and empty, or holding its
// users in name order (one reference each).
class CUserSlots {
 public:
  static constexpr int kSlots = 676;
  CUserSlots();
  ~CUserSlots();
  CUserSlots(const CUserSlots&) = delete;
  CUserSlots& operator=(const CUserSlots&) = delete;

  BOOL isFetched(int slot) const { return inRange(slot) && state_[size_t(slot)] != kUnfetched; }
  // Fetched with no user in it.
  BOOL isEmpty(int slot) const { return inRange(slot) && state_[size_t(slot)] == kNone; }
  const std::vector<CUser*>& users(int slot) const { return users_[size_t(slot)]; }
  void markEmpty(int slot);
  // Not fetched again (a user of it changed): its users are let go.
  void forget(int slot);
  std::vector<CUser*>& fill(int slot);
  static BOOL inRange(int slot) { return slot >= 0 && slot < kSlots; }
  // The two letters the server is asked for, a trailing A dropped.
  static CString prefixOf(int slot);

 private:
  enum State : signed char { kUnfetched = -1, kNone = 0, kUsers = 1 };
  std::array<State, kSlots> state_;
  std::array<std::vector<CUser*>, kSlots> users_;
};

// Request 34: [string prefix, u8 count + 5, number direction, u32 flags] ->
// flats of [u16 record flags, u8 kind, user record], 0x0080 while more
// follow, 0x0100 for the end of the list. Users are filed into the table
// only when read whole; a record cut short, of a kind that is no user, or
// a job error ends the job as failed, the users filed before it staying.
class CGetUsersJob : public CWaitJob {
 public:
  enum Direction : BYTE { kForward = 1, kBackward = 2 };
  // The most names one request asks for (the count travels plus 5 in a byte).
  static constexpr int kMaxCount = 250;

  // Sends the request at once.
  CGetUsersJob(CClientConnection* connection, WORD slot, CJobListener* listener, BYTE direction, BYTE count,
               DWORD flags, CUserSlots* table);
  ~CGetUsersJob() override;
  int processFlat(CFlat* flat) override;
  void done(CFlat* flat) override;

  // The listener goes before the job does: it is not told.
  void forgetListener() { listener_ = nullptr; }
  int getDirection() const { return direction_; }
  int getRequestedCount() const { return requested_; }
  int currentSlot() const { return current_; }
  BOOL failed() const { return failed_; }

 private:
  int step() const { return direction_ == kForward ? 1 : -1; }
  void finishSlots();
  void fail();
  void insertUser(std::vector<CUser*>& slot, CUser* user, const Collator& collator);

  CClientConnection* client_;
  CJobListener* listener_;
  CUserSlots* table_;
  int direction_;
  int requested_;
  int remaining_;
  int current_;
  // A backward fetch names the slot after the one wanted; when the table
  // holds that slot already, its names are passed over, not filed twice.
  int skipSlot_ = -1;
  BOOL failed_ = FALSE;
  // The order name of the user last filed at a slot's end: names come in
  // order, so the next one is mostly compared with it alone.
  const CUser* lastFiled_ = nullptr;
  const std::vector<CUser*>* lastSlot_ = nullptr;
  size_t lastSlotSize_ = 0;
  CString lastFiledName_;
};

// Orders two directory users by their names as the directory shows them,
// under the connection's collation.
int compareDirectoryUsers(CClientConnection* connection, CUser* a, CUser* b);

// What a connection keeps of the directory for every dialog that lists it:
// the shared slot table, the directory whose names it holds (2, everyone)
// and the group list (group records, one reference each; empty until
// fetched, "Everyone" first once filled).
class CUserDirectory {
 public:
  static constexpr DWORD kEveryone = 2;
  CUserDirectory() = default;
  ~CUserDirectory();
  CUserDirectory(const CUserDirectory&) = delete;
  CUserDirectory& operator=(const CUserDirectory&) = delete;

  void clearGroups();
  // A directory id differing from the one the table holds empties the table.
  void useDirectory(DWORD id);

  CUserSlots slots;
  DWORD directoryId = kEveryone;
  CPtrArray groups;
};
