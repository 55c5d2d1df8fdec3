#include "connect/busycursor.h"

#include <vector>

namespace {

// A top-level window that shows a busy cursor: its window procedure is
// wrapped so that WM_SETCURSOR keeps the cursor, from its own frame and from
// every control inside it (they ask their parents first).
struct BusyWindow {
  HWND window;
  unsigned serial;  // tells a window from a later one given the same handle
  WNDPROC next;
  HCURSOR cursor;
  int holds;
};

// One UI thread.
std::vector<BusyWindow> gBusy;
unsigned gSerial = 0;

BusyWindow* busyOf(HWND window) {
  for (BusyWindow& b : gBusy)
    if (b.window == window) return &b;
  return nullptr;
}

LRESULT CALLBACK busyProc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  BusyWindow* b = busyOf(h);
  if (!b) return ::DefWindowProcA(h, msg, wParam, lParam);
  const WNDPROC next = b->next;
  if (msg == WM_SETCURSOR && b->holds > 0) {
    ::SetCursor(b->cursor);
    return TRUE;
  }
  if (msg == WM_NCDESTROY) {
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(h, GWL_WNDPROC)) == &busyProc)
      ::SetWindowLongPtrA(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(next));
    gBusy.erase(gBusy.begin() + (b - gBusy.data()));
  }
  return ::CallWindowProcA(next, h, msg, wParam, lParam);
}

}  // namespace

CBusyCursor::CBusyCursor(HWND window, LPCSTR cursorId, HINSTANCE instance) {
  const HCURSOR cursor = LoadCursorA(instance, cursorId);
  previous_ = SetCursor(cursor);
  if (!window || !IsWindow(window)) return;
  window_ = ::GetAncestor(window, GA_ROOT);
  if (!window_) window_ = window;
  if (BusyWindow* b = busyOf(window_)) {
    ++b->holds;
    serial_ = b->serial;
    return;
  }
  const auto next = reinterpret_cast<WNDPROC>(
      ::SetWindowLongPtrA(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&busyProc)));
  serial_ = ++gSerial;
  gBusy.push_back(BusyWindow{window_, serial_, next, cursor, 1});
}

CBusyCursor::~CBusyCursor() {
  SetCursor(previous_);
  BusyWindow* b = window_ ? busyOf(window_) : nullptr;
  // The window went meanwhile (and its handle may name another by now).
  if (!b || b->serial != serial_ || --b->holds > 0) return;
  // Only the outermost wrapper can step aside; one put on top later keeps
  // calling through, and the wrapper lets every message pass from now on.
  if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrA(window_, GWL_WNDPROC)) != &busyProc) return;
  ::SetWindowLongPtrA(window_, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(b->next));
  gBusy.erase(gBusy.begin() + (b - gBusy.data()));
}
