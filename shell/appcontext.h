// The application context: made once at start-up with the product and
// company names, it holds the program's instance mutex and the product's
// key text, and gives the two version texts of the program.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"
#include "shell/logregistry.h"

// The program's version as a version resource would give it: product and
// file version words, and the comment string. Without one both version
// texts are empty.
struct CVersionInfo {
  DWORD productHigh = 0, productLow = 0;
  DWORD fileHigh = 0, fileLow = 0;
  CString comments;
};
void setProgramVersionInfo(const CVersionInfo* info);
// The short product version ("2.0"), also before the context exists (the
// splash shows it first).
CString programProductVersionText();

// One entry of the level list of open: a name and a value whose low 16
// bits are the level and bits 16 and 17 two options.
struct CLevelEntry {
  const char* name;
  DWORD value;
};

class CAppContext : public CLogRegistry {
 public:
  CAppContext(LPCSTR productName, LPCSTR companyName);
  virtual ~CAppContext();

  // Log sink: the text is formatted and dropped.
  virtual int logText(LPCSTR format, ...);
  virtual BOOL acceptLogType(DWORD logType) { return TRUE; }
  // A list with entries is refused and changes nothing.
  virtual BOOL open(const CLevelEntry* levels, int count);
  // Removes what the log-type registry holds.
  virtual BOOL close();

  CString getProductVersionText() const;
  CString getBuildText() const;
  const CString& keyText() const { return keyText_; }
  const CString& productName() const { return productName_; }
  HANDLE instanceMutex() const { return mutex_; }
  // The log type registered for the application (none: 0).
  DWORD logTypeId() const { return logTypeId_; }

 private:
  DWORD logTypeId_ = 0;
  CString keyText_;
  CString productName_;
  CMapPtrToPtr owned_{10};
  HANDLE mutex_ = nullptr;
};

// The program file's full path, and its folder with a trailing '\'.
CString getModuleFileName();
CString getModuleDirectory();
