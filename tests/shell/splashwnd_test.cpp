/*
 * Tests the reading of bitmap data for the splash picture and the life of the splash window
 * itself. The layout tests change or shorten copies of the two pictures. The window tests fake the
 * timer by sending its message and watch two holds, one for the start-up and one for the timer,
 * which both have to go before the window does. A pinned splash outlives even those.
 */
#include "shell/splashwnd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/mfc/winapp.h"
#include "platform/res/resources.h"
#include "platform/res/splashpicture.h"
#include "platform/ui/hooks.h"
#include "shell/strings.h"
#include "tests/support/temp_home.h"

namespace {

// Returns a copy, so a test may spoil the header or cut the data without touching the registered
// picture.
std::vector<uint8_t> dibOf(UINT id) {
  platformAddSplashPictures();
  size_t size = 0;
  auto* p = static_cast<const uint8_t*>(platformFindBitmapDib(nullptr, MAKEINTRESOURCEA(id), &size));
  return std::vector<uint8_t>(p, p + size);
}

// Refers to the vector's own bytes: a change to a field changes the data the layout function
// reads.
BITMAPINFOHEADER& header(std::vector<uint8_t>& dib) { return *reinterpret_cast<BITMAPINFOHEADER*>(dib.data()); }

TEST(SplashDibLayout, BitsFollowTheColoursTheHeaderCountsAndNothingReadsPastTheEnd) {
  std::vector<uint8_t> plain = dibOf(kSplashPlain), rle = dibOf(kSplashCompressed);
  CDibLayout l;
  ASSERT_TRUE(layoutOfDib(plain.data(), plain.size(), &l));
  EXPECT_EQ(256, l.colours);
  // The header is 40 bytes and the table 256 entries of 4 bytes, so the bits start at 1064.
  EXPECT_EQ(plain.data() + 40 + 1024, l.bits);
  ASSERT_TRUE(layoutOfDib(rle.data(), rle.size(), &l));

  // 16 colours in use: the bits start after 16 entries, not 256
  std::vector<uint8_t> few = plain;
  header(few).biClrUsed = 16;
  ASSERT_TRUE(layoutOfDib(few.data(), few.size(), &l));
  // 16 entries of 4 bytes are 64.
  EXPECT_EQ(few.data() + 40 + 64, l.bits);

  struct Broken {
    const char* what;
    std::vector<uint8_t> dib;
  } broken[] = {
      {"header cut", std::vector<uint8_t>(plain.begin(), plain.begin() + 30)},
      {"colour table cut", std::vector<uint8_t>(plain.begin(), plain.begin() + 40 + 500)},
      {"bits cut", std::vector<uint8_t>(plain.begin(), plain.end() - 1)},
      {"run lengths cut", std::vector<uint8_t>(rle.begin(), rle.end() - 1)},
      {"more colours than bits allow", few},
  };
  // The table allows at most 256 entries here, so 300 is refused although the data is long enough
  // to read.
  header(broken[4].dib).biClrUsed = 300;
  for (Broken& b : broken) {
    SCOPED_TRACE(b.what);
    EXPECT_FALSE(layoutOfDib(b.dib.data(), b.dib.size(), &l));
  }
}

class SplashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    // A fixed screen size, because the expected position is worked out from it.
    platformSetScreenSize(1024, 768);
    addShellStrings();
  }
  void TearDown() override { platformResetUi(); }
  CSplashWnd* make() {
    CSplashWnd* s = new CSplashWnd;
    EXPECT_TRUE(s->create());
    // The handle is kept apart from the object, so tests can ask about the window after the splash
    // has ended without using the pointer.
    window = s->m_hWnd;
    UpdateWindow(window);
    return s;
  }
  // Delivers the timer message directly, so that no test waits for real time.
  void timerFires() { SendMessageA(window, WM_TIMER, CSplashWnd::kTimerId, 0); }
  tmtest::TempHome home;
  CWinApp app;
  HWND window = nullptr;
};

TEST_F(SplashTest, CentredAboveTheMiddleWithItsVersionText) {
  CSplashWnd* s = make();
  RECT r;
  GetWindowRect(window, &r);
  // One pixel of border on each side; the pixel loop below adds 1 to x and y for the same reason.
  EXPECT_EQ(kSplashWidth + 2, r.right - r.left);
  EXPECT_EQ((1024 - (kSplashWidth + 2)) / 2, r.left);
  EXPECT_EQ((768 - (kSplashHeight + 2)) / 2 - 24, r.top);
  EXPECT_TRUE(s->colours256());
  EXPECT_EQ(2, s->holds());
  // "Version " in white (smoothed at its edges), its baseline at y = 241 of
  // the client area, over the picture's dark blue
  int white = 0;
  // The background is dark blue, so a strong red part can only come from the white text.
  for (int x = 15; x < 70; ++x)
    for (int y = 228; y < 241; ++y)
      if (GetRValue(platformWindowPixel(window, x + 1, y + 1)) > 200) ++white;
  EXPECT_GT(white, 20);
  // Ends the window at once although both holds are still in place.
  s->destroy();
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(SplashTest, TheLaterOfStartUpAndTimerEndsIt) {
  // quick start-up: the timer ends it
  CSplashWnd* quick = make();
  // True means the splash lives on after the release, here because the timer still holds it; false
  // means that was the last hold.
  EXPECT_TRUE(quick->release());
  EXPECT_TRUE(IsWindowVisible(window));
  timerFires();
  EXPECT_FALSE(IsWindow(window));

  // slow start-up: hidden at the timer, gone when the start-up lets go
  CSplashWnd* slow = make();
  timerFires();
  EXPECT_TRUE(IsWindow(window));
  EXPECT_FALSE(IsWindowVisible(window));
  EXPECT_FALSE(slow->release());
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(SplashTest, APinnedSplashStaysUntilAPlainClickOrEscape) {
  for (bool byEscape : {false, true}) {
    SCOPED_TRACE(byEscape);
    CSplashWnd* s = make();
    // A click with Shift held pins the splash. The same click without Shift closes it further
    // down.
    SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 5));
    timerFires();
    EXPECT_TRUE(s->release());
    EXPECT_TRUE(IsWindowVisible(window));
    if (byEscape)
      SendMessageA(window, WM_KEYDOWN, VK_ESCAPE, 0);
    else
      SendMessageA(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_FALSE(IsWindow(window));
  }
}

TEST_F(SplashTest, WithoutTheColourModeThePlainPictureIsDrawn) {
  // Set before the splash is made. Without this entry the answer is true, as the first splash test
  // shows.
  app.WriteProfileString("Tesmarin", "colors256", "0");
  CSplashWnd* s = make();
  EXPECT_FALSE(s->colours256());
  s->destroy();
}

}  // namespace
