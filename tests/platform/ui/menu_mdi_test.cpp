// The MDI client: activation, the window list in the window menu,
// maximizing into the frame's menu bar and title, menu switching, closing
// and arranging the children.
#include <string>
#include <vector>

#include "platform/ui/mdi.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "platform/ui/modalhook.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

LRESULT childProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefMDIChildProcA(h, m, w, l); }

class Mdi : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    WNDCLASSA wc{};
    wc.lpfnWndProc = childProc;
    wc.lpszClassName = "MdiDoc";
    RegisterClassA(&wc);
    platformRegisterMdiClient();
    frame = make("frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, 600, 400);
    menu = CreateMenu();
    file = CreatePopupMenu();
    AppendMenuA(file, MF_STRING, 1, "&Open");
    window = CreatePopupMenu();
    AppendMenuA(window, MF_STRING, 2, "&Cascade");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenuA(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(window), "&Window");
    SetMenu(frame, menu);
    CLIENTCREATESTRUCT ccs{window, 0xFF00};
    RECT r;
    GetClientRect(frame, &r);
    client = CreateWindowExA(0, MDICLIENT_CLASS, "", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                             r.right, r.bottom, frame, nullptr, nullptr, &ccs);
    name(client, "client");
  }
  HWND doc(const char* title) {
    MDICREATESTRUCTA mcs{"MdiDoc", title, nullptr, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, 0, 0};
    HWND h = reinterpret_cast<HWND>(SendMessageA(client, WM_MDICREATE, 0, reinterpret_cast<LPARAM>(&mcs)));
    name(h, title);
    return h;
  }
  HWND active(BOOL* maximized = nullptr) {
    return reinterpret_cast<HWND>(SendMessageA(client, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(maximized)));
  }
  std::string title(HWND h) {
    char b[128];
    GetWindowTextA(h, b, sizeof b);
    return b;
  }
  std::string item(HMENU m, int pos) {
    char b[64];
    GetMenuStringA(m, UINT(pos), b, sizeof b, MF_BYPOSITION);
    return b;
  }
  HWND frame, client;
  HMENU menu, file, window;
};

TEST_F(Mdi, ActivationListMaximizeAndClose) {
  HWND a = doc("Alpha");
  ASSERT_TRUE(a);
  EXPECT_EQ(GetWindowLongPtrA(a, GWL_EXSTYLE) & WS_EX_MDICHILD, WS_EX_MDICHILD);
  record({WM_MDIACTIVATE});
  HWND b = doc("Beta");
  // The old child hears of its deactivation, then the new one of its activation.
  expectSequence({{"Alpha", WM_MDIACTIVATE, S}, {"Beta", WM_MDIACTIVATE, S}});
  EXPECT_EQ(log_[0].wParam, reinterpret_cast<WPARAM>(a));
  EXPECT_EQ(log_[0].lParam, reinterpret_cast<LPARAM>(b));
  EXPECT_EQ(active(), b);
  // The window menu lists the children after a separator, the active one checked.
  ASSERT_EQ(GetMenuItemCount(window), 4);
  EXPECT_EQ(item(window, 2), "&1 Alpha");
  EXPECT_EQ(item(window, 3), "&2 Beta");
  EXPECT_EQ(GetMenuState(window, 3, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
  // Choosing an entry activates that child.
  DefFrameProcA(frame, client, WM_COMMAND, GetMenuItemID(window, 2), 0);
  EXPECT_EQ(active(), a);

  // Maximizing: the child fills the client, its system menu comes first in
  // the bar (the frame's popups move one place right), the titles join.
  SendMessageA(a, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
  BOOL max = FALSE;
  EXPECT_EQ(active(&max), a);
  EXPECT_TRUE(max);
  EXPECT_TRUE(IsZoomed(a));
  RECT cc, ac;
  GetClientRect(client, &cc);
  GetClientRect(a, &ac);
  EXPECT_EQ(ac.right, cc.right);
  EXPECT_EQ(ac.bottom, cc.bottom);
  EXPECT_EQ(GetSubMenu(menu, 0), GetSystemMenu(a, FALSE));
  EXPECT_EQ(GetSubMenu(menu, 1), file);
  EXPECT_EQ(title(frame), "frame - [Alpha]");
  // A new child comes maximized; switching keeps the state.
  HWND c = doc("Gamma");
  EXPECT_TRUE(IsZoomed(c));
  EXPECT_FALSE(IsZoomed(a));
  EXPECT_EQ(GetSubMenu(menu, 0), GetSystemMenu(c, FALSE));
  EXPECT_EQ(title(frame), "frame - [Gamma]");

  // Menu switching moves the list and the decorations to the new menu.
  HMENU other = CreateMenu();
  HMENU otherWindow = CreatePopupMenu();
  AppendMenuA(other, MF_POPUP, reinterpret_cast<UINT_PTR>(otherWindow), "&Window");
  HMENU old = reinterpret_cast<HMENU>(SendMessageA(client, WM_MDISETMENU, reinterpret_cast<WPARAM>(other),
                                                  reinterpret_cast<LPARAM>(otherWindow)));
  EXPECT_EQ(old, menu);
  EXPECT_EQ(GetMenu(frame), other);
  EXPECT_EQ(GetMenuItemCount(window), 1);  // only "Cascade" is left
  EXPECT_EQ(GetMenuItemCount(menu), 2);    // no decoration left behind
  EXPECT_EQ(GetMenuItemCount(otherWindow), 4);
  EXPECT_EQ(GetSubMenu(other, 1), otherWindow);

  // Closing the active child activates the one beneath, still maximized.
  SendMessageA(c, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_FALSE(IsWindow(c));
  HWND now = active(&max);
  EXPECT_TRUE(now == a || now == b);
  EXPECT_TRUE(max);
  EXPECT_EQ(GetMenuItemCount(otherWindow), 3);
  SendMessageA(client, WM_MDIRESTORE, reinterpret_cast<WPARAM>(now), 0);
  EXPECT_FALSE(IsZoomed(now));
  EXPECT_EQ(title(frame), "frame");
  EXPECT_EQ(GetMenuItemCount(other), 1);
}

TEST_F(Mdi, PastNineChildrenTheListKeepsTheActiveOneAndOffersTheRest) {
  std::vector<HWND> kids;
  for (int i = 0; i < 11; ++i) kids.push_back(doc(("Doc " + std::to_string(i + 1)).c_str()));
  // "Cascade", the separator, nine children, "More Windows...": the last
  // one made is active and takes the ninth place.
  ASSERT_EQ(GetMenuItemCount(window), 12);
  EXPECT_EQ(item(window, 2), "&1 Doc 1");
  EXPECT_EQ(item(window, 9), "&8 Doc 8");
  EXPECT_EQ(item(window, 10), "&9 Doc 11");
  EXPECT_EQ(GetMenuState(window, 10, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
  EXPECT_EQ(item(window, 11), "&More Windows...");
  // An active child among the first nine stays in its place.
  DefFrameProcA(frame, client, WM_COMMAND, GetMenuItemID(window, 4), 0);
  EXPECT_EQ(active(), kids[2]);
  EXPECT_EQ(item(window, 10), "&9 Doc 9");
  EXPECT_EQ(GetMenuState(window, 4, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));

  // More Windows lists them all; the one chosen becomes active.
  struct Pick {
    std::vector<std::string> listed;
    std::string choose;
  } pick{{}, "Doc 10"};
  platformSetModalHandler(
      [](const PlatformModalRequest& r, void* ctx) {
        auto* p = static_cast<Pick*>(ctx);
        HWND list = GetDlgItem(r.window, 0x100);
        int n = int(SendMessageA(list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
          char b[64] = {};
          SendMessageA(list, LB_GETTEXT, WPARAM(i), reinterpret_cast<LPARAM>(b));
          p->listed.push_back(b);
          if (p->choose == b) SendMessageA(list, LB_SETCURSEL, WPARAM(i), 0);
        }
        return IDOK;
      },
      &pick);
  DefFrameProcA(frame, client, WM_COMMAND, GetMenuItemID(window, 11), 0);
  platformSetModalHandler(nullptr, nullptr);
  EXPECT_EQ(pick.listed.size(), 11u);
  EXPECT_EQ(active(), kids[9]);
  EXPECT_EQ(item(window, 10), "&9 Doc 10");
  EXPECT_EQ(GetMenuState(window, 10, MF_BYPOSITION) & MF_CHECKED, UINT(MF_CHECKED));
  // Back to nine children: no "More Windows..." is left.
  SendMessageA(kids[0], WM_SYSCOMMAND, SC_CLOSE, 0);
  SendMessageA(kids[1], WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(GetMenuItemCount(window), 11);
  EXPECT_EQ(item(window, 10), "&9 Doc 11");
}

TEST_F(Mdi, CascadeAndTileArrangeTheVisibleChildren) {
  HWND a = doc("A"), b = doc("B"), c = doc("C");
  EXPECT_TRUE(SendMessageA(client, WM_MDITILE, MDITILE_VERTICAL, 0));
  RECT cr, ra, rb, rc;
  GetClientRect(client, &cr);
  auto rectOf = [&](HWND h, RECT* r) {
    GetWindowRect(h, r);
    MapWindowPoints(nullptr, client, reinterpret_cast<POINT*>(r), 2);
  };
  rectOf(a, &ra);
  rectOf(b, &rb);
  rectOf(c, &rc);
  // Three windows: two columns, the second split in two; together they
  // cover the client without overlapping.
  long area = (ra.right - ra.left) * (ra.bottom - ra.top) + (rb.right - rb.left) * (rb.bottom - rb.top) +
              (rc.right - rc.left) * (rc.bottom - rc.top);
  EXPECT_EQ(area, long(cr.right) * cr.bottom);
  EXPECT_TRUE(SendMessageA(client, WM_MDICASCADE, 0, 0));
  rectOf(a, &ra);
  rectOf(b, &rb);
  rectOf(c, &rc);
  // The active (front) child ends up last in the stack.
  EXPECT_EQ(rc.left - rb.left, rb.left - ra.left);
  EXPECT_GT(rc.left, rb.left);
  // Ctrl+F6 goes to the next child, the current one going to the back.
  SendMessageA(c, WM_SYSCOMMAND, SC_NEXTWINDOW, 0);
  EXPECT_EQ(active(), b);
}

}  // namespace
