// Menus as data: handles, items, states, menu resources, system menus and
// accelerator tables. Drawing is in menu_draw.cpp, tracking in menu_track.cpp.
#include <algorithm>
#include <cstring>
#include <map>
#include <unordered_map>

#include "platform/base/text1252.h"
#include "platform/ui/menu_impl.h"

namespace tmui {

namespace {

// Menus belong to the UI thread, like windows. Handles start above any
// 16-bit command id, so a popup's handle can stand for it "by command".
std::unordered_map<uintptr_t, Menu*>& menus() {
  // Allocated once and not freed, so the registry is still usable while static destructors run at
  // exit. The other registries here are built the same way.
  static auto* m = new std::unordered_map<uintptr_t, Menu*>;
  return *m;
}
// Goes up by 4 per menu (0x100010, then 0x100014) and values are not reused, so a stale handle
// fails its lookup instead of reaching a newer menu.
uintptr_t gNextMenu = 0x100010;
const DWORD kResourceNameNotFound = 1814;

struct Accel {
  std::vector<ACCEL> entries;
};
std::unordered_map<uintptr_t, Accel*>& accels() {
  static auto* m = new std::unordered_map<uintptr_t, Accel*>;
  return *m;
}
// Accelerator handles are looked up in their own map, so an overlap with menu handle values would
// not confuse the two kinds.
uintptr_t gNextAccel = 0x200010;

// Holds a borrowed pointer to the registered array, which therefore has to outlive later loads.
struct MenuRes {
  const MenuTemplateItem* items;
  size_t count;
};
std::map<UINT, MenuRes>& menuResources() {
  static auto* m = new std::map<UINT, MenuRes>;
  return *m;
}
std::map<UINT, std::pair<const ACCEL*, size_t>>& accelResources() {
  static auto* m = new std::map<UINT, std::pair<const ACCEL*, size_t>>;
  return *m;
}

// A table loaded from the resources is one table however often it is
// loaded: windows that share it must not lose it when one of them goes.
// It is freed only when destroyed as often as it was loaded.
struct LoadedAccel {
  HACCEL table;
  int loads;
};
// Keyed by resource id, so a repeat load finds the table already made. Tables from
// CreateAcceleratorTableA alone do not appear here.
std::map<UINT, LoadedAccel>& loadedAccels() {
  static auto* m = new std::map<UINT, LoadedAccel>;
  return *m;
}

// One system menu per window, made on demand by GetSystemMenu. A null value means the menu was
// destroyed while its slot stayed behind.
std::map<HWND, HMENU>& systemMenus() {
  static auto* m = new std::map<HWND, HMENU>;
  return *m;
}

// Registers the menu under its handle; the registry holds the pointer until destroyTree removes
// and deletes it.
HMENU newMenu(bool popup) {
  ensureUiThread();
  auto* m = new Menu;
  m->popup = popup;
  m->handle = reinterpret_cast<HMENU>(gNextMenu);
  gNextMenu += 4;
  menus()[reinterpret_cast<uintptr_t>(m->handle)] = m;
  return m->handle;
}

// Frees nested popups before the menu itself. An item elsewhere that still names a freed popup
// keeps a dead handle, which menuFromHandle resolves to null.
void destroyTree(Menu* m) {
  for (MenuItem& it : m->items)
    if (Menu* sub = menuFromHandle(popupOf(it))) destroyTree(sub);
  // Clears the slot rather than erasing it, because GetSystemMenu calls DestroyMenu while it holds
  // an iterator into this same map.
  for (auto& [h, sys] : systemMenus())
    if (sys == m->handle) sys = nullptr;
  menus().erase(reinterpret_cast<uintptr_t>(m->handle));
  delete m;
}

// Fills an item from the caller's flags and data; FALSE for a bad popup.
bool makeItem(MenuItem& it, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  // These bits say how a call finds or edits an item and are not part of the item's state, so they
  // are not stored.
  it.flags = flags & ~(MF_BYPOSITION | MF_REMOVE | MF_APPEND | MF_DELETE | MF_CHANGE);
  it.id = idOrPopup;
  it.text.clear();
  it.bitmap = nullptr;
  if (flags & MF_POPUP) {
    Menu* sub = menuFromHandle(reinterpret_cast<HMENU>(idOrPopup));
    if (!sub) return false;
    // A menu made by CreateMenu becomes a popup once it is attached as one.
    sub->popup = true;
  }
  // A separator wins over the other kinds. With its popup bit cleared and id 0, nothing later
  // treats it as a submenu.
  if (flags & MF_SEPARATOR) {
    it.flags &= ~(MF_POPUP | MF_BITMAP | MF_OWNERDRAW);
    it.id = 0;
  } else if (flags & MF_BITMAP) {
    // For bitmap items the text argument carries a bitmap handle, and for owner-drawn ones the
    // caller's value, so neither may be read as a string.
    it.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(text));
  } else if (flags & MF_OWNERDRAW) {
    it.data = reinterpret_cast<ULONG_PTR>(text);
  } else if (text) {
    it.text = text;
  }
  return true;
}

}  // namespace

// The gate from handle to object: null, unknown and destroyed handles all give null, which callers
// must check before use.
Menu* menuFromHandle(HMENU menu) {
  if (!menu) return nullptr;
  auto it = menus().find(reinterpret_cast<uintptr_t>(menu));
  return it == menus().end() ? nullptr : it->second;
}

// Depth-first search in item order. It returns the menu that directly holds the item, which may be
// a nested popup, and sets index to the place within that menu.
static Menu* findByCommand(Menu* m, UINT id, int* index, int depth) {
  if (depth > 32) return nullptr;  // a popup inside itself must not loop
  for (size_t i = 0; i < m->items.size(); ++i) {
    MenuItem& it = m->items[i];
    if (isPopupItem(it)) {
      // The popup's contents are searched before the popup item itself is compared, so a match
      // inside it comes first.
      if (Menu* sub = menuFromHandle(popupOf(it))) {
        if (Menu* found = findByCommand(sub, id, index, depth + 1)) return found;
      }
      if (it.id == id) {
        *index = int(i);
        return m;
      }
    } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
      *index = int(i);
      return m;
    }
  }
  return nullptr;
}

// Shared lookup for the item calls. By position looks only at this menu, by command searches
// nested popups too. On failure the result is null and index is left untouched.
Menu* findItem(HMENU menu, UINT idOrPosition, UINT flags, int* index) {
  Menu* m = menuFromHandle(menu);
  if (!m) return nullptr;
  if (flags & MF_BYPOSITION) {
    if (idOrPosition >= m->items.size()) return nullptr;
    *index = int(idOrPosition);
    return m;
  }
  return findByCommand(m, idOrPosition, index, 0);
}

// Returns the lower-cased character after the first single '&', or 0 if there is none. In "Save &&
// E&xit" the doubled '&' is skipped as a pair and the result is 'x'. A trailing '&' has nothing
// after it and is ignored.
char menuMnemonic(const std::string& text) {
  for (size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != '&') continue;
    if (text[i + 1] == '&') {
      ++i;
      continue;
    }
    return char(charLower1252(static_cast<unsigned char>(text[i + 1])));
  }
  return 0;
}

}  // namespace tmui

using namespace tmui;

// --- resources -------------------------------------------------------------------------------

void platformAddMenuResource(UINT id, const MenuTemplateItem* items, size_t count) {
  // Registering an id again replaces its template for later loads; menus already built are
  // separate objects and do not change. An empty table is ignored and the earlier one stays.
  if (items && count) menuResources()[id] = MenuRes{items, count};
}

void platformAddAcceleratorResource(UINT id, const ACCEL* items, size_t count) {
  if (!items || !count) return;
  auto it = accelResources().find(id);
  // Registering the same array and length again keeps the shared table and its load count.
  if (it != accelResources().end() && (it->second.first != items || it->second.second != count))
    loadedAccels().erase(id);  // the next load reads the new table; holders keep the old one
  accelResources()[id] = {items, count};
}

// Builds one level from the table; *pos moves past it. FALSE on a table
// that ends before its levels do.
static bool buildLevel(HMENU menu, const MenuTemplateItem* items, size_t count, size_t* pos,
                       int depth) {
  if (depth > 16) return false;
  // The position is shared by all levels, so a parent resumes right after its child's last item.
  // For File (popup), Open, Exit (end), Help (end), the nested call takes Open and Exit, then the
  // top level goes on with Help.
  while (*pos < count) {
    const MenuTemplateItem& t = items[(*pos)++];
    // On a popup entry the end mark closes the level the popup sits in, not the popup's own, so it
    // is kept until the nested level has been built.
    bool last = t.flags & MF_END;
    UINT flags = t.flags & ~MF_END;
    if (flags & MF_POPUP) {
      HMENU sub = CreatePopupMenu();
      if (!buildLevel(sub, items, count, pos, depth + 1)) {
        // The popup is not attached to its parent yet, so destroying the parent would not free it.
        DestroyMenu(sub);
        return false;
      }
      AppendMenuA(menu, flags, reinterpret_cast<UINT_PTR>(sub), t.text);
    } else {
      AppendMenuA(menu, flags, t.id, t.text);
    }
    if (last) return true;
  }
  // The top level may simply run out; nested levels must close.
  return depth == 0;
}

HMENU LoadMenuIndirectA(const MenuTemplateItem* items, size_t count) {
  if (!items || !count) return nullptr;
  HMENU m = CreateMenu();
  size_t pos = 0;
  // On a malformed table the half-built menu goes together with the popups already attached to it.
  if (!buildLevel(m, items, count, &pos, 0)) {
    DestroyMenu(m);
    return nullptr;
  }
  return m;
}

HMENU LoadMenuA(HINSTANCE, LPCSTR name) {
  // Only integer resource ids are supported. A string name returns null without setting the last
  // error, unlike an unknown id.
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  auto it = menuResources().find(UINT(reinterpret_cast<ULONG_PTR>(name)));
  if (it == menuResources().end()) {
    SetLastError(kResourceNameNotFound);
    return nullptr;
  }
  return LoadMenuIndirectA(it->second.items, it->second.count);
}

// --- menus -------------------------------------------------------------------------------------

HMENU CreateMenu() { return newMenu(false); }
HMENU CreatePopupMenu() { return newMenu(true); }

BOOL DestroyMenu(HMENU menu) {
  Menu* m = menuFromHandle(menu);
  if (!m) return FALSE;
  destroyTree(m);
  return TRUE;
}

BOOL IsMenu(HMENU menu) { return menuFromHandle(menu) != nullptr; }

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  Menu* m = menuFromHandle(menu);
  if (!m) return FALSE;
  MenuItem it;
  // The item is completed before the menu is touched, so a bad popup handle leaves the menu as it
  // was.
  if (!makeItem(it, flags, idOrPopup, text)) return FALSE;
  m->items.push_back(std::move(it));
  return TRUE;
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  Menu* target = nullptr;
  int index = 0;
  if (flags & MF_BYPOSITION) {
    target = menuFromHandle(menu);
    if (!target) return FALSE;
    // A position past the end appends: with 5 items, position 0xFFFFFFFF becomes index 5.
    index = position >= target->items.size() ? int(target->items.size()) : int(position);
  } else {
    // By command the new item goes in front of the match, in whichever nested popup holds it, so
    // the target can differ from the menu passed in.
    target = findItem(menu, position, flags, &index);
    if (!target) return FALSE;
  }
  MenuItem it;
  if (!makeItem(it, flags, idOrPopup, text)) return FALSE;
  target->items.insert(target->items.begin() + index, std::move(it));
  return TRUE;
}

// The same flags select the lookup mode and describe the new item. The old item stays in place if
// the new one cannot be made.
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text) {
  int index = 0;
  Menu* m = findItem(menu, position, flags, &index);
  if (!m) return FALSE;
  MenuItem it;
  if (!makeItem(it, flags, idOrPopup, text)) return FALSE;
  // Read before the overwrite, since the item is the only place here that tells which popup it
  // had.
  HMENU old = popupOf(m->items[size_t(index)]);
  m->items[size_t(index)] = std::move(it);
  // A popup that was replaced goes, unless it stays as the new item.
  if (old && old != popupOf(m->items[size_t(index)])) DestroyMenu(old);
  return TRUE;
}

static BOOL removeItem(HMENU menu, UINT position, UINT flags, bool destroy) {
  int index = 0;
  Menu* m = findItem(menu, position, flags, &index);
  if (!m) return FALSE;
  HMENU sub = popupOf(m->items[size_t(index)]);
  m->items.erase(m->items.begin() + index);
  // Later items move down by one, so a highlight at or after the removed index would point at the
  // wrong item. Removing item 1 clears a highlight on 3, removing item 4 keeps it.
  if (m->hilite >= index) m->hilite = -1;
  if (destroy && sub) DestroyMenu(sub);
  return TRUE;
}

// Only detaches a popup: its handle stays valid, and the caller must attach it again or destroy
// it. DeleteMenu destroys it along with its contents.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, false); }
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return removeItem(menu, position, flags, true); }

// Replaces both state bits at once, so flags with neither bit enable the item. Returns the earlier
// bits, or all ones when the item is not found.
UINT EnableMenuItem(HMENU menu, UINT idOrPosition, UINT flags) {
  int index = 0;
  Menu* m = findItem(menu, idOrPosition, flags, &index);
  if (!m) return UINT(-1);
  MenuItem& it = m->items[size_t(index)];
  UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
  it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

DWORD CheckMenuItem(HMENU menu, UINT idOrPosition, UINT flags) {
  int index = 0;
  Menu* m = findItem(menu, idOrPosition, flags, &index);
  if (!m) return DWORD(-1);
  MenuItem& it = m->items[size_t(index)];
  DWORD old = it.flags & MF_CHECKED;
  // The radio mark is dropped as well, so an item last set by CheckMenuRadioItem goes back to an
  // ordinary check mark.
  it.flags = (it.flags & ~(MF_CHECKED | MFT_RADIOCHECK)) | (flags & MF_CHECKED);
  return old;
}

BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
  Menu* m = menuFromHandle(menu);
  if (!m) return FALSE;
  if (flags & MF_BYPOSITION) {
    // Everything is validated before the first change, so a bad range leaves the old marks in
    // place.
    if (first > last || last >= m->items.size() || check < first || check > last) return FALSE;
    for (UINT i = first; i <= last; ++i) {
      MenuItem& it = m->items[i];
      it.flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
      if (i == check) it.flags |= MF_CHECKED | MFT_RADIOCHECK;
    }
    return TRUE;
  }
  // By command: the items of the one menu that holds the checked id.
  int index = 0;
  Menu* holder = findItem(menu, check, MF_BYCOMMAND, &index);
  if (!holder || check < first || check > last) return FALSE;
  for (MenuItem& it : holder->items) {
    // A popup's id is really its handle and a separator's is 0, so neither may be taken for a
    // command in the range. Ids in other popups are not touched.
    if (isPopupItem(it) || (it.flags & MF_SEPARATOR) || it.id < first || it.id > last) continue;
    it.flags &= ~(MF_CHECKED | MFT_RADIOCHECK);
    if (it.id == check) it.flags |= MF_CHECKED | MFT_RADIOCHECK;
  }
  return TRUE;
}

UINT GetMenuState(HMENU menu, UINT idOrPosition, UINT flags) {
  int index = 0;
  Menu* m = findItem(menu, idOrPosition, flags, &index);
  if (!m) return UINT(-1);
  const MenuItem& it = m->items[size_t(index)];
  // A popup reports its item count in the second byte, capped at 255 to fit: 3 items with low
  // flags 0x10 give 0x0310.
  if (Menu* sub = menuFromHandle(popupOf(it)))
    return (UINT(std::min<size_t>(sub->items.size(), 255)) << 8) | (it.flags & 0xFF);
  return it.flags & 0xFFFF;
}

int GetMenuItemCount(HMENU menu) {
  Menu* m = menuFromHandle(menu);
  return m ? int(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU menu, int position) {
  Menu* m = menuFromHandle(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return UINT(-1);
  const MenuItem& it = m->items[size_t(position)];
  // A popup has no command id to report; its stored id is a handle. A separator gives 0.
  if (isPopupItem(it)) return UINT(-1);
  return UINT(it.id);
}

HMENU GetSubMenu(HMENU menu, int position) {
  Menu* m = menuFromHandle(menu);
  if (!m || position < 0 || size_t(position) >= m->items.size()) return nullptr;
  return popupOf(m->items[size_t(position)]);
}

int GetMenuStringA(HMENU menu, UINT idOrPosition, LPSTR buffer, int size, UINT flags) {
  int index = 0;
  Menu* m = findItem(menu, idOrPosition, flags, &index);
  if (!m) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  const std::string& t = m->items[size_t(index)].text;
  // With no buffer or no room this returns the full length, so a caller can measure first.
  if (!buffer || size <= 0) return int(t.size());
  // One byte is kept for the terminator: size 5 copies at most 4 characters. The return value
  // counts the copied characters without it.
  size_t n = std::min(t.size(), size_t(size - 1));
  memcpy(buffer, t.data(), n);
  buffer[n] = 0;
  return int(n);
}

// --- system menus -------------------------------------------------------------------------------

static HMENU makeSystemMenu(HWND hwnd) {
  HMENU m = CreatePopupMenu();
  bool mdiChild = (GetWindowLongPtrA(hwnd, GWL_EXSTYLE) & WS_EX_MDICHILD) != 0;
  AppendMenuA(m, MF_STRING, SC_RESTORE, "&Restore");
  AppendMenuA(m, MF_STRING, SC_MOVE, "&Move");
  AppendMenuA(m, MF_STRING, SC_SIZE, "&Size");
  AppendMenuA(m, MF_STRING, SC_MINIMIZE, "Mi&nimize");
  AppendMenuA(m, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
  AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
  if (mdiChild) {
    AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tCtrl+F4");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, SC_NEXTWINDOW, "Nex&t\tCtrl+F6");
  } else {
    AppendMenuA(m, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
  }
  // Marks the menu as a system menu, which commandEnabled reports in the high word of
  // WM_INITMENUPOPUP.
  menuFromHandle(m)->sysOwner = hwnd;
  return m;
}

// Returns the window's own menu, building it on first use, so edits by the caller last until a
// revert. Revert discards it and returns null; the next plain call builds a fresh one.
HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  if (!IsWindow(hwnd)) return nullptr;
  auto& sys = systemMenus();
  // Drop copies whose windows are gone.
  for (auto it = sys.begin(); it != sys.end();) {
    // There is no cleanup when a window goes away, so leftovers are collected on the next call for
    // any live window.
    if (!IsWindow(it->first)) {
      if (it->second) DestroyMenu(it->second);
      it = sys.erase(it);
    } else {
      ++it;
    }
  }
  auto it = sys.find(hwnd);
  if (revert) {
    if (it != sys.end()) {
      if (it->second) DestroyMenu(it->second);
      sys.erase(it);
    }
    return nullptr;
  }
  // The handle is checked too, because a menu destroyed by the caller leaves a slot behind; in
  // that case a new menu is built into it.
  if (it != sys.end() && menuFromHandle(it->second)) return it->second;
  HMENU m = makeSystemMenu(hwnd);
  sys[hwnd] = m;
  return m;
}

namespace tmui {
bool sysCloseDisabled(HWND hwnd) {
  // Only looks, without building a menu: a window whose system menu was never requested has Close
  // enabled.
  auto it = systemMenus().find(hwnd);
  if (it == systemMenus().end() || !IsWindow(hwnd)) return false;
  UINT state = GetMenuState(it->second, SC_CLOSE, MF_BYCOMMAND);
  if (state == UINT(-1)) return true;  // Close taken out of the menu: no closing by key
  return (state & (MF_GRAYED | MF_DISABLED)) != 0;
}
}  // namespace tmui

// --- accelerators -------------------------------------------------------------------------------

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
  if (!entries || count <= 0) return nullptr;
  auto* a = new Accel;
  // Entries are copied, so the caller's array may go away after the call.
  a->entries.assign(entries, entries + count);
  auto h = reinterpret_cast<HACCEL>(gNextAccel);
  gNextAccel += 4;
  accels()[reinterpret_cast<uintptr_t>(h)] = a;
  return h;
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
  if (!name || !IS_INTRESOURCE(name)) return nullptr;
  const UINT id = UINT(reinterpret_cast<ULONG_PTR>(name));
  auto it = accelResources().find(id);
  if (it == accelResources().end()) {
    SetLastError(kResourceNameNotFound);
    return nullptr;
  }
  auto loaded = loadedAccels().find(id);
  if (loaded != loadedAccels().end()) {
    // The caller gets the same handle again and owes one more DestroyAcceleratorTable for it.
    ++loaded->second.loads;
    return loaded->second.table;
  }
  HACCEL table = CreateAcceleratorTableA(it->second.first, int(it->second.second));
  if (table) loadedAccels()[id] = LoadedAccel{table, 1};
  return table;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
  auto it = accels().find(reinterpret_cast<uintptr_t>(table));
  if (it == accels().end()) return FALSE;
  // A shared table only loses one load here. After two loads the first destroy returns TRUE and
  // keeps it, the second frees it. A table not listed is freed at once.
  for (auto loaded = loadedAccels().begin(); loaded != loadedAccels().end(); ++loaded) {
    if (loaded->second.table != table) continue;
    if (--loaded->second.loads > 0) return TRUE;
    loadedAccels().erase(loaded);
    break;
  }
  delete it->second;
  accels().erase(it);
  return TRUE;
}

int CopyAcceleratorTableA(HACCEL table, ACCEL* entries, int count) {
  auto it = accels().find(reinterpret_cast<uintptr_t>(table));
  if (it == accels().end()) return 0;
  const auto& e = it->second->entries;
  // A null buffer asks for the number of entries, so the caller can size its array.
  if (!entries) return int(e.size());
  int n = std::min(count, int(e.size()));
  for (int i = 0; i < n; ++i) entries[i] = e[size_t(i)];
  return n;
}

// Sends WM_INITMENU and WM_INITMENUPOPUP for the menu holding the command,
// as a menu about to open would, so its state is current; FALSE when the
// item is greyed or disabled.
static bool commandEnabled(HWND hwnd, HMENU menu, UINT cmd) {
  Menu* top = menuFromHandle(menu);
  // No menu, or no item for the command, means nothing can grey it, so accelerators without a menu
  // item still work.
  if (!top) return true;
  int index = 0;
  Menu* holder = findItem(menu, cmd, MF_BYCOMMAND, &index);
  if (!holder) return true;
  // The handler may run any code, including changing the menu or destroying the window, hence the
  // IsWindow check that follows.
  SendMessageA(hwnd, WM_INITMENU, reinterpret_cast<WPARAM>(menu), 0);
  if (holder != top && IsWindow(hwnd)) {
    // The popup's position within its own parent.
    std::vector<Menu*> stack{top};
    Menu* parent = nullptr;
    int at = -1;
    // Walks the tree with an explicit stack to find the item that opens the holder, since a menu
    // keeps no link to its parent. The stack is bounded at 64 waiting menus.
    while (!stack.empty() && !parent) {
      Menu* m = stack.back();
      stack.pop_back();
      for (size_t i = 0; i < m->items.size(); ++i) {
        HMENU sub = popupOf(m->items[i]);
        if (sub == holder->handle) {
          parent = m;
          at = int(i);
          break;
        }
        if (Menu* s = menuFromHandle(sub); s && stack.size() < 64) stack.push_back(s);
      }
    }
    SendMessageA(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(holder->handle),
                 MAKELPARAM(at < 0 ? 0 : at, holder->sysOwner ? 1 : 0));
  }
  // Looked up again because the handlers may have moved, removed or rebuilt the item. If it is
  // gone, the command counts as enabled.
  holder = findItem(menu, cmd, MF_BYCOMMAND, &index);
  if (!holder) return true;
  return !(holder->items[size_t(index)].flags & (MF_GRAYED | MF_DISABLED));
}

// Returns 1 when an entry matches, even if its command is suppressed, so the caller should not
// process the key further. 0 means the message is not an accelerator.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg) {
  if (!msg || !IsWindow(hwnd)) return 0;
  auto found = accels().find(reinterpret_cast<uintptr_t>(table));
  if (found == accels().end()) return 0;
  UINT m = msg->message;
  bool virt = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
  bool chr = m == WM_CHAR || m == WM_SYSCHAR;
  if (!virt && !chr) return 0;
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  // Bit 29 of lParam is the context code, set when Alt was down as the key message was generated.
  bool alt = (msg->lParam & (1 << 29)) != 0 || GetKeyState(VK_MENU) < 0;
  for (const ACCEL& a : found->second->entries) {
    // Virtual-key entries match only key-down messages and character entries only character
    // messages, so one entry is not tested against both forms of a keystroke.
    if (bool(a.fVirt & FVIRTKEY) != virt) continue;
    if (virt) {
      if (a.key != (msg->wParam & 0xFF)) continue;
      // Modifiers must match exactly: with Ctrl+Shift+S held, an entry for Ctrl+S is passed over
      // and the search goes on.
      if (bool(a.fVirt & FSHIFT) != shift || bool(a.fVirt & FCONTROL) != ctrl ||
          bool(a.fVirt & FALT) != alt)
        continue;
    } else {
      if (a.key != (msg->wParam & 0xFF)) continue;
      if (bool(a.fVirt & FALT) != (m == WM_SYSCHAR)) continue;
    }
    // A disabled window still swallows its accelerator, but gets no command.
    if (!IsWindowEnabled(hwnd)) return 1;
    HMENU sys = GetSystemMenu(hwnd, FALSE);
    int index = 0;
    // Commands from 0xF000 up go out as WM_SYSCOMMAND only if the system menu holds them;
    // otherwise they fall through to WM_COMMAND.
    if (a.cmd >= 0xF000 && findItem(sys, a.cmd, MF_BYCOMMAND, &index)) {
      if (!commandEnabled(hwnd, sys, a.cmd)) return 1;
      SendMessageA(hwnd, WM_SYSCOMMAND, a.cmd, 0);
      return 1;
    }
    HMENU bar = GetMenu(hwnd);
    // A minimized window skips the menu bar check, so the command is sent whatever the item's
    // state.
    if (!IsIconic(hwnd) && bar && !commandEnabled(hwnd, bar, a.cmd)) return 1;
    // The window is tested again because the menu messages above may have destroyed it. The 1 in
    // the high word tells the receiver that the command came from an accelerator.
    if (IsWindow(hwnd)) SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
    return 1;
  }
  return 0;
}
