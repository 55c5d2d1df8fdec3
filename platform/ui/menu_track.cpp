// Tracking a menu: the modal loop of a menu bar or a popup, with mouse and
// keys, the popups as windows of their own, and the notifications the
// owner gets. The loop takes every message from the queue itself; keys and
// mouse go to the menu, everything else is dispatched as usual.
#include <algorithm>

#include "platform/base/text1252.h"

#include "platform/ui/menu_impl.h"

namespace tmui {

namespace {

// Runs a menu as a modal loop over a stack of open levels, the deepest one last. trackBar and
// trackPopupAt each build a Tracker on their own stack, publish it in gTracker, tell the owner,
// and run loop(), which hands keys to onKey and mouse messages to onMouse. These move the
// highlight, open and close levels, or record a choice; setting done ends the loop. The popups are
// then closed and gTracker cleared before the choice is posted. menuDefWindowProc starts all this
// from clicks in the frame and from the Alt key.
const char* const kPopupClass = "#32768";

// One open menu. It keeps the handle and looks the Menu up at each use, because the owner may
// change or destroy menus while it handles a notification. A sel of -1 means that no item is lit.
struct Level {
  HMENU menu = nullptr;
  HWND wnd = nullptr;  // the popup's window; null for the bar
  int sel = -1;
};

// State of one tracking run. done only asks the loop to stop, and chosen stays 0 when the menu is
// dismissed, so an item with id 0 counts as no choice.
struct Tracker {
  HWND owner = nullptr;      // hears the notifications and gets the command
  HWND barWnd = nullptr;     // the window whose bar is tracked (bar mode)
  UINT flags = 0;            // TPM_ flags of TrackPopupMenu
  std::vector<Level> levels; // [0] is the bar in bar mode
  bool done = false;
  UINT_PTR chosen = 0;
  HWND sysTarget = nullptr;  // the chosen item belongs to this window's system menu
  bool notify = true;
};

// Set only while a menu is tracked, which also keeps a second one from starting. It points into
// the stack of the tracking function, so it must be cleared before that function returns.
Tracker* gTracker = nullptr;
// True from the press of Alt until another key comes. The release of Alt opens the menu only while
// this still holds, so Alt used with another key does not.
bool gAltAlone = false;

bool isBarLevel(const Tracker& t, size_t i) { return t.barWnd && i == 0; }

Menu* menuOfLevel(const Level& l) { return menuFromHandle(l.menu); }

// The bar is painted from Menu::hilite, so the selection is copied there first. Popups are painted
// from their Level and need only be invalidated, without erasing, because drawPopup fills the
// whole area.
void repaintLevel(Tracker& t, size_t i) {
  if (isBarLevel(t, i)) {
    if (Menu* m = menuOfLevel(t.levels[0])) {
      bool open = t.levels.size() > 1;
      m->hilite = open || t.levels[0].sel >= 0 ? t.levels[0].sel : -1;
    }
    DrawMenuBar(t.barWnd);
  } else if (t.levels[i].wnd) {
    InvalidateRect(t.levels[i].wnd, nullptr, FALSE);
  }
}

void sendSelect(Tracker& t, size_t level, bool mouse) {
  if (!t.notify || !IsWindow(t.owner)) return;
  Level& l = t.levels[level];
  Menu* m = menuOfLevel(l);
  if (!m) return;
  // An empty selection is reported too, with item and flags 0, so that the owner can clear a help
  // text.
  if (l.sel < 0 || size_t(l.sel) >= m->items.size()) {
    SendMessageA(t.owner, WM_MENUSELECT, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(l.menu));
    return;
  }
  const MenuItem& it = m->items[size_t(l.sel)];
  // MF_END and MF_HILITE are the same bit, so the item's own bit is cleared before the highlight
  // is set. A greyed command under the mouse gives 0x0001 + 0x0080 + 0x8000 = 0x8081.
  UINT f = (it.flags & 0xFFFF & ~MF_END) | MF_HILITE | (mouse ? MF_MOUSESELECT : 0) |
           (m->sysOwner ? MF_SYSMENU : 0);
  // A popup item is reported by its position and a command by its id.
  WORD item = isPopupItem(it) ? WORD(l.sel) : WORD(it.id);
  SendMessageA(t.owner, WM_MENUSELECT, MAKEWPARAM(item, f), reinterpret_cast<LPARAM>(l.menu));
}

void select(Tracker& t, size_t level, int index, bool mouse) {
  if (level >= t.levels.size()) return;
  // Mouse moves within one item end here, so the owner hears of a highlight only when it changes.
  if (t.levels[level].sel == index) return;
  t.levels[level].sel = index;
  repaintLevel(t, level);
  sendSelect(t, level, mouse);
}

// Closes the deepest popups first, down to and including the given level. Each level is taken off
// the stack before its window is destroyed, so a message that comes during the destruction no
// longer finds it.
void closeFrom(Tracker& t, size_t level) {
  while (t.levels.size() > level) {
    HWND w = t.levels.back().wnd;
    t.levels.pop_back();
    if (w) DestroyWindow(w);
  }
  if (t.barWnd && !t.levels.empty()) repaintLevel(t, 0);
}

// Looks for an item that is not a separator, going round at either end; greyed items count. Gives
// -1 for a menu that is empty or holds only separators.
int firstSelectable(Menu* m, int from, int step) {
  int n = int(m->items.size());
  if (n == 0) return -1;
  for (int k = 0; k < n; ++k) {
    // The double modulo keeps the index in range for negative values: with five items, -1 gives 4.
    int i = ((from + step * k) % n + n) % n;
    if (!(m->items[size_t(i)].flags & MF_SEPARATOR)) return i;
  }
  return -1;
}

// Opens the popup of item `index` of level `level` as the next level.
bool openSub(Tracker& t, size_t level, int index, bool selectFirst) {
  Menu* m = menuOfLevel(t.levels[level]);
  if (!m || index < 0 || size_t(index) >= m->items.size()) return false;
  const MenuItem& it = m->items[size_t(index)];
  if (!isPopupItem(it) || (it.flags & (MF_GRAYED | MF_DISABLED))) return false;
  HMENU sub = popupOf(it);
  // The handle and the rectangle are copied now, because the owner may change the item list during
  // WM_INITMENUPOPUP and the reference to the item would no longer hold.
  RECT anchor = it.rect;
  closeFrom(t, level + 1);
  Menu* sm = menuFromHandle(sub);
  if (!sm) return false;
  if (t.notify && IsWindow(t.owner))
    SendMessageA(t.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(sub),
                 MAKELPARAM(index, sm->sysOwner ? 1 : 0));
  // The owner may have destroyed the popup in its handler, so it is looked up again before use.
  if (!gTracker || gTracker != &t || !(sm = menuFromHandle(sub))) return false;
  POINT at;
  if (isBarLevel(t, level)) {
    Wnd* w = W(t.barWnd);
    if (!w) return false;
    RECT wr = windowRectScreen(w);
    at = POINT{wr.left + anchor.left, wr.top + anchor.bottom};
  } else {
    RECT pr;
    GetWindowRect(t.levels[level].wnd, &pr);
    // The popup overlaps its parent by 3 pixels, and starts 3 higher to make up for its own edge,
    // so its first item lines up with the item that opened it.
    at = POINT{pr.right - 3, pr.top + anchor.top - 3};
  }
  // Build the level before its window exists: the window paints from it.
  t.levels.push_back(Level{sub, nullptr, selectFirst ? firstSelectable(sm, 0, 1) : -1});
  // Measured after the owner's handler has run, so items added or renamed there are counted.
  SIZE s = layoutPopup(sm);
  int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
  // A popup that would leave the screen is moved back: on a screen 800 wide, one of 150 at x 700
  // goes to 650. One larger than the screen starts at 0.
  if (at.x + s.cx > sw) at.x = std::max(0, sw - int(s.cx));
  if (at.y + s.cy > sh) at.y = std::max(0, sh - int(s.cy));
  HWND pw = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, at.x, at.y,
                            s.cx, s.cy, t.owner, nullptr, nullptr, nullptr);
  t.levels.back().wnd = pw;
  // The popup is shown without being activated, so the owner's window stays the active one.
  if (pw) ShowWindow(pw, SW_SHOWNOACTIVATE);
  repaintLevel(t, level);
  if (t.levels.back().sel >= 0) sendSelect(t, t.levels.size() - 1, false);
  return pw != nullptr;
}

// Only notes the choice. It is posted after the loop has ended and the popups are gone. The menu's
// sysOwner is kept because it decides between WM_SYSCOMMAND and WM_COMMAND.
void finish(Tracker& t, Menu* from, UINT_PTR id) {
  t.done = true;
  t.chosen = id;
  t.sysTarget = from ? from->sysOwner : nullptr;
}

// Acts on the item at `index` of `level`: opens a popup or chooses a command.
void activate(Tracker& t, size_t level, int index, bool mouse) {
  Menu* m = menuOfLevel(t.levels[level]);
  if (!m || index < 0 || size_t(index) >= m->items.size()) return;
  const MenuItem& it = m->items[size_t(index)];
  if (it.flags & MF_SEPARATOR) return;
  if (isPopupItem(it)) {
    select(t, level, index, mouse);
    // Opened by key, the popup has its first item lit, so the arrows can go on from there; opened
    // by mouse, nothing is lit until the mouse moves in.
    openSub(t, level, index, !mouse);
    return;
  }
  // A mouse click on such an item is ignored and the menu stays open.
  if (it.flags & (MF_GRAYED | MF_DISABLED)) {
    // A greyed command closes the menu without a choice.
    if (!mouse) t.done = true;
    return;
  }
  finish(t, m, it.id);
}

// Which level and item lie under a screen point: level -1 outside.
std::pair<int, int> hit(Tracker& t, POINT pt) {
  // The deepest level is asked first, because a popup lies over the edge of the one that opened
  // it.
  for (size_t i = t.levels.size(); i-- > 0;) {
    Level& l = t.levels[i];
    if (isBarLevel(t, i)) {
      Wnd* w = W(t.barWnd);
      RECT wr = w ? windowRectScreen(w) : RECT{};
      RECT br = menuBarRectInWindow(w);
      OffsetRect(&br, wr.left, wr.top);
      if (w && PtInRect(&br, pt)) return {int(i), menuBarItemAt(w, pt)};
      continue;
    }
    RECT r;
    if (!l.wnd || !GetWindowRect(l.wnd, &r) || !PtInRect(&r, pt)) continue;
    Menu* m = menuOfLevel(l);
    POINT c{pt.x - r.left, pt.y - r.top};
    if (m)
      for (size_t k = 0; k < m->items.size(); ++k)
        if (PtInRect(&m->items[k].rect, c)) return {int(i), int(k)};
    // On the popup's edge there is a level but no item, so a click there does not dismiss the menu
    // as one outside would.
    return {int(i), -1};
  }
  return {-1, -1};
}

void onMouse(Tracker& t, UINT msg, POINT pt) {
  auto [level, index] = hit(t, pt);
  // A double click counts as a press, since it arrives in place of the second button-down message.
  // The right button's release counts only when the caller asked for it with TPM_RIGHTBUTTON.
  bool down = msg == WM_LBUTTONDOWN || msg == WM_NCLBUTTONDOWN || msg == WM_RBUTTONDOWN ||
              msg == WM_NCLBUTTONDBLCLK || msg == WM_LBUTTONDBLCLK;
  bool up = msg == WM_LBUTTONUP || msg == WM_NCLBUTTONUP ||
            (msg == WM_RBUTTONUP && (t.flags & TPM_RIGHTBUTTON));
  if (level < 0) {
    if (down) t.done = true;  // a click elsewhere dismisses the menu
    return;
  }
  size_t L = size_t(level);
  if (isBarLevel(t, L)) {
    if (index < 0) return;
    bool open = t.levels.size() > 1;
    Menu* bar = menuOfLevel(t.levels[0]);
    // Such an item acts on release, and only if the press lit the same item, so sliding off before
    // letting go cancels it.
    if (bar && !isPopupItem(bar->items[size_t(index)])) {
      // A command right on the bar (the maximized child's buttons).
      if (down) {
        closeFrom(t, 1);
        select(t, 0, index, true);
      } else if (up && t.levels[0].sel == index) {
        activate(t, 0, index, true);
      }
      return;
    }
    if (down) {
      if (open && t.levels[0].sel == index) {
        t.done = true;  // a second click on the open item closes the menu
        return;
      }
      closeFrom(t, 1);
      select(t, 0, index, true);
      openSub(t, 0, index, false);
    } else if (!down && !up && open && t.levels[0].sel != index) {
      // With a popup open, moving along the bar switches to the popup of the item under the mouse.
      // With none open, moving changes nothing.
      closeFrom(t, 1);
      select(t, 0, index, true);
      openSub(t, 0, index, false);
    }
    return;
  }
  if (index < 0) return;
  Menu* m = menuOfLevel(t.levels[L]);
  if (!m) return;
  // The release chooses, wherever the press was, so one can press on the bar, drag down and let go
  // on a command.
  if (up) {
    activate(t, L, index, true);
    return;
  }
  // When the item is lit and its popup is open there is nothing to do; otherwise each move over
  // the item would close and open the popup again.
  if (t.levels[L].sel != index || t.levels.size() == L + 1) {
    closeFrom(t, L + 1);
    select(t, L, index, true);
    if (isPopupItem(m->items[size_t(index)])) openSub(t, L, index, false);
  }
}

// Virtual key codes of letters and digits equal their capital ASCII codes. Letters are made small
// to compare with menuMnemonic; other keys give 0 and have no mnemonic.
char charOfKey(WPARAM vk) {
  if (vk >= 'A' && vk <= 'Z') return char(vk - 'A' + 'a');
  if (vk >= '0' && vk <= '9') return char(vk);
  return 0;
}

void onKey(Tracker& t, WPARAM vk) {
  // Keys go to the deepest open level. The loop stops when there are no levels, so this does not
  // run below zero.
  size_t last = t.levels.size() - 1;
  Level& l = t.levels[last];
  Menu* m = menuOfLevel(l);
  if (!m) {
    t.done = true;
    return;
  }
  bool atBar = isBarLevel(t, last);
  switch (vk) {
    case VK_ESCAPE:
      // Escape goes back one level at a time. Under a bar, closing the first popup leaves the bar
      // itself tracked.
      if (last == 0)
        t.done = true;
      else
        closeFrom(t, last);
      return;
    case VK_MENU:
    case VK_F10: t.done = true; return;
    case VK_UP:
    case VK_DOWN:
      if (atBar) {
        if (vk == VK_DOWN) openSub(t, 0, l.sel, true);
        return;
      }
      // With nothing lit, Down starts at the first item and Up at -1, which firstSelectable turns
      // into the last. Separators are skipped in the same direction.
      select(t, last, firstSelectable(m, l.sel < 0 ? (vk == VK_DOWN ? 0 : -1) : l.sel + (vk == VK_DOWN ? 1 : -1),
                                      vk == VK_DOWN ? 1 : -1),
             false);
      return;
    case VK_LEFT:
    case VK_RIGHT: {
      if (!atBar && vk == VK_RIGHT && l.sel >= 0 && isPopupItem(m->items[size_t(l.sel)])) {
        openSub(t, last, l.sel, true);
        return;
      }
      // Left closes a submenu but not the first popup. Under a bar that popup is level 1, so
      // submenus start at 2; without a bar they start at 1.
      if (!atBar && vk == VK_LEFT && last >= (t.barWnd ? 2u : 1u)) {
        closeFrom(t, last);
        return;
      }
      if (!t.barWnd) return;
      Menu* bar = menuOfLevel(t.levels[0]);
      if (!bar) return;
      // Must be read before closeFrom drops the popups. The neighbour's popup then opens only if
      // one was open before.
      bool wasOpen = t.levels.size() > 1;
      int next = firstSelectable(bar, t.levels[0].sel + (vk == VK_RIGHT ? 1 : -1), vk == VK_RIGHT ? 1 : -1);
      closeFrom(t, 1);
      select(t, 0, next, false);
      if (wasOpen) openSub(t, 0, next, true);
      return;
    }
    case VK_RETURN:
    case VK_SPACE:
      if (l.sel >= 0) activate(t, last, l.sel, false);
      return;
  }
  char c = charOfKey(vk);
  if (!c) return;
  std::vector<int> matches;
  for (size_t i = 0; i < m->items.size(); ++i)
    if (menuMnemonic(m->items[i].text) == c) matches.push_back(int(i));
  if (matches.empty()) {
    MessageBeep(0);
    return;
  }
  // A letter that belongs to one item acts at once, as if Enter had been pressed on it.
  if (matches.size() == 1) {
    select(t, last, matches[0], false);
    activate(t, last, matches[0], false);
    return;
  }
  // Several items share the letter: the highlight moves to the next one.
  int next = matches[0];
  // Past the last match the highlight goes back to the first: with matches at 1 and 4, it moves
  // from 1 to 4 and then from 4 to 1.
  for (int i : matches)
    if (i > l.sel) {
      next = i;
      break;
    }
  select(t, last, next, false);
}

// A popup window keeps no data of its own; it finds its level through gTracker by its window
// handle.
LRESULT popupProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint and EndPaint run even when no level is found, because the window would
      // otherwise be asked to paint again and again.
      HDC dc = BeginPaint(hwnd, &ps);
      if (gTracker)
        for (Level& l : gTracker->levels)
          if (l.wnd == hwnd) {
            if (Menu* m = menuOfLevel(l)) drawPopup(m, dc, l.sel);
          }
      EndPaint(hwnd, &ps);
      return 0;
    }
    // Says that the background is done, as drawPopup fills it; erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    // A click on the popup must not take the activation away from the owner.
    case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

void ensurePopupClass() {
  WNDCLASSA wc{};
  // The class is registered on the first use and found here afterwards.
  if (GetClassInfoA(nullptr, kPopupClass, &wc)) return;
  wc.style = CS_SAVEBITS | CS_DBLCLKS;
  wc.lpfnWndProc = popupProc;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.lpszClassName = kPopupClass;
  RegisterClassA(&wc);
}

// The modal loop: keys and mouse go to the menu, the rest is dispatched.
void loop(Tracker& t) {
  PlatformInputLoop takesInput(TRUE);
  MSG m;
  while (!t.done) {
    // A message handled in the last round may have destroyed the owner.
    if (!IsWindow(t.owner) || t.levels.empty()) break;
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      // GetMessageA gives 0 for WM_QUIT. It is posted again so that the outer message loop ends as
      // well.
      PostQuitMessage(int(m.wParam));
      break;
    }
    // A message filter hook sees each message first, and one that it takes does not reach the
    // menu.
    if (CallMsgFilterA(&m, MSGF_MENU)) continue;
    switch (m.message) {
      case WM_KEYDOWN:
      case WM_SYSKEYDOWN: onKey(t, m.wParam); break;
      // The key press has already done the work. Its release and character are dropped, or they
      // would go on to the window that has the focus.
      case WM_KEYUP:
      case WM_SYSKEYUP:
      case WM_CHAR:
      case WM_SYSCHAR: break;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
      case WM_LBUTTONUP:
      case WM_LBUTTONDBLCLK:
      case WM_RBUTTONDOWN:
      case WM_RBUTTONUP:
      case WM_NCMOUSEMOVE:
      case WM_NCLBUTTONDOWN:
      case WM_NCLBUTTONUP:
      // The message's own point is in screen coordinates for client and frame messages alike,
      // which is what hit expects.
      case WM_NCLBUTTONDBLCLK: onMouse(t, m.message, m.pt); break;
      default:
        TranslateMessage(&m);
        DispatchMessageA(&m);
    }
  }
}

// Posts rather than sends, so the command is handled from the queue and not inside trackBar.
void deliver(const Tracker& t) {
  if (!t.chosen) return;
  if (t.sysTarget && IsWindow(t.sysTarget))
    PostMessageA(t.sysTarget, WM_SYSCOMMAND, t.chosen, 0);
  else if (IsWindow(t.owner))
    PostMessageA(t.owner, WM_COMMAND, MAKEWPARAM(LOWORD(t.chosen), 0), 0);
}

// Shows the popup and tracks it; the chosen id (0 none), and in
// *sysTarget the window whose system menu it came from.
UINT_PTR trackPopupAt(HMENU menu, UINT flags, int x, int y, HWND owner, bool* shown,
                      HWND* sysTarget) {
  Menu* m = menuFromHandle(menu);
  *shown = false;
  *sysTarget = nullptr;
  // Only one menu is tracked at a time; a call made while another is open gives 0 and shows
  // nothing.
  if (!m || !IsWindow(owner) || gTracker) return 0;
  LoopScope nested;
  Tracker t;
  t.owner = owner;
  t.flags = flags;
  t.notify = !(flags & TPM_NONOTIFY);
  t.levels.push_back(Level{menu, nullptr, -1});
  gTracker = &t;
  ensurePopupClass();
  if (t.notify) {
    SendMessageA(owner, WM_ENTERMENULOOP, TRUE, 0);
    // Each notification may destroy the owner or the menu, so both are tested again before the
    // next step.
    if (IsWindow(owner)) SendMessageA(owner, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
    if (IsWindow(owner) && (m = menuFromHandle(menu)))
      SendMessageA(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                   MAKELPARAM(0, m->sysOwner ? 1 : 0));
  }
  HWND pw = nullptr;
  if ((m = menuFromHandle(menu)) && IsWindow(owner)) {
    // The size is taken after WM_INITMENUPOPUP, as the owner may have filled the menu there. The
    // alignment flags then move the point: centred on x 100, a popup 60 wide starts at 70.
    SIZE s = layoutPopup(m);
    if (flags & TPM_RIGHTALIGN)
      x -= s.cx;
    else if (flags & TPM_CENTERALIGN)
      x -= s.cx / 2;
    if (flags & TPM_BOTTOMALIGN)
      y -= s.cy;
    else if (flags & TPM_VCENTERALIGN)
      y -= s.cy / 2;
    int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    // The lower limit is applied last, so a popup wider than the screen starts at 0 and not at a
    // negative x.
    x = std::max(0, std::min(x, sw - int(s.cx)));
    y = std::max(0, std::min(y, sh - int(s.cy)));
    pw = CreateWindowExA(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kPopupClass, "", WS_POPUP, x, y, s.cx,
                         s.cy, owner, nullptr, nullptr, nullptr);
  }
  if (pw) {
    t.levels[0].wnd = pw;
    ShowWindow(pw, SW_SHOWNOACTIVATE);
    *shown = true;
    if (GetCapture()) ReleaseCapture();
    loop(t);
  }
  // This runs even if no window could be made. gTracker is cleared before the last notifications,
  // so a handler of these may track a menu of its own.
  closeFrom(t, 0);
  gTracker = nullptr;
  if (t.notify && IsWindow(owner)) {
    SendMessageA(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(owner, WM_EXITMENULOOP, TRUE, 0);
  }
  *sysTarget = t.sysTarget;
  return t.chosen;
}

// Enables the system menu's items for the window's state, as the
// system does before the menu shows.
void prepareSystemMenu(HWND hwnd, HMENU sys) {
  DWORD style = DWORD(GetWindowLongPtrA(hwnd, GWL_STYLE));
  bool zoomed = IsZoomed(hwnd), iconic = IsIconic(hwnd);
  bool sizable = style & WS_THICKFRAME;
  // Close is left out, so a program that has greyed it keeps it that way. A maximized window with
  // both boxes gets Restore and Minimize enabled, and Move, Size and Maximize greyed.
  auto set = [&](UINT id, bool on) { EnableMenuItem(sys, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
  set(SC_RESTORE, zoomed || iconic);
  set(SC_MOVE, !zoomed);
  set(SC_SIZE, sizable && !zoomed && !iconic);
  set(SC_MINIMIZE, (style & WS_MINIMIZEBOX) && !iconic);
  set(SC_MAXIMIZE, (style & WS_MAXIMIZEBOX) && !zoomed);
}

void trackSystemMenu(HWND hwnd) {
  HMENU sys = GetSystemMenu(hwnd, FALSE);
  if (!sys) return;
  prepareSystemMenu(hwnd, sys);
  RECT wr;
  GetWindowRect(hwnd, &wr);
  int frame = GetSystemMetrics(SM_CXFRAME);
  bool shown = false;
  HWND target = nullptr;
  // The menu opens at the left, just under the caption. trackPopupAt hands the id back and posts
  // nothing itself, so this function has to post it.
  UINT_PTR id = trackPopupAt(sys, TPM_RETURNCMD, wr.left + frame,
                             wr.top + frame + GetSystemMetrics(SM_CYCAPTION), hwnd, &shown, &target);
  (void)shown;
  // An item in a popup that is not itself marked as a system menu gives no target; the command
  // then goes to the window.
  if (id && IsWindow(hwnd)) PostMessageA(target ? target : hwnd, WM_SYSCOMMAND, id, 0);
}

// Bar mode on the window; `openIndex` >= 0 opens that item's popup,
// `keyboard` selects the first item of what opens.
void trackBar(HWND hwnd, int openIndex, bool keyboard, bool selectOnly) {
  Wnd* w = W(hwnd);
  Menu* bar = menuBarOf(w);
  if (!bar || gTracker) return;
  LoopScope nested;
  Tracker t;
  t.owner = hwnd;
  t.barWnd = hwnd;
  t.levels.push_back(Level{bar->handle, nullptr, -1});
  gTracker = &t;
  ensurePopupClass();
  SendMessageA(hwnd, WM_ENTERMENULOOP, FALSE, 0);
  if (IsWindow(hwnd)) SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar->handle), 0);
  // The owner's handlers may have destroyed the window or its menu. gTracker has to be cleared on
  // this early way out too.
  if (!IsWindow(hwnd) || !menuFromHandle(t.levels[0].menu)) {
    gTracker = nullptr;
    return;
  }
  if (openIndex >= 0) {
    // With selectOnly the item is lit but its popup stays closed, which is how Alt alone enters
    // the bar.
    select(t, 0, openIndex, !keyboard);
    if (!selectOnly) openSub(t, 0, openIndex, keyboard);
  }
  loop(t);
  // The bar's own level stays, because its handle is needed next to take the highlight off.
  closeFrom(t, 1);
  if (Menu* b = menuFromHandle(t.levels.empty() ? nullptr : t.levels[0].menu)) b->hilite = -1;
  gTracker = nullptr;
  if (IsWindow(hwnd)) {
    DrawMenuBar(hwnd);
    SendMessageA(hwnd, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageA(hwnd, WM_EXITMENULOOP, FALSE, 0);
  }
  // Comes after WM_EXITMENULOOP, so the owner gets the command when the menu is over.
  deliver(t);
}

}  // namespace

// Keys reach the menu in steps: WM_SYSKEYDOWN notes a press of Alt, WM_SYSKEYUP or WM_SYSCHAR
// turns it into SC_KEYMENU for the top-level window, and WM_SYSCOMMAND opens the menu. Returning
// false leaves the message to the caller's further processing.
bool menuDefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  Wnd* w = W(hwnd);
  if (!w) return false;
  *result = 0;
  switch (msg) {
    case WM_NCLBUTTONDOWN:
      if (wParam == HTMENU) {
        POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        int index = menuBarItemAt(w, pt);
        if (index >= 0) trackBar(hwnd, index, false, false);
        // A click on the bar beside its items is taken as well, but opens nothing.
        return true;
      }
      if (wParam == HTSYSMENU) {
        trackSystemMenu(hwnd);
        return true;
      }
      return false;
    case WM_SYSKEYDOWN:
      gAltAlone = wParam == VK_MENU;
      // Bit 29 of lParam says that Alt is held. With Close greyed the key is taken and nothing
      // closes.
      if (wParam == VK_F4 && (lParam & (1 << 29))) {
        if (sysCloseDisabled(hwnd)) return true;
        // Alt+F4 in a child window closes the top-level window it is in.
        if (w->parent) {
          HWND root = GetAncestor(hwnd, GA_ROOT);
          if (root && !sysCloseDisabled(root)) SendMessageA(root, WM_SYSCOMMAND, SC_CLOSE, 0);
          return true;
        }
      }
      return false;
    case WM_KEYDOWN: gAltAlone = false; return false;
    case WM_SYSKEYUP:
      // F10 arrives as a system key and opens the menu without Alt. The command goes to the root
      // window, because a child window has no bar.
      if ((wParam == VK_MENU && gAltAlone) || wParam == VK_F10) {
        gAltAlone = false;
        HWND top = GetAncestor(hwnd, GA_ROOT);
        SendMessageA(top ? top : hwnd, WM_SYSCOMMAND, SC_KEYMENU, 0);
        return true;
      }
      return false;
    case WM_SYSCHAR: {
      gAltAlone = false;
      if (wParam == VK_RETURN || wParam == VK_ESCAPE || wParam == VK_TAB) return false;
      // With no focus every key comes as a system key: only those typed
      // with Alt reach the menus.
      if (!(lParam & (1 << 29))) return true;
      // Alt+'-' opens an MDI child's own system menu; the rest the top window's bar.
      HWND target = GetAncestor(hwnd, GA_ROOT);
      // The walk starts at the window itself and stops at the nearest MDI child; without one the
      // root window gets the key.
      if (wParam == '-')
        for (Wnd* c = w; c; c = c->parent)
          if (c->exStyle & WS_EX_MDICHILD) {
            target = c->handle;
            break;
          }
      SendMessageA(target ? target : hwnd, WM_SYSCOMMAND, SC_KEYMENU, LPARAM(wParam));
      return true;
    }
    case WM_SYSCOMMAND:
      // The low four bits of a system command are not part of its id: 0xF063 counts as 0xF060,
      // SC_CLOSE.
      switch (wParam & 0xFFF0) {
        // Takes the command, and so drops it, only when Close is greyed.
        case SC_CLOSE: return sysCloseDisabled(hwnd);
        case SC_KEYMENU: {
          if (gTracker) return true;
          // The character typed with Alt, or 0 for Alt or F10 alone.
          char c = char(lParam & 0xFF);
          if (c == ' ' || (c == '-' && (w->exStyle & WS_EX_MDICHILD))) {
            trackSystemMenu(hwnd);
            return true;
          }
          Menu* bar = menuBarOf(w);
          if (!bar) {
            // Without a bar, Alt alone opens the system menu if the window has one; any other
            // letter is taken without effect.
            if (c == 0 && (w->style & WS_SYSMENU)) trackSystemMenu(hwnd);
            return true;
          }
          if (c == 0) {
            trackBar(hwnd, firstSelectable(bar, 0, 1), true, true);
            return true;
          }
          // Made small to match menuMnemonic, by code page 1252, so accented letters work too.
          char lower = char(charLower1252(static_cast<unsigned char>(c)));
          for (size_t i = 0; i < bar->items.size(); ++i)
            if (menuMnemonic(bar->items[i].text) == lower) {
              // The first item with the letter ends the search, even a greyed command, for which
              // nothing happens.
              if (isPopupItem(bar->items[i])) {
                trackBar(hwnd, int(i), true, false);
              } else if (!(bar->items[i].flags & (MF_GRAYED | MF_DISABLED))) {
                SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(bar->handle), 0);
                if (IsWindow(hwnd)) PostMessageA(hwnd, WM_COMMAND, LOWORD(bar->items[i].id), 0);
              }
              return true;
            }
          MessageBeep(0);
          return true;
        }
        case 0xF090:  // SC_MOUSEMENU
          trackBar(hwnd, -1, false, false);
          return true;
      }
      return false;
    case WM_CANCELMODE:
      // Only raises the flag; the tracking function closes the popups when its loop sees it.
      if (gTracker) gTracker->done = true;
      return false;
  }
  return false;
}

void keyTakenForAltMenu(WPARAM vk) {
  // Alt+Down in a drop-down list, Alt+F4: a control may take the key without
  // passing it on, and the Alt released after it must not open the menu.
  if (vk != VK_MENU && vk != VK_LMENU && vk != VK_RMENU) gAltAlone = false;
}

}  // namespace tmui

using namespace tmui;

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
  if (!IsMenu(menu) || !IsWindow(owner)) return FALSE;
  bool shown = false;
  HWND sysOwner = nullptr;
  UINT_PTR id = trackPopupAt(menu, flags, x, y, owner, &shown, &sysOwner);
  // The caller gets the id and nothing is posted; 0 stands both for no choice and for a menu that
  // could not be shown.
  if (flags & TPM_RETURNCMD) return BOOL(id);
  if (id) {
    // Items of a system menu come back as system commands.
    if (sysOwner && IsWindow(sysOwner))
      PostMessageA(sysOwner, WM_SYSCOMMAND, id, 0);
    else if (IsWindow(owner))
      PostMessageA(owner, WM_COMMAND, MAKEWPARAM(LOWORD(id), 0), 0);
  }
  // True also when the menu was shown and then dismissed without a choice.
  return shown;
}

// Asks the loop to stop and returns at once, so the popups are still open when it comes back.
// Gives FALSE when no menu is tracked.
BOOL EndMenu() {
  if (!gTracker) return FALSE;
  gTracker->done = true;
  return TRUE;
}
