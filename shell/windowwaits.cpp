#include "shell/windowwaits.h"

#include <vector>

#include "platform/mfc/dialog.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "shell/dialog3d.h"

namespace {
// One UI thread: the waits running now, innermost first.
CWindowWait* gWaits = nullptr;
// Marks a window told to end (it goes with the window).
constexpr const char* kEndedProp = "TmWindowEnded";

std::vector<HWND> ownedBy(HWND owner) {
  std::pair<HWND, std::vector<HWND>> found(owner, {});
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        auto* f = reinterpret_cast<std::pair<HWND, std::vector<HWND>>*>(l);
        if (GetWindow(w, GW_OWNER) == f->first) f->second.push_back(w);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.second;
}

// A modal box or dialog whose owner ends ends too, as on its Cancel: its
// loop returns once the handler under it (its waits ended) has returned.
void endModal(HWND window) {
  auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(window));
  // One of the program's may still be setting itself up, its loop not begun.
  auto* ours = dynamic_cast<CDialog3D*>(dialog);
  if (ours ? !ours->modalRunning() : !platformModalRunning(window)) return;
  if (dialog)
    dialog->EndDialog(IDCANCEL);
  else
    ::EndDialog(window, IDCANCEL);
  if (::IsWindow(window) && ::IsWindowVisible(window)) ::ShowWindow(window, SW_HIDE);
}
}  // namespace

BOOL windowEnded(HWND window) {
  if (!window) return FALSE;
  if (!::IsWindow(window)) return TRUE;
  // Up through the parents, and from a dialog to the window that owns it.
  for (HWND w = window; w; w = ::GetParent(w)) {
    auto* dialog = dynamic_cast<CDialog3D*>(CWnd::FromHandlePermanent(w));
    if (dialog && dialog->ended()) return TRUE;
    if (::GetPropA(w, kEndedProp)) return TRUE;
  }
  return FALSE;
}

void endWindow(HWND window) {
  if (!window || !::IsWindow(window)) return;
  ::SetPropA(window, kEndedProp, reinterpret_cast<HANDLE>(1));
  endWindowWaits(window);
}

// Ends the waits of the window (and, with children, of the windows inside
// it). An ender may end jobs whose ends start more work: walk again from the
// top after each one, each wait ended once.
void endWaitsOf(HWND window, bool children) {
  for (bool again = true; again;) {
    again = false;
    for (CWindowWait* w = gWaits; w; w = w->next_) {
      if (w->gone_ || (w->window_ != window && !(children && ::IsChild(window, w->window_)))) continue;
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
  // The windows it owns first, deepest first: a dialog opened from a dialog
  // ends with it, and so do the waits of each.
  for (HWND owned : ownedBy(window)) {
    if (!::IsWindow(owned)) continue;
    endWindowWaits(owned);
    endModal(owned);
  }
  endWaitsOf(window, true);
}

void endOwnWindowWaits(HWND window) {
  if (window) endWaitsOf(window, false);
}
