#include "shell/heldboxes.h"

#include <deque>

#include "platform/mfc/cstring.h"
#include "platform/ui/modalhook.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace {
int ownQuestions = 0;
std::deque<std::function<void()>> held;
UINT_PTR heldTimer = 0;
// A held show runs: what comes meanwhile queues behind the rest.
bool showing = false;

void stopTimer() {
  if (heldTimer) KillTimer(nullptr, heldTimer);
  heldTimer = 0;
}

void showHeld(HWND, UINT, UINT_PTR, DWORD) {
  if (showing) return;
  showing = true;
  // One at a time: a box shown here is a question for those behind it.
  while (!held.empty() && !programClosing() && !questionBeingAnswered()) {
    std::function<void()> show = std::move(held.front());
    held.pop_front();
    show();
  }
  showing = false;
  if (programClosing()) held.clear();
  if (held.empty()) stopTimer();
}
}  // namespace

CQuestionUp::CQuestionUp() { ++ownQuestions; }
CQuestionUp::~CQuestionUp() { --ownQuestions; }

BOOL questionBeingAnswered() { return ownQuestions > 0 || platformMessageBoxRunning(); }

void showWhenNoQuestion(std::function<void()> show) {
  if (held.empty() && !showing && !questionBeingAnswered()) {
    show();
    return;
  }
  held.push_back(std::move(show));
  // Set anew each time: a timer the window system dropped (its reset) would
  // otherwise hold what waits for ever.
  stopTimer();
  heldTimer = SetTimer(nullptr, 0, 200, showHeld);
}

void showHeldNow() { showHeld(nullptr, 0, 0, 0); }

void showReportWhenNoQuestion(UINT id, LPCSTR text, UINT captionId, HWND fallback) {
  // A posted text lives in its poster's rotation, which may reuse it while
  // the report waits.
  const CString copy = text ? text : "";
  const BOOL byId = text == nullptr;
  showWhenNoQuestion([id, copy, byId, captionId, fallback] {
    if (programClosing()) return;
    // With the keyboard nowhere (the window that had it just closed) the
    // box belongs to the fallback, so that it stays in front of it.
    HWND owner = boxOwnerFromFocus(fallback && IsWindow(fallback) ? fallback : nullptr);
    if (byId)
      showMessageById(int(id), int(captionId), owner);
    else
      showMessageBox(copy, int(id), int(captionId), owner);
  });
}
