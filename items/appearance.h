// The look of the item lists and message windows, the toolbar's options,
// the way user names are shown and the choice of socket layer: one record
// for the whole run, kept in section "Preferences" of the program's INI file.
#pragma once

#include "platform/base/wintypes.h"
#include "platform/ui/wingdi.h"

class CBrush;
class CDC;

// Name styles the list windows format user names by.
enum AppearanceNameStyle {
  kNameStyleFirst = 1,            // John
  kNameStyleFirstLast = 2,        // John Doe
  kNameStyleFirstInitial = 3,     // John Q.
  kNameStyleInitialLast = 4,      // J. Doe
  kNameStyleLastFirstMiddle = 7,  // Doe, John Q.
  kNameStyleFull = 8,             // John Q Doe
};

struct AppearancePrefs {
  // Until load runs, the record holds the defaults (fonts at 96 dpi).
  AppearancePrefs();

  COLORREF fyiBackgroundColor;  // "FYIbgColor"
  COLORREF markColor;           // "MarkColor"
  COLORREF nameColor;           // "NameColor"
  COLORREF newColor;            // "NewColor"
  COLORREF windowTextColor;     // the system's COLOR_WINDOWTEXT, never stored
  LOGFONT defaultFont;          // "DefaultFont", read only
  LOGFONT refFont;              // "RefFont"
  LOGFONT messageFont;          // "MessageFont"
  LOGFONT mapFont;              // "MapFont"
  int toolTips;                 // "ToolTips": the toolbar shows tips
  int toolLabels;               // "ToolLables": large toolbar buttons with text
  int nameStyle;                // "NameStyle", an AppearanceNameStyle
  int tunnel;                   // "Tunnel": nonzero routes sockets through the server

  // Fills the record from the profile, takes the window text colour from the
  // system and selects the socket layer by the tunnel value.
  void load();
  // Writes the reference, message and map fonts, the four colours and the
  // four integers (never the default font). TRUE when every write succeeded.
  BOOL save() const;
  // Copies source over the record when one is given, then rebuilds the
  // shared text styles from the record's fonts and hands the colours to
  // the row painter.
  void apply(const AppearancePrefs* source = nullptr);
  // Takes the window text colour again from the system (WM_SYSCOLORCHANGE).
  void updateTextColor();
};

extern AppearancePrefs appearancePrefs;

// Remakes the two shared brushes from the mark and FYI background colours.
void rebuildPreferenceBrushes();
// The shared brushes; made on first use when rebuildPreferenceBrushes has
// not run yet.
CBrush* markBrush();
CBrush* fyiBackgroundBrush();

// Font and colour values of section "Preferences"; the key is the name
// followed by "Font" or "Color".
//
// A font value is the face, a comma and the size in points (held to 6..16);
// without a comma the whole value is ignored, and an empty face or size
// takes the default. The height is made at the screen's vertical
// resolution, also for the printer: a printout is laid out in hundredths of
// an inch, near enough the screen's dots. Returns 0.
int readFontPreference(LOGFONT& out, LPCSTR name, LPCSTR defaultFace, int defaultPoints, int weight);
// Writes "face,points"; points are rounded from the height at the screen's
// resolution. TRUE when the write succeeded.
BOOL writeFontPreference(LPCSTR name, const LOGFONT& lf);
// Three comma-separated decimal numbers red, green, blue (their low bytes);
// anything else gives the default.
COLORREF readColorPreference(LPCSTR name, COLORREF defaultColor);
BOOL writeColorPreference(LPCSTR name, COLORREF color);
