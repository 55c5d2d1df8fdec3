/*
 * Gives downloads a place on disk and removes them again at exit. An address is reduced to a safe
 * file name inside a folder that is chosen at first use and kept for the life of the process.
 * Paths to be remembered go straight into a list in the settings rather than into memory, so a
 * later run also finds entries left by one that ended early. The destructor walks that list and
 * deletes only what passes the folder check.
 */
#include "internet/tempfiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "internet/url.h"
#include "platform/base/fsname.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/dialog.h"
#include "platform/mfc/winapp.h"
#include "shell/inifile.h"
#include "shell/pathutil.h"

TempFileMaker* tempFiles = nullptr;

namespace {
const char kListSection[] = "fcache";
const char kListName[] = "filecache";
const char kFolderPrefix[] = "tesmarin-";

CIniFile settingsFile() {
  CWinApp* app = AfxGetApp();
  CString name = CString("Software\\KXV\\") +
                 (app && app->m_pszProfileName ? app->m_pszProfileName : kProgramIniFile);
  return CIniFile(HKEY_LOCAL_MACHINE, name);
}

// The lstat looks at the name itself, so a symbolic link to a folder fails the directory test. Any
// permission bit for group or others also disqualifies it.
bool isOwnPrivateFolder(const char* path) {
  struct stat st;
  return fsLstat(path, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// "tesmarin-<uid>", or "tesmarin-<uid>-XXXXXX" when that name is taken.
CString ownFolderName() {
  CString name;
  name.Format("%s%u", kFolderPrefix, unsigned(getuid()));
  return name;
}

CString makePrivateFolder() {
  const CString& base = getTempDirectory();
  CString folder = base + ownFolderName();
  // The result is not needed: a folder left by an earlier run makes this fail, and the check below
  // decides whether it can be used.
  fsMkdir(folder, 0700);
  if (!isOwnPrivateFolder(folder)) {
    // Someone else holds the name (or it is open to others): a fresh one.
    std::string made;
    folder = fsMakeTempDir(std::string(base + ownFolderName()) + "-XXXXXX", &made) ? CString(made.c_str()) : CString();
  }
  // With no private folder to be had, files go to the shared temporary folder, and isOurTempFile
  // then refuses to delete anything there.
  if (folder.IsEmpty()) return base;
  return folder + "/";
}

// Remembered paths are deleted at exit, and the list lives in a file the
// user can edit: only files directly inside one of our own temporary
// folders are deleted.
bool isOurTempFile(const CString& path) {
  const int slash = path.ReverseFind('/');
  if (slash < 0) return false;
  const CString folder = path.Left(slash + 1);
  const CString name = path.Mid(slash + 1);
  if (name.IsEmpty() || name == "." || name == "..") return false;
  if (folder == privateTempDirectory()) return privateTempDirectory() != getTempDirectory();
  const CString base = getTempDirectory() + ownFolderName() + "-";
  // The 7 is six random characters and the closing slash: after "tesmarin-1000-", "Ab12Cd/" has
  // its first slash at index 6, so no deeper folder matches.
  return folder.GetLength() == base.GetLength() + 7 && folder.Left(base.GetLength()) == base &&
         folder.Mid(base.GetLength()).Find('/') == 6 && isOwnPrivateFolder(folder.Left(slash));
}
}  // namespace

const CString& privateTempDirectory() {
  // Never destroyed: the temporary-file list, a static object too, reads it
  // when the program ends, whichever was made first.
  static const CString* folder = new CString(makePrivateFolder());
  return *folder;
}

TempFileList::TempFileList() { tempFiles = this; }

TempFileList::~TempFileList() {
  if (tempFiles == this) tempFiles = nullptr;
  CIniFile ini = settingsFile();
  CStringArray remembered;
  ini.getList(kListSection, kListName, remembered);
  // Backwards, so that RemoveAt shifts only entries already seen.
  for (int i = int(remembered.GetSize()) - 1; i >= 0; --i) {
    const CString path = remembered[i];
    // Only EACCES keeps an entry; a path that is not ours is dropped from the list with its file
    // untouched.
    if (isOurTempFile(path) && deleteFileWithReport(path, FALSE, FALSE) == EACCES) continue;
    remembered.RemoveAt(i);
  }
  ini.writeList(kListSection, kListName, remembered);
  ini.flush();
}

int TempFileMaker::createTempFile(LPCSTR address, int remember, CString* path) {
  *path = makeTempPath(address, remember);
  return fsOpen(*path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
}

int TempFileList::createTempFile(LPCSTR address, int remember, CString* path) {
  Url url(address ? address : "");
  std::string name(makeSafeFileName(urlFileName(url)));
  if (name.empty()) name = "download";
  // The extension stays last, so viewers chosen by it still apply.
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  // An ending over 16 characters, dot included, goes back into the stem and may be cut with it.
  if (ext.size() > 16) ext.clear();
  std::string stem = name.substr(0, name.size() - ext.size());
  if (stem.size() > 100) stem.resize(100);
  // "report.pdf" gives "report-XXXXXX.pdf"; the suffix length passed below tells where the X's
  // end.
  std::string pattern = std::string(privateTempDirectory()) + stem + "-XXXXXX" + ext;
  std::string made;
  int fd = fsMakeTemp(pattern, &made, (int)ext.size());
  *path = fd >= 0 ? made.c_str() : pattern.c_str();
  if (fd < 0) return -1;
  fchmod(fd, 0600);
  if (remember) remember_(*path);
  return fd;
}

CString TempFileList::makeTempPath(LPCSTR address, int remember) {
  Url url(address ? address : "");
  CString path = privateTempDirectory() + makeSafeFileName(urlFileName(url));
  if (remember) remember_(path);
  return path;
}

void TempFileList::remember_(const CString& path) {
  CIniFile ini = settingsFile();
  CStringArray remembered;
  ini.getList(kListSection, kListName, remembered);
  remembered.Add(path);
  BOOL ok = ini.writeList(kListSection, kListName, remembered);
  // Flush comes first in the expression so that it runs even after a failed write.
  ok = ini.flush() && ok;
  if (!ok) AfxMessageBox("Error accessing registry");
}

CString noRoomText(const char* name) {
  CString text = "There is not enough room on the disk for ";
  text += name && *name ? name : "the file";
  text += "; the download was stopped.";
  return text;
}
