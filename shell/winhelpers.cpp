/*
 * Collects mostly independent helpers around the window API. The two placement functions form a
 * pair: one writes five numbers as text to the INI file, the other parses them, checks them and
 * applies them. The rest deal with dialog controls, cursors, MDI children, window classes, drag
 * rectangles and text measurement.
 */
#include "shell/winhelpers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/mfc/object.h"
#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"
#include "platform/ui/dialog.h"
#include "shell/inifile.h"

const char kPlacementSection[] = "tesmarin.ini";

namespace {
const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
}

void saveWindowPlacement(HWND window, LPCSTR key) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  if (!GetWindowPlacement(window, &wp)) return;
  char value[80];
  // Five numbers of at most 11 characters, four commas, two brackets and the terminator need 62
  // bytes, so 80 are enough.
  snprintf(value, sizeof value, "[%d,%d,%d,%d,%d]", int(wp.rcNormalPosition.left), int(wp.rcNormalPosition.top),
           int(wp.rcNormalPosition.right), int(wp.rcNormalPosition.bottom), int(wp.showCmd));
  CIniFile().writeString(kPlacementSection, key, value);
}

void restoreWindowPlacement(HWND window, int showCommand, LPCSTR key) {
  CString value = CIniFile().getString(kPlacementSection, key, "");
  if (value.IsEmpty()) {
    ShowWindow(window, showCommand);
    return;
  }
  WINDOWPLACEMENT wp{};
  wp.length = sizeof wp;
  // Read first, so that numbers missing from the stored text keep their current values.
  GetWindowPlacement(window, &wp);
  LONG* fields[] = {&wp.rcNormalPosition.left, &wp.rcNormalPosition.top, &wp.rcNormalPosition.right,
                    &wp.rcNormalPosition.bottom};
  const RECT current = wp.rcNormalPosition;
  LPCSTR p = value;
  for (int i = 0; i < 5; ++i) {
    // Skips the separators before each number. From "[10,20" left and top are taken; the third
    // pass finds no digits and stops, leaving the other three fields as they were.
    p += strspn(p, i == 0 ? "[], " : "], ");
    char* end = nullptr;
    long n = strtol(p, &end, 10);
    if (end == p) break;
    if (i < 4)
      *fields[i] = LONG(n);
    else
      wp.showCmd = UINT(n);
    p = end;
  }
  // A damaged value must not leave the window hidden or out of reach: only
  // the show commands a saved placement holds are taken, and a rectangle that
  // is empty or wholly off the screen gives way to the current one.
  if (wp.showCmd != SW_SHOWNORMAL && wp.showCmd != SW_SHOWMINIMIZED && wp.showCmd != SW_SHOWMAXIMIZED)
    wp.showCmd = UINT(showCommand);
  const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT seen{};
  if (!IntersectRect(&seen, &wp.rcNormalPosition, &screen)) wp.rcNormalPosition = current;
  // Runs after the check on the stored command, so the caller's own command, even SW_HIDE, is
  // taken as given.
  if (showCommand != SW_SHOWNORMAL) wp.showCmd = UINT(showCommand);
  SetWindowPlacement(window, &wp);
  ShowWindow(window, int(wp.showCmd));
}

POINT getPositionInParent(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  POINT pt{r.left, r.top};
  // Without a parent the point stays in screen coordinates. For an owned popup, GetParent returns
  // the owner.
  if (HWND parent = GetParent(window)) ScreenToClient(parent, &pt);
  return pt;
}

BOOL enableDlgItem(HWND dialog, int controlId, BOOL enable) {
  HWND control = GetDlgItem(dialog, controlId);
  // Must come before the disabling: a disabled control that kept the focus would leave the dialog
  // without keyboard input.
  if (!enable && control && GetFocus() == control) SendMessageA(dialog, WM_NEXTDLGCTL, 0, 0);
  return EnableWindow(control, enable);
}

HCURSOR setCursorIfInside(HWND window, HCURSOR cursor) {
  POINT pt{};
  RECT r{};
  // Null can also mean that no cursor was set before, so it does not prove the mouse was outside.
  if (!GetCursorPos(&pt) || !GetWindowRect(window, &r) || !PtInRect(&r, pt)) return nullptr;
  return SetCursor(cursor);
}

void showMdiChild(HWND child, HWND mdiClient) {
  // Stays FALSE when there is no active child, so the first child is shown at normal size.
  BOOL maximized = FALSE;
  SendMessageA(mdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximized));
  if (maximized) {
    ShowWindow(child, SW_SHOWMAXIMIZED);
  } else {
    ShowWindow(child, SW_SHOWNORMAL);
    SendMessageA(mdiClient, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
  }
}

LPCSTR registerWndClassOnce(LPCSTR className, UINT classStyle, HCURSOR cursor, HBRUSH background, HICON icon) {
  HINSTANCE instance = AfxGetInstanceHandle();
  WNDCLASSA wc{};
  // Registering a name twice in one module fails, hence the lookup. For an existing class the
  // other arguments have no effect.
  if (GetClassInfoA(instance, className, &wc)) return className;
  wc.style = classStyle;
  wc.lpfnWndProc = AfxWndProc;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = cursor;
  wc.hbrBackground = background;
  wc.lpszClassName = className;
  if (!RegisterClassA(&wc)) AfxThrowResourceException();
  return className;
}

void drawDragRect(HDC dc, const RECT& rect, POINT point) {
  // Only the size of rect counts: (10,10,60,40) at point (100,200) becomes (100,200,150,230).
  RECT r{point.x, point.y, point.x + (rect.right - rect.left), point.y + (rect.bottom - rect.top)};
  DrawFocusRect(dc, &r);
  DrawFocusRect(dc, &r);
}

// Measures one piece at a time and stops at the first that does not fit. With 8 pixels a character
// and a width of 50, "ab cd ef" takes "ab " and "cd " for 48 pixels and returns 6. A first word
// that is too wide gives 0, so a caller that loops must advance by itself.
int countFittingWords(HDC dc, LPCSTR text, int width, int* used) {
  int total = 0, count = 0;
  LPCSTR p = text ? text : "";
  while (*p) {
    LPCSTR end = p;
    while (*end == ' ') ++end;
    while (*end && *end != ' ') ++end;
    // Only one following blank joins the word; further ones lead the next piece.
    if (*end == ' ') ++end;
    SIZE size{};
    GetTextExtentPoint32A(dc, p, int(end - p), &size);
    if (total + size.cx > width) break;
    total += size.cx;
    count += int(end - p);
    p = end;
  }
  if (used) *used = total;
  return count;
}

SIZE getAverageCharSize(HFONT font) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  GetTextExtentPoint32A(dc, kLetters, 52, &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  // Integer division drops the fraction: 371 pixels for the 52 letters give 7. The height is not
  // an average and stays as measured.
  size.cx /= 52;
  return size;
}
