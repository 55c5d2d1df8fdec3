// The connection's read list: the set of unread item ids (read-bit rows)
// with its file. One file per server key ("%lx.zq" in the cache folder)
// holds one record per user key: the version of the read state and the
// rows. The connection decides when to load and when to save.
//
// The file is a run of flats in their file form: a version flat holding the
// byte 2, then per record a header flat (u32 key, u32 version) and a data
// flat (the rows as CRecordRows::save writes them). The record saved last
// comes first; each key occurs once.
//
// A save never loses another key's record: a file it cannot read whole
// (damaged, or of another version) is left as it is and the user is told.
// The new file is written beside the old one and renamed over it, under a
// lock on the folder, so several copies of the program can save at once.
#pragma once

#include <memory>
#include <vector>

#include "platform/mfc/cstring.h"
#include "shell/flat.h"
#include "shell/bitvector.h"

namespace readlist_detail {
struct Failure;
}

// One record of a read-list file while it is being rewritten.
class CReadRecord {
 public:
  CReadRecord(DWORD key, DWORD version) : key(key), version(version) {}
  DWORD key;
  DWORD version;
  // The saved rows, kept byte for byte.
  CFlat data;
};

// Records read from a file; owns them.
class CReadRecordList {
 public:
  int getCount() const { return int(records_.size()); }
  CReadRecord* getAt(int i) const { return records_[size_t(i)].get(); }
  CReadRecord* find(DWORD key) const;
  void add(std::unique_ptr<CReadRecord> record) { records_.push_back(std::move(record)); }
  void removeAll() { records_.clear(); }

 private:
  std::vector<std::unique_ptr<CReadRecord>> records_;
};

class CReadList : public CRecordRows {
 public:
  static constexpr BYTE kFileVersion = 2;
  static constexpr DWORD kNoKey = 0xFFFFFFFF;
  // Text of the box shown when a file cannot be rewritten.
  static constexpr UINT kUpdateFailedMsg = 1055;
  // More records than this in one file count as damage.
  static constexpr int kMaxRecords = 1024;

  CReadList();

  // No file key, version 0, not valid, the set emptied.
  void reset();

  DWORD fileKey() const { return fileKey_; }
  void setFileKey(DWORD key) { fileKey_ = key; }
  DWORD version() const { return version_; }
  void setVersion(DWORD version) { version_ = version; }
  // The read state in memory is loaded or current.
  BOOL isValid() const { return valid_; }
  void setValid(BOOL valid) { valid_ = valid ? TRUE : FALSE; }

  // The folder the files live in (the file cache's cache folder). Without
  // one nothing is loaded or saved.
  void setDirectory(LPCSTR directory);
  const CString& directory() const { return directory_; }

  // "%lx.zq" of the file key: the name alone, and in the folder.
  CString fileName() const;
  CString filePath() const;

  // Takes the record of that key from the file: the set and the version
  // become the record's and the list is valid. A file without that record,
  // damaged or of another version leaves the set empty, the version as it
  // was and the list not valid. A missing file is silent; other open
  // failures are reported with the path. Returns the validity.
  BOOL load(DWORD recordKey);
  // Writes the file with the present set as the record of that key first,
  // then every other key's record unchanged. FALSE when nothing was written
  // (the file could not be read whole, opened or replaced; the user is
  // told). A set too large for one record is not written (a broken record
  // is worse than none): that key's old record is dropped instead, so the
  // next load asks the server.
  BOOL save(DWORD recordKey);
  // Reads every record of the file into the list (the first of each key
  // only). TRUE when the file may be rewritten: it is missing, empty, or
  // read whole. A damaged file or one of another version gives FALSE and
  // message 1055 with the path.
  BOOL readOtherRecords(CReadRecordList& list);

 private:
  // The rewrite itself, under the folder lock; what failed is reported by
  // the caller once the lock is let go.
  BOOL writeFile(DWORD recordKey, readlist_detail::Failure& failure);

  DWORD fileKey_ = kNoKey;
  DWORD version_ = 0;
  BOOL valid_ = FALSE;
  CString directory_;
};
