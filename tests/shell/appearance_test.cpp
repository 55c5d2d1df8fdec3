#include "items/appearance.h"

#include <gtest/gtest.h>

#include <string>

#include "items/socketchoice.h"
#include "items/textstyle.h"
#include "platform/mfc/afxgdi.h"
#include "platform/ui/winuser.h"
#include "shell/inifile.h"
#include "tests/support/temp_home.h"

namespace {

const char kSection[] = "Preferences";

CString stored(LPCSTR key) { return CIniFile().getString(kSection, key, "<absent>"); }
void store(LPCSTR key, LPCSTR value) { CIniFile().writeString(kSection, key, value); }

void expectFont(const LOGFONT& lf, const char* face, int height, const std::string& what) {
  LOGFONT expected{};
  strncpy(expected.lfFaceName, face, LF_FACESIZE - 1);
  expected.lfHeight = height;
  expected.lfWeight = FW_NORMAL;
  EXPECT_EQ(memcmp(&lf, &expected, sizeof lf), 0)
      << what << ": " << lf.lfFaceName << " height " << lf.lfHeight << " weight " << lf.lfWeight;
}

// The record's state is the program's; each test starts from a fresh home
// and leaves the record as load makes it there.
class Appearance : public ::testing::Test {
 protected:
  void TearDown() override {
    tmtest::TempHome clean;
    appearancePrefs.load();
  }
  tmtest::TempHome home;
};

TEST_F(Appearance, EmptySectionGivesTheDefaults) {
  store("Unused", "1");  // a section that exists but holds nothing
  store("Unused", nullptr);
  AppearancePrefs prefs;
  prefs.tunnel = 7;
  prefs.markColor = 0;
  prefs.load();
  EXPECT_EQ(prefs.fyiBackgroundColor, RGB(128, 255, 128));
  EXPECT_EQ(prefs.markColor, RGB(255, 255, 128));
  EXPECT_EQ(prefs.nameColor, RGB(0, 128, 0));
  EXPECT_EQ(prefs.newColor, RGB(0, 0, 128));
  EXPECT_EQ(prefs.windowTextColor, COLORREF(::GetSysColor(COLOR_WINDOWTEXT)));
  // Heights at the screen's 96 dpi, truncated: 10 points are 13 pixels, 8 are 10, 7 are 9.
  expectFont(prefs.defaultFont, "Symbol", -13, "default");
  expectFont(prefs.refFont, "MS Sans Serif", -10, "ref");
  expectFont(prefs.messageFont, "MS Sans Serif", -13, "message");
  expectFont(prefs.mapFont, "Small Fonts", -9, "map");
  EXPECT_EQ(prefs.toolTips, 1);
  EXPECT_EQ(prefs.toolLabels, 1);
  EXPECT_EQ(prefs.nameStyle, 4);
  EXPECT_EQ(prefs.tunnel, 0);

  // A record that was never loaded holds the same defaults.
  AppearancePrefs fresh;
  prefs.windowTextColor = fresh.windowTextColor;
  EXPECT_EQ(memcmp(&fresh, &prefs, sizeof prefs), 0);

  // Empty integer values take their defaults too.
  store("ToolTips", "");
  store("NameStyle", "");
  prefs.load();
  EXPECT_EQ(prefs.toolTips, 1);
  EXPECT_EQ(prefs.nameStyle, 4);
}

TEST_F(Appearance, FontValues) {
  struct Case {
    const char* value;  // null: no key
    const char* face;
    int height;
  } cases[] = {
      {nullptr, "MS Sans Serif", -13},
      {"Arial,24", "Arial", -21},  // held to 16 points
      {"Arial,3", "Arial", -8},    // held to 6 points
      {"Arial,12", "Arial", -16},
      {"Arial, 9pt", "Arial", -12},
      {"Arial", "MS Sans Serif", -13},  // no comma: the whole value is ignored
      {",12", "MS Sans Serif", -16},    // empty face
      {"Arial,", "Arial", -13},         // empty size
      {"Arial,big", "Arial", -8},       // a size that is no number reads as 0, then 6
      {"Courier New,8,bold", "Courier New", -10},
      {"A very long face name that does not fit,9", "A very long face name that does", -12},
  };
  for (const Case& c : cases) {
    if (c.value) store("MessageFont", c.value); else store("MessageFont", nullptr);
    LOGFONT lf;
    memset(&lf, 0x5A, sizeof lf);
    EXPECT_EQ(readFontPreference(lf, "Message", "MS Sans Serif", 10, FW_NORMAL), 0);
    expectFont(lf, c.face, c.height, c.value ? c.value : "(none)");
  }
  // No name reads nothing: the defaults, with the given weight.
  LOGFONT lf;
  readFontPreference(lf, "", "Times New Roman", 12, FW_BOLD);
  EXPECT_STREQ(lf.lfFaceName, "Times New Roman");
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
}

TEST_F(Appearance, FontSizesAreRoundedWhenWritten) {
  struct Case {
    int height;
    const char* value;
  } cases[] = {
      {-13, "Arial,10"},  // 936 / 96 = 9 remainder 72: up
      {-11, "Arial,8"},   // 792 / 96 = 8 remainder 24: down
      {-12, "Arial,9"},   // exact
      {-10, "Arial,8"},   // remainder 48, exactly half: up
      {16, "Arial,12"},   // a positive height is taken as it is
  };
  for (const Case& c : cases) {
    LOGFONT lf{};
    strcpy(lf.lfFaceName, "Arial");
    lf.lfHeight = c.height;
    ASSERT_TRUE(writeFontPreference("Test", lf));
    EXPECT_STREQ(stored("TestFont"), c.value) << c.height;
  }
  // Every size of the allowed range comes back as itself.
  for (int points = 6; points <= 16; ++points) {
    CString value;
    value.Format("Face,%d", points);
    store("TestFont", value);
    LOGFONT lf;
    readFontPreference(lf, "Test", "x", 10, FW_NORMAL);
    writeFontPreference("Test", lf);
    EXPECT_STREQ(stored("TestFont"), value);
  }
}

TEST_F(Appearance, ColourValues) {
  const COLORREF fallback = RGB(1, 2, 3);
  struct Case {
    const char* value;
    COLORREF expected;
  } cases[] = {
      {"255,0", fallback},  // two numbers
      {"", fallback},
      {"red,green,blue", fallback},
      {"10;20;30", fallback},
      {"10,20,30", RGB(10, 20, 30)},
      {" 10, 20, 30 and more", RGB(10, 20, 30)},
      {"256,-1,513", RGB(0, 255, 1)},  // the low bytes
      {"99999999999999999999,0,0", RGB(255, 0, 0)},  // too long for any integer: still its low byte
      {"+7,8,9", RGB(7, 8, 9)},
  };
  for (const Case& c : cases) {
    store("TestColor", c.value);
    EXPECT_EQ(readColorPreference("Test", fallback), c.expected) << c.value;
  }
  store("TestColor", nullptr);
  EXPECT_EQ(readColorPreference("Test", fallback), fallback);
  ASSERT_TRUE(writeColorPreference("Test", RGB(255, 0, 128)));
  EXPECT_STREQ(stored("TestColor"), "255,0,128");
  EXPECT_EQ(readColorPreference("Test", fallback), RGB(255, 0, 128));
}

TEST_F(Appearance, SaveWritesAllButTheDefaultFontAndReadsBack) {
  AppearancePrefs prefs;
  prefs.load();
  ASSERT_TRUE(prefs.save());
  const char* const written[][2] = {
      {"RefFont", "MS Sans Serif,8"}, {"MessageFont", "MS Sans Serif,10"}, {"MapFont", "Small Fonts,7"},
      {"MarkColor", "255,255,128"},   {"FYIbgColor", "128,255,128"},       {"NameColor", "0,128,0"},
      {"NewColor", "0,0,128"},        {"Tunnel", "0"},                     {"ToolTips", "1"},
      {"ToolLables", "1"},            {"NameStyle", "4"},
  };
  for (const auto& w : written) EXPECT_STREQ(stored(w[0]), w[1]) << w[0];
  EXPECT_STREQ(stored("DefaultFont"), "<absent>");

  prefs.markColor = RGB(1, 2, 3);
  prefs.fyiBackgroundColor = RGB(4, 5, 6);
  prefs.nameColor = RGB(7, 8, 9);
  prefs.newColor = RGB(10, 11, 12);
  readFontPreference(prefs.refFont, "", "Arial", 9, FW_NORMAL);
  readFontPreference(prefs.messageFont, "", "Courier New", 12, FW_NORMAL);
  readFontPreference(prefs.mapFont, "", "Times New Roman", 6, FW_NORMAL);
  prefs.toolTips = 0;
  prefs.toolLabels = 0;
  prefs.nameStyle = 7;
  prefs.tunnel = 1;
  ASSERT_TRUE(prefs.save());
  AppearancePrefs again;
  again.load();
  EXPECT_EQ(memcmp(&again, &prefs, sizeof prefs), 0);
}

TEST_F(Appearance, TunnelChoosesTheSocketLayer) {
  struct Case {
    const char* value;
    WinsockImplementation expected;
  } cases[] = {{"1", kWinsockRPC}, {"0", kLocalWinsock}, {"2", kWinsockRPC}, {"", kLocalWinsock},
               {"yes", kLocalWinsock}, {nullptr, kLocalWinsock}};
  for (const Case& c : cases) {
    store("Tunnel", c.value);
    appearancePrefs.load();
    EXPECT_EQ(chosenWinsockImplementation(), c.expected) << (c.value ? c.value : "(none)");
  }
  // Loading another record leaves the program's choice alone.
  store("Tunnel", "1");
  AppearancePrefs copy;
  copy.load();
  EXPECT_EQ(copy.tunnel, 1);
  EXPECT_EQ(chosenWinsockImplementation(), kLocalWinsock);
  // The Preferences dialog changes the record, then selects again.
  appearancePrefs.tunnel = 1;
  selectWinsockImplementation();
  EXPECT_EQ(chosenWinsockImplementation(), kWinsockRPC);
}

TEST_F(Appearance, ApplyBuildsTheTextStylesColoursAndBrushes) {
  store("RefFont", "Courier New,9");
  store("MapFont", "Arial,6");
  store("MarkColor", "200,100,50");
  store("NameColor", "1,2,3");
  appearancePrefs.load();
  appearancePrefs.apply();
  rebuildPreferenceBrushes();

  LOGFONT got{};
  ASSERT_NE(textStyle(kStyleLink)->font(0), nullptr);
  textStyle(kStyleLink)->font(0)->GetLogFont(&got);
  EXPECT_STREQ(got.lfFaceName, "Courier New");
  EXPECT_EQ(got.lfHeight, -12);
  ASSERT_NE(textStyle(kStylePost)->font(2), nullptr);
  ASSERT_NE(textStyle(kStyleSection)->font(0), nullptr);
  textStyle(kStyleSection)->font(0)->GetLogFont(&got);
  EXPECT_STREQ(got.lfFaceName, "Symbol");
  // The map's small font still gets rows of at least 12 pixels.
  const CTextStyle* map = textStyle(kStyleMap);
  ASSERT_NE(map->font(0), nullptr);
  EXPECT_EQ(map->rowHeight, std::max(map->fontHeight, 12));
  EXPECT_GE(textStyle(kStyleSection)->rowHeight, 14);

  EXPECT_EQ(rowColours().mark, RGB(200, 100, 50));
  EXPECT_EQ(rowColours().name, RGB(1, 2, 3));
  EXPECT_EQ(rowColours().normal, appearancePrefs.windowTextColor);
  LOGBRUSH lb{};
  ASSERT_TRUE(markBrush()->GetLogBrush(&lb));
  EXPECT_EQ(lb.lbColor, RGB(200, 100, 50));
  ASSERT_TRUE(fyiBackgroundBrush()->GetLogBrush(&lb));
  EXPECT_EQ(lb.lbColor, RGB(128, 255, 128));

  // Applying a changed copy replaces the record.
  AppearancePrefs changed = appearancePrefs;
  changed.newColor = RGB(9, 9, 9);
  readFontPreference(changed.messageFont, "", "Times New Roman", 14, FW_NORMAL);
  appearancePrefs.apply(&changed);
  EXPECT_EQ(appearancePrefs.newColor, RGB(9, 9, 9));
  EXPECT_EQ(rowColours().newLabel, RGB(9, 9, 9));
  textStyle(kStylePost)->font(0)->GetLogFont(&got);
  EXPECT_STREQ(got.lfFaceName, "Times New Roman");
  releaseTextStyles();
}

}  // namespace
