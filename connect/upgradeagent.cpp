/*
 * Handles a server's offer of newer client files, from the question to the user to the replaced
 * files on disk. checkForUpgrade reads the offer, checks its names and asks; on consent a second
 * dialog downloads the files one after another into temporary files beside their destinations,
 * each finished download starting the next. Only when the last has arrived does install rename
 * them into place, keeping the old files as backups so that a failure can be rolled back. Status
 * bytes tell the server how the job goes, and hooks can replace several of the outside calls.
 */
#include "connect/upgradeagent.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>

#include "items/fileitems.h"
#include "platform/base/fsname.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "protocol/connection.h"
#include "protocol/filefetch.h"
#include "protocol/job.h"
#include "shell/appcontext.h"
#include "shell/flat.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/strutil.h"

extern char** environ;

// The copy dialog that awaits a download's result, null at other times. downloaded compares its
// argument with this before using it, so the paths that end the copying clear it and a late
// callback is ignored.
CUpgradeCopyDlg* currentUpgradeCopyDlg = nullptr;

namespace {

// Replacements installed by setUpgradeHooks. The wrappers below call a hook when it is set and the
// real function otherwise; closeProgram has no fallback, so without it nothing is called after an
// install.
UpgradeHooks hooks;

constexpr UINT kCaptionId = 28;
enum : UINT {
  kFailedMsg = 1117,
  kMoveFailedMsg = 1118,
  kAccessDeniedMsg = 1119,
  kNoSpaceMsg = 1120,
  kExplanationText = 6005,
  kSlowLineText = 6007,
};

const ResString kStrings[] = {
    {kFailedMsg, "Upgrade failed."},
    {kMoveFailedMsg, "Tesmarin could not move file \"%s\" to \"%s\".  Upgrade has failed."},
    {kAccessDeniedMsg,
     "An error occurred creating file \"%s\" (access denied).  If this is a network drive, please ask the file server "
     "administrator to upgrade the installation."},
    {kNoSpaceMsg,
     "Insufficient disk space is available on the drive containing directory \"%s\".  Approximately %uk additional "
     "space is needed.  Part of this space is needed only temporarily."},
    {kExplanationText, "If you choose to upgrade, the upgraded files will be placed in directory %s."},
    {kSlowLineText,
     "\n\nIf you are logged in over a slow connection (for example, via modem), you may prefer to install from "
     "diskette or a local file server."},
};

// Texts of the checks this agent makes before anything is written.
const char kNotWritable[] =
    "  You may not write to this directory, so Upgrade Now is not available: ask the administrator of this "
    "installation to upgrade it.";
const char kBadName[] =
    "The upgrade offers the file \"%s\", which is not a plain file name.  Nothing was changed.  Upgrade failed.";
const char kSystemFile[] =
    "The upgrade offers the file \"%s\" for the system folder; files are placed only in the program's folder.  "
    "Nothing was changed.  Upgrade failed.";
const char kTwice[] = "The upgrade offers the file \"%s\" twice.  Nothing was changed.  Upgrade failed.";
const char kWrongSize[] =
    "The file \"%s\" did not arrive whole from the server.  Nothing was changed.  Upgrade failed.";
const char kStartQuestion[] = "The upgrade asks to start \"%s\" now.  Start it?";

const DLGITEMTABLE kOfferItems[] = {
    {"Static", "An upgraded version of the Tesmarin client software is available.", 107, 8, 8, 264, 10, SS_LEFT, 0,
     nullptr},
    {"Static",
     "Click 'Upgrade Now' to upgrade.  Click 'Procrastinate' to upgrade later.  Click 'Skip Upgrade' to skip the "
     "upgrade and not be asked again until a newer version is available.",
     2140, 8, 22, 264, 26, SS_LEFT, 0, nullptr},
    {"Static", "", CUpgradeDlg::kExplanationId, 8, 52, 264, 48, SS_LEFT, 0, nullptr},
    {"ListBox", "", CUpgradeDlg::kFileListId, 8, 104, 264, 52, WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Upgrade Now", CUpgradeDlg::kUpgradeNowId, 32, 164, 64, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&Procrastinate", IDCANCEL, 108, 164, 64, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Skip Upgrade", CUpgradeDlg::kSkipId, 184, 164, 64, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kCopyItems[] = {
    {"Static", "Copying files from server, please wait...", -1, 8, 8, 224, 10, SS_LEFT, 0, nullptr},
    {"Static", "", CUpgradeCopyDlg::kPathId, 8, 22, 224, 20, SS_LEFT, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 95, 48, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
// addResources passes the count 2 for this table, so a template added here needs that number
// raised too.
const DLGTABLE kTemplates[] = {
    {int(CUpgradeDlg::kTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0,
     0, 280, 186, "Tesmarin Upgrade Agent", nullptr, 8, "MS Sans Serif", kOfferItems,
     int(sizeof kOfferItems / sizeof kOfferItems[0])},
    {int(CUpgradeCopyDlg::kTemplateId), nullptr, WS_POPUP | WS_CAPTION | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 240, 70,
     "Tesmarin Upgrade Agent", nullptr, 8, "MS Sans Serif", kCopyItems,
     int(sizeof kCopyItems / sizeof kCopyItems[0])},
};
std::once_flag resourcesAdded;
void addResources() {
  std::call_once(resourcesAdded, [] {
    platformAddStrings(kStrings);
    platformAddDialogTemplates(kTemplates, 2);
  });
}

CString loadText(UINT id) {
  addResources();
  CString s;
  s.LoadString(id);
  return s;
}

// A name as it may be shown: control characters as '?'.
CString shownName(const CString& name) {
  std::string s(static_cast<LPCSTR>(name));
  // The cast matters where char is signed: a byte such as 0xE9 would otherwise be negative, fall
  // below 0x20 and be shown as '?'. A tab does become '?', which keeps a name from adding a column
  // to the offer's tab-separated rows.
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return CString(s.c_str());
}

void showText(const CString& text, UINT id, HWND parent) { showMessageBox(text, int(id), int(kCaptionId), parent); }

void showNamed(LPCSTR format, const CString& name) {
  CString text;
  formatString(text, format, static_cast<LPCSTR>(shownName(name)));
  showText(text, kFailedMsg, nullptr);
}

CString programDirectory() { return hooks.programDirectory ? hooks.programDirectory() : getModuleDirectory(); }

unsigned long long freeSpaceOf(LPCSTR folder) {
  if (hooks.freeSpace) return hooks.freeSpace(folder);
  struct statvfs st;
  // A folder that cannot be queried counts as having no free space, so run stops with the disk
  // space message instead of starting a download.
  if (statvfs(fsPath(folder).c_str(), &st) != 0) return 0;
  return static_cast<unsigned long long>(st.f_bavail) * static_cast<unsigned long long>(st.f_frsize);
}

int renameFile(LPCSTR from, LPCSTR to) { return hooks.renameFile ? hooks.renameFile(from, to) : fsRename(from, to); }

BOOL startProgram(LPCSTR path) {
  if (hooks.startProgram) return hooks.startProgram(path);
  std::string arg = fsPath(path);
  // The path is the program's only argument and no shell reads it, so spaces in it need no
  // quoting. TRUE means the process was created; nothing waits for it.
  char* argv[] = {arg.data(), nullptr};
  pid_t pid;
  return posix_spawn(&pid, arg.c_str(), nullptr, nullptr, argv, environ) == 0;
}

// A new empty file of a unique name in the folder; empty when none could
// be made.
CString uniqueFile(const CString& folder, LPCSTR kind, const CString& name) {
  // The folder must already end in a separator because the name is simply appended: kind new and
  // name app.exe give .tesmarin-new-app.exe. and the unique part. Keeping the file in the
  // destination's folder lets install move it by a plain rename, which cannot cross file systems.
  std::string made;
  const int fd = fsMakeTemp(std::string(static_cast<LPCSTR>(folder)) + ".tesmarin-" + kind + "-" +
                                static_cast<LPCSTR>(name) + ".XXXXXX",
                            &made);
  if (fd < 0) return CString();
  ::close(fd);
  return CString(made.c_str());
}

BOOL syncFile(LPCSTR path) {
  const int fd = fsOpen(path, O_RDONLY);
  if (fd < 0) return FALSE;
  const BOOL ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Flushes the folder's entries, which is where renames are recorded; syncing a file's contents
// does not cover them. Failures are ignored, so this is best effort.
void syncFolder(const CString& folder) {
  const int fd = fsOpen(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The answer is the job number the offer came with, then one status byte.
void sendAnswer(CClientConnection* connection, WORD job, BYTE status) {
  if (!connection) return;
  CFlat flat;
  flat.putNumber(SHORT(job)).putByte(status);
  connection->sendRequest(flat);
}

// The offer's entries; FALSE when the list cannot be used (the reason was
// shown, or the session is going because a record was bad).
enum ListResult { kListOk, kListRefused, kListBadRecord };
// Each entry starts with a flag word that is also handed to createNodeFromFlat. The list ends at a
// word with kUpgradeListEnd, which has no item after it, or after an entry without a
// kUpgradeMoreMask bit. An empty list comes back as kListOk, so the caller must check for it.
ListResult readFileList(CClientConnection* connection, CFlat& flat, CUpgradeFileList& list) {
  for (;;) {
    const BOOL wasExhausted = flat.isExhausted();
    const WORD word = flat.getShort();
    if (!wasExhausted && flat.isExhausted()) return kListBadRecord;
    if (word & kUpgradeListEnd) break;
    DWORD parentId = 0;
    CItem* item = connection->createNodeFromFlat(flat, &parentId, word);
    if (!item) return kListBadRecord;
    auto* file = dynamic_cast<CFileItem*>(item);
    UpgradeFile entry;
    entry.item = item;
    entry.flags = word;
    // The item joins the list before its type is checked, so the list's destructor deletes it even
    // when an item that is no file makes the offer refused.
    list.files.push_back(entry);
    if (!file) return kListRefused;
    list.files.back().name = file->fileName;
    list.files.back().size = file->fileSize;
    if (!(word & kUpgradeMoreMask)) break;
  }
  return kListOk;
}

// Every name plain, none for the system folder, none twice; else the
// reason is shown and FALSE.
BOOL checkNames(const CUpgradeFileList& list) {
  for (size_t i = 0; i < list.files.size(); ++i) {
    const UpgradeFile& f = list.files[i];
    if (f.flags & kUpgradeSystemFile) {
      showNamed(kSystemFile, f.name);
      return FALSE;
    }
    if (!isPlainUpgradeName(f.name)) {
      showNamed(kBadName, f.name);
      return FALSE;
    }
    // Two entries of one name would share a destination. Each is compared with those before it, so
    // a, b, a fails at the third.
    for (size_t j = 0; j < i; ++j)
      if (list.files[j].name == f.name) {
        showNamed(kTwice, f.name);
        return FALSE;
      }
  }
  return TRUE;
}

}  // namespace

void setUpgradeHooks(const UpgradeHooks& h) { hooks = h; }

BOOL isPlainUpgradeName(LPCSTR name) {
  if (!name || !*name || strcmp(name, ".") == 0 || strcmp(name, "..") == 0) return FALSE;
  for (const char* p = name; *p; ++p) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return FALSE;
  }
  return TRUE;
}

CUpgradeFileList::~CUpgradeFileList() {
  // The list owns the items that readFileList added. downloadNext hands them to fetchFile, so the
  // list has to outlive the copy dialog.
  for (UpgradeFile& f : files) delete f.item;
}

// --- the offer ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CUpgradeDlg, CSessionDlgBase)
  ON_BN_CLICKED(CUpgradeDlg::kUpgradeNowId, OnUpgradeNow)
  ON_BN_CLICKED(CUpgradeDlg::kSkipId, OnSkip)
END_MESSAGE_MAP()

CUpgradeDlg::CUpgradeDlg(CWnd* parent, CClientSession* session, const CString& programDirectory, WORD version,
                         const CUpgradeFileList& list)
    : CSessionDlgBase(kTemplateId, parent, session), directory_(programDirectory), version_(version), list_(list) {
  addResources();
}

BOOL CUpgradeDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  CString text;
  formatString(text, loadText(kExplanationText), static_cast<LPCSTR>(directory_));
  // In place of a guess from the drive letter: whether this user may write
  // the folder at all.
  const BOOL writable = !directory_.IsEmpty() && fsAccess(directory_, W_OK) == 0;
  if (!writable) text += kNotWritable;
  text += loadText(kSlowLineText);
  SetDlgItemText(kExplanationId, text);
  if (!writable) {
    if (CWnd* now = GetDlgItem(kUpgradeNowId)) now->EnableWindow(FALSE);
  }
  for (const UpgradeFile& f : list_.files) {
    CString row;
    formatString(row, "%s\t%lu bytes%s", static_cast<LPCSTR>(shownName(f.name)), static_cast<unsigned long>(f.size),
                 (f.flags & kUpgradeStartFile) ? "\t(started afterwards, when you agree)" : "");
    SendDlgItemMessage(kFileListId, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(row)));
  }
  return TRUE;
}

void CUpgradeDlg::OnUpgradeNow() {
  // A disabled button can still be pressed by its message.
  if (CWnd* now = GetDlgItem(kUpgradeNowId); now && !now->IsWindowEnabled()) return;
  EndDialog(kUpgradeNowId);
}

void CUpgradeDlg::OnSkip() {
  // The version is stored as decimal text for checkForUpgrade to compare next time. The dialog
  // ends with IDCANCEL as Procrastinate does, so the server gets kUpgradeLater for both; the
  // stored number makes the difference.
  CString value;
  formatString(value, "%u", unsigned(version_));
  CIniFile().writeString("Tesmarin", "SkipVersion", value);
  EndDialog(IDCANCEL);
}

void checkForUpgrade(CClientConnection* connection, CFlat* flat) {
  if (!connection || !flat) return;
  addResources();
  // The fields are read in the order they lie in the flat: job, version, then the file list, so
  // these reads cannot trade places.
  const WORD job = flat->getNumber();
  const WORD version = flat->getShort();
  const WORD skip = WORD(CIniFile().getInt("Tesmarin", "SkipVersion", 0));
  // With 12 stored, an offer of version 12 or lower is declined unasked and 13 goes on to the
  // dialog. Nothing stored reads as 0.
  if (connection->isQuiet() || skip >= version) {
    sendAnswer(connection, job, kUpgradeDeclined);
    return;
  }
  CUpgradeFileList list;
  switch (readFileList(connection, *flat, list)) {
    case kListBadRecord:
      // A bad record takes the session down with its message; nobody is
      // asked. Any other list that ends early is a failed offer.
      if (!connection->clientSession() || connection->clientSession()->isClosing()) return;
      showText(loadText(kFailedMsg), kFailedMsg, nullptr);
      sendAnswer(connection, job, kUpgradeFailed);
      return;
    case kListRefused:
      showText(loadText(kFailedMsg), kFailedMsg, nullptr);
      sendAnswer(connection, job, kUpgradeFailed);
      return;
    case kListOk:
      break;
  }
  if (list.files.empty()) {
    showText(loadText(kFailedMsg), kFailedMsg, nullptr);
    sendAnswer(connection, job, kUpgradeFailed);
    return;
  }
  if (!checkNames(list)) {
    sendAnswer(connection, job, kUpgradeFailed);
    return;
  }
  CClientSession* session = connection->clientSession();
  CString directory = programDirectory();
  CWnd* main = AfxGetMainWnd();
  INT_PTR answer;
  {
    CUpgradeDlg offer(main, session, directory, version, list);
    answer = offer.DoModal();
  }
  // The offer is modal and the session can start closing while it is up; then no answer is sent.
  if (!session || session->isClosing()) return;
  if (answer == CUpgradeDlg::kUpgradeNowId) {
    // Destinations are made as folder plus name with nothing between, so the separator has to be
    // there before the copy dialog gets the folder.
    ensureTrailingBackslash(directory);
    CUpgradeCopyDlg copy(main, session, directory, list);
    // Both must be set before run, which answers the server through them.
    copy.serverJobId = job;
    copy.connection = connection;
    copy.run();
    return;
  }
  sendAnswer(connection, job, answer == IDCANCEL ? kUpgradeLater : kUpgradeDeclined);
}

// --- the copying ----------------------------------------------------------------------------

CUpgradeCopyDlg::CUpgradeCopyDlg(CWnd* parent, CClientSession* session, const CString& programDirectory,
                                 CUpgradeFileList& list)
    : CSessionDlgBase(kTemplateId, parent, session), directory_(programDirectory), list_(list) {
  addResources();
}

CUpgradeCopyDlg::~CUpgradeCopyDlg() {
  if (currentUpgradeCopyDlg == this) currentUpgradeCopyDlg = nullptr;
}

void CUpgradeCopyDlg::sendStatus(BYTE status) {
  if (session()) sendAnswer(connection, serverJobId, status);
}

void CUpgradeCopyDlg::fail() {
  sendStatus(kUpgradeFailed);
  showText(loadText(kFailedMsg), kFailedMsg, nullptr);
}

// Can be called more than once: emptying the names leaves a second call nothing to delete.
void CUpgradeCopyDlg::deleteTemporaryFiles() {
  for (UpgradeFile& f : list_.files) {
    if (!f.temporary.IsEmpty()) fsUnlink(f.temporary);
    f.temporary.Empty();
  }
}

void CUpgradeCopyDlg::run() {
  current_ = -1;
  unsigned long long total = 0;
  // Files of 1000 and 5000 bytes count as 5095 + 9095 = 14190. With 10000 free, 4190 are missing,
  // and (4190 + 1023) / 1024 rounds that up to 5k.
  for (const UpgradeFile& f : list_.files) total += static_cast<unsigned long long>(f.size) + 4095;
  const unsigned long long free = freeSpaceOf(directory_);
  if (free < total) {
    const unsigned long long missing = (total - free + 1023) / 1024;
    CString format = loadText(kNoSpaceMsg);
    // missing is an unsigned long long, so the %u in the loaded format has to be widened to match
    // the argument.
    format.Replace("%uk", "%lluk");
    CString text;
    formatString(text, format, static_cast<LPCSTR>(directory_), missing);
    showText(text, kNoSpaceMsg, nullptr);
    sendStatus(kUpgradeFailed);
    return;
  }
  sendStatus(kUpgradeAccepted);
  DoModal();
  if (currentUpgradeCopyDlg == this) currentUpgradeCopyDlg = nullptr;
  // Whatever ended the dialog, nothing of the copying stays behind.
  deleteTemporaryFiles();
}

BOOL CUpgradeCopyDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  downloadNext();
  return TRUE;
}

void CUpgradeCopyDlg::DoDataExchange(CDataExchange* dx) {
  CSessionDlgBase::DoDataExchange(dx);
  DDX_Text(dx, kPathId, shownPath_);
}

void CUpgradeCopyDlg::finish(BOOL failed) {
  // Only the first end counts; without the flag a second call would send another status and show
  // another message.
  if (ended_) return;
  ended_ = TRUE;
  currentUpgradeCopyDlg = nullptr;
  if (failed) fail();
  deleteTemporaryFiles();
  if (m_hWnd) EndDialog(IDCANCEL);
}

// Starts the next download and returns; downloaded calls it again after each whole file. run set
// current_ to -1, so the first call takes file 0, and with three files the fourth call finds 3 and
// goes on to install.
void CUpgradeCopyDlg::downloadNext() {
  if (ended_) return;
  ++current_;
  if (current_ >= int(list_.files.size())) {
    currentUpgradeCopyDlg = nullptr;
    if (!install()) return;
    return;
  }
  UpgradeFile& f = list_.files[size_t(current_)];
  f.destination = directory_ + f.name;
  shownPath_ = f.destination;
  if (m_hWnd) UpdateData(FALSE);
  f.temporary = uniqueFile(directory_, "new", f.name);
  int result = 0;
  if (f.temporary.IsEmpty()) {
    result = errno == EACCES || errno == EPERM ? 5 : CFileException::OsErrorToException(errno);
    // Zero means a download under way, so a failure that maps to 0 must be given another value.
    if (!result) result = CFileException::generic;
  } else {
    // Set before fetchFile, so that a result delivered during the call is already accepted.
    currentUpgradeCopyDlg = this;
    result = connection ? connection->fetchFile(f.item, kFetchCopy, f.temporary, 0, downloaded, this, FALSE) : 1;
  }
  if (result == 0) return;
  currentUpgradeCopyDlg = nullptr;
  const CString shown = f.temporary.IsEmpty() ? f.destination : f.temporary;
  if (result == 5 || result == CFileException::accessDenied) {
    CString text;
    formatString(text, loadText(kAccessDeniedMsg), static_cast<LPCSTR>(shown));
    showText(text, kAccessDeniedMsg, m_hWnd);
  } else {
    reportFileException(shown, result);
  }
  // Ends as finish does but without its general failure message, since a specific one was shown
  // above.
  sendStatus(kUpgradeFailed);
  ended_ = TRUE;
  deleteTemporaryFiles();
  if (m_hWnd) EndDialog(IDCANCEL);
}

void CUpgradeCopyDlg::downloaded(BYTE result, LPCSTR, void* arg) {
  auto* self = static_cast<CUpgradeCopyDlg*>(arg);
  if (!self || self != currentUpgradeCopyDlg) return;
  if (result != 0) {
    self->finish(TRUE);
    return;
  }
  // The record gives the size: a file that is not that long did not come
  // whole, and what is kept is on the disk before anything is replaced.
  UpgradeFile& f = self->list_.files[size_t(self->current_)];
  struct stat st;
  if (fsStat(f.temporary, &st) != 0 || static_cast<unsigned long long>(st.st_size) != f.size ||
      !syncFile(f.temporary)) {
    self->ended_ = TRUE;
    currentUpgradeCopyDlg = nullptr;
    self->sendStatus(kUpgradeFailed);
    showNamed(kWrongSize, f.name);
    self->deleteTemporaryFiles();
    if (self->m_hWnd) self->EndDialog(IDCANCEL);
    return;
  }
  self->downloadNext();
}

void CUpgradeCopyDlg::rollBack() {
  // Works from each entry's flags: moved says the new file is in place, hadOld that the old one
  // lies under its backup name. The new file must leave the destination before the old one can
  // return to it.
  for (auto it = list_.files.rbegin(); it != list_.files.rend(); ++it) {
    UpgradeFile& f = *it;
    if (f.moved) {
      // The new file goes back to being a temporary file, to be deleted.
      if (renameFile(f.destination, f.temporary) != 0) fsUnlink(f.destination);
      f.moved = FALSE;
    }
    if (f.hadOld && !f.backup.IsEmpty()) {
      renameFile(f.backup, f.destination);
      f.hadOld = FALSE;
    }
    if (!f.backup.IsEmpty()) fsUnlink(f.backup);
    f.backup.Empty();
  }
  syncFolder(directory_);
}

BOOL CUpgradeCopyDlg::install() {
  // Places the files one by one: an old file moves to its backup name, then the new one takes the
  // destination. If the third of three cannot be moved, rollBack goes over the first two as well.
  for (UpgradeFile& f : list_.files) {
    if (f.destination.IsEmpty() || f.temporary.IsEmpty()) {
      rollBack();
      finish(TRUE);
      return FALSE;
    }
    struct stat old;
    if (fsLstat(f.destination, &old) == 0) {
      // The old file stays, under another name, until all are in; the new
      // one takes its permissions.
      fsChmod(f.temporary, old.st_mode & 07777);
      // The backup name is reserved as an empty file, which the rename then replaces.
      f.backup = uniqueFile(directory_, "old", f.name);
      if (f.backup.IsEmpty() || renameFile(f.destination, f.backup) != 0) {
        CString text;
        formatString(text, loadText(kMoveFailedMsg), static_cast<LPCSTR>(f.destination),
                     static_cast<LPCSTR>(f.backup));
        showText(text, kMoveFailedMsg, nullptr);
        rollBack();
        ended_ = TRUE;
        sendStatus(kUpgradeFailed);
        deleteTemporaryFiles();
        if (m_hWnd) EndDialog(IDCANCEL);
        return FALSE;
      }
      f.hadOld = TRUE;
    } else if (f.flags & kUpgradeStartFile) {
      // There is no old file to take permissions from; 0755 lets the owner write and everyone read
      // and run it, which startProgram needs.
      fsChmod(f.temporary, 0755);
    }
    if (renameFile(f.temporary, f.destination) != 0) {
      // The text is made as long as the paths need.
      CString text;
      formatString(text, loadText(kMoveFailedMsg), static_cast<LPCSTR>(f.temporary),
                   static_cast<LPCSTR>(f.destination));
      showText(text, kMoveFailedMsg, nullptr);
      // Comes before deleteTemporaryFiles because it renames new files back to their temporary
      // names, where that call then finds them.
      rollBack();
      ended_ = TRUE;
      sendStatus(kUpgradeFailed);
      deleteTemporaryFiles();
      if (m_hWnd) EndDialog(IDCANCEL);
      return FALSE;
    }
    f.moved = TRUE;
  }
  // The folder is flushed before the backups go, so that the old copies are still there while the
  // renames are being written out.
  syncFolder(directory_);
  for (UpgradeFile& f : list_.files) {
    if (!f.backup.IsEmpty()) fsUnlink(f.backup);
    f.backup.Empty();
    // The file now lives under its destination, so the cleanup in run must have no temporary name
    // left to delete.
    f.temporary.Empty();
  }
  ended_ = TRUE;
  // The server hears of success before the questions below, which can wait long for the user.
  sendStatus(kUpgradeDone);
  if (m_hWnd) EndDialog(IDCANCEL);
  // A file to be started is started only on a second, explicit Yes.
  for (const UpgradeFile& f : list_.files) {
    if (!(f.flags & kUpgradeStartFile)) continue;
    CString question;
    formatString(question, kStartQuestion, static_cast<LPCSTR>(f.destination));
    if (ownMessageBox(m_hWnd, question, MAKEINTRESOURCE(kCaptionId), MB_YESNO | MB_ICONQUESTION, nullptr, nullptr,
                      0, nullptr) == IDYES)
      startProgram(f.destination);
  }
  if (hooks.closeProgram) hooks.closeProgram();
  return TRUE;
}

void CUpgradeCopyDlg::cancelDownload() {
  // Outside this range no download is current: current_ is -1 before the first and equals the file
  // count once install has begun.
  if (!connection || current_ < 0 || current_ >= int(list_.files.size())) return;
  struct Wanted {
    CString target;
  } wanted{list_.files[size_t(current_)].temporary};
  if (wanted.target.IsEmpty()) return;
  // The download of this dialog's current file; a job that ends deletes
  // what it wrote.
  CJob* job = connection->findJobWhere(
      [](CJob* j, void* context) {
        // Jobs of other kinds give null here and are passed over.
        auto* download = dynamic_cast<CDownloadJob*>(j);
        return download && download->targetPath == static_cast<Wanted*>(context)->target;
      },
      &wanted);
  if (job) job->sendCancel();
}

void CUpgradeCopyDlg::OnCancel() {
  currentUpgradeCopyDlg = nullptr;
  ended_ = TRUE;
  // The job is found by its temporary path, so this has to come before deleteTemporaryFiles
  // empties that name.
  if (session()) cancelDownload();
  deleteTemporaryFiles();
  EndDialog(IDCANCEL);
}

void CUpgradeCopyDlg::onSessionClosing() {
  // The pointer and the flag go first, so that a callback set off by the cancelling is turned
  // away.
  currentUpgradeCopyDlg = nullptr;
  ended_ = TRUE;
  cancelDownload();
  deleteTemporaryFiles();
}
