/*
 * Answers the version calls from one registered resource pointer. The size call and the fill call
 * each build the same flat block from it, so the size holds only while the resource stays the same
 * between the two. A query then works on the caller's copy of the block alone and returns pointers
 * into it, which live no longer than that copy.
 */
#include "platform/res/version.h"

#include <cstring>
#include <string>

#include "platform/base/kernel.h"
#include "platform/base/text1252.h"

// The block that GetFileVersionInfo fills: a tag and its total size, the
// fixed words, then the strings as "name\0value\0" pairs ending with an
// empty name.
namespace {

const char kTag[4] = {'T', 'V', 'E', 'R'};
const ResVersion* gVersion = nullptr;

std::string build() {
  // Room for the tag and the total size, which are written last, when the length is known.
  std::string b(8, '\0');
  VS_FIXEDFILEINFO f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwStrucVersion = 0x00010000;
  f.dwFileVersionMS = gVersion->fileMS;
  f.dwFileVersionLS = gVersion->fileLS;
  f.dwProductVersionMS = gVersion->productMS;
  f.dwProductVersionLS = gVersion->productLS;
  f.dwFileOS = 0x00040004;  // 32-bit Windows NT
  f.dwFileType = 1;         // an application
  b.append(reinterpret_cast<const char*>(&f), sizeof f);
  for (size_t i = 0; i < gVersion->stringCount; ++i) {
    const ResVersionString& s = gVersion->strings[i];
    // An empty name would read as the end mark and hide the strings after it.
    if (!s.name || !*s.name) continue;
    b.append(s.name).push_back('\0');
    b.append(s.value ? s.value : "").push_back('\0');
  }
  b.push_back('\0');
  memcpy(&b[0], kTag, 4);
  uint32_t n = uint32_t(b.size());
  memcpy(&b[4], &n, 4);
  return b;
}

}  // namespace

void platformSetVersionResource(const ResVersion* version) { gVersion = version; }

DWORD GetFileVersionInfoSizeA(LPCSTR, LPDWORD handle) {
  if (handle) *handle = 0;
  if (!gVersion) {
    SetLastError(1813);  // the resource type is not there
    return 0;
  }
  return DWORD(build().size());
}

BOOL GetFileVersionInfoA(LPCSTR, DWORD, DWORD size, LPVOID data) {
  if (!gVersion || !data) return FALSE;
  std::string b = build();
  if (size < b.size()) {
    SetLastError(122);  // the buffer is too small
    return FALSE;
  }
  memcpy(data, b.data(), b.size());
  return TRUE;
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
  if (!block || !subBlock || !buffer) return FALSE;
  auto* b = static_cast<const char*>(block);
  uint32_t total = 0;
  memcpy(&total, b + 4, 4);
  // The smallest block is 8 + 52 + 1 = 61 bytes: head, fixed words and the closing empty name.
  if (memcmp(b, kTag, 4) != 0 || total < 8 + sizeof(VS_FIXEDFILEINFO) + 1) return FALSE;
  if (!strcmp(subBlock, "\\")) {
    *buffer = const_cast<char*>(b + 8);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
  }
  const char prefix[] = "\\StringFileInfo\\040904e4\\";
  size_t n = sizeof prefix - 1;
  if (strlen(subBlock) <= n || compareNoCase1252(subBlock, n, prefix, n) != 0) return FALSE;
  const char* want = subBlock + n;
  // Every read stays inside the block's own size.
  size_t at = 8 + sizeof(VS_FIXEDFILEINFO);
  // With the name "Comments" and the value "Hi" at 60, the value starts at 69 and the next name at
  // 72.
  while (at < total && b[at]) {
    size_t nameLen = strnlen(b + at, total - at);
    // A name that runs to the block's end has no value after it.
    if (at + nameLen + 1 >= total) return FALSE;
    size_t valueAt = at + nameLen + 1;
    size_t valueLen = strnlen(b + valueAt, total - valueAt);
    if (valueAt + valueLen >= total) return FALSE;
    if (compareNoCase1252(b + at, nameLen, want, strlen(want)) == 0) {
      *buffer = const_cast<char*>(b + valueAt);
      // The length counts the closing NUL.
      if (length) *length = UINT(valueLen + 1);
      return TRUE;
    }
    at = valueAt + valueLen + 1;
  }
  return FALSE;
}
