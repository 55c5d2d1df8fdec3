// Keys the display sent to a window that closed before the program read
// them, run on the display it is given: a box over a main window is closed
// with Alt+C, and the server has queued the releases and a Return for the
// box before the box goes. The Alt key must not stay down, and the Return
// reaches the main window as a plain key. Then a second box is pressed on
// with the mouse and goes with the release queued: the button must not stay
// down. Says what it saw and exits 0 when all holds, 1 when not, 2 without a
// display.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ui/hooks.h"
#include "platform/ui/winuser.h"

namespace {

UINT mainKeyMsg = 0;
WPARAM mainKey = 0;
bool closeAsked = false;

LRESULT boxProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SYSKEYDOWN && w == 'C') {
    closeAsked = true;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

LRESULT mainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if ((m == WM_KEYDOWN || m == WM_SYSKEYDOWN) && w == VK_RETURN) {
    mainKeyMsg = m;
    mainKey = w;
    return 0;
  }
  return DefWindowProcA(h, m, w, l);
}

// Runs the program's messages for a while or until done() holds.
template <typename Done>
bool pumpUntil(Done done, int ms) {
  for (int waited = 0; waited < ms; waited += 10) {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
    if (done()) return true;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
  }
  return done();
}

Window windowNamed(Display* dpy, Window under, const char* name) {
  Window root, parent, *kids = nullptr;
  unsigned n = 0;
  Window found = 0;
  if (!XQueryTree(dpy, under, &root, &parent, &kids, &n)) return 0;
  for (unsigned i = 0; i < n && !found; ++i) {
    char* title = nullptr;
    if (XFetchName(dpy, kids[i], &title) && title) {
      if (!strcmp(title, name)) found = kids[i];
      XFree(title);
    }
  }
  if (kids) XFree(kids);
  return found;
}

// A key or button event as the server would send it; the two share their
// layout but for the key or button.
void sendInput(Display* dpy, Window to, int type, unsigned detail, unsigned state, int x = 0, int y = 0) {
  XEvent ev{};
  XKeyEvent& e = ev.xkey;
  e.type = type;
  e.display = dpy;
  e.window = to;
  e.root = DefaultRootWindow(dpy);
  e.x_root = x;
  e.y_root = y;
  e.state = state;
  e.same_screen = True;
  if (type == ButtonPress || type == ButtonRelease)
    ev.xbutton.button = detail;
  else
    e.keycode = detail;
  const long mask = type == KeyPress     ? KeyPressMask
                    : type == KeyRelease ? KeyReleaseMask
                    : type == ButtonPress ? ButtonPressMask
                                          : ButtonReleaseMask;
  XSendEvent(dpy, to, True, mask, &ev);
}

void sendKey(Display* dpy, Window to, KeySym sym, bool press, unsigned state) {
  sendInput(dpy, to, press ? KeyPress : KeyRelease, XKeysymToKeycode(dpy, sym), state);
}

}  // namespace

int main() {
  const char* name = getenv("DISPLAY");
  Display* dpy = name ? XOpenDisplay(name) : nullptr;
  if (!dpy || !platformOpenDisplay(name)) {
    fprintf(stderr, "no display\n");
    return 2;
  }
  WNDCLASSA wc{};
  wc.lpfnWndProc = mainProc;
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = "KeystateMain";
  RegisterClassA(&wc);
  WNDCLASSA box = wc;
  box.lpfnWndProc = boxProc;
  box.lpszClassName = "KeystateBox";
  RegisterClassA(&box);
  HWND main = CreateWindowExA(0, "KeystateMain", "Keystate main", WS_OVERLAPPEDWINDOW, 40, 40, 400, 300,
                              nullptr, nullptr, nullptr, nullptr);
  ShowWindow(main, SW_SHOW);
  SetFocus(main);
  HWND popup = CreateWindowExA(0, "KeystateBox", "Keystate box", WS_POPUP | WS_CAPTION, 100, 100, 200, 100,
                               main, nullptr, nullptr, nullptr);
  ShowWindow(popup, SW_SHOW);
  platformFlushDisplay();
  Window boxWin = 0;
  pumpUntil([&] { return (boxWin = windowNamed(dpy, DefaultRootWindow(dpy), "Keystate box")) != 0; }, 5000);
  if (!boxWin || GetActiveWindow() != popup) {
    printf("the box did not come up active\n");
    return 1;
  }
  sendKey(dpy, boxWin, XK_Alt_L, true, 0);
  sendKey(dpy, boxWin, XK_c, true, Mod1Mask);
  XSync(dpy, False);
  if (!pumpUntil([] { return closeAsked; }, 5000)) {
    printf("Alt+C did not reach the box\n");
    return 1;
  }
  // The server has the rest queued for the box before it closes.
  sendKey(dpy, boxWin, XK_c, false, Mod1Mask);
  sendKey(dpy, boxWin, XK_Alt_L, false, Mod1Mask);
  sendKey(dpy, boxWin, XK_Return, true, 0);
  sendKey(dpy, boxWin, XK_Return, false, 0);
  XSync(dpy, False);
  DestroyWindow(popup);
  pumpUntil([] { return mainKey != 0 && GetAsyncKeyState(VK_MENU) >= 0; }, 5000);
  int rc = 0;
  if (GetAsyncKeyState(VK_MENU) < 0) {
    printf("Alt stayed down after the box closed\n");
    rc = 1;
  }
  if (mainKey != VK_RETURN || mainKeyMsg != WM_KEYDOWN) {
    printf("the Return typed ahead did not reach the main window as a plain key (%u %u)\n", unsigned(mainKeyMsg),
           unsigned(mainKey));
    rc = 1;
  }
  if (!rc) printf("keys sent to the closed box: Alt came up, Return reached the main window\n");

  HWND second = CreateWindowExA(0, "KeystateBox", "Keystate second box", WS_POPUP | WS_CAPTION, 100, 100, 200,
                                100, main, nullptr, nullptr, nullptr);
  ShowWindow(second, SW_SHOW);
  platformFlushDisplay();
  Window secondWin = 0;
  pumpUntil([&] { return (secondWin = windowNamed(dpy, DefaultRootWindow(dpy), "Keystate second box")) != 0; },
            5000);
  sendInput(dpy, secondWin, ButtonPress, Button1, 0, 150, 150);
  XSync(dpy, False);
  if (!secondWin || !pumpUntil([] { return GetAsyncKeyState(VK_LBUTTON) < 0; }, 5000)) {
    printf("the press on the second box did not arrive\n");
    return 1;
  }
  sendInput(dpy, secondWin, ButtonRelease, Button1, Button1Mask, 150, 150);
  XSync(dpy, False);
  DestroyWindow(second);
  if (!pumpUntil([] { return GetAsyncKeyState(VK_LBUTTON) >= 0; }, 2000)) {
    printf("the mouse button stayed down after the second box closed\n");
    rc = 1;
  } else {
    printf("a button released over the closed box came up\n");
  }
  DestroyWindow(main);
  XCloseDisplay(dpy);
  return rc;
}
