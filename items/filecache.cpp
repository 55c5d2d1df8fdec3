#include "items/filecache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/base/fsname.h"
#include "platform/base/home.h"
#include "platform/mfc/ctime.h"
#include "platform/mfc/file.h"
#include "platform/res/stringtable.h"
#include "shell/inifile.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"
#include "shell/trace.h"

CFileCache* fileCache = nullptr;

namespace {

const char kFilesDirKey[] = "FilesDir";
const char kCacheDirKey[] = "FileCacheDir";
const char kSizeKey[] = "FileCacheSize";
const char kPersistentSizeKey[] = "FileCachePersistentSize";
const char kDefaultSize[] = "1M";
// The size settings read this many characters of their number.
const int kSizeDigits = 7;
// A name or path in the index longer than a path may be is damage.
const size_t kMaxIndexString = PATH_MAX;
// The index is read whole; no cache of ours comes near this.
const DWORD kMaxIndexBytes = 64u << 20;
// Trace bits of the lock and unlock lines.
const UINT kTraceLevel = 4, kTraceMask = 2;

const ResString kCacheStrings[] = {
    {CFileCache::kFilesDirMsg,
     "Tesmarin could not locate or create a working directory for local files.  Configure the FilesDir=xx "
     "statement in TESMARIN.INI, where xx is the files directory.  Then restart the Tesmarin client."},
    {CFileCache::kCacheDirMsg,
     "Tesmarin could not locate or create a directory for cached files.  Configure the FileCacheDir=xx "
     "statement in TESMARIN.INI, where xx is the cache directory.  Then restart the Tesmarin client."},
};
std::once_flag stringsAdded;

PendingLaunchDoneProc pendingDone = nullptr;
FileCacheClock clockProc = nullptr;

time_t now() { return clockProc ? clockProc() : CTime::GetCurrentTime().GetTime(); }

void trace(LPCSTR format, LPCSTR path) {
  if (CTraceApp* app = traceApp()) app->traceIf(kTraceLevel, kTraceMask, format, path);
}

BOOL isDirectory(LPCSTR path) {
  struct stat st;
  return fsStat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

CString withoutTrailingSlash(const CString& path) {
  CString p = path;
  while (p.GetLength() > 1 && p[p.GetLength() - 1] == '/') p = p.Left(p.GetLength() - 1);
  return p;
}

// The copy's file is gone: read-only or not, and silently when it fails.
void deleteCopy(LPCSTR path) {
  markFileReadWrite(path, FALSE);
  fsUnlink(path);
}

DWORD readLE32(const BYTE* p) { return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24; }

// The advisory lock on the folder's lock file, held while the index is
// read or written; other copies of the program wait for it.
class IndexLock {
 public:
  IndexLock(const CString& folder, int operation) {
    fd_ = fsOpen(folder + CFileCache::kLockName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ >= 0)
      while (flock(fd_, operation) != 0 && errno == EINTR) {
      }
  }
  ~IndexLock() {
    if (fd_ >= 0) close(fd_);
  }
  IndexLock(const IndexLock&) = delete;
  IndexLock& operator=(const IndexLock&) = delete;

 private:
  int fd_ = -1;
};

int openCopy(LPCSTR path) { return fsOpen(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY); }

void putLE16(std::string& out, WORD v) {
  out += char(v & 0xFF);
  out += char(v >> 8);
}

}  // namespace

void setPendingLaunchDoneProc(PendingLaunchDoneProc proc) { pendingDone = proc; }
void setFileCacheClock(FileCacheClock clock) { clockProc = clock; }

DWORD parseCacheSize(LPCSTR text) {
  CString number(text ? text : "");
  int cut = number.FindOneOf("mM");
  if (cut >= 0) number = number.Left(cut);
  if (number.GetLength() > kSizeDigits) number = number.Left(kSizeDigits);
  long long value = parseLeadingInt(number);
  if (value <= 0) return 0;
  value *= CFileCache::kMegabyte;
  return value > 0xFFFFFFFFLL ? 0xFFFFFFFFu : DWORD(value);
}

BOOL decodeFileCacheIndex(const BYTE* data, size_t size, FileCacheIndex& index) {
  index = FileCacheIndex();
  if (size == 0) return TRUE;
  if (size < 4 || !data) {
    index.complete = FALSE;
    return FALSE;
  }
  index.count = WORD(data[0] | data[1] << 8);
  index.nameCounter = WORD(data[2] | data[3] << 8);
  size_t pos = 4;
  // A string ended by a 0 byte within the bytes and the length bound.
  auto takeString = [&](CString& out) {
    const size_t room = size - pos < kMaxIndexString + 1 ? size - pos : kMaxIndexString + 1;
    const void* end = memchr(data + pos, 0, room);
    if (!end) return false;
    const size_t n = size_t(static_cast<const BYTE*>(end) - (data + pos));
    out = CString(reinterpret_cast<const char*>(data + pos), int(n));
    pos += n + 1;
    return true;
  };
  for (WORD i = 0; i < index.count; ++i) {
    FileCacheIndexRecord record;
    if (!takeString(record.localPath) || !takeString(record.sourceName) || size - pos < 8) {
      index.complete = FALSE;
      break;
    }
    record.itemId = readLE32(data + pos);
    record.size = readLE32(data + pos + 4);
    pos += 8;
    index.records.push_back(std::move(record));
  }
  return TRUE;
}

// --- construction and the settings -----------------------------------------------------

CFileCache::CFileCache() {
  std::call_once(stringsAdded, [] { platformAddStrings(kCacheStrings); });
  readDirectories();

  CIniFile ini;
  auto readSize = [&](LPCSTR key) {
    CString text = ini.getString(nullptr, key, "");
    if (text.IsEmpty()) {
      ini.writeString(nullptr, key, kDefaultSize);
      return kMegabyte;
    }
    return parseCacheSize(text);
  };
  limit_ = readSize(kSizeKey);
  free_ = limit_;
  savedLimit_ = limit_;
  persistentLimit_ = readSize(kPersistentSizeKey);

  if (!cacheUsable_) return;
  indexPath_ = cacheDir_ + kIndexName;
  readIndex();
}

CFileCache::~CFileCache() {
  if (limit_ > persistentLimit_) setLimit(persistentLimit_);
  if (raised_ && persistentLimit_ > savedLimit_) setLimit(savedLimit_);
  if (persistentLimit_ == 0 || nameCounter_ >= 99) nameCounter_ = 0;
  if (cacheUsable_) saveIndex();
  for (Entry& e : entries_) releaseFileLock(e);
  entries_.clear();
  pending_.clear();
}

BOOL CFileCache::readDirectorySetting(LPCSTR key, LPCSTR folderName, CString& directory) {
  CIniFile ini;
  CString path = ini.getString(nullptr, key, "");
  BOOL usedDefault = FALSE;
  if (path.IsEmpty()) {
    // The home folder stands where the program's folder would be.
    path = CString(platformHomeDir().c_str()) + "/" + folderName;
    usedDefault = TRUE;
  } else if (path[0] != '/') {
    // The current folder changes to the files folder: a relative setting
    // is taken from the home folder, as the defaults are.
    path = CString(platformHomeDir().c_str()) + "/" + path;
  }
  const CString bare = withoutTrailingSlash(path);
  // A file of that name is no folder to keep files in.
  if (fileExists(bare) ? !isDirectory(bare) : !createDirectoryReport(bare, FALSE)) return FALSE;
  // The cached copies are the user's alone (a folder of someone else's
  // keeps its rights: the change fails).
  if (strcmp(key, kCacheDirKey) == 0) fsChmod(bare, 0700);
  if (usedDefault) ini.writeString(nullptr, key, path);
  ensureTrailingBackslash(path);
  directory = path;
  return TRUE;
}

void CFileCache::readDirectories() {
  filesUsable_ = readDirectorySetting(kFilesDirKey, kFilesFolder, filesDir_);
  cacheUsable_ = readDirectorySetting(kCacheDirKey, "cache", cacheDir_);
}

BOOL CFileCache::checkDirectories() {
  if (!cacheUsable_) {
    showMessageById(int(kCacheDirMsg), int(kProductNameId), nullptr);
    return FALSE;
  }
  if (!filesUsable_) {
    showMessageById(int(kFilesDirMsg), int(kProductNameId), nullptr);
    return FALSE;
  }
  return TRUE;
}

std::vector<FileCacheIndexRecord> CFileCache::readIndexFile(WORD* nameCounter) {
  std::vector<FileCacheIndexRecord> kept;
  CFile file;
  CFileException error;
  if (!file.Open(indexPath_, CFile::modeRead, &error)) {
    if (error.m_cause != CFileException::fileNotFound && error.m_cause != CFileException::badPath)
      reportFileException(indexPath_, error.m_cause);
    return kept;
  }
  std::vector<BYTE> bytes;
  try {
    DWORD length = file.GetLength();
    if (length > kMaxIndexBytes) length = kMaxIndexBytes;
    bytes.resize(length);
    bytes.resize(length ? file.Read(bytes.data(), length) : 0);
    file.Close();
  } catch (CFileException* e) {
    reportFileException(indexPath_, e->m_cause);
    e->Delete();
    return kept;
  }
  FileCacheIndex index;
  decodeFileCacheIndex(bytes.data(), bytes.size(), index);
  if (nameCounter) *nameCounter = index.nameCounter;
  for (FileCacheIndexRecord& r : index.records) {
    // Only copies in this cache folder are the cache's: eviction deletes
    // them, so an index that names files elsewhere must not reach them.
    const CString name = r.localPath.Mid(cacheDir_.GetLength());
    const BOOL inFolder = r.localPath.Left(cacheDir_.GetLength()) == cacheDir_ && !name.IsEmpty() &&
                          name.Find('/') < 0 && name != "." && name != ".." && name != kIndexName &&
                          name != kLockName;
    if (inFolder && fileExists(r.localPath)) kept.push_back(std::move(r));
  }
  return kept;
}

void CFileCache::readIndex() {
  IndexLock folderLock(cacheDir_, LOCK_SH);
  const std::vector<FileCacheIndexRecord> records = readIndexFile(&nameCounter_);
  const time_t loaded = now();
  for (const FileCacheIndexRecord& r : records) {
    if (findPath(r.localPath) >= 0) continue;
    entries_.push_back({loaded, r.itemId, r.size, r.sourceName, r.localPath, 0, nullptr, kComplete});
    free_ -= r.size;
  }
}

BOOL CFileCache::saveIndex() {
  if (indexPath_.IsEmpty()) return FALSE;
  // Written beside the index and renamed over it, so that a failed write
  // leaves the old index whole.
  const CString temp = indexPath_ + ".new";
  // Other copies of the program keep their entries in the same index:
  // theirs are taken in before this copy's list is written over it.
  IndexLock folderLock(cacheDir_, LOCK_EX);
  const time_t merged = now();
  for (const FileCacheIndexRecord& r : readIndexFile(nullptr)) {
    if (findPath(r.localPath) >= 0 || entries_.size() >= kMaxEntries) continue;
    entries_.push_back({merged, r.itemId, r.size, r.sourceName, r.localPath, 0, nullptr, kComplete});
    free_ -= r.size;
  }
  CFile file;
  CFileException error;
  if (!file.Open(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
    reportFileException(indexPath_, error.m_cause);
    return FALSE;
  }
  for (int i = 0; i < entryCount();) {
    if (!fileExists(entries_[size_t(i)].localPath))
      remove(i);
    else
      ++i;
  }
  std::string out;
  putLE16(out, WORD(entries_.size()));
  putLE16(out, nameCounter_);
  for (const Entry& e : entries_) {
    out.append(static_cast<LPCSTR>(e.localPath)).push_back('\0');
    out.append(static_cast<LPCSTR>(e.sourceName)).push_back('\0');
    for (DWORD v : {e.itemId, e.size})
      for (int b = 0; b < 4; ++b) out += char((v >> (8 * b)) & 0xFF);
  }
  try {
    file.Write(out.data(), UINT(out.size()));
    file.Close();
    CFile::Rename(temp, indexPath_);
  } catch (CFileException* e) {
    reportFileException(indexPath_, e->m_cause);
    e->Delete();
    file.Abort();
    fsUnlink(temp);
    return FALSE;
  }
  return TRUE;
}

// --- lookups ----------------------------------------------------------------------------

int CFileCache::findPath(LPCSTR path) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (path && entries_[i].localPath == path) return int(i);
  return -1;
}

int CFileCache::findId(DWORD itemId) const {
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].itemId == itemId) return int(i);
  return -1;
}

BOOL CFileCache::findById(DWORD itemId) {
  int i = findId(itemId);
  if (i < 0) return FALSE;
  Entry& e = entries_[size_t(i)];
  if (fileExists(e.localPath)) {
    if (e.state == kInTransfer || e.lockFd >= 0) return TRUE;
    // Another copy of the program that is still writing it holds it
    // exclusively.
    const int fd = openCopy(e.localPath);
    const bool whole = fd >= 0 && flock(fd, LOCK_SH | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return whole;
  }
  remove(i);
  return FALSE;
}

CString CFileCache::getPathById(DWORD itemId) const {
  int i = findId(itemId);
  return i < 0 ? CString() : entries_[size_t(i)].localPath;
}

int CFileCache::getStateByPath(LPCSTR path) const {
  int i = findPath(path);
  return i < 0 ? int(kNoEntry) : entries_[size_t(i)].state;
}

void CFileCache::setStateByPath(LPCSTR path, int state) {
  int i = findPath(path);
  if (i < 0) return;
  Entry& e = entries_[size_t(i)];
  e.state = state;
  if (state == kComplete && e.locks > 0 && e.lockFd < 0) {
    e.lockFd = openCopy(path);
    if (e.lockFd >= 0 && flock(e.lockFd, LOCK_SH | LOCK_NB) != 0) releaseFileLock(e);
  }
}

void CFileCache::touchById(DWORD itemId) {
  int i = findId(itemId);
  if (i >= 0) entries_[size_t(i)].lastUse = now();
}

int CFileCache::lockCount(LPCSTR path) const {
  int i = findPath(path);
  return i < 0 ? -1 : entries_[size_t(i)].locks;
}

// --- entries ----------------------------------------------------------------------------

CString CFileCache::makeUniqueName(LPCSTR fileName) {
  CString name = makeSafeFileName(fileName ? fileName : "");
  // The folder's own files (the index, the read lists, and the new copies
  // they are written as) are no names for a server's file.
  auto endsWith = [&](LPCSTR tail) {
    const int n = int(strlen(tail));
    return name.GetLength() >= n && name.Right(n) == tail;
  };
  if (name == kIndexName || name == CString(kIndexName) + ".new" || name == kLockName || endsWith(".zq") ||
      endsWith(".zq.new"))
    name += '_';
  const CString full = cacheDir_ + name;
  int i = findPath(full);
  if (i >= 0 && !inUse(entries_[size_t(i)]) && evict(i)) {
    // The new download replaces the old copy.
    return full;
  }
  if (i < 0 && !fileExists(full)) return full;

  const int dot = name.ReverseFind('.');
  CString base = dot >= 0 ? name.Left(dot) : name;
  const CString ext = dot >= 0 ? name.Mid(dot) : CString();
  for (unsigned counter = 1;; ++counter) {
    CString number;
    number.Format("%u", counter);
    int room = 12 - number.GetLength() - ext.GetLength();
    if (room > 8) room = 8;
    if (room < 0) room = 0;
    if (base.GetLength() > room) base = base.Left(room);
    const CString candidate = cacheDir_ + base + number + ext;
    if (!fileExists(candidate) && findPath(candidate) < 0) return candidate;
  }
}

BOOL CFileCache::add(LPCSTR localPath, LPCSTR sourceName, DWORD itemId, DWORD size) {
  if (entries_.size() >= kMaxEntries || !localPath) return FALSE;
  entries_.push_back({now(), itemId, size, sourceName ? sourceName : "", localPath, 0, nullptr, kInTransfer});
  free_ -= size;
  saveIndex();
  return TRUE;
}

void CFileCache::lock(LPCSTR path, HANDLE watch) {
  int i = findPath(path);
  if (i < 0) return;
  Entry& e = entries_[size_t(i)];
  if (e.locks < 0xFFFF) ++e.locks;
  e.watch = watch;
  // Other copies of the program see the copy in use. A download of this
  // program still holds it exclusively: the lock follows once it is whole.
  if (e.lockFd < 0 && e.state != kInTransfer) {
    e.lockFd = openCopy(path);
    if (e.lockFd >= 0 && flock(e.lockFd, LOCK_SH | LOCK_NB) != 0) releaseFileLock(e);
  }
  trace("Filecache: locking file %s", path);
}

BOOL CFileCache::unlock(LPCSTR path) {
  int i = findPath(path);
  if (i < 0) return FALSE;
  Entry& e = entries_[size_t(i)];
  if (e.locks > 0) --e.locks;
  if (e.locks == 0) releaseFileLock(e);
  e.lastUse = now();
  trace("Filecache: UNlocking file %s", path);
  return TRUE;
}

void CFileCache::addPending(LPCSTR path, DWORD launchKey, HANDLE process) {
  pending_.push_back({path ? path : "", process, launchKey});
}

void CFileCache::onTransferDone(HANDLE process) {
  for (size_t i = 0; i < pending_.size(); ++i) {
    if (pending_[i].process != process) continue;
    Pending row = pending_[i];
    pending_.erase(pending_.begin() + std::ptrdiff_t(i));
    if (pendingDone) pendingDone(row.key, row.path);
    return;
  }
  for (Entry& e : entries_) {
    if (e.watch != process) continue;
    if (e.locks > 0) --e.locks;
    if (e.locks == 0) releaseFileLock(e);
    e.watch = nullptr;
    e.lastUse = now();
    return;
  }
}

void CFileCache::releaseFileLock(Entry& e) {
  if (e.lockFd >= 0) close(e.lockFd);
  e.lockFd = -1;
}

bool CFileCache::usedElsewhere(LPCSTR path) {
  const int fd = openCopy(path);
  if (fd < 0) return false;
  const bool used = flock(fd, LOCK_EX | LOCK_NB) != 0;
  close(fd);
  return used;
}

bool CFileCache::evict(int index) {
  Entry& e = entries_[size_t(index)];
  // Held exclusively while the file goes, so that no other copy of the
  // program starts using it meanwhile.
  const int fd = openCopy(e.localPath);
  if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) != 0) {
    close(fd);
    return false;
  }
  remove(index);
  if (fd >= 0) close(fd);
  return true;
}

void CFileCache::remove(int index) {
  if (index < 0 || index >= entryCount()) return;
  Entry& e = entries_[size_t(index)];
  releaseFileLock(e);
  deleteCopy(e.localPath);
  free_ += e.size;
  entries_.erase(entries_.begin() + index);
}

void CFileCache::removeByPath(LPCSTR path) { remove(findPath(path)); }

void CFileCache::removeUnlocked() {
  for (int i = 0; i < entryCount();) {
    if (!inUse(entries_[size_t(i)]) && evict(i)) continue;
    ++i;
  }
}

BOOL CFileCache::makeRoom(DWORD n) {
  if (n > limit_) return FALSE;
  // Locked copies met as the oldest are stamped now and passed over; each
  // once per call, so that a clock that has not moved cannot keep
  // offering the same one.
  std::vector<bool> passed(entries_.size(), false);
  while (free_ < (long long)n) {
    int oldest = -1, unlocked = 0;
    for (size_t i = 0; i < entries_.size(); ++i) {
      if (!inUse(entries_[i])) ++unlocked;
      if (passed[i]) continue;
      if (oldest < 0 || entries_[i].lastUse < entries_[size_t(oldest)].lastUse) oldest = int(i);
    }
    if (unlocked == 0 || oldest < 0) return FALSE;
    Entry& e = entries_[size_t(oldest)];
    if (inUse(e) || !evict(oldest)) {
      // In use here or by another copy of the program.
      e.lastUse = now();
      passed[size_t(oldest)] = true;
      continue;
    }
    passed.erase(passed.begin() + oldest);
  }
  return TRUE;
}

void CFileCache::raiseLimit(DWORD n) {
  savedLimit_ = limit_;
  raised_ = TRUE;
  while (limit_ < n && limit_ <= 0xFFFFFFFFu - kMegabyte) {
    limit_ += kMegabyte;
    free_ += kMegabyte;
  }
}

void CFileCache::setLimit(DWORD n) {
  if (n == 0)
    removeUnlocked();
  else if (n < limit_)
    makeRoom(limit_ - n);
  limit_ = n;
}

// --- the application's steps ---------------------------------------------------------

BOOL createFileCache() {
  if (!fileCache) fileCache = new CFileCache;
  return fileCache != nullptr;
}

BOOL checkFileCacheDirectories() { return fileCache && fileCache->checkDirectories(); }

void enterFilesDirectory() {
  if (fileCache && fileCache->filesDirectoryUsable()) changeDirectory(fileCache->filesDirectory());
}

void deleteFileCache() {
  CFileCache* cache = fileCache;
  // Cleared first: nothing reaches a cache that is trimming itself away.
  fileCache = nullptr;
  delete cache;
}

void fileCacheProcessEnded(HANDLE process) {
  if (fileCache) fileCache->onTransferDone(process);
}
