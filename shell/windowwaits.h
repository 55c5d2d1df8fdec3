// The waits a window starts end when the window goes. Code that waits on a
// window's behalf (for the server, usually) registers what ends its wait
// for as long as the wait runs; when the window, a window it lies in or a
// window that owns it is destroyed or ended, the wait is ended at once and
// marked. The code after the wait
// asks windowGone() and then leaves the window alone. The window's object
// itself outlives the wait: the dialogs of the program are deleted only
// once the last message they are handling has returned.
#pragma once

#include "platform/ui/winuser.h"

class CWindowWait {
 public:
  typedef void (*Ender)(void* context);
  // A null window: a wait no window owns.
  CWindowWait(HWND window, Ender end, void* context);
  ~CWindowWait();
  CWindowWait(const CWindowWait&) = delete;
  CWindowWait& operator=(const CWindowWait&) = delete;

  // The window went (however it was destroyed), or its dialog was told to
  // end, before or during the wait.
  BOOL windowGone() const { return gone_ || (window_ && !::IsWindow(window_)); }

 private:
  friend void endWaitsOf(HWND window, bool children);
  HWND window_;
  Ender end_;
  void* context_;
  BOOL gone_ = FALSE;
  CWindowWait* next_ = nullptr;
};

// The window is gone, or lies in a modal dialog that was told to end and is
// only waiting for its loop to see it, or in a window told to end by
// endWindow: no wait begins on its behalf (a wait made for it counts as
// ended at once), and no request is sent for it.
BOOL windowEnded(HWND window);

// A window that is closing but goes a little later (a frame that lets the
// session's other waits end first): from now on it and every window in it
// count as ended, and their waits end now (endWindowWaits).
void endWindow(HWND window);

// The window is being destroyed, or a modal dialog was told to end: ends
// every wait registered for it, for a window inside it or for a window it
// owns (a dialog opened from a dialog, at any depth); a modal box or dialog
// it owns is ended too, as by its Cancel, and hidden. The program's dialogs
// call it from their WM_DESTROY and their end.
void endWindowWaits(HWND window);

// The window stays but gives up its own waits (a post the user no longer
// waits for): those registered for the window itself end, marked as by its
// end; the waits of windows inside it or owned by it go on.
void endOwnWindowWaits(HWND window);
