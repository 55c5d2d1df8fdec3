/*
 * Checks the arithmetic behind the program's message box without opening a window. The type flags
 * choose the buttons, the icon and the commands that may end the box; layoutOwnBox then turns
 * measured sizes, button widths and the same flags into positions. metrics() supplies fixed sizes,
 * so the expected numbers can be worked out by hand.
 */
#include "shell/ownboxlayout.h"

#include <gtest/gtest.h>

#include "shell/messagebox.h"

namespace {

TEST(OwnBox, ButtonSetsIconsAndWhichCommandsEndTheBox) {
  EXPECT_EQ(ownBoxStandardButtons(MB_YESNO | MB_ICONQUESTION), (std::vector<UINT>{IDYES, IDNO}));
  EXPECT_EQ(ownBoxStandardButtons(MB_YESNOCANCEL), (std::vector<UINT>{IDYES, IDNO, IDCANCEL}));
  EXPECT_EQ(ownBoxStandardButtons(MB_ABORTRETRYIGNORE), (std::vector<UINT>{IDABORT, IDRETRY, IDIGNORE}));
  EXPECT_EQ(ownBoxStandardButtons(9), std::vector<UINT>{IDOK}) << "a set the box does not know";
  EXPECT_FALSE(ownBoxHasCancel(ownBoxStandardButtons(MB_YESNO)));
  EXPECT_TRUE(ownBoxHasCancel(ownBoxStandardButtons(MB_RETRYCANCEL)));

  EXPECT_EQ(ownBoxSystemIcon(MB_ICONQUESTION), 32514u);
  EXPECT_EQ(ownBoxSystemIcon(MB_ICONHAND), 32513u);
  EXPECT_EQ(ownBoxSystemIcon(0x50), 32514u);
  EXPECT_EQ(ownBoxSystemIcon(MB_OK), 0u);

  // 2 is missing from this list because IDCANCEL ends the box only when there is a Cancel button;
  // 8 does not end it even then.
  const UINT ending[] = {1, 3, 4, 5, 6, 7, 99};
  for (UINT id : ending) EXPECT_TRUE(ownBoxCommandEnds(id, FALSE)) << id;
  EXPECT_FALSE(ownBoxCommandEnds(IDCANCEL, FALSE)) << "Escape without a Cancel button";
  EXPECT_TRUE(ownBoxCommandEnds(IDCANCEL, TRUE));
  EXPECT_FALSE(ownBoxCommandEnds(8, TRUE));
}

OwnBoxMetrics metrics(int textWidth, BOOL icon) {
  OwnBoxMetrics m{};
  m.margin = 8;
  m.lineHeight = 16;
  m.textWidth = textWidth;
  m.textHeight = 16;
  m.hasIcon = icon;
  m.cxIcon = m.cyIcon = 32;
  m.cxDlgFrame = m.cyDlgFrame = 3;
  m.cyCaption = 18;
  m.cxSize = 18;
  m.cxFullScreen = 1024;
  m.cyFullScreen = 740;
  return m;
}

// The width comes to 64 + 150 + 6 + 24 = 244, so the box starts at 512 - 122 = 390. The buttons
// start at 37 and 120, the text at 40 + 37 = 77.
TEST(OwnBox, ButtonsWiderThanAShortTextStartRightOfTheIcon) {
  OwnBoxLayout l = layoutOwnBox(metrics(40, TRUE), {75, 75}, MB_YESNO | MB_ICONQUESTION);
  EXPECT_EQ(l.width, 2 * 32 + 150 + 2 * 3 + 8 * 3);
  EXPECT_EQ(l.height, 18 + 2 * 3 + 40 + 16 + 22);
  EXPECT_EQ(l.x, 512 - l.width / 2);
  EXPECT_EQ(l.y, 370 - l.height / 2);
  EXPECT_EQ(l.buttonX, (std::vector<int>{32 + 8 - 3, 32 + 8 + 75 + 8 - 3}));
  EXPECT_EQ(l.buttonY, 16 + 32);
  EXPECT_EQ(l.textX, 32 + 8 + 75 / 2) << "half a first-button width right of the buttons' start";
  EXPECT_EQ(l.textY, 16);
  EXPECT_EQ(l.iconX, 8);
  EXPECT_EQ(l.iconY, 16 + 8 - 16 - 3);
}

TEST(OwnBox, AWideTextSetsTheWidthAndABoxWiderThanTheScreenStandsAtZero) {
  OwnBoxLayout l = layoutOwnBox(metrics(2000, FALSE), {75}, MB_OK);
  EXPECT_EQ(l.width, 2000 + 16 + 6);
  // Centring would give 512 - 1011 = -499, so the position is held at 0.
  EXPECT_EQ(l.x, 0);
  EXPECT_EQ(l.textX, 8);
  EXPECT_EQ(l.buttonX, std::vector<int>{(l.width - 75) / 2 - 3});

  OwnBoxLayout withIcon = layoutOwnBox(metrics(300, TRUE), {75}, MB_OK | MB_ICONHAND);
  EXPECT_EQ(withIcon.width, 300 + 32 + 8 * 3 + 6);
  EXPECT_EQ(withIcon.textX, 32 + 16);
}

// MB_DEFBUTTON3 becomes index 2. When the number points past the last button, no button is marked
// but the first still gets the focus; with no buttons at all the focus index is -1.
TEST(OwnBox, TheDefaultButtonNumberMarksAndFocusesOnlyAButtonThatExists) {
  OwnBoxLayout three = layoutOwnBox(metrics(40, FALSE), {75, 75, 75}, MB_YESNOCANCEL | MB_DEFBUTTON3);
  EXPECT_EQ(three.defaultButton, 2);
  EXPECT_EQ(three.focusButton, 2);
  OwnBoxLayout one = layoutOwnBox(metrics(40, FALSE), {75}, MB_OK | MB_DEFBUTTON2);
  EXPECT_EQ(one.defaultButton, -1);
  EXPECT_EQ(one.focusButton, 0);
  OwnBoxLayout none = layoutOwnBox(metrics(40, TRUE), {}, MB_OK);
  EXPECT_TRUE(none.buttonX.empty());
  EXPECT_EQ(none.focusButton, -1);
}

}  // namespace
