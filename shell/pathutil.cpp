/*
 * Wraps file system calls so that a failure comes back as a return value, with a message box where
 * the caller asks for one; moveFile shows its own unasked. The boxes go through showFileMessage,
 * which registers the message strings before it loads one, so callers need no set-up. Two results
 * outlive their call in static storage: the temporary folder, worked out once, and safeName, which
 * the next makeSafeFileName overwrites.
 */
#include "shell/pathutil.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/base/fsname.h"
#include "platform/base/text1252.h"
#include "platform/res/stringtable.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"

namespace {
// The ids match the enum in the header. The file name fills the first placeholder and the code the
// second, so a new text must keep that order.
const ResString kFileStrings[] = {
    {9500, "File \"%s\" could not be deleted"},
    {9501, "File \"%s\" could not be marked read-only"},
    {9502, "File \"%s\" could not be marked read-write"},
    {9503, "File \"%s\" could not be accessed."},
    {9506, "File \"%s\" could not be opened, error code = %d."},
    {9507, "File \"%s\" could not be opened due to a sharing violation."},
    {9508,
     "File \"%s\" could not be opened.  If you have this file open in another application, close the file there and "
     "try again."},
    {9509, "File \"%s\" does not exist."},
    {9510, "Error accessing \"%s\"; out of disk space."},
    {9511,
     "File \"%s\" could not be opened; too many files are open.  Close some files, or check the FILES= statement in "
     "CONFIG.SYS."},
    {9512, "Directory \"%s\" could not be created."},
    {9513, "Tesmarin could not write to file \"%s\" because it is a read-only file."},
    {9514, "The path \"%s\" is invalid."},
    {9515, "File \"%s\" could not be renamed."},
};
std::once_flag stringsAdded;

// The longest file name the file systems take.
constexpr int kMaxNameLength = 255;

CString safeName;

CString withoutTrailingSlash(LPCSTR path) {
  CString p(path ? path : "");
  // Takes off one slash at most, and leaves the root "/" whole.
  if (p.GetLength() > 1 && p[p.GetLength() - 1] == '/') p = p.Left(p.GetLength() - 1);
  return p;
}

void showFileMessage(LPCSTR fileName, UINT messageId, int code) {
  addFileMessageStrings();
  CString format;
  if (!format.LoadString(messageId)) return;
  CString text;
  // Only text 9506 has a place for the code; the others ignore the extra argument.
  text.Format(format, fileName ? fileName : "", code);
  showMessageBox(text, int(messageId), 0, nullptr);
}
}  // namespace

void addFileMessageStrings() {
  std::call_once(stringsAdded, [] { platformAddStrings(kFileStrings); });
}

void ensureTrailingBackslash(CString& path) {
  if (path.IsEmpty() || path[path.GetLength() - 1] != '/') path += '/';
}

LPCSTR getFileExtension(LPCSTR name) {
  if (!name) return nullptr;
  // The result points into name and lives only as long as it does. "a.tar.gz" gives "gz", and "a."
  // gives an empty string, not null.
  LPCSTR dot = strrchr(name, '.');
  return dot ? dot + 1 : nullptr;
}

const CString& getTempDirectory() {
  static const CString dir = [] {
    CString d;
    for (const char* var : {"TEMP", "TMP", "TMPDIR"}) {
      // Taken into 1252 as every name from the system is; one 1252
      // cannot hold is passed over.
      std::string value;
      // A variable that is set but empty counts as unset, so the next one is tried.
      if (const char* v = getenv(var); v && *v && nameFromFs(v, &value)) {
        d = value.c_str();
        break;
      }
    }
    if (d.IsEmpty()) d = "/tmp/";
    ensureTrailingBackslash(d);
    return d;
  }();
  return dir;
}

LPCSTR makeSafeFileName(LPCSTR title) {
  CString name;
  for (LPCSTR p = title ? title : ""; *p && name.GetLength() < kMaxNameLength; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    name += (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) ? '_' : char(c);
  }
  // "." becomes "_" and ".." becomes "__". The name is never empty after this, which the look at
  // its first character below relies on.
  if (name.IsEmpty() || name == "." || name == "..") name = CString('_', name.IsEmpty() ? 1 : name.GetLength());
  // A leading '-' would read as an option to any program the file is handed to.
  if (name[0] == '-') name.SetAt(0, '_');
  // The name stays 1252 (it becomes UTF-8 where it reaches the disk), but
  // its length limit is the disk's: it is cut where its UTF-8 spelling would
  // pass it, never inside a character.
  CString kept;
  // Counts UTF-8 bytes, not characters: a title of 200 "é", two bytes each, is cut to 127 of them
  // (254 bytes), since one more would make 256.
  size_t onDisk = 0;
  for (int i = 0; i < name.GetLength(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // The five bytes 1252 leaves unassigned would be control characters.
    const bool unassigned = c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
    const char one = unassigned ? '_' : char(c);
    const size_t bytes = utf8From1252(&one, 1).size();
    if (onDisk + bytes > size_t(kMaxNameLength)) break;
    onDisk += bytes;
    kept += one;
  }
  safeName = kept;
  return safeName;
}

double getDiskFreeSpace(LPCSTR path) {
  if (!path || path[0] != '/') return 0;
  struct statvfs info;
  if (statvfs(fsPath(path).c_str(), &info) != 0) return 0;
  // Multiplied as doubles, so a large disk cannot overflow an integer product.
  return double(info.f_bavail) * double(info.f_frsize);
}

int changeDirectory(LPCSTR path) { return path && fsChdir(path) == 0 ? 0 : 1; }

BOOL fileExists(LPCSTR path) {
  CString p = withoutTrailingSlash(path);
  return !p.IsEmpty() && fsAccess(p, F_OK) == 0;
}

BOOL isRegularFile(LPCSTR path) {
  struct stat st;
  return path && *path && fsStat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int markFileReadOnly(LPCSTR path, BOOL report) {
  struct stat st;
  // Drops all three write bits and masks off the file type: mode 0100644 becomes 0444.
  if (path && fsStat(path, &st) == 0 && fsChmod(path, st.st_mode & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH) & 07777) == 0)
    return 0;
  if (report) reportFileError(path, kFileNotReadOnlyMsg);
  return -1;
}

int markFileReadWrite(LPCSTR path, BOOL report) {
  struct stat st;
  // Gives write permission back to the owner alone, so 0664 made read-only and then read-write
  // ends as 0644.
  if (path && fsStat(path, &st) == 0 && fsChmod(path, (st.st_mode | S_IWUSR) & 07777) == 0) return 0;
  if (report) reportFileError(path, kFileNotReadWriteMsg);
  return -1;
}

int deleteFileWithReport(LPCSTR path, BOOL clearReadOnly, BOOL report) {
  int error = 0;
  if (!path) {
    error = ENOENT;
  } else if (clearReadOnly && markFileReadWrite(path, FALSE) != 0) {
    // The fallback keeps the result non-zero, as zero would tell the caller that the file was
    // deleted.
    error = errno ? errno : EACCES;
  } else if (fsUnlink(path) != 0) {
    error = errno;
  }
  if (error && report) reportFileError(path, kFileNotDeletedMsg);
  return error;
}

BOOL moveFile(LPCSTR source, LPCSTR destination, BOOL clearReadOnly) {
  // The result of the delete is not looked at: the rename alone decides what is returned and
  // reported.
  if (destination && fileExists(destination)) deleteFileWithReport(destination, clearReadOnly, FALSE);
  if (source && destination && fsRename(source, destination) == 0) return TRUE;
  reportFileError(source, kFileNotRenamedMsg);
  return FALSE;
}

BOOL createDirectoryReport(LPCSTR path, BOOL report) {
  CString p = withoutTrailingSlash(path);
  // A folder that already exists counts as a failure here.
  if (!p.IsEmpty() && fsMkdir(p, 0777) == 0) return TRUE;
  if (report) reportFileError(p, kDirNotCreatedMsg);
  return FALSE;
}

BOOL getFileTime(LPCSTR path, CTime& time, BOOL report) {
  CFileStatus status;
  if (path && CFile::GetStatus(path, status)) {
    time = status.m_mtime;
    return TRUE;
  }
  if (report) reportFileError(path, kFileNotAccessedMsg);
  return FALSE;
}

void setFileTimes(LPCSTR path, const CTime& time) {
  CFileStatus status;
  if (!path || !CFile::GetStatus(path, status)) return;
  // The status just read is written back with new times, so its other fields keep their values.
  status.m_ctime = status.m_mtime = status.m_atime = time;
  try {
    CFile::SetStatus(path, status);
  } catch (CFileException* e) {
    e->Delete();
  }
}

// Clearing the lowest bit rounds down to an even second: 100 and 101 match, while 101 and 102 do
// not.
BOOL sameDosTime(const CTime& a, const CTime& b) { return (a.GetTime() & ~time_t(1)) == (b.GetTime() & ~time_t(1)); }

BOOL setFileLengthSafe(CFile* file, DWORD length) {
  if (!file || !file->IsOpen()) return FALSE;
  try {
    file->SetLength(length);
    // Inside the try as well, so a failed rewind returns FALSE even though the length has already
    // changed.
    file->SeekToBegin();
  } catch (CFileException* e) {
    e->Delete();
    return FALSE;
  }
  return TRUE;
}

void reportFileError(LPCSTR fileName, UINT messageId) { showFileMessage(fileName, messageId, 0); }

UINT fileExceptionMessage(LPCSTR fileName, int cause) {
  switch (cause) {
    case CFileException::fileNotFound:
      return kFileMissingMsg;
    case CFileException::badPath:
      return kBadPathMsg;
    case CFileException::tooManyOpenFiles:
      return kTooManyFilesMsg;
    // The cause alone cannot tell a read-only file from one in use, so the file's attribute
    // decides. Without a name or a readable status the in-use message is given.
    case CFileException::accessDenied: {
      CFileStatus status;
      return fileName && CFile::GetStatus(fileName, status) && (status.m_attribute & CFile::readOnly)
                 ? kFileReadOnlyMsg
                 : kFileInUseMsg;
    }
    case CFileException::sharingViolation:
      return kFileSharingMsg;
    case CFileException::diskFull:
      return kDiskFullMsg;
    default:
      return kFileOpenErrorMsg;
  }
}

void reportFileException(LPCSTR fileName, int cause) {
  // The cause doubles as the number shown by the general open error; it is a CFileException cause,
  // not an errno value.
  showFileMessage(fileName, fileExceptionMessage(fileName, cause), cause);
}
