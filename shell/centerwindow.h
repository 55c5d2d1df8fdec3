// Placing the simple dialogs: centred horizontally on the desktop and a
// little above its middle.
#pragma once

#include "platform/ui/winuser.h"

// Moves the window to x = (desktop right - width) / 2 and
// y = (desktop bottom - height) / 2 - 20, keeping its size, and repaints it.
// Nothing clamps it: a window taller than the desktop gets a negative y.
void centerWindowRaised(HWND hwnd);
