#include "protocol/responsewatch.h"

#include <atomic>

#include "platform/base/kernel.h"
#include "protocol/connection.h"
#include "protocol/strings.h"
#include "shell/mainwnd.h"
#include "shell/messagebox.h"

namespace {
// One question at a time in the whole program: a wait running inside the
// box's loop does not stack a second box on top.
BOOL showing = FALSE;
std::atomic<CResponseWatch::TipShower> tipShower{nullptr};
// Sleep bound while another session's question holds ours back.
const DWORD kRecheckMs = 1000;
}  // namespace

BOOL CResponseWatch::questionShowing() { return showing; }
void CResponseWatch::setTipShower(TipShower shower) { tipShower = shower; }

void CResponseWatch::noteActivity(DWORD tick) {
  lastActivity_ = tick;
  activitySeen_ = TRUE;
  // The server speaks again: the question whether to give it up goes away
  // by itself, as a No (the wait goes on and ends with the reply).
  if (questionWindow_ && !answeredByServer_) {
    answeredByServer_ = TRUE;
    PostMessageA(questionWindow_, WM_COMMAND, IDNO, 0);
  }
}

DWORD CResponseWatch::measuredFrom(DWORD startTick) const {
  // Ticks wrap: "later" is a positive signed difference.
  if (activitySeen_ && LONG(lastActivity_ - startTick) > 0) return lastActivity_;
  return startTick;
}

BOOL CResponseWatch::timedOut(DWORD startTick, DWORD limitMs, BOOL quiet) {
  DWORD elapsed = GetTickCount() - measuredFrom(startTick);
  if (elapsed <= limitMs) return FALSE;
  return onTimeout(quiet);
}

DWORD CResponseWatch::msUntilCheck(DWORD startTick, DWORD limitMs) const {
  DWORD now = GetTickCount();
  DWORD elapsed = now - measuredFrom(startTick);
  if (elapsed <= limitMs) return limitMs - elapsed + 1;
  if (asked_) {
    DWORD since = now - lastQuestion_;
    if (since < interval_) return interval_ - since;
  }
  return kRecheckMs;
}

BOOL CResponseWatch::onTimeout(BOOL quiet) {
  if (showing || session_.isClosing()) return FALSE;
  if (quiet) return TRUE;
  if (asked_) {
    if (DWORD(GetTickCount() - lastQuestion_) < interval_) return FALSE;
    if (interval_ < kDoubleBelow) interval_ *= 2;
  }
  addProtocolStrings();
  showing = TRUE;
  answeredByServer_ = FALSE;
  HWND owner = boxOwnerFromFocus(mainFrameWindow());
  int answer = ownMessageBox(owner, MAKEINTRESOURCE(kQuestionId), MAKEINTRESOURCE(kProductNameId),
                             MB_YESNO | MB_ICONQUESTION, nullptr, nullptr, 0, &questionWindow_);
  questionWindow_ = nullptr;
  ++asked_;
  if (asked_ == kTipAtQuestion && answer == IDNO && !answeredByServer_)
    if (TipShower shower = tipShower.load()) shower(kTimeoutTipId);
  lastQuestion_ = GetTickCount();
  showing = FALSE;
  return answer == IDYES || session_.isClosing();
}
