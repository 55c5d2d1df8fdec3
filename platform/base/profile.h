// Private profile (INI) files. A file name without a '/' lives in the
// program's home folder. Section and key names match without regard to
// case (1252); every write reaches the file at once, so another copy of
// the program sees it. Parsed files are kept between calls and read again
// only when the file on disk has changed.
#pragma once

#include "platform/base/wintypes.h"

// key NULL: the key names of the section, each NUL-terminated, in file
// order, then one more NUL. section NULL: the section names the same way.
// Returns the characters copied without the final NUL; a list that does
// not fit is cut and size - 2 returned, a value that does not fit is cut
// to size - 1 characters.
DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName);
// The system profile (WIN.INI in the home folder), where the locale's
// [intl] settings live.
DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size);
// value NULL deletes the key; key NULL (and value NULL) deletes the section.
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName);
// The leading decimal number of the value (blanks, sign, digits), 0 when
// there is none; the default when the key is absent.
UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName);
// Drops every parsed file kept in memory (tests use it between homes).
void platformForgetProfiles();
