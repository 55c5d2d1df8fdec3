// Shared main of the test binaries: the whole run gets a fresh home folder,
// so no test ever reads or writes the user's real settings.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_home.h"

int main(int argc, char** argv) {
  std::string home = tmtest::makeTempDir("tesmarin-home");
  setenv("TESMARIN_HOME", home.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  tmtest::removeTree(home);
  return rc;
}
