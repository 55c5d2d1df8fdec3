/*
 * Pins down the byte format and limits of CFlat. Most tests build a flat with the put calls,
 * compare its raw bytes, call finish() and read the fields back in the order written; others start
 * from hand-made bytes to see how readers treat truncated data. The last tests cover the size cap,
 * the class-wide storage granule and records in files.
 */
#include "shell/flat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/inifile.h"
#include "tests/support/temp_home.h"

namespace {

std::vector<BYTE> bytes(const CFlat& f) { return std::vector<BYTE>(f.getBuffer(), f.getBuffer() + f.getSize()); }

// The vector dies with this call, yet the tests read the flat afterwards, so they rely on the
// constructor copying the bytes.
CFlat fromBytes(std::vector<BYTE> b) { return CFlat(DWORD(b.size()), b.data()); }

// Values up to 254 take one byte. 0xFF announces a 16-bit low-byte-first value, so 255 itself
// needs the long form. Only the low 16 bits count: -32768 becomes 0x8000, sent as FF 00 80.
TEST(Flat, CompactNumbers) {
  struct Case {
    int value;
    std::vector<BYTE> wire;
    WORD read;
  } cases[] = {
      {0, {0x00}, 0},
      {254, {0xFE}, 254},
      {255, {0xFF, 0xFF, 0x00}, 255},
      {-1, {0xFF, 0xFF, 0xFF}, 0xFFFF},
      {0xFFFF, {0xFF, 0xFF, 0xFF}, 0xFFFF},
      {0x10005, {0x05}, 5},  // wider values lose their high bits
      {32767, {0xFF, 0xFF, 0x7F}, 32767},
      {-32768, {0xFF, 0x00, 0x80}, 0x8000},
  };
  for (const Case& c : cases) {
    CFlat f;
    f.putNumber(c.value);
    EXPECT_EQ(bytes(f), c.wire) << c.value;
    f.finish();
    EXPECT_EQ(f.getNumber(), c.read) << c.value;
    // Reading exactly to the end is not exhaustion; only a read that finds too little data sets
    // it.
    EXPECT_FALSE(f.isExhausted());
  }
}

TEST(Flat, FieldsTimesAndStrings) {
  CFlat f;
  f.putByte(1).putShort(0x0302).putLong(0x07060504).putString(CString("abc")).putTime(CTime(0));
  f.putTime(CTime(0x30000000)).putCString(nullptr);
  // Integers go low byte first, and strings carry a length instead of a terminator. Time 0 is
  // raised to 0x02000000, hence 0, 0, 0, 2, and the null string is a lone zero length.
  EXPECT_EQ(bytes(f), (std::vector<BYTE>{1, 2, 3, 4, 5, 6, 7, 3, 'a', 'b', 'c', 0, 0, 0, 2, 0, 0, 0, 0x30, 0}));
  f.finish();
  EXPECT_EQ(f.getByte(), 1);
  EXPECT_EQ(f.getShort(), 0x0302);
  EXPECT_EQ(f.getLong(), 0x07060504u);
  CString s;
  f.getString(s);
  EXPECT_STREQ(s, "abc");
  CTime t;
  f.getTime(t);
  EXPECT_EQ(t.GetTime(), 0x2000000);  // written as the minimum
  f.getTime(t);
  EXPECT_EQ(t.GetTime(), 0x30000000);
  f.getString(s);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(f.bytesLeft(), 0u);

  CFlat zero = fromBytes({0, 0, 0, 0});
  zero.getTime(t);
  EXPECT_EQ(t.GetTime(), 0);  // no minimum on reading
}

TEST(Flat, ReadersNeverPassTheData) {
  // The length claims 10 characters but four follow: the string is cleared, and only the length
  // byte is consumed.
  CFlat shortString = fromBytes({10, 'a', 'b', 'c', 'd'});
  CString s("old");
  shortString.getString(s);
  EXPECT_STREQ(s, "");
  EXPECT_EQ(shortString.bytesLeft(), 4u);

  CFlat f = fromBytes({0xFF, 0x01});
  EXPECT_EQ(f.getNumber(), 0);  // 0xFF then only one byte
  EXPECT_TRUE(f.isExhausted());
  EXPECT_EQ(f.getLong(), 0u);
  EXPECT_EQ(f.getByte(), 0);
  EXPECT_EQ(*f.peekAt(5), 0);
  BYTE buf[4];
  EXPECT_EQ(f.getBytes(buf, 1), 0);
  // Rewinding also clears the exhausted state, so reading restarts at the first byte.
  f.rewind();
  EXPECT_FALSE(f.isExhausted());
  EXPECT_EQ(f.getByte(), 0xFF);

  // Unlike getString(), a failed getFlat() uses up the remaining bytes; it also empties the
  // target.
  CFlat sub = fromBytes({5, 1, 2});
  CFlat target;
  target.putByte(9);
  EXPECT_FALSE(sub.getFlat(target));
  EXPECT_EQ(target.getSize(), 0u);
  EXPECT_EQ(sub.bytesLeft(), 0u);
}

TEST(Flat, FixedStrings) {
  std::string text(774, 'z');
  CFlat f;
  f.putString(CString(text.c_str())).putString(CString((text + "z").c_str())).putString(CString("ab"));
  f.finish();
  std::vector<char> buf(774, 'x');
  EXPECT_EQ(f.getFixedString(buf.data(), 774), 774);
  EXPECT_EQ(std::string(buf.data(), 774), text);  // full, no terminator
  // The 775-character string exceeds the 774-byte buffer, so the result is 0 rather than a
  // truncated copy.
  EXPECT_EQ(f.getFixedString(buf.data(), 774), 0);
  CFlat g;
  g.putString(CString("ab"));
  g.finish();
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(g.getFixedString(small, 5), 2);
  // The unused tail is zero-filled. The explicit length 5 keeps the comparison from stopping at
  // the first zero.
  EXPECT_EQ(std::string(small, 5), std::string("ab\0\0\0", 5));
}

TEST(Flat, SubFlatsAndLengthMarks) {
  CFlat inner;
  inner.putByte(0x41).putByte(0x42);
  CFlat outer;
  // putFlat() prefixes the inner size, 2. The mark reserves two bytes, which patchLength() fills
  // with the count written since: 4 + 1 = 5.
  outer.putFlat(inner).markLength().putLong(1).putByte(2).patchLength();
  EXPECT_EQ(bytes(outer), (std::vector<BYTE>{2, 0x41, 0x42, 5, 0, 1, 0, 0, 0, 2}));
  outer.finish();
  CFlat back;
  EXPECT_TRUE(outer.getFlat(back));
  EXPECT_EQ(bytes(back), bytes(inner));
  EXPECT_EQ(outer.getShort(), 5);
}

TEST(Flat, NeverGrowsPast0xFFFF) {
  CFlat f(16, 16);
  std::vector<BYTE> block(40000, 7);
  f.putBytes(block.data(), DWORD(block.size()));
  EXPECT_EQ(f.getSize(), 40000u);
  f.putBytes(block.data(), DWORD(block.size()));  // would pass the cap: refused
  EXPECT_TRUE(f.hasOverflowed());
  EXPECT_EQ(f.getSize(), 40000u);
  // The 25535 bytes fit exactly, and an earlier refusal does not block them even though the
  // overflow flag is still set.
  f.putBytes(block.data(), 0xFFFF - 40000);
  EXPECT_EQ(f.getSize(), 0xFFFFu);
  EXPECT_EQ(f.getCapacity(), 0xFFFF);
  f.reset();
  EXPECT_FALSE(f.hasOverflowed());
  f.putByte(1);
  EXPECT_EQ(f.getSize(), 1u);
}

TEST(Flat, GranuleRoundsReceivedStorage) {
  tmtest::TempHome home;
  CIniFile().writeString(nullptr, "MinFlatSize", "64");
  CFlat::reloadGranule();
  BYTE ten[10] = {0};
  CFlat f(10, ten);
  EXPECT_EQ(f.getCapacity(), 64);
  EXPECT_EQ(f.getSize(), 10u);
  // The granule is shared by all flats, so the setting is withdrawn and reloaded lest later tests
  // inherit 64.
  CIniFile().writeString(nullptr, "MinFlatSize", nullptr);
  CFlat::reloadGranule();
  CFlat g(10, ten);
  EXPECT_EQ(g.getCapacity(), 10);
}

TEST(Flat, FlatFiles) {
  tmtest::TempHome home;
  std::string path = home.file("rec.zq");
  {
    CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
    CFlat a;
    a.putByte(9).putString(CString("read list"));
    a.finish();
    a.getByte();  // written from the read position
    EXPECT_EQ(a.writeToFile(file), 1);
    CFlat empty;
    // An empty flat still writes a record, which reads back as success with size 0, distinct from
    // the 0 returned at end of file.
    EXPECT_EQ(empty.writeToFile(file), 1);
  }
  CFile file(path.c_str(), CFile::modeRead);
  CFlat back;
  ASSERT_EQ(back.readFromFile(file), 1);
  CString s;
  back.getString(s);
  EXPECT_STREQ(s, "read list");
  ASSERT_EQ(back.readFromFile(file), 1);
  EXPECT_EQ(back.getSize(), 0u);
  EXPECT_EQ(back.readFromFile(file), 0);  // end of file

  // A record starts with FLAT and a 32-bit low-byte-first length. The third case encodes 0x10000,
  // one more than a flat can hold.
  struct Bad {
    const char* name;
    std::vector<BYTE> content;
  } bad[] = {
      {"short header", {'F', 'L', 'A', 'T', 1}},
      {"wrong magic", {'F', 'L', 'A', 'X', 0, 0, 0, 0}},
      {"length past any flat", {'F', 'L', 'A', 'T', 0, 0, 1, 0}},
      {"cut body", {'F', 'L', 'A', 'T', 4, 0, 0, 0, 1, 2}},
  };
  for (const Bad& b : bad) {
    {
      CFile w(path.c_str(), CFile::modeCreate | CFile::modeWrite);
      w.Write(b.content.data(), UINT(b.content.size()));
    }
    CFile r(path.c_str(), CFile::modeRead);
    CFlat keep;
    keep.putByte(0x55);
    EXPECT_EQ(keep.readFromFile(r), 0) << b.name;
    // A bad header must leave the target untouched; after a cut body only the failure result is
    // checked.
    if (std::string(b.name) != "cut body") {
      EXPECT_EQ(bytes(keep), std::vector<BYTE>{0x55}) << b.name;
    }
  }
}

}  // namespace
