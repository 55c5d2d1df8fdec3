#include "shell/windowwaits.h"

#include "shell/dialog3d.h"

namespace {
// One UI thread: the waits running now, innermost first.
CWindowWait* gWaits = nullptr;
}  // namespace

BOOL windowEnded(HWND window) {
  if (!window) return FALSE;
  if (!::IsWindow(window)) return TRUE;
  // Up through the parents, and from a dialog to the window that owns it.
  for (HWND w = window; w; w = ::GetParent(w)) {
    auto* dialog = dynamic_cast<CDialog3D*>(CWnd::FromHandlePermanent(w));
    if (dialog && dialog->ended()) return TRUE;
  }
  return FALSE;
}

CWindowWait::CWindowWait(HWND window, Ender end, void* context) : window_(window), end_(end), context_(context) {
  // Without a window the wait has no owner to end it.
  gone_ = windowEnded(window);
  next_ = gWaits;
  gWaits = this;
}

CWindowWait::~CWindowWait() {
  for (CWindowWait** p = &gWaits; *p; p = &(*p)->next_)
    if (*p == this) {
      *p = next_;
      break;
    }
}

void endWindowWaits(HWND window) {
  if (!window) return;
  // An ender may end jobs whose ends start more work: walk again from the
  // top after each one, each wait ended once.
  for (bool again = true; again;) {
    again = false;
    for (CWindowWait* w = gWaits; w; w = w->next_) {
      if (w->gone_ || (w->window_ != window && !::IsChild(window, w->window_))) continue;
      w->gone_ = TRUE;
      if (CWindowWait::Ender end = w->end_) {
        w->end_ = nullptr;
        end(w->context_);
        again = true;
        break;
      }
    }
  }
}
