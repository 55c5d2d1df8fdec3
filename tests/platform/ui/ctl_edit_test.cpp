// Edit controls: typed characters and keys against styles and limits, the
// selection, undo, the clipboard, lines of multi-line edits, notifications.
#include <functional>

#include "platform/ui/clipboard.h"
#include "tests/platform/ui/ctl_test.h"

namespace uitest {
namespace {

// Puts edit controls through messages and compares the text, the selection and the notifications
// that result. Each control is a child of the fixture's parent window, which writes the WM_COMMAND
// codes it gets into notes as "id:code"; a test clears notes where earlier steps would blur the
// count. Keys and characters go straight to the control with no message loop between, so a
// WM_KEYDOWN sent here is not translated into a WM_CHAR: text, Backspace and Enter go in through
// chars, while arrows, Home, End and Delete go through key.
class EditTest : public CtlTest {
 public:
  // Takes both ends through pointers, because the packed return value of EM_GETSEL has room for
  // just 16 bits of each.
  std::pair<DWORD, DWORD> sel(HWND h) {
    DWORD a = 0, b = 0;
    SendMessageA(h, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
  }
  void key(HWND h, UINT vk) { SendMessageA(h, WM_KEYDOWN, vk, 0); }
};

// Held as ints so that std::to_string writes them in decimal, the way notes has them: EN_CHANGE is
// 768, so a change in control 100 reads "100:768".
constexpr int kChange = EN_CHANGE, kUpdate = EN_UPDATE, kMax = EN_MAXTEXT;

struct EditCase {
  const char* name;
  DWORD style;
  const char* initial;
  // Receives the fixture as an argument, since the table's lambdas do not capture this.
  std::function<void(EditTest*, HWND)> act;
  const char* text;
  DWORD selStart, selEnd;
  int changes;   // EN_CHANGE notifications
  bool maxText;  // EN_MAXTEXT seen
};

TEST_F(EditTest, TypingTable) {
  auto type = [](const char* s) { return [s](EditTest* t, HWND h) { t->chars(h, s); }; };
  // Changes are counted per edit, not per character stored: Enter puts in CR LF as one change, so
  // "a\rb" gives 3 changes and a caret at 4. A refused character counts for none: "1a2" under
  // ES_NUMBER gives 2.
  const EditCase cases[] = {
      {"plain typing", ES_AUTOHSCROLL, "", type("abc"), "abc", 3, 3, 3, false},
      {"backspace", ES_AUTOHSCROLL, "", type("abc\b"), "ab", 2, 2, 4, false},
      {"backspace at start does nothing", ES_AUTOHSCROLL, "", type("\b"), "", 0, 0, 0, false},
      {"upper case", ES_AUTOHSCROLL | ES_UPPERCASE, "", type("a\xe9z"), "A\xc9Z", 3, 3, 3, false},
      {"lower case", ES_AUTOHSCROLL | ES_LOWERCASE, "", type("AB"), "ab", 2, 2, 2, false},
      {"number only refuses letters", ES_AUTOHSCROLL | ES_NUMBER, "", type("1a2"), "12", 2, 2, 2, false},
      {"read-only refuses", ES_AUTOHSCROLL | ES_READONLY, "keep", type("x\b"), "keep", 0, 0, 0, false},
      {"typing replaces the selection", ES_AUTOHSCROLL, "hello",
       [](EditTest* t, HWND h) {
         // 1 to 4 covers "ell". Taking it out and putting "E" in is one change, and the caret ends
         // after the new letter, at 2.
         SendMessageA(h, EM_SETSEL, 1, 4);
         t->chars(h, "E");
       },
       "hEo", 2, 2, 1, false},
      {"limit stops typing and says so", ES_AUTOHSCROLL, "",
       [](EditTest* t, HWND h) {
         // "a", "b" and "c" fill the limit; the "d" is answered with EN_MAXTEXT and adds no
         // change, hence 3.
         SendMessageA(h, EM_LIMITTEXT, 3, 0);
         t->chars(h, "abcd");
       },
       "abc", 3, 3, 3, true},
      {"single line takes the first line of a paste", ES_AUTOHSCROLL, "",
       [](EditTest*, HWND h) { SendMessageA(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("one\r\ntwo")); },
       "one", 3, 3, 1, false},
      {"Enter does nothing in one line", ES_AUTOHSCROLL, "", type("a\rb"), "ab", 2, 2, 2, false},
      {"multi-line Enter breaks the line", ES_MULTILINE | ES_AUTOVSCROLL, "", type("a\rb"), "a\r\nb", 4, 4, 3,
       false},
      {"backspace takes a whole line break", ES_MULTILINE, "", type("a\rb\b\b"), "a", 1, 1, 5, false},
      {"delete key", ES_AUTOHSCROLL, "abc",
       [](EditTest* t, HWND h) {
         SendMessageA(h, EM_SETSEL, 1, 1);
         t->key(h, VK_DELETE);
       },
       "ac", 1, 1, 1, false},
      {"home and end", ES_AUTOHSCROLL, "abc",
       [](EditTest* t, HWND h) {
         // The caret of a new control is at 0, so without End the "!" would land in front of
         // "abc".
         t->key(h, VK_END);
         t->chars(h, "!");
         t->key(h, VK_HOME);
         t->chars(h, "<");
       },
       "<abc!", 1, 1, 2, false},
      {"left collapses a selection", ES_AUTOHSCROLL, "abcdef",
       [](EditTest* t, HWND h) {
         // The caret goes to the selection's near end, 2, and not one place further left to 1.
         SendMessageA(h, EM_SETSEL, 2, 5);
         t->key(h, VK_LEFT);
       },
       "abcdef", 2, 2, 0, false},
      {"set selection -1 to the end", ES_AUTOHSCROLL, "abcdef",
       [](EditTest*, HWND h) { SendMessageA(h, EM_SETSEL, 2, -1); }, "abcdef", 2, 6, 0, false},
      {"undo then undo again redoes", ES_AUTOHSCROLL, "",
       [](EditTest* t, HWND h) {
         // Two typed letters and two undos make the 4 changes: the second undo reverses the first,
         // so the text is "ab" again.
         t->chars(h, "ab");
         SendMessageA(h, EM_UNDO, 0, 0);
         SendMessageA(h, EM_UNDO, 0, 0);
       },
       "ab", 2, 2, 4, false},
      {"undo of a replaced selection", ES_AUTOHSCROLL, "hello",
       [](EditTest*, HWND h) {
         SendMessageA(h, EM_SETSEL, 0, 5);
         // TRUE makes the replacement undoable. The undo has to bring back the selection 0 to 5
         // along with the text.
         SendMessageA(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>("bye"));
         SendMessageA(h, WM_UNDO, 0, 0);
       },
       "hello", 0, 5, 2, false},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    HWND h = control("Edit", c.style | WS_BORDER, c.initial, 100, 200, c.style & ES_MULTILINE ? 80 : 24);
    ASSERT_TRUE(h);
    // Drops what creating the control may have sent, and what the row before left, so that the
    // counts below belong to act alone.
    notes.clear();
    c.act(this, h);
    EXPECT_EQ(text(h), c.text);
    EXPECT_EQ(sel(h), std::make_pair(c.selStart, c.selEnd));
    int changes = 0, updates = 0;
    bool maxText = false;
    for (const std::string& n : notes) {
      // The comparison adds 0 or 1. The id is part of the text compared, so a code from another
      // control would not count.
      changes += n == "100:" + std::to_string(kChange);
      updates += n == "100:" + std::to_string(kUpdate);
      maxText |= n == "100:" + std::to_string(kMax);
    }
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(updates, c.changes);  // each change is announced before it shows
    EXPECT_EQ(maxText, c.maxText);
    DestroyWindow(h);
  }
}

TEST_F(EditTest, SetTextModifyAndFocusNotices) {
  HWND h = control("Edit", ES_AUTOHSCROLL, "");
  // notes has not been cleared since the control was made, so the next check also shows that
  // creation told the parent nothing.
  SetWindowTextA(h, "new");
  EXPECT_EQ(joined(), "100:1024 100:768");  // a single line tells of text set from outside
  // Text set from outside counts as a fresh start: neither modified nor undoable. The typed "!"
  // below then sets the flag.
  EXPECT_FALSE(SendMessageA(h, EM_GETMODIFY, 0, 0));
  EXPECT_FALSE(SendMessageA(h, EM_CANUNDO, 0, 0));
  chars(h, "!");
  EXPECT_TRUE(SendMessageA(h, EM_GETMODIFY, 0, 0));
  notes.clear();
  SetFocus(h);
  SetFocus(parent);
  EXPECT_EQ(joined(), "100:256 100:512");

  HWND m = control("Edit", ES_MULTILINE, "", 101, 200, 60);
  notes.clear();
  SetWindowTextA(m, "quiet");
  EXPECT_EQ(joined(), "");  // a multi-line edit does not
}

// The text's lines start at 0, 7, 15 and 17, each CR LF taking two places; the third line is empty
// and the whole is 21 long. The numbers below follow from these.
TEST_F(EditTest, LinesOfAMultiLineEdit) {
  HWND h = control("Edit", ES_MULTILINE | ES_AUTOHSCROLL | ES_AUTOVSCROLL | WS_VSCROLL, "first\r\nfirsts\r\n\r\nlast",
                   100, 200, 40);
  EXPECT_EQ(SendMessageA(h, EM_GETLINECOUNT, 0, 0), 4);
  EXPECT_EQ(SendMessageA(h, EM_LINEINDEX, 1, 0), 7);
  EXPECT_EQ(SendMessageA(h, EM_LINELENGTH, 7, 0), 6);
  EXPECT_EQ(SendMessageA(h, EM_LINEFROMCHAR, 17, 0), 3);
  EXPECT_EQ(SendMessageA(h, EM_LINEFROMCHAR, 15, 0), 2);
  EXPECT_EQ(SendMessageA(h, EM_LINEINDEX, 9, 0), -1);
  char buf[16] = {};
  *reinterpret_cast<WORD*>(buf) = sizeof buf;
  // EM_GETLINE reads the buffer's size from its first WORD and adds no ending null, so the string
  // is built from the count of 6.
  EXPECT_EQ(SendMessageA(h, EM_GETLINE, 1, reinterpret_cast<LPARAM>(buf)), 6);
  EXPECT_EQ(std::string(buf, 6), "firsts");
  // The caret at the end scrolls the last line into view.
  SendMessageA(h, EM_SETSEL, 21, 21);
  SendMessageA(h, EM_SCROLLCARET, 0, 0);
  EXPECT_GT(SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  // The bar of a multi-line edit counts in lines, so its position equals the first visible line.
  EXPECT_EQ(GetScrollPos(h, SB_VERT), SendMessageA(h, EM_GETFIRSTVISIBLELINE, 0, 0));
  // Down keeps the column.
  SendMessageA(h, EM_SETSEL, 2, 2);
  key(h, VK_DOWN);
  EXPECT_EQ(sel(h).first, 9u);
}

TEST_F(EditTest, SoftBreakMarksEndLinesWithoutAGlyph) {
  // View Source text: CR CR LF ends a line as CR LF does; no CR is left to draw.
  HWND h = control("Edit", ES_MULTILINE | ES_AUTOHSCROLL | ES_READONLY, "HTTP/1.0 200 OK\r\r\nab\r\ncd", 100, 200, 40);
  EXPECT_EQ(SendMessageA(h, EM_GETLINECOUNT, 0, 0), 3);
  EXPECT_EQ(SendMessageA(h, EM_LINELENGTH, 0, 0), 15);
  // The extra CR is left out of the line's length of 15 but keeps its place in the text, so the
  // next line starts at 15 + 3 = 18.
  EXPECT_EQ(SendMessageA(h, EM_LINEINDEX, 1, 0), 18);
  EXPECT_EQ(SendMessageA(h, EM_LINELENGTH, 18, 0), 2);
}

// A multi-line edit without ES_AUTOHSCROLL wraps at its width. The breaks count as lines, yet no
// CR LF may appear in the text read back.
TEST_F(EditTest, WordWrapWithoutHorizontalScrolling) {
  HWND h = control("Edit", ES_MULTILINE, "one two three four five six seven eight", 100, 80, 120);
  EXPECT_GT(SendMessageA(h, EM_GETLINECOUNT, 0, 0), 2);
  EXPECT_EQ(text(h), "one two three four five six seven eight");
}

TEST_F(EditTest, ClipboardCutCopyPaste) {
  platformResetClipboard();
  HWND h = control("Edit", ES_AUTOHSCROLL, "copy me");
  SendMessageA(h, EM_SETSEL, 0, 4);
  SendMessageA(h, WM_COPY, 0, 0);
  SendMessageA(h, EM_SETSEL, 7, 7);
  SendMessageA(h, WM_PASTE, 0, 0);
  EXPECT_EQ(text(h), "copy mecopy");
  // Takes "copy " with its blank, so the cut leaves the caret at 0 and each paste puts five
  // characters before "mecopy".
  SendMessageA(h, EM_SETSEL, 0, 5);
  chars(h, "\x18");  // Ctrl+X
  EXPECT_EQ(text(h), "mecopy");
  chars(h, "\x16\x16");  // Ctrl+V twice
  EXPECT_EQ(text(h), "copy copy mecopy");
}

TEST_F(EditTest, PasswordsNeverReachTheClipboard) {
  platformResetClipboard();
  HWND h = control("Edit", ES_AUTOHSCROLL | ES_PASSWORD, "secret");
  EXPECT_EQ(SendMessageA(h, EM_GETPASSWORDCHAR, 0, 0), '*');
  // Selects everything, so that the copy and the cut have something to refuse.
  SendMessageA(h, EM_SETSEL, 0, -1);
  SendMessageA(h, WM_COPY, 0, 0);
  SendMessageA(h, WM_CUT, 0, 0);
  // Proves something only because the clipboard was emptied at the start of the test.
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(text(h), "secret");
}

TEST_F(EditTest, DialogCodes) {
  HWND one = control("Edit", ES_AUTOHSCROLL, "", 100);
  HWND multi = control("Edit", ES_MULTILINE, "", 101, 100, 60);
  HWND ret = control("Edit", ES_MULTILINE | ES_WANTRETURN, "", 102, 100, 60);
  // WM_GETDLGCODE is asked the way a dialog asks it: the key in wParam and the pending message in
  // lParam.
  MSG enter{multi, WM_KEYDOWN, VK_RETURN, 0, 0, {0, 0}};
  MSG tab{multi, WM_KEYDOWN, VK_TAB, 0, 0, {0, 0}};
  EXPECT_EQ(SendMessageA(one, WM_GETDLGCODE, 0, 0), DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS);
  EXPECT_FALSE(SendMessageA(multi, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTALLKEYS);
  EXPECT_FALSE(SendMessageA(ret, WM_GETDLGCODE, VK_TAB, reinterpret_cast<LPARAM>(&tab)) & DLGC_WANTALLKEYS);
  enter.hwnd = ret;
  // ES_WANTRETURN makes the difference: with it the edit claims Enter, without it the key is left
  // to the dialog.
  EXPECT_TRUE(SendMessageA(ret, WM_GETDLGCODE, VK_RETURN, reinterpret_cast<LPARAM>(&enter)) & DLGC_WANTALLKEYS);
}

TEST_F(EditTest, ClickPlacesTheCaret) {
  HWND h = control("Edit", ES_AUTOHSCROLL, "iiiiiiii", 100, 200, 24);
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(1, 5));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(1, 5));
  EXPECT_EQ(sel(h), std::make_pair(DWORD(0), DWORD(0)));
  // 190 lies far right of eight narrow letters, so the caret stops after the last one, at 8.
  SendMessageA(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(190, 5));
  SendMessageA(h, WM_LBUTTONUP, 0, MAKELPARAM(190, 5));
  EXPECT_EQ(sel(h), std::make_pair(DWORD(8), DWORD(8)));
  // The eight letters form one word, so the double click selects 0 to 8.
  SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(sel(h), std::make_pair(DWORD(0), DWORD(8)));
  // A double click on a field the focus has left takes the focus back.
  HWND other = control("Edit", ES_AUTOHSCROLL, "x", 101);
  // Moves the focus away first; otherwise the GetFocus check could pass on the focus that the
  // earlier clicks gave.
  SetFocus(other);
  SendMessageA(h, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
  EXPECT_EQ(GetFocus(), h);
  EXPECT_EQ(sel(h), std::make_pair(DWORD(0), DWORD(8)));
}

}  // namespace
}  // namespace uitest
