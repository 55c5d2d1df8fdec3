// The tabbed host: tabs laid out below the panel area from the titles
// string, clicks that switch panels, and drawing that a later paint repeats.
#include "shell/tabbedpoly.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "platform/res/stringtable.h"
#include "platform/ui/hooks.h"

namespace {

constexpr UINT kHostId = 9811;
constexpr UINT kPanelId = 9812;

const DLGITEMTABLE kHostItems[] = {
    {"Button", "OK", IDOK, 150, 110, 40, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGITEMTABLE kPanelItems[] = {
    {"Edit", "", 201, 4, 4, 80, 12, WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplates[] = {
    {int(kHostId), nullptr, WS_POPUP | WS_CAPTION | DS_SETFONT, 0, 0, 0, 200, 130, "Tabs", nullptr, 8,
     "MS Sans Serif", kHostItems, 1},
    {int(kPanelId), nullptr, WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 0, 8, 8, 180, 70, nullptr, nullptr, 8,
     "MS Sans Serif", kPanelItems, 1},
};
// The last title has no '|': it is not a tab.
const ResString kStrings[] = {{kHostId, "Color|Spelling|Internet|Lost"}};

class Panel : public CPolyChild {};

class Host : public CTabbedPoly {
 public:
  // Null tells the caller there is no such panel, both for an index past the last and when
  // attaching fails. The panels are members, so the pointers are good only as long as the host.
  CPolyChild* createPanel(int index) override {
    if (index >= 3) return nullptr;
    if (!panels[index].attach(this, kPanelId)) return nullptr;
    return &panels[index];
  }
  Panel panels[3];
};

// The middle of a tab. Point 0 is its upper left corner and points 1 and 2 are the lower ones, so
// x is halfway along the lower edge and y halfway down.
POINT inside(const POINT* p) { return POINT{(p[1].x + p[2].x) / 2, (p[0].y + p[1].y) / 2}; }

// The message is sent, so the switch is complete when this returns.
void click(Host* host, POINT at) { SendMessageA(host->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y)); }

// Samples a coarse grid, every third column and second row, from just above the panel area's lower
// edge to 30 below it. That strip takes in the tabs without reading each pixel.
std::vector<COLORREF> tabPixels(Host* host) {
  std::vector<COLORREF> out;
  const RECT& r = host->referenceRect();
  for (int y = r.bottom - 6; y < r.bottom + 30; y += 2)
    for (int x = r.left - 2; x < r.right + 6; x += 3) out.push_back(platformWindowPixel(host->m_hWnd, x, y));
  return out;
}

class TabbedPolyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platformResetUi();
    static std::once_flag once;
    // Templates and titles must be registered before the host is created from them, and once is
    // enough for the process.
    std::call_once(once, [] {
      platformAddDialogTemplates(kTemplates, 2);
      platformAddStrings(kStrings);
    });
    host = new Host;
    ASSERT_TRUE(host->create(kHostId, nullptr, FALSE));
    UpdateWindow(host->m_hWnd);
  }
  void TearDown() override {
    if (IsWindow(host->m_hWnd)) host->DestroyWindow();
    platformResetUi();
  }
  Host* host = nullptr;
};

TEST_F(TabbedPolyTest, TabsHangBelowThePanelAreaOnePerClosedTitle) {
  ASSERT_EQ(3, host->tabCount());
  const RECT& r = host->referenceRect();
  RECT panel;
  GetWindowRect(host->getActivePanel()->m_hWnd, &panel);
  POINT corner{panel.left, panel.top};
  ScreenToClient(host->m_hWnd, &corner);
  // The reference rectangle lies one pixel outside the panel, which leaves room for a line around
  // it.
  EXPECT_EQ(corner.x - 1, r.left);
  EXPECT_EQ(corner.y - 1, r.top);
  const POINT* first = host->tabShape(0);
  EXPECT_EQ(r.left + 9, first[0].x);
  EXPECT_EQ(r.bottom + 5, first[0].y);
  for (int i = 0; i < 3; ++i) {
    const POINT* p = host->tabShape(i);
    EXPECT_GT(p[1].y, p[0].y);  // hangs down
    // The last point comes back to the first, closing the outline.
    EXPECT_EQ(p[0].x, p[4].x);
    if (i > 0) {
      // Point 3 is the upper right corner, so each tab begins before the one to its left has
      // ended.
      EXPECT_LT(p[0].x, host->tabShape(i - 1)[3].x);  // slants overlap
    }
  }
}

TEST_F(TabbedPolyTest, ClicksSwitchPanelsAndTheLowerTabWinsAnOverlap) {
  EXPECT_EQ(0, host->getActiveIndex());
  click(host, inside(host->tabShape(1)));
  EXPECT_EQ(1, host->getActiveIndex());
  click(host, inside(host->tabShape(1)));  // the active tab
  EXPECT_EQ(1, host->getActiveIndex());
  click(host, POINT{2, 2});  // outside every tab
  EXPECT_EQ(1, host->getActiveIndex());
  click(host, inside(host->tabShape(2)));
  EXPECT_EQ(2, host->getActiveIndex());
  // where tab 0's right slant and tab 1's left slant overlap
  const POINT* zero = host->tabShape(0);
  const POINT* one = host->tabShape(1);
  // Halfway between the start of tab 1 and the end of tab 0, one pixel below their upper edge. Tab
  // 2 is active at this moment, so tab 0 wins by its lower number and not by being in front.
  POINT overlap{(one[0].x + zero[3].x) / 2, zero[0].y + 1};
  click(host, overlap);
  EXPECT_EQ(0, host->getActiveIndex());
}

TEST_F(TabbedPolyTest, SwitchingDrawsAtOnceAsALaterPaintWould) {
  std::vector<COLORREF> before = tabPixels(host);
  host->showPanel(2);  // drawn now, no paint waits
  std::vector<COLORREF> drawn = tabPixels(host);
  // Guards the comparison below: if switching changed no sampled pixel, equal pictures would prove
  // nothing.
  EXPECT_NE(before, drawn);
  InvalidateRect(host->m_hWnd, nullptr, TRUE);
  UpdateWindow(host->m_hWnd);
  // No paint was forced between the switch and the first sample, so equality shows that direct
  // drawing and a full repaint agree.
  EXPECT_EQ(drawn, tabPixels(host));
}

}  // namespace
