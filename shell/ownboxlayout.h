// The program's own message box sizes itself to its text and lays out its
// own buttons. What it shows and where is plain arithmetic over the
// measured text and the system metrics, kept here apart from the dialog.
#pragma once

#include <vector>

#include "platform/base/wintypes.h"

// The standard button set of a box type (bits 0-3): ids in order. Types 6
// to 15 name no set; they get OK alone, so the box can always be closed.
std::vector<UINT> ownBoxStandardButtons(UINT type);
// Whether the standard set has a Cancel button (without one, Escape and
// the Close item do nothing and Close leaves the system menu).
BOOL ownBoxHasCancel(const std::vector<UINT>& buttonIds);
// Whether a command ends the box: 1, 3 to 7 and 99 do; 2 only with a
// Cancel button; any other is ignored.
BOOL ownBoxCommandEnds(UINT id, BOOL hasCancel);
// The icon the type asks for: 0 none, else the system icon id.
UINT ownBoxSystemIcon(UINT type);

struct OwnBoxMetrics {
  int margin;      // 2 x average character width
  int lineHeight;  // height + external leading
  int textWidth;   // measured text width + 10
  int textHeight;
  int captionWidth;  // 0 without a caption
  BOOL hasIcon;
  int cxIcon, cyIcon;  // icon metrics when hasIcon
  int cxDlgFrame, cyDlgFrame, cyCaption, cxSize;
  int cxFullScreen, cyFullScreen;
};

struct OwnBoxLayout {
  int x, y, width, height;     // the box, in screen coordinates
  int buttonHeight;
  std::vector<int> buttonX;    // each button's left edge in the box
  int buttonY;
  int textX, textY;            // the text control; its size is the text's
  int iconX, iconY;            // with an icon only
  int defaultButton;           // index marked default, or -1
  int focusButton;             // index that gets the focus, or -1
};

// Lays the box out for buttons of the given widths.
OwnBoxLayout layoutOwnBox(const OwnBoxMetrics& m, const std::vector<int>& buttonWidths, UINT type);
