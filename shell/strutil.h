// Small string and path helpers over CString.
#pragma once

#include "platform/mfc/cstring.h"

// printf-style into s (at most 4000 characters); returns the length.
int formatString(CString& s, LPCSTR format, ...) __attribute__((format(printf, 2, 3)));
// Removes count characters from index; a range past the end changes nothing.
void deleteChars(CString& s, int index, int count);
// Everything before the last '/' or '\' (or up to and including a ':' met
// first from the end); empty when there is neither.
CString getPathDirectory(const CString& path);
// What follows the last '/', '\' or ':'; the whole path when none occurs.
CString getPathFileName(const CString& path);
// Appends one 16-bit component of a version number: ".%d" above 99, two
// digits when not a multiple of ten, else the tens alone (10 -> ".1").
void appendMinorVersion(CString& text, WORD component);
// The version text of a pair of version words (2.0.95.1022 -> "2.0.95.1022",
// 2.0.0.0 -> "2.0").
CString versionText(DWORD high, DWORD low);
