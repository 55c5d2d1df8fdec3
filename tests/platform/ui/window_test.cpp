// Window classes and windows: registration, longs and extra bytes,
// properties, subclassing, the tree and z-order, geometry, enabling,
// capture, self-deleting objects.
#include <cstring>

#include "platform/ui/controls.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Checks windows from the program's side: tests create them, call the Windows API and compare
// return values or recorded deliveries. Mouse and key input is injected into a queue and reaches a
// window procedure when pump dispatches it. The usual order is therefore to create, pump away the
// start-up messages, call record, inject, pump again and compare. Window positions are chosen so
// that injected points fall on a known window, and many expected numbers are sums of frame,
// caption and border sizes.
class Windows : public UiTest {};

TEST_F(Windows, AClassRegistersOnceAndCanBeLookedUp) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = "hdr";
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.cbWndExtra = 4;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
  ASSERT_TRUE(RegisterClassA(&wc));
  // A second registration under the same name must fail and set the last error.
  EXPECT_FALSE(RegisterClassA(&wc));
  EXPECT_EQ(GetLastError(), 1410u);  // ERROR_CLASS_ALREADY_EXISTS
  WNDCLASSA got{};
  ASSERT_TRUE(GetClassInfoA(nullptr, "HDR", &got));  // names ignore case
  EXPECT_EQ(got.style, wc.style);
  EXPECT_EQ(got.cbWndExtra, 4);
  EXPECT_FALSE(GetClassInfoA(nullptr, "nothing", &got));
  EXPECT_EQ(CreateWindowExA(0, "nothing", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(Windows, ExtraBytesHoldAWholePointer) {
  HWND w = make("w", WS_POPUP);
  int value = 0;
  auto ptr = reinterpret_cast<LONG_PTR>(&value);
  SetWindowLongPtrA(w, 0, ptr);
  EXPECT_EQ(GetWindowLongPtrA(w, 0), ptr);
  // The older call must also return the pointer whole, not cut to 32 bits.
  EXPECT_EQ(GetWindowLong(w, 0), ptr);
  // Offsets 0 and 4 act as separate slots that each hold a whole pointer, so this write must not
  // disturb the upper half of the value stored at 0.
  SetWindowLongPtrA(w, 4, 99);
  EXPECT_EQ(GetWindowLongPtrA(w, 4), 99);
  EXPECT_EQ(GetWindowLongPtrA(w, 0), ptr);
  // Zero is also a legal stored value, so only the last error tells a failed read apart. It is
  // cleared first so that an old error cannot pass for a new one.
  SetLastError(0);
  EXPECT_EQ(GetWindowLongPtrA(w, 8), 0);  // beyond the 8 extra bytes
  EXPECT_EQ(GetLastError(), 1413u);
  SetWindowLongPtrA(w, GWL_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_USERDATA), 1234);
  EXPECT_EQ(GetWindowLongPtrA(w, GWL_STYLE) & WS_POPUP, WS_POPUP);
}

TEST_F(Windows, SubclassingChainsToTheOldProcedure) {
  HWND w = make("w", WS_POPUP);
  // Static because a lambda that captures cannot become a window procedure. The count is reset
  // below since statics outlive a single run of the test.
  static WNDPROC old;
  static int seen;
  seen = 0;
  // The plus sign turns the lambda into a plain function pointer, which the cast to LONG_PTR
  // needs.
  old = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM wp, LPARAM lp) -> LRESULT {
        if (m == WM_USER) ++seen;
        return CallWindowProcA(old, h, m, wp, lp);
      })));
  ASSERT_TRUE(old);
  // This handler runs in probeProc, at the far end of the chain, so getting 5 back shows that the
  // result travels through CallWindowProc as well as the message.
  on(w, WM_USER, [](HWND, UINT, WPARAM, LPARAM) { return LRESULT(5); });
  EXPECT_EQ(SendMessageA(w, WM_USER, 0, 0), 5);
  EXPECT_EQ(seen, 1);
  char cls[8];
  EXPECT_EQ(GetClassNameA(w, cls, sizeof cls), 5);
  EXPECT_STREQ(cls, "Probe");
}

TEST_F(Windows, TextAndProperties) {
  HWND w = make("title", WS_OVERLAPPEDWINDOW);
  char buf[16];
  EXPECT_EQ(GetWindowTextA(w, buf, sizeof buf), 5);
  EXPECT_STREQ(buf, "title");
  SetWindowTextA(w, "a longer caption text");
  EXPECT_EQ(GetWindowTextLengthA(w), 21);
  // The size counts the terminator, so 6 leaves room for five characters.
  EXPECT_EQ(GetWindowTextA(w, buf, 6), 5);
  EXPECT_STREQ(buf, "a lon");
  int x = 0;
  EXPECT_TRUE(SetPropA(w, "Owner", &x));
  // Property names ignore case: the three spellings reach the same entry, and removing it returns
  // the stored value.
  EXPECT_EQ(GetPropA(w, "OWNER"), &x);
  EXPECT_EQ(RemovePropA(w, "owner"), &x);
  EXPECT_EQ(GetPropA(w, "Owner"), nullptr);
}

TEST_F(Windows, TreeAndZOrder) {
  HWND p = make("p", WS_OVERLAPPEDWINDOW);
  HWND a = make("a", WS_CHILD, p, 0, 0, 10, 10, 0, 1);
  HWND b = make("b", WS_CHILD, p, 0, 0, 10, 10, 0, 2);
  // A child of b, not of p, so that the enumeration below has a second level to walk.
  HWND c = make("c", WS_CHILD, b, 0, 0, 10, 10, 0, 3);
  // Children are in creation order, the first on top.
  EXPECT_EQ(GetWindow(p, GW_CHILD), a);
  EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
  EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
  EXPECT_EQ(GetDlgItem(p, 2), b);
  EXPECT_EQ(GetDlgCtrlID(b), 2);
  EXPECT_EQ(GetParent(c), b);
  EXPECT_TRUE(IsChild(p, c));
  EXPECT_FALSE(IsChild(c, p));
  SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(p, GW_CHILD), b);
  std::vector<HWND> seen;
  EnumChildWindows(
      p,
      [](HWND h, LPARAM l) {
        reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
        // Returning TRUE keeps the enumeration going; FALSE would stop it at the first window.
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&seen));
  // Each child is followed by its own children before its next sibling: b was raised above a, so b
  // comes first, then c inside it, then a.
  EXPECT_EQ(seen, (std::vector<HWND>{b, c, a}));
  // For a popup the parent argument sets the owner, and GetParent then reports that owner.
  HWND popup = make("pop", WS_POPUP, p);
  EXPECT_EQ(GetWindow(popup, GW_OWNER), p);
  EXPECT_EQ(GetParent(popup), p);
  EXPECT_EQ(GetAncestor(c, GA_ROOT), p);
}

TEST_F(Windows, TopmostWindowsStayOnTop) {
  HWND top = make("top", WS_POPUP, nullptr, 0, 0, 10, 10, WS_EX_TOPMOST);
  HWND other = make("other", WS_POPUP);
  EXPECT_EQ(GetTopWindow(nullptr), top);
  // This raises the window only as far as the top of the ordinary ones, below every topmost
  // window.
  BringWindowToTop(other);
  EXPECT_EQ(GetTopWindow(nullptr), top);
  EXPECT_EQ(GetWindow(top, GW_HWNDNEXT), other);
}

TEST_F(Windows, ClientAreaAndCoordinates) {
  HWND w = make("w", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, nullptr, 100, 50, 300, 200);
  RECT wr, cr;
  GetWindowRect(w, &wr);
  GetClientRect(w, &cr);
  EXPECT_EQ(wr.left, 100);
  EXPECT_EQ(wr.right, 400);
  // A caption frame: 3 pixels each side, a 19-pixel caption.
  EXPECT_EQ(cr.right, 300 - 6);
  EXPECT_EQ(cr.bottom, 200 - 6 - 19);
  RECT adj{0, 0, cr.right, cr.bottom};
  // The reverse calculation: a client area of 294 by 175 must grow back to 300 by 200.
  AdjustWindowRect(&adj, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, FALSE);
  EXPECT_EQ(adj.right - adj.left, 300);
  EXPECT_EQ(adj.bottom - adj.top, 200);
  HWND kid = make("kid", WS_CHILD | WS_BORDER, w, 10, 20, 50, 40);
  POINT pt{0, 0};
  ClientToScreen(kid, &pt);
  // Window left 100, frame 3, the child's offset 10 and its own border 1 make 114. Down the
  // screen, 50 + 3 + 19 + 20 + 1 makes 93.
  EXPECT_EQ(pt.x, 100 + 3 + 10 + 1);
  EXPECT_EQ(pt.y, 50 + 3 + 19 + 20 + 1);
  // pt still holds 114, 93. The client area of w starts at 103, 72, which leaves 11, 21, the same
  // answer MapWindowPoints must give directly.
  ScreenToClient(w, &pt);
  EXPECT_EQ(pt.x, 11);
  EXPECT_EQ(pt.y, 21);
  POINT q{0, 0};
  MapWindowPoints(kid, w, &q, 1);
  EXPECT_EQ(q.x, 11);
  EXPECT_EQ(q.y, 21);
  GetWindowRect(kid, &wr);
  // The window rectangle includes the border, so it starts one pixel left of the client origin at
  // 114.
  EXPECT_EQ(wr.left, 113);
  MoveWindow(kid, 0, 0, 80, 60, TRUE);
  GetClientRect(kid, &cr);
  // The one-pixel border takes two pixels from each dimension.
  EXPECT_EQ(cr.right, 78);
  EXPECT_EQ(cr.bottom, 58);
}

TEST_F(Windows, SizeAndMoveMessagesCarryTheClientArea) {
  HWND w = make("w", WS_POPUP);
  record({WM_SIZE, WM_MOVE});
  // A plain popup has no frame, so its client area equals its window rectangle and the messages
  // carry these very numbers. The move is announced before the size.
  SetWindowPos(w, nullptr, 5, 6, 70, 80, SWP_NOZORDER);
  ASSERT_EQ(log_.size(), 2u) << logText();
  EXPECT_EQ(log_[0].msg, UINT(WM_MOVE));
  EXPECT_EQ(log_[0].lParam, MAKELPARAM(5, 6));
  EXPECT_EQ(log_[1].msg, UINT(WM_SIZE));
  EXPECT_EQ(log_[1].lParam, MAKELPARAM(70, 80));
  clearLog();
  SetWindowPos(w, nullptr, 5, 6, 70, 80, SWP_NOZORDER);  // nothing changes
  EXPECT_TRUE(log_.empty()) << logText();
  ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(w));
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back().msg, UINT(WM_SIZE));
  EXPECT_EQ(log_.back().wParam, WPARAM(SIZE_MAXIMIZED));
  ShowWindow(w, SW_RESTORE);
  RECT r;
  GetWindowRect(w, &r);
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 75);
  WINDOWPLACEMENT wp{};
  GetWindowPlacement(w, &wp);
  EXPECT_EQ(wp.showCmd, UINT(SW_SHOWNORMAL));
  EXPECT_EQ(wp.rcNormalPosition.right, 75);
}

TEST_F(Windows, DisablingDropsFocusAndTellsTheWindow) {
  HWND p = make("p", WS_POPUP | WS_VISIBLE);
  HWND a = make("a", WS_CHILD | WS_VISIBLE, p);
  SetFocus(a);
  record({WM_ENABLE, WM_KILLFOCUS, WM_CANCELMODE});
  // The result tells whether the window was disabled before, so it is FALSE here and TRUE for the
  // call that enables it again.
  EXPECT_FALSE(EnableWindow(a, FALSE));
  EXPECT_FALSE(IsWindowEnabled(a));
  EXPECT_EQ(GetFocus(), nullptr);
  EXPECT_TRUE(EnableWindow(a, TRUE));
  // The window must first drop any mode it is in, then lose the focus, and only then learn that it
  // is disabled. The last entry comes from enabling it again.
  expectSequence({
      {"a", WM_CANCELMODE, S},
      {"a", WM_KILLFOCUS, S},
      {"a", WM_ENABLE, S},
      {"a", WM_ENABLE, S},
  });
}

TEST_F(Windows, AClickOnAnOwnerAModalDisabledActivatesTheModalAndBeeps) {
  // main owns dialog and dialog owns box. With the first two disabled, box is the one window of
  // the chain that can still be activated.
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, 400, 300);
  HWND dialog = make("dialog", WS_POPUP | WS_CAPTION | WS_VISIBLE, main, 50, 50, 200, 150);
  HWND box = make("box", WS_POPUP | WS_CAPTION | WS_VISIBLE, dialog, 80, 80, 100, 60);
  EnableWindow(main, FALSE);
  EnableWindow(dialog, FALSE);
  SetActiveWindow(box);
  pump();
  // Another window comes between, then the user clicks the owners: on the
  // client area, on the caption and on the dialog.
  HWND other = make("other", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 390, 20);
  SetActiveWindow(other);
  pump();
  record({WM_LBUTTONDOWN, WM_LBUTTONUP, WM_NCLBUTTONDOWN, WM_MOUSEMOVE});
  struct Click {
    int x, y;
  };
  // other covers rows 0 to 19, so the caption click lands just below it at y 21. The point 300,250
  // lies on main outside the dialog, and 60,140 lies on the dialog to the left of box.
  for (Click c : {Click{300, 250}, Click{300, 21}, Click{60, 140}}) {
    SetActiveWindow(other);
    pump();
    // The counter keeps running, so each click is judged by the difference: press and release
    // together must beep once.
    int beeps = platformBeepCount();
    platformInjectMouse(WM_MOUSEMOVE, c.x, c.y);
    platformInjectMouse(WM_LBUTTONDOWN, c.x, c.y);
    platformInjectMouse(WM_LBUTTONUP, c.x, c.y);
    pump();
    EXPECT_EQ(GetActiveWindow(), box) << c.x << "," << c.y;
    EXPECT_EQ(platformBeepCount(), beeps + 1);
    // The owners stay behind what they own.
    EXPECT_EQ(GetTopWindow(nullptr), box);
    EXPECT_EQ(GetWindow(box, GW_HWNDNEXT), dialog);
  }
  // The clicks may activate and beep, but none of the recorded mouse messages may reach any
  // window.
  EXPECT_TRUE(log_.empty()) << logText();
}

TEST_F(Windows, OwnedWindowsFollowTheirOwnerToTheFront) {
  HWND main = make("main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, 400, 300);
  HWND a = make("a", WS_POPUP | WS_VISIBLE, main, 10, 10, 50, 50);
  HWND b = make("b", WS_POPUP | WS_VISIBLE, a, 20, 20, 50, 50);
  HWND other = make("other", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 400, 300);
  SetActiveWindow(other);
  EXPECT_EQ(GetTopWindow(nullptr), other);
  // Activating the owner lifts the whole chain over other, and each owned window stays above its
  // owner, giving b, a, main.
  SetActiveWindow(main);
  std::vector<HWND> order;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) order.push_back(h);
  EXPECT_EQ(order, (std::vector<HWND>{b, a, main, other}));
}

TEST_F(Windows, KeysTypeTheCharactersTheLayoutGave) {
  HWND w = make("w", WS_POPUP | WS_VISIBLE);
  SetFocus(w);
  pump();
  record({WM_CHAR, WM_SYSCHAR});
  // The layout's text replaces the US keys' characters; a dead key types
  // nothing; a plain key still types its own character.
  platformInjectKeyText('2', TRUE, "\"", 1);
  platformInjectKey('2', FALSE);
  // One key press may carry several characters, and each must arrive as its own WM_CHAR.
  platformInjectKeyText(VK_PACKET, TRUE, "\xfc\xdf", 2);
  platformInjectKeyText(VK_OEM_6, TRUE, "", 0);
  platformInjectKey('Q', TRUE);
  pump();
  std::string typed;
  for (const Rec& r : log_) typed += char(r.wParam);
  // The quote comes from the key 2, two characters from the packet, none from the dead key, and a
  // small q because Shift is not down.
  EXPECT_EQ(typed, "\"\xfc\xdfq");
  // A key-down nobody translated leaves nothing behind for the next one.
  platformInjectKeyText('E', TRUE, "\x80", 1);
  // The loop below leaves out TranslateMessage, so the text given with this key press is never
  // typed and must not turn up with the next.
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
  platformInjectKeyText('E', TRUE, "e", 1);
  clearLog();
  pump();
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].wParam, WPARAM('e'));
}

TEST_F(Windows, CaptureRoutesTheMouseAndReleaseIsAnnounced) {
  HWND p = make("p", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 200, 200);
  HWND a = make("a", WS_CHILD | WS_VISIBLE, p, 0, 0, 50, 50);
  pump();
  SetCapture(a);
  record({WM_MOUSEMOVE, WM_CAPTURECHANGED});
  platformInjectMouse(WM_MOUSEMOVE, 150, 150);  // outside a, still to a
  pump();
  ReleaseCapture();
  expectSequence({{"a", WM_MOUSEMOVE, P}, {"a", WM_CAPTURECHANGED, S}});
  // The position is relative to the capturing window, whose client origin is at 0,0 on screen, so
  // it may exceed the window's own size.
  EXPECT_EQ(LOWORD(log_[0].lParam), 150);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(Windows, DoubleClicksNeedTheClassStyle) {
  // The last argument selects the class with CS_DBLCLKS; q below gets the class without it.
  HWND p = make("p", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 100, 100, 0, 0, true);
  HWND q = make("q", WS_POPUP | WS_VISIBLE, nullptr, 200, 0, 100, 100);
  pump();
  record({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
  // The x positions put one pair of clicks on p and one on q. The second press becomes a double
  // click on p but stays a plain press on q.
  for (int x : {10, 210}) {
    platformInjectMouse(WM_LBUTTONDOWN, x, 10);
    platformInjectMouse(WM_LBUTTONUP, x, 10);
    platformInjectMouse(WM_LBUTTONDOWN, x, 10);
    platformInjectMouse(WM_LBUTTONUP, x, 10);
  }
  pump();
  expectSequence({
      {"p", WM_LBUTTONDOWN, P},
      {"p", WM_LBUTTONDBLCLK, P},
      {"q", WM_LBUTTONDOWN, P},
      {"q", WM_LBUTTONDOWN, P},
  });
  (void)p;
  (void)q;
}

// The wheel goes to the window under the pointer: one with a vertical bar
// and no wheel handling scrolls three lines a notch; one without passes the
// wheel to its parent; a window a modal dialog disabled takes none.
TEST_F(Windows, TheWheelScrollsTheWindowUnderThePointer) {
  HWND p = make("p", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 300, 200);
  HWND bar = make("bar", WS_CHILD | WS_VISIBLE | WS_VSCROLL, p, 0, 0, 100, 100);
  make("plain", WS_CHILD | WS_VISIBLE, p, 150, 0, 100, 100);
  pump();
  record({WM_MOUSEWHEEL, WM_VSCROLL});
  // A negative delta scrolls down. One notch gives three line steps and a closing SB_ENDSCROLL,
  // hence four WM_VSCROLL entries for bar.
  platformInjectWheel(-WHEEL_DELTA, 50, 50);
  platformInjectWheel(2 * WHEEL_DELTA, 200, 50);
  pump();
  expectSequence({
      {"bar", WM_MOUSEWHEEL, P},
      {"bar", WM_VSCROLL, S},
      {"bar", WM_VSCROLL, S},
      {"bar", WM_VSCROLL, S},
      {"bar", WM_VSCROLL, S},
      {"plain", WM_MOUSEWHEEL, P},
      {"p", WM_MOUSEWHEEL, S},
  });
  // Entry 0 is the wheel message itself, so the line steps are entries 1 to 3 and the end of the
  // scroll is entry 4.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(LOWORD(log_[size_t(i)].wParam), SB_LINEDOWN);
  EXPECT_EQ(LOWORD(log_[4].wParam), SB_ENDSCROLL);
  // HIWORD is unsigned, so the cast is needed to read the delta as the signed value it is. Both
  // notches arrive in one message.
  EXPECT_EQ(SHORT(HIWORD(log_[6].wParam)), 2 * WHEEL_DELTA);
  EXPECT_EQ(LOWORD(log_[6].lParam), 200);
  // A window that shows a bar control of its own is told as by that bar.
  clearLog();
  HWND own = make("own", WS_CHILD | WS_VISIBLE, p, 0, 110, 100, 80);
  // Made without make, so this control has no name. It takes the right-hand 16 pixels of own, and
  // the pointer at 20,150 is over own but not over the bar.
  HWND ownBar = CreateWindowA("ScrollBar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 84, 0, 16, 80, own, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(ownBar, nullptr);
  platformInjectWheel(WHEEL_DELTA, 20, 150);
  pump();
  ASSERT_EQ(log_.size(), 5u) << logText();
  EXPECT_EQ(log_[1].hwnd, own);
  EXPECT_EQ(LOWORD(log_[1].wParam), SB_LINEUP);
  // The scroll message names the control in lParam, which lets own tell this bar from others it
  // might hold.
  EXPECT_EQ(HWND(log_[1].lParam), ownBar);
  clearLog();
  // Disabling the parent is enough: bar under the pointer is still enabled itself, yet gets
  // nothing.
  EnableWindow(p, FALSE);
  platformInjectWheel(WHEEL_DELTA, 50, 50);
  pump();
  EXPECT_TRUE(log_.empty()) << logText();
  (void)bar;
}

TEST_F(Windows, KeyStateFollowsTheMessagesTaken) {
  make("w", WS_POPUP | WS_VISIBLE);
  pump();
  platformInjectKey(VK_CONTROL, TRUE);
  // The high bit means the key is down, which makes the returned SHORT negative, so these checks
  // look at the sign.
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);  // not yet taken from the queue
  EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
  pump();
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  platformInjectKey(VK_CONTROL, FALSE);
  pump();
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

// An object that deletes itself when its window goes, as the program's
// notice windows do.
struct SelfDeleting {
  // Counts live objects, so a test can see the deletion without touching freed memory.
  static int alive;
  HWND hwnd = nullptr;
  SelfDeleting() { ++alive; }
  ~SelfDeleting() { --alive; }
  // The object's pointer arrives as the creation parameter and is kept in the window's extra bytes
  // from WM_NCCREATE on. WM_NCDESTROY is the last message a window gets, so the object can be
  // deleted there; the default call after it uses only the message's arguments.
  static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_NCCREATE) {
      auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
      SetWindowLongPtrA(h, 0, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (m == WM_NCDESTROY) delete reinterpret_cast<SelfDeleting*>(GetWindowLongPtrA(h, 0));
    return DefWindowProcA(h, m, w, l);
  }
};
int SelfDeleting::alive = 0;

TEST_F(Windows, SelfDeletingObjectsGoWithTheirWindow) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = SelfDeleting::proc;
  wc.cbWndExtra = 4;
  wc.lpszClassName = "notice";
  ASSERT_TRUE(RegisterClassA(&wc));
  // Ownership passes to the window, so the test must not delete obj itself.
  auto* obj = new SelfDeleting;
  HWND h = CreateWindowExA(0, "notice", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, obj);
  ASSERT_TRUE(h);
  EXPECT_EQ(SelfDeleting::alive, 1);
  // The default handling of WM_CLOSE destroys the window, which leads to WM_NCDESTROY and the
  // delete. As the message is posted, nothing happens until pump runs.
  PostMessageA(h, WM_CLOSE, 0, 0);
  pump();
  EXPECT_EQ(SelfDeleting::alive, 0);
  EXPECT_FALSE(IsWindow(h));
  // Messages still queued for it are dropped when dispatched.
  EXPECT_FALSE(PostMessageA(h, WM_USER, 0, 0));
}

TEST_F(Windows, HiddenWindowsWithoutParentWork) {
  // The program's hidden event windows: no parent, style 0.
  HWND h = make("KXNet_EventContext", 0);
  ASSERT_TRUE(h);
  EXPECT_FALSE(IsWindowVisible(h));
  // The search goes by class and title and must find a window that is not visible.
  EXPECT_EQ(FindWindowA("Probe", "KXNet_EventContext"), h);
}

TEST_F(Windows, ScrollBarsOfAWindow) {
  HWND w = make("w", WS_POPUP | WS_VSCROLL, nullptr, 0, 0, 100, 100);
  RECT cr;
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 100 - GetSystemMetrics(SM_CXVSCROLL));
  SetScrollRange(w, SB_VERT, 0, 100, FALSE);
  // Returns the previous position, which is 0 on a new bar.
  EXPECT_EQ(SetScrollPos(w, SB_VERT, 40, TRUE), 0);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 40);
  // A position beyond the range is cut to its end, so 400 becomes 100.
  SetScrollPos(w, SB_VERT, 400, TRUE);
  EXPECT_EQ(GetScrollPos(w, SB_VERT), 100);
  int lo, hi;
  GetScrollRange(w, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 100);
  // Hiding the bar gives its strip back to the client area, which is then the full 100 pixels
  // again.
  ShowScrollBar(w, SB_VERT, FALSE);
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 100);
}

TEST_F(Windows, RectangleArithmetic) {
  RECT a{0, 0, 10, 10}, b{5, 5, 20, 20}, r;
  EXPECT_TRUE(IntersectRect(&r, &a, &b));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.right, 10);
  EXPECT_TRUE(UnionRect(&r, &a, &b));
  EXPECT_EQ(r.right, 20);
  RECT c{0, 0, 10, 4};
  // c covers the full width of a's top four rows, so what remains is still a rectangle, starting
  // at row 4.
  EXPECT_TRUE(SubtractRect(&r, &a, &c));
  EXPECT_EQ(r.top, 4);
  // a covers c completely, so the result is FALSE and r is left empty, which IsRectEmpty confirms
  // below.
  EXPECT_FALSE(SubtractRect(&r, &c, &a));
  EXPECT_TRUE(PtInRect(&a, POINT{0, 0}));
  // The right and bottom edges are outside the rectangle, so x 10 no longer belongs to a.
  EXPECT_FALSE(PtInRect(&a, POINT{10, 5}));
  EXPECT_TRUE(IsRectEmpty(&r));
  // Each side moves outwards, by 2 across and 3 down: left goes from 0 to -2 and bottom from 10 to
  // 13.
  InflateRect(&a, 2, 3);
  EXPECT_EQ(a.left, -2);
  EXPECT_EQ(a.bottom, 13);
}

TEST_F(Windows, SystemColoursAndMetricsAreWindows95s) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(192, 192, 192));
  EXPECT_EQ(GetSysColor(COLOR_BTNSHADOW), RGB(128, 128, 128));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 0, 128));
  EXPECT_EQ(GetSysColor(COLOR_GRAYTEXT), RGB(128, 128, 128));
  EXPECT_EQ(GetSystemMetrics(SM_CXVSCROLL), 16);
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
  EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  // The metrics must follow the new size at once; the usual size is put back straight after.
  platformSetScreenSize(640, 350);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 350);
  platformSetScreenSize(1024, 768);
  HWND w = make("w", WS_POPUP);
  record({WM_SYSCOLORCHANGE});
  int idx = COLOR_BTNFACE;
  COLORREF c = RGB(200, 200, 200);
  SetSysColors(1, &idx, &c);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), c);
  LOGBRUSH lb;
  // The system colour's brush must show the new colour too, not the one it had before the change.
  GetObjectA(GetSysColorBrush(COLOR_BTNFACE), sizeof lb, &lb);
  EXPECT_EQ(lb.lbColor, c);
  expectSequence({{"w", WM_SYSCOLORCHANGE, S}});
  // Restores the colour so that the change does not outlast the test.
  c = RGB(192, 192, 192);
  SetSysColors(1, &idx, &c);
  (void)w;
}

TEST_F(Windows, CursorsAndTheClassCursor) {
  HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursorA(nullptr, IDC_WAIT);
  ASSERT_TRUE(arrow);
  ASSERT_TRUE(wait);
  EXPECT_NE(arrow, wait);
  EXPECT_EQ(LoadCursorA(nullptr, IDC_ARROW), arrow);
  EXPECT_EQ(LoadCursorA(nullptr, MAKEINTRESOURCE(6)), nullptr);  // not a system cursor
  // With an instance given, the same number names a resource of that module, not a system cursor.
  EXPECT_TRUE(LoadCursorA(reinterpret_cast<HINSTANCE>(1), MAKEINTRESOURCE(6)));
  // A different cursor is set first, so that finding the arrow later proves the mouse move changed
  // it.
  SetCursor(wait);
  EXPECT_EQ(GetCursor(), wait);
  HWND w = make("w", WS_POPUP | WS_VISIBLE, nullptr, 0, 0, 50, 50);
  pump();
  platformInjectMouse(WM_MOUSEMOVE, 10, 10);
  pump();
  EXPECT_EQ(GetCursor(), arrow);  // the class cursor, through WM_SETCURSOR
  (void)w;
}

}  // namespace
