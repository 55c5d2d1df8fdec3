#include "shell/windowwaits.h"

namespace {
// One UI thread: the waits running now, innermost first.
CWindowWait* gWaits = nullptr;
}  // namespace

CWindowWait::CWindowWait(HWND window, Ender end, void* context) : window_(window), end_(end), context_(context) {
  // Without a window the wait has no owner to end it.
  gone_ = window && !::IsWindow(window);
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
