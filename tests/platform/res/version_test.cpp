#include "platform/res/version.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

// The program reads its own version as it would from a version resource:
// size, block, the fixed words, and string values by name.
TEST(VersionResource, FixedWordsAndStringsComeBack) {
  platformSetVersionResource(nullptr);
  DWORD handle = 7;
  EXPECT_EQ(GetFileVersionInfoSizeA("tesmarin", &handle), 0u);
  EXPECT_EQ(handle, 0u);

  const ResVersionString strings[] = {{"Comments", "beta 2"}, {"ProductVersion", "2.0"}};
  const ResVersion v{0x00020000, 0x005F03FE, 0x00020000, 0, strings, 2};
  platformSetVersionResource(&v);
  DWORD size = GetFileVersionInfoSizeA("/usr/bin/tesmarin", &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  EXPECT_FALSE(GetFileVersionInfoA("tesmarin", 0, size - 1, block.data()));
  ASSERT_TRUE(GetFileVersionInfoA("tesmarin", 0, size, block.data()));

  void* p = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", &p, &len));
  auto* f = static_cast<VS_FIXEDFILEINFO*>(p);
  EXPECT_EQ(len, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(f->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(f->dwFileVersionLS, 0x005F03FEu);  // 95.1022
  EXPECT_EQ(f->dwProductVersionMS, 0x00020000u);

  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904E4\\comments", &p, &len));
  EXPECT_EQ(std::string(static_cast<char*>(p)), "beta 2");
  EXPECT_EQ(len, 7u);
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904e4\\Missing", &p, &len));
  EXPECT_FALSE(VerQueryValueA(block.data(), "\\StringFileInfo\\040704e4\\Comments", &p, &len));

  // A block that is not one, or whose size lies, is refused, never overrun.
  std::vector<char> junk(64, 'x');
  EXPECT_FALSE(VerQueryValueA(junk.data(), "\\", &p, &len));
  std::vector<char> cut(block.begin(), block.end());
  cut.resize(cut.size() - 3);
  uint32_t lie = uint32_t(cut.size());
  memcpy(cut.data() + 4, &lie, 4);
  EXPECT_FALSE(VerQueryValueA(cut.data(), "\\StringFileInfo\\040904e4\\ProductVersion", &p, &len));
  platformSetVersionResource(nullptr);
}

}  // namespace
