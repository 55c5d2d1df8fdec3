// List boxes, combo boxes and scroll bars: order, searches, selection kinds,
// owner-draw messages, the combo's field and drop-down, scroll codes.
#include <cstring>
#include <vector>

#include "tests/platform/ui/ctl_test.h"
#include "tests/support/thumb_drag.h"

namespace uitest {
namespace {

// Checks list boxes, combo boxes and scroll bars from two sides. The ListOrder tests call the text
// compare directly, without a window; the ListTest ones drive controls by messages, read the
// contents back with items and compare what the parent was told, through joined or through
// handlers set with on. Selections made by message are expected to stay silent, while those made
// by keys and clicks must notify, so the order of the steps decides the expected string. Row
// positions are worked out from the item height the control reports, so that they do not depend on
// the font.
class ListTest : public CtlTest {
 public:
  // Reads a list box by default; for a combo box pass CB_GETCOUNT and CB_GETLBTEXT, which take the
  // same arguments.
  std::vector<std::string> items(HWND h, UINT countMsg = LB_GETCOUNT, UINT textMsg = LB_GETTEXT) {
    std::vector<std::string> v;
    int n = int(SendMessageA(h, countMsg, 0, 0));
    for (int i = 0; i < n; ++i) {
      // LB_GETTEXT is given no size, so each text with its ending null must fit in these 256
      // bytes.
      char buf[256];
      SendMessageA(h, textMsg, WPARAM(i), reinterpret_cast<LPARAM>(buf));
      v.push_back(buf);
    }
    return v;
  }
  // The texts go in one by one in the order given; whether they stay in it depends on the
  // control's sort style.
  void add(HWND h, std::initializer_list<const char*> texts, UINT msg = LB_ADDSTRING) {
    for (const char* t : texts) SendMessageA(h, msg, 0, reinterpret_cast<LPARAM>(t));
  }
};

TEST(ListOrder, SortsLikeTheSystemList) {
  // Case and accents come after the letters; hyphens and apostrophes weigh last.
  struct {
    const char *a, *b;
    int sign;
  } cases[] = {
      {"apple", "Banana", -1}, {"apple", "Apple", -1}, {"Apple", "apples", -1}, {"co-op", "coop", 1},
      {"coop", "cop", -1},     {"e", "\xe9", -1},      {"\xe9t\xe9", "etz", -1}, {"10", "9", -1},
      {"#1", "1", -1},         {"9", "a", -1},         {"", "a", -1},             {"same", "same", 0},
      {"O'Brien", "Obrien", 1}, {"Zoe", "\xc9mile", 1},
  };
  // Hyphens decide only between texts that are otherwise equal: "coop" comes before "co-op", yet
  // both come before "cop". Digits are compared as characters and not as numbers, so "10" comes
  // before "9".
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    int r = platformCompareListText(c.a, c.b);
    // Only the sign of the result counts, so it is cut down to -1, 0 or 1.
    EXPECT_EQ((r > 0) - (r < 0), c.sign);
    // Swapping the texts must turn the sign round; a sorted insert could otherwise depend on which
    // text came first.
    int back = platformCompareListText(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.sign);
  }
}

// Texts in the word-sort order of the system, each after the one before it;
// a byte or a case-insensitive compare puts many of them elsewhere.
const char* const kWordOrder[] = {
    "",    " a",  "_a",    "+a",   "0",     "\xbd", "1",   "\xb9",      "10",  "2",   "9",      "a",
    "A",   "\xe1", "\xc1",  "\xe0", "\xe2",  "\xe5", "\xe4", "\xe3",      "ad",  "ae",  "\xc6",   "af",
    "b",   "B",   "coop",  "co'op", "co-op", "Coop", "cop", "e",         "\xe9", "\xe8", "\xea",   "\xeb",
    "\xe9t\xe9", "etz", "f", "O'Brien", "oe", "\x8c", "s", "\x9a", "ss",  "st",  "z",      "\x9e",
    "\xfe", "\xde",
};

TEST(ListOrder, FollowsTheLocaleWordSort) {
  const size_t n = sizeof kWordOrder / sizeof kWordOrder[0];
  // Compares every pair and not just neighbours, so an order that holds from step to step but
  // breaks over a distance is caught too.
  for (size_t i = 0; i < n; ++i)
    for (size_t j = i + 1; j < n; ++j) {
      SCOPED_TRACE(std::string(kWordOrder[i]) + " before " + kWordOrder[j]);
      EXPECT_LT(platformCompareListText(kWordOrder[i], kWordOrder[j]), 0);
      EXPECT_GT(platformCompareListText(kWordOrder[j], kWordOrder[i]), 0);
    }
  // Letters the sort spells out, and characters it passes over entirely.
  const char* same[][2] = {{"\xdf", "ss"}, {"\xe6", "ae"}, {"\x9c" "uvre", "oeuvre"}, {"a\x01" "b", "ab"}};
  // These pairs must compare as exactly equal, which is why they cannot stand in kWordOrder, where
  // each text is strictly after the last. The literal with \x01 is split because "b" would
  // otherwise be read as one more hex digit.
  for (auto& p : same) EXPECT_EQ(platformCompareListText(p[0], p[1]), 0) << p[1];
}

TEST_F(ListTest, SortedListsAndCombosTakeTheWordOrder) {
  HWND list = control("ListBox", LBS_SORT | WS_VSCROLL, "", 100, 150, 60);
  HWND combo = control("ComboBox", CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL, "", 101, 150, 120);
  std::vector<std::string> expected(std::begin(kWordOrder), std::end(kWordOrder));
  // Added back to front and from the middle out, so each one is placed by the order.
  for (size_t k = 0; k < expected.size(); ++k) {
    // Steps through the table by 7 and wraps round. With 50 texts the indexes run 3, 10, 17, 24,
    // 31, 38, 45, 2 and so on, and meet each text once, because 7 and 50 share no factor. A table
    // whose size is a multiple of 7 would have some texts added repeatedly and others left out,
    // and the comparisons below would fail.
    const std::string& t = expected[(k * 7 + 3) % expected.size()];
    SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
    SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(t.c_str()));
  }
  EXPECT_EQ(items(list), expected);
  EXPECT_EQ(items(combo, CB_GETCOUNT, CB_GETLBTEXT), expected);
}

TEST_F(ListTest, SortedListAndSearches) {
  HWND h = control("ListBox", LBS_SORT | LBS_NOTIFY | WS_VSCROLL, "", 100, 150, 60);
  add(h, {"pear", "Apple", "banana", "apple", "Cherry"});
  EXPECT_EQ(items(h), (std::vector<std::string>{"apple", "Apple", "banana", "Cherry", "pear"}));
  // Prefix search, case-insensitive, from after the start index and round.
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("APP")), 0);
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRING, 0, reinterpret_cast<LPARAM>("app")), 1);
  // The search starts after 1, passes "banana", "Cherry" and "pear", and comes round to "apple" at
  // 0.
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRING, 1, reinterpret_cast<LPARAM>("app")), 0);
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("kiwi")), LB_ERR);
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("BANANA")), 2);
  // The exact search ignores case but wants the whole text, so the beginning of "banana" is not
  // enough.
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("ban")), LB_ERR);
  EXPECT_EQ(SendMessageA(h, LB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("ch")), 3);
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(joined(), "");  // selection by message tells nothing
  // Insert ignores the order; delete says how many are left.
  EXPECT_EQ(SendMessageA(h, LB_INSERTSTRING, 0, reinterpret_cast<LPARAM>("zz")), 0);
  EXPECT_EQ(SendMessageA(h, LB_INSERTSTRING, 9, reinterpret_cast<LPARAM>("bad")), LB_ERR);
  // The choice stays with its item: "Cherry" was at 3 and moved to 4 when "zz" went in before it.
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 4);
  // Six items less one leaves 5, and "Cherry" is back at 3 for the length check below.
  EXPECT_EQ(SendMessageA(h, LB_DELETESTRING, 0, 0), 5);
  EXPECT_EQ(SendMessageA(h, LB_DELETESTRING, 7, 0), LB_ERR);
  EXPECT_EQ(SendMessageA(h, LB_GETTEXTLEN, 3, 0), 6);
  SendMessageA(h, LB_SETITEMDATA, 2, 0x1234);
  EXPECT_EQ(SendMessageA(h, LB_GETITEMDATA, 2, 0), 0x1234);
  // -1 clears the selection, and LB_ERR is the normal answer to that, not a failure.
  EXPECT_EQ(SendMessageA(h, LB_SETCURSEL, WPARAM(-1), 0), LB_ERR);
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), LB_ERR);
}

TEST_F(ListTest, UserSelectionTellsTheParent) {
  HWND h = control("ListBox", LBS_NOTIFY, "", 100, 150, 100);
  add(h, {"a", "b", "c", "d"});
  int item = int(SendMessageA(h, LB_GETITEMHEIGHT, 0, 0));
  // Two pixels into the second row, so the item chosen is 1.
  click(h, 5, item + 2);
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 1);
  // Down goes from "b" to "c", End to "d", and the typed letter back to "b"; each is a change of
  // its own.
  SendMessageA(h, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(h, WM_KEYDOWN, VK_END, 0);
  chars(h, "b");
  SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 2));
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 0);
  // The first click brings the focus (4, LBN_SETFOCUS). Five selection changes (1) follow: the
  // click, Down, End, the letter and the double click's own selection. The double click (2) is
  // told last.
  EXPECT_EQ(joined(), "100:4 100:1 100:1 100:1 100:1 100:1 100:2");
  // Without LBS_NOTIFY the list says nothing.
  HWND q = control("ListBox", 0, "", 101, 150, 100);
  add(q, {"a", "b"});
  notes.clear();
  click(q, 5, item + 2);
  EXPECT_EQ(joined(), "100:5");  // only the first list's focus leaving
}

TEST_F(ListTest, MultipleAndExtendedSelection) {
  HWND m = control("ListBox", LBS_MULTIPLESEL, "", 100, 150, 100);
  add(m, {"a", "b", "c", "d"});
  int item = int(SendMessageA(m, LB_GETITEMHEIGHT, 0, 0));
  click(m, 5, 2);
  click(m, 5, 2 * item + 2);
  // Rows 0 and 2 were selected; this second click on row 0 clears it and leaves row 2 alone.
  click(m, 5, 2);  // a click toggles
  EXPECT_EQ(SendMessageA(m, LB_GETSELCOUNT, 0, 0), 1);
  EXPECT_EQ(SendMessageA(m, LB_GETSEL, 2, 0), 1);
  // LB_SETCURSEL is for single-selection lists, so a multiple-selection one refuses it.
  EXPECT_EQ(SendMessageA(m, LB_SETCURSEL, 1, 0), LB_ERR);
  // An index of -1 applies the selection to all the items, so four indexes come back below.
  SendMessageA(m, LB_SETSEL, TRUE, -1);
  int got[8];
  EXPECT_EQ(SendMessageA(m, LB_GETSELITEMS, 8, reinterpret_cast<LPARAM>(got)), 4);

  HWND x = control("ListBox", LBS_EXTENDEDSEL, "", 101, 150, 100);
  add(x, {"a", "b", "c", "d", "e"});
  // Row 1 becomes the anchor from which the Shift click reaches to row 3: rows 1, 2 and 3 make 3.
  click(x, 5, item + 2);
  SendMessageA(x, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(5, 3 * item + 2));
  SendMessageA(x, WM_LBUTTONUP, 0, MAKELPARAM(5, 3 * item + 2));
  EXPECT_EQ(SendMessageA(x, LB_GETSELCOUNT, 0, 0), 3);
  // Ctrl adds row 0 and keeps the others, which gives 4.
  SendMessageA(x, WM_LBUTTONDOWN, MK_LBUTTON | MK_CONTROL, MAKELPARAM(5, 2));
  SendMessageA(x, WM_LBUTTONUP, 0, MAKELPARAM(5, 2));
  EXPECT_EQ(SendMessageA(x, LB_GETSELCOUNT, 0, 0), 4);
  click(x, 5, 4 * item + 2);  // a plain click starts over
  EXPECT_EQ(SendMessageA(x, LB_GETSELCOUNT, 0, 0), 1);
  // Both ends are included: rows 0, 1 and 2 join row 4, which was already selected.
  SendMessageA(x, LB_SELITEMRANGEEX, 0, 2);
  EXPECT_EQ(SendMessageA(x, LB_GETSELCOUNT, 0, 0), 4);
}

TEST_F(ListTest, OwnerDrawnListsAskTheirOwner) {
  std::vector<std::string> seen;
  // The handlers have to be in place before the list is made, because a list with items of fixed
  // height asks for that height while it is being created.
  on(parent, WM_MEASUREITEM, [&](HWND, UINT, WPARAM, LPARAM l) {
    auto* m = reinterpret_cast<MEASUREITEMSTRUCT*>(l);
    seen.push_back("measure " + std::to_string(m->CtlID));
    m->itemHeight = 18;
    return LRESULT(TRUE);
  });
  on(parent, WM_DRAWITEM, [&](HWND, UINT, WPARAM, LPARAM l) {
    auto* d = reinterpret_cast<DRAWITEMSTRUCT*>(l);
    seen.push_back("draw " + std::to_string(d->itemID) + (d->itemState & ODS_SELECTED ? " sel" : ""));
    return LRESULT(TRUE);
  });
  on(parent, WM_DELETEITEM, [&](HWND, UINT, WPARAM, LPARAM l) {
    seen.push_back("delete " + std::to_string(reinterpret_cast<DELETEITEMSTRUCT*>(l)->itemData));
    return LRESULT(TRUE);
  });
  // The order comes from the item data, answered as -1, 0 or 1; without this answer LBS_SORT would
  // have no strings to go by.
  on(parent, WM_COMPAREITEM, [&](HWND, UINT, WPARAM, LPARAM l) {
    auto* c = reinterpret_cast<COMPAREITEMSTRUCT*>(l);
    return LRESULT(c->itemData1 < c->itemData2 ? -1 : c->itemData1 > c->itemData2);
  });
  // LBS_HASSTRINGS is absent, so the lParam of LB_ADDSTRING is kept as item data and not read as
  // text. Added as 30, 10, 20, the items end up as 10, 20, 30.
  HWND h = control("ListBox", LBS_OWNERDRAWFIXED | LBS_SORT | LBS_NOINTEGRALHEIGHT, "", 100, 150, 100);
  EXPECT_EQ(SendMessageA(h, LB_GETITEMHEIGHT, 0, 0), 18);
  for (LPARAM v : {30, 10, 20}) SendMessageA(h, LB_ADDSTRING, 0, v);
  EXPECT_EQ(SendMessageA(h, LB_GETITEMDATA, 0, 0), 10);
  EXPECT_EQ(SendMessageA(h, LB_GETITEMDATA, 2, 0), 30);
  // Without strings, a search finds the item data.
  EXPECT_EQ(SendMessageA(h, LB_FINDSTRING, WPARAM(-1), 20), 1);
  SendMessageA(h, LB_SETCURSEL, 1, 0);
  // Paints at once, so that the draw messages are recorded before the deletion. Item 1 is the
  // selected one at that point.
  UpdateWindow(h);
  SendMessageA(h, LB_DELETESTRING, 0, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"measure 100", "draw 0", "draw 1 sel", "draw 2", "delete 10"}));
  seen.clear();
  // Destroying the list must report each item still in it, so that an owner can free what the data
  // refers to.
  DestroyWindow(h);
  EXPECT_EQ(seen, (std::vector<std::string>{"delete 20", "delete 30"}));
}

TEST_F(ListTest, KeysToTheOwnerWithWantKeyboardInput) {
  HWND h = control("ListBox", LBS_WANTKEYBOARDINPUT, "", 100, 150, 100);
  add(h, {"a", "b", "c"});
  // The owner's answer steers the list: an index of 0 or more is the item to move to, and -2 says
  // that the key has been dealt with. Down therefore jumps to item 2 rather than to the first.
  on(parent, WM_VKEYTOITEM, [&](HWND, UINT, WPARAM w, LPARAM l) {
    EXPECT_EQ(reinterpret_cast<HWND>(l), h);
    return LRESULT(LOWORD(w) == VK_DOWN ? 2 : -2);
  });
  SendMessageA(h, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 2);
  SendMessageA(h, WM_KEYDOWN, VK_HOME, 0);  // the owner took it: nothing moves
  EXPECT_EQ(SendMessageA(h, LB_GETCURSEL, 0, 0), 2);
}

TEST_F(ListTest, ColumnsAndTabStops) {
  HWND h = control("ListBox", LBS_MULTICOLUMN | LBS_NOINTEGRALHEIGHT, "", 100, 200, 60);
  SendMessageA(h, LB_SETCOLUMNWIDTH, 50, 0);
  for (int i = 0; i < 12; ++i) add(h, {"x"});
  int item = int(SendMessageA(h, LB_GETITEMHEIGHT, 0, 0));
  // The number of whole rows in a column, which makes it also the index of the first item in the
  // second column. With rows 13 high, for example, 60 / 13 gives 4, so item 4 is at the top of
  // column two, at x = 50. It must stay below the 12 items added.
  int rows = 60 / item;
  RECT r;
  SendMessageA(h, LB_GETITEMRECT, WPARAM(rows), reinterpret_cast<LPARAM>(&r));
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 0);
  // The low word is the item's index; the high word, cut off here, tells whether the point is
  // outside the client area.
  EXPECT_EQ(LOWORD(SendMessageA(h, LB_ITEMFROMPOINT, 0, MAKELPARAM(55, 1))), rows);
  HWND t = control("ListBox", LBS_USETABSTOPS, "", 101, 200, 60);
  int stops[] = {40};
  EXPECT_TRUE(SendMessageA(t, LB_SETTABSTOPS, 1, reinterpret_cast<LPARAM>(stops)));
}

TEST_F(ListTest, ComboBoxKinds) {
  for (DWORD kind : {DWORD(CBS_SIMPLE), DWORD(CBS_DROPDOWN), DWORD(CBS_DROPDOWNLIST)}) {
    SCOPED_TRACE(kind);
    // Cleared before the combo is made, so the silence checked further down covers its creation
    // and filling as well.
    notes.clear();
    HWND c = control("ComboBox", kind | CBS_SORT | WS_VSCROLL, "", 100, 150, 120);
    ASSERT_TRUE(c);
    add(c, {"Modem", "Direct", "ISDN"}, CB_ADDSTRING);
    EXPECT_EQ(items(c, CB_GETCOUNT, CB_GETLBTEXT), (std::vector<std::string>{"Direct", "ISDN", "Modem"}));
    EXPECT_EQ(SendMessageA(c, CB_FINDSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("is")), 1);
    EXPECT_EQ(SendMessageA(c, CB_FINDSTRINGEXACT, WPARAM(-1), reinterpret_cast<LPARAM>("modem")), 2);
    EXPECT_EQ(SendMessageA(c, CB_SELECTSTRING, WPARAM(-1), reinterpret_cast<LPARAM>("mo")), 2);
    EXPECT_EQ(text(c), "Modem");  // the field shows the choice
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, 0, 0), 0);
    EXPECT_EQ(text(c), "Direct");
    // As with a list box, CB_ERR is the normal answer to clearing the choice, and the field
    // empties with it.
    EXPECT_EQ(SendMessageA(c, CB_SETCURSEL, WPARAM(-1), 0), CB_ERR);
    EXPECT_EQ(text(c), "");
    if (kind == CBS_DROPDOWNLIST) {
      // The field is no edit: only an item's text can be set.
      EXPECT_EQ(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("ISDN")), TRUE);
      // Setting the text chose the matching item: "ISDN" is at 1 in the sorted list.
      EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
      EXPECT_EQ(SendMessageA(c, WM_SETTEXT, 0, reinterpret_cast<LPARAM>("Fax")), CB_ERR);
      EXPECT_EQ(SendMessageA(c, CB_LIMITTEXT, 5, 0), CB_ERR);
    } else {
      SetWindowTextA(c, "typed");
      EXPECT_EQ(text(c), "typed");
    }
    EXPECT_EQ(joined(), "");  // selection by message tells nothing
    // The field's height is the item height's (-1), apart from the list's.
    EXPECT_EQ(SendMessageA(c, CB_SETITEMHEIGHT, WPARAM(-1), 20), CB_OKAY);
    EXPECT_EQ(SendMessageA(c, CB_GETITEMHEIGHT, WPARAM(-1), 0), 20);
    EXPECT_NE(SendMessageA(c, CB_GETITEMHEIGHT, 0, 0), 20);
    DestroyWindow(c);
  }
}

TEST_F(ListTest, DropDownListByKeysAndMouse) {
  HWND c = control("ComboBox", CBS_DROPDOWNLIST, "", 100, 150, 120);
  add(c, {"one", "two", "three"}, CB_ADDSTRING);
  RECT wr;
  GetWindowRect(c, &wr);
  // The height of 120 given at creation covers the drop-down list too, so the closed window must
  // come out much lower.
  EXPECT_LT(wr.bottom - wr.top, 40);  // a closed combo is its field only
  SetFocus(c);
  SendMessageA(c, WM_KEYDOWN, VK_DOWN, 0);  // nothing chosen: the first
  SendMessageA(c, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 1);
  // The search goes on from "two" at 1, so the next item with a "t" is "three" at 2.
  chars(c, "t");  // the next item starting with t
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 2);
  EXPECT_EQ(joined(), "100:3 100:1 100:1 100:1");
  notes.clear();
  click(c, 140, 5);  // the button drops the list
  EXPECT_TRUE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(joined(), "100:7");
  // A click on the first item of the dropped list chooses it and closes.
  HWND list = GetCapture();
  // The dropped list holds the mouse capture, which is how the test gets hold of its window. The
  // click below has to go to that window and not to the combo.
  ASSERT_TRUE(list);
  click(list, 5, 3);
  EXPECT_FALSE(SendMessageA(c, CB_GETDROPPEDSTATE, 0, 0));
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 0);
  // In order: the drop (7), the changed selection (1), the choice accepted (9) and the list closed
  // (8).
  EXPECT_EQ(joined(), "100:7 100:1 100:9 100:8");
  // Escape while dropped takes the choice back.
  notes.clear();
  SendMessageA(c, CB_SHOWDROPDOWN, TRUE, 0);
  // Moves the choice from 0 to 1 while the list is open, so that Escape has something to take
  // back. The 10 in the string below is CBN_SELENDCANCEL, in the place where an accepted choice
  // has 9.
  SendMessageA(c, WM_KEYDOWN, VK_DOWN, 0);
  SendMessageA(c, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_EQ(SendMessageA(c, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(joined(), "100:7 100:1 100:10 100:8");
}

TEST_F(ListTest, TheScrollBarShowsOnlyWhenTheItemsDoNotFit) {
  for (DWORD extra : {DWORD(0), DWORD(LBS_DISABLENOSCROLL)}) {
    HWND list = control("ListBox", WS_VSCROLL | extra, "", 100, 150, 60);
    // Reads the style bit anew on each call, since the list is expected to set and clear
    // WS_VSCROLL as its contents change.
    auto hasBar = [&] { return (GetWindowLongPtrA(list, GWL_STYLE) & WS_VSCROLL) != 0; };
    add(list, {"one", "two"}, LB_ADDSTRING);
    // Two items fit in the height of 60: an ordinary list then hides its bar, while
    // LBS_DISABLENOSCROLL keeps it in view.
    EXPECT_EQ(hasBar(), extra != 0);
    for (int i = 0; i < 10; ++i) SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("more"));
    EXPECT_TRUE(hasBar());
    SendMessageA(list, LB_RESETCONTENT, 0, 0);
    EXPECT_EQ(hasBar(), extra != 0);
    DestroyWindow(list);
  }
}

TEST_F(ListTest, EditComboTellsOfTyping) {
  HWND c = control("ComboBox", CBS_DROPDOWN | CBS_AUTOHSCROLL, "", 100, 150, 120);
  add(c, {"alpha", "beta"}, CB_ADDSTRING);
  SetFocus(c);
  // The combo hands the focus on to the edit inside it, so the typing below has to be sent there.
  HWND edit = GetFocus();
  EXPECT_NE(edit, c);
  EXPECT_EQ(GetParent(edit), c);
  EXPECT_EQ(joined(), "100:3");
  notes.clear();
  chars(edit, "be");
  EXPECT_EQ(text(c), "be");
  // Each letter gives a pair: the update (6) before the change (5).
  EXPECT_EQ(joined(), "100:6 100:5 100:6 100:5");
  // Arrows in the edit move the list's choice.
  notes.clear();
  SendMessageA(edit, WM_KEYDOWN, VK_DOWN, 0);
  EXPECT_EQ(text(c), "alpha");
  // Text that the combo puts into the field itself is told as a selection change, without the pair
  // that typing gives.
  EXPECT_EQ(joined(), "100:1");
  notes.clear();
  SetFocus(parent);
  EXPECT_EQ(joined(), "100:4");
}

TEST_F(ListTest, ScrollBarControl) {
  HWND s = control("ScrollBar", SBS_VERT, "", 0xEA10, 16, 200);
  SetScrollRange(s, SB_CTL, 0, 100, FALSE);
  SetScrollPos(s, SB_CTL, 150, TRUE);
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 100);  // kept in range
  SCROLLINFO si{sizeof si, SIF_PAGE | SIF_POS, 0, 0, 10, 95, 0};
  SetScrollInfo(s, SB_CTL, &si, TRUE);
  // The last position is 100 - 10 + 1 = 91, so the 95 asked for is brought back to it.
  EXPECT_EQ(GetScrollPos(s, SB_CTL), 91);  // the page's last position
  SetScrollPos(s, SB_CTL, 0, TRUE);
  click(s, 8, 4);    // the up arrow
  click(s, 8, 195);  // the down arrow
  // The thumb is still at the top, because the arrow clicks only told the parent, which records
  // the codes and sets no position. 150 is therefore below it.
  click(s, 8, 150);  // the track below the thumb
  SendMessageA(s, WM_KEYDOWN, VK_HOME, 0);
  // Codes 0, 1, 3 and 6 are line up, line down, page down and top, each closed by 8, SB_ENDSCROLL.
  // The position stays 0, as these codes carry none.
  EXPECT_EQ(joined(), "v0@0 v8@0 v1@0 v8@0 v3@0 v8@0 v6@0 v8@0");
  // Dragging the thumb tracks, then sets the position.
  notes.clear();
  SendMessageA(s, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));
  SendMessageA(s, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 200));
  SendMessageA(s, WM_LBUTTONUP, 0, MAKELPARAM(8, 200));
  // The drag past the bar's end stops at 91: tracked (5), then set on release (4), then the end of
  // scrolling (8).
  EXPECT_EQ(joined(), "v5@91 v4@91 v8@0");
}

// Past 16 bits a thumb message holds only the low bits of the thumb's
// place; the bar being dragged tells all of it, as the control's and the
// window's bars both must, up to the release.
TEST_F(ListTest, ADraggedThumbTellsItsWholePosition) {
  // Chosen past 16 bits: the message's high word alone would give 1000000 - 15 * 65536 = 16960.
  constexpr int kEnd = 1000000;
  HWND control = this->control("ScrollBar", SBS_VERT, "", 0xEA10, 16, 200);
  HWND window = make("scrolled", WS_CHILD | WS_VISIBLE | WS_VSCROLL, parent, 100, 0, 100, 100);
  for (HWND h : {control, window}) {
    SCOPED_TRACE(h == control ? "control" : "window's bar");
    const int bar = h == control ? SB_CTL : SB_VERT;
    SetScrollRange(h, bar, 0, kEnd, FALSE);
    std::vector<std::pair<int, int>> told;  // the code, the whole position read
    // A scroll bar control tells its parent, whereas a window's own bar tells the window itself.
    HWND to = h == control ? parent : window;
    on(to, WM_VSCROLL, [&](HWND, UINT, WPARAM wp, LPARAM l) {
      const int code = LOWORD(wp);
      // The position is read inside the handler, while the drag is still going on. The lParam is
      // the control's handle, or null for a window's own bar, in which case h stands in for it.
      if (code == SB_THUMBTRACK || code == SB_THUMBPOSITION)
        told.emplace_back(code, scrollThumbPos(l ? reinterpret_cast<HWND>(l) : h, bar, SHORT(HIWORD(wp))));
      return LRESULT(0);
    });
    if (h == control) {
      SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(8, 20));
      SendMessageA(h, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(8, 200));
      SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(8, 200));
    } else {
      // In the parent's client coordinates: the window starts at x = 100 and is 100 wide, so 195
      // falls on its bar. The thumb is taken at 24, under the up arrow, and pulled to the last
      // row.
      POINT thumb{195, 24}, end{195, 99};
      ClientToScreen(parent, &thumb);
      ClientToScreen(parent, &end);
      tmtest::dragWindowThumb(window, HTVSCROLL, thumb, end);
    }
    EXPECT_EQ(told, (std::vector<std::pair<int, int>>{{SB_THUMBTRACK, kEnd}, {SB_THUMBPOSITION, kEnd}}));
    // A thumb message the program sends itself holds its whole position.
    EXPECT_EQ(scrollThumbPos(h, bar, 25), 25);
  }
}

TEST_F(ListTest, WindowScrollBarClickScrolls) {
  HWND w = make("scrolled", WS_CHILD | WS_VISIBLE | WS_VSCROLL, parent, 0, 0, 100, 100);
  std::vector<int> codes;
  on(w, WM_VSCROLL, [&](HWND, UINT, WPARAM wp, LPARAM l) {
    EXPECT_EQ(l, 0);
    codes.push_back(LOWORD(wp));
    return LRESULT(0);
  });
  SetScrollRange(w, SB_VERT, 0, 10, FALSE);
  // Inside the down arrow, at the lower right corner of the window. It is turned into screen
  // coordinates because WM_NCLBUTTONDOWN carries those.
  POINT p{95, 95};
  ClientToScreen(parent, &p);
  SendMessageA(w, WM_NCLBUTTONDOWN, HTVSCROLL, MAKELPARAM(p.x, p.y));
  EXPECT_EQ(codes, (std::vector<int>{SB_LINEDOWN, SB_ENDSCROLL}));
}

}  // namespace
}  // namespace uitest
