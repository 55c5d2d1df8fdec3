// The local file cache: copies of server files kept in the cache folder so
// that a file fetched once is opened, viewed or saved again without another
// transfer. It owns the files folder (the program's current folder) and the
// cache folder (cached copies and the read-list files), the cache's size
// limits, the index "ZQCACHE.TOC" that carries it from run to run, a lock
// count per copy so that files in use are never evicted, and the watches on
// programs launched on cached copies.
//
// Index (little-endian, no header beyond this): u16 entry count, u16 name
// counter, then per entry the local path and the source name, each ended by
// a 0 byte, a u32 item id and a u32 size. Only the user-interface thread
// touches the cache.
//
// Copies of the program running at once share the folder: the index is
// read, merged with this copy's entries and written under an advisory lock
// on "ZQCACHE.LCK"; a copy in use holds a shared lock on its file, and
// eviction passes over a file it cannot lock exclusively. The folder is
// the user's alone (0700), and so is every copy (0600).
#pragma once

#include <ctime>
#include <vector>

#include "platform/mfc/cstring.h"

// One record of the index as it is stored.
struct FileCacheIndexRecord {
  CString localPath;
  CString sourceName;
  DWORD itemId = 0;
  DWORD size = 0;
};

class CFileCache {
 public:
  static constexpr DWORD kMegabyte = 1000000;
  static constexpr WORD kMaxEntries = 0xFFFF;
  // Entry states: a complete copy, or a transfer into it under way.
  // getStateByPath answers kNoEntry for a path the cache does not hold.
  enum : int { kComplete = 0, kNoEntry = 1, kInTransfer = 2 };
  // The folder messages of checkDirectories.
  enum : UINT { kCacheDirMsg = 1103, kFilesDirMsg = 1081 };
  static constexpr const char* kIndexName = "ZQCACHE.TOC";
  static constexpr const char* kLockName = "ZQCACHE.LCK";
  // The folder under the home folder that FilesDir names when it is unset.
  static constexpr const char* kFilesFolder = "files";

  // Reads the folder and size settings and the index.
  CFileCache();
  // Trims the cache to what survives the run and writes the index.
  ~CFileCache();
  CFileCache(const CFileCache&) = delete;
  CFileCache& operator=(const CFileCache&) = delete;

  // TRUE when both folders are usable; otherwise shows why (the cache folder
  // is checked first) and answers FALSE.
  BOOL checkDirectories();

  // The folders, each ending in '/'.
  const CString& filesDirectory() const { return filesDir_; }
  const CString& cacheDirectory() const { return cacheDir_; }
  BOOL filesDirectoryUsable() const { return filesUsable_; }
  BOOL cacheDirectoryUsable() const { return cacheUsable_; }
  const CString& indexPath() const { return indexPath_; }

  // Bytes still free under the limit; below zero when locked copies and a
  // raised limit leave the cache over it.
  long long freeSpace() const { return free_; }
  DWORD limit() const { return limit_; }
  DWORD persistentLimit() const { return persistentLimit_; }
  int entryCount() const { return int(entries_.size()); }
  WORD nameCounter() const { return nameCounter_; }

  // The full local path under which a new download of a file of that name
  // (made safe first) is to be stored. An unlocked copy of that name is
  // dropped and its name reused; a locked one, one still arriving, or a
  // stray file gives a numbered name in the short form (base cut to fit 8.3
  // with the number). A name of the folder's own files (the index, read
  // lists) gets a '_' appended.
  CString makeUniqueName(LPCSTR fileName);
  // Enters a new copy in transfer, unlocked, last used now, and saves the
  // index. FALSE when the table is full.
  BOOL add(LPCSTR localPath, LPCSTR sourceName, DWORD itemId, DWORD size);
  // TRUE when an entry of that id exists and so does its file; an entry
  // whose file has vanished is dropped.
  BOOL findById(DWORD itemId);
  // The first entry's path for the id, or empty.
  CString getPathById(DWORD itemId) const;
  int getStateByPath(LPCSTR path) const;
  void setStateByPath(LPCSTR path, int state);
  void touchById(DWORD itemId);
  // One more user of the copy; watch is the process launched on it, or null.
  void lock(LPCSTR path, HANDLE watch);
  // One user fewer (never below 0), last used now. FALSE for no such entry.
  BOOL unlock(LPCSTR path);
  // The copy's lock count, -1 when there is no such entry.
  int lockCount(LPCSTR path) const;
  // A program started on a file for a pending launch: its end is handed to
  // the launch code with the key and the path.
  void addPending(LPCSTR path, DWORD launchKey, HANDLE process);
  int pendingCount() const { return int(pending_.size()); }
  // A program started on a cached file has ended.
  void onTransferDone(HANDLE process);
  // Evicts the least recently used unlocked copies until n bytes are free
  // (copies still arriving count as locked). FALSE when n is above the
  // limit or only locked copies are left.
  BOOL makeRoom(DWORD n);
  // Removes every copy that is neither locked nor still arriving.
  void removeUnlocked();
  // Raises the limit in steps of a megabyte until it holds n bytes.
  void raiseLimit(DWORD n);
  // Drops the entry of that path, locked or not, and deletes its file.
  void removeByPath(LPCSTR path);

  // Writes the index now (the entries whose files vanished are dropped
  // first). FALSE when it could not be written; the user was told.
  BOOL saveIndex();

 private:
  struct Entry {
    time_t lastUse;
    DWORD itemId;
    DWORD size;
    CString sourceName;
    CString localPath;
    WORD locks;
    HANDLE watch;
    int state;
    // Open while the copy is in use: holds the shared lock on its file.
    int lockFd = -1;
  };
  struct Pending {
    CString path;
    HANDLE process;
    DWORD key;
  };

  // A locked copy, or one a transfer is still writing, is neither evicted
  // nor replaced: its file must stay where its users and its download
  // expect it.
  static bool inUse(const Entry& e) { return e.locks > 0 || e.state == kInTransfer; }
  // The copy's file is used by another copy of the program.
  static bool usedElsewhere(LPCSTR path);
  // Drops an entry that nobody uses; FALSE, and the entry kept, when
  // another copy of the program holds its file.
  bool evict(int index);
  void releaseFileLock(Entry& e);
  int findPath(LPCSTR path) const;
  int findId(DWORD itemId) const;
  void remove(int index);
  void setLimit(DWORD n);
  BOOL readDirectorySetting(LPCSTR key, LPCSTR folderName, CString& directory);
  void readDirectories();
  void readIndex();
  // The index file's records that lie in this cache's folder.
  std::vector<FileCacheIndexRecord> readIndexFile(WORD* nameCounter);

  BOOL raised_ = FALSE;
  std::vector<Entry> entries_;
  std::vector<Pending> pending_;
  long long free_ = 0;
  DWORD limit_ = 0;
  DWORD persistentLimit_ = 0;
  DWORD savedLimit_ = 0;
  WORD nameCounter_ = 0;
  BOOL cacheUsable_ = FALSE;
  BOOL filesUsable_ = FALSE;
  CString cacheDir_;
  CString filesDir_;
  CString indexPath_;
};

// The program's one file cache, or null.
extern CFileCache* fileCache;

// A size setting ("5M", "5m", "5"): the number before the first 'm' or 'M'
// (at most seven characters of it) in megabytes; no number, or a negative
// one, gives 0, and a value too large for 32 bits the largest there is.
DWORD parseCacheSize(LPCSTR text);

struct FileCacheIndex {
  WORD count = 0;  // as the file states it
  WORD nameCounter = 0;
  std::vector<FileCacheIndexRecord> records;
  // The file held as many whole records as it announced.
  BOOL complete = TRUE;
};
// Decodes index bytes of any kind: the whole records up to the stated count
// (a record cut short, or a name longer than a path may be, ends the walk).
// An empty input is an empty index. FALSE when not even the header is there.
BOOL decodeFileCacheIndex(const BYTE* data, size_t size, FileCacheIndex& index);

// What the cache tells the launch code when a pending launch's program ends.
typedef void (*PendingLaunchDoneProc)(DWORD launchKey, LPCSTR path);
void setPendingLaunchDoneProc(PendingLaunchDoneProc proc);
// The clock of last-use times (seconds); null restores the real one.
typedef time_t (*FileCacheClock)();
void setFileCacheClock(FileCacheClock clock);

// The application's steps around the cache: made after the main frame (TRUE
// when it exists), its folders checked (FALSE without a cache, or with the
// message shown), the files folder made the current folder, and the cache
// deleted at exit. A program that was launched on a cached copy has ended.
BOOL createFileCache();
BOOL checkFileCacheDirectories();
void enterFilesDirectory();
void deleteFileCache();
void fileCacheProcessEnded(HANDLE process);
