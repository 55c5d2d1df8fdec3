/*
 * Checks that controls registered with CResizableDialog move or stretch with the dialog's client
 * area. Four controls are laid out at a client of 300 x 200 and registered with addControl, each
 * with different flags. The dialog is then enlarged to 500 x 300 and brought back, and the
 * rectangles are compared after each change.
 */
#include "shell/resizabledialog.h"

#include <gtest/gtest.h>

#include "platform/ui/hooks.h"

namespace {

// The positions here don't matter, because the test moves every control before it registers it.
const DLGITEMTABLE kItems[] = {
    {"Edit", "", 10, 0, 0, 10, 10, WS_BORDER, 0, nullptr},
    {"Button", "OK", 11, 0, 0, 10, 10, BS_PUSHBUTTON, 0, nullptr},
    {"Static", "", 12, 0, 0, 10, 10, SS_LEFT, 0, nullptr},
    {"ListBox", "", 13, 0, 0, 10, 10, WS_BORDER, 0, nullptr},
};
// A borderless popup: its client area is its window, so sizes are pixels.
const DLGTABLE kTemplate = {4811, nullptr, WS_POPUP, 0, 0, 0, 10, 10, "", nullptr, 0, nullptr, kItems, 4};

// Window rectangles come in screen coordinates, so both corners are converted to compare with the
// client positions in the table.
RECT childRect(HWND dialog, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(dialog, id), &r);
  POINT a{r.left, r.top}, b{r.right, r.bottom};
  ScreenToClient(dialog, &a);
  ScreenToClient(dialog, &b);
  return RECT{a.x, a.y, b.x, b.y};
}

TEST(ResizableDialogTest, AnchoredControlsFollowTheClientSize) {
  platformResetUi();
  platformAddDialogTemplates(&kTemplate, 1);
  CResizableDialog dlg(4811);
  ASSERT_TRUE(dlg.Create(4811u));
  HWND w = dlg.m_hWnd;
  // This size has to be set before any control is added, because the expected rectangles count the
  // growth from 300 x 200.
  MoveWindow(w, 0, 0, 300, 200, FALSE);
  // The client grows by 200 across and 100 down. A stretched right edge goes from 290 to 490, a
  // moved button shifts both its edges by the full growth, and kShareWidth takes half of it, from
  // 150 to 250.
  struct Placed {
    int id;
    RECT at;
    int flags;
    RECT expected;  // at a client of 500 x 300
  } placed[] = {
      {10, {10, 10, 290, 30}, CResizableDialog::kStretchRight, {10, 10, 490, 30}},
      {11, {220, 160, 290, 190}, CResizableDialog::kMoveRight | CResizableDialog::kMoveDown, {420, 260, 490, 290}},
      {12, {0, 40, 150, 60}, CResizableDialog::kShareWidth, {0, 40, 250, 60}},
      {13, {10, 70, 100, 180}, CResizableDialog::kStretchDown | CResizableDialog::kRepaint, {10, 70, 100, 280}},
  };
  for (const Placed& p : placed) {
    // The control is put in place first and registered second, so that its distances are taken
    // from the position in the table.
    MoveWindow(GetDlgItem(w, p.id), p.at.left, p.at.top, p.at.right - p.at.left, p.at.bottom - p.at.top, FALSE);
    dlg.addControl(p.id, p.flags);
  }
  dlg.addControl(99, CResizableDialog::kStretchRight);  // no such control: ignored
  MoveWindow(w, 0, 0, 500, 300, TRUE);
  for (const Placed& p : placed) {
    SCOPED_TRACE(p.id);
    RECT r = childRect(w, p.id);
    EXPECT_EQ(p.expected.left, r.left);
    EXPECT_EQ(p.expected.top, r.top);
    EXPECT_EQ(p.expected.right, r.right);
    EXPECT_EQ(p.expected.bottom, r.bottom);
  }
  // back to the first size: every control where it began
  MoveWindow(w, 0, 0, 300, 200, TRUE);
  for (const Placed& p : placed) {
    RECT r = childRect(w, p.id);
    // An error left over from the first resize, such as a rounding difference, would show here as
    // an edge that does not return.
    EXPECT_EQ(p.at.right, r.right);
    EXPECT_EQ(p.at.bottom, r.bottom);
  }
  dlg.DestroyWindow();
  platformResetUi();
}

}  // namespace
