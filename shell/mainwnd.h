// The main frame's window for code that has no window at hand: it posts its
// reports there (WM_USER+4 shows a message by string id).
#pragma once

#include "platform/ui/winuser.h"

// Show a message: wParam a string id and lParam 0, or wParam 0 and lParam a
// text in the poster's static storage.
constexpr UINT kShowMessage = WM_USER + 4;

// Set by the main frame once its window exists, cleared when it goes. A
// main frame that comes ends a close begun before it.
void setMainFrameWindow(HWND hwnd);
HWND mainFrameWindow();
// FALSE when there is no main frame or the post was refused.
BOOL postToMainFrame(UINT msg, WPARAM wParam, LPARAM lParam);

// A message for the user from code that must not run a box's loop where it
// stands: posted to the main frame, or shown at once when there is none.
// With a text (formatted by the caller, kept here until shown) the id
// only names the box; without one the message is the string of that id.
void postMessageText(UINT id, const char* text);

// The program has begun to close: the user confirmed the exit, or the quit
// came. From then on nothing new starts (automation calls are refused, no
// session opens) and nothing the close cuts short is reported: the user
// chose to end it.
void beginProgramClose();
BOOL programClosing();
