// Connects the application's start-up and main frame to the parts of the
// program that serve them.
#pragma once

#include "platform/base/wintypes.h"

// Called once by main before the application starts.
void wireApplication();

// The application palette was last realised in the background (another
// program took the foreground palette).
extern BOOL paletteInBackground;
