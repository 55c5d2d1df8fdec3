// Input: mouse and key messages as the display (or a test) delivers them,
// key state as of the message being handled, characters from keys, cursors.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "platform/ui/gdi_impl.h"
#include "platform/ui/ui_impl.h"

namespace tmui {

// Turns injected mouse, wheel and key events into queued window messages, answers the key-state
// and cursor calls, and makes the cursor and icon handles that DrawIcon paints. Two key tables in
// the shared Ui carry the state: injection changes asyncKeyState at once, while keyState follows
// the messages given to updateKeyStateFromMessage, so GetKeyState can lag behind GetAsyncKeyState
// while input waits. Injection records the state, picks a target window, builds an MSG and hands
// it to queueInput. TranslateMessage later posts characters, from text stored with the key or from
// a US key table.
void queueInput(const MSG& m) {
  Ui& u = ui();
  // Mouse moves coalesce, as on Windows: only the latest position waits.
  if (m.message == WM_MOUSEMOVE && !u.input.empty()) {
    // Comparing with the back entry alone keeps the order: a move cannot jump over a click or key
    // queued since the last move.
    MSG& last = u.input.back();
    if (last.message == WM_MOUSEMOVE && last.hwnd == m.hwnd && last.wParam == m.wParam) {
      last = m;
      queueChanged();
      return;
    }
  }
  u.input.push_back(m);
  queueChanged();
}

static void setKey(BYTE* state, int vk, bool down) {
  if (down) {
    // Auto-repeat finds 0x80 already set and leaves the toggle alone. From 0, a press gives 0x81,
    // the release 0x01, the next press 0x80 and its release 0.
    if (!(state[vk] & 0x80)) state[vk] ^= 1;  // toggle on each press
    state[vk] |= 0x80;
  } else {
    state[vk] &= ~0x80;
  }
}

// A left or right key also drives its generic code, which is the one TranslateMessage and
// mouseKeys read.
static void setKeyWithGeneric(BYTE* state, int vk, bool down) {
  setKey(state, vk, down);
  int generic = 0;
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) generic = VK_SHIFT;
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) generic = VK_CONTROL;
  if (vk == VK_LMENU || vk == VK_RMENU) generic = VK_MENU;
  if (generic) setKey(state, generic, down);
}

void updateKeyStateFromMessage(const MSG& m) {
  Ui& u = ui();
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      setKeyWithGeneric(u.keyState, int(m.wParam & 0xFF), true);
      keyTakenForAltMenu(m.wParam);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP: setKeyWithGeneric(u.keyState, int(m.wParam & 0xFF), false); break;
    default:
      // Button state comes from the message's own MK_ flags, so it is as of the time the message
      // was made. Non-client messages lie outside this range; their wParam is a hit code, not
      // flags.
      if (m.message >= WM_MOUSEFIRST && m.message <= WM_MOUSELAST) {
        auto btn = [&](int vk, WPARAM flag) {
          if (m.wParam & flag)
            u.keyState[vk] |= 0x80;
          else
            u.keyState[vk] &= ~0x80;
        };
        btn(VK_LBUTTON, MK_LBUTTON);
        btn(VK_RBUTTON, MK_RBUTTON);
        btn(VK_MBUTTON, MK_MBUTTON);
      }
  }
}

LRESULT defaultSetCursor(Wnd* w, WPARAM wParam, LPARAM lParam) {
  HWND h = w->handle;
  // The parent is asked first; a nonzero answer from it ends the search before this window's class
  // cursor is considered.
  if (w->parent && (w->style & WS_CHILD)) {
    if (SendMessageA(w->parent->handle, WM_SETCURSOR, wParam, lParam)) return TRUE;
    // The parent's handler may have destroyed this window, so it is looked up again from the saved
    // handle.
    if (!(w = W(h))) return TRUE;
  }
  // Hit codes are signed: the cast turns 0xFFFE into -2 (HTERROR) instead of 65534.
  int hit = (short)LOWORD(lParam);
  if (hit == HTCLIENT) {
    if (w->cls->cursor) {
      SetCursor(w->cls->cursor);
      return TRUE;
    }
    // FALSE lets a child that forwarded the message here go on to its own class cursor.
    return FALSE;
  }
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  return FALSE;
}

}  // namespace tmui

using namespace tmui;

SHORT GetKeyState(int vk) {
  BYTE s = ui().keyState[vk & 0xFF];
  // 0xFF80 makes the result negative while the key is down, so callers can test the sign. Down and
  // toggled on gives 0xFF81; up and toggled on gives 1.
  return SHORT(((s & 0x80) ? 0xFF80 : 0) | (s & 1));
}

SHORT GetAsyncKeyState(int vk) {
  BYTE s = ui().asyncKeyState[vk & 0xFF];
  return SHORT((s & 0x80) ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state) {
  if (!state) return FALSE;
  // The caller's buffer must hold 256 bytes, one for each virtual key.
  memcpy(state, ui().keyState, 256);
  return TRUE;
}

// Characters of the keys on a US keyboard.
static int charOfKey(UINT vk, bool shift, bool ctrl, bool caps) {
  if (vk >= 'A' && vk <= 'Z') {
    if (ctrl) return int(vk - 'A' + 1);
    // Shift and Caps Lock cancel out: with both on, the letter is lowercase.
    bool upper = shift != caps;
    return upper ? int(vk) : int(vk - 'A' + 'a');
  }
  if (ctrl) {
    if (vk == VK_RETURN) return '\n';
    if (vk == VK_BACK) return 0x7F;
    if (vk == VK_OEM_4) return 0x1B;
    if (vk == VK_OEM_5) return 0x1C;
    if (vk == VK_OEM_6) return 0x1D;
    if (vk == VK_ESCAPE || vk == VK_TAB) return -1;
    // Ctrl with a digit, the space bar or another key not listed above makes no character;
    // TranslateMessage posts nothing for a negative value.
    return -1;
  }
  // The string lists the shifted digits from 0 up: Shift+2 reads index 2, '@'.
  if (vk >= '0' && vk <= '9') return shift ? ")!@#$%^&*("[vk - '0'] : int(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return int('0' + vk - VK_NUMPAD0);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_BACK: return 8;
    case VK_TAB: return 9;
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return '*';
    case VK_ADD: return '+';
    case VK_SUBTRACT: return '-';
    case VK_DECIMAL: return '.';
    case VK_DIVIDE: return '/';
    case VK_OEM_1: return shift ? ':' : ';';
    case VK_OEM_PLUS: return shift ? '+' : '=';
    case VK_OEM_COMMA: return shift ? '<' : ',';
    case VK_OEM_MINUS: return shift ? '_' : '-';
    case VK_OEM_PERIOD: return shift ? '>' : '.';
    case VK_OEM_2: return shift ? '?' : '/';
    case VK_OEM_3: return shift ? '~' : '`';
    case VK_OEM_4: return shift ? '{' : '[';
    case VK_OEM_5: return shift ? '|' : '\\';
    case VK_OEM_6: return shift ? '}' : ']';
    case VK_OEM_7: return shift ? '"' : '\'';
  }
  return -1;
}

BOOL TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN && msg->message != WM_KEYUP &&
      msg->message != WM_SYSKEYUP)
    return FALSE;
  // Key-ups count as translated but post nothing.
  if (msg->message == WM_KEYUP || msg->message == WM_SYSKEYUP) return TRUE;
  Ui& u = ui();
  // The flag says platformInjectKeyText stored text for this key. If the entry has since been
  // dropped, the answer is still TRUE and no character is posted.
  if (msg->lParam & kKeyHasText) {
    // The layout's own characters; older entries were never translated.
    for (auto it = u.keyTexts.begin(); it != u.keyTexts.end(); ++it) {
      const MSG& k = it->first;
      if (k.hwnd != msg->hwnd || k.message != msg->message || k.wParam != msg->wParam ||
          k.lParam != msg->lParam || k.time != msg->time)
        continue;
      // The text is moved out first because the erase destroys its entry along with the earlier
      // ones: a match at index 2 removes three.
      std::string text = std::move(it->second);
      u.keyTexts.erase(u.keyTexts.begin(), it + 1);
      UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
      // One message goes out per byte. The unsigned cast stops sign extension: byte 0xE9 arrives
      // as 233.
      for (char c : text) PostMessageA(msg->hwnd, charMsg, WPARAM((unsigned char)c), msg->lParam);
      break;
    }
    return TRUE;
  }
  bool shift = u.keyState[VK_SHIFT] & 0x80;
  bool ctrl = u.keyState[VK_CONTROL] & 0x80;
  bool caps = u.keyState[VK_CAPITAL] & 1;
  int c = charOfKey(UINT(msg->wParam), shift, ctrl, caps);
  if (c >= 0)
    PostMessageA(msg->hwnd, msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, WPARAM(c),
                 msg->lParam);
  return TRUE;
}

// --- injection (the display and tests) -----------------------------------------------------

static int buttonVk(UINT msg) {
  switch (msg) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK: return VK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK: return VK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK: return VK_MBUTTON;
  }
  // Moves belong to no button; injectMouseOver then leaves the key table alone.
  return 0;
}

// The last press that may begin a double click. A null hwnd matches no target.
static struct {
  HWND hwnd = nullptr;
  UINT msg = 0;
  DWORD time = 0;
  POINT pt{};
} gLastClick;

// The buttons and shift keys down, as a mouse message's MK_ flags.
static WORD mouseKeys(const Ui& u) {
  WORD keys = 0;
  if (u.asyncKeyState[VK_LBUTTON] & 0x80) keys |= MK_LBUTTON;
  if (u.asyncKeyState[VK_RBUTTON] & 0x80) keys |= MK_RBUTTON;
  if (u.asyncKeyState[VK_MBUTTON] & 0x80) keys |= MK_MBUTTON;
  if (u.asyncKeyState[VK_SHIFT] & 0x80) keys |= MK_SHIFT;
  if (u.asyncKeyState[VK_CONTROL] & 0x80) keys |= MK_CONTROL;
  return keys;
}

void platformInjectMouse(UINT msg, int x, int y) { injectMouseOver(nullptr, msg, x, y); }

void platformInjectWheel(int delta, int x, int y) { injectWheelOver(nullptr, delta, x, y); }

namespace tmui {

void injectMouseOver(Wnd* shown, UINT msg, int x, int y) {
  ensureUiThread();
  Ui& u = ui();
  POINT pt{x, y};
  // Position and button state are recorded before a target is sought, so they are kept even when
  // no window takes the event.
  u.cursorPos = pt;
  int vk = buttonVk(msg);
  bool down = msg == WM_LBUTTONDOWN || msg == WM_RBUTTONDOWN || msg == WM_MBUTTONDOWN;
  bool up = msg == WM_LBUTTONUP || msg == WM_RBUTTONUP || msg == WM_MBUTTONUP;
  if (vk) {
    if (down) u.asyncKeyState[vk] |= 0x80;
    if (up) u.asyncKeyState[vk] &= ~0x80;
  }
  // The window the user sees under the pointer takes the click, whatever
  // our order of the top-level windows says.
  HWND target = u.capture ? u.capture : windowFromPointIn(shown, pt);
  Wnd* w = W(target);
  if (!w) return;
  // A disabled window takes no mouse input; a press on it brings forward
  // the dialog that disabled it.
  if (!u.capture && (topLevelOf(w)->style & WS_DISABLED)) {
    if (down) activateEnabledPopup(topLevelOf(w));
    return;
  }
  // Read after the button update above, so a press carries its own MK_ flag and a release does
  // not.
  WPARAM keys = mouseKeys(u);
  DWORD now = messageTime();
  RECT c = clientRectScreen(w);
  // A capturing window gets client messages even from outside its client area, with coordinates
  // that may be negative or beyond its size.
  bool nonClient = !u.capture && !PtInRect(&c, pt);
  // A second press counts up to and including 500 ms after the first. The unsigned subtraction of
  // times stays right when the clock wraps past zero.
  if (down) {
    // The frame takes double clicks whatever the class says.
    bool dbl = ((w->cls->style & CS_DBLCLKS) || nonClient) && gLastClick.hwnd == target &&
               gLastClick.msg == msg && now - gLastClick.time <= GetDoubleClickTime() &&
               std::abs(int(gLastClick.pt.x - x)) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
               std::abs(int(gLastClick.pt.y - y)) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    if (dbl) {
      // The distance is the same for the three buttons: 0x0203 - 0x0201 = 2, so WM_RBUTTONDOWN,
      // 0x0204, becomes 0x0206.
      msg += WM_LBUTTONDBLCLK - WM_LBUTTONDOWN;
      // Forgetting the window makes a third quick press a plain one instead of another double
      // click.
      gLastClick.hwnd = nullptr;
    } else {
      gLastClick.hwnd = target;
      gLastClick.msg = msg;
      gLastClick.time = now;
      gLastClick.pt = pt;
    }
  }
  POINT cp{x - c.left, y - c.top};
  if (nonClient) {
    // Outside the client area: the frame's messages.
    UINT nc = 0;
    if (msg == WM_MOUSEMOVE) nc = WM_NCMOUSEMOVE;
    if (msg == WM_LBUTTONDOWN) nc = WM_NCLBUTTONDOWN;
    if (msg == WM_LBUTTONUP) nc = WM_NCLBUTTONUP;
    if (msg == WM_LBUTTONDBLCLK) nc = WM_NCLBUTTONDBLCLK;
    if (!nc) return;
    // The window is asked at once which part was hit, and the answer travels as wParam.
    // Coordinates stay relative to the screen, unlike the client ones queued below.
    LRESULT hit = SendMessageA(target, WM_NCHITTEST, 0, MAKELPARAM(x, y));
    queueInput(MSG{target, nc, WPARAM(hit), MAKELPARAM(x, y), now, pt});
    return;
  }
  queueInput(MSG{target, msg, keys, MAKELPARAM(cp.x, cp.y), now, pt});
}

void injectWheelOver(Wnd* shown, int delta, int x, int y) {
  ensureUiThread();
  Ui& u = ui();
  POINT pt{x, y};
  u.cursorPos = pt;
  // The window under the pointer scrolls, as the user aims the wheel.
  HWND target = u.capture ? u.capture : windowFromPointIn(shown, pt);
  Wnd* w = W(target);
  if (!w || (!u.capture && (topLevelOf(w)->style & WS_DISABLED))) return;
  // Wheel positions are screen coordinates. The signed delta fills the high word, so -120 is
  // stored as 0xFF88 above the MK_ flags.
  queueInput(MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(mouseKeys(u), WORD(SHORT(delta))), MAKELPARAM(x, y), messageTime(), pt});
}

}  // namespace tmui

// False means no window has the focus or is active; out is then unset and must not be queued. The
// change to asyncKeyState stands even so, which keeps modifiers right for later keys.
static bool injectKey(UINT vk, BOOL down, MSG& out) {
  ensureUiThread();
  Ui& u = ui();
  vk &= 0xFF;
  // Must be read before the table changes, as it tells a first press from auto-repeat.
  bool wasDown = u.asyncKeyState[vk] & 0x80;
  // VK_PACKET carries text rather than a physical key, so it is not marked as held.
  if (vk != VK_PACKET) setKeyWithGeneric(u.asyncKeyState, int(vk), down);
  HWND target = u.focus ? u.focus : u.active;
  if (!W(target)) return false;
  bool alt = (u.asyncKeyState[VK_MENU] & 0x80) != 0;
  // Alt makes a system key unless Ctrl is down too, the pair that AltGr produces on many layouts.
  bool sys = (alt && !(u.asyncKeyState[VK_CONTROL] & 0x80)) || vk == VK_F10 || vk == VK_MENU ||
             !u.focus;
  UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
  if (!down && vk == VK_MENU) msg = WM_SYSKEYUP;
  bool extended = (vk >= VK_PRIOR && vk <= VK_DOWN) || vk == VK_INSERT || vk == VK_DELETE ||
                  vk == VK_DIVIDE || vk == VK_RCONTROL || vk == VK_RMENU;
  // Repeat count 1 in the low word, with the virtual key where a scan code would stand: F5, 0x74,
  // gives 0x00740001.
  LPARAM lp = 1 | (LPARAM(vk) << 16);
  if (extended) lp |= 1 << 24;
  if (alt) lp |= 1 << 29;
  // Bit 30 is the previous state: set on a release, and on a press only when it repeats.
  if (down ? wasDown : true) lp |= 1 << 30;
  if (!down) lp |= LPARAM(1u << 31);
  out = MSG{target, msg, vk, lp, messageTime(), u.cursorPos};
  return true;
}

void platformInjectKey(UINT vk, BOOL down) {
  MSG m;
  if (injectKey(vk, down, m)) queueInput(m);
}

void platformInjectKeyText(UINT vk, BOOL down, const char* text1252, size_t len) {
  MSG m;
  if (!injectKey(vk, down, m)) return;
  if (down) {
    Ui& u = ui();
    // Set before the copy is stored, since TranslateMessage compares lParam in full.
    m.lParam |= kKeyHasText;
    // Key-downs nobody translates (accelerators, menus) leave their entries;
    // a bound keeps them from piling up.
    if (u.keyTexts.size() >= 256) u.keyTexts.pop_front();
    // Null text is stored as an empty string, so the key gives no character instead of falling
    // back to the US table.
    u.keyTexts.emplace_back(m, std::string(text1252 ? text1252 : "", text1252 ? len : 0));
  }
  queueInput(m);
}

// --- cursors and icons ---------------------------------------------------------------------------

namespace {
PlatformPictureProvider gPictureProvider = nullptr;

// Stands behind both HCURSOR and HICON. Objects stay in cursorCache, so loading the same resource
// again gives the same handle.
struct CursorObj {
  uint32_t magic = 0x43555253;
  WORD id;
  bool icon;
  HINSTANCE instance;
  PlatformPicture picture;  // pixels null: a system shape or a plain square
};
std::map<std::pair<HINSTANCE, uint32_t>, CursorObj*>& cursorCache() {
  static auto* m = new std::map<std::pair<HINSTANCE, uint32_t>, CursorObj*>;
  return *m;
}
CursorObj* cursorObj(HANDLE h) {
  auto* co = static_cast<CursorObj*>(h);
  return co && co->magic == 0x43555253 ? co : nullptr;
}
// A resource id by number or as "#number"; 0 for anything else.
WORD resourceId(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return WORD(ULONG_PTR(name));
  if (name[0] != '#' || !name[1]) return 0;
  unsigned id = 0;
  for (const char* p = name + 1; *p; ++p) {
    // Testing the bound before adding a digit keeps id at 655359 or less, so it cannot overflow.
    if (*p < '0' || *p > '9' || id > 0xFFFF) return 0;
    id = id * 10 + unsigned(*p - '0');
  }
  return id > 0xFFFF ? 0 : WORD(id);
}
HANDLE loadCursorOrIcon(HINSTANCE instance, LPCSTR name, bool icon) {
  if (!name) return nullptr;
  // Other named resources do not exist; the numbered system ones always do.
  WORD id = resourceId(name);
  if (!id) return nullptr;
  if (!instance && !(id >= 32512 && id <= 32651)) return nullptr;
  // Bit 16 keeps an icon apart from a cursor of the same number: icon 5 has key 0x10005, cursor 5
  // has 5.
  auto key = std::make_pair(instance, uint32_t(id) | (icon ? 0x10000u : 0));
  auto& cache = cursorCache();
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  CursorObj* c = new CursorObj{0x43555253, id, icon, instance, PlatformPicture{}};
  // The system's icons have pictures of the program's own; its cursors stay
  // the display's shapes.
  if ((instance || icon) && gPictureProvider && !gPictureProvider(id, icon ? FALSE : TRUE, &c->picture))
    c->picture = PlatformPicture{};
  // From here on, non-null pixels mean a size above zero, which DrawIcon relies on.
  if (c->picture.width <= 0 || c->picture.height <= 0) c->picture.pixels = nullptr;
  cache[key] = c;
  return c;
}
}  // namespace

void platformSetPictureProvider(PlatformPictureProvider provider) {
  gPictureProvider = provider;
  // Handles already given out keep what they were loaded with.
}

HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HCURSOR>(loadCursorOrIcon(instance, name, false));
}

HICON LoadIconA(HINSTANCE instance, LPCSTR name) {
  return static_cast<HICON>(loadCursorOrIcon(instance, name, true));
}

// Handles are shared through the cache, so nothing is freed: another holder may have the same one.
BOOL DestroyCursor(HCURSOR) { return TRUE; }
BOOL DestroyIcon(HICON) { return TRUE; }

namespace tmui {
// The cursor's shape id, for the display: 0 for none.
int cursorShapeId(HCURSOR c) {
  CursorObj* co = cursorObj(c);
  if (!co) return 0;
  // A cursor from a program's instance has no system shape and reports the arrow's id; its pixels
  // come from cursorPicture.
  return co->instance ? 32512 : co->id;
}
// The program's picture of a cursor, when it has one.
const PlatformPicture* cursorPicture(HCURSOR c) {
  CursorObj* co = cursorObj(c);
  return co && co->picture.pixels ? &co->picture : nullptr;
}
}  // namespace tmui

HCURSOR SetCursor(HCURSOR cursor) {
  Ui& u = ui();
  HCURSOR old = u.cursor;
  if (old != cursor) {
    u.cursor = cursor;
    displaySetCursor(cursor);
  }
  return old;
}

HCURSOR GetCursor() { return ui().cursor; }

int ShowCursor(BOOL show) {
  Ui& u = ui();
  // This is a counter, not a flag: two hides need two shows to undo them.
  u.cursorShowCount += show ? 1 : -1;
  return u.cursorShowCount;
}

BOOL GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  *point = ui().cursorPos;
  return TRUE;
}

BOOL SetCursorPos(int x, int y) {
  // Only the stored position changes; no mouse move is queued.
  ui().cursorPos = POINT{x, y};
  return TRUE;
}

UINT GetDoubleClickTime() { return 500; }

static int gBeeps = 0;
BOOL MessageBeep(UINT) {
  ++gBeeps;
  return TRUE;
}

int platformBeepCount() { return gBeeps; }

// The program's pictures are drawn with their transparent pixels left
// alone; an icon without one is a framed 32x32 square.
BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) {
  CursorObj* co = cursorObj(icon);
  if (!co) return FALSE;
  const PlatformPicture& pic = co->picture;
  if (!pic.pixels) {
    RECT r{x, y, x + 32, y + 32};
    FillRect(hdc, &r, GetSysColorBrush(COLOR_BTNFACE));
    FrameRect(hdc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    return TRUE;
  }
  DcObj* dc = dcFrom(hdc);
  if (!dc) return FALSE;
  // A cursor is drawn with its hot spot at the point, as the display shows it.
  if (!co->icon) {
    // With the hot spot at (4, 2), drawing at (100, 100) puts the top left corner at (96, 98).
    x -= pic.hotX;
    y -= pic.hotY;
  }
  // The surface borrows the pixels without copying them, so they must outlive it. Cairo expects
  // ARGB32 colours already multiplied by their alpha.
  cairo_surface_t* img = cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(const_cast<DWORD*>(pic.pixels)), CAIRO_FORMAT_ARGB32, pic.width,
      pic.height, pic.width * 4);
  cairo_t* cr = dcCairo(dc);
  cairo_save(cr);
  double dx = lpToDpX(dc, x), dy = lpToDpY(dc, y);
  cairo_translate(cr, dx, dy);
  cairo_set_source_surface(cr, img, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_rectangle(cr, 0, 0, pic.width, pic.height);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_surface_destroy(img);
  dcTouched(dc);
  return TRUE;
}
