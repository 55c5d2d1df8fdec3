#include "shell/winhelpers.h"

#include <gtest/gtest.h>

#include "platform/ui/hooks.h"
#include "shell/inifile.h"

namespace {

class WindowHelpers : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = "helpertest";
    RegisterClassA(&wc);
    window = CreateWindowExA(0, "helpertest", "", WS_OVERLAPPEDWINDOW, 10, 20, 300, 200, nullptr, nullptr, nullptr,
                             nullptr);
  }
  void TearDown() override {
    DestroyWindow(window);
    platformResetUi();
  }
  WINDOWPLACEMENT placement() {
    WINDOWPLACEMENT wp{};
    wp.length = sizeof wp;
    GetWindowPlacement(window, &wp);
    return wp;
  }
  HWND window = nullptr;
};

TEST_F(WindowHelpers, PlacementsRoundTripThroughTheIniFile) {
  saveWindowPlacement(window, "FramePos");
  EXPECT_STREQ(CIniFile().getString(kPlacementSection, "FramePos", ""), "[10,20,310,220,1]");

  CIniFile().writeString(kPlacementSection, "MapPos", "[5,6,105,86]");
  restoreWindowPlacement(window, SW_SHOWNORMAL, "MapPos");
  WINDOWPLACEMENT wp = placement();
  EXPECT_EQ(wp.rcNormalPosition.left, 5);
  EXPECT_EQ(wp.rcNormalPosition.bottom, 86);
  EXPECT_TRUE(IsWindowVisible(window));

  CIniFile().writeString(kPlacementSection, "FTQPos", "[1,2,201,102,3]");
  restoreWindowPlacement(window, SW_SHOWMINIMIZED, "FTQPos");
  wp = placement();
  EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMINIMIZED)) << "the caller's command wins over the stored one";
  EXPECT_EQ(wp.rcNormalPosition.right, 201);
  EXPECT_TRUE(IsIconic(window));
}

TEST_F(WindowHelpers, NothingStoredOnlyShows) {
  restoreWindowPlacement(window, SW_SHOWNORMAL, "NoSuchPos");
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(placement().rcNormalPosition.left, 10);
}

TEST_F(WindowHelpers, WordsThatFitTheWidth) {
  HDC dc = GetDC(window);
  SIZE one{};
  GetTextExtentPoint32A(dc, "alpha ", 6, &one);
  int used = -1;
  EXPECT_EQ(countFittingWords(dc, "alpha beta gamma", one.cx, &used), 6);
  EXPECT_EQ(used, one.cx);
  EXPECT_EQ(countFittingWords(dc, "alpha beta", one.cx - 1, &used), 0) << "narrower than the first word";
  EXPECT_EQ(used, 0);
  EXPECT_EQ(countFittingWords(dc, "  alpha", 10000, &used), 7);
  ReleaseDC(window, dc);

  SIZE avg = getAverageCharSize(HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_GT(avg.cx, 0);
  EXPECT_GT(avg.cy, 0);
}

}  // namespace
