// Menus: items and states as data, menu resources, accelerators, the
// tracking loop driven by real keys and clicks, the bar in the frame, and
// the system menu.
#include <cstring>
#include <string>

#include "platform/ui/menu.h"
#include "tests/platform/ui/ui_fixture.h"

using namespace uitest;

namespace {

// Exercises the menu API on a simulated desktop, from building and changing menus as data to
// choosing items with injected keys and clicks. Input is queued first; TrackPopupMenu or pump()
// then runs the tracking loop that consumes it, so injecting afterwards would be too late. Choices
// come back as a return value, as commands still in the queue, or as commands the window procedure
// has handled. The last two meet in got_, which collect() fills on delivery and commands()
// completes from the queue and empties.
class Menus : public UiTest {
 protected:
  // Each key is released before the next is pressed, so a combination such as Alt+F has to inject
  // its modifier separately.
  void keys(std::initializer_list<UINT> vks) {
    for (UINT vk : vks) {
      platformInjectKey(vk, TRUE);
      platformInjectKey(vk, FALSE);
    }
  }
  std::string text(HMENU m, UINT pos) {
    char buf[64];
    GetMenuStringA(m, pos, buf, sizeof buf, MF_BYPOSITION);
    return buf;
  }
  // The commands that reached the window, in order (posted or sent).
  std::vector<WPARAM> commands(HWND w, UINT msg = WM_COMMAND) {
    // Commands still queued are taken out without being dispatched and go behind those that
    // collect()'s handler has already recorded. The filter leaves other messages in the queue.
    MSG m;
    while (PeekMessageA(&m, w, msg, msg, PM_REMOVE)) got_.push_back(m.wParam);
    std::vector<WPARAM> out;
    // The swap empties got_, so the next call reports just what has arrived since this one.
    out.swap(got_);
    return out;
  }
  // A test that lets commands be dispatched needs this handler, because commands() by itself finds
  // just the ones still queued.
  void collect(HWND w, UINT msg = WM_COMMAND) {
    on(w, msg, [this](HWND, UINT, WPARAM wp, LPARAM) {
      got_.push_back(wp);
      return LRESULT(0);
    });
  }
  std::vector<WPARAM> got_;
};

// MF_POPUP opens a level whose items follow it, and MF_END marks the last item of a level. "1
// first" closes Recent and "Exit" closes File, which has five items counting the separator and
// Recent. Help carries both flags: it is the last item of the bar, yet its own level still follows
// with About.
const MenuTemplateItem kFrameMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, 100, "&Open\tCtrl+O"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP, 0, "&Recent"},
    {MF_END, 110, "&1 first"},
    {MF_GRAYED, 101, "&Print"},
    {MF_END, 102, "E&xit"},
    {MF_POPUP | MF_END, 0, "&Help"},
    {MF_END, 200, "&About"},
};

TEST_F(Menus, ItemsByPositionAndByCommandIncludingPopupHandles) {
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenuA(file, MF_STRING, 10, "&Open");
  AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(file, MF_STRING | MF_CHECKED, 12, "&Close");
  AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
  AppendMenuA(bar, MF_STRING, 20, "&Go");
  // Inserting by command puts the item before that command, in its own popup.
  ASSERT_TRUE(InsertMenuA(bar, 12, MF_BYCOMMAND | MF_STRING, 11, "&Save"));
  // The insertion was asked of the bar, but command 12 lives in the File popup, so File grows from
  // three items to four.
  EXPECT_EQ(GetMenuItemCount(file), 4);
  EXPECT_EQ(GetMenuItemID(file, 2), 11u);
  // Past the end by position appends.
  ASSERT_TRUE(InsertMenuA(bar, 99, MF_BYPOSITION | MF_STRING, 21, "&Last"));
  // The bar held File and Go, so position 99 becomes position 2.
  EXPECT_EQ(GetMenuItemID(bar, 2), 21u);
  EXPECT_EQ(GetMenuItemID(bar, 0), UINT(-1));  // a popup has no id
  EXPECT_EQ(GetMenuItemID(file, 1), 0u);       // a separator's is 0
  EXPECT_EQ(GetSubMenu(bar, 0), file);
  // For a popup the state carries its item count above the low byte: four items give 0x400, and
  // MF_POPUP adds 0x10.
  EXPECT_EQ(GetMenuState(bar, 0, MF_BYPOSITION), (4u << 8) | MF_POPUP);
  EXPECT_EQ(GetMenuState(bar, 999, MF_BYCOMMAND), UINT(-1));

  // Previous states come back; commands are found inside popups.
  EXPECT_EQ(EnableMenuItem(bar, 10, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
  // The return value is the state before the call, so this one reports the greying done just
  // above.
  EXPECT_EQ(EnableMenuItem(bar, 10, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
  EXPECT_EQ(EnableMenuItem(bar, 777, MF_BYCOMMAND | MF_GRAYED), UINT(-1));
  EXPECT_EQ(CheckMenuItem(bar, 12, MF_BYCOMMAND | MF_UNCHECKED), DWORD(MF_CHECKED));
  // Close moved from position 2 to 3 when Save was inserted before it.
  EXPECT_EQ(GetMenuState(file, 3, MF_BYPOSITION) & MF_CHECKED, 0u);
  // Within commands 10 to 12 the mark goes to 11 and is taken from the others.
  ASSERT_TRUE(CheckMenuRadioItem(file, 10, 12, 11, MF_BYCOMMAND));
  EXPECT_EQ(GetMenuState(file, 11, MF_BYCOMMAND) & MF_CHECKED, UINT(MF_CHECKED));
  EXPECT_EQ(GetMenuState(file, 10, MF_BYCOMMAND) & MF_CHECKED, 0u);

  // Text is cut to the buffer; a NULL buffer asks for the length.
  char small[4];
  // Four bytes hold three characters and the terminator, and the terminator is not counted in the
  // result.
  EXPECT_EQ(GetMenuStringA(bar, 11, small, sizeof small, MF_BYCOMMAND), 3);
  EXPECT_STREQ(small, "&Sa");
  EXPECT_EQ(GetMenuStringA(bar, 11, nullptr, 0, MF_BYCOMMAND), 5);

  // Modifying replaces the command as well as the text, while the item keeps its position.
  ASSERT_TRUE(ModifyMenuA(bar, 20, MF_BYCOMMAND | MF_STRING, 22, "&Went"));
  EXPECT_EQ(text(bar, 1), "&Went");
  EXPECT_EQ(GetMenuItemID(bar, 1), 22u);

  // A popup's handle stands for it "by command": removing keeps it alive.
  ASSERT_TRUE(RemoveMenu(bar, UINT(reinterpret_cast<UINT_PTR>(file)), MF_BYCOMMAND));
  EXPECT_TRUE(IsMenu(file));
  EXPECT_EQ(GetMenuItemCount(bar), 2);
  // The popup is attached again so that DeleteMenu, unlike RemoveMenu above, can be seen to
  // destroy it.
  ASSERT_TRUE(InsertMenuA(bar, 0, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File"));
  ASSERT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
  EXPECT_FALSE(IsMenu(file));  // deleting destroys the popup
  EXPECT_FALSE(DeleteMenu(bar, 5, MF_BYPOSITION));
  EXPECT_TRUE(DestroyMenu(bar));
  EXPECT_FALSE(IsMenu(bar));
  EXPECT_EQ(GetMenuItemCount(bar), -1);
}

TEST_F(Menus, ResourceTablesBuildNestedPopupsAndBadTablesFail) {
  platformAddMenuResource(9100, kFrameMenu);
  HMENU m = LoadMenuA(nullptr, MAKEINTRESOURCE(9100));
  ASSERT_TRUE(m);
  EXPECT_EQ(GetMenuItemCount(m), 2);
  HMENU file = GetSubMenu(m, 0);
  EXPECT_EQ(GetMenuItemCount(file), 5);
  EXPECT_EQ(text(file, 0), "&Open\tCtrl+O");
  EXPECT_EQ(GetMenuItemCount(GetSubMenu(file, 2)), 1);
  EXPECT_EQ(GetMenuState(file, 101, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));
  EXPECT_EQ(GetMenuItemID(GetSubMenu(m, 1), 0), 200u);
  DestroyMenu(m);

  EXPECT_EQ(LoadMenuA(nullptr, MAKEINTRESOURCE(9101)), nullptr);
  // Neither level has an MF_END item. The load must give no menu at all rather than a partial one
  // when the two entries run out.
  const MenuTemplateItem unclosed[] = {{MF_POPUP, 0, "&A"}, {0, 1, "one"}};
  EXPECT_EQ(LoadMenuIndirectA(unclosed, 2), nullptr);
}

// One message offered to the accelerator table with the given modifiers held. The result and the
// command are checked apart because a key can be consumed without giving a command: greyed Ctrl+P
// is translated but sends nothing.
struct AccelCase {
  const char* what;
  UINT msg;
  WPARAM key;
  bool shift, ctrl;
  int command;  // expected WM_COMMAND id, 0 for none
  bool translated;
};

TEST_F(Menus, AcceleratorsMatchKeyAndModifiersExactly) {
  const ACCEL table[] = {
      {FVIRTKEY | FCONTROL, 'O', 100},
      {FVIRTKEY | FCONTROL | FSHIFT, 'O', 105},
      {FVIRTKEY, VK_F3, 106},
      {FVIRTKEY | FCONTROL, 'P', 101},  // greyed in the menu
      {0, '*', 107},
  };
  HACCEL acc = CreateAcceleratorTableA(table, 5);
  ASSERT_TRUE(acc);
  // With no buffer the call returns the number of entries.
  EXPECT_EQ(CopyAcceleratorTableA(acc, nullptr, 0), 5);
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  platformAddMenuResource(9100, kFrameMenu);
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCE(9100));
  // Attaching the menu is what makes command 101 greyed for the translation; the table itself
  // knows nothing of item states.
  SetMenu(w, menu);
  std::vector<WPARAM> got;
  on(w, WM_COMMAND, [&](HWND, UINT, WPARAM wp, LPARAM) {
    got.push_back(wp);
    return LRESULT(0);
  });
  const AccelCase cases[] = {
      {"Ctrl+O", WM_KEYDOWN, 'O', false, true, 100, true},
      {"Ctrl+Shift+O", WM_KEYDOWN, 'O', true, true, 105, true},
      {"plain O", WM_KEYDOWN, 'O', false, false, 0, false},
      {"F3", WM_KEYDOWN, VK_F3, false, false, 106, true},
      {"Shift+F3", WM_KEYDOWN, VK_F3, true, false, 0, false},
      {"greyed Ctrl+P", WM_KEYDOWN, 'P', false, true, 0, true},
      {"char *", WM_CHAR, '*', false, false, 107, true},
      {"key up", WM_KEYUP, 'O', false, true, 0, false},
  };
  for (const AccelCase& c : cases) {
    SCOPED_TRACE(c.what);
    got.clear();
    if (c.shift) platformInjectKey(VK_SHIFT, TRUE);
    if (c.ctrl) platformInjectKey(VK_CONTROL, TRUE);
    // Translation looks at the key state, not at the message, for Shift and Ctrl. The injected
    // modifier keys must therefore be processed before the call.
    pump();
    // The message is built by hand and never queued, so the test controls exactly what is
    // translated.
    MSG m{w, c.msg, c.key, 1, 0, {0, 0}};
    EXPECT_EQ(TranslateAcceleratorA(w, acc, &m) != 0, c.translated);
    // The command is sent during the call, so it is checked without pumping. The high word 1 marks
    // an accelerator: command 100 arrives as 0x10064.
    if (c.command)
      EXPECT_EQ(got, std::vector<WPARAM>{MAKEWPARAM(c.command, 1)});
    else
      EXPECT_TRUE(got.empty());
    // Modifiers left down would leak into the next case and turn "plain O" into Ctrl+Shift+O.
    if (c.shift) platformInjectKey(VK_SHIFT, FALSE);
    if (c.ctrl) platformInjectKey(VK_CONTROL, FALSE);
    pump();
  }
  EXPECT_TRUE(DestroyAcceleratorTable(acc));
  EXPECT_FALSE(DestroyAcceleratorTable(acc));
}

// Loading the same resource twice gives one handle with two uses. The first destroy leaves the
// table readable through the other handle, the second frees it, and the resource can then be
// loaded afresh.
TEST_F(Menus, ATableLoadedFromTheResourcesIsOneTableFreedAfterItsLastDestroy) {
  static const ACCEL table[] = {{FVIRTKEY | FCONTROL, 'O', 100}};
  platformAddAcceleratorResource(9102, table, 1);
  HACCEL one = LoadAcceleratorsA(nullptr, MAKEINTRESOURCE(9102));
  HACCEL two = LoadAcceleratorsA(nullptr, MAKEINTRESOURCE(9102));
  ASSERT_TRUE(one);
  EXPECT_EQ(one, two);
  EXPECT_TRUE(DestroyAcceleratorTable(one));
  EXPECT_EQ(CopyAcceleratorTableA(two, nullptr, 0), 1);
  EXPECT_TRUE(DestroyAcceleratorTable(two));
  EXPECT_EQ(CopyAcceleratorTableA(two, nullptr, 0), 0);
  HACCEL again = LoadAcceleratorsA(nullptr, MAKEINTRESOURCE(9102));
  EXPECT_EQ(CopyAcceleratorTableA(again, nullptr, 0), 1);
  EXPECT_TRUE(DestroyAcceleratorTable(again));
}

TEST_F(Menus, APopupTrackedByKeysReportsItsSelectionsAndChoice) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
  HMENU pop = CreatePopupMenu();
  AppendMenuA(pop, MF_STRING, 31, "&Mark");
  AppendMenuA(pop, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(pop, MF_STRING, 32, "&Permissions...");
  AppendMenuA(pop, MF_STRING | MF_GRAYED, 33, "&Delete");
  record({WM_ENTERMENULOOP, WM_INITMENU, WM_INITMENUPOPUP, WM_MENUSELECT, WM_EXITMENULOOP});
  // The keys wait in the queue because TrackPopupMenu does not return until the menu closes. The
  // first Down selects 31, the second 32, and Enter chooses it.
  keys({VK_DOWN, VK_DOWN, VK_RETURN});  // the separator is skipped
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD | TPM_RIGHTBUTTON, 50, 50, 0, w, nullptr), 32);
  expectSequence({{"w", WM_ENTERMENULOOP, S},
                  {"w", WM_INITMENU, S},
                  {"w", WM_INITMENUPOPUP, S},
                  {"w", WM_MENUSELECT, S},
                  {"w", WM_MENUSELECT, S},
                  {"w", WM_MENUSELECT, S},
                  {"w", WM_EXITMENULOOP, S}});
  // The first three log entries are the loop and init messages, so selections start at index 3,
  // with the command in the low word and the flags in the high word.
  EXPECT_EQ(log_[3].wParam, MAKEWPARAM(31, MF_HILITE));
  EXPECT_EQ(log_[4].wParam, MAKEWPARAM(32, MF_HILITE));
  EXPECT_EQ(log_[5].wParam, MAKEWPARAM(0, 0xFFFF));  // the menu closed
  EXPECT_EQ(log_[5].lParam, 0);
  EXPECT_TRUE(commands(w).empty());  // TPM_RETURNCMD posts nothing

  // Without it, the choice arrives as a posted command; a mnemonic chooses.
  keys({'P'});
  // Without TPM_RETURNCMD the result means success and is not the command.
  EXPECT_TRUE(TrackPopupMenu(pop, 0, 50, 50, 0, w, nullptr));
  EXPECT_EQ(commands(w), std::vector<WPARAM>{32});
  // Enter on a greyed item and Escape both end without a command.
  keys({'D'});
  EXPECT_TRUE(TrackPopupMenu(pop, 0, 50, 50, 0, w, nullptr));
  keys({VK_ESCAPE});
  EXPECT_EQ(TrackPopupMenu(pop, TPM_RETURNCMD, 50, 50, 0, w, nullptr), 0);
  EXPECT_TRUE(commands(w).empty());
  DestroyMenu(pop);
}

TEST_F(Menus, ClicksOnTheBarOpenAPopupAndChooseItsItem) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 20, 20, 300, 200);
  platformAddMenuResource(9100, kFrameMenu);
  HMENU menu = LoadMenuA(nullptr, MAKEINTRESOURCE(9100));
  ASSERT_TRUE(SetMenu(w, menu));
  collect(w);
  pump();
  RECT file, help;
  ASSERT_TRUE(GetMenuItemRect(w, menu, 0, &file));
  ASSERT_TRUE(GetMenuItemRect(w, menu, 1, &help));
  // The two rectangles may touch but must not overlap.
  EXPECT_LT(file.right, help.left + 1);
  EXPECT_EQ(file.bottom - file.top, GetSystemMetrics(SM_CYMENU));
  // Item rectangles are in screen coordinates, which is what WM_NCHITTEST expects.
  EXPECT_EQ(SendMessageA(w, WM_NCHITTEST, 0, MAKELPARAM(file.left + 3, file.top + 3)), HTMENU);

  std::vector<LPARAM> popups;
  on(w, WM_INITMENUPOPUP, [&](HWND, UINT, WPARAM, LPARAM lp) {
    popups.push_back(lp);
    return LRESULT(0);
  });
  // Down on "File", then up on its third item ("Exit" is the last; the
  // popup lies under the bar item).
  platformInjectMouse(WM_LBUTTONDOWN, file.left + 5, file.top + 5);
  // Releasing on the bar item leaves the popup open, so a second click can choose from it.
  platformInjectMouse(WM_LBUTTONUP, file.left + 5, file.top + 5);
  // The sum is 70 pixels below the bar item: a 3 pixel border, rows of 17 for Open, Recent and
  // Print, 8 for the separator, and 8 more to land inside Exit. It must follow any change to the
  // popup's layout.
  int exitY = file.bottom + 3 + 17 + 8 + 17 + 17 + 8;  // Open, separator, Recent, Print, into Exit
  platformInjectMouse(WM_MOUSEMOVE, file.left + 20, exitY);
  platformInjectMouse(WM_LBUTTONDOWN, file.left + 20, exitY);
  platformInjectMouse(WM_LBUTTONUP, file.left + 20, exitY);
  pump();
  EXPECT_EQ(commands(w), std::vector<WPARAM>{102});
  ASSERT_FALSE(popups.empty());
  // The low word is the popup's position in the bar, here File at 0; a zero high word says it is
  // not the system menu.
  EXPECT_EQ(popups[0], MAKELPARAM(0, 0));
}

TEST_F(Menus, AltAndAMnemonicOpenThePopupFromTheKeyboard) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 20, 20, 300, 200);
  platformAddMenuResource(9100, kFrameMenu);
  SetMenu(w, LoadMenuA(nullptr, MAKEINTRESOURCE(9100)));
  collect(w);
  // Alt+F opens File; X chooses Exit.
  platformInjectKey(VK_MENU, TRUE);
  // F goes down while Alt is held, which makes it a system key that the bar matches against its
  // mnemonics.
  platformInjectKey('F', TRUE);
  platformInjectKey('F', FALSE);
  platformInjectKey(VK_MENU, FALSE);
  keys({'X'});
  pump();
  EXPECT_EQ(commands(w), std::vector<WPARAM>{102});
  // Alt alone, Right to Help, Down opens it, Enter chooses About.
  keys({VK_MENU, VK_RIGHT, VK_DOWN, VK_RETURN});
  pump();
  EXPECT_EQ(commands(w), std::vector<WPARAM>{200});
  // F10 then Escape: nothing.
  keys({VK_F10, VK_ESCAPE});
  pump();
  EXPECT_TRUE(commands(w).empty());
}

TEST_F(Menus, WithoutTheFocusOnlyKeysTypedWithAltReachTheMenus) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 20, 20, 300, 200);
  platformAddMenuResource(9100, kFrameMenu);
  SetMenu(w, LoadMenuA(nullptr, MAKEINTRESOURCE(9100)));
  collect(w);
  int closes = 0;
  // The handler counts the request and does not pass it on, so the window stays open for the rest
  // of the test.
  on(w, WM_CLOSE, [&](HWND, UINT, WPARAM, LPARAM) {
    ++closes;
    return LRESULT(0);
  });
  SetFocus(nullptr);
  ASSERT_EQ(GetActiveWindow(), w);
  // Space and a letter come to the active window as system keys, but
  // without Alt they open neither the system menu nor the bar.
  keys({VK_SPACE, 'C', 'F', 'X'});
  pump();
  // Had Space opened the system menu, C would have closed the window; had F opened File, X would
  // have sent 102.
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(commands(w).empty());
  // Alt+Space still opens the system menu, and C closes.
  platformInjectKey(VK_MENU, TRUE);
  keys({VK_SPACE});
  platformInjectKey(VK_MENU, FALSE);
  keys({'C'});
  pump();
  EXPECT_EQ(closes, 1);
}

TEST_F(Menus, TheSystemMenuGivesSystemCommandsAndAGreyedCloseStopsAltF4) {
  HWND w = make("w", WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 20, 20, 300, 200);
  HMENU sys = GetSystemMenu(w, FALSE);
  ASSERT_TRUE(sys);
  // Asking again gives the same menu, so changes made through this handle affect the window.
  EXPECT_EQ(GetSystemMenu(w, FALSE), sys);
  EXPECT_EQ(GetMenuItemID(sys, GetMenuItemCount(sys) - 1), UINT(SC_CLOSE));
  // An owner's popup of the system menu still gives system commands.
  keys({'N'});
  EXPECT_TRUE(TrackPopupMenu(sys, 0, 30, 30, 0, w, nullptr));
  // The command was posted and is taken from the queue undispatched, so the window is not
  // minimized.
  EXPECT_EQ(commands(w, WM_SYSCOMMAND), std::vector<WPARAM>{SC_MINIMIZE});

  int closes = 0;
  on(w, WM_CLOSE, [&](HWND, UINT, WPARAM, LPARAM) {
    ++closes;
    return LRESULT(0);
  });
  // Alt+F4 asks for SC_CLOSE, and while that item is greyed no WM_CLOSE may follow. The same keys
  // are repeated after enabling it, to show that the item's state made the difference.
  EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
  platformInjectKey(VK_MENU, TRUE);
  platformInjectKey(VK_F4, TRUE);
  platformInjectKey(VK_F4, FALSE);
  platformInjectKey(VK_MENU, FALSE);
  pump();
  EXPECT_EQ(closes, 0);
  EnableMenuItem(sys, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  platformInjectKey(VK_MENU, TRUE);
  platformInjectKey(VK_F4, TRUE);
  platformInjectKey(VK_F4, FALSE);
  platformInjectKey(VK_MENU, FALSE);
  pump();
  EXPECT_EQ(closes, 1);
  // TRUE discards the window's own menu and returns no handle, so sys must not be used as a menu
  // afterwards.
  EXPECT_EQ(GetSystemMenu(w, TRUE), nullptr);
  EXPECT_FALSE(IsMenu(sys));
}

}  // namespace
