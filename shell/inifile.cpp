#include "shell/inifile.h"

#include <climits>
#include <cstring>
#include <vector>

#include "platform/base/profile.h"
#include "platform/base/text1252.h"

const char* const kProgramIniFile = "tesmarin.ini";

namespace {
const UINT kAppTitleId = 57344;
// Values of lists are read with the same room as single values, so a list
// of paths written by writeList reads back whole.
const DWORD kValueRoom = 500;
const DWORD kKeyListRoom = 4096;

bool allDigits(const char* s) {
  if (!*s) return false;
  for (; *s; ++s)
    if (*s < '0' || *s > '9') return false;
  return true;
}
}  // namespace

CString appSectionName() {
  LPCSTR title = AfxLookupString(kAppTitleId);
  return CString(title && *title ? title : "Tesmarin");
}

int parseLeadingInt(LPCSTR text) {
  if (!text) return 0;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (isSpace1252(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > (long long)INT_MAX + 1) v = (long long)INT_MAX + 1;  // saturate, don't overflow
  }
  if (negative) v = -v;
  if (v > INT_MAX) v = INT_MAX;
  return int(v);
}

CIniFile::CIniFile(HKEY rootKey, LPCSTR name) : root_(rootKey) {
  fileName_ = (name && *name && strlen(name) <= 8) ? name : kProgramIniFile;
}

CIniFile::~CIniFile() = default;

CString CIniFile::getString(LPCSTR section, LPCSTR key, LPCSTR defaultValue) const {
  CString sec = section ? CString(section) : appSectionName();
  char buf[kValueRoom];
  GetPrivateProfileStringA(sec, key, defaultValue ? defaultValue : "", buf, sizeof buf, fileName_);
  return CString(buf);
}

int CIniFile::getInt(LPCSTR section, LPCSTR key, int defaultValue) const {
  CString text = getString(section, key, "");
  return text.IsEmpty() ? defaultValue : parseLeadingInt(text);
}

BOOL CIniFile::writeString(LPCSTR section, LPCSTR key, LPCSTR value) const {
  CString sec = section ? CString(section) : appSectionName();
  return WritePrivateProfileStringA(sec, key, value, fileName_);
}

CString CIniFile::listSection(LPCSTR section, LPCSTR listName) const {
  return (section ? CString(section) : appSectionName()) + (listName ? listName : "");
}

// Items are stored under listName + "1", listName + "2", ... Read back are
// keys that begin with the list name and are at most two characters longer
// (the form of the modem data), or whose rest is a number (long lists), and
// bare numbers, which files written by earlier versions hold.
int CIniFile::getList(LPCSTR section, LPCSTR listName, CStringArray& items) const {
  items.RemoveAll();
  items.SetSize(0, 10);
  CString sec = listSection(section, listName);
  std::vector<char> keys(kKeyListRoom);
  GetPrivateProfileStringA(sec, nullptr, "", keys.data(), DWORD(keys.size()), fileName_);
  size_t nameLen = listName ? strlen(listName) : 0;
  int added = 0;
  for (const char* k = keys.data(); *k; k += strlen(k) + 1) {
    size_t len = strlen(k);
    bool prefixed = len >= nameLen && compareNoCase1252(k, nameLen, listName ? listName : "", nameLen) == 0 &&
                    (len - nameLen <= 2 || allDigits(k + nameLen));
    if (!prefixed && !allDigits(k)) continue;
    char value[kValueRoom];
    GetPrivateProfileStringA(sec, k, "", value, sizeof value, fileName_);
    items.Add(value);
    ++added;
  }
  return added;
}

BOOL CIniFile::writeList(LPCSTR section, LPCSTR listName, const CStringArray& items) const {
  CString sec = listSection(section, listName);
  BOOL result = WritePrivateProfileStringA(sec, nullptr, nullptr, fileName_);
  for (int i = 0; i < items.GetSize(); ++i) {
    CString key;
    key.Format("%s%d", listName ? listName : "", i + 1);
    result = WritePrivateProfileStringA(sec, key, items[i], fileName_);
  }
  return result;
}

DWORD CIniFile::getBinary(LPCSTR, LPCSTR, void*, DWORD* size) const { return size ? *size : 0; }

BOOL CIniFile::writeBinary(LPCSTR, LPCSTR, const void*, DWORD) const { return 0; }
