/*
 * Checks a test for hexadecimal text and a reader of comma-separated address fields. The reader
 * copies one field into the caller's string and returns the place after the comma, so each result
 * can be the next call's input until it points at an empty text.
 */
#include "connect/addressfields.h"

#include <gtest/gtest.h>

#include <string>

TEST(AddressFieldsTest, HexStrings) {
  const struct {
    const char* text;
    int hex;
  } cases[] = {{"", 1}, {"0123456789abcdefABCDEF", 1}, {"00000001", 1}, {"0g", 0}, {"12 3", 0}, {"-1", 0}};
  for (auto& c : cases) EXPECT_EQ(isHexString(c.text), c.hex) << c.text;
}

TEST(AddressFieldsTest, FieldsSplitAtCommasAndLongNamesAreCut) {
  CString name;
  LPCSTR rest = readAddressField("Main office,10.0.0.1", name);
  EXPECT_STREQ(name, "Main office");
  EXPECT_STREQ(rest, "10.0.0.1");
  rest = readAddressField(rest, name);
  EXPECT_STREQ(name, "10.0.0.1");
  // A last field without a comma leaves the pointer at the end of the text, never null.
  EXPECT_STREQ(rest, "");
  rest = readAddressField(",x", name);
  EXPECT_STREQ(name, "");
  EXPECT_STREQ(rest, "x");

  // 70 characters: the first 63 are kept and the rest stays out of the
  // next field.
  std::string longName(70, 'n');
  std::string value = longName + ",host";
  rest = readAddressField(value.c_str(), name);
  EXPECT_EQ(std::string(name), longName.substr(0, 63));
  EXPECT_STREQ(rest, "host");
}
