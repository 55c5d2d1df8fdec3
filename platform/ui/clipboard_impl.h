// Between the clipboard and its display side (clipboard_x11.cpp).
#pragma once

#include <string>

namespace tmclip {

// The display side: all answer "nothing" without a display.
// Takes the display's CLIPBOARD selection for this program; text is what
// other programs get (null: the program's clipboard holds no text).
void displayClaim(const std::string* text1252);
// Another program holds the display's clipboard.
bool displayHeldElsewhere();
// That program's text, as 1252; false when it offers none.
bool displayReadText(std::string& text1252);
// Forgets the display side (tests).
void displayReset();

// Called by the display side when another program took the clipboard: the
// program's own data is given up as EmptyClipboard would.
void clipboardTakenElsewhere();

}  // namespace tmclip
