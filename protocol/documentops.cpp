#include "protocol/documentops.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "items/fileitems.h"
#include "items/localfiles.h"
#include "items/sectionitem.h"
#include "items/itempool.h"
#include "items/user.h"
#include "platform/base/kernel.h"
#include "platform/res/stringtable.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/localpaths.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"

namespace {

const ResString kStrings[] = {
    {kLaunchSlotsFullMsg,
     "Tesmarin cannot launch the file because of an internal application error. Try shutting down and restarting "
     "Tesmarin to correct the problem."},
    {kLaunchedFileLostMsg,
     "Tesmarin could not locate and open the file which was launched.  You will need to manually update it via the "
     "File Update command."},
    {kBreakLockQuestion, "Are you sure you want to break another user's lock on this file?"},
    {kFileTooBigForSection, "File %s is too big for this section."},
    {kRestartUnlockQuestion,
     "The program that opened \"%s\" ended at once, without changing it; it may have handed the file to a copy of "
     "itself that is still running.  Do you want to unlock the file now?"},
};
std::once_flag stringsAdded;

// A program that ends sooner than this after its start most likely passed
// the file on to one already running.
const DWORD kQuickEndMs = 3000;
// Change bits the windows are told of.
const UINT kChangeLock = 0x04, kChangeRevision = 0x40;

DocumentDialogs dialogs;

struct Slot {
  CDocumentItem* copy = nullptr;
  CClientSession* session = nullptr;
  DWORD started = 0;
  BOOL running = FALSE;
};
Slot slots[kMaxPendingLaunches];

BOOL waitStatus(CStatusJob* job) { return job && job->waitFor() == 1; }

// Request 46: TRUE when the server released the lock. The wait runs a
// message loop: only a document the session still holds shows the change.
BOOL unlockOnServer(CClientSession* session, CDocumentItem* document) {
  CClientConnection* c = session && document ? session->connection() : nullptr;
  if (!c) return FALSE;
  const DWORD id = document->getId();
  if (!waitStatus(c->unlockDocument(document, nullptr))) return FALSE;
  if (isLiveItem(session, id, document)) {
    document->setLockHolder(nullptr);
    session->notifyWindows(document, kChangeLock);
  }
  return TRUE;
}

// The status of a file to be posted; a missing file, or one with no end to
// send (a device, a pipe), is reported and refused.
BOOL statSendableFile(const CString& path, CFileStatus& status, BOOL report) {
  int cause = CFile::GetStatus(path, status) ? 0 : int(CFileException::fileNotFound);
  if (!cause && !isRegularFile(path)) cause = CFileException::generic;
  if (cause && report) reportFileException(path, cause);
  return !cause;
}

}  // namespace

void addDocumentOpStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kStrings); });
}

void setDocumentDialogs(const DocumentDialogs& d) { dialogs = d; }

BOOL fileStillThere(CClientSession* session, BOOL live) {
  // The code a server gives for a file it cannot locate.
  constexpr BYTE kFileNotFound = 2;
  if (!live && isOpenSession(session) && !session->isClosing()) reportServerResult(kFileNotFound, nullptr);
  return live;
}

BOOL lockDocument(CClientSession* session, CDocumentItem* document) {
  CClientConnection* c = session ? session->connection() : nullptr;
  if (!c || !document) return FALSE;
  const DWORD id = document->getId();
  HCURSOR old = SetCursor(LoadCursorA(nullptr, IDC_WAIT));
  const BOOL locked = waitStatus(c->lockDocument(document, nullptr));
  SetCursor(old);
  // A document that went under the wait (its section deleted, the session
  // ended) is locked for no one here.
  if (!locked || !isLiveItem(session, id, document)) return FALSE;
  document->setLockHolder(session->currentUser());
  session->notifyWindows(document, kChangeLock);
  return TRUE;
}

BOOL unlockFile(CClientSession* session, CDocumentItem* document, HWND owner) {
  addDocumentOpStrings();
  if (!session || !document) return FALSE;
  const DWORD id = document->getId();
  int choice = 0;
  CString local;
  if (document->isLockedByMe(session)) {
    findLocalPathMapping(session, document, local);
    if (!local.IsEmpty()) {
      const BOOL exists = fileExists(local);
      choice = dialogs.unlockChoice ? dialogs.unlockChoice(local, exists) : 0;
      if (choice < 0) return FALSE;
      if (!exists) choice = 0;
    }
  } else {
    const int answer = ownMessageBox(owner, MAKEINTRESOURCEA(kBreakLockQuestion), MAKEINTRESOURCEA(kProductNameId),
                                     MB_YESNOCANCEL | MB_ICONQUESTION, nullptr, nullptr, 0, nullptr);
    if (answer != IDYES) return FALSE;
  }
  if (!fileStillThere(session, isLiveItem(session, id, document)) || !unlockOnServer(session, document)) return FALSE;
  if (choice == 1 && isLiveItem(session, id, document) && session->connection())
    session->connection()->fetchFile(document, kFetchCopy, local, 0, nullptr, nullptr, TRUE);
  else if (choice == 2)
    deleteFileWithReport(local, TRUE, TRUE);
  return TRUE;
}

BOOL addRevisionToDocument(CClientSession* session, CDocumentItem* document, const CString& comment,
                           const CString& localPath, int lockMode, DWORD* revisionId) {
  if (revisionId) *revisionId = 0;
  if (!session || !document) return FALSE;
  const DWORD documentId = document->getId();
  auto* revision = new CRevisionItem;
  revision->revision = WORD(document->version + 1);
  revision->comment = comment;
  revision->localPath = localPath;
  CFileStatus status;
  if (!statSendableFile(localPath, status, TRUE)) {
    delete revision;
    return FALSE;
  }
  revision->fileTime = status.m_mtime;
  revision->fileSize = DWORD(status.m_size);
  // Two references of this call's own: the post may keep the revision in
  // the session's store or drop it with its job, and its id is read after.
  CItem::addRef(revision);
  CItem::addRef(revision);
  if (!session->submitItem(document, revision, 0, nullptr, TRUE, lockMode)) {
    // Filed by the server (it has an id) without its whole file: the
    // caller learns which revision that is.
    if (revisionId) *revisionId = revision->getId();
    CItem::release(revision);
    return FALSE;
  }
  const DWORD id = revision->getId();
  const CTime fileTime = revision->fileTime;
  const DWORD fileSize = revision->fileSize;
  if (revision->isDetached()) {
    CItem::release(revision);
  } else {
    CItem::release(revision);
    CItem::release(revision);
  }
  if (revisionId) *revisionId = id;
  // The post waited: a document that went meanwhile keeps nothing of it.
  if (!isLiveItem(session, documentId, document)) return TRUE;
  document->version = WORD(document->version + 1);
  document->currentRevisionId = id;
  if (CUser* me = session->currentUser()) document->further = me->getId();
  document->fileTime = fileTime;
  document->fileSize = fileSize;
  if (lockMode != kKeepLock) document->setLockHolder(nullptr);
  return TRUE;
}

// --- pending launches -----------------------------------------------------------------

int addPendingLaunch(CClientSession* session, CDocumentItem* document) {
  addDocumentOpStrings();
  for (int i = 0; i < kMaxPendingLaunches; ++i) {
    if (slots[i].copy) continue;
    slots[i].copy = new CDocumentItem(*document);
    slots[i].copy->setId(document->getId());
    slots[i].copy->currentRevisionId = document->currentRevisionId;
    slots[i].copy->fileTime = document->fileTime;
    slots[i].session = session;
    slots[i].started = GetTickCount();
    slots[i].running = FALSE;
    return i;
  }
  showMessageById(int(kLaunchSlotsFullMsg), int(kProductNameId), nullptr);
  return -1;
}

void releasePendingLaunch(int slot) {
  if (slot < 0 || slot >= kMaxPendingLaunches) return;
  delete slots[slot].copy;
  slots[slot] = Slot();
}

int pendingLaunchCount() {
  int n = 0;
  for (const Slot& s : slots) n += s.copy != nullptr;
  return n;
}

void clearPendingLaunches() {
  for (int i = 0; i < kMaxPendingLaunches; ++i) releasePendingLaunch(i);
}

void pendingLaunchStarted(DWORD launchKey) {
  for (Slot& s : slots)
    if (s.copy && !s.running && s.copy->currentRevisionId == launchKey) {
      s.started = GetTickCount();
      s.running = TRUE;
      return;
    }
}

BOOL launchDocumentAs(CClientSession* session, CDocumentItem* document, const CString& target, BOOL lock) {
  if (!session || !document || !isOpenSession(session) || !session->connection()) return FALSE;
  const DWORD id = document->getId();
  BOOL tookLock = FALSE;
  int slot = -1;
  if (lock) {
    if (!document->isLockedByMe(session)) {
      if (!lockDocument(session, document)) return FALSE;
      tookLock = TRUE;
    }
    slot = addPendingLaunch(session, document);
    if (slot < 0) {
      // No launch to wait for: the lock taken for it goes back (the message
      // ran a loop: the document may have gone).
      if (tookLock && isLiveItem(session, id, document)) unlockOnServer(session, document);
      return FALSE;
    }
  }
  const int failed = session->connection()->fetchFile(document, kFetchLaunch, target, 0, nullptr, nullptr, TRUE);
  if (failed) {
    releasePendingLaunch(slot);
    if (tookLock && isLiveItem(session, id, document)) unlockOnServer(session, document);
    return FALSE;
  }
  if (isLiveItem(session, id, document)) writeLocalPathMapping(session, document, target);
  return TRUE;
}

void onLaunchDownloadDone(DWORD launchKey, LPCSTR path) {
  for (int i = 0; i < kMaxPendingLaunches; ++i) {
    Slot& s = slots[i];
    if (!s.copy || s.copy->currentRevisionId != launchKey) continue;
    const DWORD ran = GetTickCount() - s.started;
    // The slot is free before the questions and waits below run their
    // loops: a second report of this launch finds nothing to end again.
    std::unique_ptr<CDocumentItem> copy(s.copy);
    CClientSession* session = s.session;
    s = Slot();
    if (isOpenSession(session)) onLaunchedDocumentEnded(session, copy.get(), path, ran);
    return;
  }
}

void onLaunchedDocumentEnded(CClientSession* session, CDocumentItem* copy, LPCSTR path, DWORD runMs) {
  addDocumentOpStrings();
  CFileStatus status;
  if (!path || !CFile::GetStatus(path, status)) {
    showMessageById(int(kLaunchedFileLostMsg), int(kProductNameId), nullptr);
    return;
  }
  const DWORD id = copy->getId();
  // The tree's own document, looked up again after every loop: the
  // questions and the waits may see it go.
  auto liveDocument = [session, id]() -> CDocumentItem* {
    if (!isOpenSession(session) || session->isClosing()) return nullptr;
    return dynamic_cast<CDocumentItem*>(session->findLoadedItem(id));
  };
  if (sameDosTime(status.m_mtime, copy->fileTime)) {
    if (runMs < kQuickEndMs) {
      // The copy may still be open in a program that was already running.
      CString format, text;
      format.LoadString(kRestartUnlockQuestion);
      text.Format(format, LPCSTR(abbreviateMiddle(fileNameOfPath(path), 25)));
      // The program ended on its own: no window asked, the main one owns it.
      if (ownMessageBox(mainFrameWindow(), text, MAKEINTRESOURCEA(kProductNameId), MB_YESNO | MB_ICONQUESTION, nullptr, nullptr,
                        0, nullptr) != IDYES)
        return;
      if (!isOpenSession(session) || session->isClosing()) return;
    }
    CDocumentItem* live = liveDocument();
    unlockOnServer(session, live ? live : copy);
    return;
  }
  CString comment;
  const int choice = dialogs.launchEnd ? dialogs.launchEnd(comment) : -1;
  if (choice != 0 || !isOpenSession(session) || session->isClosing()) return;
  CDocumentItem* live = liveDocument();
  if (addRevisionToDocument(session, live ? live : copy, comment, path, kUnlockAfterLaunch) && live &&
      isLiveItem(session, id, live))
    session->notifyWindows(live, kChangeRevision);
}

// --- Add to Folder ------------------------------------------------------------------

BOOL fileTooBigForSection(const CSectionItem* section, unsigned long long length) {
  if (!section) return FALSE;
  // The section's posting limit, kilobytes of 1000 bytes; -1 is none.
  const WORD limit = section->c;
  if (limit == 0xFFFF || (section->rights & kRightBypassPolicies)) return FALSE;
  return length > static_cast<unsigned long long>(limit) * 1000u;
}

int addDocumentFromFile(CClientSession* session, CItem* folder, const CString& path, const CString& description,
                        int lockMode, BOOL quiet, CDocumentItem** document) {
  if (document) *document = nullptr;
  CString name = fileNameOfPath(path);
  name.MakeLower();
  while (!name.IsEmpty() && name[name.GetLength() - 1] == '.') name = name.Left(name.GetLength() - 1);
  CFile probe;
  CFileException error;
  // A pipe would hold the program in its opening.
  if (fileExists(path) && !isRegularFile(path)) error.m_cause = CFileException::generic;
  if (error.m_cause || !probe.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    if (!quiet) reportFileException(path, error.m_cause ? error.m_cause : int(CFileException::generic));
    return 1;
  }
  const unsigned long long length = probe.GetLength();
  probe.Close();
  CItem* section = folder;
  while (section && section->getKind() != kKindSection) section = section->getParent();
  if (!section) return 0;
  if (fileTooBigForSection(static_cast<CSectionItem*>(section), length)) {
    if (!quiet) {
      addDocumentOpStrings();
      CString format, message;
      format.LoadString(kFileTooBigForSection);
      message.Format(format, static_cast<LPCSTR>(path));
      showMessageBox(message, kFileTooBigForSection, kProductNameId, nullptr);
    }
    return 0;
  }
  CFileStatus status;
  if (!statSendableFile(path, status, !quiet)) return 0;
  auto* doc = new CDocumentItem;
  doc->fileName = name;
  doc->localPath = path;
  doc->version = 1;
  doc->attributes = 10;
  CUser* me = session->currentUser();
  if (me) doc->further = me->getId();
  CString text = description;
  while (!text.IsEmpty() && strchr("\r\n\t ", text[text.GetLength() - 1])) text = text.Left(text.GetLength() - 1);
  while (!text.IsEmpty() && (text[0] == '\r' || text[0] == '\n')) text = text.Mid(1);
  doc->description = text;
  if (lockMode == 0 && me) doc->setLockHolder(me);
  doc->fileTime = status.m_mtime;
  doc->fileSize = DWORD(status.m_size);
  if (document) {
    // One reference for the caller, one for the post: a post the store
    // does not file is let go by its job, maybe inside the wait.
    CItem::addRef(doc);
    CItem::addRef(doc);
    *document = doc;
  }
  return session->submitItem(folder, doc, 0, nullptr, TRUE, lockMode) ? 2 : 0;
}

int addFilesToFolder(CClientSession* session, CItem* folder, const std::vector<CString>& paths,
                     const CString& description, BOOL lock) {
  if (!session || !folder) return 0;
  const DWORD folderId = folder->getId();
  const int lockMode = lock ? 0 : 3;
  int posted = 0;
  for (const CString& path : paths) {
    if (!isOpenSession(session)) return posted;
    // The folder went under an earlier file's post: the rest has nowhere
    // to go, which the user is told.
    if (!fileStillThere(session, isLiveItem(session, folderId, folder))) return posted;
    const int result = addDocumentFromFile(session, folder, path, description, lockMode);
    if (result == 0) return posted;
    if (result == 2) ++posted;
  }
  // The folder's list is read again; each post has counted its document.
  if (session->findLoadedItem(folderId) == folder) {
    if (CItemPool* pool = session->itemStore()) pool->releaseChildren(folder);
    session->notifyWindows(folder, 1);
  }
  return posted;
}
