/*
 * Runs showTip from the call to the saved setting. A modal handler takes the user's place: it
 * records the text, may tick the check box, and gives back the button to press. The "tips" section
 * of the application's profile, keyed by the tip's number, decides whether the next call opens a
 * dialog at all, so the tests compare the handler's count with what the profile holds.
 */
#include "shell/tipdlg.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/help/winhelp.h"
#include "platform/mfc/winapp.h"
#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"
#include "tests/support/temp_home.h"

namespace {

const ResString kStrings[] = {
    {149, "The file %s is now locked. "},
    {150, "Unlock it when you are done."},
    {61298, "You marked a discussion."},
};

// What the tip dialog showed, and how the test answers it.
struct Script {
  bool check = false;   // tick "Do not show this message again" first
  int press = IDOK;     // then press this
  int shown = 0;
  std::string text;
};

// Another dialog is cancelled without being counted, so shown counts tip dialogs alone.
int answer(const PlatformModalRequest& r, void* context) {
  Script* s = static_cast<Script*>(context);
  if (r.templateId != int(CTipDlg::kTemplateId)) return IDCANCEL;
  ++s->shown;
  char text[256] = {0};
  GetDlgItemTextA(r.window, CTipDlg::kTextId, text, sizeof text);
  s->text = text;
  // The box is ticked before the button is returned, so the tick is already there when the dialog
  // closes.
  if (s->check) CheckDlgButton(r.window, CTipDlg::kCheckId, BST_CHECKED);
  return s->press;
}

class TipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    platformAddStrings(kStrings);
    // Help calls outlive a test; the count of one in the help test needs an empty list.
    platformClearHelpCalls();
  }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
  int show(Script& s, UINT tip, UINT second = 0, LPCSTR argument = nullptr) {
    platformSetModalHandler(answer, &s);
    return showTip(tip, nullptr, second, argument);
  }
  // Declared before app, so it is built first and outlives it.
  tmtest::TempHome home;
  CWinApp app;
};

TEST_F(TipTest, TurnedOffOnceItStaysOffUntilItsKeyGoes) {
  Script first;
  first.check = true;
  EXPECT_EQ(IDOK, show(first, 61298));
  EXPECT_EQ(1, first.shown);
  Script again;
  // A suppressed tip returns 1, the same value as IDOK; only the count of 0 shows that no dialog
  // opened.
  EXPECT_EQ(1, show(again, 61298));
  EXPECT_EQ(0, again.shown);
  // A null value deletes the key, and the tip shows again.
  app.WriteProfileString("tips", "61298", nullptr);
  EXPECT_EQ(IDOK, show(again, 61298));
  EXPECT_EQ(1, again.shown);
  // any value suppresses it
  app.WriteProfileString("tips", "61298", "yes");
  Script third;
  EXPECT_EQ(1, show(third, 61298));
  EXPECT_EQ(0, third.shown);
}

TEST_F(TipTest, CancelWritesNothingAndTheArgumentFillsTheText) {
  Script s;
  s.check = true;
  s.press = IDCANCEL;
  // Tip 149 takes the argument at its %s, and string 150 is appended as the second part.
  EXPECT_EQ(IDCANCEL, show(s, 149, 150, "report.doc"));
  EXPECT_EQ("The file report.doc is now locked. Unlock it when you are done.", s.text);
  EXPECT_TRUE(app.GetProfileString("tips", "149", "").IsEmpty());
}

TEST_F(TipTest, HelpOpensTheTipsTopic) {
  Script s;
  s.press = 57669;  // Help leaves the dialog open: the handler is asked again
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* context) {
        // The context is s.shown, used as a counter: the first call answers Help, the second IDOK.
        int& asked = *static_cast<int*>(context);
        return ++asked == 1 ? 57669 : IDOK;
      },
      &s.shown);
  EXPECT_EQ(IDOK, showTip(61298, nullptr, 0, nullptr));
  ASSERT_EQ(1u, platformHelpCalls().size());
  EXPECT_EQ(61298u, platformHelpCalls()[0].data);
}

}  // namespace
