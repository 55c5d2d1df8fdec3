// Settings in the program's INI file. A CIniFile is cheap: make one on the
// stack for a read or a write; every operation goes to the file at once.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

// The program's own profile file, in the home folder.
extern const char* const kProgramIniFile;
// The application section ("Tesmarin", the application title).
CString appSectionName();
// The decimal number at the start of text (blanks, sign, digits; 0 when
// there is none), as the settings read integers.
int parseLeadingInt(LPCSTR text);

class CIniFile {
 public:
  // A name of at most 8 characters is the profile file itself; anything
  // else (none, or a longer registry-style name) is the program's file.
  explicit CIniFile(HKEY rootKey = HKEY_CURRENT_USER, LPCSTR name = nullptr);
  ~CIniFile();

  // At most 499 characters come back. A null section is the application's.
  CString getString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const;
  // The default when the value is empty or absent; never written back.
  int getInt(LPCSTR section, LPCSTR key, int defaultValue) const;
  BOOL writeString(LPCSTR section, LPCSTR key, LPCSTR value) const;
  // Lists live in the section named section + listName.
  int getList(LPCSTR section, LPCSTR listName, CStringArray& items) const;
  BOOL writeList(LPCSTR section, LPCSTR listName, const CStringArray& items) const;
  // Binary values are not kept in INI files: nothing is read or stored.
  DWORD getBinary(LPCSTR section, LPCSTR key, void* buffer, DWORD* size) const;
  BOOL writeBinary(LPCSTR section, LPCSTR key, const void* data, DWORD size) const;
  BOOL isOpen() const { return open_; }
  BOOL flush() const { return TRUE; }
  const CString& fileName() const { return fileName_; }
  HKEY rootKey() const { return root_; }

 private:
  CString listSection(LPCSTR section, LPCSTR listName) const;
  HKEY root_;
  CString fileName_;
  BOOL open_ = TRUE;
};
