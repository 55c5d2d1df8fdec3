// The file commands of the item windows: Save As of a file, revision or
// document (settling a locked document's local copy with the server's),
// File > Open of a document (Launch As), Update from a local copy, and
// Add to Folder with its dialog. Each reaches the user through a dialog
// that tests replace (setFileCommandDialogs).
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/ui/winuser.h"

class CClientSession;
class CItem;
class CDocumentItem;

enum : UINT {
  kSaveAsLockTemplate = 1536,
  kAddFileTemplate = 1538,
  kFileConflictTemplate = 10011,
  kUpdateFileTemplate = 10006,
  kLockBoxId = 2022,
  kLockReasonId = 107,
  kDescriptionId = 2105,
  kConflictTextId = 2109,
  kConflictNewCopyId = 2113,
  kConflictOverwriteId = 2114,
  kUpdatePathId = 2012,
  kUpdateBrowseId = 2006,
  kUpdateUnlockId = 2139,
  kLaunchLockedQuestion = 41,
  kAnotherCopyQuestion = 43,
  kLocalCopyDiffersText = 44,
  kLaunchAsTitle = 55,
  kAddFileTitle = 132,
  kSaveRevisionTitle = 146,
  kTooManyChosenMsg = 1073,
  kLockedCopyGoneMsg = 1078,
  kUpdateNoPathMsg = 1108,
  kAlreadyLockedText = 1277,
  kNoPostRightText = 1285,
};
// Adds the texts above and the commands' dialogs to the resources once.
void addFileCommandResources();

struct FileCommandDialogs {
  // Save As with the lock box (and Launch As, titled by titleId): on OK
  // the chosen path and the box; refusedText is 0 or the string saying
  // why the box is off.
  BOOL (*saveAsLock)(HWND owner, UINT titleId, CString& path, BOOL& lock, UINT refusedText) = nullptr;
  // The conflict of a changed local copy: -1 Cancel, 0 save a new copy, 1
  // overwrite the local copy with the server's.
  int (*fileConflict)(HWND owner, const CString& localPath) = nullptr;
  // A plain save dialog (title empty for the standard one).
  BOOL (*saveCopy)(HWND owner, const CString& title, CString& path) = nullptr;
  // Update File: the comment, the local copy and the unlock box.
  BOOL (*updateFile)(HWND owner, CString& comment, CString& path, BOOL& unlock) = nullptr;
  // Add File to Folder: the chosen paths (each whole), the description
  // and the lock box; tooMany when the choice did not fit.
  BOOL (*addFiles)(HWND owner, std::vector<CString>& paths, CString& description, BOOL& lock, BOOL& tooMany) = nullptr;
  // Locate Checked Out File: the place of a lost local copy.
  BOOL (*locateFile)(HWND owner, const CString& fileName, CString& path) = nullptr;
};
// Null entries use the program's own dialogs.
void setFileCommandDialogs(const FileCommandDialogs& dialogs);

// File > Save As of a file holder: the chosen path, or empty. holder: the
// message the file is attached to, for a file that is not a node of the
// tree itself.
CString saveFileAs(CClientSession* session, CItem* item, BOOL mayPost, HWND owner, CItem* holder = nullptr);
// File > Open of a document: the local copy of one's own lock after a
// question, else Launch As to a chosen place.
BOOL launchFile(CClientSession* session, CDocumentItem* document, BOOL mayPost, HWND owner);
// File > Update: posts the chosen local copy as the next revision.
BOOL updateFile(CClientSession* session, CDocumentItem* document, HWND owner);
// File > Add to Folder through its dialog; the number posted.
int addFilesToFolderCommand(CClientSession* session, CItem* folder, HWND owner);
