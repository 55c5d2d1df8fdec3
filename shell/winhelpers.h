// Window helpers shared by windows of every kind: placements kept in the
// INI file, small window utilities and fitting text into a pixel width.
#pragma once

#include "platform/mfc/cstring.h"
#include "platform/ui/wingdi.h"
#include "platform/ui/winuser.h"

// The section that keeps placements ("FramePos", "MapPos", "FTQPos").
extern const char kPlacementSection[];

// Writes "[left,top,right,bottom,show]" of the window's normal placement.
void saveWindowPlacement(HWND window, LPCSTR key);
// Restores a stored placement and shows the window: with nothing stored it
// is only shown with showCommand. A showCommand other than SW_SHOWNORMAL
// replaces the stored one; missing numbers keep the current values.
void restoreWindowPlacement(HWND window, int showCommand, LPCSTR key);
// The window's top-left corner in its parent's client coordinates.
POINT getPositionInParent(HWND window);
// Disabling the control with the focus moves the focus on first.
BOOL enableDlgItem(HWND dialog, int controlId, BOOL enable);
// Sets the cursor only while the mouse is inside the window; the previous
// cursor, or null when it was not set.
HCURSOR setCursorIfInside(HWND window, HCURSOR cursor);
// Shows an MDI child maximized when the active child is, else normally and
// activated.
void showMdiChild(HWND child, HWND mdiClient);
// A class of the class library's windows under the given name: one that
// exists already is used as it is, else it is registered with these
// attributes. Returns the name; a failed registration throws the class
// library's resource exception.
LPCSTR registerWndClassOnce(LPCSTR className, UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon);
// Drag feedback: the focus rectangle of rect's size with its top-left
// corner at point, drawn twice (an exclusive-or), which leaves the screen
// as it was.
void drawDragRect(HDC dc, const RECT& rect, POINT point);

// Characters of text whose whole words (each with its leading blanks and
// one following blank) fit in width pixels on dc; used receives their width.
int countFittingWords(HDC dc, LPCSTR text, int width, int* used);
// Average width of the 52 letters and their height, on a screen context.
SIZE getAverageCharSize(HFONT font);
