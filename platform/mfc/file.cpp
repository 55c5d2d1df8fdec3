/*
 * Wraps a POSIX file descriptor in the class library's file object. Open turns the mode flags into
 * open flags and an advisory lock, and the other instance methods work on that descriptor until
 * Close or Abort sets it back to -1. Open and GetStatus report failure by returning FALSE; where a
 * failure is thrown, it is a heap-allocated exception carrying both a cause and the errno value.
 * The static methods take a path and need no open file.
 */
#include "platform/mfc/file.h"

#include "platform/base/fsname.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

// Several errno values share a cause: EACCES and EROFS both become accessDenied, and m_lOsError
// keeps them apart.
int CFileException::OsErrorToException(LONG osError) {
  switch (osError) {
    case 0: return none;
    case ENOENT: return fileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return badPath;
    case EMFILE:
    case ENFILE: return tooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return accessDenied;
    case EBADF: return invalidFile;
    case EWOULDBLOCK: return sharingViolation;
    case ENOSPC:
    case EDQUOT: return diskFull;
    case EIO: return hardIO;
    case ESPIPE:
    case EINVAL: return badSeek;
    default: return generic;
  }
}

void CFileException::ThrowOsError(LONG osError, LPCSTR fileName) {
  throw new CFileException(OsErrorToException(osError), osError, fileName);
}

void CFileException::Throw(int cause, LONG osError, LPCSTR fileName) {
  throw new CFileException(cause, osError, fileName);
}

CFile::CFile(LPCSTR fileName, UINT openFlags) {
  // Open fills a local exception; a new one goes on the heap because catchers take a pointer and
  // delete it.
  CFileException e;
  if (!Open(fileName, openFlags, &e)) throw new CFileException(e.m_cause, e.m_lOsError, fileName);
}

CFile::~CFile() {
  // Abort rather than Close, since an exception leaving a destructor ends the program.
  if (fd_ >= 0) Abort();
}

BOOL CFile::Open(LPCSTR fileName, UINT openFlags, CFileException* error) {
  // A file already open is given up first, even if the new open then fails.
  if (fd_ >= 0) Abort();
  int flags = O_CLOEXEC;
  switch (openFlags & 3) {
    case modeRead: flags |= O_RDONLY; break;
    case modeWrite: flags |= O_WRONLY; break;
    default: flags |= O_RDWR; break;
  }
  if (openFlags & modeCreate) {
    flags |= O_CREAT;
    if (!(openFlags & modeNoTruncate)) flags |= O_TRUNC;
  }
  // Sharing modes become advisory locks, so two users of the same file in
  // this program or another copy of it see each other.
  int share = openFlags & 0x70;
  int lockOp = share == shareExclusive ? LOCK_EX : (share == shareDenyWrite || share == shareDenyRead) ? LOCK_SH : 0;
  // A new file gets the mode the user's other files get: the user's mask
  // decides. Files that must stay private are made elsewhere, 0600.
  int fd = fsOpen(fileName ? fileName : "", flags, 0666);
  int err = fd < 0 ? errno : 0;
  // LOCK_NB makes a conflicting lock fail at once instead of waiting. Sharing modes that gave 0
  // skip the lock.
  if (fd >= 0 && lockOp && flock(fd, lockOp | LOCK_NB) != 0) {
    err = EWOULDBLOCK;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0 && err == ENOENT && fileName) {
    // a missing folder is a bad path, a missing file in a folder is not found
    std::string dir(fileName);
    size_t slash = dir.rfind('/');
    struct stat st;
    // For /data/jobs/a.bin the slash is at 10 and /data/jobs is looked up: if that fails the cause
    // is badPath, else fileNotFound. A slash at 0 means the root, which needs no check.
    if (slash != std::string::npos && slash > 0 && fsStat(dir.substr(0, slash).c_str(), &st) != 0) err = ENOTDIR;
  }
  if (fd < 0) {
    if (error) {
      error->m_cause = CFileException::OsErrorToException(err);
      error->m_lOsError = err;
      error->m_strFileName = fileName;
    }
    return FALSE;
  }
  fd_ = fd;
  path_ = fileName;
  return TRUE;
}

UINT CFile::Read(void* buffer, UINT count) {
  if (fd_ < 0) CFileException::Throw(CFileException::invalidFile, EBADF, path_);
  UINT done = 0;
  // One read may return less than asked, so it goes on until count or the end of the file: asked
  // for 100 bytes with 60 left, it gets 60, then 0, and returns 60.
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, path_);
    }
    if (n == 0) break;
    done += UINT(n);
  }
  return done;
}

// Returns with all count bytes written or throws; after a throw some of them may already be in the
// file.
void CFile::Write(const void* buffer, UINT count) {
  if (fd_ < 0) CFileException::Throw(CFileException::invalidFile, EBADF, path_);
  UINT done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      CFileException::ThrowOsError(errno, path_);
    }
    done += UINT(n);
  }
}

LONG CFile::Seek(LONG offset, UINT from) {
  if (fd_ < 0) CFileException::Throw(CFileException::invalidFile, EBADF, path_);
  int whence = from == begin ? SEEK_SET : from == current ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(fd_, offset, whence);
  if (r < 0) CFileException::Throw(CFileException::badSeek, errno, path_);
  return LONG(r);
}

DWORD CFile::GetPosition() const {
  if (fd_ < 0) CFileException::Throw(CFileException::invalidFile, EBADF, path_);
  return DWORD(::lseek(fd_, 0, SEEK_CUR));
}

DWORD CFile::GetLength() const {
  struct stat st;
  if (fd_ < 0 || fstat(fd_, &st) != 0) CFileException::Throw(CFileException::invalidFile, EBADF, path_);
  return DWORD(st.st_size);
}

// A longer length fills the gap with zeros; the file position does not move, even when the new end
// lies before it.
void CFile::SetLength(DWORD newLength) {
  if (fd_ < 0 || ftruncate(fd_, off_t(newLength)) != 0) CFileException::ThrowOsError(fd_ < 0 ? EBADF : errno, path_);
}

void CFile::Flush() {
  if (fd_ >= 0) fsync(fd_);
}

void CFile::Close() {
  if (fd_ < 0) return;
  int rc = ::close(fd_);
  // Cleared before the throw, so the destructor does not close the same number again.
  fd_ = -1;
  if (rc != 0) CFileException::ThrowOsError(errno, path_);
}

void CFile::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

CString CFile::GetFileName() const {
  int slash = path_.ReverseFind('/');
  return slash < 0 ? path_ : path_.Mid(slash + 1);
}

BOOL CFile::GetStatus(LPCSTR fileName, CFileStatus& status) {
  struct stat st;
  if (!fileName || fsStat(fileName, &st) != 0) return FALSE;
  status.m_ctime = CTime(st.st_ctime);
  status.m_mtime = CTime(st.st_mtime);
  status.m_atime = CTime(st.st_atime);
  status.m_size = st.st_size;
  status.m_attribute = 0;
  if (S_ISDIR(st.st_mode)) status.m_attribute |= directory;
  // The owner's write bit alone decides readOnly.
  if (!(st.st_mode & S_IWUSR)) status.m_attribute |= readOnly;
  snprintf(status.m_szFullName, sizeof status.m_szFullName, "%s", fileName);
  return TRUE;
}

void CFile::SetStatus(LPCSTR fileName, const CFileStatus& status) {
  struct stat st;
  if (!fileName || fsStat(fileName, &st) != 0) CFileException::ThrowOsError(errno, fileName);
  // Without a modification time neither time is changed; without an access time the modification
  // time serves for both.
  if (status.m_mtime.GetTime() != 0) {
    struct timespec times[2];
    times[0].tv_sec = status.m_atime.GetTime() ? status.m_atime.GetTime() : status.m_mtime.GetTime();
    times[0].tv_nsec = 0;
    times[1].tv_sec = status.m_mtime.GetTime();
    times[1].tv_nsec = 0;
    if (utimensat(AT_FDCWD, fsPath(fileName).c_str(), times, 0) != 0) CFileException::ThrowOsError(errno, fileName);
  }
  mode_t mode = st.st_mode & 07777;
  // Setting readOnly strips the write bit from everyone, but clearing it gives the bit back to the
  // owner alone: 0664 becomes 0444, then 0644.
  mode = (status.m_attribute & readOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
  if (fsChmod(fileName, mode) != 0) CFileException::ThrowOsError(errno, fileName);
}

void CFile::Remove(LPCSTR fileName) {
  // A null name makes no system call that could set errno, so ENOENT is given and the cause is
  // fileNotFound.
  if (!fileName || fsUnlink(fileName) != 0) CFileException::ThrowOsError(fileName ? errno : ENOENT, fileName);
}

void CFile::Rename(LPCSTR oldName, LPCSTR newName) {
  // The exception names the old path even when the new one caused the failure.
  if (!oldName || !newName || fsRename(oldName, newName) != 0) CFileException::ThrowOsError(errno, oldName);
}
