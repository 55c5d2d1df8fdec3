// One hook answers every modal loop: message boxes, modal dialogs and the
// common dialogs. A test installs a handler; each box or dialog, once made
// and shown (its window live, its controls filled), asks the handler for
// the answer. The handler may also work the window first (type into an
// edit, check a box) and then answer.
//
// Without a handler the box runs its real loop when a display is open; with
// neither, nobody could ever answer it: the program reports the box on
// standard error and aborts, so a test that did not expect a box fails
// instead of hanging.
#pragma once

#include "platform/ui/winuser.h"

enum PlatformModalKind {
  kModalMessageBox = 0,  // MessageBoxA
  kModalDialog = 1,      // DialogBox*, CDialog::DoModal
  kModalCommonDialog = 2 // open, save, print, font, colour
};

struct PlatformModalRequest {
  PlatformModalKind kind;
  // Message boxes: "MessageBox". Dialogs: the template's name ("DLG_INPUT")
  // or "#<id>". Common dialogs: "Open", "Save", "Print", "PrintSetup",
  // "Font", "Color".
  const char* name;
  int templateId;     // dialogs made from a numbered template; else 0
  HWND owner;         // the owner given (may be null)
  HWND window;        // the box or dialog, live while the handler runs
  const char* caption;
  const char* text;   // the message of a box; empty for dialogs
  UINT type;          // MB_ flags of a box; the flags of a common dialog
  const int* buttons; // a box's button ids in order
  int buttonCount;
};

// The handler's answer. For a box: the id of one of its buttons. For a
// dialog: a control id, pressed as the user would (WM_COMMAND with
// BN_CLICKED), so the dialog's own OK or Cancel handling runs; when the
// dialog is still open afterwards (a check refused the input) the handler
// is asked again. kModalRunLoop instead runs the real loop until the
// dialog ends (for input the test has queued or injected).
constexpr int kModalRunLoop = -0x7FFF;
typedef int (*PlatformModalHandler)(const PlatformModalRequest& request, void* context);
// Installs the handler (null removes it); returns the previous one.
PlatformModalHandler platformSetModalHandler(PlatformModalHandler handler, void* context);
// Runs a modal loop on window until *done becomes true: asks the handler
// through request and acts on the answer. The dialog layer and the common
// dialogs use it; answer(window, id) presses control id. loop, when given,
// is the message loop to run (the class library's, with its
// PreTranslateMessage); else the dialog manager's.
typedef void (*PlatformModalAnswer)(HWND window, int id, void* context);
typedef void (*PlatformModalLoop)(HWND window, const bool* done, void* context);
void platformRunModal(const PlatformModalRequest& request, const bool* done, PlatformModalAnswer answer,
                      PlatformModalLoop loop, void* context);

// What a box with these buttons answers when nobody can be asked (work
// done for a caller outside the program): Cancel, else No, else its first.
int platformNobodysAnswer(const int* buttons, int count);

// The innermost modal box or dialog whose loop still runs and that can take
// input (visible, enabled); null when none.
HWND platformInnermostModal();
// Whether a message box's loop runs now (the system box, under any other
// modal window or over it).
BOOL platformMessageBoxRunning();
// Whether a modal loop runs on the window now (it may be hidden, or ended
// and not yet back from its loop).
BOOL platformModalRunning(HWND window);
// After a modal box or dialog has ended: activates the innermost one still
// running, else the owner (or the modal window over a disabled owner).
void platformActivateAfterModal(HWND owner);
