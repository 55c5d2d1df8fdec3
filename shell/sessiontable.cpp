/*
 * Keeps the open sessions in a fixed table and answers questions about all of them by walking its
 * slots. The table owns what is in it at deleteAll, while removeOpenSession only empties a slot.
 * Calls into a session may end it or others, so the loops fetch each slot just before use.
 */
#include "shell/sessiontable.h"

#include "shell/messagebox.h"
#include "shell/strings.h"

CSessionTable sessionTable;

const char kTooManySessionsText[] = "Too many connections open.";
const char kNoUserName[] = "\x01";

namespace {
ActiveSessionProc activeSessionProc = nullptr;
}

CSessionTable::~CSessionTable() { deleteAll(); }

void CSessionTable::deleteAll() {
  for (COpenSession*& s : slots_) {
    // Out of the slot first: the session's destructor leaves the table too.
    COpenSession* session = s;
    s = nullptr;
    delete session;
  }
}

// Does not look for the session first: added twice, it would take two slots, and removeOpenSession
// would empty only the first.
BOOL addOpenSession(COpenSession* session) {
  if (!session) return FALSE;
  for (int i = 0; i < CSessionTable::kSlots; ++i) {
    if (!sessionTable[i]) {
      sessionTable[i] = session;
      return TRUE;
    }
  }
  return FALSE;
}

void removeOpenSession(COpenSession* session) {
  if (!session) return;
  for (int i = 0; i < CSessionTable::kSlots; ++i) {
    if (sessionTable[i] == session) {
      sessionTable[i] = nullptr;
      return;
    }
  }
}

// Compares addresses without following them, so it can be asked about a session that is already
// deleted.
BOOL isOpenSession(const COpenSession* session) {
  if (!session) return FALSE;
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (sessionTable.slot(i) == session) return TRUE;
  return FALSE;
}

int countOpenSessions() {
  int n = 0;
  for (int i = 0; i < CSessionTable::kSlots; ++i) n += sessionTable.slot(i) != nullptr;
  return n;
}

namespace {
int sessionsInUse() {
  int n = 0;
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (COpenSession* s = sessionTable.slot(i)) n += s->useCount() > 0;
  return n;
}
}  // namespace

BOOL anySessionInUse() { return sessionsInUse() > 0; }

// Empty slots and sessions without a window count as free, so this is TRUE only at a count of 8.
BOOL allSessionsInUse() { return sessionsInUse() > CSessionTable::kSlots - 1; }

void notifySessionsClosing() {
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (COpenSession* s = sessionTable.slot(i); s && !s->isQuiet()) s->notifyListenersClosing(0);
}

// Closes nothing itself; sessions after the first refusal are not asked.
BOOL sessionsAgreeToClose() {
  // Each question runs a loop in which sessions may end: the table is read
  // afresh for every slot.
  for (int i = 0; i < CSessionTable::kSlots; ++i)
    if (COpenSession* s = sessionTable.slot(i); s && !s->isQuiet() && !s->listenersAgreeToClose()) return FALSE;
  return TRUE;
}

void reportTooManySessions() {
  addShellStrings();
  showMessageBox(kTooManySessionsText, 0, kProductNameId, nullptr);
}

void setActiveSessionProc(ActiveSessionProc proc) { activeSessionProc = proc; }

CString getCurrentUserName(CString* address) {
  CString name, mail;
  if (address) address->Empty();
  BOOL hasChild = FALSE;
  COpenSession* active = activeSessionProc ? activeSessionProc(&hasChild) : nullptr;
  // Writes the address only on success, so a session that has no user leaves it empty.
  auto take = [&](COpenSession* s) {
    if (!s || !s->currentUserNameAndAddress(name, mail)) return false;
    if (address) *address = mail;
    return true;
  };
  // An active child decides alone: if its session is null or knows no name, the table is not
  // searched.
  if (hasChild) return take(active) ? name : CString(kNoUserName);
  for (int i = 0; i < CSessionTable::kSlots; ++i) {
    // Obtaining the name may wait for the server; the session may close
    // meanwhile, so each slot is read afresh.
    if (take(sessionTable.slot(i))) return name;
  }
  return kNoUserName;
}
