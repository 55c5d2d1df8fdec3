// The time-out test of one session's waits and its not-responding question.
// A wait measures from the later of its own start and the last flat the
// session received; past its limit the user is asked whether to close the
// connection. After No the question comes back only after a back-off that
// belongs to the session: 50000 ms, doubled while below 135000 ms.
#pragma once

#include "platform/ui/winuser.h"

class CSessionController;

class CResponseWatch {
 public:
  static constexpr DWORD kFirstInterval = 50000;
  static constexpr DWORD kDoubleBelow = 135000;
  // The question answered No this often offers the time-out tip.
  static constexpr int kTipAtQuestion = 3;
  static constexpr UINT kQuestionId = 1098;
  static constexpr UINT kTimeoutTipId = 61297;

  explicit CResponseWatch(CSessionController& session) : session_(session) {}

  // A flat arrived at tick.
  void noteActivity(DWORD tick);
  // TRUE when the wait is over and the session is to be closed. A quiet
  // session closes without asking.
  BOOL timedOut(DWORD startTick, DWORD limitMs, BOOL quiet);
  // The wait time passed, measured as timedOut measures it; nobody is asked.
  BOOL timePassed(DWORD startTick, DWORD limitMs) const {
    return DWORD(GetTickCount() - measuredFrom(startTick)) > limitMs;
  }
  // How long a wait may sleep before timedOut can answer differently.
  DWORD msUntilCheck(DWORD startTick, DWORD limitMs) const;
  BOOL onTimeout(BOOL quiet);

  // The question's box while it shows (the session ends it when it closes).
  HWND questionWindow() const { return questionWindow_; }
  int questionsAsked() const { return asked_; }
  DWORD interval() const { return interval_; }
  // Whether any session's question is showing.
  static BOOL questionShowing();

  // Shows a tip by id (installed by the application).
  typedef void (*TipShower)(UINT tipId);
  static void setTipShower(TipShower shower);

 private:
  DWORD measuredFrom(DWORD startTick) const;

  CSessionController& session_;
  BOOL activitySeen_ = FALSE;
  DWORD lastActivity_ = 0;
  int asked_ = 0;
  DWORD lastQuestion_ = 0;
  DWORD interval_ = kFirstInterval;
  HWND questionWindow_ = nullptr;
  BOOL answeredByServer_ = FALSE;  // the question went away as the server spoke
};
