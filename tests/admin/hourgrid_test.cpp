// The calling-schedule grid: which cell a click, a drag or a release flips,
// the readout under the pointer, and the popup's whole-day operations, all
// on the owner's three words.
#include "admin/hourgrid.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/hooks.h"

namespace {

struct Counter : CChangeReceiver {
  int n = 0;
  void onChanged() override { ++n; }
};

class HourGrid : public ::testing::Test {
 protected:
  void SetUp() override {
    parent = CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 400, 100, nullptr, nullptr, nullptr, nullptr);
    CreateWindowExA(0, "Edit", "", WS_CHILD | WS_BORDER, 10, 10, 60, 20, parent, HMENU(2070), nullptr, nullptr);
    readoutWnd = CreateWindowExA(0, "Static", "x", WS_CHILD, 10, 40, 60, 20, parent, HMENU(2035), nullptr, nullptr);
    ASSERT_TRUE(grid.attach(2070, CWnd::FromHandle(parent)));
    grid.setReceiver(&receiver);
    grid.setBits(view);
    readout.Attach(readoutWnd);
    grid.setReadout(&readout);
    grid.fitToBitmap();
  }
  void TearDown() override {
    readout.Detach();
    grid.UnsubclassWindow();
    DestroyWindow(parent);
  }
  void click(int x) {
    SendMessageA(grid.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, 12));
    SendMessageA(grid.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(x, 12));
  }
  void move(int x, int y = 12) { SendMessageA(grid.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
  std::string shown() {
    char buf[32] = {0};
    GetWindowTextA(readoutWnd, buf, sizeof buf);
    return buf;
  }
  DWORD words[3] = {0, 0, 0};
  CBitVectorRef view{words, 96};
  CHourGridEdit grid{0, RGB(0, 0, 255), 2};
  Counter receiver;
  HWND parent = nullptr;
  HWND readoutWnd = nullptr;
  CWnd readout;
};

TEST_F(HourGrid, PictureSizesTheWindow) {
  EXPECT_EQ(grid.bitmapWidth(), 196);
  EXPECT_EQ(grid.bitmapHeight(), 26);
  RECT r;
  GetClientRect(grid.m_hWnd, &r);
  EXPECT_LE(r.right, 196);
}

TEST_F(HourGrid, AClickFlipsTheCellAtXRoundedUpToEven) {
  struct Case {
    int x;
    int cell;  // -1: nothing flips
  };
  const Case cases[] = {{2, 0}, {3, 1}, {4, 1}, {1, 0}, {0, -1}, {192, 95}, {193, -1}, {194, -1}};
  for (const Case& c : cases) {
    words[0] = words[1] = words[2] = 0;
    receiver.n = 0;
    click(c.x);
    for (int cell = 0; cell < 96; ++cell)
      EXPECT_EQ(grid.cellSet(cell), cell == c.cell) << "x " << c.x << " cell " << cell;
    EXPECT_EQ(receiver.n, c.cell < 0 ? 0 : 1) << "x " << c.x;
  }
  // A second click flips it back.
  words[0] = 0;
  click(2);
  click(2);
  EXPECT_EQ(words[0], 0u);
}

TEST_F(HourGrid, ReadoutShowsTheTwelveHourClockAndTheMark) {
  struct Case {
    int x;
    const char* text;
  };
  const Case cases[] = {{2, " 12:00"}, {2 + 2 * 52, " 1:00"}, {2 + 2 * 48, " 12:00"}, {2 + 2 * 5, " 1:15"},
                        {2 + 2 * 95, " 11:45"}, {1, ""}, {194, ""}};
  for (const Case& c : cases) {
    move(c.x);
    EXPECT_EQ(shown(), c.text) << "x " << c.x;
  }
  click(2 + 2 * 52);
  move(2 + 2 * 52);
  EXPECT_EQ(shown(), "*1:00");
  // The mark follows the cell under the pointer through every change.
  click(2 + 2 * 52 - 1);
  EXPECT_EQ(shown(), " 1:00");
  SendMessageA(grid.m_hWnd, WM_COMMAND, 40003, 0);  // Set all
  EXPECT_EQ(shown(), "*1:00");
  SendMessageA(grid.m_hWnd, WM_COMMAND, 40002, 0);  // Clear all
  EXPECT_EQ(shown(), " 1:00");
  // The pointer gone from the grid leaves the readout empty, and later
  // changes do not bring it back.
  move(-20, 12);
  EXPECT_EQ(shown(), "");
  SendMessageA(grid.m_hWnd, WM_COMMAND, 40003, 0);
  EXPECT_EQ(shown(), "");
}

TEST_F(HourGrid, DragPaintsWithTheValueOfItsFirstToggledCell) {
  // Right from cell 10: the cells right of the press take the first one's new value.
  SendMessageA(grid.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(22, 12));
  move(30);
  SendMessageA(grid.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(30, 12));
  for (int cell = 0; cell < 96; ++cell) EXPECT_EQ(grid.cellSet(cell), cell >= 11 && cell <= 14) << cell;
  // A drag starting on a set cell clears what it crosses; the press cell keeps its value.
  words[0] = 0xFFFFFFFFu;
  SendMessageA(grid.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(22, 12));
  move(26);
  SendMessageA(grid.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(26, 12));
  EXPECT_EQ(words[0], 0xFFFFFFFFu & ~(3u << 11));
  // First moving left takes its value from the cell under the new position.
  words[0] = 0;
  SendMessageA(grid.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, 12));
  move(24);
  SendMessageA(grid.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(24, 12));
  EXPECT_EQ(words[0], 7u << 11);
  // Leaving the grid keeps the drag; cells off the strip are ignored and a release outside toggles nothing.
  words[2] = 0;
  move(186);
  SendMessageA(grid.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(186, 12));
  move(260, 50);
  EXPECT_EQ(GetCapture(), grid.m_hWnd);
  SendMessageA(grid.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(260, 50));
  EXPECT_EQ(words[2], 7u << 29);
  move(300, 80);
  SendMessageA(grid.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(300, 80));
  EXPECT_NE(GetCapture(), grid.m_hWnd);
  EXPECT_EQ(shown(), "");
}

TEST_F(HourGrid, PopupCommandsSetWholeDays) {
  struct Case {
    UINT cmd;
    DWORD before;
    DWORD w0, w1, w2;
    int notices;
  };
  const Case cases[] = {
      {CHourGridEdit::kCmdClearAll, 0xFFFFFFFFu, 0, 0, 0, 1},
      {CHourGridEdit::kCmdSetAll, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
      {CHourGridEdit::kCmdInvert, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 1},
      {CHourGridEdit::kCmdEveryHour, 0xFFFFFFFFu, 0x11111111u, 0x11111111u, 0x11111111u, 2},
      {CHourGridEdit::kCmdEvery4Hours, 0xFFFFFFFFu, 0x00010001u, 0x00010001u, 0x00010001u, 2},
      {CHourGridEdit::kCmdEvery8Hours, 0xFFFFFFFFu, 1, 1, 1, 2},
  };
  for (const Case& c : cases) {
    words[0] = words[1] = words[2] = c.before;
    receiver.n = 0;
    SendMessageA(grid.m_hWnd, WM_COMMAND, c.cmd, 0);
    EXPECT_EQ(words[0], c.w0) << c.cmd;
    EXPECT_EQ(words[1], c.w1) << c.cmd;
    EXPECT_EQ(words[2], c.w2) << c.cmd;
    EXPECT_EQ(receiver.n, c.notices) << c.cmd;
  }
}

}  // namespace
