// The MDI client window and the default procedures of MDI frames and
// children.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/base/text1252.h"
#include "platform/ui/mdi.h"
#include "platform/ui/commdlg_impl.h"
#include "platform/ui/ctl_impl.h"
#include "platform/ui/menu_impl.h"

namespace tmui {

namespace {

// Runs the MDICLIENT window: it keeps the document windows, one of them active, and mirrors them
// in the frame's title, menu bar and window menu. A client owns one MdiState, made in WM_CREATE,
// held in the window's extra bytes and freed in WM_NCDESTROY; the default procedures of frame and
// children find it through stateOf. Requests reach clientProc as WM_MDI messages, and switching to
// another child goes through activate, which then rebuilds bar, title and list. Sent messages can
// run program code that destroys windows, so handles are tested again after many such calls.
struct MdiState {
  HWND client = nullptr;
  HWND frame = nullptr;
  HMENU windowMenu = nullptr;
  UINT idFirst = 0;
  std::vector<HWND> kids;  // in creation order: their ids and list entries follow it
  HWND active = nullptr;
  bool maximized = false;  // the active child fills the client
  HMENU decorated = nullptr;  // the frame menu that carries the child's system menu
  std::string frameTitle;     // the frame's own title, without the child's
  // Steps taken so far by default-placed children; createChild starts again at 0 when the offset
  // grows too large.
  int cascadeNext = 0;
};

// The class is checked before the extra bytes are read, because another class would keep other
// data there. A longer name is cut to 15 characters and so still differs from MDICLIENT.
MdiState* stateOf(HWND client) {
  if (!IsWindow(client)) return nullptr;
  char cls[16];
  GetClassNameA(client, cls, sizeof cls);
  if (compareNoCase1252(cls, MDICLIENT_CLASS) != 0) return nullptr;
  return reinterpret_cast<MdiState*>(GetWindowLongPtrA(client, 0));
}

MdiState* stateOfChild(HWND child) { return stateOf(GetParent(child)); }

std::string textOf(HWND h) {
  // Titles longer than 511 characters are cut.
  char buf[512];
  int n = GetWindowTextA(h, buf, sizeof buf);
  return std::string(buf, size_t(std::max(n, 0)));
}

void setFrameTitle(MdiState* st) {
  // Built from frameTitle, not from the text now shown, so child titles cannot pile up. "Editor"
  // with "a.txt" maximized shows "Editor - [a.txt]".
  std::string t = st->frameTitle;
  if (st->maximized && st->active) {
    std::string c = textOf(st->active);
    if (!c.empty()) t += " - [" + c + "]";
  }
  // Straight to the default procedure: the frame's own WM_SETTEXT would
  // take this for a new title of its own.
  DefWindowProcA(st->frame, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str()));
}

// The maximized child's system menu first in the frame's bar, its restore
// and close buttons at the right end.
void undecorate(MdiState* st) {
  HMENU m = st->decorated;
  st->decorated = nullptr;
  // The menu may have been destroyed since it was decorated, so the handle is tested before use.
  if (!IsMenu(m)) return;
  Menu* bar = menuFromHandle(m);
  // Going backwards keeps the remaining indexes right as items are removed.
  for (size_t i = bar->items.size(); i-- > 0;) {
    MenuItem& it = bar->items[i];
    bool sysPopup = isPopupItem(it) && (it.flags & MF_BITMAP) && it.bitmap == HBMMENU_SYSTEM;
    bool button = !isPopupItem(it) && (it.flags & MF_BITMAP) &&
                  (it.bitmap == HBMMENU_MBAR_RESTORE || it.bitmap == HBMMENU_MBAR_CLOSE ||
                   it.bitmap == HBMMENU_MBAR_MINIMIZE);
    // RemoveMenu only detaches the popup; DeleteMenu would destroy the child's system menu with
    // it.
    if (sysPopup || button) RemoveMenu(m, UINT(i), MF_BYPOSITION);
  }
}

void decorate(MdiState* st) {
  // Starting from a bare bar makes repeated calls harmless: the buttons are not added twice. With
  // no maximized child this removal is the whole effect.
  undecorate(st);
  HMENU m = GetMenu(st->frame);
  if (!st->maximized || !st->active || !IsMenu(m)) return;
  HMENU sys = GetSystemMenu(st->active, FALSE);
  InsertMenuA(m, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, reinterpret_cast<UINT_PTR>(sys),
              reinterpret_cast<LPCSTR>(HBMMENU_SYSTEM));
  // The buttons carry SC_ ids, which DefFrameProcA sends on to the active child as WM_SYSCOMMAND.
  AppendMenuA(m, MF_BITMAP | MF_RIGHTJUSTIFY, SC_MINIMIZE, reinterpret_cast<LPCSTR>(HBMMENU_MBAR_MINIMIZE));
  AppendMenuA(m, MF_BITMAP, SC_RESTORE, reinterpret_cast<LPCSTR>(HBMMENU_MBAR_RESTORE));
  AppendMenuA(m, MF_BITMAP, SC_CLOSE, reinterpret_cast<LPCSTR>(HBMMENU_MBAR_CLOSE));
  st->decorated = m;
}

// The list of children at the end of the window menu, after a separator
// of its own (marked by an id no command uses). Past nine children the
// rest are offered by "More Windows...".
const UINT kListSeparator = 0x7FFF;
const size_t kListedWindows = 9;
// The last id of the list's range: no child has it while fewer than 255 live.
UINT moreWindowsId(const MdiState* st) { return st->idFirst + 0xFF; }

void clearList(MdiState* st) {
  Menu* m = menuFromHandle(st->windowMenu);
  if (!m) return;
  for (size_t i = m->items.size(); i-- > 0;) {
    MenuItem& it = m->items[i];
    // A plain item with an id in the list's range is removed, whoever added it. With idFirst 5000
    // that is 5000 to 5255, so the program's own commands in this menu must stay outside.
    bool listItem = !isPopupItem(it) && !(it.flags & MF_SEPARATOR) && it.id >= st->idFirst &&
                    it.id < st->idFirst + 0x100;
    bool listSep = (it.flags & MF_SEPARATOR) && it.id == kListSeparator;
    if (listItem || listSep) m->items.erase(m->items.begin() + long(i));
  }
}

void refreshList(MdiState* st) {
  clearList(st);
  Menu* m = menuFromHandle(st->windowMenu);
  if (!m) return;
  std::vector<HWND> shown;
  for (HWND k : st->kids)
    if (IsWindowVisible(k)) shown.push_back(k);
  if (shown.empty()) return;
  AppendMenuA(st->windowMenu, MF_SEPARATOR, 0, nullptr);
  // The mark is written after the append, so clearList can tell this separator from the program's
  // own.
  m->items.back().id = kListSeparator;
  const bool more = shown.size() > kListedWindows;
  if (more) {
    shown.resize(kListedWindows);
    // The active child is always among those listed: in the last place
    // when it comes later.
    if (st->active && std::find(shown.begin(), shown.end(), st->active) == shown.end() &&
        IsWindowVisible(st->active))
      shown.back() = st->active;
  }
  for (size_t i = 0; i < shown.size(); ++i) {
    std::string t = "&" + std::to_string(i + 1) + " " + textOf(shown[i]);
    // The id follows the place in kids, not the place on show, because DefFrameProcA turns it back
    // into an index there. If kids[0] is hidden, the entry "&1" carries idFirst + 1.
    UINT id = st->idFirst + UINT(std::find(st->kids.begin(), st->kids.end(), shown[i]) - st->kids.begin());
    AppendMenuA(st->windowMenu, MF_STRING | (shown[i] == st->active ? MF_CHECKED : 0), id, t.c_str());
  }
  if (more) AppendMenuA(st->windowMenu, MF_STRING, moreWindowsId(st), "&More Windows...");
}

void activate(MdiState* st, HWND child);

// "More Windows...": every child by its title in a list; OK (or a double
// click) activates the one chosen.
constexpr int kPickList = 0x100;

INT_PTR CALLBACK pickProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG: {
      auto* st = reinterpret_cast<MdiState*>(lParam);
      SetWindowLongPtrA(h, DWLP_USER, lParam);
      HWND list = GetDlgItem(h, kPickList);
      for (size_t i = 0; i < st->kids.size(); ++i) {
        if (!IsWindowVisible(st->kids[i])) continue;
        LRESULT at = SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(textOf(st->kids[i]).c_str()));
        // The list box sorts, so a row number says nothing about the place in kids; the index is
        // kept as item data and moves with its row.
        SendMessageA(list, LB_SETITEMDATA, WPARAM(at), LPARAM(i));
        if (st->kids[i] == st->active) SendMessageA(list, LB_SETCURSEL, WPARAM(at), 0);
      }
      // When the active child is hidden no row has been selected; the first one is taken so that
      // OK has a choice.
      if (SendMessageA(list, LB_GETCURSEL, 0, 0) < 0) SendMessageA(list, LB_SETCURSEL, 0, 0);
      SetFocus(list);
      // FALSE tells the dialog manager that the focus has already been set here.
      return FALSE;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == kPickList && HIWORD(wParam) == LBN_DBLCLK) {
        // Posting lets the list box finish its own mouse handling before the dialog ends, and
        // reuses the OK path below.
        PostMessageA(h, WM_COMMAND, IDOK, 0);
        return TRUE;
      }
      if (LOWORD(wParam) == IDOK) {
        HWND list = GetDlgItem(h, kPickList);
        LRESULT at = SendMessageA(list, LB_GETCURSEL, 0, 0);
        EndDialog(h, at < 0 ? -1 : SendMessageA(list, LB_GETITEMDATA, WPARAM(at), 0));
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(h, -1);
        return TRUE;
      }
      break;
  }
  return FALSE;
}

void pickWindow(MdiState* st) {
  static tmcd::Form form;
  static const DLGTABLE table = [] {
    form.add("Static", "&Select Window:", -1, 6, 6, 140, 8, SS_LEFT);
    form.add("ListBox", "", kPickList, 6, 16, 140, 84,
             LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_GROUP);
    form.add("Button", "OK", IDOK, 152, 16, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP);
    form.add("Button", "Cancel", IDCANCEL, 152, 34, 50, 14, BS_PUSHBUTTON | WS_TABSTOP);
    return form.table("Select Window", "Select Window", 208, 106);
  }();
  HWND top = GetAncestor(st->frame, GA_ROOT);
  HWND client = st->client;
  // The dialog answers with an index into kids as they stood when its list was filled. If kids[0]
  // closes meanwhile, index 2 still names the same window in this copy, but another one in
  // st->kids.
  const std::vector<HWND> kids = st->kids;
  HWND dialog = makeDialogFromTable(nullptr, &table, top, pickProc, reinterpret_cast<LPARAM>(st));
  if (!dialog) return;
  PlatformModalRequest req{kModalDialog, "Select Window", 0, top, dialog, table.caption, "", 0, nullptr, 0};
  INT_PTR chosen = runModalDialog(dialog, top, req, nullptr, nullptr, false);
  // Children may have come and gone while the list was open.
  if (chosen < 0 || size_t(chosen) >= kids.size() || !(st = stateOf(client))) return;
  HWND child = kids[size_t(chosen)];
  // The handle from the copy must still belong to a child, or activate would take on a window that
  // has gone.
  if (std::find(st->kids.begin(), st->kids.end(), child) == st->kids.end()) return;
  if (IsIconic(child)) ShowWindow(child, SW_RESTORE);
  activate(st, child);
}

// Keeps a child's id at idFirst plus its index. When the second of three children goes, the third
// drops from idFirst + 2 to idFirst + 1, so the menu list must be rebuilt afterwards.
void renumber(MdiState* st) {
  for (size_t i = 0; i < st->kids.size(); ++i) SetWindowLongPtrA(st->kids[i], GWL_ID, LONG_PTR(st->idFirst + i));
}

// The child must already be the active one: decorate and setFrameTitle take the system menu and
// title from st->active.
void maximize(MdiState* st, HWND child, bool on) {
  if (on) {
    ShowWindow(child, SW_SHOWMAXIMIZED);
    st->maximized = true;
  } else {
    ShowWindow(child, SW_RESTORE);
    st->maximized = false;
  }
  decorate(st);
  setFrameTitle(st);
  DrawMenuBar(st->frame);
}

void activate(MdiState* st, HWND child) {
  if (child == st->active) return;
  HWND old = st->active;
  bool wasMax = st->maximized && old;
  // The maximized state passes from the old child to the new. The old one is restored first, so
  // the bar and the flag do not describe it while its successor takes over.
  if (wasMax) {
    undecorate(st);
    st->maximized = false;
    ShowWindow(old, SW_RESTORE);
  }
  // Set before the messages go out. SetFocus below brings the child's WM_SETFOCUS back to
  // DefMDIChildProcA, which would call activate again if it did not find the child active already.
  st->active = child;
  if (old && IsWindow(old)) {
    SendMessageA(old, WM_NCACTIVATE, FALSE, 0);
    // Both windows get the same pair, the one losing activation in wParam and the one gaining it
    // in lParam, so a child compares its own handle to learn which it is.
    SendMessageA(old, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
  }
  if (child && IsWindow(child)) {
    SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageA(child, WM_NCACTIVATE, GetActiveWindow() == GetAncestor(st->frame, GA_ROOT), 0);
    SendMessageA(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(old), reinterpret_cast<LPARAM>(child));
    // The handlers just run may have destroyed the child, hence another test.
    if (wasMax && IsWindow(child)) {
      ShowWindow(child, SW_SHOWMAXIMIZED);
      st->maximized = true;
    }
    HWND top = GetAncestor(st->frame, GA_ROOT);
    // Focus moves only when the frame's top-level window is the active one, so a switch in the
    // background does not pull the keyboard away.
    if (IsWindow(child) && GetActiveWindow() == top && !IsIconic(child)) SetFocus(child);
  }
  decorate(st);
  setFrameTitle(st);
  refreshList(st);
  DrawMenuBar(st->frame);
}

// The children in z-order, front first.
std::vector<HWND> zOrder(MdiState* st) {
  std::vector<HWND> out;
  // Hidden children and windows not in kids are skipped, so the result can be shorter than kids,
  // or empty.
  for (HWND c = GetWindow(st->client, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (std::find(st->kids.begin(), st->kids.end(), c) != st->kids.end() && IsWindowVisible(c))
      out.push_back(c);
  return out;
}

// Can run twice for one child, from WM_MDIDESTROY and again from WM_PARENTNOTIFY; the second call
// finds nothing and returns. It chooses no successor: a caller that wants one activates it
// beforehand.
void forget(MdiState* st, HWND child) {
  auto it = std::find(st->kids.begin(), st->kids.end(), child);
  if (it == st->kids.end()) return;
  st->kids.erase(it);
  if (st->active == child) {
    st->active = nullptr;
    st->maximized = false;
    undecorate(st);
    setFrameTitle(st);
  }
  // Ids must be corrected before refreshList, which derives its entries from the same order.
  renumber(st);
  refreshList(st);
  DrawMenuBar(st->frame);
}

// One caption and one frame edge, so a cascaded window leaves the title of the one behind it in
// view.
int offsetStep() { return GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME); }

LRESULT arrange(MdiState* st, UINT msg, WPARAM how) {
  // A maximized child would keep covering the others, and the bar would still show its buttons, so
  // it is restored first.
  if (st->maximized && st->active) maximize(st, st->active, false);
  std::vector<HWND> order = zOrder(st);
  std::vector<HWND> kids;
  for (HWND c : order)
    if (!IsIconic(c) && !((how & MDITILE_SKIPDISABLED) && !IsWindowEnabled(c))) kids.push_back(c);
  if (kids.empty()) return FALSE;
  RECT cr;
  GetClientRect(st->client, &cr);
  int w = cr.right, h = cr.bottom, n = int(kids.size());
  if (msg == WM_MDICASCADE) {
    int step = offsetStep();
    int cw = std::max(w * 3 / 4, 100), ch = std::max(h * 3 / 4, 60);
    // The front window ends up last, at the bottom right of the stack.
    for (int i = 0; i < n; ++i) {
      // kids runs front to back, so this counts from the back: of three windows the rearmost sits
      // at 0 and the front one at twice the step.
      HWND c = kids[size_t(n - 1 - i)];
      SetWindowPos(c, nullptr, i * step, i * step, cw, ch, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    return TRUE;
  }
  // Vertical tiling has the value 0, so it is the default. A line below is then a column; with
  // MDITILE_HORIZONTAL it is a row.
  bool side = !(how & MDITILE_HORIZONTAL);
  int lines = int(std::ceil(std::sqrt(double(n))));
  int placed = 0;
  for (int l = 0; l < lines; ++l) {
    // Windows left over lines left, rounded down, so later lines take the surplus: five windows in
    // three lines go 1, 2, 2. There are at least as many windows as lines, so this is not 0.
    int inLine = (n - placed) / (lines - l);
    for (int k = 0; k < inLine; ++k, ++placed) {
      HWND c = kids[size_t(placed)];
      if (side) {
        // Both edges are computed from the full width, so neighbours share one and rounding leaves
        // no gap: width 100 in three columns gives edges 0, 33, 66 and 100.
        int x0 = w * l / lines, x1 = w * (l + 1) / lines;
        int y0 = h * k / inLine, y1 = h * (k + 1) / inLine;
        SetWindowPos(c, nullptr, x0, y0, x1 - x0, y1 - y0, SWP_NOZORDER | SWP_NOACTIVATE);
      } else {
        int y0 = h * l / lines, y1 = h * (l + 1) / lines;
        int x0 = w * k / inLine, x1 = w * (k + 1) / inLine;
        SetWindowPos(c, nullptr, x0, y0, x1 - x0, y1 - y0, SWP_NOZORDER | SWP_NOACTIVATE);
      }
    }
  }
  return TRUE;
}

HWND createChild(MdiState* st, MDICREATESTRUCTA* mcs) {
  if (!mcs) return nullptr;
  DWORD style = mcs->style;
  if (!(GetWindowLongPtrA(st->client, GWL_STYLE) & MDIS_ALLCHILDSTYLES))
    style |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  // WS_VISIBLE is taken off so that the child first appears through ShowWindow below, when it is
  // already in kids.
  style = (style & ~(WS_POPUP | WS_VISIBLE)) | WS_CHILD | WS_CLIPSIBLINGS;
  // A new child also starts maximized when the present one is. The style bit is removed for
  // creation, and the state is applied once the child is active.
  bool wantMax = (style & WS_MAXIMIZE) || st->maximized;
  style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
  RECT cr;
  GetClientRect(st->client, &cr);
  int x = mcs->x, y = mcs->y, cx = mcs->cx, cy = mcs->cy;
  if (x == CW_USEDEFAULT) {
    int step = offsetStep();
    // The offset wraps before passing half the client's height. With a step of 23 and a height of
    // 200 the offsets run 0, 23, 46, 69, then 0 again. A default x also replaces the y that was
    // asked for.
    if ((st->cascadeNext + 1) * step > cr.bottom / 2) st->cascadeNext = 0;
    x = y = st->cascadeNext++ * step;
  }
  if (cx == CW_USEDEFAULT) cx = std::max(int(cr.right) * 3 / 4, 100);
  if (cy == CW_USEDEFAULT) cy = std::max(int(cr.bottom) * 3 / 4, 60);
  UINT id = st->idFirst + UINT(st->kids.size());
  HWND h = CreateWindowExA(WS_EX_MDICHILD, mcs->szClass, mcs->szTitle, style, x, y, cx, cy,
                           st->client, reinterpret_cast<HMENU>(uintptr_t(id)),
                           static_cast<HINSTANCE>(mcs->hOwner), mcs);
  if (!h) return nullptr;
  st->kids.push_back(h);
  ShowWindow(h, SW_SHOWNOACTIVATE);
  activate(st, h);
  // If the previous child was maximized, activate has already passed that on and this is skipped.
  if (wantMax && IsWindow(h) && !st->maximized) maximize(st, h, true);
  refreshList(st);
  // Showing and activating run the program's handlers, which may have closed the child already;
  // the caller then gets null.
  return IsWindow(h) ? h : nullptr;
}

LRESULT clientProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  MdiState* st = reinterpret_cast<MdiState*>(GetWindowLongPtrA(hwnd, 0));
  switch (msg) {
    case WM_CREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      st = new MdiState;
      st->client = hwnd;
      st->frame = GetParent(hwnd);
      if (cs && cs->lpCreateParams) {
        auto* ccs = static_cast<CLIENTCREATESTRUCT*>(cs->lpCreateParams);
        st->windowMenu = ccs->hWindowMenu;
        st->idFirst = ccs->idFirstChild;
      }
      st->frameTitle = textOf(st->frame);
      SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(st));
      return 0;
    }
    case WM_NCDESTROY:
      // Cleared before the delete, so that stateOf gives null from here on instead of a freed
      // pointer.
      SetWindowLongPtrA(hwnd, 0, 0);
      delete st;
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  // Messages that arrive before WM_CREATE or after WM_NCDESTROY find no state.
  if (!st) return DefWindowProcA(hwnd, msg, wParam, lParam);
  switch (msg) {
    case WM_MDICREATE: return reinterpret_cast<LRESULT>(createChild(st, reinterpret_cast<MDICREATESTRUCTA*>(lParam)));
    case WM_MDIDESTROY: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (std::find(st->kids.begin(), st->kids.end(), child) == st->kids.end()) return 0;
      if (child == st->active) {
        // The successor is activated while the child still exists, so the child hears of losing
        // activation and a maximized state is passed on.
        std::vector<HWND> order = zOrder(st);
        HWND next = nullptr;
        for (HWND c : order)
          if (c != child) {
            next = c;
            break;
          }
        if (next) {
          activate(st, next);
        } else {
          // With no other visible child, the last one is told that nothing takes over: lParam is
          // 0.
          SendMessageA(child, WM_MDIACTIVATE, reinterpret_cast<WPARAM>(child), 0);
        }
      }
      // Taken out of kids before its destruction, so menus rebuilt meanwhile do not list a dying
      // window.
      forget(st, child);
      DestroyWindow(child);
      return 0;
    }
    case WM_MDIACTIVATE: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (std::find(st->kids.begin(), st->kids.end(), child) != st->kids.end()) activate(st, child);
      return 0;
    }
    case WM_MDIGETACTIVE:
      if (lParam) *reinterpret_cast<BOOL*>(lParam) = st->maximized && st->active;
      return reinterpret_cast<LRESULT>(st->active);
    case WM_MDIMAXIMIZE: {
      HWND child = reinterpret_cast<HWND>(wParam);
      if (std::find(st->kids.begin(), st->kids.end(), child) == st->kids.end()) return 0;
      if (child != st->active) activate(st, child);
      maximize(st, child, true);
      return 0;
    }
    case WM_MDIRESTORE: {
      HWND child = reinterpret_cast<HWND>(wParam);
      // The maximized child goes through maximize so that the frame's bar and title are cleared as
      // well.
      if (child == st->active && st->maximized)
        maximize(st, child, false);
      else if (IsWindow(child))
        ShowWindow(child, SW_RESTORE);
      return 0;
    }
    case WM_MDINEXT: {
      std::vector<HWND> order = zOrder(st);
      if (order.size() < 2) return 0;
      // Read before activate changes st->active.
      HWND from = wParam ? reinterpret_cast<HWND>(wParam) : st->active;
      // From the order A B C with A active, a nonzero lParam brings up C, giving C A B. Zero
      // brings up B and sends A to the bottom, giving B C A, so repeated calls reach every visible
      // child.
      if (lParam) {
        activate(st, order.back());
      } else {
        activate(st, order[1]);
        if (IsWindow(from)) SetWindowPos(from, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
      }
      return 0;
    }
    case WM_MDICASCADE:
    case WM_MDITILE: return arrange(st, msg, wParam);
    case WM_MDIICONARRANGE: return LRESULT(arrangeIcons(hwnd));
    case WM_MDISETMENU: {
      HMENU old = GetMenu(st->frame);
      HMENU frameMenu = reinterpret_cast<HMENU>(wParam);
      HMENU windowMenu = reinterpret_cast<HMENU>(lParam);
      // Done before the swap; otherwise the old frame menu would keep the child's system menu and
      // buttons.
      undecorate(st);
      if (windowMenu && windowMenu != st->windowMenu) {
        clearList(st);  // the list leaves the old window menu
        st->windowMenu = windowMenu;
      }
      if (frameMenu && frameMenu != old) SetMenu(st->frame, frameMenu);
      decorate(st);
      refreshList(st);
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_MDIREFRESHMENU:
      refreshList(st);
      return reinterpret_cast<LRESULT>(GetMenu(st->frame));
    case WM_PARENTNOTIFY:
      // Catches children destroyed without WM_MDIDESTROY.
      if (LOWORD(wParam) == WM_DESTROY) forget(st, reinterpret_cast<HWND>(lParam));
      return 0;
    case WM_SIZE:
      if (st->maximized && st->active) {
        // The maximized child follows the client's size, its frame still outside.
        RECT wr, cr;
        GetWindowRect(st->active, &wr);
        GetClientRect(st->active, &cr);
        POINT o{0, 0};
        ClientToScreen(st->active, &o);
        // l, t, r and b are the frame's thickness on the four sides. With 4, 23, 4 and 4 and a
        // client of 800 by 600, the child goes to (-4, -23) at 808 by 627, so its own client area
        // fills the 800 by 600.
        int l = o.x - wr.left, t = o.y - wr.top;
        int r = (wr.right - wr.left) - l - cr.right, b = (wr.bottom - wr.top) - t - cr.bottom;
        SetWindowPos(st->active, nullptr, -l, -t, LOWORD(lParam) + l + r, HIWORD(lParam) + t + b,
                     SWP_NOZORDER | SWP_NOACTIVATE);
      }
      return DefWindowProcA(hwnd, msg, wParam, lParam);
  }
  return DefWindowProcA(hwnd, msg, wParam, lParam);
}

}  // namespace

}  // namespace tmui

using namespace tmui;

void platformRegisterMdiClient() {
  WNDCLASSA wc{};
  if (GetClassInfoA(nullptr, MDICLIENT_CLASS, &wc)) return;
  wc.style = 0;
  wc.lpfnWndProc = clientProc;
  // Room for the MdiState pointer that clientProc stores at offset 0.
  wc.cbWndExtra = int(sizeof(void*));
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = GetSysColorBrush(COLOR_APPWORKSPACE);
  wc.lpszClassName = MDICLIENT_CLASS;
  RegisterClassA(&wc);
  // A class of the system: it stays when a test resets the window manager.
  for (auto& c : ui().classes)
    if (c->name == MDICLIENT_CLASS) c->system = true;
}

LRESULT DefFrameProcA(HWND frame, HWND client, UINT msg, WPARAM wParam, LPARAM lParam) {
  MdiState* st = stateOf(client);
  if (st) {
    switch (msg) {
      case WM_COMMAND: {
        UINT id = LOWORD(wParam);
        // A zero lParam means a menu or accelerator; a control's notification carries its window
        // there and is left to the default.
        if (id == moreWindowsId(st) && lParam == 0 && st->kids.size() > kListedWindows) {
          pickWindow(st);
          return 0;
        }
        if (id >= st->idFirst && id < st->idFirst + st->kids.size() && lParam == 0) {
          // The id is an index in disguise: with idFirst 5000, command 5002 is kids[2].
          HWND child = st->kids[id - st->idFirst];
          if (IsIconic(child)) ShowWindow(child, SW_RESTORE);
          activate(st, child);
          return 0;
        }
        // These are the SC_ commands of the buttons that decorate puts in the bar.
        if (id >= 0xF000 && st->active) return SendMessageA(st->active, WM_SYSCOMMAND, id, 0);
        break;
      }
      case WM_SETFOCUS:
        if (st->active && IsWindow(st->active) && !IsIconic(st->active)) {
          // The focus is passed on so that keys reach the document instead of the frame.
          SetFocus(st->active);
          return 0;
        }
        break;
      case WM_SIZE:
        // The client takes the whole frame. A frame that keeps room for its own bars must not pass
        // WM_SIZE here, or the client would cover them.
        MoveWindow(client, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
        break;
      case WM_SETTEXT:
        st->frameTitle = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        setFrameTitle(st);
        return TRUE;
      case WM_NCACTIVATE:
        // The active child's caption is drawn active only while its frame is.
        if (st->active && IsWindow(st->active)) SendMessageA(st->active, WM_NCACTIVATE, wParam, 0);
        break;
    }
  }
  return DefWindowProcA(frame, msg, wParam, lParam);
}

LRESULT DefMDIChildProcA(HWND child, UINT msg, WPARAM wParam, LPARAM lParam) {
  MdiState* st = stateOfChild(child);
  if (st) {
    switch (msg) {
      case WM_SYSCOMMAND:
        // Windows uses the low four bits of a system command itself, so they are masked off:
        // 0xF012 counts as 0xF010.
        switch (wParam & 0xFFF0) {
          case SC_MAXIMIZE: SendMessageA(st->client, WM_MDIMAXIMIZE, reinterpret_cast<WPARAM>(child), 0); return 0;
          case SC_RESTORE: SendMessageA(st->client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(child), 0); return 0;
          case SC_NEXTWINDOW: SendMessageA(st->client, WM_MDINEXT, 0, lParam); return 0;
          case SC_MINIMIZE: {
            // The frame's bar gives back the buttons of a maximized child.
            if (st->maximized && st->active == child) {
              undecorate(st);
              st->maximized = false;
              setFrameTitle(st);
              DrawMenuBar(st->frame);
            }
            ShowWindow(child, SW_MINIMIZE);
            // The frontmost visible child that is not minimized takes over; if there is none, the
            // minimized one stays active.
            if (st->active == child) {
              for (HWND k : zOrder(st))
                if (k != child && IsWindowVisible(k) && !IsIconic(k)) {
                  activate(st, k);
                  break;
                }
              // Focus inside the minimized child would sit on a control that can no longer be
              // seen, so the child itself takes it.
              if (st->active == child && GetFocus() && IsChild(child, GetFocus())) SetFocus(child);
            }
            return 0;
          }
        }
        break;
      // Closing through the client lets it choose a successor and update the list before the
      // window goes.
      case WM_CLOSE: SendMessageA(st->client, WM_MDIDESTROY, reinterpret_cast<WPARAM>(child), 0); return 0;
      case WM_MOUSEACTIVATE:
      case WM_CHILDACTIVATE:
        if (st->active != child) activate(st, child);
        return msg == WM_MOUSEACTIVATE ? MA_ACTIVATE : 0;
      case WM_SETFOCUS:
        if (st->active != child) activate(st, child);
        break;
      case WM_SETTEXT: {
        // The new text must be stored first, because setFrameTitle and refreshList read it back
        // from the window.
        LRESULT r = DefWindowProcA(child, msg, wParam, lParam);
        if (st->maximized && st->active == child) setFrameTitle(st);
        refreshList(st);
        return r;
      }
    }
  }
  return DefWindowProcA(child, msg, wParam, lParam);
}

BOOL TranslateMDISysAccel(HWND client, LPMSG msg) {
  MdiState* st = stateOf(client);
  if (!st || !msg || !st->active) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return FALSE;
  // A result of zero or more means Ctrl is up. FALSE leaves the message to the caller's normal
  // handling; TRUE means it has been used up.
  if (GetKeyState(VK_CONTROL) >= 0) return FALSE;
  if (msg->wParam == VK_F4) {
    // Sent as a system command, so the child's own procedure sees the request first and can refuse
    // it.
    SendMessageA(st->active, WM_SYSCOMMAND, SC_CLOSE, 0);
    return TRUE;
  }
  if (msg->wParam == VK_F6 || msg->wParam == VK_TAB) {
    // With Shift the lParam is 1, which WM_MDINEXT takes as a step to the rearmost child.
    SendMessageA(st->active, WM_SYSCOMMAND, SC_NEXTWINDOW, GetKeyState(VK_SHIFT) < 0 ? 1 : 0);
    return TRUE;
  }
  return FALSE;
}
