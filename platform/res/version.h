// The program's version resource: the fixed version words and the string
// values ("Comments", "ProductVersion", ...) of language 0409 and code page
// 04e4, read with the version calls. The only file with a version resource
// is the program itself: the calls answer for the program whatever file
// name they are given, and fail before a resource is set.
#pragma once

#include "platform/base/wintypes.h"

struct VS_FIXEDFILEINFO {
  DWORD dwSignature;  // 0xFEEF04BD
  DWORD dwStrucVersion;
  DWORD dwFileVersionMS;
  DWORD dwFileVersionLS;
  DWORD dwProductVersionMS;
  DWORD dwProductVersionLS;
  DWORD dwFileFlagsMask;
  DWORD dwFileFlags;
  DWORD dwFileOS;
  DWORD dwFileType;
  DWORD dwFileSubtype;
  DWORD dwFileDateMS;
  DWORD dwFileDateLS;
};

struct ResVersionString {
  const char* name;
  const char* value;
};

struct ResVersion {
  DWORD fileMS, fileLS;
  DWORD productMS, productLS;
  const ResVersionString* strings;
  size_t stringCount;
};

// Kept by reference; null removes the resource.
void platformSetVersionResource(const ResVersion* version);

DWORD GetFileVersionInfoSizeA(LPCSTR file, LPDWORD handle);
BOOL GetFileVersionInfoA(LPCSTR file, DWORD handle, DWORD size, LPVOID data);
// "\\" gives the VS_FIXEDFILEINFO; "\\StringFileInfo\\040904e4\\<name>" a
// string value (case of the language block ignored).
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length);
