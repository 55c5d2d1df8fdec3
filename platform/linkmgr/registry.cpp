/*
 * Keeps registry keys as sections of one profile file and hands out heap-allocated section names
 * as HKEY handles. Opening or creating a key turns a root and a subkey into a section name and
 * returns a handle; the value calls take that name back out of the handle and read, write or
 * remove one line of the section. A marker line records that a key was created, even while it has
 * no values. The text of a value carries its type as a prefix, which writing adds and reading
 * depends on. RegCloseKey frees a handle.
 */
#include "platform/linkmgr/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/base/profile.h"

namespace {

const char kFile[] = "registry.ini";
const char kMarker[] = "(key)";

struct RegKey {
  std::string section;
};

bool rootName(HKEY root, std::string* out) {
  if (root == HKEY_LOCAL_MACHINE) {
    *out = "HKLM";
    return true;
  }
  if (root == HKEY_CURRENT_USER) {
    *out = "HKCU";
    return true;
  }
  return false;
}

// The section of a key path; an opened key can be a root too.
bool sectionOf(HKEY root, LPCSTR subKey, std::string* out) {
  std::string base;
  // Roots are constants, so they are recognised by comparison before any other handle is read as a
  // RegKey. An opened key for HKCU\Soft with the subkey "App" gives HKCU\Soft\App.
  if (!rootName(root, &base)) {
    if (!root) return false;
    base = reinterpret_cast<RegKey*>(root)->section;
  }
  if (subKey && *subKey) {
    // "]" would end the section name in the file; such keys do not exist.
    if (std::strpbrk(subKey, "]\r\n")) return false;
    base += "\\";
    base += subKey;
  }
  *out = base;
  return true;
}

// Only the exact section is looked up. Creating HKCU\A\B marks that section alone, so HKCU\A is
// not found until it is created itself.
bool exists(const std::string& section) {
  char buf[4];
  return GetPrivateProfileStringA(section.c_str(), kMarker, "", buf, sizeof buf, kFile) > 0;
}

HKEY makeHandle(const std::string& section) { return reinterpret_cast<HKEY>(new RegKey{section}); }

// A null name passes because it means the default value, stored as "@". The refused characters
// would break the name=value line or look like a section header.
bool validName(LPCSTR name) { return !name || !std::strpbrk(name, "=\r\n[]"); }

}  // namespace

LSTATUS RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, DWORD, HKEY* result) {
  std::string section;
  if (!result || !sectionOf(root, subKey, &section)) return ERROR_INVALID_PARAMETER;
  if (!exists(section)) return ERROR_FILE_NOT_FOUND;
  *result = makeHandle(section);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExA(HKEY root, LPCSTR subKey, DWORD, LPSTR, DWORD, DWORD, void*, HKEY* result,
                        DWORD* disposition) {
  std::string section;
  if (!result || !sectionOf(root, subKey, &section)) return ERROR_INVALID_PARAMETER;
  bool had = exists(section);
  if (!had && !WritePrivateProfileStringA(section.c_str(), kMarker, "1", kFile)) return ERROR_ACCESS_DENIED;
  if (disposition) *disposition = had ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = makeHandle(section);
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExA(HKEY key, LPCSTR name, DWORD*, DWORD* type, BYTE* data, DWORD* size) {
  if (!key || !validName(name)) return ERROR_INVALID_PARAMETER;
  const std::string& section = reinterpret_cast<RegKey*>(key)->section;
  char text[1024];
  const char* valueName = name && *name ? name : "@";
  if (GetPrivateProfileStringA(section.c_str(), valueName, "\x01", text, sizeof text, kFile) == 1 &&
      text[0] == '\x01')
    return ERROR_FILE_NOT_FOUND;
  DWORD t;
  std::string bytes;
  if (std::strncmp(text, "dword:", 6) == 0) {
    t = REG_DWORD;
    // The digits are hexadecimal, as RegSetValueExA writes them: "dword:0000001a" becomes the
    // DWORD 26.
    DWORD v = (DWORD)std::strtoul(text + 6, nullptr, 16);
    bytes.assign(reinterpret_cast<const char*>(&v), sizeof v);
  } else if (std::strncmp(text, "sz:", 3) == 0) {
    t = REG_SZ;
    bytes.assign(text + 3);
    // The terminator counts in the reported size, so "sz:abc" yields 4 bytes.
    bytes.push_back('\0');
  } else {
    return ERROR_FILE_NOT_FOUND;
  }
  if (type) *type = t;
  if (!size) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  // The needed size goes out before the room is tested, so a caller without a buffer, or with one
  // that is too small, learns how much to allocate.
  DWORD room = *size;
  *size = (DWORD)bytes.size();
  if (!data) return ERROR_SUCCESS;
  if (room < bytes.size()) return ERROR_MORE_DATA;
  std::memcpy(data, bytes.data(), bytes.size());
  return ERROR_SUCCESS;
}

LSTATUS RegSetValueExA(HKEY key, LPCSTR name, DWORD, DWORD type, const BYTE* data, DWORD size) {
  if (!key || !validName(name) || (!data && size)) return ERROR_INVALID_PARAMETER;
  const std::string& section = reinterpret_cast<RegKey*>(key)->section;
  std::string text;
  if (type == REG_DWORD) {
    if (size < sizeof(DWORD)) return ERROR_INVALID_PARAMETER;
    DWORD v;
    std::memcpy(&v, data, sizeof v);
    char buf[16];
    std::snprintf(buf, sizeof buf, "dword:%08x", (unsigned)v);
    text = buf;
  } else if (type == REG_SZ) {
    std::string s(reinterpret_cast<const char*>(data), size);
    // Callers may or may not count the terminator in size: the text is cut at the first zero byte,
    // and when there is none find returns npos and all of it stays.
    s = s.substr(0, s.find('\0'));
    if (s.find_first_of("\r\n") != std::string::npos) return ERROR_INVALID_PARAMETER;
    text = "sz:" + s;
  } else {
    return ERROR_INVALID_PARAMETER;
  }
  const char* valueName = name && *name ? name : "@";
  return WritePrivateProfileStringA(section.c_str(), valueName, text.c_str(), kFile) ? ERROR_SUCCESS
                                                                                   : ERROR_ACCESS_DENIED;
}

LSTATUS RegDeleteValueA(HKEY key, LPCSTR name) {
  if (!key || !validName(name)) return ERROR_INVALID_PARAMETER;
  const std::string& section = reinterpret_cast<RegKey*>(key)->section;
  const char* valueName = name && *name ? name : "@";
  return WritePrivateProfileStringA(section.c_str(), valueName, nullptr, kFile) ? ERROR_SUCCESS
                                                                               : ERROR_FILE_NOT_FOUND;
}

LSTATUS RegCloseKey(HKEY key) {
  // The roots were never allocated here, so they must not reach the delete.
  if (!key || key == HKEY_LOCAL_MACHINE || key == HKEY_CURRENT_USER) return ERROR_INVALID_HANDLE;
  delete reinterpret_cast<RegKey*>(key);
  return ERROR_SUCCESS;
}
