/*
 * Checks a window that keeps a column at its right edge, with small buttons at the top and a
 * scroll bar filling the rest. ColourButtons gives the base class plain bitmaps and paints them
 * through drawButtons, so each button can be recognised by one pixel. The fixture's create() sets
 * the buttons, then makes a frameless window of 200 x 150. The tests then resize, minimise,
 * destroy or repaint it and compare the bar's rectangle or the pixels.
 */
#include "shell/scrollbuttons.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/ui/hooks.h"

namespace {

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kWhite = RGB(255, 255, 255);

// Plain-coloured buttons, painted the way outline views paint them.
class ColourButtons : public CScrollButtonsWnd {
 public:
  void addButtons(std::initializer_list<COLORREF> colours) {
    // The count has to be set before buttonBitmap is asked for an entry.
    setButtonCount(int(colours.size()));
    int i = 0;
    for (COLORREF c : colours) fill(buttonBitmap(i++, 0), c);
  }
  afx_msg void OnPaint() {
    CPaintDC dc(this);
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    drawButtons(&dc, &memory);
  }

 private:
  static void fill(CBitmap& bitmap, COLORREF colour) {
    CClientDC screen(nullptr);
    // The bitmap is made to match the screen and not the memory DC, because a new memory DC holds
    // a monochrome bitmap and would lose the colour.
    bitmap.CreateCompatibleBitmap(&screen, 16, 15);
    CDC memory;
    memory.CreateCompatibleDC(&screen);
    CBitmap* old = memory.SelectObject(&bitmap);
    memory.FillSolidRect(0, 0, 16, 15, colour);
    // A bitmap can be selected into one DC at a time, so it is released here before the base class
    // needs it for painting.
    memory.SelectObject(old);
  }
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(ColourButtons, CScrollButtonsWnd)
  ON_WM_PAINT()
END_MESSAGE_MAP()

class ScrollButtons : public ::testing::Test {
 protected:
  void SetUp() override { platformResetUi(); }
  void TearDown() override {
    // The window goes before the UI is reset, while its handles are still valid.
    window.reset();
    platformResetUi();
  }
  // A frameless window, so the client area is the whole window.
  void create(std::initializer_list<COLORREF> buttons) {
    // Replacing the pointer also destroys the window of an earlier call, so a test can call this
    // once per case.
    window = std::make_unique<ColourButtons>();
    window->addButtons(buttons);
    LPCSTR cls = AfxRegisterWndClass(0, nullptr, GetSysColorBrush(COLOR_WINDOW));
    ASSERT_TRUE(window->CreateEx(0, cls, "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr));
    window->SetWindowPos(nullptr, 0, 0, 200, 150, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  CRect barRect() {
    CRect r;
    window->scrollBar()->GetWindowRect(&r);
    window->ScreenToClient(&r);
    return r;
  }
  std::unique_ptr<ColourButtons> window;
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  const int arrow = GetSystemMetrics(SM_CYVSCROLL);
};

TEST_F(ScrollButtons, BarFillsTheRightColumnBelowTheButtons) {
  struct Case {
    // Each button takes arrow - 1 pixels. With an arrow height of 17, two buttons make a column of
    // 32 and the bar starts at 31; with no buttons it starts at -1.
    std::initializer_list<COLORREF> buttons;
    int column;
  } cases[] = {{{}, 0}, {{kRed, kBlue}, 2 * (arrow - 1)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.column);
    create(c.buttons);
    EXPECT_EQ(window->scrollBar()->GetDlgCtrlID(), int(CScrollButtonsWnd::kScrollBarId));
    EXPECT_TRUE(window->scrollBar()->IsWindowVisible());
    // One pixel past the column's foot and past the window's bottom, so its
    // own end lines do not show.
    EXPECT_EQ(barRect(), CRect(200 - bar, c.column - 1, 200, 151));
    CRect client;
    window->GetClientRect(&client);
    EXPECT_EQ(client, CRect(0, 0, 200 - bar, 150)) << "the content's rectangle leaves the column out";
    EXPECT_EQ(window->lastHeight(), 150);

    window->SetWindowPos(nullptr, 0, 0, 120, 90, SWP_NOZORDER | SWP_NOACTIVATE);
    EXPECT_EQ(barRect(), CRect(120 - bar, c.column - 1, 120, 91)) << "the column follows the right edge";
  }
}

TEST_F(ScrollButtons, MinimisingLeavesTheBarWhereItWas) {
  create({kRed});
  const CRect before = barRect();
  window->ShowWindow(SW_MINIMIZE);
  ASSERT_TRUE(window->IsIconic());
  // A minimised window has a tiny size, which must not be used to lay out the column. The last
  // height stays at 150 for the same reason.
  EXPECT_EQ(barRect(), before);
  EXPECT_EQ(window->lastHeight(), 150);
  window->ShowWindow(SW_RESTORE);
  EXPECT_EQ(barRect(), before);
}

TEST_F(ScrollButtons, WindowMayGoBeforeItsObject) {
  create({kRed});
  // The handle is copied first, since the bar's object can't be counted on to give it once the
  // window is destroyed.
  HWND bar = *window->scrollBar();
  window->DestroyWindow();
  EXPECT_FALSE(IsWindow(bar));
  window.reset();  // frees the bar's object and the bitmaps without touching the windows again
}

TEST_F(ScrollButtons, ButtonsArePaintedStackedAtTheTopOfTheColumn) {
  create({kRed, kBlue});
  window->Invalidate();
  window->UpdateWindow();
  // The test point lies 4 pixels inside the column. With an arrow height of 17 a button is 16
  // high, so y = 2 falls in the first one and y = 18 in the second.
  const int x = 200 - bar + 4;
  const int height = arrow - 1;
  EXPECT_EQ(platformWindowPixel(*window, x, 2), kRed);
  EXPECT_EQ(platformWindowPixel(*window, x, height + 2), kBlue);
  EXPECT_EQ(platformWindowPixel(*window, 100, 2), kWhite) << "nothing is drawn outside the column";
}

}  // namespace
