/*
 * Registers two string tables that share id 2 and checks that lookups reach both, that the earlier
 * table wins the shared id, and that an unknown id fails.
 */
#include "platform/res/stringtable.h"

#include <gtest/gtest.h>

#include "platform/mfc/cstring.h"

namespace {

const ResString kFirst[] = {{1, "one"}, {2, "two"}};
const ResString kSecond[] = {{2, "other two"}, {3, "three"}};

TEST(StringTable, TablesAddUpAndTheFirstTextOfAnIdStays) {
  platformAddStrings(kFirst);
  platformAddStrings(kSecond);
  CString s;
  EXPECT_TRUE(s.LoadString(3));
  EXPECT_STREQ(s, "three");
  EXPECT_TRUE(s.LoadString(2));
  EXPECT_STREQ(s, "two");
  EXPECT_FALSE(s.LoadString(4));
  EXPECT_EQ(platformFindString(4), nullptr);
}

}  // namespace
