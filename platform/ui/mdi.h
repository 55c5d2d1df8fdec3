// The multiple-document interface: the "MDICLIENT" window that holds a
// frame's document windows, and the default procedures of the frame and of
// its children. The client keeps the children in order, activates one at a
// time, maximizes them into its whole area (the active child's system menu
// then stands first in the frame's menu bar and its title joins the
// frame's), cascades and tiles them, and lists them at the end of the
// frame's window menu.
#pragma once

#include "platform/ui/menu.h"

#define MDICLIENT_CLASS "MDICLIENT"

struct CLIENTCREATESTRUCT {
  HMENU hWindowMenu;  // the popup that lists the children
  UINT idFirstChild;  // command id of the first child in the list
};

struct MDICREATESTRUCTA {
  LPCSTR szClass;
  LPCSTR szTitle;
  HANDLE hOwner;
  int x, y, cx, cy;
  DWORD style;
  LPARAM lParam;  // reaches the child's WM_CREATE through this structure
};
typedef MDICREATESTRUCTA MDICREATESTRUCT;

#define MDIS_ALLCHILDSTYLES 0x0001
#define MDITILE_VERTICAL 0x0000
#define MDITILE_HORIZONTAL 0x0001
#define MDITILE_SKIPDISABLED 0x0002
#define WM_CHILDACTIVATE 0x0022

// Makes sure the client's window class exists (the class library calls it
// before creating a client).
void platformRegisterMdiClient();

LRESULT DefFrameProcA(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam);
LRESULT DefMDIChildProcA(HWND child, UINT msg, WPARAM wParam, LPARAM lParam);
inline LRESULT DefFrameProc(HWND f, HWND c, UINT m, WPARAM w, LPARAM l) { return DefFrameProcA(f, c, m, w, l); }
inline LRESULT DefMDIChildProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefMDIChildProcA(h, m, w, l); }
// Ctrl+F4 closes and Ctrl+F6 / Ctrl+Shift+F6 move between the children.
BOOL TranslateMDISysAccel(HWND client, LPMSG msg);
