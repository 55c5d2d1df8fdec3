#include "platform/help/winhelp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/mfc/winapp.h"

namespace {

// The help commands of the program as the help stand-in records them: the
// context numbers, and the text of a key kept even after the caller's
// buffer is gone.
TEST(WinHelp, CallsAreRecordedWithTheirContextsAndKeys) {
  platformClearHelpCalls();
  {
    char key[16];
    strcpy(key, "Track");
    EXPECT_TRUE(WinHelpA(nullptr, "x.HLP", HELP_PARTIALKEY, reinterpret_cast<ULONG_PTR>(key)));
    memset(key, 0, sizeof key);
  }
  CWinApp app("Tesmarin");
  CWnd main;
  app.m_pMainWnd = &main;
  app.WinHelp(32798);
  app.WinHelp(0, HELP_INDEX);
  app.m_pszHelpFilePath = "/opt/t/TESMARIN.HLP";
  app.WinHelp(81, HELP_CONTEXT);
  app.m_pMainWnd = nullptr;

  const auto& calls = platformHelpCalls();
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].command, UINT(HELP_PARTIALKEY));
  EXPECT_EQ(calls[0].key, "Track");
  EXPECT_EQ(calls[1].command, UINT(HELP_CONTEXT));
  EXPECT_EQ(calls[1].data, 32798u);
  EXPECT_EQ(calls[2].command, UINT(HELP_INDEX));
  EXPECT_TRUE(calls[2].key.empty());
  EXPECT_EQ(calls[3].data, 81u);
  EXPECT_EQ(calls[3].file, "/opt/t/TESMARIN.HLP");
  // Without a file of its own the application uses the program's name.
  std::string def = platformDefaultHelpFile();
  EXPECT_EQ(calls[1].file, def);
  EXPECT_EQ(def.substr(def.size() - 4), ".HLP");
  EXPECT_NE(def.find("platform_help_tests"), std::string::npos);
  platformClearHelpCalls();
  EXPECT_TRUE(platformHelpCalls().empty());
}

}  // namespace
