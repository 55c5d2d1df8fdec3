/*
 * Runs the file commands that put a question to the user first: saving a copy, launching a
 * document, updating it from a local copy, and adding files to a folder. A command proposes a path
 * from the session's stored local paths, shows its dialog, checks that the item is still the
 * session's, and then goes on to the lock, fetch, launch or post. A dialog is the function
 * installed in `dialogs`, or the built-in run function here with the same parameters. Dialogs run
 * message loops in which another client's change can delete items, so ids are read before a dialog
 * and compared after it. Paths chosen for documents and folders are stored again, which is where
 * the next proposal comes from.
 */
#include "protocol/filecommands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "platform/base/fsname.h"
#include "items/fileitems.h"
#include "items/localfiles.h"
#include "items/postitem.h"
#include "platform/mfc/commdlg.h"
#include "platform/mfc/file.h"
#include "platform/res/stringtable.h"
#include "platform/ui/commdlg.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/documentops.h"
#include "protocol/filefetch.h"
#include "protocol/localpaths.h"
#include "shell/dialog3d.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/sessiontable.h"
#include "items/openwith.h"

namespace {

// The %s and %u fields are filled by CString::Format, which can't check its arguments: a changed
// text must keep the same fields in the same order as the call that formats it.
const ResString kStrings[] = {
    {kLaunchLockedQuestion, "You have this file locked.  Launch using local copy in \"%s\"?"},
    {kAnotherCopyQuestion, "You already have a copy of this file in \"%s\".  Do you want to make another copy?"},
    {kLocalCopyDiffersText, "The local copy of this file stored in \"%s\" is different from the one on the server."},
    {kLaunchAsTitle, "Launch As"},
    {kAddFileTitle, "Add File to Folder"},
    {kSaveRevisionTitle, "Save Revision %u As"},
    {kTooManyChosenMsg, "Too many files are selected."},
    {kLockedCopyGoneMsg,
     "Your locked copy of this file has been deleted or moved.  If you have made changes, the new copy being saved "
     "will not reflect them."},
    {kUpdateNoPathMsg,
     "Please enter the name of your local copy of this file.  Use Browse to locate it.  If you do not have a local "
     "copy of the file, you can use the File Unlock command to relinquish your lock on the file."},
    {kAlreadyLockedText, "You cannot lock this file because it is already locked."},
    {kNoPostRightText, "You cannot lock this file because you do not have posting rights in this section."},
};

// The file forms with the standard controls and the command's own.
#define FILE_FORM_CONTROLS(multi)                                                                               \
  {"Static", "File &Name:", stc3, 6, 6, 76, 9, SS_LEFT, 0, nullptr},                                            \
      {"Edit", "", edt1, 6, 16, 90, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},                   \
      {"ListBox", "", lst1, 6, 32, 90, 68,                                                                      \
       LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | (multi ? LBS_EXTENDEDSEL : 0), 0, nullptr}, \
      {"Static", "&Folders:", -1, 110, 6, 92, 9, SS_LEFT, 0, nullptr},                                          \
      {"Static", "", stc1, 110, 18, 92, 9, SS_LEFT | SS_NOPREFIX, 0, nullptr},                                  \
      {"ListBox", "", lst2, 110, 32, 92, 68, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,     \
       nullptr},                                                                                                \
      {"Static", "List Files of &Type:", stc2, 6, 104, 90, 9, SS_LEFT, 0, nullptr},                             \
      {"ComboBox", "", cmb1, 6, 114, 90, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, nullptr},           \
      {"Button", "&Read Only", chx1, 110, 116, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP, DLGITEM_HIDDEN, nullptr},  \
      {"Button", "OK", IDOK, 208, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},             \
  {                                                                                                             \
    "Button", "Cancel", IDCANCEL, 208, 24, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr                       \
  }

// The shared controls keep the standard ids (edt1, lst1, cmb1 and so on) because the common file
// dialog finds its controls by them. The last static stays blank unless lockBoxHook has a reason
// to show why the lock box is disabled.
const DLGITEMTABLE kSaveAsLockItems[] = {
    FILE_FORM_CONTROLS(false),
    {"Button", "&Lock File To Prevent Changes By Others", int(kLockBoxId), 6, 134, 200, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Static", "", int(kLockReasonId), 6, 146, 250, 18, SS_LEFT, 0, nullptr},
};
// The true argument gives the file list LBS_EXTENDEDSEL, which has to go with the
// OFN_ALLOWMULTISELECT flag set in runAddFiles.
const DLGITEMTABLE kAddFileItems[] = {
    FILE_FORM_CONTROLS(true),
    {"Static", "De&scription:", -1, 6, 134, 50, 9, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kDescriptionId), 58, 132, 200, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Lock File To Prevent Changes By Others", int(kLockBoxId), 6, 150, 200, 10,
     BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
};
// The order of the two radio buttons is the meaning of the answer: DDX_Radio counts from the one
// with WS_GROUP, so the new copy is 0 and overwriting is 1. The WS_GROUP on OK ends the group.
const DLGITEMTABLE kConflictItems[] = {
    {"Static", "", int(kConflictTextId), 7, 7, 250, 20, SS_LEFT, 0, nullptr},
    {"Button", "&Save A New Copy Of The Server's Version Of The File", int(kConflictNewCopyId), 14, 32, 240, 10,
     BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Over&write My Changes With The File From The Server", int(kConflictOverwriteId), 14, 46, 240, 10,
     BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "OK", IDOK, 150, 64, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 206, 64, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kUpdateItems[] = {
    {"Static", "Co&mment:", -1, 7, 9, 40, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kDescriptionId), 50, 7, 200, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Update From Local Copy At", -1, 7, 26, 120, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", int(kUpdatePathId), 7, 36, 190, 13, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Browse...", int(kUpdateBrowseId), 200, 36, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Un&lock file", int(kUpdateUnlockId), 7, 56, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 144, 72, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 200, 72, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// For true arrays only; given a pointer it would divide the pointer's size and yield a wrong
// count.
#define COUNT(a) int(sizeof a / sizeof a[0])
const DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
const DLGTABLE kTemplates[] = {
    {int(kSaveAsLockTemplate), nullptr, kDialogStyle, 0, 0, 0, 264, 168, "Save As", nullptr, 8, "MS Sans Serif",
     kSaveAsLockItems, COUNT(kSaveAsLockItems)},
    {int(kAddFileTemplate), nullptr, kDialogStyle, 0, 0, 0, 264, 166, "Add File to Folder", nullptr, 8,
     "MS Sans Serif", kAddFileItems, COUNT(kAddFileItems)},
    {int(kFileConflictTemplate), nullptr, kDialogStyle, 0, 0, 0, 264, 84, "Tesmarin", nullptr, 8, "MS Sans Serif",
     kConflictItems, COUNT(kConflictItems)},
    {int(kUpdateFileTemplate), nullptr, kDialogStyle, 0, 0, 0, 258, 92, "Update File", nullptr, 8, "MS Sans Serif",
     kUpdateItems, COUNT(kUpdateItems)},
};
// The commands below call addResources on entry, so strings and templates are there before a
// dialog needs them; the flag makes the repeated calls add nothing twice.
std::once_flag added;
void addResources() {
  std::call_once(added, [] {
    platformAddStrings(kStrings);
    platformAddDialogTemplates(kTemplates, COUNT(kTemplates));
  });
}

// A null member means the built-in dialog; the choice is made anew at each use, so a replacement
// takes effect from the next command.
FileCommandDialogs dialogs;

// Builds the description|pattern|| form that CFileDialog expects. String 124 supplies the
// description alone; without it the result is "All Files (*.*)|*.*||".
CString allFilesFilter() {
  CString filter;
  filter.LoadString(124);
  if (filter.IsEmpty()) filter = "All Files (*.*)";
  return filter + "|*.*||";
}

// Returns a temporary: a caller that stores a pointer to the text, as for lpstrTitle, must first
// keep it in a variable that outlives the dialog.
CString loaded(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// --- the program's own dialogs ------------------------------------------------------------

struct LockBoxState {
  // String id of the reason why locking is not allowed, or 0 when it is.
  UINT refusedText;
  BOOL lock;
  HWND dialog;
};

// The state pointer arrives only with WM_INITDIALOG, through lCustData, so it is kept as a window
// property for later messages. Returning 0 lets the common dialog go on with its own handling.
UINT_PTR CALLBACK lockBoxHook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lp);
    auto* state = reinterpret_cast<LockBoxState*>(ofn->lCustData);
    ::SetPropA(h, "TmLockBox", state);
    if (state->refusedText) {
      ::EnableWindow(::GetDlgItem(h, kLockBoxId), FALSE);
      ::SetDlgItemTextA(h, kLockReasonId, loaded(state->refusedText));
    }
    return 0;
  }
  // The box is read while the window still exists, since DoModal returns after it is gone. If the
  // dialog stays open after OK, say because the overwrite prompt was declined, the next OK reads
  // it again and the last answer counts.
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    if (auto* state = static_cast<LockBoxState*>(::GetPropA(h, "TmLockBox")))
      state->lock = ::IsDlgButtonChecked(h, kLockBoxId) == BST_CHECKED;
  }
  return 0;
}

// path is both the proposal and the answer; path and lock are left alone on Cancel. A titleId of 0
// keeps the dialog's normal title, and a refusedText other than 0 disables the lock box.
BOOL runSaveAsLock(HWND owner, UINT titleId, CString& path, BOOL& lock, UINT refusedText) {
  CFileDialog dialog(FALSE, nullptr, path, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, allFilesFilter(),
                     owner ? CWnd::FromHandle(owner) : nullptr);
  // The hook keeps a pointer to this local, which is sound because DoModal does not return before
  // the dialog has ended.
  LockBoxState state{refusedText, FALSE, nullptr};
  // m_ofn holds just the pointer to the title, so this variable has to live until DoModal is done.
  const CString title = titleId ? loaded(titleId) : CString();
  if (!title.IsEmpty()) dialog.m_ofn.lpstrTitle = title;
  dialog.m_ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  dialog.m_ofn.lpTemplateName = MAKEINTRESOURCEA(kSaveAsLockTemplate);
  dialog.m_ofn.lpfnHook = lockBoxHook;
  dialog.m_ofn.lCustData = reinterpret_cast<LPARAM>(&state);
  if (dialog.DoModal() != IDOK) return FALSE;
  path = dialog.GetPathName();
  // A refused lock is never reported as wanted, whatever the hook stored.
  lock = state.lock && !refusedText;
  return TRUE;
}

// Asks what to do when the local copy differs from the server's. m_choice starts at 0, the new
// copy, so pressing OK straight away does not overwrite the user's changes.
class CFileConflictDlg : public CDialog3D {
 public:
  CFileConflictDlg(CWnd* parent, const CString& path) : CDialog3D(kFileConflictTemplate, parent), path_(path) {}
  int m_choice = 0;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog3D::DoDataExchange(dx);
    DDX_Radio(dx, kConflictNewCopyId, m_choice);
  }
  BOOL OnInitDialog() override {
    CDialog3D::OnInitDialog();
    CString text;
    text.Format(loaded(kLocalCopyDiffersText), LPCSTR(abbreviateMiddle(path_, 40)));
    ::SetDlgItemTextA(m_hWnd, kConflictTextId, text);
    return TRUE;
  }

 private:
  CString path_;
};

// Returns 0 for a new copy, 1 for overwriting and -1 for Cancel; saveDocumentAs depends on these
// numbers.
int runFileConflict(HWND owner, const CString& path) {
  CFileConflictDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr, path);
  return dialog.DoModal() == IDOK ? dialog.m_choice : -1;
}

// The plain save dialog without the lock box. An empty title keeps the standard one, and path
// changes only on OK.
BOOL runSaveCopy(HWND owner, const CString& title, CString& path) {
  CFileDialog dialog(FALSE, nullptr, path, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, allFilesFilter(),
                     owner ? CWnd::FromHandle(owner) : nullptr);
  if (!title.IsEmpty()) dialog.m_ofn.lpstrTitle = title;
  if (dialog.DoModal() != IDOK) return FALSE;
  path = dialog.GetPathName();
  return TRUE;
}

// Collects the comment, the path and the unlock choice for a new revision. OK ends the dialog only
// when the path names a file that can be opened for reading; otherwise the user is told why and
// can correct it.
class CUpdateFileDlg : public CDialog3D {
 public:
  CUpdateFileDlg(CWnd* parent, const CString& path) : CDialog3D(kUpdateFileTemplate, parent), m_path(path) {}
  CString m_comment, m_path;
  BOOL m_unlock = TRUE;

 protected:
  void DoDataExchange(CDataExchange* dx) override {
    CDialog3D::DoDataExchange(dx);
    DDX_Text(dx, kDescriptionId, m_comment);
    DDX_Text(dx, kUpdatePathId, m_path);
    DDX_Check(dx, kUpdateUnlockId, m_unlock);
  }
  BOOL OnCommand(WPARAM wp, LPARAM lp) override {
    if (LOWORD(wp) == kUpdateBrowseId && HIWORD(wp) == BN_CLICKED) {
      // Takes over what has been typed so far. The UpdateData(FALSE) after browsing writes all the
      // fields back, so without this a comment typed before Browse would be lost.
      UpdateData(TRUE);
      CFileDialog browse(TRUE, nullptr, m_path, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, allFilesFilter(), this);
      const CString title = loaded(17);
      if (!title.IsEmpty()) browse.m_ofn.lpstrTitle = title;
      if (browse.DoModal() == IDOK) {
        m_path = browse.GetPathName();
        UpdateData(FALSE);
      }
      return TRUE;
    }
    return CDialog3D::OnCommand(wp, lp);
  }
  void OnOK() override {
    if (!UpdateData(TRUE)) return;
    if (m_path.IsEmpty()) {
      showMessageById(kUpdateNoPathMsg, int(kProductNameId), m_hWnd);
      return;
    }
    CFile probe;
    CFileException error;
    // shareDenyWrite makes the open fail while another program has the file open for writing. An
    // error without a cause is reported as the generic one, so the user still gets a message.
    if (!probe.Open(m_path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
      reportFileException(abbreviateMiddle(m_path, 40), error.m_cause ? error.m_cause : int(CFileException::generic));
      return;
    }
    // This was just a probe: the caller is handed the path, not the open file, so it is closed
    // before the dialog ends.
    probe.Close();
    EndDialog(IDOK);
  }
};

BOOL runUpdateFile(HWND owner, CString& comment, CString& path, BOOL& unlock) {
  CUpdateFileDlg dialog(owner ? CWnd::FromHandle(owner) : nullptr, path);
  if (dialog.DoModal() != IDOK) return FALSE;
  comment = dialog.m_comment;
  path = dialog.m_path;
  unlock = dialog.m_unlock;
  return TRUE;
}

struct AddFileState {
  CString description;
  BOOL lock = FALSE;
};

// Works like lockBoxHook, with AddFileState as the state: the property is set at WM_INITDIALOG,
// and the description and lock box are read when OK is pressed.
UINT_PTR CALLBACK addFileHook(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    auto* ofn = reinterpret_cast<OPENFILENAMEA*>(lp);
    ::SetPropA(h, "TmAddFile", reinterpret_cast<HANDLE>(ofn->lCustData));
    ::SendDlgItemMessageA(h, kDescriptionId, EM_LIMITTEXT, 256, 0);
    return 0;
  }
  // Double-clicking a file does not end the dialog.
  if (msg == WM_COMMAND && LOWORD(wp) == lst1 && HIWORD(wp) == LBN_DBLCLK) return 1;
  if (msg == WM_COMMAND && LOWORD(wp) == IDOK) {
    if (auto* state = static_cast<AddFileState*>(::GetPropA(h, "TmAddFile"))) {
      // The edit control is limited to 256 characters at WM_INITDIALOG, so the longest text with
      // its terminator takes 257 of these 260 bytes.
      char text[260] = {};
      ::GetDlgItemTextA(h, kDescriptionId, text, sizeof text);
      state->description = text;
      state->lock = ::IsDlgButtonChecked(h, kLockBoxId) == BST_CHECKED;
    }
  }
  return 0;
}

// TRUE means at least one path was chosen. On FALSE, tooMany tells an overflowing selection, which
// the command reports, from a Cancel, which it passes over in silence.
BOOL runAddFiles(HWND owner, std::vector<CString>& paths, CString& description, BOOL& lock, BOOL& tooMany) {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_FILEMUSTEXIST | OFN_ALLOWMULTISELECT | OFN_HIDEREADONLY,
                     allFilesFilter(), owner ? CWnd::FromHandle(owner) : nullptr);
  // The directory and all chosen names share this one buffer, so it bounds the selection: with a
  // directory of 20 characters and names of 12, each followed by one separator, a little over 300
  // files fit. It starts with a zero byte, so no name is proposed, and it must live until the
  // paths have been read out below.
  std::vector<char> buffer(4096, '\0');
  AddFileState state;
  const CString title = loaded(kAddFileTitle);
  dialog.m_ofn.lpstrTitle = title;
  dialog.m_ofn.lpstrFile = buffer.data();
  dialog.m_ofn.nMaxFile = DWORD(buffer.size());
  dialog.m_ofn.Flags |= OFN_ENABLETEMPLATE | OFN_ENABLEHOOK;
  dialog.m_ofn.lpTemplateName = MAKEINTRESOURCEA(kAddFileTemplate);
  dialog.m_ofn.lpfnHook = addFileHook;
  dialog.m_ofn.lCustData = reinterpret_cast<LPARAM>(&state);
  tooMany = FALSE;
  if (dialog.DoModal() != IDOK) {
    // A Cancel leaves the extended error at 0. It has to be read here, before another common
    // dialog replaces it.
    tooMany = CommDlgExtendedError() == FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  paths.clear();
  // GetNextPathName moves pos on and makes it null after the last file, which ends the loop.
  for (POSITION pos = dialog.GetStartPosition(); pos;) paths.push_back(dialog.GetNextPathName(pos));
  description = state.description;
  lock = state.lock;
  return !paths.empty();
}

BOOL runLocateFile(HWND owner, const CString& fileName, CString& path) {
  CFileDialog dialog(TRUE, nullptr, fileName, OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, allFilesFilter(),
                     owner ? CWnd::FromHandle(owner) : nullptr);
  dialog.m_ofn.lpstrTitle = "Locate Checked Out File";
  if (dialog.DoModal() != IDOK) return FALSE;
  path = dialog.GetPathName();
  return TRUE;
}

// --- shared steps ------------------------------------------------------------------------

CString localFileName(CItem* item) {
  // An item that holds no file gives an empty name. The server's name passes through
  // makeSafeFileName before it becomes part of a local path.
  auto* holder = dynamic_cast<CFileHolderItem*>(item);
  return holder ? CString(makeSafeFileName(holder->getFileName())) : CString();
}

// "/home/docs/a.txt" gives "/home/docs", "/a.txt" gives "/" and "a.txt", which has no slash, gives
// an empty string.
CString directoryOf(const CString& path) {
  const int slash = path.ReverseFind('/');
  return slash > 0 ? path.Left(slash) : (slash == 0 ? CString("/") : CString());
}

// Puts exactly one slash between the parts when dir ends in none or one: "/" and "a.txt" give
// "/a.txt", "/docs" and "a.txt" give "/docs/a.txt". An empty dir leaves the bare name, not a path
// at the root.
CString joinPath(const CString& dir, const CString& name) {
  if (dir.IsEmpty()) return name;
  return dir[dir.GetLength() - 1] == '/' ? dir + name : dir + "/" + name;
}

// The item's file name in the folder last used for its folder.
CString proposedPath(CClientSession* session, CItem* folder, CItem* item) {
  // Without a folder, or when none was stored for it, dir is empty and the proposal is the file
  // name alone.
  CString dir;
  if (folder) findLocalPathMapping(session, folder, dir);
  return joinPath(dir, localFileName(item));
}

// An empty path, a failed status call and anything but a regular file, such as a directory, all
// count as missing.
BOOL fileExists(const CString& path) {
  struct stat st;
  return !path.IsEmpty() && fsStat(path, &st) == 0 && S_ISREG(st.st_mode);
}

// fetchFile reports success as 0, which is turned into TRUE here. A session without a connection
// gives FALSE.
BOOL fetchCopy(CClientSession* session, CItem* item, const CString& path) {
  CClientConnection* c = session->connection();
  return c && c->fetchFile(item, kFetchCopy, path, 0, nullptr, nullptr, TRUE) == 0;
}

// The item gets the full path and the folder just the directory, the form in which proposedPath
// reads it for the folder's next file.
void rememberPaths(CClientSession* session, CItem* item, CItem* folder, const CString& path) {
  writeLocalPathMapping(session, item, path);
  if (folder) writeLocalPathMapping(session, folder, directoryOf(path));
}

// Whether a file is still the session's after a loop: a node of its tree,
// or a file attached to a message (holder) that is still in the tree and
// still holds it. Attached files live in their message, never in the tree,
// and go with it when it is read anew: the file is compared before it is
// touched.
BOOL isLiveFile(CClientSession* session, DWORD id, CItem* item, CPostItem* holder, DWORD holderId) {
  if (!holder) return isLiveItem(session, id, item);
  if (!isLiveItem(session, holderId, holder)) return FALSE;
  // The pointers are compared before getId is called, since item may already be deleted and must
  // not be touched until it is found among the attachments. The id then rules out a new file that
  // was given the same address.
  for (int i = 0; CItem* file = holder->getAttachment(i); ++i)
    if (file == item) return item->getId() == id;
  return FALSE;
}

// Asks for a path and fetches the file there. The result is empty on Cancel, when the item is
// gone, or when the fetch fails. Nothing is stored for the next proposal here; saveDocumentAs does
// that for documents.
CString saveCopyAs(CClientSession* session, CItem* item, CItem* folder, HWND owner, CPostItem* holder = nullptr) {
  // The message holds its files and deletes them with itself: held, it
  // stays (out of the tree if another client removes it meanwhile) for as
  // long as the caller holds the file.
  CItemRef keepHolder(holder);
  CString title;
  if (auto* revision = dynamic_cast<CRevisionItem*>(item)) title.Format(loaded(kSaveRevisionTitle), UINT(revision->revision));
  CString path = proposedPath(session, folder, item);
  // Read before the dialog, because afterwards item and holder can be compared but not yet safely
  // asked for their ids.
  const DWORD id = item->getId(), holderId = holder ? holder->getId() : 0;
  if (!(dialogs.saveCopy ? dialogs.saveCopy : runSaveCopy)(owner, title, path)) return CString();
  if (!fileStillThere(session, isLiveFile(session, id, item, holder, holderId))) return CString();
  if (!fetchCopy(session, item, path)) return CString();
  return path;
}

// Takes one of two roads. With the user's own lock, the known local copy is looked at first, so
// that changes in it are not lost unnoticed, and then a copy is saved without a lock box.
// Otherwise the dialog offers the lock. The result is the path saved to, or empty.
CString saveDocumentAs(CClientSession* session, CDocumentItem* document, BOOL mayPost, HWND owner) {
  CItem* folder = document->getParent();
  // Every dialog and fetch below runs a loop: the document is checked
  // against the session's tree after each.
  const DWORD id = document->getId();
  CString chosen;
  if (document->isLockedByMe(session)) {
    CString local;
    findLocalPathMapping(session, document, local);
    if (!fileExists(local)) {
      // The warning is for a copy that was recorded and is no longer there. When no path was
      // recorded at all, the save goes on without a question.
      if (!local.IsEmpty() &&
          ownMessageBox(owner, loaded(kLockedCopyGoneMsg), MAKEINTRESOURCEA(kProductNameId),
                        MB_OKCANCEL | MB_ICONEXCLAMATION, nullptr, nullptr, 0, nullptr) != IDOK)
        return CString();
      if (!fileStillThere(session, isLiveItem(session, id, document))) return CString();
    } else {
      CFileStatus status;
      // Whether the copy was changed is judged by its file time alone, not its contents. If the
      // status can't be read, the copy is treated as different and the user chooses.
      if (CFile::GetStatus(local, status) && sameDosTime(status.m_mtime, document->fileTime)) {
        CString text;
        text.Format(loaded(kAnotherCopyQuestion), LPCSTR(abbreviateMiddle(local, 40)));
        if (ownMessageBox(owner, text, MAKEINTRESOURCEA(kProductNameId), MB_YESNOCANCEL | MB_ICONQUESTION, nullptr,
                          nullptr, 0, nullptr) != IDYES)
          return CString();
        if (!fileStillThere(session, isLiveItem(session, id, document))) return CString();
      } else {
        const int choice = (dialogs.fileConflict ? dialogs.fileConflict : runFileConflict)(owner, local);
        if (choice < 0 || !fileStillThere(session, isLiveItem(session, id, document))) return CString();
        // Choice 0 drops through to saveCopyAs below. Overwriting ends here with an empty result
        // even when the fetch worked, so a caller can't tell it from Cancel; the stored path
        // already names this file and needs no update.
        if (choice == 1) {
          // The server's copy replaces the local one only once it is whole.
          fetchCopy(session, document, local);
          return CString();
        }
      }
    }
    // Once saved, the new copy's path replaces the old one as the document's stored path, so a
    // later launch or update of the locked document starts from the new copy.
    chosen = saveCopyAs(session, document, folder, owner);
  } else {
    CString path = proposedPath(session, folder, document);
    BOOL lock = FALSE;
    // The user's own lock was handled above, so a lock found here belongs to someone else. That
    // reason is shown ahead of a missing posting right; 0 leaves the box enabled.
    const UINT refused = document->isLocked() ? UINT(kAlreadyLockedText) : mayPost ? 0u : UINT(kNoPostRightText);
    if (!(dialogs.saveAsLock ? dialogs.saveAsLock : runSaveAsLock)(owner, 0, path, lock, refused)) return CString();
    if (!fileStillThere(session, isLiveItem(session, id, document))) return CString();
    // The lock comes before the fetch, and a refused lock stops the command, so the user is not
    // left with a copy that was meant to be locked and is not.
    if (lock && !lockDocument(session, document)) return CString();
    if (!fetchCopy(session, document, path)) return CString();
    chosen = path;
  }
  // A document still in the tree has its folder still above it.
  if (!chosen.IsEmpty() && isLiveItem(session, id, document))
    rememberPaths(session, document, document->getParent() == folder ? folder : nullptr, chosen);
  // The path is returned even if the document went away during the fetch; in that case just the
  // storing of the paths is skipped.
  return chosen;
}

}  // namespace

void addFileCommandResources() { addResources(); }

// Replaces the whole set, so a member left null in d brings the built-in dialog back.
void setFileCommandDialogs(const FileCommandDialogs& d) { dialogs = d; }

CString saveFileAs(CClientSession* session, CItem* item, BOOL mayPost, HWND owner, CItem* holder) {
  addResources();
  if (!session || !item || !session->connection()) return CString();
  // The current revision is saved as the document itself, with its lock and local copy checks. An
  // older one is a plain copy, proposed in the document's folder, or by bare name when it has no
  // document.
  if (auto* revision = dynamic_cast<CRevisionItem*>(item)) {
    CDocumentItem* document = revision->document();
    if (document && revision->isCurrentRevision()) return saveDocumentAs(session, document, mayPost, owner);
    return saveCopyAs(session, revision, document ? document->getParent() : nullptr, owner);
  }
  if (auto* document = dynamic_cast<CDocumentItem*>(item)) return saveDocumentAs(session, document, mayPost, owner);
  if (!dynamic_cast<CFileHolderItem*>(item)) return CString();
  // A holder that is not a message becomes null here, and the file is then looked for in the
  // session's tree instead of among attachments.
  return saveCopyAs(session, item, item->getParent(), owner, dynamic_cast<CPostItem*>(holder));
}

BOOL launchFile(CClientSession* session, CDocumentItem* document, BOOL mayPost, HWND owner) {
  addResources();
  if (!session || !document || !session->connection()) return FALSE;
  const DWORD id = document->getId();
  CString local;
  findLocalPathMapping(session, document, local);
  // The local copy is launched without a fetch only when the user holds the lock and a path is
  // stored. A lock without a stored path goes on to Launch As below.
  if (document->isLockedByMe(session) && !local.IsEmpty()) {
    if (!fileExists(local)) {
      CString found;
      if (!(dialogs.locateFile ? dialogs.locateFile : runLocateFile)(owner, localFileName(document), found))
        return FALSE;
      if (!fileStillThere(session, isLiveItem(session, id, document))) return FALSE;
      writeLocalPathMapping(session, document, found);
      // Read back so that the launch below uses the path as it was stored.
      findLocalPathMapping(session, document, local);
    } else {
      CString text;
      text.Format(loaded(kLaunchLockedQuestion), LPCSTR(abbreviateMiddle(local, 40)));
      if (ownMessageBox(owner, text, MAKEINTRESOURCEA(kProductNameId), MB_YESNOCANCEL | MB_ICONQUESTION, nullptr,
                        nullptr, 0, nullptr) != IDYES)
        return FALSE;
      // Checking the session is enough on this road: the document is not used again, and local is
      // a copy of the path.
      if (!isOpenSession(session)) return FALSE;
    }
    return openWithAssociatedApp(local, abbreviateMiddle(fileNameOfPath(local), 25), nullptr, nullptr);
  }
  // A path stored from an earlier save is proposed again even without a lock. Failing that, the
  // folder's directory is used, then the current directory, and last the bare file name.
  CString target = local;
  if (target.IsEmpty()) {
    CString dir;
    if (CItem* folder = document->getParent()) findLocalPathMapping(session, folder, dir);
    if (dir.IsEmpty()) {
      std::string cwd;
      if (fsCurrentDir(&cwd)) dir = cwd.c_str();
    }
    target = joinPath(dir, localFileName(document));
  }
  BOOL lock = FALSE;
  // Unlike in saveDocumentAs, the user may hold the lock here, when no local path was stored. That
  // is not refused as already locked; the posting right alone then decides.
  const UINT refused = document->isLocked() && !document->isLockedByMe(session) ? UINT(kAlreadyLockedText)
                       : mayPost                                                 ? 0u
                                                                                 : UINT(kNoPostRightText);
  if (!(dialogs.saveAsLock ? dialogs.saveAsLock : runSaveAsLock)(owner, kLaunchAsTitle, target, lock, refused))
    return FALSE;
  if (!fileStillThere(session, isLiveItem(session, id, document))) return FALSE;
  return launchDocumentAs(session, document, target, lock);
}

// FALSE covers a cancelled dialog and a document that is gone as well as a failed post, so it does
// not by itself mean that an error was shown.
BOOL updateFile(CClientSession* session, CDocumentItem* document, HWND owner) {
  addResources();
  if (!session || !document || !session->connection()) return FALSE;
  const DWORD id = document->getId();
  CString path;
  findLocalPathMapping(session, document, path);
  if (path.IsEmpty()) path = proposedPath(session, document->getParent(), document);
  CString comment;
  // Unlocking is the default, also for an installed dialog that leaves this value untouched.
  BOOL unlock = TRUE;
  if (!(dialogs.updateFile ? dialogs.updateFile : runUpdateFile)(owner, comment, path, unlock)) return FALSE;
  if (!fileStillThere(session, isLiveItem(session, id, document))) return FALSE;
  // kUnlockAfterUpdate is 3 and clears the lock holder with the post; kKeepLock is 0 and leaves
  // the lock in place for further changes.
  return addRevisionToDocument(session, document, comment, path, unlock ? kUnlockAfterUpdate : kKeepLock);
}

// Returns the number of files posted, so 0 stands for Cancel, too large a selection and a vanished
// folder alike.
int addFilesToFolderCommand(CClientSession* session, CItem* folder, HWND owner) {
  addResources();
  if (!session || !folder) return 0;
  const DWORD folderId = folder->getId();
  std::vector<CString> paths;
  CString description;
  BOOL lock = FALSE, tooMany = FALSE;
  if (!(dialogs.addFiles ? dialogs.addFiles : runAddFiles)(owner, paths, description, lock, tooMany)) {
    if (tooMany) showMessageBox(loaded(kTooManyChosenMsg), kTooManyChosenMsg, kProductNameId, owner);
    return 0;
  }
  // Another client may have deleted the folder while the box was open.
  if (!fileStillThere(session, isLiveItem(session, folderId, folder))) return 0;
  // The first file's directory stands for the whole selection. It is stored before posting, so it
  // is proposed next time even if no file gets posted.
  if (!paths.empty()) writeLocalPathMapping(session, folder, directoryOf(paths.front()));
  return addFilesToFolder(session, folder, paths, description, lock);
}
