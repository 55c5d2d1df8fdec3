// The replace form of the find dialog: modeless like find, with the text to
// put in and three buttons that each tell the owner through the registered
// "commdlg_FindReplace" message: Find Next (FR_FINDNEXT), Replace
// (FR_REPLACE) and Replace All (FR_REPLACEALL); closing tells FR_DIALOGTERM.
// The find and replace texts are copied into the caller's buffers before
// the owner is told. There is no direction choice: FR_DOWN stays as given.
#pragma once

#include "platform/ui/commdlg.h"

#ifndef psh1
#define psh1 0x0400  // Replace
#define psh2 0x0401  // Replace All
#endif

// Null on failure (CommDlgExtendedError: CDERR_STRUCTSIZE,
// CDERR_INITIALIZATION, FRERR_BUFFERLENGTHZERO without both buffers).
HWND ReplaceTextA(LPFINDREPLACEA fr);
inline HWND ReplaceText(LPFINDREPLACEA f) { return ReplaceTextA(f); }
