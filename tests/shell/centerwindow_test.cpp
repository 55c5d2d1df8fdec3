/*
 * Puts popups of three sizes on a 640 x 480 screen and checks where centerWindowRaised leaves
 * them, with their size kept.
 */
#include "shell/centerwindow.h"

#include <gtest/gtest.h>

#include "platform/ui/hooks.h"

namespace {

TEST(CenterWindowRaised, CentresAcrossAndStandsTwentyPixelsAboveTheMiddleWithoutClamping) {
  platformResetUi();
  platformSetScreenSize(640, 480);
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "centred";
  RegisterClassA(&wc);
  // Expected x is (640 - w) / 2 and y is (480 - h) / 2 - 20: a height of 600 gives -60 - 20 = -80.
  struct Case {
    int w, h, x, y;
  } cases[] = {{300, 200, 170, 120}, {300, 600, 170, -80}, {640, 480, 0, -20}};
  for (const Case& c : cases) {
    HWND hwnd = CreateWindowExA(0, "centred", "", WS_POPUP, 5, 7, c.w, c.h, nullptr, nullptr, nullptr, nullptr);
    centerWindowRaised(hwnd);
    RECT r;
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    EXPECT_EQ(r.right - r.left, c.w);
    EXPECT_EQ(r.bottom - r.top, c.h);
    DestroyWindow(hwnd);
  }
  platformSetScreenSize(1024, 768);
  platformResetUi();
}

}  // namespace
