// Path and file helpers with their error boxes. Paths are POSIX paths: '/'
// separates folders and there are no drive letters.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/mfc/ctime.h"
#include "platform/mfc/file.h"

// Messages of the file helpers (string table; each takes the file name).
enum : UINT {
  kFileNotDeletedMsg = 9500,
  kFileNotReadOnlyMsg = 9501,
  kFileNotReadWriteMsg = 9502,
  kFileNotAccessedMsg = 9503,
  kFileOpenErrorMsg = 9506,
  kFileSharingMsg = 9507,
  kFileInUseMsg = 9508,
  kFileMissingMsg = 9509,
  kDiskFullMsg = 9510,
  kTooManyFilesMsg = 9511,
  kDirNotCreatedMsg = 9512,
  kFileReadOnlyMsg = 9513,
  kBadPathMsg = 9514,
  kFileNotRenamedMsg = 9515,
};
void addFileMessageStrings();

// Ends the path with the folder separator '/' unless it already ends with
// one (an empty path becomes "/").
void ensureTrailingBackslash(CString& path);
// The text after the last '.', or null when there is none.
LPCSTR getFileExtension(LPCSTR name);
// The temporary folder, ending in '/': "TEMP", else "TMP", else "TMPDIR",
// else /tmp/. Fixed on the first call.
const CString& getTempDirectory();
// A name made from a title that names one file in one folder, whatever the
// title holds: separators and control characters become '_', "." and ".."
// and a leading '-' are changed, an empty title gives "_", and the name is
// kept within the file system's name length. The result lives until the
// next call.
LPCSTR makeSafeFileName(LPCSTR title);
// Free bytes for the user on the file system of an absolute path; 0 for a
// relative path or when the question fails.
double getDiskFreeSpace(LPCSTR path);
// 0 on success.
int changeDirectory(LPCSTR path);

BOOL fileExists(LPCSTR path);
// A file whose bytes end where its size says: not a folder, a device or a
// pipe, which may never end (or, opened, never begin).
BOOL isRegularFile(LPCSTR path);
// 0 on success, -1 on failure (reported when asked).
int markFileReadOnly(LPCSTR path, BOOL report);
int markFileReadWrite(LPCSTR path, BOOL report);
// 0 on success, else the errno value. With clearReadOnly the file is first
// made writable; when that fails it is not deleted.
int deleteFileWithReport(LPCSTR path, BOOL clearReadOnly, BOOL report);
// Deletes the destination, then renames; reports a failed rename.
BOOL moveFile(LPCSTR source, LPCSTR destination, BOOL clearReadOnly);
// Creates the last folder of the path (its parent must exist).
BOOL createDirectoryReport(LPCSTR path, BOOL report);
BOOL getFileTime(LPCSTR path, CTime& time, BOOL report);
// Sets the modification and access times; a missing file is ignored.
void setFileTimes(LPCSTR path, const CTime& time);
// Equal in the same two-second step.
BOOL sameDosTime(const CTime& a, const CTime& b);
// Sets the length and rewinds; FALSE for no file, a closed one or a failure.
BOOL setFileLengthSafe(CFile* file, DWORD length);

void reportFileError(LPCSTR fileName, UINT messageId);
// The message that fits a CFileException cause.
UINT fileExceptionMessage(LPCSTR fileName, int cause);
void reportFileException(LPCSTR fileName, int cause);
