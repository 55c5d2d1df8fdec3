// Window classes and windows: creation and destruction sequences, the tree
// and z-order, window longs and properties, geometry, show, move and size,
// focus, activation, capture, enabling, and the default window procedure.
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "platform/base/text1252.h"
#include "platform/ui/ctl_impl.h"
#include "platform/ui/gdi_impl.h"
#include "platform/ui/menu_impl.h"
#include "platform/ui/ui_impl.h"

#ifndef ERROR_INVALID_WINDOW_HANDLE
#define ERROR_INVALID_WINDOW_HANDLE 1400
#endif
#ifndef ERROR_CANNOT_FIND_WND_CLASS
#define ERROR_CANNOT_FIND_WND_CLASS 1407
#endif
#ifndef ERROR_CLASS_ALREADY_EXISTS
#define ERROR_CLASS_ALREADY_EXISTS 1410
#endif
#ifndef ERROR_CLASS_DOES_NOT_EXIST
#define ERROR_CLASS_DOES_NOT_EXIST 1411
#endif
#ifndef ERROR_CLASS_HAS_WINDOWS
#define ERROR_CLASS_HAS_WINDOWS 1412
#endif
#ifndef ERROR_INVALID_INDEX
#define ERROR_INVALID_INDEX 1413
#endif
#ifndef ERROR_INVALID_THREAD_ID
#define ERROR_INVALID_THREAD_ID 1444
#endif
#ifndef ERROR_TLW_WITH_WSCHILD
#define ERROR_TLW_WITH_WSCHILD 1406
#endif

// Internal WINDOWPOS flags: the client area did not move or change size.
#define SWP_NOCLIENTSIZE 0x0800
// moveWindowInternal sets these two and DefWindowProcA reads them in WM_WINDOWPOSCHANGED: the flag
// above leaves out WM_SIZE, this one leaves out WM_MOVE.
#define SWP_NOCLIENTMOVE 0x1000

namespace tmui {

// The state is built on the first call, and every later call returns the same object.
Ui& ui() {
  static Ui* state = new Ui;  // never destroyed: other threads may post during exit
  return *state;
}

// The first thread to get here becomes the UI thread; later calls from other threads change
// nothing.
void ensureUiThread() {
  Ui& u = ui();
  if (u.uiThread == 0) u.uiThread = GetCurrentThreadId();
}

// Asking also claims: with no UI thread set yet, the caller becomes it and the answer is true.
bool onUiThread() {
  ensureUiThread();
  return ui().uiThread == GetCurrentThreadId();
}

// The handle is looked up, not dereferenced, so a stale one simply gives null. The lock covers
// just the lookup, and the pointer lasts until the window is freed. Any message sent may run a
// handler that destroys the window, which is why code here keeps the HWND and fetches w again with
// W(h) after sending.
Wnd* wndFromHandle(HWND hwnd) {
  if (!hwnd) return nullptr;
  Ui& u = ui();
  std::lock_guard<std::mutex> lock(u.handleMutex);
  auto it = u.handles.find(reinterpret_cast<uintptr_t>(hwnd));
  return it == u.handles.end() ? nullptr : it->second;
}

static bool sameName(const std::string& a, const char* b) {
  return compareNoCase1252(a.c_str(), b) == 0;
}

// Takes a class name, compared without regard to case, or an atom passed in the pointer's low
// bits. Null or no match gives null.
static WndClass* findClass(LPCSTR name) {
  Ui& u = ui();
  if (!name) return nullptr;
  registerSystemClasses();  // the controls' and dialogs' classes always exist
  if (IS_INTRESOURCE(name)) {
    ATOM atom = (ATOM)(ULONG_PTR)name;
    for (auto& c : u.classes)
      if (c->atom == atom) return c.get();
    return nullptr;
  }
  for (auto& c : u.classes)
    if (sameName(c->name, name)) return c.get();
  return nullptr;
}

// --- geometry ----------------------------------------------------------------------

Wnd* topLevelOf(Wnd* w) {
  while (w && w->parent) w = w->parent;
  return w;
}

// Looks at the window and its parents, not at its owner. The loop finds nothing to object to in a
// null window, so that counts as visible.
bool isVisible(Wnd* w) {
  for (; w; w = w->parent)
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// Works with clientRectScreen by mutual recursion up to the top-level window, whose rect is
// already in screen coordinates. With a top-level window at (100,100), inset 4 left and 23 top, a
// child at (10,10) lands at (114,133).
RECT windowRectScreen(Wnd* w) {
  if (!w->parent) return w->rect;
  RECT pc = clientRectScreen(w->parent);
  RECT r = w->rect;
  OffsetRect(&r, pc.left, pc.top);
  return r;
}

RECT clientRectScreen(Wnd* w) {
  RECT r = windowRectScreen(w);
  r.left += w->inset.left;
  r.top += w->inset.top;
  r.right -= w->inset.right;
  r.bottom -= w->inset.bottom;
  // A frame thicker than the window leaves a client area of zero size, not an inverted one.
  if (r.right < r.left) r.right = r.left;
  if (r.bottom < r.top) r.bottom = r.top;
  return r;
}

// The same climb as windowRectScreen, but the top-level window's own corner counts as (0,0). A
// child at (10,10) under an inset of 4 and 23 is at (14,33) in the surface, wherever the window
// stands on the screen.
POINT windowOffsetInTop(Wnd* w) {
  if (!w->parent) return POINT{0, 0};
  POINT p = clientOffsetInTop(w->parent);
  return POINT{p.x + w->rect.left, p.y + w->rect.top};
}

POINT clientOffsetInTop(Wnd* w) {
  POINT p = windowOffsetInTop(w);
  return POINT{p.x + w->inset.left, p.y + w->inset.top};
}

// Frame thickness per side for a set of styles. A sizing border with caption and one menu line
// gives 4 at the left and 4 + 19 + 19 = 42 at the top. A null w means no real window: one menu
// line is assumed and scroll bars go by style alone.
static RECT standardInset(DWORD style, DWORD exStyle, bool menu, bool child, Wnd* w, int width = -1) {
  RECT in{0, 0, 0, 0};
  int frame = 0;
  if (style & WS_THICKFRAME)
    frame = GetSystemMetrics(SM_CXFRAME);
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    frame = GetSystemMetrics(SM_CXDLGFRAME);
  else if (style & WS_BORDER)
    frame = GetSystemMetrics(SM_CXBORDER);
  in.left = in.right = in.top = in.bottom = frame;
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME together, so the whole mask is compared; a
  // plain border alone must not gain a caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    in.top += (exStyle & WS_EX_TOOLWINDOW) ? GetSystemMetrics(SM_CYSMCAPTION)
                                            : GetSystemMetrics(SM_CYCAPTION);
  if (menu && !child) {
    int rows = 1;
    // Also stores the number of lines in the window. The caller's width is used when given,
    // because during WM_NCCALCSIZE the proposed rectangle, not w->rect, decides where the menu
    // wraps.
    if (w) rows = w->menuRows = menuBarRows(w, width >= 0 ? width : int(w->rect.right - w->rect.left));
    in.top += rows * GetSystemMetrics(SM_CYMENU);
  }
  // The two edges add up: client edge 2, static edge 1, both together 3 on each side.
  int edge = 0;
  if (exStyle & WS_EX_CLIENTEDGE) edge += 2;
  if (exStyle & WS_EX_STATICEDGE) edge += 1;
  in.left += edge;
  in.right += edge;
  in.top += edge;
  in.bottom += edge;
  // For a real window the bar needs both the style bit and its shown flag to take up room.
  bool vs = (style & WS_VSCROLL) && (!w || w->vscroll.shown);
  bool hs = (style & WS_HSCROLL) && (!w || w->hscroll.shown);
  if (vs) in.right += GetSystemMetrics(SM_CXVSCROLL);
  if (hs) in.bottom += GetSystemMetrics(SM_CYHSCROLL);
  return in;
}

// The frame comes from WM_NCCALCSIZE, as on Windows, so a window can
// claim a frame of its own.
void computeInset(Wnd* w) {
  // The procedure receives the window rectangle and shrinks it to the client area; the inset is
  // the difference. A left edge going from 100 to 104 gives an inset of 4. For a child these are
  // the parent's client coordinates, which makes no difference to the result.
  RECT r = w->rect;
  HWND h = w->handle;
  sendTo(w, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&r));
  w = W(h);
  if (!w) return;
  w->inset.left = r.left - w->rect.left;
  w->inset.top = r.top - w->rect.top;
  w->inset.right = w->rect.right - r.right;
  w->inset.bottom = w->rect.bottom - r.bottom;
}

// Starts from the window's or client's full rectangle and cuts away what covers it. The caller
// owns the returned region and must destroy it; it may be empty but is a region even for a hidden
// window.
cairo_region_t* visibleRegion(Wnd* w, bool client) {
  cairo_region_t* rgn;
  POINT o = client ? clientOffsetInTop(w) : windowOffsetInTop(w);
  int cw, ch;
  if (client) {
    RECT c = clientRectScreen(w);
    cw = c.right - c.left;
    ch = c.bottom - c.top;
  } else {
    cw = w->rect.right - w->rect.left;
    ch = w->rect.bottom - w->rect.top;
  }
  cairo_rectangle_int_t start{o.x, o.y, std::max(cw, 0), std::max(ch, 0)};
  rgn = cairo_region_create_rectangle(&start);
  // Hidden below the top level: nothing shows.
  for (Wnd* a = w; a && a->parent; a = a->parent)
    if (!(a->style & WS_VISIBLE)) {
      // The loop stops short of the top-level window, so that one's own visibility does not empty
      // the region.
      cairo_region_destroy(rgn);
      return cairo_region_create();
    }
  // Clipped by every ancestor's client area and by the siblings above each
  // ancestor; by its own siblings above only where it asks.
  for (Wnd* c = w; c->parent; c = c->parent) {
    Wnd* p = c->parent;
    POINT po = clientOffsetInTop(p);
    RECT pc = clientRectScreen(p);
    cairo_rectangle_int_t pr{po.x, po.y, int(pc.right - pc.left), int(pc.bottom - pc.top)};
    cairo_region_intersect_rectangle(rgn, &pr);
    // Going up from w, the siblings in front of each ancestor are taken out without asking, since
    // they cover everything inside that ancestor. WS_CLIPSIBLINGS matters just at the first step,
    // for w itself.
    if (c != w || (c->style & WS_CLIPSIBLINGS)) {
      for (Wnd* s : p->children) {
        // Children are kept front first, so whatever comes after c lies behind it and hides
        // nothing.
        if (s == c) break;
        if (!(s->style & WS_VISIBLE)) continue;
        POINT so = windowOffsetInTop(s);
        cairo_rectangle_int_t sr{so.x, so.y, int(s->rect.right - s->rect.left),
                                 int(s->rect.bottom - s->rect.top)};
        cairo_region_subtract_rectangle(rgn, &sr);
      }
    }
  }
  if (w->style & WS_CLIPCHILDREN) {
    // A child shows only within this window's client area: its frame's own
    // edge stays this window's also under a child that reaches over it (a
    // maximized MDI child hides its frame there).
    POINT co = clientOffsetInTop(w);
    RECT wc = clientRectScreen(w);
    cairo_rectangle_int_t inside{co.x, co.y, int(wc.right - wc.left), int(wc.bottom - wc.top)};
    for (Wnd* k : w->children) {
      if (!(k->style & WS_VISIBLE)) continue;
      POINT ko = windowOffsetInTop(k);
      cairo_rectangle_int_t kr{ko.x, ko.y, int(k->rect.right - k->rect.left),
                               int(k->rect.bottom - k->rect.top)};
      cairo_region_t* shown = cairo_region_create_rectangle(&kr);
      cairo_region_intersect_rectangle(shown, &inside);
      cairo_region_subtract(rgn, shown);
      cairo_region_destroy(shown);
    }
  }
  return rgn;
}

// --- classes -------------------------------------------------------------------------

}  // namespace tmui

using namespace tmui;

// Shared by both register calls. Returns the new atom, or 0 with the last error set and nothing
// added.
static ATOM registerClassCommon(const WNDCLASSEXA& wc) {
  ensureUiThread();
  Ui& u = ui();
  // The name must be a non-empty string, not an atom, and a procedure is required. Extra bytes are
  // held to 0..40960.
  if (!wc.lpszClassName || IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName ||
      !wc.lpfnWndProc || wc.cbClsExtra < 0 || wc.cbWndExtra < 0 || wc.cbClsExtra > 40960 ||
      wc.cbWndExtra > 40960) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // findClass brings in the controls' and dialogs' classes first, so their names count as taken
  // too.
  if (findClass(wc.lpszClassName)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_unique<WndClass>();
  // The name is copied, so the caller's buffer need not outlive this call.
  c->name = wc.lpszClassName;
  // Atoms count up from 0xC100, and unregistering a class does not hand its number back.
  static ATOM nextAtom = 0xC100;
  c->atom = nextAtom++;
  c->style = wc.style;
  c->proc = wc.lpfnWndProc;
  c->clsExtra = wc.cbClsExtra;
  c->wndExtra = wc.cbWndExtra;
  c->instance = wc.hInstance;
  c->icon = wc.hIcon;
  c->iconSmall = wc.hIconSm;
  c->cursor = wc.hCursor;
  c->background = wc.hbrBackground;
  if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) c->menuName = wc.lpszMenuName;
  ATOM atom = c->atom;
  u.classes.push_back(std::move(c));
  return atom;
}

ATOM RegisterClassA(const WNDCLASSA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // The older structure has no small icon, so it is widened with a null one and takes the common
  // path.
  WNDCLASSEXA ex{sizeof(WNDCLASSEXA), wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra,
                 wc->hInstance, wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName,
                 wc->lpszClassName, nullptr};
  return registerClassCommon(ex);
}

ATOM RegisterClassExA(const WNDCLASSEXA* wc) {
  if (!wc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return registerClassCommon(*wc);
}

// The instance is ignored: classes are found by name or atom alone.
BOOL UnregisterClassA(LPCSTR className, HINSTANCE) {
  Ui& u = ui();
  WndClass* c = findClass(className);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  {
    // Each window holds a bare pointer to its class, so a class in use cannot go. The handle table
    // lists child windows as well as top-level ones, and its lock is held during the walk.
    std::lock_guard<std::mutex> lock(u.handleMutex);
    for (auto& [h, w] : u.handles)
      if (w->cls == c) {
        SetLastError(ERROR_CLASS_HAS_WINDOWS);
        return FALSE;
      }
  }
  u.classes.erase(std::remove_if(u.classes.begin(), u.classes.end(),
                                 [c](const std::unique_ptr<WndClass>& p) { return p.get() == c; }),
                  u.classes.end());
  return TRUE;
}

// The two strings returned point into the class itself and last until it is unregistered.
BOOL GetClassInfoA(HINSTANCE, LPCSTR className, WNDCLASSA* wc) {
  WndClass* c = findClass(className);
  if (!c || !wc) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  wc->style = c->style;
  wc->lpfnWndProc = c->proc;
  wc->cbClsExtra = c->clsExtra;
  wc->cbWndExtra = c->wndExtra;
  wc->hInstance = c->instance;
  wc->hIcon = c->icon;
  wc->hCursor = c->cursor;
  wc->hbrBackground = c->background;
  wc->lpszMenuName = c->menuName.empty() ? nullptr : c->menuName.c_str();
  wc->lpszClassName = c->name.c_str();
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR buffer, int size) {
  Wnd* w = W(hwnd);
  if (!w || !buffer || size <= 0) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // One place is kept for the terminator: "Button" into a buffer of 4 gives "But" and returns 3.
  int n = std::min<int>(int(w->cls->name.size()), size - 1);
  memcpy(buffer, w->cls->name.data(), size_t(n));
  buffer[n] = 0;
  return n;
}

LONG_PTR GetClassLongPtrA(HWND hwnd, int index) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WndClass* c = w->cls;
  switch (index) {
    case GCL_HBRBACKGROUND: return reinterpret_cast<LONG_PTR>(c->background);
    case GCL_HCURSOR: return reinterpret_cast<LONG_PTR>(c->cursor);
    case GCL_HICON: return reinterpret_cast<LONG_PTR>(c->icon);
    case GCL_HICONSM: return reinterpret_cast<LONG_PTR>(c->iconSmall);
    case GCL_HMODULE: return reinterpret_cast<LONG_PTR>(c->instance);
    case GCL_CBWNDEXTRA: return c->wndExtra;
    case GCL_CBCLSEXTRA: return c->clsExtra;
    case GCL_WNDPROC: return reinterpret_cast<LONG_PTR>(c->proc);
    case GCL_STYLE: return c->style;
    case GCW_ATOM: return c->atom;
    default:
      // Class extra values are stored under their exact index. With 8 extra bytes, indexes 0 to 4
      // pass the test; a slot not yet written reads as 0.
      if (index >= 0 && index + 4 <= c->clsExtra) return c->extra[index];
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
}

// Writes to the class, so the change is shared by its windows. A new GCL_WNDPROC reaches just
// windows created later, because CreateWindowExA copies the procedure into the window.
LONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  WndClass* c = w->cls;
  LONG_PTR old = GetClassLongPtrA(hwnd, index);
  switch (index) {
    case GCL_HBRBACKGROUND: c->background = reinterpret_cast<HBRUSH>(value); break;
    case GCL_HCURSOR: c->cursor = reinterpret_cast<HCURSOR>(value); break;
    case GCL_HICON: c->icon = reinterpret_cast<HICON>(value); break;
    case GCL_HICONSM: c->iconSmall = reinterpret_cast<HICON>(value); break;
    case GCL_WNDPROC: c->proc = reinterpret_cast<WNDPROC>(value); break;
    case GCL_STYLE: c->style = UINT(value); break;
    // The module handle, atom and extra sizes can be read with GetClassLongPtrA but not set; they
    // end here with ERROR_INVALID_INDEX.
    default:
      if (index >= 0 && index + 4 <= c->clsExtra) {
        c->extra[index] = value;
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  return old;
}

// --- z-order --------------------------------------------------------------------------

static std::vector<Wnd*>& siblingsOf(Wnd* w) {
  // The live list, which callers reorder in place. It is chosen by w->parent, so a window has to
  // be unlinked before its parent changes and linked after.
  return w->parent ? w->parent->children : ui().topLevels;
}

static void unlinkWnd(Wnd* w) {
  auto& v = siblingsOf(w);
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
}

// Places w among its siblings: after `after`, or at the top/bottom. Topmost
// top-level windows stay above the others.
static void linkWnd(Wnd* w, HWND after) {
  auto& v = siblingsOf(w);
  // Taken out first, so the positions below are counted without it.
  v.erase(std::remove(v.begin(), v.end(), w), v.end());
  bool topLevel = !w->parent;
  auto firstNonTopmost = [&]() {
    size_t i = 0;
    if (topLevel)
      while (i < v.size() && (v[i]->exStyle & WS_EX_TOPMOST)) ++i;
    return i;
  };
  size_t pos;
  if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    // A topmost window goes to the very front, another one right behind the last topmost. Raising
    // B in [T1, T2, A, B], with T1 and T2 topmost, gives [T1, T2, B, A]. Among children the
    // topmost style plays no part, so the front is position 0.
    if (topLevel && (w->exStyle & WS_EX_TOPMOST))
      pos = 0;
    else
      pos = firstNonTopmost();
  } else if (after == HWND_BOTTOM) {
    pos = v.size();
  } else {
    Wnd* a = W(after);
    auto it = a ? std::find(v.begin(), v.end(), a) : v.end();
    // A window that is gone or is no sibling counts as the front.
    pos = it == v.end() ? 0 : size_t(it - v.begin()) + 1;
    // Placing an ordinary window after a topmost one moves it on, behind the whole topmost group.
    if (topLevel && !(w->exStyle & WS_EX_TOPMOST)) pos = std::max(pos, firstNonTopmost());
  }
  v.insert(v.begin() + std::min(pos, v.size()), w);
}

// --- creation ---------------------------------------------------------------------------

static HWND newHandle(Wnd* w) {
  Ui& u = ui();
  std::lock_guard<std::mutex> lock(u.handleMutex);
  // Handles start above the desktop's 0x10000 and go up by 4. dropHandle does not return the
  // number for reuse, so an old handle does not come to mean a new window.
  uintptr_t h = u.nextHandle;
  u.nextHandle += 4;
  u.handles[h] = w;
  return reinterpret_cast<HWND>(h);
}

static void dropHandle(Wnd* w) {
  Ui& u = ui();
  std::lock_guard<std::mutex> lock(u.handleMutex);
  u.handles.erase(reinterpret_cast<uintptr_t>(w->handle));
}

// Tells the parent, then its parent, and so on, as long as the window just left is a child without
// WS_EX_NOPARENTNOTIFY. Each is told of the original window, whose handle and id are saved first
// because a handler may destroy it.
static void sendParentNotify(Wnd* w, UINT event) {
  HWND h = w->handle;
  UINT_PTR id = w->id;
  for (Wnd* c = w; c && (c->style & WS_CHILD) && !(c->exStyle & WS_EX_NOPARENTNOTIFY);) {
    Wnd* p = c->parent;
    if (!p) break;
    HWND ph = p->handle;
    sendTo(p, WM_PARENTNOTIFY, MAKEWPARAM(event, id), reinterpret_cast<LPARAM>(h));
    c = W(ph);
  }
}

static void freeWindow(Wnd* w);

// Sends WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE, WM_MOVE and WM_PARENTNOTIFY in that order,
// then shows the window if asked. A handler may destroy the window at any of these steps, so w is
// looked up again after each one, and null is returned once it is gone.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y,
                     int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
  Ui& u = ui();
  if (!onUiThread()) {
    SetLastError(ERROR_INVALID_THREAD_ID);
    return nullptr;
  }
  WndClass* cls = findClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  Wnd* parentW = nullptr;
  Wnd* ownerW = nullptr;
  if (parent && parent != HWND_DESKTOP) {
    Wnd* p = W(parent);
    if (!p) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    // The same argument has two meanings: for a child it is the parent, for other windows it names
    // the owner. An owner is taken as a top-level window, so naming a control as owner picks the
    // window that holds it.
    if (style & WS_CHILD)
      parentW = p;
    else
      ownerW = topLevelOf(p);
  } else if (style & WS_CHILD) {
    SetLastError(ERROR_TLW_WITH_WSCHILD);
    return nullptr;
  }
  // Overlapped windows always have a caption, as on Windows.
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CLIPSIBLINGS | WS_CAPTION;

  if (!parentW) {
    static int cascade = 0;
    // Default positions step by 26 down and right: (0,0), (26,26) up to (182,182), then again from
    // (0,0). The caller's y is ignored when x is the default.
    if (x == CW_USEDEFAULT) {
      x = 26 * (cascade % 8);
      y = 26 * (cascade % 8);
      ++cascade;
    }
    // Three quarters of the screen: 768 by 576 on one of 1024 by 768. The caller's height is
    // ignored here too.
    if (width == CW_USEDEFAULT) {
      width = u.screenW * 3 / 4;
      height = u.screenH * 3 / 4;
    }
  } else {
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = 0;
  }
  if (width < 0) width = 0;
  if (height < 0) height = 0;

  Wnd* w = new Wnd;
  w->cls = cls;
  w->proc = cls->proc;
  w->parent = parentW;
  w->owner = ownerW;
  // Visibility is held back until the creation messages are through; ShowWindow at the end sets
  // it. The CREATESTRUCT still carries the style as asked for.
  w->style = style & ~WS_VISIBLE;
  w->exStyle = exStyle;
  w->id = reinterpret_cast<UINT_PTR>(menu);
  w->instance = instance;
  w->threadId = u.uiThread;
  w->rect = RECT{x, y, x + width, y + height};
  w->normalRect = w->rect;
  w->handle = newHandle(w);
  HWND h = w->handle;
  // A new child goes behind its siblings, so walking the children from the front meets them in the
  // order they were created. A new top-level window goes to the front.
  linkWnd(w, (style & WS_CHILD) ? HWND_BOTTOM : HWND_TOP);

  CREATESTRUCTA cs{param, instance, menu, parent, height, width, y, x, LONG(style), windowName,
                   className, exStyle};
  if (hasHook(WH_CBT)) {
    CBT_CREATEWNDA cbt{&cs, HWND_TOP};
    bool handled = false;
    LRESULT r = callHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(h),
                          reinterpret_cast<LPARAM>(&cbt), &handled);
    // A refusal by the hook comes before WM_NCCREATE, so the window is freed without a single
    // destroy message.
    if (handled && r) {
      if ((w = W(h))) freeWindow(w);
      return nullptr;
    }
    if (!(w = W(h))) return nullptr;
  }
  if (!sendTo(w, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    // A window that refused WM_NCCREATE gets the matching WM_NCDESTROY but no WM_DESTROY, since it
    // was not sent WM_CREATE.
    if ((w = W(h))) {
      w->state = Wnd::State::Destroying;
      sendTo(w, WM_NCDESTROY, 0, 0);
      if ((w = W(h))) freeWindow(w);
    }
    return nullptr;
  }
  if (!(w = W(h))) return nullptr;
  computeInset(w);
  if (!(w = W(h))) return nullptr;
  // After WM_CREATE the handler may have made children and other state, so failure takes the full
  // way through DestroyWindow.
  if (sendTo(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!(w = W(h))) return nullptr;
  w->state = Wnd::State::Alive;
  RECT c = clientRectScreen(w);
  sendTo(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(c.right - c.left, c.bottom - c.top));
  if (!(w = W(h))) return nullptr;
  {
    // WM_MOVE carries the client origin: in the parent's client coordinates for a child, on the
    // screen for a top-level window.
    POINT o{w->rect.left + w->inset.left, w->rect.top + w->inset.top};
    if (!w->parent) o = POINT{c.left, c.top};
    sendTo(w, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  }
  if (!(w = W(h))) return nullptr;
  sendParentNotify(w, WM_CREATE);
  if (!(w = W(h))) return nullptr;
  if (style & WS_VISIBLE) {
    int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
              : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED
                                      : SW_SHOW;
    // ShowWindow works out a new size only if the bit is not set yet. Left in place, these bits
    // would show the window at its normal size while calling it maximized or minimized.
    w->style &= ~(WS_MAXIMIZE | WS_MINIMIZE);
    ShowWindow(h, cmd);
  }
  return IsWindow(h) ? h : nullptr;
}

// --- destruction -------------------------------------------------------------------------

static void sendDestroyTree(HWND h) {
  Wnd* w = W(h);
  // A WM_DESTROY handler may call DestroyWindow on the same window; this flag keeps the message
  // from being sent twice.
  if (!w || w->destroySent) return;
  w->destroySent = true;
  // Lower indexes in Ui::calls are further out, so the smaller value keeps the longer hold.
  w->heldBy = std::min(w->heldBy, ui().destroyHold);
  w->state = Wnd::State::Destroying;
  Ui& u = ui();
  if (u.capture == h) ReleaseCapture();
  if (u.focus == h) {
    u.focus = nullptr;
    sendTo(w, WM_KILLFOCUS, 0, 0);
    if (!(w = W(h))) return;
  }
  sendTo(w, WM_DESTROY, 0, 0);
  if (!(w = W(h))) return;
  // The parent has had WM_DESTROY before its children get theirs. Handles are copied because a
  // child's handler may destroy its siblings.
  std::vector<HWND> kids;
  for (Wnd* k : w->children) kids.push_back(k->handle);
  for (HWND k : kids) sendDestroyTree(k);
}

// Takes the window out of everything that refers to it and deletes it, without sending WM_DESTROY
// or WM_NCDESTROY; callers send those before. Its children must be gone or freed separately.
static void freeWindow(Wnd* w) {
  Ui& u = ui();
  killWindowTimers(w->handle);
  clearUpdate(w);
  w->internalPaint = false;
  notePaintState(w);
  if (!w->parent) displayDestroyed(w);
  // Other top-level windows hold bare pointers to this one as owner or last popup, which would
  // dangle after the delete.
  for (Wnd* t : u.topLevels) {
    if (t->owner == w) t->owner = nullptr;
    if (t->lastActivePopup == w) t->lastActivePopup = nullptr;
  }
  if (u.focus == w->handle) u.focus = nullptr;
  if (u.active == w->handle) u.active = nullptr;
  if (u.capture == w->handle) u.capture = nullptr;
  // The list to leave belongs to the parent, so the parent must still exist; freeTree frees
  // children before their parent for this reason.
  unlinkWnd(w);
  dropHandle(w);
  if (w->backing.surface) cairo_surface_destroy(w->backing.surface);
  delete w;
}

// Children are freed first; the window's own WM_NCDESTROY comes last.
static void freeTree(HWND h) {
  Wnd* w = W(h);
  if (!w) return;
  // Takes the front child afresh each time round instead of walking the list, since freeing one
  // changes the list and its handlers may remove others.
  for (;;) {
    w = W(h);
    if (!w || w->children.empty()) break;
    HWND k = w->children.front()->handle;
    freeTree(k);
    if (IsWindow(k)) {  // a child that refused to go: free it plainly
      Wnd* kw = W(k);
      if (kw) freeWindow(kw);
    }
  }
  if (!(w = W(h))) return;
  sendTo(w, WM_NCDESTROY, 0, 0);
  if ((w = W(h))) freeWindow(w);
}

// The owner is preferred if it is visible and enabled, else the frontmost top-level window that is
// visible, enabled and no tool window. Null when nothing qualifies.
static Wnd* nextToActivate(Wnd* gone) {
  Ui& u = ui();
  if (gone->owner && isVisible(gone->owner) && !(gone->owner->style & WS_DISABLED))
    return gone->owner;
  for (Wnd* t : u.topLevels)
    if (t != gone && isVisible(t) && !(t->style & WS_DISABLED) && !(t->exStyle & WS_EX_TOOLWINDOW))
      return t;
  return nullptr;
}

// The outermost handler that runs a nested loop now (one began below the
// loop depth now), whichever window's it is, or the hold the running
// destruction passes on; SIZE_MAX when none. What that handler's code does
// after its loop may reach any window's objects (a command routed from the
// main frame to a pane, a box a timer opened), so they wait for it.
static size_t destroyHoldOf() {
  Ui& u = ui();
  // Calls are kept outermost first, so the first match is the outermost. With loop depth 3 and
  // handlers begun at depths 1 and 3, index 0 is returned, as 1 is below 3. Stopping at the hold
  // already in force lets a nested destruction keep that hold or move it outward, not inward.
  for (size_t i = 0; i < u.calls.size() && i < u.destroyHold; ++i)
    if (u.calls[i].depth < u.loopDepth) return i;
  return u.destroyHold;
}

// Queues fn to run once the handler the window waits for has returned. FALSE means there is no
// such handler and nothing was queued, so the caller has to do the work itself. The window must
// still have its handle, as it does during WM_DESTROY and WM_NCDESTROY.
BOOL platformAfterHandlers(HWND window, void (*fn)(void*), void* context) {
  Ui& u = ui();
  Wnd* w = W(window);
  if (!w || !fn || w->heldBy >= u.calls.size()) return FALSE;
  u.afterHandlers.push_back(Ui::AfterHandlers{w->heldBy, fn, context});
  return TRUE;
}

BOOL platformAfterWaits(void (*fn)(void*), void* context) {
  Ui& u = ui();
  // Compares the thread directly instead of calling onUiThread, which would make the caller the UI
  // thread when none is set.
  if (!fn || u.uiThread != GetCurrentThreadId()) return FALSE;
  // The outermost handler with a wait running is chosen, so fn runs after the waits further in
  // have ended as well.
  for (size_t i = 0; i < u.calls.size(); ++i) {
    if (u.calls[i].waits == 0) continue;
    u.afterHandlers.push_back(Ui::AfterHandlers{i, fn, context});
    return TRUE;
  }
  return FALSE;
}

// Drops whatever is queued for this context, whichever function it was for. Needed when the
// context is freed in another way, or the queued call would reach freed memory.
void platformForgetAfterHandlers(void* context) {
  std::erase_if(ui().afterHandlers, [&](const Ui::AfterHandlers& a) { return a.context == context; });
  forgetFibersAfterHandlers(context);
}

// Hides the window, passes on activation, destroys owned windows, then sends the destroy messages
// and frees the tree. TRUE is also the answer when a handler finished the job along the way.
BOOL DestroyWindow(HWND hwnd) {
  Ui& u = ui();
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!onUiThread()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // A destruction already under way is left to finish; a second call from one of its handlers
  // counts as done.
  if (w->destroySent) return TRUE;
  // Asked for while any handler runs a nested loop, the window goes now,
  // with everything it owns, but their objects are deleted only once that
  // handler has returned.
  struct PassHold {
    size_t& slot;
    size_t saved;
    ~PassHold() { slot = saved; }
  } passHold{u.destroyHold, u.destroyHold};
  // DestroyWindow calls made for owned windows below read this value and so share the hold.
  // passHold puts the old value back on every return.
  u.destroyHold = destroyHoldOf();
  // A hook can still refuse here, before the window has been hidden or its parent told.
  if (hasHook(WH_CBT)) {
    bool handled = false;
    if (callHooks(WH_CBT, HCBT_DESTROYWND, reinterpret_cast<WPARAM>(hwnd), 0, &handled) &&
        handled)
      return FALSE;
    if (!(w = W(hwnd))) return TRUE;
  }
  if (w->parent) sendParentNotify(w, WM_DESTROY);
  if (!(w = W(hwnd))) return TRUE;
  if (w->style & WS_VISIBLE) {
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    if (!(w = W(hwnd))) return TRUE;
  }
  // Hiding a visible active window has already passed activation on in SetWindowPos, so this is
  // for one still active, such as an active window that was not visible. A window that this one
  // owns is not picked, because it is destroyed just below.
  if (!w->parent && u.active == hwnd) {
    Wnd* next = nextToActivate(w);
    if (next && next->owner != w)
      activateWindow(next, WA_ACTIVE, true);
    else
      activateWindow(nullptr, WA_INACTIVE, false);
    if (!(w = W(hwnd))) return TRUE;
  }
  // Owned windows go first, entirely.
  if (!w->parent) {
    std::vector<HWND> owned;
    for (Wnd* t : u.topLevels)
      if (t->owner == w) owned.push_back(t->handle);
    for (HWND o : owned) DestroyWindow(o);
    if (!(w = W(hwnd))) return TRUE;
  }
  // Two passes: WM_DESTROY goes from the parent down while the whole tree still exists, then
  // WM_NCDESTROY and the freeing go from the innermost children up.
  sendDestroyTree(hwnd);
  freeTree(hwnd);
  return TRUE;
}

namespace tmui {
void destroyAllWindows() {
  Ui& u = ui();
  while (!u.topLevels.empty()) {
    // Works from the back of the z-order and reads the list afresh each time, since destroying one
    // window can take others with it.
    HWND h = u.topLevels.back()->handle;
    DestroyWindow(h);
    // A hook may have refused the destruction; freeing the window plainly lets the loop come to an
    // end.
    if (Wnd* w = W(h)) freeWindow(w);
  }
}
}  // namespace tmui

// --- tree queries --------------------------------------------------------------------------

BOOL IsWindow(HWND hwnd) { return W(hwnd) != nullptr; }

// True at any depth below parent, but not for the window itself. The climb stops at the first
// ancestor that is no child window.
BOOL IsChild(HWND parent, HWND hwnd) {
  Wnd* p = W(parent);
  Wnd* w = W(hwnd);
  if (!p || !w) return FALSE;
  for (Wnd* a = w->parent; a; a = a->parent) {
    if (a == p) return TRUE;
    if (!(a->style & WS_CHILD)) break;
  }
  return FALSE;
}

HWND GetParent(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (w->parent) return w->parent->handle;
  // The owner is reported just for popups; an overlapped window with an owner gives null with no
  // error set.
  if ((w->style & WS_POPUP) && w->owner) return w->owner->handle;
  return nullptr;
}

// Gives the window a new parent, or makes it top-level when newParent is null, while it keeps its
// place on the screen. It is hidden during the change and shown again without activation if it was
// visible.
HWND SetParent(HWND child, HWND newParent) {
  Wnd* w = W(child);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  Wnd* p = newParent ? W(newParent) : nullptr;
  if (newParent && !p) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // The new parent may not be the window itself or lie inside it; such a ring would make the walks
  // up the parents endless.
  for (Wnd* a = p; a; a = a->parent)
    if (a == w) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  HWND old = w->parent ? w->parent->handle : nullptr;
  bool wasVisible = isVisible(w);
  if (wasVisible) ShowWindow(child, SW_HIDE);
  if (!(w = W(child))) return old;
  // Taken while the old parent still defines the position. A window at (300,200) on the screen
  // moved into a parent whose client origin is (104,123) gets (196,77).
  RECT screen = windowRectScreen(w);
  // Must come before w->parent changes, because the parent decides which list is searched.
  unlinkWnd(w);
  if (!w->parent) displayDestroyed(w);
  w->parent = p;
  if (p) {
    RECT pc = clientRectScreen(p);
    OffsetRect(&screen, -pc.left, -pc.top);
    // A child draws into its top-level window's surface, so one it had as a top-level window goes.
    if (w->backing.surface) {
      cairo_surface_destroy(w->backing.surface);
      w->backing = Backing{};
    }
  }
  w->rect = screen;
  linkWnd(w, HWND_TOP);
  if (wasVisible) ShowWindow(child, SW_SHOWNA);
  return old;
}

// GA_PARENT gives the desktop handle for a top-level window, where GetParent would give null or an
// owner.
HWND GetAncestor(HWND hwnd, UINT flags) {
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_PARENT: return w->parent ? w->parent->handle : GetDesktopWindow();
    case GA_ROOT: return topLevelOf(w)->handle;
    // Follows owners from the top-level window up to the one that has none.
    case GA_ROOTOWNER: {
      Wnd* t = topLevelOf(w);
      while (t->owner) t = t->owner;
      return t->handle;
    }
  }
  return nullptr;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (cmd == GW_CHILD) return w->children.empty() ? nullptr : w->children.front()->handle;
  if (cmd == GW_OWNER) return w->owner ? w->owner->handle : nullptr;
  // The list holds w itself, so it is not empty and the iterator is valid for the four cases
  // below. At either end the next or previous window is null.
  auto& v = siblingsOf(w);
  auto it = std::find(v.begin(), v.end(), w);
  switch (cmd) {
    case GW_HWNDFIRST: return v.front()->handle;
    case GW_HWNDLAST: return v.back()->handle;
    case GW_HWNDNEXT: return (it + 1) < v.end() ? (*(it + 1))->handle : nullptr;
    case GW_HWNDPREV: return it > v.begin() ? (*(it - 1))->handle : nullptr;
  }
  return nullptr;
}

// Null stands for the desktop and gives the frontmost top-level window.
HWND GetTopWindow(HWND hwnd) {
  if (!hwnd) return ui().topLevels.empty() ? nullptr : ui().topLevels.front()->handle;
  return GetWindow(hwnd, GW_CHILD);
}

// The desktop has no window of its own here; a fixed handle stands for it so
// code that compares against it, or asks for its rectangle, works.
#define DESKTOP_HANDLE reinterpret_cast<HWND>(uintptr_t(0x10000))

// The value lies below the first handle given out and is not in the handle table, so W() returns
// null for it. Functions that take the desktop have to test for it themselves.
HWND GetDesktopWindow() { return DESKTOP_HANDLE; }

BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM lParam) {
  Wnd* p = W(parent);
  std::vector<HWND> all;
  // Lists the windows at all depths, front to back, each one directly followed by its own
  // descendants.
  std::function<void(Wnd*)> collect = [&](Wnd* w) {
    for (Wnd* k : w->children) {
      all.push_back(k->handle);
      collect(k);
    }
  };
  if (p)
    collect(p);
  else
    for (Wnd* t : ui().topLevels) all.push_back(t->handle);
  // The callback may destroy windows, so it is run over a copied list of handles and those gone by
  // then are passed over. FALSE means the callback stopped the walk.
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam) {
  std::vector<HWND> all;
  for (Wnd* t : ui().topLevels) all.push_back(t->handle);
  for (HWND h : all)
    if (IsWindow(h) && !proc(h, lParam)) return FALSE;
  return TRUE;
}

// Finds the frontmost match among top-level windows. A null argument matches everything; the title
// is compared exactly, case included, with the stored text and without sending WM_GETTEXT.
HWND FindWindowA(LPCSTR className, LPCSTR windowName) {
  WndClass* c = className ? findClass(className) : nullptr;
  if (className && !c) return nullptr;
  for (Wnd* t : ui().topLevels) {
    if (c && t->cls != c) continue;
    if (windowName && t->text != windowName) continue;
    return t->handle;
  }
  return nullptr;
}

// Looks at direct children only. With duplicate ids the one in front wins.
HWND GetDlgItem(HWND dialog, int id) {
  Wnd* w = W(dialog);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (Wnd* k : w->children)
    if (int(k->id) == id) return k->handle;
  return nullptr;
}

// In a top-level window the id field holds the menu, so 0 is returned there.
int GetDlgCtrlID(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && w->parent ? int(w->id) : 0;
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Wnd* w = W(hwnd);
  // Filled in whether or not the handle is good; the return value is what tells a bad window.
  if (processId) *processId = DWORD(getpid());
  return w ? w->threadId : 0;
}

// --- text, longs, properties -----------------------------------------------------------------

BOOL SetWindowTextA(HWND hwnd, LPCSTR text) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Goes through the window procedure, so a control can keep its text its own way. Null is sent as
  // an empty string.
  return BOOL(SendMessageA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")));
}

int GetWindowTextA(HWND hwnd, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  // Ended first, so the buffer holds an empty string if the handle is bad or the procedure writes
  // nothing.
  buffer[0] = 0;
  if (!W(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return int(SendMessageA(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLengthA(HWND hwnd) {
  if (!W(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return int(SendMessageA(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    // One index serves two relations: the parent for a child, the owner for a top-level window.
    case GWL_HWNDPARENT:
      return reinterpret_cast<LONG_PTR>(w->parent ? w->parent->handle
                                                  : (w->owner ? w->owner->handle : nullptr));
    // The cast to LONG extends the sign, so a style with the top bit set, such as WS_POPUP, comes
    // back negative, as from a 32-bit LONG.
    case GWL_STYLE: return LONG_PTR(LONG(w->style));
    case GWL_EXSTYLE: return LONG_PTR(w->exStyle);
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return LONG_PTR(w->id);
  }
  if (index >= 0 && index + 4 <= w->cls->wndExtra) {
    // Looked up with find, so reading a slot not yet written gives 0 without creating it.
    auto it = w->extra.find(index);
    return it == w->extra.end() ? 0 : it->second;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = GetWindowLongPtrA(hwnd, index);
  switch (index) {
    case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); return old;
    case GWL_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return old;
    case GWL_HWNDPARENT:
      // Changes the owner, not the parent. For a child nothing happens; SetParent is the way to
      // move one.
      if (!w->parent) {
        Wnd* o = W(reinterpret_cast<HWND>(value));
        w->owner = o ? topLevelOf(o) : nullptr;
      }
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      // The WM_STYLECHANGING handler may edit styleNew, and its version is what gets stored. The
      // frame is not laid out again here; a caller that changes frame styles has to follow with
      // SetWindowPos and SWP_FRAMECHANGED.
      STYLESTRUCT ss{DWORD(old), DWORD(value)};
      WPARAM which = WPARAM(index);
      sendTo(w, WM_STYLECHANGING, which, reinterpret_cast<LPARAM>(&ss));
      if (!(w = W(hwnd))) return old;
      if (index == GWL_STYLE)
        w->style = ss.styleNew;
      else
        w->exStyle = ss.styleNew;
      sendTo(w, WM_STYLECHANGED, which, reinterpret_cast<LPARAM>(&ss));
      return old;
    }
    case GWL_USERDATA: w->userData = value; return old;
    case GWL_ID: w->id = UINT_PTR(value); return old;
  }
  if (index >= 0 && index + 4 <= w->cls->wndExtra) {
    w->extra[index] = value;
    return old;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

// Gives one key for both kinds of name: a number 12 becomes "#12", so it meets a string "#12", and
// strings are put in upper case so that case does not matter. The name must not be null; callers
// test that.
static std::string propKey(LPCSTR name) {
  if (IS_INTRESOURCE(name)) return "#" + std::to_string((ULONG_PTR)name);
  std::string k(name);
  for (char& c : k) c = char(charUpper1252((unsigned char)c));
  return k;
}

BOOL SetPropA(HWND hwnd, LPCSTR name, HANDLE data) {
  Wnd* w = W(hwnd);
  if (!w || !name) return FALSE;
  std::string k = propKey(name);
  // Setting a name again replaces its value. The window does not own the data: freeing it drops
  // the entry and leaves what the handle stands for alone.
  for (auto& p : w->props)
    if (p.first == k) {
      p.second = data;
      return TRUE;
    }
  w->props.emplace_back(k, data);
  return TRUE;
}

HANDLE GetPropA(HWND hwnd, LPCSTR name) {
  Wnd* w = W(hwnd);
  if (!w || !name) return nullptr;
  std::string k = propKey(name);
  for (auto& p : w->props)
    if (p.first == k) return p.second;
  return nullptr;
}

HANDLE RemovePropA(HWND hwnd, LPCSTR name) {
  Wnd* w = W(hwnd);
  if (!w || !name) return nullptr;
  std::string k = propKey(name);
  for (auto it = w->props.begin(); it != w->props.end(); ++it)
    if (it->first == k) {
      HANDLE d = it->second;
      w->props.erase(it);
      return d;
    }
  return nullptr;
}

// Calls the procedure directly, without going through sendTo and its spy. Meant for a subclass
// procedure passing a message on to the one it replaced.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (!proc) return 0;
  return proc(hwnd, msg, wParam, lParam);
}

// --- position and size -------------------------------------------------------------------------

namespace tmui {

// The rectangle is in the parent's client coordinates. A top-level window has no parent of ours to
// repaint, so nothing happens for it.
static void invalidateParentArea(Wnd* w, const RECT& rectInParent) {
  if (!w->parent) return;
  cairo_rectangle_int_t r{rectInParent.left, rectInParent.top,
                          int(rectInParent.right - rectInParent.left),
                          int(rectInParent.bottom - rectInParent.top)};
  if (r.width <= 0 || r.height <= 0) return;
  cairo_region_t* rgn = cairo_region_create_rectangle(&r);
  // What the window uncovered belongs to the parent and to the siblings that
  // were under it, down to their innermost panes, also where a window clips
  // its children.
  invalidateThrough(w->parent, rgn, true);
  cairo_region_destroy(rgn);
}

// The one place where a window's rectangle and visible bit change together. It sends
// WM_WINDOWPOSCHANGING, applies the result, lays out the frame, tells the display, marks what
// needs painting, and ends with WM_WINDOWPOSCHANGED, from which DefWindowProcA makes WM_MOVE and
// WM_SIZE.
void moveWindowInternal(Wnd* w, int x, int y, int cx, int cy, UINT flags) {
  HWND h = w->handle;
  WINDOWPOS wp{h, nullptr, x, y, cx, cy, flags};
  // Unused values are replaced by the current ones, so the handler sees real numbers and the code
  // below can go by wp alone.
  if (flags & SWP_NOMOVE) {
    wp.x = w->rect.left;
    wp.y = w->rect.top;
  }
  if (flags & SWP_NOSIZE) {
    wp.cx = w->rect.right - w->rect.left;
    wp.cy = w->rect.bottom - w->rect.top;
  }
  if (wp.cx < 0) wp.cx = 0;
  if (wp.cy < 0) wp.cy = 0;
  if (!(flags & SWP_NOSENDCHANGING)) {
    // The handler may change the position and size in wp, and those are used. Showing, hiding and
    // redrawing go by the flags the caller passed, not by wp.flags.
    sendTo(w, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
    if (!(w = W(h))) return;
  }
  // Taken after the handler has run, which may itself have moved the window, and before the new
  // rectangle goes in.
  RECT oldRect = w->rect;
  RECT oldClient = clientRectScreen(w);
  bool wasVisible = isVisible(w);
  RECT newRect{wp.x, wp.y, wp.x + wp.cx, wp.y + wp.cy};
  bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
  bool sized = (newRect.right - newRect.left) != (oldRect.right - oldRect.left) ||
               (newRect.bottom - newRect.top) != (oldRect.bottom - oldRect.top);
  w->rect = newRect;
  if (flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
  if (flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
  // A plain move keeps the frame as it is. SWP_FRAMECHANGED forces the layout for changes that
  // leave the size alone, such as a new menu or scroll bar.
  if (sized || (flags & SWP_FRAMECHANGED)) {
    computeInset(w);
    if (!(w = W(h))) return;
  }
  RECT newClient = clientRectScreen(w);
  bool visible = isVisible(w);
  // Keeps the place to restore to. While the window is maximized or minimized its current
  // rectangle is not that place, so the old value stays.
  if (!w->parent && (sized || moved)) w->normalRect = (w->style & (WS_MAXIMIZE | WS_MINIMIZE))
                                                          ? w->normalRect
                                                          : w->rect;
  if (!w->parent) {
    if (sized) ensureBacking(w);
    if (moved || sized) displayMoved(w);
    if (flags & SWP_SHOWWINDOW) displayShow(w, true);
    if (flags & SWP_HIDEWINDOW) displayShow(w, false);
  }
  // What has to be painted again.
  if (!(flags & SWP_NOREDRAW)) {
    // Marks the area the child used to cover, which it may have uncovered by moving, changing size
    // or being hidden.
    if (w->parent && wasVisible && (moved || sized || !visible)) invalidateParentArea(w, oldRect);
    if (visible) {
      // A moved child is drawn again in full because it shares its top-level window's surface. A
      // top-level window has its own, so a plain move repaints nothing.
      bool whole = !wasVisible || (w->parent && moved) || (flags & SWP_FRAMECHANGED);
      int ow = oldClient.right - oldClient.left, oh = oldClient.bottom - oldClient.top;
      int nw = newClient.right - newClient.left, nh = newClient.bottom - newClient.top;
      // Classes with CS_HREDRAW or CS_VREDRAW lay out their content by width or height, so a
      // change in that direction makes the old picture useless.
      if (sized) {
        if ((w->cls->style & CS_HREDRAW) && ow != nw) whole = true;
        if ((w->cls->style & CS_VREDRAW) && oh != nh) whole = true;
      }
      if (whole) {
        invalidateAll(w, true);
      } else if (sized) {
        if (w->inset.left || w->inset.top || w->inset.right || w->inset.bottom)
          w->ncPaintPending = true;
        cairo_region_t* rgn = cairo_region_create();
        // Growing from 200 by 100 to 260 by 120 marks a right strip of 60 by 120 at x 200 and a
        // bottom strip of 260 by 20 at y 100. The corner lies in both, and the region merges it.
        // Shrinking adds no strip.
        if (nw > ow) {
          cairo_rectangle_int_t r{ow, 0, nw - ow, nh};
          cairo_region_union_rectangle(rgn, &r);
        }
        if (nh > oh) {
          cairo_rectangle_int_t r{0, oh, nw, nh - oh};
          cairo_region_union_rectangle(rgn, &r);
        }
        invalidate(w, rgn, true, true);
        cairo_region_destroy(rgn);
        notePaintState(w);
      }
    }
  }
  UINT changed = wp.flags;
  // The client size is what counts: if the frame grew by as much as the window did, there is no
  // WM_SIZE to send.
  if (oldClient.right - oldClient.left == newClient.right - newClient.left &&
      oldClient.bottom - oldClient.top == newClient.bottom - newClient.top)
    changed |= SWP_NOCLIENTSIZE;
  if (!moved && !sized) changed |= SWP_NOCLIENTMOVE;
  if ((flags & SWP_NOMOVE) && !sized) changed |= SWP_NOCLIENTMOVE;
  if (flags & SWP_NOSIZE) changed |= SWP_NOCLIENTSIZE;
  wp.flags = changed;
  sendTo(w, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

}  // namespace tmui

// Order matters: first the z-order, then position and visibility, then activation. Handlers may
// destroy the window during the move, so w is looked up again afterwards.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (!(flags & SWP_NOZORDER)) {
    if (!w->parent) {
      // The topmost style has to be right before linkWnd runs, since that reads it to choose the
      // place.
      if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
      if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~WS_EX_TOPMOST;
    }
    linkWnd(w, insertAfter);
    if (isVisible(w)) {
      // A child may have come out from under its siblings, so it is drawn again whole.
      if (w->parent) invalidateAll(w, true);
      if (!w->parent) displayShow(w, true);
    }
  }
  // Asking to show a visible window or hide a hidden one is dropped, so repainting, display calls
  // and activation follow real changes alone.
  bool show = (flags & SWP_SHOWWINDOW) && !(w->style & WS_VISIBLE);
  bool hide = (flags & SWP_HIDEWINDOW) && (w->style & WS_VISIBLE);
  UINT f = flags & ~(SWP_SHOWWINDOW | SWP_HIDEWINDOW);
  if (show) f |= SWP_SHOWWINDOW;
  if (hide) f |= SWP_HIDEWINDOW;
  moveWindowInternal(w, x, y, cx, cy, f);
  if (show && !w->parent && !(flags & SWP_NOACTIVATE) && (w = W(hwnd)))
    activateWindow(w, WA_ACTIVE, true);
  // Hiding the active window passes activation on even with SWP_NOACTIVATE, as a hidden window
  // should not stay active. With nothing to take over, next is null and no window is active.
  if (hide && (w = W(hwnd)) && !w->parent && ui().active == hwnd) {
    Wnd* next = nextToActivate(w);
    activateWindow(next, WA_ACTIVE, true);
  }
  return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
  return SetWindowPos(hwnd, nullptr, x, y, width, height,
                      SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

// Changes the z-order alone: SetWindowPos activates a window when it becomes visible, not when it
// is raised.
BOOL BringWindowToTop(HWND hwnd) {
  return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was shown before, not whether the call worked. This goes by its own
// style bit, so a child inside a hidden parent can count as shown.
BOOL ShowWindow(HWND hwnd, int cmd) {
  Ui& u = ui();
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (cmd == SW_HIDE) {
    if (!wasVisible) return FALSE;
    sendTo(w, WM_SHOWWINDOW, FALSE, 0);
    if (!(w = W(hwnd))) return TRUE;
    // Noted before the hiding, while the focus is still where it was. A hidden child that held it,
    // itself or in a window inside, gives it to its parent.
    bool hadFocus = u.focus && (u.focus == hwnd || IsChild(hwnd, u.focus));
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    if ((w = W(hwnd))) {
      if (!w->parent && u.active == hwnd) {
        activateWindow(nextToActivate(w), WA_ACTIVE, true);
      } else if (hadFocus && w->parent) {
        SetFocus(w->parent->handle);
      }
    }
    return TRUE;
  }
  bool activate = !(cmd == SW_SHOWNA || cmd == SW_SHOWNOACTIVATE || cmd == SW_SHOWMINNOACTIVE ||
                    cmd == SW_MINIMIZE);
  // Stays -1 when the command does not change the window between normal, maximized and minimized;
  // the move below then keeps position and size.
  int sizeKind = -1;
  RECT target = w->rect;
  switch (cmd) {
    case SW_SHOWMAXIMIZED:
      if (!(w->style & WS_MAXIMIZE)) {
        // The place to restore to is saved from a normal window only. Going from minimized
        // straight to maximized keeps the one saved earlier.
        if (!(w->style & WS_MINIMIZE)) w->normalRect = w->rect;
        w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
        if (w->parent) {
          RECT pc;
          GetClientRect(w->parent->handle, &pc);
          target = pc;
          // A maximized child hides its frame beyond its parent's client area.
          target.left -= w->inset.left;
          // With an inset of 4 and a top of 23, in a parent with a client area of 600 by 400, the
          // child becomes {-4,-23,604,404} and its own client area fills the parent's exactly.
          target.top -= w->inset.top;
          target.right += w->inset.right;
          target.bottom += w->inset.bottom;
        } else {
          // Only the sizing border goes off the screen: the caption and
          // the menu bar stay on it.
          int b = std::min({w->inset.left, w->inset.right, w->inset.bottom});
          // With a border of 4 on a screen of 1024 by 768: {-4,-4,1028,772}. The smallest of three
          // sides is used because a scroll bar widens the right or bottom inset, and the top
          // includes the caption.
          target = RECT{-b, -b, u.screenW + b, u.screenH + b};
        }
        sizeKind = SIZE_MAXIMIZED;
      }
      break;
    case SW_MINIMIZE:
    case SW_SHOWMINIMIZED:
    case SW_SHOWMINNOACTIVE:
      if (!(w->style & WS_MINIMIZE)) {
        if (!(w->style & WS_MAXIMIZE)) w->normalRect = w->rect;
        w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
        // Without a caption to show, the window is parked far off the screen, 160 by 31 in size.
        target = RECT{-32000, -32000, -32000 + 160, -32000 + 31};
        // A minimized window with a caption stands as that caption in its
        // parent, or at the bottom of the screen, from where it comes back.
        if ((w->style & WS_CAPTION) == WS_CAPTION)
          target = iconSlotRect(w->parent, freeIconSlot(w->parent, w));
        sizeKind = SIZE_MINIMIZED;
      }
      break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
    case SW_SHOWDEFAULT:
      // Leads back to the normal rectangle even if the window was maximized before it was
      // minimized, because minimizing clears the maximized bit.
      if (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) {
        w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        target = w->normalRect;
        sizeKind = SIZE_RESTORED;
      }
      break;
    default: break;
  }
  if (!wasVisible) {
    sendTo(w, WM_SHOWWINDOW, TRUE, 0);
    if (!(w = W(hwnd))) return FALSE;
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
  if (!wasVisible) flags |= SWP_SHOWWINDOW;
  if (sizeKind < 0) flags |= SWP_NOMOVE | SWP_NOSIZE;
  // A window already visible whose size state stays the same skips this and just gets activated
  // below.
  if (!wasVisible || sizeKind >= 0) {
    // A top-level window that appears and is to be activated also comes to the front.
    // SWP_NOACTIVATE stays set, since activation follows below in one place.
    if (!w->parent && activate && !wasVisible) flags &= ~SWP_NOZORDER;
    SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, flags);
  }
  if ((w = W(hwnd)) && !w->parent && activate && (w->style & WS_VISIBLE) &&
      !(w->style & WS_MINIMIZE))
    activateWindow(w, WA_ACTIVE, true);
  // A top-level window minimized away gives the activation to the next one.
  if ((w = W(hwnd)) && !w->parent && cmd == SW_MINIMIZE && sizeKind == SIZE_MINIMIZED && u.active == hwnd)
    if (Wnd* next = nextToActivate(w); next && !(next->style & WS_MINIMIZE)) activateWindow(next, WA_ACTIVE, true);
  return wasVisible;
}

BOOL IsWindowVisible(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && isVisible(w);
}

BOOL IsIconic(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && (w->style & WS_MAXIMIZE);
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  if (hwnd == DESKTOP_HANDLE) {
    *rect = RECT{0, 0, ui().screenW, ui().screenH};
    return TRUE;
  }
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = windowRectScreen(w);
  return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
  if (!rect) return FALSE;
  // The desktop handle is not in the handle table, so it is answered before the lookup.
  if (hwnd == DESKTOP_HANDLE) {
    *rect = RECT{0, 0, ui().screenW, ui().screenH};
    return TRUE;
  }
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT c = clientRectScreen(w);
  *rect = RECT{0, 0, c.right - c.left, c.bottom - c.top};
  return TRUE;
}

// The reverse of WM_NCCALCSIZE: grows a client rectangle to the window around it. For
// WS_OVERLAPPEDWINDOW with a menu, {0,0,300,200} becomes {-4,-42,304,204}. Scroll bars are left
// out, and the menu counts as one line however narrow the window is.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
  if (!rect) return FALSE;
  if (!(style & (WS_CHILD | WS_POPUP))) style |= WS_CAPTION;
  RECT in = standardInset(style & ~(WS_VSCROLL | WS_HSCROLL), exStyle, menu,
                          (style & WS_CHILD) != 0, nullptr);
  rect->left -= in.left;
  rect->top -= in.top;
  rect->right += in.right;
  rect->bottom += in.bottom;
  return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
  return AdjustWindowRectEx(rect, style, menu, 0);
}

// The one origin lookup behind the coordinate calls. Null and the desktop mean the screen itself,
// at (0,0); false means a bad handle.
static bool clientOrigin(HWND hwnd, POINT* o) {
  if (!hwnd || hwnd == DESKTOP_HANDLE) {
    *o = POINT{0, 0};
    return true;
  }
  Wnd* w = W(hwnd);
  if (!w) return false;
  RECT c = clientRectScreen(w);
  *o = POINT{c.left, c.top};
  return true;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !clientOrigin(hwnd, &o)) return FALSE;
  point->x += o.x;
  point->y += o.y;
  return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
  POINT o;
  if (!point || !clientOrigin(hwnd, &o)) return FALSE;
  point->x -= o.x;
  point->y -= o.y;
  return TRUE;
}

int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
  POINT a, b;
  if (!clientOrigin(from, &a) || !clientOrigin(to, &b)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Both origins are on the screen, so their difference does the mapping: from (104,123) to
  // (50,60) adds 54 and 63. The return value packs these two, so 0 also comes back when both
  // origins are the same.
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; i < count; ++i) {
    points[i].x += dx;
    points[i].y += dy;
  }
  return MAKELONG(dx, dy);
}

// The innermost visible child at a screen point, trying siblings front first, or null when the
// point belongs to w itself. With skipDisabled set it sends messages, so the caller's windows may
// be gone afterwards.
static Wnd* childAt(Wnd* w, POINT screen, bool skipDisabled) {
  for (Wnd* k : w->children) {
    if (!(k->style & WS_VISIBLE)) continue;
    RECT r = windowRectScreen(k);
    if (!PtInRect(&r, screen)) continue;
    // A disabled child hides what lies behind it: the search ends and the point falls to the
    // parent, not to a sibling underneath.
    if (skipDisabled && (k->style & WS_DISABLED)) return nullptr;
    // A window that calls itself transparent there (a group box's frame)
    // lets the point through to the windows beneath it.
    if (skipDisabled) {
      HWND kh = k->handle;
      LRESULT hit = SendMessageA(kh, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
      // The hit test handler may have destroyed the child and changed the list being walked, so
      // the search ends here.
      if (!W(kh)) return nullptr;
      if (hit == HTTRANSPARENT) continue;
    }
    Wnd* deeper = childAt(k, screen, skipDisabled);
    return deeper ? deeper : k;
  }
  return nullptr;
}

// Takes the frontmost visible top-level window at the point and searches inside it. The disabled
// test covers children alone, so a disabled top-level window can be the answer.
HWND WindowFromPoint(POINT pt) {
  for (Wnd* t : ui().topLevels) {
    if (!(t->style & WS_VISIBLE)) continue;
    RECT r = windowRectScreen(t);
    if (!PtInRect(&r, pt)) continue;
    Wnd* c = childAt(t, pt, true);
    return (c ? c : t)->handle;
  }
  return nullptr;
}

namespace tmui {
HWND windowFromPointIn(Wnd* top, POINT pt) {
  if (top && !top->parent && (top->style & WS_VISIBLE)) {
    RECT r = windowRectScreen(top);
    if (PtInRect(&r, pt)) {
      HWND h = top->handle;
      Wnd* c = childAt(top, pt, true);
      // The hit tests sent by childAt may have destroyed the top-level window.
      if (!W(h)) return nullptr;
      return (c ? c : top)->handle;
    }
  }
  return WindowFromPoint(pt);
}
}  // namespace tmui

// Looks at direct children only and sends no messages, so hidden, disabled and transparent ones
// count as well. The parent is returned when no child is there, null when the point is outside the
// parent's window, frame included.
HWND ChildWindowFromPoint(HWND parent, POINT clientPoint) {
  Wnd* p = W(parent);
  if (!p) return nullptr;
  RECT pc = clientRectScreen(p);
  POINT s{clientPoint.x + pc.left, clientPoint.y + pc.top};
  RECT pw = windowRectScreen(p);
  if (!PtInRect(&pw, s)) return nullptr;
  for (Wnd* k : p->children) {
    RECT r = windowRectScreen(k);
    if (PtInRect(&r, s)) return k->handle;
  }
  return parent;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* wp) {
  Wnd* w = W(hwnd);
  if (!w || !wp) return FALSE;
  wp->length = sizeof(WINDOWPLACEMENT);
  wp->flags = 0;
  wp->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                           : SW_SHOWNORMAL;
  // Positions of (-1,-1) say that none is set for the minimized and maximized states.
  wp->ptMinPosition = POINT{-1, -1};
  wp->ptMaxPosition = POINT{-1, -1};
  wp->rcNormalPosition = (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
  return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* wp) {
  Wnd* w = W(hwnd);
  if (!w || !wp) return FALSE;
  const RECT& r = wp->rcNormalPosition;
  // While the window is maximized or minimized the rectangle is just recorded, and a later restore
  // uses it. Otherwise the window moves there at once. The show command comes last so that it acts
  // on the new rectangle.
  if (w->style & (WS_MINIMIZE | WS_MAXIMIZE))
    w->normalRect = r;
  else
    SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hwnd, int(wp->showCmd));
  return TRUE;
}

BOOL FlashWindow(HWND hwnd, BOOL) { return IsWindow(hwnd) && ui().active == hwnd; }

HMENU GetMenu(HWND hwnd) {
  Wnd* w = W(hwnd);
  // In a child the same field is the control id, which must not be passed off as a menu.
  return w && !w->parent ? reinterpret_cast<HMENU>(w->id) : nullptr;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
  Wnd* w = W(hwnd);
  if (!w || w->parent) return FALSE;
  w->id = reinterpret_cast<UINT_PTR>(menu);
  // The menu bar takes its lines from the top of the client area, so the frame must be laid out
  // again. The menu that was there before is not destroyed.
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

// --- focus, activation, capture, enabling ----------------------------------------------------------

namespace tmui {

// Owned windows stay above their owner: when it comes to the front, its
// owned windows (and theirs) follow it in the order they had.
static void raiseOwned(Wnd* w) {
  Ui& u = ui();
  std::vector<HWND> owned;
  // Collected from back to front, because each one is then put at the front in turn: with A before
  // B, B is raised first and A after it, which gives A, B again. Walking the whole owner chain
  // catches windows owned through another.
  for (auto it = u.topLevels.rbegin(); it != u.topLevels.rend(); ++it)
    for (Wnd* o = (*it)->owner; o; o = o->owner)
      if (o == w) {
        owned.push_back((*it)->handle);
        break;
      }
  for (HWND h : owned)
    if (Wnd* t = W(h)) {
      linkWnd(t, HWND_TOP);
      if (isVisible(t)) displayShow(t, true);
    }
}

bool activateEnabledPopup(Wnd* top) {
  if (!top || !(top->style & WS_DISABLED)) return false;
  Wnd* popup = nullptr;
  // Takes the frontmost visible, enabled window whose chain of owners leads to top.
  for (Wnd* t : ui().topLevels) {
    if (!isVisible(t) || (t->style & WS_DISABLED)) continue;
    for (Wnd* o = t->owner; o && !popup; o = o->owner)
      if (o == top) popup = t;
    if (popup) break;
  }
  if (popup) {
    if (ui().active != popup->handle)
      activateWindow(popup, WA_CLICKACTIVE, true);
    else
      displayShow(popup, true);
  }
  // The beep and the true result come even when there is no such popup, since the click on a
  // disabled window is used up either way.
  MessageBeep(MB_OK);
  return true;
}

// Moves activation from the active window to w, or to none when w is null, then restacks w with
// its owners and owned windows. w must be a top-level window. SetFocus passes setFocus as false
// because it places the focus itself afterwards.
void activateWindow(Wnd* w, int how, bool setFocus) {
  Ui& u = ui();
  HWND oldH = u.active;
  HWND newH = w ? w->handle : nullptr;
  // A window already active gets no messages and is not raised either.
  if (oldH == newH) return;
  if (w && hasHook(WH_CBT)) {
    bool handled = false;
    if (callHooks(WH_CBT, HCBT_ACTIVATE, reinterpret_cast<WPARAM>(newH), 0, &handled) && handled)
      return;
    if (!(w = W(newH))) return;
  }
  // Set before the messages go out, so handlers see the new active window, and a change made by
  // one of them can be noticed below.
  u.active = newH;
  if (Wnd* old = W(oldH)) {
    sendTo(old, WM_NCACTIVATE, FALSE, 0);
    if ((old = W(oldH))) {
      sendTo(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, (old->style & WS_MINIMIZE) ? 1 : 0),
             reinterpret_cast<LPARAM>(newH));
    }
    // WM_ACTIVATEAPP marks activation leaving or entering the program as a whole: FALSE when no
    // window takes over, TRUE below when none was active before.
    if (!newH && (old = W(oldH))) sendTo(old, WM_ACTIVATEAPP, FALSE, 0);
  }
  if (u.active != newH) return;  // a handler moved activation elsewhere
  if (!(w = W(newH))) {
    // With no active window there is no place for the focus, so its holder loses it.
    if (u.focus) {
      HWND f = u.focus;
      u.focus = nullptr;
      if (Wnd* fw = W(f)) sendTo(fw, WM_KILLFOCUS, 0, 0);
    }
    return;
  }
  linkWnd(w, HWND_TOP);
  if (w->owner) w->owner->lastActivePopup = w;
  if (!oldH) {
    sendTo(w, WM_ACTIVATEAPP, TRUE, 0);
    if (!(w = W(newH))) return;
  }
  sendTo(w, WM_NCACTIVATE, TRUE, 0);
  if (!(w = W(newH))) return;
  // WM_ACTIVATE is where a window normally sets its focus, DefWindowProcA included. If the focus
  // is unchanged afterwards and lies outside w, it still belongs to the old window and is taken
  // away below.
  HWND focusBefore = u.focus;
  sendTo(w, WM_ACTIVATE, MAKEWPARAM(how, (w->style & WS_MINIMIZE) ? 1 : 0),
         reinterpret_cast<LPARAM>(oldH));
  if (!(w = W(newH)) || u.active != newH) return;
  // The focus belongs inside the active window.
  if (setFocus && u.focus == focusBefore && u.focus && u.focus != newH && !IsChild(newH, u.focus)) {
    HWND f = u.focus;
    u.focus = nullptr;
    if (Wnd* fw = W(f)) sendTo(fw, WM_KILLFOCUS, 0, 0);
  }
  displayShow(w, isVisible(w));
  // Its owners come with it, below what they own.
  Wnd* root = w;
  while (root->owner) root = root->owner;
  // The root owner goes to the front first, then raiseOwned lifts what it owns above it. w was
  // linked to the front earlier, so it is lifted last and ends up before the others.
  if (root != w) {
    linkWnd(root, HWND_TOP);
    if (isVisible(root)) displayShow(root, true);
  }
  raiseOwned(root);
}

}  // namespace tmui

// Returns the window that had the focus before. Null can also mean a bad handle, a refusal by the
// hook, or a window destroyed on the way.
HWND SetFocus(HWND hwnd) {
  Ui& u = ui();
  HWND old = u.focus;
  if (!hwnd) {
    u.focus = nullptr;
    if (Wnd* o = W(old)) sendTo(o, WM_KILLFOCUS, 0, 0);
    return old;
  }
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (hasHook(WH_CBT)) {
    bool handled = false;
    if (callHooks(WH_CBT, HCBT_SETFOCUS, reinterpret_cast<WPARAM>(hwnd),
                  reinterpret_cast<LPARAM>(old), &handled) &&
        handled)
      return nullptr;
    if (!(w = W(hwnd))) return nullptr;
  }
  if (old == hwnd) return old;
  Wnd* top = topLevelOf(w);
  // The focus has to be inside the active window, so the top-level window is activated first. Its
  // WM_ACTIVATE handler may move the focus, hence old is read again and there is nothing left to
  // do if it already landed on hwnd.
  if (u.active != top->handle) {
    activateWindow(top, WA_ACTIVE, false);
    if (!(w = W(hwnd))) return nullptr;
    old = u.focus;
    if (old == hwnd) return old;
  }
  u.focus = hwnd;
  // DefWindowProcA reads this on WM_ACTIVATE to bring the focus back to the same control.
  top->lastFocus = hwnd;
  if (Wnd* o = W(old)) sendTo(o, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // The window losing the focus may have sent it elsewhere; hwnd must then not be told that it has
  // it.
  if (u.focus != hwnd) return old;
  if ((w = W(hwnd))) sendTo(w, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return ui().focus; }

HWND SetCapture(HWND hwnd) {
  Ui& u = ui();
  HWND old = u.capture;
  // A null or bad handle leaves the capture where it is; ReleaseCapture is the way to end it.
  if (!W(hwnd)) return old;
  u.capture = hwnd;
  if (old && old != hwnd)
    if (Wnd* o = W(old)) sendTo(o, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
  return old;
}

BOOL ReleaseCapture() {
  Ui& u = ui();
  HWND old = u.capture;
  // Cleared before the message, so a handler that asks sees no capture and may set a new one.
  u.capture = nullptr;
  if (Wnd* o = W(old)) sendTo(o, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return ui().capture; }

// Returns whether the window was disabled before. WM_ENABLE is sent just on a real change.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
  Ui& u = ui();
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable && wasDisabled) {
    w->style &= ~WS_DISABLED;
    sendTo(w, WM_ENABLE, TRUE, 0);
  } else if (!enable && !wasDisabled) {
    // Sent while the window is still enabled, so that it can end a drag or similar mode before
    // input is cut off. DefWindowProcA releases the capture on it.
    sendTo(w, WM_CANCELMODE, 0, 0);
    if (!(w = W(hwnd))) return wasDisabled;
    w->style |= WS_DISABLED;
    // Tests the window itself: the focus stays put if it is in one of its children.
    if (u.focus == hwnd) SetFocus(nullptr);
    if (u.capture == hwnd) ReleaseCapture();
    if ((w = W(hwnd))) sendTo(w, WM_ENABLE, FALSE, 0);
  }
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && !(w->style & WS_DISABLED);
}

HWND SetActiveWindow(HWND hwnd) {
  Ui& u = ui();
  HWND old = u.active;
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  // For a child, its top-level window is the one activated.
  activateWindow(topLevelOf(w), WA_ACTIVE, true);
  return old;
}

HWND GetActiveWindow() { return ui().active; }

// SetActiveWindow returns the previous window, which is null if none was active; the second test
// recognises success in that case.
BOOL SetForegroundWindow(HWND hwnd) { return SetActiveWindow(hwnd) || ui().active == hwnd; }

HWND GetForegroundWindow() { return ui().active; }

HWND GetLastActivePopup(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  Wnd* p = w->lastActivePopup;
  // Falls back to the window itself if it has no such popup or the popup is hidden.
  return p && isVisible(p) ? p->handle : hwnd;
}

// --- window scroll bars -------------------------------------------------------------------------------

static ScrollBarState* scrollState(HWND hwnd, int bar) {
  // Null for a bad window and for other bar values, such as SB_CTL, which callers handle before
  // this.
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  if (bar == SB_HORZ) return &w->hscroll;
  if (bar == SB_VERT) return &w->vscroll;
  return nullptr;
}

static void clampScroll(ScrollBarState* s) {
  // The last position still shows a full page: with 0..100 and a page of 10 it is 100 - 9 = 91.
  // Pages of 0 and 1 leave the full 100. A page larger than the range pins the position to the
  // minimum, and keeps the bounds given to std::clamp in order.
  int maxPos = s->maxPos - std::max<int>(int(s->page) - 1, 0);
  if (maxPos < s->minPos) maxPos = s->minPos;
  s->pos = std::clamp(s->pos, s->minPos, maxPos);
}

// Just marks the frame for painting; the drawing comes later with the other pending paint.
static void redrawFrame(HWND hwnd) {
  if (Wnd* w = W(hwnd)) {
    if (isVisible(w)) {
      w->ncPaintPending = true;
      notePaintState(w);
    }
  }
}

int SetScrollInfo(HWND hwnd, int bar, const SCROLLINFO* info, BOOL redraw) {
  // With SB_CTL the handle is the scroll bar control itself, which keeps its own state.
  if (bar == SB_CTL) {
    SendMessageA(hwnd, 0x00E9 /* SBM_SETSCROLLINFO */, redraw, reinterpret_cast<LPARAM>(info));
    return int(SendMessageA(hwnd, 0x00E1 /* SBM_GETPOS */, 0, 0));
  }
  ScrollBarState* s = scrollState(hwnd, bar);
  if (!s || !info) return 0;
  if (info->fMask & SIF_RANGE) {
    s->minPos = info->nMin;
    s->maxPos = info->nMax;
  }
  if (info->fMask & SIF_PAGE) s->page = info->nPage;
  if (info->fMask & SIF_POS) s->pos = info->nPos;
  // Done after range, page and position are all in, so the position is judged by the new limits. A
  // change of range or page alone may therefore move it. The return value is the position after
  // clamping.
  clampScroll(s);
  if (redraw) redrawFrame(hwnd);
  return s->pos;
}

BOOL GetScrollInfo(HWND hwnd, int bar, SCROLLINFO* info) {
  if (bar == SB_CTL)
    return BOOL(SendMessageA(hwnd, 0x00EA /* SBM_GETSCROLLINFO */, 0, reinterpret_cast<LPARAM>(info)));
  ScrollBarState* s = scrollState(hwnd, bar);
  if (!s || !info) return FALSE;
  if (info->fMask & SIF_RANGE) {
    info->nMin = s->minPos;
    info->nMax = s->maxPos;
  }
  if (info->fMask & SIF_PAGE) info->nPage = s->page;
  if (info->fMask & SIF_POS) info->nPos = s->pos;
  // During a drag this gives the thumb's full 32-bit position, which the 16 bits in the scroll
  // messages cannot hold. At other times it equals the position.
  if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->tracking ? s->trackPos : s->pos;
  return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, pos, 0};
  // Read before the change, since SetScrollInfo returns the new position, not the old one.
  int old = GetScrollPos(hwnd, bar);
  SetScrollInfo(hwnd, bar, &si, redraw);
  return old;
}

int GetScrollPos(HWND hwnd, int bar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hwnd, bar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hwnd, int bar, int minPos, int maxPos, BOOL redraw) {
  SCROLLINFO si{sizeof si, SIF_RANGE, minPos, maxPos, 0, 0, 0};
  SetScrollInfo(hwnd, bar, &si, redraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hwnd, int bar, int* minPos, int* maxPos) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hwnd, bar, &si)) return FALSE;
  if (minPos) *minPos = si.nMin;
  if (maxPos) *maxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
  if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  // The shown flag and the style bit change together, because standardInset wants both before it
  // gives the bar room. The frame is then laid out again below.
  if (bar == SB_HORZ || bar == SB_BOTH) {
    w->hscroll.shown = show;
    w->style = show ? (w->style | WS_HSCROLL) : (w->style & ~WS_HSCROLL);
  }
  if (bar == SB_VERT || bar == SB_BOTH) {
    w->vscroll.shown = show;
    w->style = show ? (w->style | WS_VSCROLL) : (w->style & ~WS_VSCROLL);
  }
  SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  // The state is one flag per bar: it counts as disabled when both arrows are, and as enabled for
  // other values, a single disabled arrow included.
  if (bar == SB_HORZ || bar == SB_BOTH) w->hscroll.disabled = arrows == ESB_DISABLE_BOTH;
  if (bar == SB_VERT || bar == SB_BOTH) w->vscroll.disabled = arrows == ESB_DISABLE_BOTH;
  redrawFrame(hwnd);
  return TRUE;
}

// --- the default window procedure -------------------------------------------------------------------

static LRESULT hitTest(Wnd* w, POINT screen) {
  RECT wr = windowRectScreen(w);
  if (!PtInRect(&wr, screen)) return HTNOWHERE;
  RECT cr = clientRectScreen(w);
  if (PtInRect(&cr, screen)) return HTCLIENT;
  // Asked before the menu, bars and caption, so caption buttons and sizing edges win where they
  // overlap those.
  if (LRESULT edge = frameHitTest(w, screen); edge != HTNOWHERE) return edge;
  if (!w->parent && w->id) {
    RECT mb = menuBarRectInWindow(w);
    OffsetRect(&mb, wr.left, wr.top);
    if (PtInRect(&mb, screen)) return HTMENU;
  }
  // The corner between two scroll bars is beyond the client area both ways, so it belongs to
  // neither and falls through to the border.
  if ((w->style & WS_VSCROLL) && screen.x >= cr.right && screen.y < cr.bottom) return HTVSCROLL;
  if ((w->style & WS_HSCROLL) && screen.y >= cr.bottom && screen.x < cr.right) return HTHSCROLL;
  if ((w->style & WS_CAPTION) == WS_CAPTION && screen.y < cr.top && screen.y >= wr.top + 3)
    return HTCAPTION;
  return HTBORDER;
}

// The fallback for messages a window procedure leaves alone. It is also where one message is
// turned into others: WM_WINDOWPOSCHANGED into WM_MOVE and WM_SIZE, WM_SYSCOMMAND into WM_CLOSE,
// and that into DestroyWindow. A procedure that keeps one to itself stops what follows from it.
LRESULT DefWindowProcA(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Ui& u = ui();
  Wnd* w = W(hwnd);
  if (!w) return 0;
  // The menu code looks first and, when it takes a message, its result is final.
  if (LRESULT r = 0; menuDefWindowProc(hwnd, msg, wParam, lParam, &r)) return r;
  switch (msg) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
      // The title is stored directly, without WM_SETTEXT. The TRUE below is needed for creation to
      // go on.
      if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) w->text = cs->lpszName;
      return TRUE;
    }
    case WM_NCCALCSIZE: {
      RECT* r = reinterpret_cast<RECT*>(lParam);
      if (!r) return 0;
      // The width comes from the proposed rectangle because w->rect may not match it, and the
      // menu's line count depends on it.
      RECT in = standardInset(w->style, w->exStyle, !w->parent && w->id, w->parent != nullptr, w,
                              int(r->right - r->left));
      r->left += in.left;
      r->top += in.top;
      r->right -= in.right;
      r->bottom -= in.bottom;
      if (r->right < r->left) r->right = r->left;
      if (r->bottom < r->top) r->bottom = r->top;
      return 0;
    }
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // The empty pair clears the update region; without it the window would stay due for painting
      // and WM_PAINT would come again and again.
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = w->cls->background;
      // Returning 0 says that the background was not erased, which leaves it to the paint handler.
      if (!b) return 0;
      RECT r;
      GetClipBox(reinterpret_cast<HDC>(wParam), &r);
      FillRect(reinterpret_cast<HDC>(wParam), &r, b);
      return 1;
    }
    case WM_NCPAINT: {
      HDC dc = GetWindowDC(hwnd);
      defaultNcPaint(w, dc);
      ReleaseDC(hwnd, dc);
      return 0;
    }
    case WM_NCACTIVATE:
      w->captionActive = wParam != 0;
      if ((w->style & WS_CAPTION) == WS_CAPTION) redrawFrame(hwnd);
      return TRUE;
    case WM_ACTIVATE:
      // The high word tells that the window is minimized; it then gets no focus. Otherwise the
      // control that had it last gets it back, if it is still inside and visible, else the window
      // itself.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) {
        HWND restore = w->lastFocus;
        if (restore && IsChild(hwnd, restore) && IsWindowVisible(restore))
          SetFocus(restore);
        else
          SetFocus(hwnd);
      }
      return 0;
    case WM_SETTEXT:
      w->text = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
      if ((w->style & WS_CAPTION) == WS_CAPTION) redrawFrame(hwnd);
      if (!w->parent) displayTitle(w);
      return TRUE;
    case WM_GETTEXT: {
      if (wParam == 0 || !lParam) return 0;
      auto* buf = reinterpret_cast<char*>(lParam);
      // wParam counts the terminator, so a buffer of 1 gets just that and the result is 0.
      size_t n = std::min<size_t>(w->text.size(), size_t(wParam) - 1);
      memcpy(buf, w->text.data(), n);
      buf[n] = 0;
      return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      // The low four bits carry details such as the edge to size by, so they are masked off for
      // the comparison. sysMoveSize gets the full value.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessageA(hwnd, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(hwnd, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(hwnd, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(hwnd, SW_RESTORE); break;
        case SC_MOVE:
        case SC_SIZE: sysMoveSize(hwnd, wParam); break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Bit 29 says that Alt is held, which makes this Alt+F4. Children ignore it.
      if (wParam == VK_F4 && (lParam & (1 << 29)) && !w->parent)
        SendMessageA(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_WINDOWPOSCHANGED: {
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      if (!wp) return 0;
      if (!(wp->flags & SWP_NOCLIENTMOVE)) {
        RECT c = clientRectScreen(w);
        POINT o{c.left, c.top};
        // A child reports its place in the parent's client coordinates, a top-level window its
        // place on the screen.
        if (w->parent) o = POINT{w->rect.left + w->inset.left, w->rect.top + w->inset.top};
        sendTo(w, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
        if (!(w = W(hwnd))) return 0;
      }
      if (!(wp->flags & SWP_NOCLIENTSIZE)) {
        RECT c = clientRectScreen(w);
        WPARAM kind = (w->style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                      : (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                                 : SIZE_RESTORED;
        sendTo(w, WM_SIZE, kind, MAKELPARAM(c.right - c.left, c.bottom - c.top));
      }
      return 0;
    }
    case WM_GETMINMAXINFO: {
      auto* mm = reinterpret_cast<MINMAXINFO*>(lParam);
      if (mm) {
        mm->ptMaxSize = POINT{u.screenW, u.screenH};
        mm->ptMaxPosition = POINT{0, 0};
        mm->ptMinTrackSize = POINT{GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
        mm->ptMaxTrackSize = POINT{GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
      }
      return 0;
    }
    case WM_SETCURSOR: return defaultSetCursor(w, wParam, lParam);
    case WM_NCLBUTTONDOWN:
      if (wParam == HTVSCROLL || wParam == HTHSCROLL)
        trackWindowScrollBar(hwnd, int(wParam), POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
      else
        ncButtonDown(hwnd, int(wParam));
      return 0;
    case WM_NCLBUTTONDBLCLK:
      // A double click that ncDoubleClick does not use counts as another press, so quick clicks on
      // a frame scroll bar are not lost.
      if (!ncDoubleClick(hwnd, int(wParam))) return SendMessageA(hwnd, WM_NCLBUTTONDOWN, wParam, lParam);
      return 0;
    case WM_MOUSEACTIVATE:
      if (w->parent) {
        // The parent is asked first, and an answer other than 0 from it decides.
        LRESULT r = SendMessageA(w->parent->handle, WM_MOUSEACTIVATE, wParam, lParam);
        if (r) return r;
      }
      return MA_ACTIVATE;
    case WM_NCHITTEST: return hitTest(w, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    case WM_SETREDRAW:
      // As on Windows: redraw off makes the window count as hidden for painting.
      if (wParam)
        w->style |= WS_VISIBLE;
      else
        w->style &= ~WS_VISIBLE;
      return 0;
    case WM_CANCELMODE:
      if (u.capture == hwnd) ReleaseCapture();
      return 0;
    case WM_QUERYENDSESSION: return TRUE;
    case WM_QUERYDRAGICON:
    case WM_GETICON: return reinterpret_cast<LRESULT>(w->cls->icon);
    case WM_VKEYTOITEM:
    // -1 tells the list box to do its own default action for the key.
    case WM_CHARTOITEM: return -1;
    case WM_MOUSEWHEEL: {
      // A window with a vertical scroll bar, its own or a bar control it
      // shows, and no wheel handling of its own scrolls three lines a notch,
      // as if the bar's arrows were used.
      HWND bar = nullptr;
      if (!(w->style & WS_VSCROLL)) {
        for (HWND c = GetWindow(hwnd, GW_CHILD); c && !bar; c = GetWindow(c, GW_HWNDNEXT)) {
          char cls[16] = {0};
          // A class name too long for the buffer is cut to 15 characters, more than "ScrollBar"
          // has, so it cannot match by mistake.
          GetClassNameA(c, cls, sizeof cls);
          if (strcasecmp(cls, "ScrollBar") == 0 && IsWindowVisible(c) && (W(c)->style & SBS_VERT))
            bar = c;
        }
      }
      if ((w->style & WS_VSCROLL) || bar) {
        // Whole notches only: with WHEEL_DELTA at 120, a turn of 240 gives 2 and sends six
        // SB_LINEUP, -120 sends three SB_LINEDOWN. A smaller turn gives 0 and sends nothing, but
        // still counts as handled.
        const int notches = SHORT(HIWORD(wParam)) / WHEEL_DELTA;
        for (int i = 0; i < 3 * std::abs(notches); ++i)
          SendMessageA(hwnd, WM_VSCROLL, notches > 0 ? SB_LINEUP : SB_LINEDOWN, LPARAM(bar));
        if (notches) SendMessageA(hwnd, WM_VSCROLL, SB_ENDSCROLL, LPARAM(bar));
        return 0;
      }
      // A child without a bar to scroll passes the wheel up, so a scrolling parent moves when the
      // pointer or focus is on a control inside it.
      if (w->parent && (w->style & WS_CHILD))
        return SendMessageA(w->parent->handle, msg, wParam, lParam);
      return 0;
    }
    case WM_CONTEXTMENU:
    case WM_HELP:
      if (w->parent && (w->style & WS_CHILD))
        return SendMessageA(w->parent->handle, msg, wParam, lParam);
      return 0;
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC: {
      // Sets the colours in the control's DC and returns the background brush. The brushes are the
      // shared ones of GetSysColorBrush, so the receiver must not delete them.
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (msg == WM_CTLCOLORSCROLLBAR) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_SCROLLBAR));
      }
      if (msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX) {
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      SetBkColor(dc, GetSysColor(COLOR_3DFACE));
      SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_3DFACE));
    }
  }
  return 0;
}
