// Boxes that come from outside the user's action (a server's refusal or a
// report posted to the main frame, what a download shows as it ends) wait
// while the user answers a question: shown over it they would hide its
// buttons and take the key meant for it. A question is a message box whose
// loop runs (the system box or the program's own) or a box of the program
// that stands for the user to answer (a wait's box with its Cancel).
#pragma once

#include <functional>

#include "platform/ui/winuser.h"

// The user has a question in front of him now.
BOOL questionBeingAnswered();

// Runs show at once when no question is up and nothing held before it
// still waits; otherwise once the last question has been answered, in the
// order they came. Held shows are dropped when the program begins to close.
void showWhenNoQuestion(std::function<void()> show);

// Runs what is held now, unless a question is up: for a caller that must
// not go on before those boxes have been seen.
void showHeldNow();

// A report for the user from outside his action: the text (copied here) or,
// without one, the string of id, in the stop box under the caption string,
// over the window that has the keyboard then (else over fallback), once no
// question is up. Nothing shows once the program closes.
void showReportWhenNoQuestion(UINT id, LPCSTR text, UINT captionId, HWND fallback);

// Stands for a box of the program's own that the user answers, while it is
// up (the program's own message box, a wait's box with a Cancel).
class CQuestionUp {
 public:
  CQuestionUp();
  ~CQuestionUp();
  CQuestionUp(const CQuestionUp&) = delete;
  CQuestionUp& operator=(const CQuestionUp&) = delete;
};
