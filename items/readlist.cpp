#include "items/readlist.h"

#include "items/item.h"
#include "platform/base/kernel.h"
#include "shell/messagebox.h"
#include "shell/pathutil.h"

namespace {

// How long a save waits for another copy of the program that is saving a
// read list in the same folder.
constexpr DWORD kLockWaitMs = 5000;
constexpr DWORD kLockRetryMs = 10;

enum class Scan {
  kMissing,       // no such file
  kOpenFailed,    // could not be opened for another cause (in cause)
  kWhole,         // read to its end, or to the record that was wanted
  kDamaged,       // cut or garbled
  kOtherVersion,  // a version flat other than ours
};

// Walks the records of a read-list file. onRecord(key, version, data)
// returns false to stop early (the walk then counts as whole).
template <typename OnRecord>
Scan scanFile(const CString& path, int& cause, OnRecord onRecord) {
  cause = CFileException::none;
  CFile file;
  CFileException error;
  if (!file.Open(path, CFile::modeRead | CFile::shareDenyWrite, &error)) {
    cause = error.m_cause;
    return cause == CFileException::fileNotFound ? Scan::kMissing : Scan::kOpenFailed;
  }
  try {
    if (file.GetLength() == 0) return Scan::kWhole;  // nothing in it to keep
    CFlat head;
    if (!head.readFromFile(file)) return Scan::kDamaged;
    if (head.getSize() < 1 || head.getByte() != CReadList::kFileVersion) return Scan::kOtherVersion;
    for (int records = 0;; ++records) {
      if (file.GetPosition() >= file.GetLength()) return Scan::kWhole;
      if (records >= CReadList::kMaxRecords) return Scan::kDamaged;
      CFlat header;
      if (!header.readFromFile(file) || header.getSize() < 8) return Scan::kDamaged;
      DWORD key = header.getLong();
      DWORD version = header.getLong();
      CFlat data;
      if (!data.readFromFile(file)) return Scan::kDamaged;
      if (!onRecord(key, version, data)) return Scan::kWhole;
    }
  } catch (CFileException* e) {
    e->Delete();
    return Scan::kDamaged;
  }
}

void reportUpdateFailed(const CString& path) {
  CString text;
  text.Format(itemString(CReadList::kUpdateFailedMsg, "An error occurred updating read list file \"%s\"."),
              static_cast<LPCSTR>(path));
  showMessageBox(text, int(CReadList::kUpdateFailedMsg), int(kProductNameId), nullptr);
}

// An exclusive hold on a folder that every copy of the program takes around
// rewriting a read list there (an advisory lock: readers need none, as a
// file is only ever replaced whole).
class FolderLock {
 public:
  BOOL acquire(const CString& folder, int& cause) {
    DWORD start = GetTickCount();
    for (;;) {
      CFileException error;
      if (lock_.Open(folder, CFile::modeRead | CFile::shareExclusive, &error)) return TRUE;
      cause = error.m_cause;
      if (cause != CFileException::sharingViolation || GetTickCount() - start >= kLockWaitMs) return FALSE;
      Sleep(kLockRetryMs);
    }
  }

 private:
  CFile lock_;
};

BOOL writeRecord(CFile& file, DWORD key, DWORD version, CFlat& data) {
  CFlat header;
  header.putLong(key).putLong(version);
  return header.writeToFile(file) && data.writeToFile(file);
}

}  // namespace

CReadRecord* CReadRecordList::find(DWORD key) const {
  for (const auto& r : records_)
    if (r->key == key) return r.get();
  return nullptr;
}

CReadList::CReadList() : CRecordRows(CBitVector::kDefaultOnes) {}

void CReadList::reset() {
  fileKey_ = kNoKey;
  version_ = 0;
  valid_ = FALSE;
  CRecordRows::reset();
}

void CReadList::setDirectory(LPCSTR directory) {
  directory_ = directory ? directory : "";
  if (!directory_.IsEmpty() && directory_[directory_.GetLength() - 1] != '/') directory_ += '/';
}

CString CReadList::fileName() const {
  CString name;
  name.Format("%lx.zq", static_cast<unsigned long>(fileKey_));
  return name;
}

CString CReadList::filePath() const { return directory_ + fileName(); }

BOOL CReadList::load(DWORD recordKey) {
  valid_ = FALSE;
  CRecordRows::reset();
  if (directory_.IsEmpty() || fileKey_ == kNoKey) return FALSE;
  const CString path = filePath();
  BOOL found = FALSE, loaded = FALSE;
  DWORD foundVersion = 0;
  int cause;
  Scan scan = scanFile(path, cause, [&](DWORD key, DWORD version, CFlat& data) {
    if (key != recordKey) return true;
    found = TRUE;
    foundVersion = version;
    loaded = loadAll(data) != 0;
    return false;
  });
  if (scan == Scan::kOpenFailed) reportFileException(path, cause);
  if (!found || !loaded) {
    // Nothing of another key's record, nor half of this one, stays behind.
    CRecordRows::reset();
    return FALSE;
  }
  version_ = foundVersion;
  valid_ = TRUE;
  return TRUE;
}

// What went wrong, reported once any lock is let go.
struct readlist_detail::Failure {
  enum Kind { kNone, kFile, kUpdate } kind = kNone;
  int cause = CFileException::none;
  void report(const CString& path) const {
    if (kind == kFile) reportFileException(path, cause == CFileException::none ? int(CFileException::generic) : cause);
    if (kind == kUpdate) reportUpdateFailed(path);
  }
};

namespace {

using readlist_detail::Failure;

BOOL readRecords(const CString& path, CReadRecordList& list, Failure& failure) {
  int cause;
  Scan scan = scanFile(path, cause, [&](DWORD key, DWORD version, CFlat& data) {
    if (list.find(key)) return true;  // an older copy of a record already kept
    auto record = std::make_unique<CReadRecord>(key, version);
    record->data = data;
    list.add(std::move(record));
    return true;
  });
  switch (scan) {
    case Scan::kMissing:
    case Scan::kWhole:
      return TRUE;
    case Scan::kOpenFailed:
      failure = {Failure::kFile, cause};
      return FALSE;
    case Scan::kDamaged:
    case Scan::kOtherVersion:
      failure = {Failure::kUpdate, CFileException::none};
      return FALSE;
  }
  return FALSE;
}

}  // namespace

BOOL CReadList::readOtherRecords(CReadRecordList& list) {
  if (directory_.IsEmpty() || fileKey_ == kNoKey) return FALSE;
  Failure failure;
  BOOL ok = readRecords(filePath(), list, failure);
  failure.report(filePath());
  return ok;
}

BOOL CReadList::save(DWORD recordKey) {
  if (directory_.IsEmpty() || fileKey_ == kNoKey) return FALSE;
  Failure failure;
  BOOL ok = writeFile(recordKey, failure);
  failure.report(filePath());
  return ok;
}

BOOL CReadList::writeFile(DWORD recordKey, Failure& failure) {
  const CString path = filePath();
  FolderLock lock;
  if (!lock.acquire(directory_, failure.cause)) {
    failure.kind = Failure::kFile;
    return FALSE;
  }
  CReadRecordList others;
  if (!readRecords(path, others, failure)) return FALSE;

  CFlat mine;
  CRecordRows::save(mine);
  const BOOL writeMine = !mine.hasOverflowed();

  const CString temp = path + ".new";
  CFile file;
  CFileException error;
  if (!file.Open(temp, CFile::modeCreate | CFile::modeWrite | CFile::shareExclusive, &error)) {
    failure = {Failure::kFile, error.m_cause};
    return FALSE;
  }
  BOOL ok = TRUE;
  try {
    CFlat head;
    head.putByte(kFileVersion);
    ok = head.writeToFile(file);
    if (ok && writeMine) ok = writeRecord(file, recordKey, version_, mine);
    for (int i = 0; ok && i < others.getCount(); ++i) {
      CReadRecord* r = others.getAt(i);
      if (r->key != recordKey) ok = writeRecord(file, r->key, r->version, r->data);
    }
    if (ok) {
      file.Flush();
      file.Close();
      CFile::Rename(temp, path);
    }
  } catch (CFileException* e) {
    failure.cause = e->m_cause;
    e->Delete();
    ok = FALSE;
  }
  if (!ok) {
    failure.kind = Failure::kFile;
    file.Abort();
    try {
      CFile::Remove(temp);
    } catch (CFileException* e) {
      e->Delete();
    }
  }
  return ok;
}
