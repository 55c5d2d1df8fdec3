// Documents checked out and back in: locking, unlocking, posting a changed
// local copy as a new revision, and the launches of documents whose
// program's end brings the copy back. A launch that locks the document
// holds one of 32 pending-launch slots (a copy of the document as it was,
// keyed by its current revision id) until its program ends; a launch that
// cannot go on gives back the slot and the lock it took.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"

class CClientSession;
class CItem;
class CDocumentItem;
class CRevisionItem;
class CSectionItem;

constexpr int kMaxPendingLaunches = 32;
// The lock modes handed to the post of a revision.
enum : int { kKeepLock = 0, kUnlockAfterUpdate = 3, kUnlockAfterLaunch = 4 };

enum : UINT {
  kLaunchSlotsFullMsg = 1077,
  kLaunchedFileLostMsg = 1095,
  kBreakLockQuestion = 38,
  kRestartUnlockQuestion = 1198,
  kFileTooBigForSection = 118,
};
// Adds the texts above to the string table once.
void addDocumentOpStrings();
// The user's right in a section to pass its policies (its size limit).
constexpr WORD kRightBypassPolicies = 0x40;

// The dialogs of these commands; the program installs its windows, tests
// their answers. Without one the command takes the default answer.
struct DocumentDialogs {
  // Unlock File: -1 Cancel, else 0 leave the copy, 1 restore it from the
  // server, 2 delete it. copyExists: the local copy is there (else only 0).
  int (*unlockChoice)(const CString& localPath, BOOL copyExists) = nullptr;
  // Launch End: -1 Cancel, 0 post the changes and unlock, 1 keep the lock.
  int (*launchEnd)(CString& comment) = nullptr;
};
void setDocumentDialogs(const DocumentDialogs& dialogs);

// Whether the document or file a box was open for is still the session's
// (live, checked by the caller); when it is not and the session is, another
// client removed it (or what held it) meanwhile and the session heard: the
// user is told as when the server refuses the file. A session that went has
// its end told on its own.
BOOL fileStillThere(CClientSession* session, BOOL live);
// Request 45; on success the session's own user holds the lock.
BOOL lockDocument(CClientSession* session, CDocumentItem* document);
// File > Unlock: one's own lock with the Unlock File choice, another's
// after the question; the lock released (request 46), then the copy
// restored or deleted as chosen. TRUE when the lock was released. owner:
// the window that asks, which owns the question.
BOOL unlockFile(CClientSession* session, CDocumentItem* document, HWND owner);
// Posts the local file as revision n + 1 of the document; its id is taken
// from its own post. Lock mode 0 keeps the lock holder, any other clears it.
// FALSE with a revision id: the server filed the revision, but its file did
// not arrive whole.
BOOL addRevisionToDocument(CClientSession* session, CDocumentItem* document, const CString& comment,
                           const CString& localPath, int lockMode, DWORD* revisionId = nullptr);

// Launch As of a document: optionally locks it (unless the user holds the
// lock already), takes a slot, fetches it to the target and launches it.
// Whatever fails gives back what this call took. TRUE when the fetch began.
BOOL launchDocumentAs(CClientSession* session, CDocumentItem* document, const CString& target, BOOL lock);

// The slots: taken (-1 and message 1077 when all are), given back, counted.
int addPendingLaunch(CClientSession* session, CDocumentItem* document);
void releasePendingLaunch(int slot);
int pendingLaunchCount();
void clearPendingLaunches();
// The cache's report that the program of a pending launch ended
// (setPendingLaunchDoneProc).
void onLaunchDownloadDone(DWORD launchKey, LPCSTR path);
// After the program ended: an unchanged copy is unlocked (after a question
// when the program ended within 3 seconds: a running instance may have
// taken the file and still have it open), a changed one offered for
// posting as a new revision.
void onLaunchedDocumentEnded(CClientSession* session, CDocumentItem* copy, LPCSTR path, DWORD runMs);
// The watched launch of a pending launch began now (its program's run time
// is counted from here).
void pendingLaunchStarted(DWORD launchKey);

// Whether a file of this length passes the section's posting limit
// (kilobytes of 1000 bytes, -1 none); a user with the right to pass the
// section's policies is not held to it.
BOOL fileTooBigForSection(const CSectionItem* section, unsigned long long length);

// Makes a document of one local file under the folder and posts it, as Add
// to Folder does for each file: 2 posted; 1 the file could not be opened
// (reported); 0 the run ends: the file is too big for the folder's
// section (said), there is no section above the folder, the file's status
// cannot be read (reported) or the post was refused. Quiet: nothing is
// said. With document, the new document comes back with one reference the
// caller lets go (CItem::release), whatever came of its post.
int addDocumentFromFile(CClientSession* session, CItem* folder, const CString& path, const CString& description,
                        int lockMode, BOOL quiet = FALSE, CDocumentItem** document = nullptr);

// File > Add to Folder with the chosen files, each a full path of its own
// (never split at blanks): each readable file becomes a new document of
// the folder with the description, locked by the user when asked. A file
// that cannot be opened is reported and the next one taken; a folder
// outside any section or a file whose status cannot be read ends the run.
// Each accepted document counts once in the folder. The number posted.
int addFilesToFolder(CClientSession* session, CItem* folder, const std::vector<CString>& paths,
                     const CString& description, BOOL lock);
