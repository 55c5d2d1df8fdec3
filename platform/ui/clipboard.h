// The clipboard: formats over movable global memory, one window at a time
// holding it open. CF_TEXT is shared with the display's CLIPBOARD selection
// when there is a display: text copied here can be pasted in other programs
// and the other way round. Registered formats (the program's private ones)
// never leave the program and are never taken from another one.
#pragma once

#include "platform/base/kernel.h"
#include "platform/ui/winuser.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_OEMTEXT 7
#define CF_DIB 8
#define CF_UNICODETEXT 13

// Sent to the clipboard's owner when its data is given up (emptied by
// another window, or taken by another program on the display).
#define WM_DESTROYCLIPBOARD 0x0307

#define ERROR_CLIPBOARD_NOT_OPEN 1418

// Fails while another window holds the clipboard open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees every format held; the window that opened the clipboard becomes its
// owner, and a previous owner is sent WM_DESTROYCLIPBOARD.
BOOL EmptyClipboard();
// The clipboard takes the handle: the caller must not free it afterwards.
// A format already held is replaced (its old handle freed). NULL when the
// clipboard is not open or the handle is missing.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle stays the clipboard's: valid until the clipboard changes.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
int CountClipboardFormats();
UINT EnumClipboardFormats(UINT format);
HWND GetClipboardOwner();
HWND GetOpenClipboardWindow();
// Same name (any case) gives the same id, from 0xC000 up.
UINT RegisterClipboardFormatA(LPCSTR name);
int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size);
inline UINT RegisterClipboardFormat(LPCSTR n) { return RegisterClipboardFormatA(n); }
inline int GetClipboardFormatName(UINT f, LPSTR b, int s) { return GetClipboardFormatNameA(f, b, s); }

// Test hook: forgets the clipboard's data, owner and registered formats.
void platformResetClipboard();
