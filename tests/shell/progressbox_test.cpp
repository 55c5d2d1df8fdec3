/*
 * Checks the progress box from creation to destruction, along with the bar control that draws the
 * progress. Each box is a local built on the fixture's parent window: create() shows it, setText()
 * changes its lines and handles waiting input, and destroy() removes the window. Cancelling is a
 * separate step in which the box is hidden and the parent enabled while the window still exists.
 * The remaining tests compare positions and pixels with worked-out values.
 */
#include "shell/progressbox.h"

#include <gtest/gtest.h>

#include "platform/ui/hooks.h"
#include "platform/ui/menu.h"
#include "shell/heldboxes.h"

namespace {

class ProgressBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    // The placement test calculates with 1024 and 768, so the screen size is fixed here.
    platformSetScreenSize(1024, 768);
    parent_ = CreateWindowExA(0, "Static", "Owner", WS_POPUP | WS_VISIBLE, 100, 100, 400, 300, nullptr, nullptr,
                              nullptr, nullptr);
  }
  void TearDown() override {
    DestroyWindow(parent_);
    platformResetUi();
  }
  static CString text(HWND box, int id) {
    char buffer[64] = {0};
    GetDlgItemTextA(box, id, buffer, sizeof buffer);
    return buffer;
  }
  static BOOL closeGreyed(HWND box) {
    return (GetMenuState(GetSystemMenu(box, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED) != 0;
  }
  HWND parent_ = nullptr;
};

// Cancelled, the box leaves the screen: a loop of its operation held up
// by a question must not leave a box that takes nothing over it.
TEST_F(ProgressBoxTest, CancelTakesTheBoxOffTheScreenAndGivesTheParentBack) {
  // The last two arguments decide whether the box can be cancelled and whether it disables its
  // parent. The tests use three of the combinations.
  CProgressBox box("Now Printing", "Page 1", "Printing", parent_, TRUE, TRUE);
  ASSERT_TRUE(box.create());
  HWND w = box.window();
  EXPECT_FALSE(IsWindowEnabled(parent_));
  EXPECT_STREQ("Now Printing", text(w, kProgressFirstTextId));
  EXPECT_STREQ("Printing", [&] {
    // Static, so that the pointer the lambda returns is still valid when the comparison reads it.
    static char title[32];
    GetWindowTextA(w, title, sizeof title);
    return title;
  }());
  // A null argument leaves that line as it is, so one line can be changed alone.
  box.setText(nullptr, "Page 2");
  EXPECT_STREQ("Now Printing", text(w, kProgressFirstTextId));
  EXPECT_STREQ("Page 2", text(w, kProgressSecondTextId));
  EXPECT_FALSE(box.isCancelled());
  EXPECT_TRUE(questionBeingAnswered()) << "a box with Cancel is a question";

  SendMessageA(w, WM_COMMAND, IDCANCEL, 0);
  EXPECT_TRUE(box.isCancelled());
  EXPECT_TRUE(IsWindow(w));
  EXPECT_FALSE(IsWindowVisible(w));
  EXPECT_FALSE(questionBeingAnswered());
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDCANCEL)));
  EXPECT_TRUE(closeGreyed(w));
  EXPECT_STREQ("Canceled", text(w, kProgressFirstTextId));

  box.destroy();
  EXPECT_FALSE(IsWindow(w));
  // The box was cancelled and its window is gone, but the call is still allowed and answers TRUE.
  EXPECT_TRUE(box.setText("after", "the end"));
}

TEST_F(ProgressBoxTest, WithoutCancelEscapeDoesNothingAndDestroyGivesTheParentBack) {
  CProgressBox box("Working", "", "", parent_, FALSE, TRUE);
  ASSERT_TRUE(box.create());
  HWND w = box.window();
  EXPECT_FALSE(questionBeingAnswered()) << "nothing to answer in it";
  EXPECT_TRUE(closeGreyed(w));
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(w, IDCANCEL)));
  // Injected keys go to the window with the focus, so the box has to hold it for Escape to arrive
  // there.
  SetFocus(w);
  platformInjectKey(VK_ESCAPE, TRUE);
  platformInjectKey(VK_ESCAPE, FALSE);
  box.setText(nullptr, nullptr);  // handles the keys
  EXPECT_FALSE(box.isCancelled());
  EXPECT_TRUE(IsWindow(w));
  EXPECT_FALSE(IsWindowEnabled(parent_));
  box.destroy();
  EXPECT_TRUE(IsWindowEnabled(parent_));
  EXPECT_EQ(parent_, GetFocus());
}

TEST_F(ProgressBoxTest, PlacedOnItsParentWithinTheScreen) {
  MoveWindow(parent_, 900, 100, 300, 300, FALSE);  // past the right edge
  CProgressBox box("a", "b", "", parent_, TRUE, FALSE);
  ASSERT_TRUE(box.create());
  RECT r;
  GetWindowRect(box.window(), &r);
  int width = r.right - r.left;
  // The parent starts at 900 and runs past the screen's edge, so the box is pushed back to 1024 -
  // width and then rounded to the nearest multiple of 8. A width of 303 would give 721, plus 4 is
  // 725, and clearing the low three bits leaves 720.
  EXPECT_EQ(((1024 - width) + 4) & ~7, r.left);
  EXPECT_EQ(0, r.left % 8);
  EXPECT_TRUE(IsWindowEnabled(parent_));  // not asked to disable it

  ShowWindow(parent_, SW_HIDE);  // no visible parent: the screen's middle
  CProgressBox centred("a", "b", "", parent_, TRUE, FALSE);
  ASSERT_TRUE(centred.create());
  GetWindowRect(centred.window(), &r);
  // The width measured on the first box is used again, since both have the same texts and buttons.
  // The left edge is rounded to 8 as before, but the top is not rounded.
  EXPECT_EQ(((1024 - width) / 2 + 4) & ~7, r.left);
  EXPECT_EQ((768 - (r.bottom - r.top)) / 2, r.top);
}

TEST_F(ProgressBoxTest, TheBarFillsItsShareBlue) {
  registerProgressBarClass(nullptr);
  EXPECT_EQ(registerProgressBarClass(nullptr), registerProgressBarClass(nullptr));
  // A width of 202 leaves 200 pixels inside the one-pixel borders. Position 50 fills half of them,
  // so pixels 1 to 100 are blue and 101 to 200 white, and the checks sit on both sides of that
  // boundary.
  HWND bar = CreateWindowExA(0, "HEDIPBAR", "", WS_POPUP | WS_VISIBLE, 0, 0, 202, 20, nullptr, nullptr, nullptr,
                             nullptr);
  ASSERT_TRUE(bar);
  SendMessageA(bar, kProgressSetPos, 50, 0);
  UpdateWindow(bar);
  EXPECT_EQ(RGB(0, 0, 0), platformWindowPixel(bar, 0, 10));      // border
  EXPECT_EQ(RGB(0, 0, 255), platformWindowPixel(bar, 1, 10));    // first inner pixel
  EXPECT_EQ(RGB(0, 0, 255), platformWindowPixel(bar, 100, 10));  // the 100th
  EXPECT_EQ(RGB(255, 255, 255), platformWindowPixel(bar, 101, 10));
  EXPECT_EQ(RGB(255, 255, 255), platformWindowPixel(bar, 200, 10));
  DestroyWindow(bar);
}

}  // namespace
