/*
 * Checks the texts a CAppContext builds from its names and from the program's version record, and
 * that a second context can exist beside the first.
 */
#include "shell/appcontext.h"

#include <gtest/gtest.h>

namespace {

TEST(AppContext, VersionTextsKeyAndASecondCopy) {
  CAppContext first("Tesmarin", "Zentrova");
  EXPECT_STREQ(first.keyText(), "Software\\Zentrova\\Tesmarin");
  EXPECT_NE(first.instanceMutex(), nullptr);
  CAppContext second("Tesmarin", nullptr);  // a second copy starts although the mutex exists
  EXPECT_NE(second.instanceMutex(), nullptr);
  EXPECT_TRUE(second.keyText().IsEmpty());

  EXPECT_TRUE(first.getProductVersionText().IsEmpty()) << "no version resource: empty texts";
  EXPECT_TRUE(first.getBuildText().IsEmpty());
  CVersionInfo info;
  info.productHigh = 0x00020000;
  info.fileHigh = 0x00020000;
  // The high word is the third part of the build number and the low word the fourth: 95 and 1022
  // after the 2.0 of fileHigh.
  info.fileLow = (95u << 16) | 1022u;
  setProgramVersionInfo(&info);
  EXPECT_STREQ(first.getProductVersionText(), "2.0");
  EXPECT_STREQ(first.getBuildText(), "Build 2.0.95.1022 (32-bit)");
  info.comments = "beta";
  EXPECT_STREQ(first.getBuildText(), "Build 2.0.95.1022 (32-bit) beta");
  // The change to comments showed without a second call, so the record is used in place and must
  // be unset before info goes.
  setProgramVersionInfo(nullptr);

  const CLevelEntry local[] = {{"Local", 1}};
  EXPECT_FALSE(first.open(local, 1));
  EXPECT_TRUE(first.close());
  EXPECT_EQ(first.logText("%d", 5), -1);
  CString dir = getModuleDirectory();
  EXPECT_EQ(dir[dir.GetLength() - 1], '/');
}

}  // namespace
