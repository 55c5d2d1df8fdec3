// The main frame's window for code that has no window at hand: it posts its
// reports there (WM_USER+4 shows a message by string id).
#pragma once

#include "platform/ui/winuser.h"

// Show a message: wParam a string id and lParam 0, or wParam 0 and lParam a
// text in the poster's static storage.
constexpr UINT kShowMessage = WM_USER + 4;

// Set by the main frame once its window exists, cleared when it goes.
void setMainFrameWindow(HWND hwnd);
HWND mainFrameWindow();
// FALSE when there is no main frame or the post was refused.
BOOL postToMainFrame(UINT msg, WPARAM wParam, LPARAM lParam);
