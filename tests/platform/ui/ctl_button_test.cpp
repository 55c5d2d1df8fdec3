// Buttons and statics: what each kind does with clicks, keys and BM_
// messages, told as state and notifications.
#include <functional>

#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

class ButtonTest : public CtlTest {};

struct ButtonCase {
  const char* name;
  DWORD style;
  std::function<void(ButtonTest*, HWND)> act;
  LRESULT check;       // BM_GETCHECK afterwards
  const char* notes;   // notifications to the parent
  LRESULT dlgCode;     // WM_GETDLGCODE
};

TEST_F(ButtonTest, KindsTable) {
  auto clickTwice = [](ButtonTest* t, HWND h) {
    t->click(h);
    t->click(h);
  };
  auto space = [](ButtonTest*, HWND h) {
    SendMessageA(h, WM_KEYDOWN, VK_SPACE, 0);
    SendMessageA(h, WM_KEYUP, VK_SPACE, 0);
  };
  const ButtonCase cases[] = {
      {"push click", BS_PUSHBUTTON, [](ButtonTest* t, HWND h) { t->click(h); }, 0, "100:0",
       DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON},
      {"default push by space", BS_DEFPUSHBUTTON, space, 0, "100:0", DLGC_BUTTON | DLGC_DEFPUSHBUTTON},
      {"auto check toggles", BS_AUTOCHECKBOX, [](ButtonTest* t, HWND h) { t->click(h); }, BST_CHECKED, "100:0",
       DLGC_BUTTON},
      {"auto check twice", BS_AUTOCHECKBOX, clickTwice, BST_UNCHECKED, "100:0 100:0", DLGC_BUTTON},
      {"plain check only tells", BS_CHECKBOX, [](ButtonTest* t, HWND h) { t->click(h); }, BST_UNCHECKED, "100:0",
       DLGC_BUTTON},
      {"auto three-state cycles", BS_AUTO3STATE, clickTwice, BST_INDETERMINATE, "100:0 100:0", DLGC_BUTTON},
      {"two-state refuses indeterminate", BS_AUTOCHECKBOX,
       [](ButtonTest*, HWND h) { SendMessageA(h, BM_SETCHECK, BST_INDETERMINATE, 0); }, BST_CHECKED, "",
       DLGC_BUTTON},
      {"auto radio", BS_AUTORADIOBUTTON, [](ButtonTest* t, HWND h) { t->click(h); }, BST_CHECKED, "100:0",
       DLGC_BUTTON | DLGC_RADIOBUTTON},
      {"release outside is no click", BS_AUTOCHECKBOX,
       [](ButtonTest*, HWND h) {
         SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
         SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(500, 3));
         SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(500, 3));
       },
       BST_UNCHECKED, "", DLGC_BUTTON},
      {"BM_CLICK", BS_AUTOCHECKBOX, [](ButtonTest*, HWND h) { SendMessageA(h, BM_CLICK, 0, 0); }, BST_CHECKED,
       "100:0", DLGC_BUTTON},
      {"disabled BM_CLICK does nothing", BS_AUTOCHECKBOX,
       [](ButtonTest*, HWND h) {
         EnableWindow(h, FALSE);
         SendMessageA(h, BM_CLICK, 0, 0);
       },
       BST_UNCHECKED, "", DLGC_BUTTON},
      {"group box", BS_GROUPBOX, [](ButtonTest* t, HWND h) { t->click(h); }, 0, "", DLGC_STATIC},
  };
  for (const ButtonCase& c : cases) {
    SCOPED_TRACE(c.name);
    notes.clear();
    HWND h = control("Button", c.style, "&Go");
    ASSERT_TRUE(h);
    c.act(this, h);
    EXPECT_EQ(SendMessageA(h, BM_GETCHECK, 0, 0), c.check);
    EXPECT_EQ(joined(), c.notes);
    EXPECT_EQ(SendMessageA(h, WM_GETDLGCODE, 0, 0), c.dlgCode);
    DestroyWindow(h);
  }
}

TEST_F(ButtonTest, AClickGoesThroughAGroupBoxToTheControlBeneath) {
  // The frame made first lies on top of the button it surrounds.
  HWND frame = control("Button", BS_GROUPBOX, "Frame", 101, 300, 200);
  HWND button = CreateWindowExA(0, "Button", "Press", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 40, 40, 80, 24,
                                parent, reinterpret_cast<HMENU>(INT_PTR(102)), nullptr, nullptr);
  ASSERT_EQ(GetWindow(parent, GW_CHILD), frame);
  pump();
  POINT p{10, 10};
  ClientToScreen(button, &p);
  EXPECT_EQ(WindowFromPoint(p), button);
  platformInjectMouse(WM_LBUTTONDOWN, p.x, p.y);
  platformInjectMouse(WM_LBUTTONUP, p.x, p.y);
  notes.clear();
  pump();
  EXPECT_EQ(joined(), "102:0");
}

TEST_F(ButtonTest, AutoRadioClearsItsGroupOnly) {
  HWND a = control("Button", BS_AUTORADIOBUTTON | WS_GROUP, "a", 1);
  HWND b = control("Button", BS_AUTORADIOBUTTON, "b", 2);
  HWND c = control("Button", BS_AUTORADIOBUTTON | WS_GROUP, "c", 3);  // next group
  SendMessageA(a, BM_SETCHECK, BST_CHECKED, 0);
  SendMessageA(c, BM_SETCHECK, BST_CHECKED, 0);
  click(b);
  EXPECT_EQ(SendMessageA(a, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(SendMessageA(b, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageA(c, BM_GETCHECK, 0, 0), BST_CHECKED);
  // The checked radio is its group's tab stop.
  EXPECT_TRUE(GetWindowLongPtrA(b, GWL_STYLE) & WS_TABSTOP);
  EXPECT_FALSE(GetWindowLongPtrA(a, GWL_STYLE) & WS_TABSTOP);
}

TEST_F(ButtonTest, StateAndStyleMessages) {
  HWND h = control("Button", BS_PUSHBUTTON, "OK");
  SendMessageA(h, BM_SETSTATE, TRUE, 0);
  EXPECT_EQ(SendMessageA(h, BM_GETSTATE, 0, 0) & BST_PUSHED, BST_PUSHED);
  SendMessageA(h, BM_SETSTATE, FALSE, 0);
  EXPECT_EQ(SendMessageA(h, BM_GETSTATE, 0, 0) & BST_PUSHED, 0);
  SendMessageA(h, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
  EXPECT_EQ(SendMessageA(h, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
  SetFocus(h);
  EXPECT_EQ(SendMessageA(h, BM_GETSTATE, 0, 0) & BST_FOCUS, BST_FOCUS);
}

TEST_F(ButtonTest, FontAndColoursComeFromTheParent) {
  HWND h = control("Button", BS_AUTOCHECKBOX, "Check", 100, 120, 20);
  HFONT f = static_cast<HFONT>(GetStockObject(ANSI_VAR_FONT));
  SendMessageA(h, WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageA(h, WM_GETFONT, 0, 0)), f);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  UINT asked = 0;
  on(parent, WM_CTLCOLORSTATIC, [&](HWND, UINT m, WPARAM, LPARAM l) {
    asked = reinterpret_cast<HWND>(l) == h ? m : 0;
    return reinterpret_cast<LRESULT>(red);
  });
  UpdateWindow(h);
  EXPECT_EQ(asked, UINT(WM_CTLCOLORSTATIC));
  EXPECT_EQ(platformWindowPixel(h, 118, 10), RGB(255, 0, 0));
  DeleteObject(red);
}

TEST_F(ButtonTest, OwnerDrawnButtonAsksItsParent) {
  HWND h = control("Button", BS_OWNERDRAW, "x", 7, 40, 20);
  DRAWITEMSTRUCT got{};
  on(parent, WM_DRAWITEM, [&](HWND, UINT, WPARAM, LPARAM l) {
    got = *reinterpret_cast<DRAWITEMSTRUCT*>(l);
    return LRESULT(TRUE);
  });
  SendMessageA(h, BM_SETSTATE, TRUE, 0);
  UpdateWindow(h);
  EXPECT_EQ(got.CtlType, UINT(ODT_BUTTON));
  EXPECT_EQ(got.CtlID, 7u);
  EXPECT_EQ(got.hwndItem, h);
  EXPECT_TRUE(got.itemState & ODS_SELECTED);
  EXPECT_EQ(got.rcItem.right, 40);
}

TEST_F(ButtonTest, StaticKinds) {
  HWND t = control("Static", SS_LEFT, "Label");
  EXPECT_EQ(SendMessageA(t, WM_GETDLGCODE, 0, 0), DLGC_STATIC);
  EXPECT_EQ(SendMessageA(t, WM_NCHITTEST, 0, MAKELPARAM(15, 15)), HTTRANSPARENT);
  HWND n = control("Static", SS_LEFT | SS_NOTIFY, "Click", 101);
  EXPECT_EQ(SendMessageA(n, WM_NCHITTEST, 0, MAKELPARAM(15, 15)), HTCLIENT);
  click(n);
  EXPECT_EQ(joined(), "101:0");
  HWND i = control("Static", SS_ICON, "", 102);
  HICON icon = LoadIconA(nullptr, IDI_HAND);
  SendMessageA(i, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  EXPECT_EQ(reinterpret_cast<HICON>(SendMessageA(i, STM_GETICON, 0, 0)), icon);
  // A black rectangle paints the window frame colour.
  HWND r = control("Static", SS_BLACKRECT, "", 103, 20, 20);
  UpdateWindow(r);
  EXPECT_EQ(platformWindowPixel(r, 5, 5), GetSysColor(COLOR_WINDOWFRAME));
}

}  // namespace
}  // namespace uitest
