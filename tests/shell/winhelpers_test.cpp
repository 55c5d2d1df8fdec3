/*
 * Checks the window helpers against a real window: saving and restoring placements through the ini
 * file, fitting words to a width, registering a window class once, and drawing a drag rectangle.
 * The fixture gives each test a fresh, still hidden window at 10,20 with size 300 by 200, and the
 * expected numbers are derived from that. Placement tests write a stored text, restore from it and
 * then ask the window where it is.
 */
#include "shell/winhelpers.h"

#include <gtest/gtest.h>

#include "platform/mfc/winapp.h"
#include "platform/mfc/wnd.h"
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
    // GetWindowPlacement expects the structure's size to be filled in beforehand.
    wp.length = sizeof wp;
    GetWindowPlacement(window, &wp);
    return wp;
  }
  HWND window = nullptr;
};

TEST_F(WindowHelpers, PlacementsRoundTripThroughTheIniFile) {
  saveWindowPlacement(window, "FramePos");
  // Left, top, right, bottom and show command: 10 + 300 = 310, 20 + 200 = 220, and 1 is
  // SW_SHOWNORMAL.
  EXPECT_STREQ(CIniFile().getString(kPlacementSection, "FramePos", ""), "[10,20,310,220,1]");

  // Four numbers without a show command are accepted as well.
  CIniFile().writeString(kPlacementSection, "MapPos", "[5,6,105,86]");
  restoreWindowPlacement(window, SW_SHOWNORMAL, "MapPos");
  WINDOWPLACEMENT wp = placement();
  EXPECT_EQ(wp.rcNormalPosition.left, 5);
  EXPECT_EQ(wp.rcNormalPosition.bottom, 86);
  EXPECT_TRUE(IsWindowVisible(window));

  // The stored 3 means maximized, but the caller asks for minimized; the rectangle is still taken
  // from the file.
  CIniFile().writeString(kPlacementSection, "FTQPos", "[1,2,201,102,3]");
  restoreWindowPlacement(window, SW_SHOWMINIMIZED, "FTQPos");
  wp = placement();
  EXPECT_EQ(wp.showCmd, UINT(SW_SHOWMINIMIZED)) << "the caller's command wins over the stored one";
  EXPECT_EQ(wp.rcNormalPosition.right, 201);
  EXPECT_TRUE(IsIconic(window));
}

TEST_F(WindowHelpers, DamagedPlacementsStillShowTheWindowOnTheScreen) {
  // A bad show command spoils only itself, so the stored left edge of 40 is used. A bad rectangle
  // is ignored and the window stays at 10.
  struct Case {
    const char* stored;
    LONG left;
  } cases[] = {
      {"[40,40,400,300,0]", 40},        // hidden
      {"[40,40,400,300,77]", 40},       // no show command at all
      {"[9000,9000,9300,9200,1]", 10},  // off the screen
      {"[300,300,100,100,1]", 10},      // empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    // Hidden first, so that being visible afterwards is the work of the restore.
    ShowWindow(window, SW_HIDE);
    CIniFile().writeString(kPlacementSection, "FramePos", c.stored);
    restoreWindowPlacement(window, SW_SHOWNORMAL, "FramePos");
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(IsIconic(window));
    EXPECT_EQ(placement().rcNormalPosition.left, c.left);
    // Back to the start position, or the 40 of one case would carry over into the next, where 10
    // means not moved.
    SetWindowPos(window, nullptr, 10, 20, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

TEST_F(WindowHelpers, NothingStoredOnlyShows) {
  restoreWindowPlacement(window, SW_SHOWNORMAL, "NoSuchPos");
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(placement().rcNormalPosition.left, 10);
}

TEST_F(WindowHelpers, WordsThatFitTheWidth) {
  HDC dc = GetDC(window);
  SIZE one{};
  // The width of the first word with its space, used below as the exact limit.
  GetTextExtentPoint32A(dc, "alpha ", 6, &one);
  int used = -1;
  // The result counts characters, not words: "alpha " is 6, and a width that is just reached still
  // fits.
  EXPECT_EQ(countFittingWords(dc, "alpha beta gamma", one.cx, &used), 6);
  EXPECT_EQ(used, one.cx);
  // One pixel less drops the whole word, as its trailing space counts towards the width.
  EXPECT_EQ(countFittingWords(dc, "alpha beta", one.cx - 1, &used), 0) << "narrower than the first word";
  EXPECT_EQ(used, 0);
  // Leading spaces count too: 2 + 5 = 7.
  EXPECT_EQ(countFittingWords(dc, "  alpha", 10000, &used), 7);
  ReleaseDC(window, dc);

  SIZE avg = getAverageCharSize(HFONT(GetStockObject(SYSTEM_FONT)));
  EXPECT_GT(avg.cx, 0);
  EXPECT_GT(avg.cy, 0);
}

// A window of the class library that counts what reaches its object.
class CountingWnd : public CWnd {
 public:
  int creates = 0;
  // Counts only if the message map leads here. The base class's result is passed on because -1
  // would stop the creation.
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    ++creates;
    return CWnd::OnCreate(cs);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CountingWnd, CWnd)
  ON_WM_CREATE()
END_MESSAGE_MAP()

TEST_F(WindowHelpers, ClassRegisteredOnceKeepsItsFirstAttributes) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HBRUSH first = GetSysColorBrush(COLOR_WINDOW);
  LPCSTR name = registerWndClassOnce("hdrtest", CS_DBLCLKS, arrow, first, nullptr);
  EXPECT_STREQ(name, "hdrtest");
  // The second call differs in style, cursor and brush; it returns the name but must leave the
  // class as first registered.
  EXPECT_STREQ(registerWndClassOnce("hdrtest", CS_OWNDC, nullptr, GetSysColorBrush(COLOR_BTNFACE), nullptr),
               "hdrtest");
  WNDCLASSA wc{};
  ASSERT_TRUE(GetClassInfoA(AfxGetInstanceHandle(), "hdrtest", &wc));
  EXPECT_EQ(wc.style, UINT(CS_DBLCLKS));
  EXPECT_EQ(wc.hCursor, arrow);
  EXPECT_EQ(wc.hbrBackground, first);
  EXPECT_EQ(wc.cbWndExtra, 0);

  // Its windows reach their objects' message maps.
  CountingWnd w;
  ASSERT_TRUE(w.CreateEx(0, name, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
  EXPECT_EQ(w.creates, 1);

  bool thrown = false;
  try {
    // An empty class name cannot be registered.
    registerWndClassOnce("", 0, nullptr, nullptr, nullptr);
  } catch (CResourceException* e) {
    thrown = true;
    // MFC throws a pointer, and the catcher releases it through Delete.
    e->Delete();
  }
  EXPECT_TRUE(thrown) << "a refused registration throws";
}

TEST_F(WindowHelpers, DragRectangleLeavesTheScreenAsItWas) {
  ShowWindow(window, SW_SHOWNORMAL);
  // Painting is finished before the pixel is read, so a late paint cannot change it between the
  // two readings.
  UpdateWindow(window);
  HDC dc = GetDC(window);
  const COLORREF before = platformWindowPixel(window, 40, 30);
  // The rectangle is 50 by 40; moved to the point it covers 40,30 to 90,70, the same as once
  // below.
  drawDragRect(dc, RECT{100, 100, 150, 140}, POINT{40, 30});
  EXPECT_EQ(platformWindowPixel(window, 40, 30), before);
  // One pass alone shows at the point's corner: the pair above did draw there.
  RECT once{40, 30, 90, 70};
  // DrawFocusRect inverts with XOR, so a second pass over the same place erases the first.
  DrawFocusRect(dc, &once);
  EXPECT_NE(platformWindowPixel(window, 40, 30), before);
  ReleaseDC(window, dc);
}

}  // namespace
