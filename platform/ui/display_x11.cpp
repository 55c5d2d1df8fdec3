// The real display: every visible top-level window becomes an X window,
// painted from its backing surface when the queue goes idle; mouse, keys,
// focus, exposure and the close box come back as window messages.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <cairo-xlib.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

#include "platform/base/kernel.h"
#include "platform/base/text1252.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/hooks.h"
#include "platform/ui/ui_impl.h"
#include "platform/ui/utf8text.h"

namespace tmui {

int cursorShapeId(HCURSOR c);
const PlatformPicture* cursorPicture(HCURSOR c);

namespace {

struct XWin {
  Window win = 0;
  cairo_surface_t* surface = nullptr;
  XIC ic = nullptr;  // the input method's context: layouts, dead keys, compose
  bool mapped = false;
  int x = 0, y = 0, w = 0, h = 0;
};

struct DisplayState {
  Display* dpy = nullptr;
  XIM im = nullptr;
  bool tried = false;
  Atom wmDelete = 0, wmProtocols = 0, motifHints = 0, netWmName = 0, utf8 = 0;
  std::map<int, Cursor> cursors;
  std::map<const PlatformPicture*, Cursor> pictureCursors;
  Cursor current = 0;
  // Set while the resources of a window destroyed under us are let go: the
  // server no longer knows them, and says so.
  bool releasingGone = false;
  PlatformDisplayLostHook lostHook = nullptr;
};

DisplayState& ds() {
  static auto* s = new DisplayState;
  return *s;
}

XWin* xwinOf(Wnd* top) { return static_cast<XWin*>(top->display); }

Wnd* topOfXWindow(Window win) {
  for (Wnd* t : ui().topLevels)
    if (XWin* x = xwinOf(t); x && x->win == win) return t;
  return nullptr;
}

UINT vkOfKeysym(KeySym k) {
  if (k >= XK_a && k <= XK_z) return UINT('A' + (k - XK_a));
  if (k >= XK_A && k <= XK_Z) return UINT('A' + (k - XK_A));
  if (k >= XK_0 && k <= XK_9) return UINT('0' + (k - XK_0));
  if (k >= XK_F1 && k <= XK_F12) return UINT(VK_F1 + (k - XK_F1));
  if (k >= XK_KP_0 && k <= XK_KP_9) return UINT(VK_NUMPAD0 + (k - XK_KP_0));
  switch (k) {
    case XK_Return:
    case XK_KP_Enter: return VK_RETURN;
    case XK_Tab:
    case XK_ISO_Left_Tab: return VK_TAB;
    case XK_Escape: return VK_ESCAPE;
    case XK_BackSpace: return VK_BACK;
    case XK_Delete:
    case XK_KP_Delete: return VK_DELETE;
    case XK_Insert:
    case XK_KP_Insert: return VK_INSERT;
    case XK_Home:
    case XK_KP_Home: return VK_HOME;
    case XK_End:
    case XK_KP_End: return VK_END;
    case XK_Prior:
    case XK_KP_Prior: return VK_PRIOR;
    case XK_Next:
    case XK_KP_Next: return VK_NEXT;
    case XK_Left:
    case XK_KP_Left: return VK_LEFT;
    case XK_Right:
    case XK_KP_Right: return VK_RIGHT;
    case XK_Up:
    case XK_KP_Up: return VK_UP;
    case XK_Down:
    case XK_KP_Down: return VK_DOWN;
    case XK_Shift_L:
    case XK_Shift_R: return VK_SHIFT;
    case XK_Control_L:
    case XK_Control_R: return VK_CONTROL;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R: return VK_MENU;
    case XK_Caps_Lock: return VK_CAPITAL;
    case XK_space: return VK_SPACE;
    case XK_semicolon: return VK_OEM_1;
    case XK_equal: return VK_OEM_PLUS;
    case XK_comma: return VK_OEM_COMMA;
    case XK_minus: return VK_OEM_MINUS;
    case XK_period: return VK_OEM_PERIOD;
    case XK_slash: return VK_OEM_2;
    case XK_grave: return VK_OEM_3;
    case XK_bracketleft: return VK_OEM_4;
    case XK_backslash: return VK_OEM_5;
    case XK_bracketright: return VK_OEM_6;
    case XK_apostrophe: return VK_OEM_7;
    case XK_KP_Multiply: return VK_MULTIPLY;
    case XK_KP_Add: return VK_ADD;
    case XK_KP_Subtract: return VK_SUBTRACT;
    case XK_KP_Decimal: return VK_DECIMAL;
    case XK_KP_Divide: return VK_DIVIDE;
  }
  return 0;
}

Cursor xCursorFor(int id) {
  DisplayState& d = ds();
  auto it = d.cursors.find(id);
  if (it != d.cursors.end()) return it->second;
  unsigned shape = XC_left_ptr;
  switch (id) {
    case 32513: shape = XC_xterm; break;
    case 32514: shape = XC_watch; break;
    case 32515: shape = XC_crosshair; break;
    case 32516: shape = XC_center_ptr; break;
    case 32642:
    case 32643: shape = XC_sizing; break;
    case 32644: shape = XC_sb_h_double_arrow; break;
    case 32645: shape = XC_sb_v_double_arrow; break;
    case 32646: shape = XC_fleur; break;
    case 32648: shape = XC_X_cursor; break;
    case 32650: shape = XC_watch; break;
    case 32651: shape = XC_question_arrow; break;
  }
  Cursor c = XCreateFontCursor(d.dpy, shape);
  d.cursors[id] = c;
  return c;
}

// A two-colour X cursor from the program's picture: dark pixels black,
// light ones white, transparent ones not shown.
Cursor xCursorFromPicture(const PlatformPicture* pic) {
  DisplayState& d = ds();
  auto it = d.pictureCursors.find(pic);
  if (it != d.pictureCursors.end()) return it->second;
  int w = pic->width, h = pic->height;
  int stride = (w + 7) / 8;
  std::vector<char> shape(size_t(stride) * size_t(h), 0), mask(size_t(stride) * size_t(h), 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      DWORD p = pic->pixels[size_t(y) * size_t(w) + size_t(x)];
      if ((p >> 24) < 0x80) continue;
      int lum = int((p >> 16) & 0xFF) * 3 + int((p >> 8) & 0xFF) * 6 + int(p & 0xFF);
      size_t at = size_t(y) * size_t(stride) + size_t(x / 8);
      mask[at] = char(mask[at] | (1 << (x % 8)));
      if (lum < 128 * 10) shape[at] = char(shape[at] | (1 << (x % 8)));
    }
  Window root = DefaultRootWindow(d.dpy);
  Pixmap src = XCreateBitmapFromData(d.dpy, root, shape.data(), unsigned(w), unsigned(h));
  Pixmap msk = XCreateBitmapFromData(d.dpy, root, mask.data(), unsigned(w), unsigned(h));
  XColor black{}, white{};
  white.red = white.green = white.blue = 0xFFFF;
  black.flags = white.flags = DoRed | DoGreen | DoBlue;
  int hx = std::clamp(pic->hotX, 0, w - 1), hy = std::clamp(pic->hotY, 0, h - 1);
  Cursor c = XCreatePixmapCursor(d.dpy, src, msk, &black, &white, unsigned(hx), unsigned(hy));
  XFreePixmap(d.dpy, src);
  XFreePixmap(d.dpy, msk);
  d.pictureCursors[pic] = c;
  return c;
}

void setTitle(Wnd* top) {
  DisplayState& d = ds();
  XWin* x = xwinOf(top);
  if (!d.dpy || !x) return;
  std::string utf8 = utf8From1252(top->text.data(), top->text.size());
  XChangeProperty(d.dpy, x->win, d.netWmName, d.utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()), int(utf8.size()));
  XStoreName(d.dpy, x->win, top->text.c_str());
}

bool isUnmanagedPopup(Wnd* top) {
  return (top->style & WS_POPUP) && (top->exStyle & WS_EX_TOOLWINDOW) && (top->style & WS_CAPTION) != WS_CAPTION;
}

XWin* createXWindow(Wnd* top) {
  DisplayState& d = ds();
  auto* x = new XWin;
  x->x = top->rect.left;
  x->y = top->rect.top;
  x->w = std::max<int>(1, top->rect.right - top->rect.left);
  x->h = std::max<int>(1, top->rect.bottom - top->rect.top);
  int scr = DefaultScreen(d.dpy);
  XSetWindowAttributes a{};
  a.background_pixel = WhitePixel(d.dpy, scr);
  a.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                 ButtonReleaseMask | PointerMotionMask | LeaveWindowMask | StructureNotifyMask | FocusChangeMask;
  // Menus, dropped lists and other captionless tool popups are placed,
  // stacked and shown by the program alone: a window manager neither frames
  // them nor moves the focus to them.
  unsigned long mask = CWBackPixel | CWEventMask;
  if (isUnmanagedPopup(top)) {
    a.override_redirect = True;
    mask |= CWOverrideRedirect;
  }
  x->win = XCreateWindow(d.dpy, RootWindow(d.dpy, scr), x->x, x->y, unsigned(x->w), unsigned(x->h),
                         0, CopyFromParent, InputOutput, CopyFromParent, mask, &a);
  XSetWMProtocols(d.dpy, x->win, &d.wmDelete, 1);
  XSizeHints hints{};
  hints.flags = USPosition | USSize;
  hints.x = x->x;
  hints.y = x->y;
  hints.width = x->w;
  hints.height = x->h;
  XSetWMNormalHints(d.dpy, x->win, &hints);
  // The window draws its own frame and caption.
  long motif[5] = {2 /* decorations */, 0, 0, 0, 0};
  XChangeProperty(d.dpy, x->win, d.motifHints, d.motifHints, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(motif), 5);
  if (d.im) {
    x->ic = XCreateIC(d.im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow,
                      x->win, XNFocusWindow, x->win, nullptr);
    unsigned long imEvents = 0;
    if (x->ic && !XGetICValues(x->ic, XNFilterEvents, &imEvents, nullptr) && imEvents)
      XSelectInput(d.dpy, x->win, a.event_mask | long(imEvents));
  }
  x->surface = cairo_xlib_surface_create(d.dpy, x->win, DefaultVisual(d.dpy, scr), x->w, x->h);
  top->display = x;
  setTitle(top);
  if (d.current) XDefineCursor(d.dpy, x->win, d.current);
  return x;
}

// The key's characters as the layout and the input method make them, in
// 1252; empty for a key that types nothing or only a control character
// (those keep the keys' own characters).
std::string keyText(XWin* x, XKeyEvent* key) {
  char buf[64];
  std::string utf8;
  if (x && x->ic) {
    KeySym sym = 0;
    Status status = 0;
    int n = Xutf8LookupString(x->ic, key, buf, int(sizeof buf), &sym, &status);
    if (status == XBufferOverflow) {
      std::vector<char> big(size_t(n) + 1);
      n = Xutf8LookupString(x->ic, key, big.data(), n + 1, &sym, &status);
      if (status == XLookupChars || status == XLookupBoth) utf8.assign(big.data(), size_t(std::max(n, 0)));
    } else if (status == XLookupChars || status == XLookupBoth) {
      utf8.assign(buf, size_t(std::max(n, 0)));
    }
  } else {
    // No input method: the layout's Latin-1 characters.
    int n = XLookupString(key, buf, int(sizeof buf), nullptr, nullptr);
    std::string text = text1252FromLatin1(buf, size_t(std::max(n, 0)));
    for (char c : text)
      if ((unsigned char)c < 0x20 || c == 0x7F) return std::string();
    return text;
  }
  for (char c : utf8)
    if ((unsigned char)c < 0x20 || c == 0x7F) return std::string();
  // A character 1252 has not is typed as '?', as it would paste: what the
  // user sees stands for it, where leaving it out would make another word
  // (or another file's name) without a sign.
  return text1252FromUtf8(utf8.data(), utf8.size());
}

// A modifier released while another client held the keyboard (another
// program had the focus, or a window manager took the key it went with)
// is still down for the program: the state the server gives with each key
// says which are down, and the missing releases come first, so that a
// plain Return does not arrive as Alt+Return.
void releaseStaleModifiers(unsigned state, UINT vk) {
  static const struct {
    UINT vk;
    unsigned mask;
  } modifiers[] = {{VK_MENU, Mod1Mask}, {VK_CONTROL, ControlMask}, {VK_SHIFT, ShiftMask}};
  for (const auto& m : modifiers)
    if (vk != m.vk && !(state & m.mask) && (GetAsyncKeyState(int(m.vk)) & 0x8000)) {
      // The key it went with was taken elsewhere: its release opens no menu.
      if (m.vk == VK_MENU) keyTakenForAltMenu(0);
      platformInjectKey(m.vk, FALSE);
    }
}

void handleKey(Wnd* top, XKeyEvent* key, bool press) {
  KeySym k = key->keycode ? XLookupKeysym(key, 0) : NoSymbol;
  UINT vk = vkOfKeysym(k);
  releaseStaleModifiers(key->state, vk);
  if (!press) {
    if (vk) platformInjectKey(vk, FALSE);
    return;
  }
  std::string text = keyText(top ? xwinOf(top) : nullptr, key);
  // A key the table has no virtual key for (a layout's own letters, the
  // input method's composed characters) still types.
  if (!vk && !text.empty()) {
    platformInjectKeyText(VK_PACKET, TRUE, text.data(), text.size());
    platformInjectKey(VK_PACKET, FALSE);
    return;
  }
  if (!vk) return;
  if (!text.empty())
    platformInjectKeyText(vk, TRUE, text.data(), text.size());
  else
    platformInjectKey(vk, TRUE);
}

// top: the window of ours the server gave the event to (null: none), the
// one the user sees under the pointer.
void handleButton(Wnd* top, const XButtonEvent& button, bool press) {
  UINT msg = 0;
  if (button.button == Button1) msg = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
  if (button.button == Button2) msg = press ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  if (button.button == Button3) msg = press ? WM_RBUTTONDOWN : WM_RBUTTONUP;
  if (msg) injectMouseOver(top, msg, button.x_root, button.y_root);
  // The wheel comes as buttons 4 (away) and 5 (towards): a notch a press.
  if (press && (button.button == Button4 || button.button == Button5))
    injectWheelOver(top, button.button == Button4 ? WHEEL_DELTA : -WHEEL_DELTA, button.x_root, button.y_root);
}

// The input method of the display, in a UTF-8 locale so that it composes
// (the program's own locale stays as it is).
XIM openInputMethod(Display* dpy) {
  std::string saved = setlocale(LC_CTYPE, nullptr) ? setlocale(LC_CTYPE, nullptr) : "C";
  if (!setlocale(LC_CTYPE, "C.UTF-8")) setlocale(LC_CTYPE, "C.utf8");
  XIM im = nullptr;
  if (XSupportsLocale()) {
    if (XSetLocaleModifiers("")) im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    // An input method server named in the environment that is not running.
    if (!im && XSetLocaleModifiers("@im=none")) im = XOpenIM(dpy, nullptr, nullptr, nullptr);
  }
  setlocale(LC_CTYPE, saved.c_str());
  return im;
}

}  // namespace

bool displayActive() { return ds().dpy != nullptr; }

bool displayAutoOpen() {
  DisplayState& d = ds();
  if (d.dpy || d.tried) return d.dpy != nullptr;
  d.tried = true;
  const char* name = getenv("DISPLAY");
  const char* off = getenv("TESMARIN_NO_DISPLAY");
  if (!name || !*name || (off && *off && strcmp(off, "0") != 0)) return false;
  return platformOpenDisplay(name);
}

void displayShow(Wnd* top, bool show) {
  if (!top || top->parent) return;
  if (show && !displayAutoOpen()) return;
  DisplayState& d = ds();
  if (!d.dpy) return;
  XWin* x = xwinOf(top);
  if (show) {
    if (!x) x = createXWindow(top);
    if (!x->mapped) {
      XMapRaised(d.dpy, x->win);
      x->mapped = true;
    }
    // Without a window manager the server keeps no order but its own: it
    // gets the windows' order, in which those kept above the others (the
    // splash, system-modal boxes, menus, dropped lists) come first. A
    // manager frames the windows it manages, so that they are no longer
    // siblings and cannot be stacked against each other directly: each is
    // asked of the manager instead, as the desktop's conventions have it.
    std::vector<Window> order;
    for (Wnd* t : ui().topLevels)
      if (XWin* shown = xwinOf(t); shown && shown->mapped) order.push_back(shown->win);
    const int scr = DefaultScreen(d.dpy);
    XWindowChanges change{};
    change.stack_mode = Above;
    XReconfigureWMWindow(d.dpy, order.empty() ? x->win : order.front(), scr, CWStackMode, &change);
    for (size_t i = 1; i < order.size(); ++i) {
      change.sibling = order[i - 1];
      change.stack_mode = Below;
      XReconfigureWMWindow(d.dpy, order[i], scr, CWSibling | CWStackMode, &change);
    }
    top->displayDirty = true;
  } else if (x && x->mapped) {
    XUnmapWindow(d.dpy, x->win);
    x->mapped = false;
  }
  XFlush(d.dpy);
}

void displayMoved(Wnd* top) {
  DisplayState& d = ds();
  XWin* x = xwinOf(top);
  if (!d.dpy || !x) return;
  int nx = top->rect.left, ny = top->rect.top;
  int nw = std::max<int>(1, top->rect.right - top->rect.left);
  int nh = std::max<int>(1, top->rect.bottom - top->rect.top);
  if (nx == x->x && ny == x->y && nw == x->w && nh == x->h) return;
  x->x = nx;
  x->y = ny;
  x->w = nw;
  x->h = nh;
  XMoveResizeWindow(d.dpy, x->win, nx, ny, unsigned(nw), unsigned(nh));
  cairo_xlib_surface_set_size(x->surface, nw, nh);
  top->displayDirty = true;
}

void displayDestroyed(Wnd* top) {
  DisplayState& d = ds();
  XWin* x = xwinOf(top);
  if (!x) return;
  if (d.dpy) {
    if (x->ic) XDestroyIC(x->ic);
    cairo_surface_destroy(x->surface);
    XDestroyWindow(d.dpy, x->win);
    XFlush(d.dpy);
  }
  delete x;
  top->display = nullptr;
}

void displayTitle(Wnd* top) { setTitle(top); }

void displayFlushDirty() {
  DisplayState& d = ds();
  if (!d.dpy) return;
  bool any = false;
  for (Wnd* t : ui().topLevels) {
    XWin* x = xwinOf(t);
    if (!x || !x->mapped || !t->displayDirty || !t->backing.surface) continue;
    t->displayDirty = false;
    cairo_surface_flush(t->backing.surface);
    cairo_t* cr = cairo_create(x->surface);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, t->backing.surface, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(x->surface);
    any = true;
  }
  if (any) XFlush(d.dpy);
}

int displayFd() { return ds().dpy ? ConnectionNumber(ds().dpy) : -1; }

bool displayHasQueued() { return ds().dpy && XEventsQueued(ds().dpy, QueuedAlready) > 0; }

void displaySetCursor(HCURSOR cursor) {
  DisplayState& d = ds();
  if (!d.dpy) return;
  int id = cursorShapeId(cursor);
  if (const PlatformPicture* pic = cursorPicture(cursor))
    d.current = xCursorFromPicture(pic);
  else
    d.current = id ? xCursorFor(id) : 0;
  for (Wnd* t : ui().topLevels)
    if (XWin* x = xwinOf(t)) {
      if (d.current)
        XDefineCursor(d.dpy, x->win, d.current);
      else
        XUndefineCursor(d.dpy, x->win);
    }
  XFlush(d.dpy);
}

// Another client (the window manager, xkill, xdotool) destroyed the X window
// of one of ours. What refers to it goes without a word to the server, and
// the window is asked to close as its close box would ask: a dialog left
// without anything on the screen would hold the program's windows disabled.
// Until it closes it shows in a new X window, so that one which refuses (a
// frame under a dialog) is not left running unseen.
void xWindowDestroyedUnderUs(Wnd* top) {
  DisplayState& d = ds();
  XWin* x = xwinOf(top);
  if (!x) return;
  char text[96];
  snprintf(text, sizeof text, "display: X window 0x%lx was destroyed by another client\n", x->win);
  OutputDebugStringA(text);
  d.releasingGone = true;
  if (x->ic) XDestroyIC(x->ic);
  cairo_surface_destroy(x->surface);
  XSync(d.dpy, False);
  d.releasingGone = false;
  delete x;
  top->display = nullptr;
  if (isVisible(top)) displayShow(top, true);
  PostMessageA(top->handle, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void displayProcessEvents() {
  DisplayState& d = ds();
  if (!d.dpy) return;
  while (XPending(d.dpy)) {
    XEvent ev;
    XNextEvent(d.dpy, &ev);
    // The input method takes dead keys and compose sequences; their
    // character comes back as a key event of its own.
    if (XFilterEvent(&ev, None)) continue;
    if (ev.type == MappingNotify) {
      XRefreshKeyboardMapping(&ev.xmapping);
      continue;
    }
    Wnd* top = topOfXWindow(ev.xany.window);
    if (!top) {
      // Input the server sent to a window closed since: keys go where the
      // keyboard is now, as typed ahead, and a button's release still counts.
      // Above all a modifier or button held over the close would otherwise
      // stay down for all that follows. A click on the gone window is moot.
      if (ev.type == KeyPress || ev.type == KeyRelease) handleKey(nullptr, &ev.xkey, ev.type == KeyPress);
      if (ev.type == ButtonRelease) handleButton(nullptr, ev.xbutton, false);
      continue;
    }
    HWND h = top->handle;
    switch (ev.type) {
      case Expose: top->displayDirty = true; break;
      case ButtonPress:
      case ButtonRelease: handleButton(top, ev.xbutton, ev.type == ButtonPress); break;
      case MotionNotify:
        // Root coordinates: a window being dragged has moved under the
        // pointer since the event was made.
        injectMouseOver(top, WM_MOUSEMOVE, ev.xmotion.x_root, ev.xmotion.y_root);
        break;
      case LeaveNotify:
        // The pointer left for a place with none of our windows, where no
        // motion reaches us: a window holding the capture must still see it
        // go, as it would see every move outside.
        if (ev.xcrossing.mode == NotifyNormal && GetCapture())
          platformInjectMouse(WM_MOUSEMOVE, ev.xcrossing.x_root, ev.xcrossing.y_root);
        break;
      case KeyPress:
      case KeyRelease: handleKey(top, &ev.xkey, ev.type == KeyPress); break;
      case FocusOut:
        if (XWin* x = xwinOf(top); x && x->ic) XUnsetICFocus(x->ic);
        break;
      case FocusIn:
        if (XWin* x = xwinOf(top); x && x->ic) XSetICFocus(x->ic);
        // The desktop gave the focus to a window a modal dialog disabled:
        // the dialog comes forward instead.
        if (activateEnabledPopup(top)) break;
        if (ui().active != h && isVisible(top)) activateWindow(top, WA_ACTIVE, true);
        break;
      case ConfigureNotify: {
        XWin* x = xwinOf(top);
        if (!x) break;
        int nx = ev.xconfigure.x, ny = ev.xconfigure.y, nw = ev.xconfigure.width,
            nh = ev.xconfigure.height;
        bool sized = nw != x->w || nh != x->h;
        if (sized) {
          x->w = nw;
          x->h = nh;
          cairo_xlib_surface_set_size(x->surface, nw, nh);
          SetWindowPos(h, nullptr, top->rect.left, top->rect.top, nw, nh,
                       SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        }
        // A window manager tells where it put the window in a synthetic
        // event, on the screen. A real one is relative to the parent (the
        // manager's frame, or the screen when there is no manager) and may
        // be older than moves still to come: where the window stands now,
        // after every move asked for so far, is asked of the server. A move
        // by another client (no manager, or one that sends nothing) is then
        // followed too, so that a click lands where the window is shown.
        if (!ev.xconfigure.send_event) {
          Window child = 0;
          if (!XTranslateCoordinates(d.dpy, x->win, DefaultRootWindow(d.dpy), 0, 0, &nx, &ny, &child)) break;
        }
        if (nx != x->x || ny != x->y) {
          x->x = nx;
          x->y = ny;
          if (IsWindow(h))
            SetWindowPos(h, nullptr, nx, ny, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
        }
        break;
      }
      case ClientMessage:
        if (Atom(ev.xclient.data.l[0]) == d.wmDelete) PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      case DestroyNotify:
        // Ours are destroyed after they leave the table: one still in it
        // was destroyed by someone else.
        if (ev.xdestroywindow.window == ev.xdestroywindow.event) xWindowDestroyedUnderUs(top);
        break;
    }
    if (!d.dpy) return;
  }
}

namespace {

// The display is gone or unusable: no more requests go to it, the program
// ends its sessions and services, and then the process ends.
[[noreturn]] void displayLost(bool connectionGone) {
  DisplayState& d = ds();
  static bool ending = false;
  if (!ending) {
    ending = true;
    // Xlib cannot close a broken connection; the handle is only dropped.
    if (connectionGone) d.dpy = nullptr;
    if (d.lostHook) d.lostHook();
  }
  exit(1);
}

// A request about a window that is gone (destroyed by another client, its
// events not read yet) fails harmlessly: it is noted for debugging and the
// program goes on. Any other error is a fault of ours and ends the program,
// as Xlib's own handler does, through the same orderly end as a lost display.
int onXError(Display* dpy, XErrorEvent* e) {
  char what[160] = "";
  XGetErrorText(dpy, e->error_code, what, sizeof what);
  char text[320];
  snprintf(text, sizeof text, "X error: %s (request %d.%d, resource 0x%lx)", what, int(e->request_code),
           int(e->minor_code), e->resourceid);
  const bool gone = e->error_code == BadWindow || e->error_code == BadDrawable || ds().releasingGone;
  if (gone) {
    OutputDebugStringA(("display: ignored " + std::string(text) + "\n").c_str());
    return 0;
  }
  fprintf(stderr, "tesmarin: %s; the program ends\n", text);
  fflush(stderr);
  displayLost(false);
}

int onXIOError(Display*) {
  fprintf(stderr, "tesmarin: the connection to the X display was lost; the program ends\n");
  fflush(stderr);
  displayLost(true);
}

}  // namespace

}  // namespace tmui

using namespace tmui;

void platformSetDisplayLostHook(PlatformDisplayLostHook hook) { ds().lostHook = hook; }

BOOL platformOpenDisplay(const char* name) {
  DisplayState& d = ds();
  if (d.dpy) return TRUE;
  d.tried = true;
  Display* dpy = XOpenDisplay(name);
  if (!dpy) return FALSE;
  d.dpy = dpy;
  XSetErrorHandler(onXError);
  XSetIOErrorHandler(onXIOError);
  d.wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
  d.wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  d.motifHints = XInternAtom(dpy, "_MOTIF_WM_HINTS", False);
  d.netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
  d.utf8 = XInternAtom(dpy, "UTF8_STRING", False);
  d.im = openInputMethod(dpy);
  Ui& u = ui();
  if (!u.screenSizeSet) {
    int scr = DefaultScreen(dpy);
    u.screenW = DisplayWidth(dpy, scr);
    u.screenH = DisplayHeight(dpy, scr);
  }
  for (Wnd* t : u.topLevels)
    if (isVisible(t)) displayShow(t, true);
  return TRUE;
}

BOOL platformHasDisplay() { return displayActive(); }

void platformFlushDisplay() {
  if (!displayActive()) return;
  displayFlushDirty();
  XSync(ds().dpy, False);
}
