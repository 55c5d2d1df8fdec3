// The Track and Search windows' part of the program's wiring.
#pragma once

// The search request finds the Search window, and the Track list's
// activity shows on the toolbar, the main window's icon and status bar.
void wireTrackAndSearch();
