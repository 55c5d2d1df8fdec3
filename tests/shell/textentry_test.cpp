// The text prompt: what it shows, what it gives back, and Cancel.
#include "shell/textentry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/hooks.h"
#include "platform/ui/modalhook.h"

namespace {

// Plays the user for one dialog. The test passes run as the modal handler with its Script as ctx;
// run copies what the dialog shows before it types, so initial holds the text from before the
// change, and returns answer to close the dialog.
struct Script {
  const char* type = nullptr;  // typed into the edit before answering
  int answer = IDOK;
  std::string prompt, caption, initial;
  int focusId = 0;
  static int run(const PlatformModalRequest& r, void* ctx) {
    auto* s = static_cast<Script*>(ctx);
    char buf[256];
    GetDlgItemTextA(r.window, kTextEntryPromptId, buf, sizeof buf);
    s->prompt = buf;
    GetWindowTextA(r.window, buf, sizeof buf);
    s->caption = buf;
    GetDlgItemTextA(r.window, kTextEntryEditId, buf, sizeof buf);
    s->initial = buf;
    // With no focused window this gives 0, which then fails the comparison with the edit's id.
    s->focusId = GetFocus() ? GetDlgCtrlID(GetFocus()) : 0;
    if (s->type) SetDlgItemTextA(r.window, kTextEntryEditId, s->type);
    return s->answer;
  }
};

class TextEntryTest : public ::testing::Test {
 protected:
  void SetUp() override { platformResetUi(); }
  void TearDown() override {
    platformSetModalHandler(nullptr, nullptr);
    platformResetUi();
  }
};

TEST_F(TextEntryTest, DefaultsShowWithoutAColonAndOkReturnsTheText) {
  Script s;
  s.type = "New group";
  platformSetModalHandler(Script::run, &s);
  CTextEntryDlg dlg(nullptr);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(s.prompt, "&Enter text");
  EXPECT_EQ(s.caption, "Text Entry");
  EXPECT_EQ(s.initial, "");
  EXPECT_EQ(s.focusId, kTextEntryEditId);
  EXPECT_STREQ(dlg.getText(), "New group");
}

TEST_F(TextEntryTest, SetStringsShowAndCancelKeepsTheText) {
  Script s;
  s.type = "changed";
  s.answer = IDCANCEL;
  platformSetModalHandler(Script::run, &s);
  CTextEntryDlg dlg(nullptr);
  dlg.setPrompt("&Name:");
  dlg.setCaption("Rename");
  dlg.setText("Old name");
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  EXPECT_EQ(s.prompt, "&Name:");
  EXPECT_EQ(s.caption, "Rename");
  EXPECT_EQ(s.initial, "Old name");
  // "changed" did reach the edit, so the old text here proves that the edit is copied back only on
  // OK.
  EXPECT_STREQ(dlg.getText(), "Old name");
}

TEST_F(TextEntryTest, EnterTakesTheTypedText) {
  Script s;
  // The dialog runs its own loop here, so the IDOK below comes from the injected Return and not
  // from the script.
  s.answer = kModalRunLoop;
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        // Each key goes down and up with no Shift held, which is why A and B arrive as "ab".
        for (UINT k : {UINT('A'), UINT('B'), UINT(VK_RETURN)}) {
          platformInjectKey(k, TRUE);
          platformInjectKey(k, FALSE);
        }
        return Script::run(r, ctx);
      },
      &s);
  CTextEntryDlg dlg(nullptr);
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_STREQ(dlg.getText(), "ab");
}

}  // namespace
