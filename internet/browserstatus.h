// The browser status line, on which every loader reports progress and
// failure. The main frame installs the function that shows it; without one
// the texts go nowhere.
#pragma once

typedef void (*BrowserStatusShow)(const char* text);

void setBrowserStatus(const char* text);
void browserStatus(const char* text);
void setBrowserStatusShow(BrowserStatusShow show);
