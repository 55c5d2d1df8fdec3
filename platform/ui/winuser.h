// Window manager of the Win32 stand-in: window classes, windows, the message
// queue, timers, painting bookkeeping, input and cursors, system colours and
// metrics. One user-interface thread owns every window; other threads only
// post (or send, which waits for the owner to take the message in one of
// its waits).
#pragma once

#include "platform/base/kernel.h"
#include "platform/base/wintypes.h"

// HWND, HDC, HMENU, HICON, HCURSOR and HINSTANCE are used below without a declaration here, so
// they have to come from the includes above.
TM_DECLARE_HANDLE(HHOOK);
TM_DECLARE_HANDLE(HBRUSH);
TM_DECLARE_HANDLE(HRGN);
TM_DECLARE_HANDLE(HFONT);
TM_DECLARE_HANDLE(HBITMAP);
TM_DECLARE_HANDLE(HPEN);
TM_DECLARE_HANDLE(HPALETTE);

// CALLBACK and WINAPI are defined empty, so these are ordinary function pointers with no calling
// convention. A free function or a static member fits; a capturing lambda or a non-static member
// does not, which is why per-window state travels through window longs, props or the LPARAM.
typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT_PTR, DWORD);
typedef LRESULT (*HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);
// The LPARAM is the value given to EnumWindows or EnumChildWindows, handed through so the callback
// can reach the caller's state. By Win32 convention, returning FALSE ends the enumeration early.
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);

#define CALLBACK
#define WINAPI
// The cast through WORD keeps only the low 16 bits: id 70000 would become 4464. The result is a
// number dressed as a pointer, so it must not be dereferenced or given to a string function.
#define MAKEINTRESOURCEA(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
#define MAKEINTRESOURCE MAKEINTRESOURCEA
// True when nothing is set above bit 15, which also holds for a null pointer. Code that accepts
// either a name or an id has to make this test before it reads the argument as text.
#define IS_INTRESOURCE(p) ((((ULONG_PTR)(p)) >> 16) == 0)
#define MAKEINTATOM(i) ((LPSTR)(ULONG_PTR)((WORD)(i)))
// The DWORD step stops sign extension where LPARAM is 64 bits wide. Packing 10 and -5 gives
// 0xFFFB000A; without that step the set top bit could spread through the upper half, and
// comparisons with a 32-bit value would fail.
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))
// The cast to short restores the sign that LOWORD drops: 0xFFFB reads as -5, not 65531. Negative
// coordinates are normal while the mouse is captured and moves left of or above the client area.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))

// --- messages ---------------------------------------------------------------
#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETREDRAW 0x000B
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUERYENDSESSION 0x0011
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SYSCOLORCHANGE 0x0015
#define WM_ENDSESSION 0x0016
#define WM_SHOWWINDOW 0x0018
#define WM_CTLCOLOR 0x0019
// Two names for one value, so a switch cannot have a case for both.
#define WM_SETTINGCHANGE 0x001A
#define WM_WININICHANGE 0x001A
#define WM_ACTIVATEAPP 0x001C
#define WM_CANCELMODE 0x001F
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_MEASUREITEM 0x002C
#define WM_DELETEITEM 0x002D
#define WM_VKEYTOITEM 0x002E
#define WM_CHARTOITEM 0x002F
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_QUERYDRAGICON 0x0037
#define WM_COMPAREITEM 0x0039
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_HELP 0x0053
#define WM_CONTEXTMENU 0x007B
#define WM_STYLECHANGING 0x007C
#define WM_STYLECHANGED 0x007D
#define WM_GETICON 0x007F
#define WM_SETICON 0x0080
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_NCACTIVATE 0x0086
#define WM_GETDLGCODE 0x0087
#define WM_NCMOUSEMOVE 0x00A0
#define WM_NCLBUTTONDOWN 0x00A1
#define WM_NCLBUTTONUP 0x00A2
#define WM_NCLBUTTONDBLCLK 0x00A3
// WM_KEYFIRST and WM_KEYLAST bound the keyboard range for the filter arguments of GetMessage and
// PeekMessage. Both ends are inclusive, and WM_KEYFIRST is the same number as WM_KEYDOWN.
#define WM_KEYFIRST 0x0100
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_DEADCHAR 0x0103
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_SYSCHAR 0x0106
#define WM_SYSDEADCHAR 0x0107
#define WM_KEYLAST 0x0108
#define WM_INITDIALOG 0x0110
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
#define WM_INITMENU 0x0116
#define WM_INITMENUPOPUP 0x0117
#define WM_MENUSELECT 0x011F
#define WM_MENUCHAR 0x0120
#define WM_ENTERIDLE 0x0121
// The seven per-kind colour messages are consecutive, so subtracting WM_CTLCOLORMSGBOX gives an
// index from 0 to 6; WM_CTLCOLORSTATIC gives 6. The older WM_CTLCOLOR is a separate number outside
// this run.
#define WM_CTLCOLORMSGBOX 0x0132
#define WM_CTLCOLOREDIT 0x0133
#define WM_CTLCOLORLISTBOX 0x0134
#define WM_CTLCOLORBTN 0x0135
#define WM_CTLCOLORDLG 0x0136
#define WM_CTLCOLORSCROLLBAR 0x0137
#define WM_CTLCOLORSTATIC 0x0138
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
// Each button has three consecutive messages: down, up, double click. Adding 1 to the down message
// gives its up message and adding 2 its double click, as in 0x0204, 0x0205 and 0x0206 for the
// right button.
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
// The wheel distance sits in the high word of wParam and is signed: one notch backwards is 0xFF88,
// which must be read as a short to give -120. Smaller steps are possible, so handlers should add
// them up until they reach a full WHEEL_DELTA.
#define WHEEL_DELTA 120
#define WM_MOUSELAST 0x020A
#define WM_PARENTNOTIFY 0x0210
#define WM_ENTERMENULOOP 0x0211
#define WM_EXITMENULOOP 0x0212
#define WM_MDICREATE 0x0220
#define WM_MDIDESTROY 0x0221
#define WM_MDIACTIVATE 0x0222
#define WM_MDIRESTORE 0x0223
#define WM_MDINEXT 0x0224
#define WM_MDIMAXIMIZE 0x0225
#define WM_MDITILE 0x0226
#define WM_MDICASCADE 0x0227
#define WM_MDIICONARRANGE 0x0228
#define WM_MDIGETACTIVE 0x0229
// The MDI messages are not one closed range. WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE and WM_DROPFILES
// lie between this value and WM_MDIREFRESHMENU, so a test from 0x0220 to 0x0234 would catch them
// too.
#define WM_MDISETMENU 0x0230
#define WM_CAPTURECHANGED 0x0215
#define WM_ENTERSIZEMOVE 0x0231
#define WM_EXITSIZEMOVE 0x0232
#define WM_DROPFILES 0x0233
#define WM_MDIREFRESHMENU 0x0234
#define WM_CUT 0x0300
#define WM_COPY 0x0301
#define WM_PASTE 0x0302
#define WM_CLEAR 0x0303
#define WM_UNDO 0x0304
#define WM_QUERYNEWPALETTE 0x030F
#define WM_PALETTEISCHANGING 0x0310
#define WM_PALETTECHANGED 0x0311
#define WM_HOTKEY 0x0312
// Numbers from here up to WM_APP belong to the window class that receives them, so the same
// WM_USER offset can mean different things to two controls. Send such a message only to a window
// whose class is known.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE
#define SIZE_RESTORED 0
// These are WM_SIZE wParam values, not ShowWindow commands: minimized is 1 here, but
// SW_SHOWMINIMIZED is 2.
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2
// WM_ACTIVATE
#define WA_INACTIVE 0
// Compare these with LOWORD(wParam) only. The high word of WM_ACTIVATE tells whether the window is
// minimized, so testing the whole wParam can take a deactivation for an activation.
#define WA_ACTIVE 1
#define WA_CLICKACTIVE 2
// WM_MOUSEACTIVATE
#define MA_ACTIVATE 1
#define MA_ACTIVATEANDEAT 2
#define MA_NOACTIVATE 3
#define MA_NOACTIVATEANDEAT 4
// WM_SHOWWINDOW lParam
#define SW_PARENTCLOSING 1
// Despite the SW_ prefix, these are reasons reported in lParam, not commands; SW_PARENTCLOSING has
// the same value as SW_SHOWNORMAL.
#define SW_PARENTOPENING 3
// WM_SYSCOMMAND
#define SC_SIZE 0xF000
// The low four bits of a WM_SYSCOMMAND wParam are reserved for the system, so mask with 0xFFF0
// before comparing: 0xF012 becomes 0xF010, which is SC_MOVE.
#define SC_MOVE 0xF010
#define SC_MINIMIZE 0xF020
#define SC_MAXIMIZE 0xF030
#define SC_NEXTWINDOW 0xF040
#define SC_CLOSE 0xF060
#define SC_KEYMENU 0xF100
#define SC_RESTORE 0xF120
#define SC_TASKLIST 0xF130
// WM_NCHITTEST
#define HTERROR (-2)
// Negative hit codes need a signed comparison. By Win32 convention, this one passes the hit on to
// a window beneath that belongs to the same thread.
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTSYSMENU 3
#define HTMENU 5
#define HTHSCROLL 6
#define HTVSCROLL 7
#define HTMINBUTTON 8
#define HTMAXBUTTON 9
#define HTREDUCE HTMINBUTTON
#define HTZOOM HTMAXBUTTON
// The eight sizing edges and corners run from 10 to 17, so one range test finds a resize hit.
// HTBORDER lies just outside because it stands for a border that cannot be sized.
#define HTLEFT 10
#define HTRIGHT 11
#define HTTOP 12
#define HTTOPLEFT 13
#define HTTOPRIGHT 14
#define HTBOTTOM 15
#define HTBOTTOMLEFT 16
#define HTBOTTOMRIGHT 17
#define HTBORDER 18
#define HTCLOSE 20
// WM_GETDLGCODE
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
// DLGC_WANTALLKEYS and DLGC_WANTMESSAGE are the same bit. A control answers WM_GETDLGCODE with
// these flags to keep keys that dialog navigation would otherwise use up.
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
// mouse key state flags (wParam of mouse messages)
#define MK_LBUTTON 0x0001
// These bits combine, so test them with a mask and not with equality: a left drag with Shift held
// gives 0x0005.
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010
// WM_SCROLL codes
#define SB_LINEUP 0
// Vertical and horizontal codes share their values, so one routine can serve both WM_VSCROLL and
// WM_HSCROLL.
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
// From here on the values choose a bar for the scroll functions; they are not scroll codes,
// although the numbers overlap. SB_BOTH makes sense only where both bars can be handled at once,
// as in ShowScrollBar and EnableScrollBar.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define ESB_ENABLE_BOTH 0
#define ESB_DISABLE_BOTH 3

// Control notification codes carried in HIWORD(wParam) of WM_COMMAND.
#define BN_CLICKED 0
// Notification codes are unique only within one control class: 1 is BN_PAINT, LBN_SELCHANGE,
// CBN_SELCHANGE and STN_DBLCLK. Identify the control by LOWORD(wParam) or the handle in lParam
// before reading the code.
#define BN_PAINT 1
#define BN_DOUBLECLICKED 5
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7
#define EN_SETFOCUS 0x0100
#define EN_KILLFOCUS 0x0200
#define EN_CHANGE 0x0300
#define EN_UPDATE 0x0400
#define EN_ERRSPACE 0x0500
#define EN_MAXTEXT 0x0501
#define EN_HSCROLL 0x0601
#define EN_VSCROLL 0x0602
// HIWORD yields an unsigned word, so this code arrives as 0xFFFE. Cast it to short before
// comparing, or the match fails; CBN_ERRSPACE needs the same.
#define LBN_ERRSPACE (-2)
#define LBN_SELCHANGE 1
#define LBN_DBLCLK 2
#define LBN_SELCANCEL 3
#define LBN_SETFOCUS 4
#define LBN_KILLFOCUS 5
#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
#define STN_CLICKED 0
#define STN_DBLCLK 1

// Owner-draw (WM_DRAWITEM and companions)
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
// ODA_ bits belong to itemAction and say why drawing is asked for; ODS_ bits belong to itemState
// and say how the item should look. The numbers do not line up: ODA_SELECT is 2, ODS_SELECTED is
// 1.
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_COMBOBOXEDIT 0x1000

// --- styles -------------------------------------------------------------------
#define WS_OVERLAPPED 0x00000000L
// WS_OVERLAPPED is zero and cannot be found with a mask; a window is overlapped when neither
// WS_POPUP nor WS_CHILD is set.
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_MINIMIZE 0x20000000L
#define WS_VISIBLE 0x10000000L
#define WS_DISABLED 0x08000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_MAXIMIZE 0x01000000L
// This is WS_BORDER and WS_DLGFRAME together, so a nonzero mask result does not prove a caption.
// Test (style & WS_CAPTION) == WS_CAPTION; a window with only a border gives 0x00800000.
#define WS_CAPTION 0x00C00000L
#define WS_BORDER 0x00800000L
#define WS_DLGFRAME 0x00400000L
#define WS_VSCROLL 0x00200000L
#define WS_HSCROLL 0x00100000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
// WS_GROUP and WS_TABSTOP reuse the bits of WS_MINIMIZEBOX and WS_MAXIMIZEBOX. Which meaning
// applies depends on the window: the first pair is for controls in a dialog, the second for
// windows with a caption.
#define WS_GROUP 0x00020000L
#define WS_TABSTOP 0x00010000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TILED WS_OVERLAPPED
#define WS_ICONIC WS_MINIMIZE
#define WS_SIZEBOX WS_THICKFRAME
// Adds up to 0x00CF0000. WS_VISIBLE is not included, so a window made with it alone needs
// ShowWindow.
#define WS_OVERLAPPEDWINDOW \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)
#define WS_CHILDWINDOW WS_CHILD

// Extended styles live in a word of their own (GWL_EXSTYLE, dwExStyle) and reuse the bit values of
// ordinary styles: WS_EX_CONTROLPARENT equals WS_TABSTOP. Mixing the two words compiles without
// complaint.
#define WS_EX_DLGMODALFRAME 0x00000001L
#define WS_EX_NOPARENTNOTIFY 0x00000004L
#define WS_EX_TOPMOST 0x00000008L
#define WS_EX_ACCEPTFILES 0x00000010L
#define WS_EX_TRANSPARENT 0x00000020L
#define WS_EX_MDICHILD 0x00000040L
#define WS_EX_TOOLWINDOW 0x00000080L
#define WS_EX_WINDOWEDGE 0x00000100L
#define WS_EX_CLIENTEDGE 0x00000200L
#define WS_EX_CONTEXTHELP 0x00000400L
#define WS_EX_RIGHT 0x00001000L
#define WS_EX_CONTROLPARENT 0x00010000L
#define WS_EX_STATICEDGE 0x00020000L
#define WS_EX_APPWINDOW 0x00040000L
#define WS_EX_OVERLAPPEDWINDOW (WS_EX_WINDOWEDGE | WS_EX_CLIENTEDGE)

#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
// By Win32 rules, a window gets the double-click messages only if its class has this style;
// otherwise the second press arrives as another button-down message.
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040
#define CS_PARENTDC 0x0080
#define CS_NOCLOSE 0x0200
#define CS_SAVEBITS 0x0800
#define CS_BYTEALIGNCLIENT 0x1000
#define CS_BYTEALIGNWINDOW 0x2000
#define CS_GLOBALCLASS 0x4000

// The cast makes this the smallest int, so that it compares equal to the int position and size
// arguments of CreateWindowEx.
#define CW_USEDEFAULT ((int)0x80000000)

// --- window longs, class longs, GetWindow ----------------------------------------
#define GWL_WNDPROC (-4)
// Named slots use negative indexes so that they cannot clash with the extra bytes, which start at
// 0. The GWLP_ names below are plain aliases.
#define GWL_HINSTANCE (-6)
#define GWL_HWNDPARENT (-8)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWL_USERDATA (-21)
#define GWL_ID (-12)
#define GWLP_WNDPROC GWL_WNDPROC
#define GWLP_HINSTANCE GWL_HINSTANCE
#define GWLP_HWNDPARENT GWL_HWNDPARENT
#define GWLP_USERDATA GWL_USERDATA
#define GWLP_ID GWL_ID
// Class indexes reuse the numbers of window indexes: GCL_HMODULE and GWL_STYLE are both -16,
// GCL_HCURSOR and GWL_ID both -12. Using one family with the other family's function compiles but
// reaches a different field.
#define GCL_MENUNAME (-8)
#define GCL_HBRBACKGROUND (-10)
#define GCL_HCURSOR (-12)
#define GCL_HICON (-14)
#define GCL_HMODULE (-16)
#define GCL_CBWNDEXTRA (-18)
#define GCL_CBCLSEXTRA (-20)
#define GCL_WNDPROC (-24)
#define GCL_STYLE (-26)
#define GCW_ATOM (-32)
#define GCL_HICONSM (-34)
#define GCLP_HBRBACKGROUND GCL_HBRBACKGROUND
#define GCLP_HCURSOR GCL_HCURSOR
#define GCLP_HICON GCL_HICON

// Used with GetWindow. When walking siblings with GW_HWNDNEXT, fetch the next handle before
// destroying or reordering the current window, or the walk loses its place.
#define GW_HWNDFIRST 0
#define GW_HWNDLAST 1
#define GW_HWNDNEXT 2
#define GW_HWNDPREV 3
#define GW_OWNER 4
#define GW_CHILD 5
// Only for GetAncestor and numbered apart from GW_. GA_ROOT follows the parent chain, while
// GA_ROOTOWNER also follows owners, so the two differ for an owned dialog.
#define GA_PARENT 1
#define GA_ROOT 2
#define GA_ROOTOWNER 3

// --- ShowWindow, SetWindowPos ---------------------------------------------------
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
// The NOACTIVATE, NOACTIVE and NA variants show the window without making it active; the others
// may move activation and therefore focus.
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// The SWP_NO flags switch work off, so flags of 0 make SetWindowPos apply size, position and
// z-order together. To have only the frame recalculated, combine NOSIZE, NOMOVE, NOZORDER and
// FRAMECHANGED, which gives 0x0027.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_DRAWFRAME SWP_FRAMECHANGED
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOREPOSITION SWP_NOOWNERZORDER
#define SWP_NOSENDCHANGING 0x0400

// These are marker values, not windows. HWND_TOP and HWND_DESKTOP are both null, so the meaning
// comes from the parameter: insertAfter in SetWindowPos, or a window argument of MapWindowPoints.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
// Going through intptr_t widens -1 to pointer size with all bits set, so comparisons with this
// handle hold on 64-bit builds.
#define HWND_TOPMOST ((HWND)(intptr_t)-1)
#define HWND_NOTOPMOST ((HWND)(intptr_t)-2)
#define HWND_BROADCAST ((HWND)0xffff)
#define HWND_DESKTOP ((HWND)0)

#define WPF_SETMINPOSITION 0x0001
#define WPF_RESTORETOMAXIMIZED 0x0002

#define FLASHW_STOP 0

// --- PeekMessage, hooks, queue status ---------------------------------------------
#define PM_NOREMOVE 0x0000
// Without this flag PeekMessage leaves the message queued, and a loop that peeks again gets the
// same one.
#define PM_REMOVE 0x0001
#define PM_NOYIELD 0x0002

#define QS_KEY 0x0001
#define QS_MOUSEMOVE 0x0002
#define QS_MOUSEBUTTON 0x0004
#define QS_POSTMESSAGE 0x0008
#define QS_TIMER 0x0010
#define QS_PAINT 0x0020
#define QS_SENDMESSAGE 0x0040
#define QS_MOUSE (QS_MOUSEMOVE | QS_MOUSEBUTTON)
#define QS_INPUT (QS_MOUSE | QS_KEY)
// Comes to 0x003F and leaves out QS_SENDMESSAGE; QS_ALLINPUT adds it for 0x007F. A wait mask has
// to name the kinds of input the caller means to wake for.
#define QS_ALLEVENTS (QS_INPUT | QS_POSTMESSAGE | QS_TIMER | QS_PAINT)
#define QS_ALLINPUT (QS_ALLEVENTS | QS_SENDMESSAGE)

#define WH_MSGFILTER (-1)
#define WH_KEYBOARD 2
#define WH_GETMESSAGE 3
#define WH_CBT 5
#define WH_MOUSE 7
// By hook convention, a procedure that receives a negative code does no work of its own and passes
// the call on with CallNextHookEx.
#define HC_ACTION 0
#define MSGF_DIALOGBOX 0
#define MSGF_MESSAGEBOX 1
#define MSGF_MENU 2
#define MSGF_SCROLLBAR 5
#define MSGF_NEXTWINDOW 6
// Codes from 4096 up are free for the program's own modal loops when they call CallMsgFilter, so
// they cannot be taken for the standard loops above.
#define MSGF_USER 4096
#define HCBT_MOVESIZE 0
#define HCBT_MINMAX 1
// With this code the hook's lParam points to a CBT_CREATEWNDA. By the Win32 contract a nonzero
// return from a WH_CBT hook refuses the operation.
#define HCBT_CREATEWND 3
#define HCBT_DESTROYWND 4
#define HCBT_ACTIVATE 5
#define HCBT_SETFOCUS 9

// Timers
#define USER_TIMER_MAXIMUM 0x7FFFFFFF
// Timer periods are in milliseconds, so the lower bound is 10 ms and the upper bound, 2147483647
// ms, is a little under 25 days.
#define USER_TIMER_MINIMUM 0x0000000A

// RedrawWindow
#define RDW_INVALIDATE 0x0001
// Most flags come in opposing pairs that set or clear one state. RDW_ERASE and RDW_FRAME take
// effect only along with RDW_INVALIDATE; RDW_INVALIDATE | RDW_UPDATENOW (0x0101) marks an area and
// repaints it before returning.
#define RDW_INTERNALPAINT 0x0002
#define RDW_ERASE 0x0004
#define RDW_VALIDATE 0x0008
#define RDW_NOINTERNALPAINT 0x0010
#define RDW_NOERASE 0x0020
#define RDW_NOCHILDREN 0x0040
#define RDW_ALLCHILDREN 0x0080
#define RDW_UPDATENOW 0x0100
#define RDW_ERASENOW 0x0200
#define RDW_FRAME 0x0400
#define RDW_NOFRAME 0x0800

// ScrollWindowEx
#define SW_SCROLLCHILDREN 0x0001
// Flags for ScrollWindowEx that merely share the SW_ prefix with ShowWindow: SW_INVALIDATE and
// SW_SHOWMINIMIZED are both 2.
#define SW_INVALIDATE 0x0002
#define SW_ERASE 0x0004

// --- keys ----------------------------------------------------------------------------
#define VK_LBUTTON 0x01
// Letters and digits have no names here because their key codes equal the uppercase ASCII
// characters, such as 'A' for 0x41. Other key codes are not characters: VK_DELETE is 0x2E, the
// code of a full stop, so compare key codes with WM_KEYDOWN and characters with WM_CHAR.
#define VK_RBUTTON 0x02
#define VK_CANCEL 0x03
#define VK_MBUTTON 0x04
#define VK_BACK 0x08
#define VK_TAB 0x09
#define VK_CLEAR 0x0C
#define VK_RETURN 0x0D
#define VK_SHIFT 0x10
#define VK_CONTROL 0x11
#define VK_MENU 0x12
#define VK_PAUSE 0x13
#define VK_CAPITAL 0x14
#define VK_ESCAPE 0x1B
#define VK_SPACE 0x20
#define VK_PRIOR 0x21
#define VK_NEXT 0x22
#define VK_END 0x23
#define VK_HOME 0x24
#define VK_LEFT 0x25
#define VK_UP 0x26
#define VK_RIGHT 0x27
#define VK_DOWN 0x28
#define VK_SELECT 0x29
#define VK_PRINT 0x2A
#define VK_SNAPSHOT 0x2C
#define VK_INSERT 0x2D
#define VK_DELETE 0x2E
#define VK_HELP 0x2F
// The other keypad digits follow in order: VK_NUMPAD0 + 9 is 0x69, just below VK_MULTIPLY.
#define VK_NUMPAD0 0x60
#define VK_MULTIPLY 0x6A
#define VK_ADD 0x6B
#define VK_SEPARATOR 0x6C
#define VK_SUBTRACT 0x6D
#define VK_DECIMAL 0x6E
#define VK_DIVIDE 0x6F
#define VK_F1 0x70
#define VK_F2 0x71
#define VK_F3 0x72
#define VK_F4 0x73
#define VK_F5 0x74
#define VK_F6 0x75
#define VK_F7 0x76
#define VK_F8 0x77
#define VK_F9 0x78
#define VK_F10 0x79
#define VK_F11 0x7A
#define VK_F12 0x7B
#define VK_NUMLOCK 0x90
#define VK_SCROLL 0x91
// Key messages carry the plain VK_SHIFT, VK_CONTROL and VK_MENU. The left and right codes are
// meant for GetKeyState and GetAsyncKeyState.
#define VK_LSHIFT 0xA0
#define VK_RSHIFT 0xA1
#define VK_LCONTROL 0xA2
#define VK_RCONTROL 0xA3
#define VK_LMENU 0xA4
#define VK_RMENU 0xA5
// What the numbered OEM keys produce depends on the keyboard layout, so text input should come
// from WM_CHAR and not from these codes.
#define VK_OEM_1 0xBA
#define VK_OEM_PLUS 0xBB
#define VK_OEM_COMMA 0xBC
#define VK_OEM_MINUS 0xBD
#define VK_OEM_PERIOD 0xBE
#define VK_OEM_2 0xBF
#define VK_OEM_3 0xC0
#define VK_OEM_4 0xDB
#define VK_OEM_5 0xDC
#define VK_OEM_6 0xDD
#define VK_OEM_7 0xDE
#define VK_PACKET 0xE7

// --- cursors and icons -------------------------------------------------------------
#define IDC_ARROW MAKEINTRESOURCE(32512)
// Standard cursors and icons are ids passed as the name, with a null instance. The two families
// overlap (IDC_ARROW and IDI_APPLICATION are both 32512), so only the choice of LoadCursor or
// LoadIcon tells them apart.
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_UPARROW MAKEINTRESOURCE(32516)
#define IDC_SIZENWSE MAKEINTRESOURCE(32642)
#define IDC_SIZENESW MAKEINTRESOURCE(32643)
#define IDC_SIZEWE MAKEINTRESOURCE(32644)
#define IDC_SIZENS MAKEINTRESOURCE(32645)
#define IDC_SIZEALL MAKEINTRESOURCE(32646)
#define IDC_NO MAKEINTRESOURCE(32648)
#define IDC_APPSTARTING MAKEINTRESOURCE(32650)
#define IDC_HELP MAKEINTRESOURCE(32651)
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
#define IDI_HAND MAKEINTRESOURCE(32513)
#define IDI_QUESTION MAKEINTRESOURCE(32514)
#define IDI_EXCLAMATION MAKEINTRESOURCE(32515)
#define IDI_ASTERISK MAKEINTRESOURCE(32516)

// MessageBeep types
#define MB_OK 0x00000000L
// The icon values are numbers in one field and not separate bits: MB_ICONEXCLAMATION (0x30)
// contains both MB_ICONHAND and MB_ICONQUESTION. Mask with 0xF0 and compare for equality.
#define MB_ICONHAND 0x00000010L
#define MB_ICONQUESTION 0x00000020L
#define MB_ICONEXCLAMATION 0x00000030L
#define MB_ICONASTERISK 0x00000040L

// --- system colours and metrics --------------------------------------------------
#define COLOR_SCROLLBAR 0
// When a colour index stands in for a class background brush, Win32 expects the index plus 1,
// because COLOR_SCROLLBAR is 0 and would look like no brush. COLOR_WINDOW is thus passed as
// (HBRUSH)6.
#define COLOR_BACKGROUND 1
#define COLOR_DESKTOP 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_3DFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_3DSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DHIGHLIGHT 20
#define COLOR_3DHILIGHT 20
#define COLOR_BTNHILIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_INFOTEXT 23
#define COLOR_INFOBK 24

#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
// The CX or CY part gives the direction measured and the rest names the object: this is the width
// of a vertical bar, and SM_CYHSCROLL the height of a horizontal one. SM_CYVSCROLL and
// SM_CXHSCROLL measure the arrow buttons.
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CXFIXEDFRAME 7
#define SM_CYFIXEDFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXSIZEFRAME 32
#define SM_CYSIZEFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_CMOUSEBUTTONS 43
#define SM_CXEDGE 45
#define SM_CYEDGE 46
#define SM_CXSMICON 49
#define SM_CYSMICON 50
#define SM_CYSMCAPTION 51
#define SM_CXMAXTRACK 59
#define SM_CYMAXTRACK 60
#define SM_CXMAXIMIZED 61
#define SM_CYMAXIMIZED 62
// Larger than the highest index listed here, 62, so a table of this size can be indexed directly
// by the SM_ values.
#define SM_CMETRICS 76

// --- structures --------------------------------------------------------------------
struct MSG {
  // Null for a message posted to a thread and not to a window. DispatchMessage has no procedure to
  // call for it, so the loop must handle it before dispatching.
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  // Cursor position in screen coordinates, unlike the client coordinates in the lParam of most
  // mouse messages.
  POINT pt;
};
typedef MSG* LPMSG;

struct WNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  // Bytes reserved in each window of the class and reached through window longs with an index of 0
  // or more. As a slot holds a pointer-sized value, count sizeof(LONG_PTR) for each one, not 4.
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  // With no brush here, nothing fills the background by default, and the window has to cover its
  // whole area in WM_ERASEBKGND or WM_PAINT.
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
};
typedef WNDCLASSA WNDCLASS;

struct WNDCLASSEXA {
  // Set to sizeof(WNDCLASSEXA) before calling RegisterClassEx. This field and hIconSm are what the
  // structure adds to WNDCLASSA.
  UINT cbSize;
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
  HICON hIconSm;
};
typedef WNDCLASSEXA WNDCLASSEX;

// The members run in the reverse order of the CreateWindowEx parameters, so cy comes before cx and
// y before x. Anyone filling it by position has to follow that.
struct CREATESTRUCTA {
  // Carries the last argument of CreateWindowEx. WM_NCCREATE and WM_CREATE receive this structure
  // through lParam, which makes it the usual way to pass an object pointer to a new window and
  // store it under GWL_USERDATA.
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
};
typedef CREATESTRUCTA CREATESTRUCT;
typedef CREATESTRUCTA* LPCREATESTRUCT;

struct CBT_CREATEWNDA {
  CREATESTRUCTA* lpcs;
  HWND hwndInsertAfter;
};

// BeginPaint fills this and EndPaint needs the same one back. A nonzero fErase means the
// background still has to be erased by the painter, and rcPaint bounds the area that needs
// drawing.
struct PAINTSTRUCT {
  HDC hdc;
  BOOL fErase;
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

// In WM_WINDOWPOSCHANGING a handler may edit these values to change the outcome. Look at flags
// first: with SWP_NOMOVE or SWP_NOSIZE set, the matching x, y or cx, cy carry no meaning.
struct WINDOWPOS {
  HWND hwnd;
  HWND hwndInsertAfter;
  int x;
  int y;
  int cx;
  int cy;
  UINT flags;
};

struct WINDOWPLACEMENT {
  // Set to sizeof(WINDOWPLACEMENT) before the structure is passed to GetWindowPlacement or
  // SetWindowPlacement.
  UINT length;
  UINT flags;
  UINT showCmd;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// Arrives with WM_GETMINMAXINFO already holding defaults, so a handler changes only the limits it
// cares about. In the size members, x is a width and y a height.
struct MINMAXINFO {
  POINT ptReserved;
  POINT ptMaxSize;
  POINT ptMaxPosition;
  POINT ptMinTrackSize;
  POINT ptMaxTrackSize;
};

struct NCCALCSIZE_PARAMS {
  // For WM_NCCALCSIZE with a true wParam, the entries are the proposed window rectangle, the old
  // window rectangle and the old client rectangle. The handler turns entry 0 into the new client
  // rectangle. With a false wParam, lParam points to a single RECT instead.
  RECT rgrc[3];
  WINDOWPOS* lppos;
};

struct STYLESTRUCT {
  DWORD styleOld;
  DWORD styleNew;
};

// The common head of WM_NOTIFY data. Check code before casting lParam to a larger structure, since
// that value tells which one follows.
struct NMHDR {
  HWND hwndFrom;
  UINT_PTR idFrom;
  UINT code;
};

struct DRAWITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  // By convention, all bits set (0xFFFFFFFF) for an empty list that still needs its focus drawn;
  // do not use it as an index then.
  UINT itemID;
  UINT itemAction;
  UINT itemState;
  HWND hwndItem;
  HDC hDC;
  RECT rcItem;
  ULONG_PTR itemData;
};
typedef DRAWITEMSTRUCT* LPDRAWITEMSTRUCT;

// The handler answers by writing itemHeight, and itemWidth for menus. There is no window handle
// here, so CtlID is what identifies the control.
struct MEASUREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  UINT itemWidth;
  UINT itemHeight;
  ULONG_PTR itemData;
};
typedef MEASUREITEMSTRUCT* LPMEASUREITEMSTRUCT;

// Sent when an item goes away, which makes it the place to release whatever itemData refers to.
struct DELETEITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  UINT itemID;
  HWND hwndItem;
  ULONG_PTR itemData;
};
typedef DELETEITEMSTRUCT* LPDELETEITEMSTRUCT;

struct COMPAREITEMSTRUCT {
  UINT CtlType;
  UINT CtlID;
  HWND hwndItem;
  UINT itemID1;
  ULONG_PTR itemData1;
  UINT itemID2;
  ULONG_PTR itemData2;
  DWORD dwLocaleId;
};
typedef COMPAREITEMSTRUCT* LPCOMPAREITEMSTRUCT;

struct SCROLLINFO {
  UINT cbSize;
  // Selects which members are read or filled; the others are ignored, so a call can change nPos
  // alone without knowing the range.
  UINT fMask;
  int nMin;
  int nMax;
  // A nonzero page shortens the travel of the thumb: the highest position is nMax - nPage + 1.
  // With a range of 0 to 99 and a page of 10, that is 90.
  UINT nPage;
  int nPos;
  int nTrackPos;
};
typedef SCROLLINFO* LPSCROLLINFO;
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Comes to 0x0017 and leaves out SIF_DISABLENOSCROLL, which asks for different behaviour and does
// not name a member.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// --- window classes -------------------------------------------------------------------
ATOM RegisterClassA(const WNDCLASSA* wc);
ATOM RegisterClassExA(const WNDCLASSEXA* wc);
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, WNDCLASSA* wc);
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);
LONG_PTR GetClassLongPtrA(HWND hwnd, int index);
// Changes the class and with it all windows that share it; to alter one window, use
// SetWindowLongPtr.
LONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);
// The names without a suffix are inline functions, not macros as in the Windows SDK, so a class
// member with the same name is left untouched by the preprocessor.
inline ATOM RegisterClass(const WNDCLASSA* wc) { return RegisterClassA(wc); }
inline BOOL GetClassInfo(HINSTANCE i, LPCSTR n, WNDCLASSA* wc) { return GetClassInfoA(i, n, wc); }
inline int GetClassName(HWND h, LPSTR b, int s) { return GetClassNameA(h, b, s); }
// The class and window longs are pointer-sized, so the program's code can
// keep a pointer in them whichever name it calls.
inline LONG_PTR GetClassLong(HWND h, int i) { return GetClassLongPtrA(h, i); }
inline LONG_PTR SetClassLong(HWND h, int i, LONG_PTR v) { return SetClassLongPtrA(h, i, v); }

// --- windows ---------------------------------------------------------------------------
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);
// Passes 0 as the extended style. For a child window, the menu argument carries the control id
// that GetDlgItem and GetDlgCtrlID work with.
inline HWND CreateWindowA(LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h,
                          HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline HWND CreateWindowEx(DWORD ex, LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w,
                           int h, HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowExA(ex, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
inline HWND CreateWindow(LPCSTR cls, LPCSTR name, DWORD style, int x, int y, int w, int h,
                         HWND parent, HMENU menu, HINSTANCE inst, LPVOID param) {
  return CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param);
}
// By the Win32 contract the window gets WM_DESTROY and then WM_NCDESTROY; free per-window data in
// the second, since messages can still arrive between them.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
// For a popup this gives the owner, not a parent; use GetAncestor with GA_PARENT when only a true
// parent will do.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND child, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetTopWindow(HWND hwnd);
inline HWND GetNextWindow(HWND h, UINT cmd) { return GetWindow(h, cmd); }
HWND GetDesktopWindow();
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
HWND FindWindowA(LPCSTR className, LPCSTR windowName);
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);

BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
// The size counts the terminating zero, so a buffer needs GetWindowTextLength plus 1 characters to
// hold the whole text.
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
int GetWindowTextLengthA(HWND hwnd);
inline BOOL SetWindowText(HWND h, LPCSTR t) { return SetWindowTextA(h, t); }
inline int GetWindowText(HWND h, LPSTR b, int s) { return GetWindowTextA(h, b, s); }
inline int GetWindowTextLength(HWND h) { return GetWindowTextLengthA(h); }

// Window longs: index >= 0 addresses the extra bytes given at registration;
// each slot holds a whole pointer-sized value.
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);
inline LONG_PTR GetWindowLong(HWND h, int i) { return GetWindowLongPtrA(h, i); }
inline LONG_PTR SetWindowLong(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrA(h, i, v); }
inline LONG_PTR GetWindowLongPtr(HWND h, int i) { return GetWindowLongPtrA(h, i); }
inline LONG_PTR SetWindowLongPtr(HWND h, int i, LONG_PTR v) { return SetWindowLongPtrA(h, i, v); }
// Keeps only the low 16 bits: a stored 0x12345 comes back as 0x2345. Not usable for a slot that
// holds a pointer.
inline WORD GetWindowWord(HWND h, int i) { return (WORD)GetWindowLongPtrA(h, i); }

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data);
HANDLE GetPropA(HWND hwnd, LPCSTR name);
HANDLE RemovePropA(HWND hwnd, LPCSTR name);
inline BOOL SetProp(HWND h, LPCSTR n, HANDLE d) { return SetPropA(h, n, d); }
inline HANDLE GetProp(HWND h, LPCSTR n) { return GetPropA(h, n); }
inline HANDLE RemoveProp(HWND h, LPCSTR n) { return RemovePropA(h, n); }

// A subclass procedure keeps the address that SetWindowLongPtr returned for GWL_WNDPROC and passes
// unhandled messages on through this call.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT CallWindowProc(WNDPROC p, HWND h, UINT m, WPARAM w, LPARAM l) {
  return CallWindowProcA(p, h, m, w, l);
}
inline LRESULT DefWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcA(h, m, w, l); }

// The result tells whether the window was visible before, not whether the call succeeded.
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL BringWindowToTop(HWND hwnd);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
BOOL GetClientRect(HWND hwnd, LPRECT rect);
// Works in place, turning a wanted client rectangle into the window rectangle around it. Left and
// top usually move outwards, so take width and height as differences. Use the Ex form when the
// window has extended styles, or its edges are not counted.
BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu);
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// A RECT can be converted as an array of two points, with a count of 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
HWND WindowFromPoint(POINT screenPoint);
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement);
BOOL FlashWindow(HWND hwnd, BOOL invert);
HMENU GetMenu(HWND hwnd);
BOOL SetMenu(HWND hwnd, HMENU menu);

HWND SetFocus(HWND hwnd);
HWND GetFocus();
// While captured, mouse input goes to this window even outside its area. Pair it with
// ReleaseCapture, and treat WM_CAPTURECHANGED as the end of a drag, because capture can be taken
// away.
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsWindowEnabled(HWND hwnd);
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND GetForegroundWindow();
HWND GetLastActivePopup(HWND hwnd);

// Window scroll bars (WS_HSCROLL/WS_VSCROLL); SB_CTL goes to the control.
int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw);
int GetScrollPos(HWND hwnd, int bar);
BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw);
BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos);
int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw);
BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

// --- messages ----------------------------------------------------------------------------
// Posting from any thread. A full queue refuses the post: FALSE, with
// GetLastError() == ERROR_TOO_MANY_POSTS.
BOOL PostMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT msg, WPARAM wParam, LPARAM lParam);
// From the owning thread a direct call; from another thread the message is
// queued and served in the owner's next wait, and the caller blocks until then.
LRESULT SendMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
// Returns FALSE for WM_QUIT, which is what ends a message loop. Filter values of 0 and 0 let all
// messages through.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeFlags);
// Turns key-down messages into WM_CHAR messages in the queue, so a loop that leaves it out gets no
// typed characters. Call it before DispatchMessage.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
void PostQuitMessage(int exitCode);
BOOL WaitMessage();
// Waits for the handles or for queue input of the given kinds; count may be 0,
// which makes it a wait for a message with a time-out.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms,
                                DWORD wakeMask);
DWORD GetQueueStatus(UINT flags);
BOOL InSendMessage();
BOOL ReplyMessage(LRESULT result);
// Both coordinates are packed into one DWORD; unpack them with GET_X_LPARAM and GET_Y_LPARAM so
// that negative screen positions keep their sign.
DWORD GetMessagePos();
LONG GetMessageTime();
UINT RegisterWindowMessageA(LPCSTR name);
// Kept for the program's start-up loop; the queue has a fixed bound.
BOOL SetMessageQueue(int size);

inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageA(h, m, w, l); }
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) {
  return PostThreadMessageA(t, m, w, l);
}
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageA(h, m, w, l); }
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageA(m, h, a, b); }
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) {
  return PeekMessageA(m, h, a, b, r);
}
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageA(m); }
inline UINT RegisterWindowMessage(LPCSTR n) { return RegisterWindowMessageA(n); }

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
inline HHOOK SetWindowsHookEx(int id, HOOKPROC p, HINSTANCE m, DWORD t) {
  return SetWindowsHookExA(id, p, m, t);
}
BOOL UnhookWindowsHookEx(HHOOK hook);
// The older pair, still used for message filters: hook by kind and procedure.
HHOOK SetWindowsHookA(int idHook, HOOKPROC proc);
BOOL UnhookWindowsHook(int idHook, HOOKPROC proc);
inline HHOOK SetWindowsHook(int id, HOOKPROC p) { return SetWindowsHookA(id, p); }
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);
// Modal loops call this with their MSGF_ code before handling a message;
// TRUE means a hook handled it.
BOOL CallMsgFilterA(LPMSG msg, int code);
inline BOOL CallMsgFilter(LPMSG m, int c) { return CallMsgFilterA(m, c); }

// --- timers ------------------------------------------------------------------------------
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc);
// Pass the same window and id as to SetTimer. For a timer set without a window, the id is the
// value SetTimer returned, not the one passed in.
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// --- painting ----------------------------------------------------------------------------
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL ValidateRgn(HWND hwnd, HRGN rgn);
// Sends WM_PAINT straight to the window procedure if something is invalid, so painting is done
// when the call returns.
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN rgn, UINT flags);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL erase);
// Marks the update area as valid; a WM_PAINT handler that skips it and uses GetDC leaves the area
// invalid and is asked to paint again. Each call needs its EndPaint.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect);
int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scrollRect, const RECT* clipRect,
                   HRGN updateRgn, LPRECT updateRect, UINT flags);
// Give the context back with ReleaseDC for the same window, on early returns too.
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
int ReleaseDC(HWND hwnd, HDC hdc);
HWND WindowFromDC(HDC hdc);
BOOL LockWindowUpdate(HWND hwnd);

// --- input and cursors ---------------------------------------------------------------------
SHORT GetKeyState(int vk);
// The top bit means the key is down, so a negative result is the test. This reads the key as it is
// now, whereas GetKeyState matches the message being handled.
SHORT GetAsyncKeyState(int vk);
// The buffer must have room for 256 bytes, one for each virtual key code.
BOOL GetKeyboardState(BYTE* state);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
inline HCURSOR LoadCursor(HINSTANCE i, LPCSTR n) { return LoadCursorA(i, n); }
inline HICON LoadIcon(HINSTANCE i, LPCSTR n) { return LoadIconA(i, n); }
BOOL DestroyCursor(HCURSOR cursor);
BOOL DestroyIcon(HICON icon);
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();
// Works as a counter, not a switch: each show adds 1, each hide takes 1 away, and the cursor is
// visible while the count is 0 or more. Calls must therefore balance.
int ShowCursor(BOOL show);
BOOL GetCursorPos(LPPOINT point);
BOOL SetCursorPos(int x, int y);
UINT GetDoubleClickTime();
BOOL MessageBeep(UINT type);
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon);

// --- system colours and metrics -----------------------------------------------------------
DWORD GetSysColor(int index);
// The brush belongs to the system, so callers do not delete it.
HBRUSH GetSysColorBrush(int index);
BOOL SetSysColors(int count, const int* indexes, const COLORREF* colors);
int GetSystemMetrics(int index);
LONG GetDialogBaseUnits();

// --- rectangle arithmetic ------------------------------------------------------------------
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
BOOL SetRectEmpty(LPRECT rect);
BOOL CopyRect(LPRECT dst, const RECT* src);
BOOL IsRectEmpty(const RECT* rect);
// Right and bottom are outside: the rectangle 0, 0, 10, 10 contains the point 9, 9 but not 10, 10.
// Rectangles that share an edge thus never both claim a point.
BOOL PtInRect(const RECT* rect, POINT pt);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
// Moves all four sides, so the width grows by twice dx: 10 to 20 with dx 3 becomes 7 to 23, from
// 10 wide to 16. Negative values shrink it.
BOOL InflateRect(LPRECT rect, int dx, int dy);
// For 0, 0, 10, 10 and 5, 5, 20, 20 the result is 5, 5, 10, 10. Rectangles that only touch give
// FALSE and an empty result.
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b);
// The result must itself be a rectangle, so a is trimmed only where b covers its full width or
// height. Taking 6, 0, 10, 10 from 0, 0, 10, 10 leaves 0, 0, 6, 10; taking 6, 3, 10, 7 leaves it
// unchanged.
BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
