// The one hook that answers modal boxes and dialogs, and the loop every
// modal box runs through.
#include "platform/ui/modalhook.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/hooks.h"
#include "platform/ui/ui_impl.h"

namespace {
PlatformModalHandler gHandler = nullptr;
void* gContext = nullptr;
// The modal windows whose loops run now, outermost first (one UI thread),
// and the message boxes among them.
std::vector<HWND> gRunning;
std::vector<HWND> gBoxes;

// An owner that stays disabled has a modal window of its own over it (a box
// the main window owns while a dialog runs): that window takes the activation
// back, or the keys meant for it would reach the disabled owner.
HWND modalOver(HWND owner) {
  std::pair<HWND, HWND> ctx(owner, owner);
  EnumWindows(
      [](HWND w, LPARAM l) -> BOOL {
        auto* c = reinterpret_cast<std::pair<HWND, HWND>*>(l);
        if (GetWindow(w, GW_OWNER) != c->first || !IsWindowVisible(w) || !IsWindowEnabled(w)) return TRUE;
        c->second = w;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&ctx));
  return ctx.second;
}

const char* kindName(PlatformModalKind k) {
  switch (k) {
    case kModalMessageBox: return "message box";
    case kModalDialog: return "dialog";
    case kModalCommonDialog: return "common dialog";
  }
  return "modal";
}

void defaultLoop(HWND window, const bool* done, void*) {
  MSG m;
  while (!*done) {
    if (!GetMessageA(&m, nullptr, 0, 0)) {
      PostQuitMessage(int(m.wParam));  // the outer loop ends too
      break;
    }
    if (CallMsgFilterA(&m, MSGF_DIALOGBOX)) continue;
    if (!IsWindow(window) || !IsDialogMessageA(window, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

// What came in while answering (posts the dialog made to itself) runs
// before the dialog is asked again.
void drain(HWND window, const bool* done) {
  MSG m;
  while (!*done && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(int(m.wParam));
      return;
    }
    if (!IsWindow(window) || !IsDialogMessageA(window, &m)) {
      TranslateMessage(&m);
      DispatchMessageA(&m);
    }
  }
}

[[noreturn]] void fail(const PlatformModalRequest& r, const char* why) {
  fprintf(stderr, "%s %s \"%s\"%s%s: %s\n", kindName(r.kind), r.name ? r.name : "",
          r.caption ? r.caption : "", r.text && *r.text ? ": " : "", r.text ? r.text : "", why);
  fflush(stderr);
  abort();
}
}  // namespace

PlatformModalHandler platformSetModalHandler(PlatformModalHandler handler, void* context) {
  PlatformModalHandler old = gHandler;
  gHandler = handler;
  gContext = context;
  return old;
}

int platformNobodysAnswer(const int* buttons, int count) {
  for (int want : {IDCANCEL, IDNO})
    for (int i = 0; i < count; ++i)
      if (buttons[i] == want) return want;
  return count > 0 ? buttons[0] : IDCANCEL;
}

void platformRunModal(const PlatformModalRequest& request, const bool* done, PlatformModalAnswer answer,
                      PlatformModalLoop loop, void* context) {
  if (platformOnFiber()) {
    // No modal loop runs on a call's fiber, and nobody is asked: the box
    // or dialog is answered as nobody answers it.
    const int id = platformNobodysAnswer(request.buttons, request.buttonCount);
    for (int round = 0; round < 3 && !*done; ++round) answer(request.window, id, context);
    return;
  }
  // The dialog manager's loop handles the box's keys itself; a loop given
  // dispatches them with the class library's pre-translation, as waits do.
  PlatformInputLoop takesInput(loop == nullptr);
  if (!loop) loop = defaultLoop;
  if (*done) return;
  tmui::LoopScope nested;
  gRunning.push_back(request.window);
  const bool box = request.kind == kModalMessageBox;
  if (box) gBoxes.push_back(request.window);
  struct Pop {
    HWND w;
    bool box;
    static void drop(std::vector<HWND>& from, HWND w) {
      auto it = std::find(from.rbegin(), from.rend(), w);
      if (it != from.rend()) from.erase(std::next(it).base());
    }
    ~Pop() {
      drop(gRunning, w);
      if (box) drop(gBoxes, w);
    }
  } pop{request.window, box};
  if (gHandler) {
    for (int round = 0; !*done; ++round) {
      // A dialog that refuses every answer would otherwise ask forever.
      if (round == 20) fail(request, "still open after 20 answers");
      PlatformModalHandler h = gHandler;
      int a = h(request, gContext);
      if (*done) break;
      if (a == kModalRunLoop) {
        loop(request.window, done, context);
        break;
      }
      answer(request.window, a, context);
      drain(request.window, done);
    }
    return;
  }
  if (platformHasDisplay()) {
    loop(request.window, done, context);
    return;
  }
  // Nobody can ever answer it: fail loudly rather than hang.
  fail(request, "shown with no display and no test to answer it");
}

HWND platformInnermostModal() {
  for (auto it = gRunning.rbegin(); it != gRunning.rend(); ++it)
    if (IsWindow(*it) && IsWindowVisible(*it) && IsWindowEnabled(*it)) return *it;
  return nullptr;
}

BOOL platformMessageBoxRunning() {
  for (HWND w : gBoxes)
    if (IsWindow(w)) return TRUE;
  return FALSE;
}

BOOL platformModalRunning(HWND window) {
  return window && std::find(gRunning.begin(), gRunning.end(), window) != gRunning.end();
}

void platformActivateAfterModal(HWND owner) {
  // A box or dialog whose loop still runs under the one that ended is the
  // one waiting for an answer, whoever owns it.
  if (HWND modal = platformInnermostModal()) {
    SetActiveWindow(modal);
    return;
  }
  if (owner && IsWindow(owner)) SetActiveWindow(IsWindowEnabled(owner) ? owner : modalOver(owner));
}
