// The table of open sessions: up to eight logged-on sessions, how the shell
// finds them all and how code that kept a session pointer across a wait
// learns whether it is still alive.
#pragma once

#include "platform/mfc/cstring.h"

// What the table asks of a session; the session controller implements it.
class COpenSession {
 public:
  virtual ~COpenSession() = default;
  // Windows holding the session.
  virtual int useCount() const = 0;
  // Opened without user interface (automation).
  virtual BOOL isQuiet() const = 0;
  virtual void notifyListenersClosing(int arg) = 0;
  // Its windows' unsent work may be lost: they ask the user first. FALSE
  // when the user keeps it.
  virtual BOOL listenersAgreeToClose() { return TRUE; }
  // The logged-on user's name, obtaining the user's record from the server
  // when needed; FALSE when the session has none.
  virtual BOOL currentUserName(CString& name) = 0;
  // The same user's name and e-mail address (empty when none is set).
  virtual BOOL currentUserNameAndAddress(CString& name, CString& address) {
    address.Empty();
    return currentUserName(name);
  }
};

class CSessionTable {
 public:
  static constexpr int kSlots = 8;
  CSessionTable() = default;
  // Deletes every session still in the table (deleteAll).
  ~CSessionTable();
  CSessionTable(const CSessionTable&) = delete;
  CSessionTable& operator=(const CSessionTable&) = delete;

  COpenSession* slot(int index) const { return index >= 0 && index < kSlots ? slots_[index] : nullptr; }
  COpenSession*& operator[](int index) { return slots_[index]; }
  // Deletes every session still in the table. The program does this at its
  // end while the transports the sessions hang up through still exist;
  // the table's own destruction comes after theirs.
  void deleteAll();

 private:
  COpenSession* slots_[kSlots] = {};
};

extern CSessionTable sessionTable;

// Stores the session in the first empty slot. FALSE when all eight are
// taken: such a session must not open (reportTooManySessions says so).
BOOL addOpenSession(COpenSession* session);
// Empties the slot that holds the session; nothing when it is not there.
void removeOpenSession(COpenSession* session);
BOOL isOpenSession(const COpenSession* session);
int countOpenSessions();
// Some session of the table is held by a window.
BOOL anySessionInUse();
// All eight slots hold sessions that windows hold.
BOOL allSessionsInUse();
// Tells the listeners of every session that is not quiet that it closes.
void notifySessionsClosing();
// Asks the windows of every session that is not quiet whether their unsent
// work may be lost (listenersAgreeToClose); FALSE at the first that keeps it.
BOOL sessionsAgreeToClose();

// The fixed text of a refused session, and its box (stop icon, no owner).
extern const char kTooManySessionsText[];
void reportTooManySessions();

// The session of the main window's active child window. The main frame
// installs it; without it there is no active child.
typedef COpenSession* (*ActiveSessionProc)(BOOL* hasActiveChild);
void setActiveSessionProc(ActiveSessionProc proc);

// The text returned when no user name is known: one character of code 1.
extern const char kNoUserName[];
// The name of the logged-on user of the active child's session, or with no
// active child of the first session that knows one; else kNoUserName. The
// same user's e-mail address goes to *address (emptied when none is known).
CString getCurrentUserName(CString* address = nullptr);
