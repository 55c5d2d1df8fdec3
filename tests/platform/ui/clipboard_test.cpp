#include "platform/ui/clipboard.h"

#include <cstring>
#include <string>

#include "platform/ui/utf8text.h"
#include "tests/platform/ui/ui_fixture.h"

namespace {

using uitest::UiTest;

HGLOBAL textBlock(const char* text) {
  size_t n = strlen(text) + 1;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n);
  memcpy(GlobalLock(h), text, n);
  GlobalUnlock(h);
  return h;
}

std::string textOf(HANDLE h) {
  if (!h) return "<none>";
  std::string s(static_cast<const char*>(GlobalLock(h)));
  GlobalUnlock(h);
  return s;
}

class Clipboard : public UiTest {
 protected:
  void SetUp() override {
    UiTest::SetUp();
    platformResetClipboard();
  }
  void TearDown() override {
    platformResetClipboard();
    UiTest::TearDown();
  }
};

// The copy and paste round of the program: open for a window, empty, set
// the text and a private format, close; then read them back.
TEST_F(Clipboard, CopyThenPasteKeepsTextAndPrivateFormat) {
  HWND list = make("list", WS_OVERLAPPED);
  UINT item = RegisterClipboardFormatA("Tesmarin");
  ASSERT_GE(item, 0xC000u);
  EXPECT_EQ(RegisterClipboardFormatA("TESMARIN"), item);
  EXPECT_NE(RegisterClipboardFormatA("Other"), item);
  char name[5];
  EXPECT_EQ(GetClipboardFormatNameA(item, name, sizeof name), 4);
  EXPECT_STREQ(name, "Tesm");

  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  ASSERT_TRUE(OpenClipboard(list));
  ASSERT_TRUE(EmptyClipboard());
  DWORD ref = 0x12345678;
  HGLOBAL refBlock = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 4);
  memcpy(GlobalLock(refBlock), &ref, 4);
  GlobalUnlock(refBlock);
  EXPECT_EQ(SetClipboardData(item, refBlock), refBlock);
  EXPECT_NE(SetClipboardData(CF_TEXT, textBlock("Caf\xE9 one")), nullptr);
  // Setting a format again replaces (and frees) the old block.
  EXPECT_NE(SetClipboardData(CF_TEXT, textBlock("Caf\xE9 two")), nullptr);
  EXPECT_TRUE(CloseClipboard());

  EXPECT_EQ(GetClipboardOwner(), list);
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(item));
  EXPECT_EQ(CountClipboardFormats(), 2);
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr) << "reading needs the clipboard open";

  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_EQ(EnumClipboardFormats(0), item);
  EXPECT_EQ(EnumClipboardFormats(item), UINT(CF_TEXT));
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), 0u);
  EXPECT_EQ(textOf(GetClipboardData(CF_TEXT)), "Caf\xE9 two");
  HANDLE got = GetClipboardData(item);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(*static_cast<DWORD*>(GlobalLock(got)), ref);
  GlobalUnlock(got);
  EXPECT_EQ(GetClipboardData(CF_BITMAP), nullptr);
  EXPECT_TRUE(CloseClipboard());
}

// Only one window at a time holds the clipboard open; nothing changes it
// unless it is open; the owner hears when its data is given up.
TEST_F(Clipboard, OpeningIsExclusiveAndTheOwnerHearsOfEmptying) {
  HWND a = make("a", WS_OVERLAPPED);
  HWND b = make("b", WS_OVERLAPPED);
  record({WM_DESTROYCLIPBOARD});

  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));
  HGLOBAL orphan = textBlock("x");
  EXPECT_EQ(SetClipboardData(CF_TEXT, orphan), nullptr);
  GlobalFree(orphan);  // refused, so still the caller's
  EXPECT_FALSE(CloseClipboard());

  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_FALSE(OpenClipboard(b));
  EXPECT_TRUE(OpenClipboard(a));
  EXPECT_EQ(GetOpenClipboardWindow(), a);
  EmptyClipboard();
  SetClipboardData(CF_TEXT, textBlock("from a"));
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
  CloseClipboard();
  EXPECT_EQ(GetOpenClipboardWindow(), nullptr);

  ASSERT_TRUE(OpenClipboard(b));
  EmptyClipboard();
  CloseClipboard();
  expectSequence({{"a", WM_DESTROYCLIPBOARD, uitest::S}});
  EXPECT_EQ(GetClipboardOwner(), b);
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));

  // A destroyed owner is no owner.
  DestroyWindow(b);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
}

// Text from other programs arrives as UTF-8 or Latin-1 and becomes 1252;
// bad or foreign bytes become '?' and never stop the rest.
TEST(ClipboardText, OutsideTextBecomes1252) {
  struct Case {
    const char* in;
    const char* out;
  } utf8[] = {
      {"plain", "plain"},
      {"Gr\xC3\xBC\xC3\x9F" "e", "Gr\xFC\xDF" "e"},
      {"\xE2\x82\xAC 5 \xE2\x80\x94 ok", "\x80 5 \x97 ok"},  // euro sign, em dash
      {"\xE4\xB8\xAD!", "?!"},                             // no 1252 character
      {"\xF0\x9F\x98\x80x", "?x"},                         // four-byte form
      {"a\xC3", "a?"},                                      // cut short at the end
      {"\xC3(x", "?(x"},                                    // bad continuation
      {"\xC0\xAF", "??"},                                   // overlong slash
      {"\xED\xA0\x80z", "???z"},                            // surrogate
      {"\xFF\xFE", "??"},
      {"\xC2\x81", "\x81"},  // a C1 control without a 1252 character keeps its byte
  };
  for (const Case& c : utf8)
    EXPECT_EQ(text1252FromUtf8(c.in, strlen(c.in)), c.out) << c.in;
  EXPECT_EQ(text1252FromLatin1("\xE9\x80", 2), "\xE9?");
  EXPECT_EQ(latin1From1252("\xE9\x80\x81", 3), "\xE9?\x81");
  EXPECT_EQ(text1252FromUtf8(nullptr, 4), "");
}

}  // namespace
