// Menus and accelerators: menu bars drawn in a top-level window's frame,
// popup menus tracked in a modal loop, the system menu, menu resources held
// as tables, and accelerator tables.
//
// While a menu is tracked the owner hears, as on Windows: WM_ENTERMENULOOP,
// WM_INITMENU (menu bars), WM_INITMENUPOPUP before each popup opens,
// WM_MENUSELECT as the highlight moves (and with 0xFFFF / 0 when the menu
// closes), WM_EXITMENULOOP; then the chosen item's WM_COMMAND (posted), or
// WM_SYSCOMMAND for an item of a system menu.
#pragma once

#include "platform/ui/winuser.h"

TM_DECLARE_HANDLE(HACCEL);

// --- item flags -------------------------------------------------------------------
#define MF_INSERT 0x00000000L
#define MF_CHANGE 0x00000080L
#define MF_APPEND 0x00000100L
#define MF_DELETE 0x00000200L
#define MF_REMOVE 0x00001000L
#define MF_BYCOMMAND 0x00000000L
#define MF_BYPOSITION 0x00000400L
#define MF_SEPARATOR 0x00000800L
#define MF_ENABLED 0x00000000L
#define MF_GRAYED 0x00000001L
#define MF_DISABLED 0x00000002L
#define MF_UNCHECKED 0x00000000L
#define MF_CHECKED 0x00000008L
#define MF_USECHECKBITMAPS 0x00000200L
#define MF_STRING 0x00000000L
#define MF_BITMAP 0x00000004L
#define MF_OWNERDRAW 0x00000100L
#define MF_POPUP 0x00000010L
#define MF_MENUBARBREAK 0x00000020L
#define MF_MENUBREAK 0x00000040L
#define MF_UNHILITE 0x00000000L
#define MF_HILITE 0x00000080L
#define MF_DEFAULT 0x00001000L
#define MF_SYSMENU 0x00002000L
#define MF_HELP 0x00004000L
#define MF_RIGHTJUSTIFY 0x00004000L
#define MF_MOUSESELECT 0x00008000L
// A checked item drawn with a bullet (CheckMenuRadioItem).
#define MFT_RADIOCHECK 0x00000200L
// Marks the last item of a level in a menu resource table.
#define MF_END 0x00000080L
// Pictures of MF_BITMAP items that the menu draws itself (the maximized
// MDI child's system menu and its buttons at the right of the bar).
#define HBMMENU_SYSTEM ((HBITMAP)1)
#define HBMMENU_MBAR_RESTORE ((HBITMAP)2)
#define HBMMENU_MBAR_MINIMIZE ((HBITMAP)3)
#define HBMMENU_MBAR_CLOSE ((HBITMAP)5)

// TrackPopupMenu
#define TPM_LEFTBUTTON 0x0000L
#define TPM_RIGHTBUTTON 0x0002L
#define TPM_LEFTALIGN 0x0000L
#define TPM_CENTERALIGN 0x0004L
#define TPM_RIGHTALIGN 0x0008L
#define TPM_TOPALIGN 0x0000L
#define TPM_VCENTERALIGN 0x0010L
#define TPM_BOTTOMALIGN 0x0020L
#define TPM_NONOTIFY 0x0080L
#define TPM_RETURNCMD 0x0100L

// Accelerators
#define FVIRTKEY 0x01
#define FNOINVERT 0x02
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10

struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
typedef ACCEL* LPACCEL;

// --- resources as tables ---------------------------------------------------------------
// A menu resource in the order of its text form: a popup item (MF_POPUP) is
// followed by its own items; the last item of every level carries MF_END.
// A separator is {MF_SEPARATOR, 0, nullptr}.
struct MenuTemplateItem {
  UINT flags;
  UINT id;
  const char* text;
};

// Registers a menu or accelerator resource under a numeric id (kept by
// reference: the table must live as long as the program). LoadMenu and
// LoadAccelerators find them whatever instance handle they are given.
void platformAddMenuResource(UINT id, const MenuTemplateItem* items, size_t count);
void platformAddAcceleratorResource(UINT id, const ACCEL* items, size_t count);
template <size_t N>
void platformAddMenuResource(UINT id, const MenuTemplateItem (&items)[N]) {
  platformAddMenuResource(id, items, N);
}
template <size_t N>
void platformAddAcceleratorResource(UINT id, const ACCEL (&items)[N]) {
  platformAddAcceleratorResource(id, items, N);
}

// --- menus --------------------------------------------------------------------------------
HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and every popup it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
HMENU LoadMenuA(HINSTANCE instance, LPCSTR name);
inline HMENU LoadMenu(HINSTANCE i, LPCSTR n) { return LoadMenuA(i, n); }
// A menu made from a resource table (see above).
HMENU LoadMenuIndirectA(const MenuTemplateItem* items, size_t count);

// For MF_POPUP items idOrPopup is the popup's handle.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// RemoveMenu keeps a popup alive (the caller still owns it); DeleteMenu
// destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
inline BOOL AppendMenu(HMENU m, UINT f, UINT_PTR i, LPCSTR t) { return AppendMenuA(m, f, i, t); }
inline BOOL InsertMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCSTR t) {
  return InsertMenuA(m, p, f, i, t);
}
inline BOOL ModifyMenu(HMENU m, UINT p, UINT f, UINT_PTR i, LPCSTR t) {
  return ModifyMenuA(m, p, f, i, t);
}

// The previous state, or (UINT)-1 when there is no such item. By command,
// the search goes down into popups.
UINT EnableMenuItem(HMENU menu, UINT idOrPosition, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT idOrPosition, UINT flags);
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags);
// Item flags (for a popup: its item count in the high byte), or (UINT)-1.
UINT GetMenuState(HMENU menu, UINT idOrPosition, UINT flags);
int GetMenuItemCount(HMENU menu);
// (UINT)-1 for a popup or a position past the end; 0 for a separator.
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT idOrPosition, LPSTR buffer, int size, UINT flags);
inline int GetMenuString(HMENU m, UINT i, LPSTR b, int s, UINT f) { return GetMenuStringA(m, i, b, s, f); }
BOOL HiliteMenuItem(HWND hwnd, HMENU menu, UINT idOrPosition, UINT hilite);
// Where an item of the window's menu bar stands, in screen coordinates.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT position, LPRECT rect);

// The window's system menu: revert FALSE gives the window's own copy, made
// on first use (Restore, Move, Size, Minimize, Maximize, Close); revert TRUE
// drops that copy and returns NULL.
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
// Repaints the window's menu bar after its menu changed.
BOOL DrawMenuBar(HWND hwnd);

// Shows the popup at the screen point and tracks it until an item is chosen
// or the menu is dismissed. Without TPM_RETURNCMD the choice is posted to
// the owner as WM_COMMAND (or WM_SYSCOMMAND for a system menu) and the
// result is TRUE when the menu could be shown; with it, the result is the
// chosen id (0: none) and nothing is posted.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner,
                    const RECT* ignored);
// Ends the menu being tracked (as WM_CANCELMODE does).
BOOL EndMenu();

// --- accelerators --------------------------------------------------------------------------
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
inline HACCEL LoadAccelerators(HINSTANCE i, LPCSTR n) { return LoadAcceleratorsA(i, n); }
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
inline HACCEL CreateAcceleratorTable(const ACCEL* e, int c) { return CreateAcceleratorTableA(e, c); }
BOOL DestroyAcceleratorTable(HACCEL table);
int CopyAcceleratorTableA(HACCEL table, ACCEL* entries, int count);
// Turns a key message that matches an entry into WM_COMMAND (HIWORD 1) for
// the window, or WM_SYSCOMMAND when the id is a system command. A command
// whose item in the window's menu is greyed is swallowed without a command.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);
inline int TranslateAccelerator(HWND h, HACCEL t, LPMSG m) { return TranslateAcceleratorA(h, t, m); }
