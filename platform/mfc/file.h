// The class library's binary file and its exception. Errors are thrown as
// CFileException pointers whose causes keep their numeric values: they
// also travel on the wire in job errors.
#pragma once

#include "platform/mfc/ctime.h"
#include "platform/mfc/object.h"

class CFileException : public CException {
 public:
  enum {
    none = 0,
    generic = 1,
    fileNotFound = 2,
    badPath = 3,
    tooManyOpenFiles = 4,
    accessDenied = 5,
    invalidFile = 6,
    removeCurrentDir = 7,
    directoryFull = 8,
    badSeek = 9,
    hardIO = 10,
    sharingViolation = 11,
    lockViolation = 12,
    diskFull = 13,
    endOfFile = 14,
  };
  explicit CFileException(int cause = none, LONG osError = -1, LPCSTR fileName = nullptr)
      : m_cause(cause), m_lOsError(osError), m_strFileName(fileName) {}
  // The cause for a C library errno value.
  static int OsErrorToException(LONG osError);
  static void ThrowOsError(LONG osError, LPCSTR fileName = nullptr);
  static void Throw(int cause, LONG osError = -1, LPCSTR fileName = nullptr);

  int m_cause;
  LONG m_lOsError;
  CString m_strFileName;
};

struct CFileStatus {
  CTime m_ctime;
  CTime m_mtime;
  CTime m_atime;
  int64_t m_size = 0;
  BYTE m_attribute = 0;
  char m_szFullName[4096] = {0};
};

class CFile : public CObject {
 public:
  enum OpenFlags {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
  };
  enum Attribute { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, directory = 0x10, archive = 0x20 };
  enum SeekPosition { begin = 0, current = 1, end = 2 };

  CFile() = default;
  // Opens at once; throws CFileException* on failure.
  CFile(LPCSTR fileName, UINT openFlags);
  ~CFile() override;

  // FALSE on failure, with the cause in *error when given.
  virtual BOOL Open(LPCSTR fileName, UINT openFlags, CFileException* error = nullptr);
  virtual UINT Read(void* buffer, UINT count);
  virtual void Write(const void* buffer, UINT count);
  virtual LONG Seek(LONG offset, UINT from);
  void SeekToBegin() { Seek(0, begin); }
  DWORD SeekToEnd() { return DWORD(Seek(0, end)); }
  virtual DWORD GetPosition() const;
  virtual DWORD GetLength() const;
  virtual void SetLength(DWORD newLength);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing.
  virtual void Abort();
  BOOL IsOpen() const { return fd_ >= 0; }
  CString GetFilePath() const { return path_; }
  CString GetFileName() const;

  static BOOL GetStatus(LPCSTR fileName, CFileStatus& status);
  // Sets the modification/access times and the read-only attribute.
  static void SetStatus(LPCSTR fileName, const CFileStatus& status);
  static void Remove(LPCSTR fileName);
  static void Rename(LPCSTR oldName, LPCSTR newName);

 protected:
  int fd_ = -1;
  CString path_;
};
