// Small operations on local files and their names that the file commands
// and the document viewer share.
#pragma once

#include "platform/mfc/cstring.h"

enum : UINT {
  kUnableToOpenMsg = 1094,  // "Unable to open specified file."
};

// The text itself when shorter than max; otherwise its first
// (max - 3 - (max - 3) / 2) characters, "..." and its last (max - 3) / 2,
// exactly max long. Paths in messages are shortened to 40, names in tips
// and launch titles to 25.
CString abbreviateMiddle(const CString& text, int max);
// The name and extension of a path.
CString fileNameOfPath(const CString& path);
// Whether the first 30000 bytes of the file are all text: printable
// characters, tab, line feed, vertical tab, form feed, carriage return,
// 0x1A and the line-drawing characters 0xB3-0xDF. A file that cannot be
// opened is reported ("Unable to open specified file.") and is not text.
BOOL isTextFile(LPCSTR path);
// The same test over bytes.
BOOL isTextBytes(const unsigned char* data, size_t count);
