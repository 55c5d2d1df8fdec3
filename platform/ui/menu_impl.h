// Private state of menus, shared by the menu sources and the window
// manager's frame painting and default procedure.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/menu.h"
#include "platform/ui/ui_impl.h"

namespace tmui {

struct MenuItem {
  UINT flags = 0;       // MF_ state and kind bits (never MF_BYPOSITION)
  UINT_PTR id = 0;      // command id; for MF_POPUP items the popup's handle
  std::string text;     // with '&' mnemonics and an optional "\t" shortcut part
  HBITMAP bitmap = nullptr;  // MF_BITMAP items: a bitmap or an HBMMENU_ picture
  ULONG_PTR data = 0;        // MF_OWNERDRAW items: the caller's data
  RECT rect{};          // last layout: bar items in window coordinates, popup items in client
};

struct Menu {
  HMENU handle = nullptr;
  bool popup = false;
  std::vector<MenuItem> items;
  HWND sysOwner = nullptr;  // the window whose system menu this is
  int hilite = -1;          // bar item shown pressed while tracked
};

Menu* menuFromHandle(HMENU menu);
inline bool isPopupItem(const MenuItem& it) { return (it.flags & MF_POPUP) != 0; }
inline HMENU popupOf(const MenuItem& it) { return isPopupItem(it) ? reinterpret_cast<HMENU>(it.id) : nullptr; }
// The menu holding the item and its index there, by command (searching
// popups) or by position; null when there is none.
Menu* findItem(HMENU menu, UINT idOrPosition, UINT flags, int* index);

// The window's menu bar (null when it has none) and its rectangle in window
// coordinates (empty when none).
Menu* menuBarOf(Wnd* w);
RECT menuBarRectInWindow(Wnd* w);
// Lines the window's menu bar takes at a window width (items that do not
// fit wrap to the next line).
int menuBarRows(Wnd* w, int windowWidth);
// Lays the bar's items out in the rectangle (window coordinates) and draws them.
void drawMenuBar(Wnd* w, HDC windowDc, RECT bar);
void layoutMenuBar(Wnd* w, Menu* bar, RECT barRect);
// Index of the bar item under a screen point, or -1.
int menuBarItemAt(Wnd* w, POINT screen);

// Size of a popup's client area, with its items laid out.
SIZE layoutPopup(Menu* m);
void drawPopup(Menu* m, HDC hdc, int selected);

// Tracking (menu_track.cpp). Menu-related default processing: TRUE when
// the message was taken, with its result.
bool menuDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Whether the window's system menu has its Close item greyed.
bool sysCloseDisabled(HWND hwnd);

// Helpers of text: the mnemonic character (lower-cased), or 0.
char menuMnemonic(const std::string& text);

}  // namespace tmui
