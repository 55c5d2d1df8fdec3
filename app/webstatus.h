// The browser status line on the main frame's status bar (its first pane).
#pragma once

void installBrowserStatusBar();
