// Dialogs: templates held as C++ tables, modal and modeless dialogs made
// from them, the dialog manager's keyboard (IsDialogMessage), the
// dialog-item helpers, and message boxes. Every modal box and dialog can be
// answered by a test through the hook of platform/ui/modalhook.h.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/winuser.h"

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// --- dialog styles and messages -----------------------------------------------------------
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x0400L
#define DS_CENTER 0x0800L
#define DS_CENTERMOUSE 0x1000L
#define DS_CONTEXTHELP 0x2000L

#define WM_NEXTDLGCTL 0x0028
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// Window longs of a dialog (pointer-sized slots).
#define DWLP_MSGRESULT 0
#define DWLP_DLGPROC 8
#define DWLP_USER 16
#define DWL_MSGRESULT DWLP_MSGRESULT
#define DWL_DLGPROC DWLP_DLGPROC
#define DWL_USER DWLP_USER
#define DLGWINDOWEXTRA 24
// The dialog class.
#define WC_DIALOG MAKEINTATOM(0x8002)

#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif
#define IDCLOSE 8
#define IDHELP 9
#define IDC_STATIC (-1)

// --- templates as tables --------------------------------------------------------------------
// One control of a template. className is the system class ("BUTTON",
// "EDIT", "STATIC", "LISTBOX", "COMBOBOX", "SCROLLBAR") or any registered
// one. Coordinates are dialog units. initStrings, when not null, is a list
// ending with a null pointer: strings added to a combo or list box as the
// dialog is made (the class library's initial combo-box data).
struct DLGITEMTABLE {
  const char* className;
  const char* text;  // for SS_ICON statics: the icon's name, or "#id"
  int id;
  short x, y, cx, cy;
  DWORD style;    // WS_CHILD and WS_VISIBLE are added
  DWORD exStyle;  // with DLGITEM_HIDDEN the control starts hidden
  const char* const* initStrings;
};
// Not a real extended style: keeps WS_VISIBLE off a template's control.
#define DLGITEM_HIDDEN 0x80000000L

// A whole template. name is the resource name when it is a string ("DLG_INPUT"),
// else null and id is the resource id. With DS_SETFONT the font is
// pointSize/faceName; otherwise the system font.
struct DLGTABLE {
  int id;
  const char* name;
  DWORD style;
  DWORD exStyle;
  short x, y, cx, cy;
  const char* caption;
  const char* className;  // null: the dialog class
  WORD pointSize;
  const char* faceName;
  const DLGITEMTABLE* items;
  int itemCount;
};

// Where templates are found by name (MAKEINTRESOURCE id or string): the
// resource module registers its tables here; a later registration of the
// same name replaces the earlier one.
void platformAddDialogTemplates(const DLGTABLE* tables, int count);
const DLGTABLE* platformFindDialogTemplate(LPCSTR name);

// --- making and running dialogs ------------------------------------------------------------
HWND CreateDialogParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
HWND CreateDialogIndirectParamA(HINSTANCE instance, const DLGTABLE* table, HWND owner,
                                DLGPROC proc, LPARAM initParam);
inline HWND CreateDialogA(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) {
  return CreateDialogParamA(i, t, o, p, 0);
}
inline HWND CreateDialog(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) { return CreateDialogParamA(i, t, o, p, 0); }
inline HWND CreateDialogParam(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p, LPARAM l) {
  return CreateDialogParamA(i, t, o, p, l);
}
// Modal: the owner (its top-level window) is disabled while the dialog
// runs; the result is what EndDialog was given, or -1 when the dialog could
// not be made.
INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner, DLGPROC proc,
                        LPARAM initParam);
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, const DLGTABLE* table, HWND owner, DLGPROC proc,
                                LPARAM initParam);
inline INT_PTR DialogBoxA(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) { return DialogBoxParamA(i, t, o, p, 0); }
inline INT_PTR DialogBox(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p) { return DialogBoxParamA(i, t, o, p, 0); }
inline INT_PTR DialogBoxParam(HINSTANCE i, LPCSTR t, HWND o, DLGPROC p, LPARAM l) {
  return DialogBoxParamA(i, t, o, p, l);
}
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefDlgProc(HWND d, UINT m, WPARAM w, LPARAM l) { return DefDlgProcA(d, m, w, l); }
// Keyboard of a dialog: Tab and Shift+Tab, arrows within a group, Enter for
// the default button, Escape for Cancel, mnemonics. TRUE when the message
// was the dialog's (it is then handled).
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
inline BOOL IsDialogMessage(HWND d, LPMSG m) { return IsDialogMessageA(d, m); }
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);
BOOL MapDialogRect(HWND dialog, LPRECT rect);

// --- dialog items -----------------------------------------------------------------------------
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int firstId, int lastId, int checkId);
inline BOOL SetDlgItemText(HWND d, int i, LPCSTR t) { return SetDlgItemTextA(d, i, t); }
inline UINT GetDlgItemText(HWND d, int i, LPSTR b, int s) { return GetDlgItemTextA(d, i, b, s); }
inline LRESULT SendDlgItemMessage(HWND d, int i, UINT m, WPARAM w, LPARAM l) {
  return SendDlgItemMessageA(d, i, m, w, l);
}

// --- message boxes --------------------------------------------------------------------------------
#ifndef MB_OKCANCEL
#define MB_OKCANCEL 0x00000001L
#define MB_ABORTRETRYIGNORE 0x00000002L
#define MB_YESNOCANCEL 0x00000003L
#define MB_YESNO 0x00000004L
#define MB_RETRYCANCEL 0x00000005L
#endif
#ifndef MB_DEFBUTTON2
#define MB_DEFBUTTON2 0x00000100L
#define MB_DEFBUTTON3 0x00000200L
#endif
#ifndef MB_SYSTEMMODAL
#define MB_SYSTEMMODAL 0x00001000L
#endif
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_DEFBUTTON1 0x00000000L
#define MB_DEFBUTTON4 0x00000300L
#define MB_APPLMODAL 0x00000000L
#define MB_TASKMODAL 0x00002000L
#define MB_HELP 0x00004000L
#define MB_NOFOCUS 0x00008000L
#define MB_SETFOREGROUND 0x00010000L
#define MB_DEFAULT_DESKTOP_ONLY 0x00020000L
#define MB_TOPMOST 0x00040000L
#define MB_RIGHT 0x00080000L
#define MB_TYPEMASK 0x0000000FL
#define MB_ICONMASK 0x000000F0L
#define MB_DEFMASK 0x00000F00L
#define MB_MODEMASK 0x00003000L
#define MB_MISCMASK 0x0000C000L

// The buttons of a box type in order (at most three, plus Help with
// MB_HELP); *count gets how many. An unknown type has OK alone.
const int* platformMessageBoxButtons(UINT type, int* count);
// A modal box with the text, caption (null: "Error"), buttons and icon of
// type; returns the id of the button chosen, 0 when the box could not be
// shown. The owner is disabled while it shows (all top-level windows for
// MB_TASKMODAL without an owner and for MB_SYSTEMMODAL).
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
inline int MessageBox(HWND o, LPCSTR t, LPCSTR c, UINT f) { return MessageBoxA(o, t, c, f); }
