/*
 * Checks the string class on Windows-1252 case rules, on slices and searches with indexes out of
 * range, on editing and formatting, and on strings loaded by resource id. The id tests install a
 * string table that the whole process shares, so each one takes it out again at the end.
 */
#include "platform/mfc/cstring.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(CString, CaseMappingFollowsWindows1252) {
  // a-grave, y-diaeresis, s-caron, oe, sharp s, division sign
  CString s("abc\xE0\xFF\x9A\x9C\xDF\xF7");
  s.MakeUpper();
  // Most letters here do not follow one fixed distance between cases: 0xFF maps to 0x9F, and 0x9A
  // to 0x8A. Sharp s and the division sign must stay unchanged.
  EXPECT_STREQ(s, "ABC\xC0\x9F\x8A\x8C\xDF\xF7");
  s.MakeLower();
  EXPECT_STREQ(s, "abc\xE0\xFF\x9A\x9C\xDF\xF7");
  EXPECT_EQ(CString("\xC9tienne").CompareNoCase("\xE9TIENNE"), 0);
  EXPECT_LT(CString("abc").CompareNoCase("ABD"), 0);
}

TEST(CString, SlicesAndSearchesStayInBounds) {
  CString s("hello world");
  EXPECT_STREQ(s.Mid(6), "world");
  EXPECT_STREQ(s.Mid(20), "");
  // A negative start counts as 0, so two characters from the front come back.
  EXPECT_STREQ(s.Mid(-3, 2), "he");
  EXPECT_STREQ(s.Left(99), "hello world");
  EXPECT_STREQ(s.Right(5), "world");
  EXPECT_EQ(s.Find('o'), 4);
  // The search starts at the given index but the result still counts from the front of the string.
  EXPECT_EQ(s.Find('o', 5), 7);
  EXPECT_EQ(s.Find("xyz"), -1);
  EXPECT_EQ(s.Find('o', 50), -1);
  EXPECT_EQ(s.ReverseFind('o'), 7);
  // The nearest match wins: 'w' at 6 comes before 'd' at 10.
  EXPECT_EQ(s.FindOneOf("wd"), 6);
}

TEST(CString, EditingAndFormatting) {
  CString s("  a,b,,c  ");
  s.TrimLeft();
  s.TrimRight();
  EXPECT_STREQ(s, "a,b,,c");
  // This leaves "a,b,c", hence two commas for Remove to count.
  EXPECT_EQ(s.Replace(",,", ","), 1);
  EXPECT_EQ(s.Remove(','), 2);
  EXPECT_STREQ(s, "abc");
  s.Insert(1, "XY");
  // Without a count one character goes: "aXYbc" becomes "XYbc".
  s.Delete(0);
  EXPECT_STREQ(s, "XYbc");
  s.Format("%s=%d", "n", 42);
  EXPECT_STREQ(s, "n=42");
  CString big;
  // A result of 5000 characters shows that the output is not held to a small fixed buffer.
  big.Format("%05000d", 1);
  EXPECT_EQ(big.GetLength(), 5000);
}

TEST(CString, BuffersAndEmbeddedNuls) {
  CString s;
  char* p = s.GetBuffer(10);
  strcpy(p, "abc");
  // Without a length the string is measured up to the NUL that strcpy wrote.
  s.ReleaseBuffer();
  EXPECT_EQ(s.GetLength(), 3);
  CString wire("a\0b", 3);  // wire strings may carry NUL bytes
  EXPECT_EQ(wire.GetLength(), 3);
  EXPECT_EQ(wire.GetAt(2), 'b');
}

TEST(CString, LoadStringUsesTheInstalledTable) {
  CString s;
  EXPECT_FALSE(s.LoadString(57344));
  AfxSetStringTable([](UINT id) -> LPCSTR { return id == 57344 ? "Tesmarin" : nullptr; });
  EXPECT_TRUE(s.LoadString(57344));
  EXPECT_STREQ(s, "Tesmarin");
  AfxSetStringTable(nullptr);
}

// A resource id passed where text goes (MAKEINTRESOURCE) is loaded from the
// table, not read as a pointer; an id the table lacks gives an empty string.
TEST(CString, ResourceIdInPlaceOfTextLoadsTheString) {
  AfxSetStringTable([](UINT id) -> LPCSTR { return id == 1201 ? "In folder %s" : nullptr; });
  // The number is far too small to be a real address and is taken as an id; 0xFFFF below is the
  // largest 16-bit id.
  EXPECT_STREQ(CString(reinterpret_cast<LPCSTR>(uintptr_t(1201))), "In folder %s");
  EXPECT_STREQ(CString(reinterpret_cast<LPCSTR>(uintptr_t(1202))), "");
  EXPECT_STREQ(CString(reinterpret_cast<LPCSTR>(uintptr_t(0xFFFF))), "");
  AfxSetStringTable(nullptr);
  // With no table installed the id must still not be read as a pointer.
  EXPECT_STREQ(CString(reinterpret_cast<LPCSTR>(uintptr_t(1201))), "");
}

}  // namespace
