/*
 * Creates and deletes temporary folders, and makes one the home for an object's lifetime by
 * swapping TESMARIN_HOME.
 */
#include "tests/support/temp_home.h"

#include <ftw.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/base/profile.h"

namespace tmtest {

std::string makeTempDir(const char* prefix) {
  const char* tmp = getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  return templ;
}

void removeTree(const std::string& path) {
  // FTW_DEPTH visits a folder after its contents, so remove finds it empty; FTW_PHYS keeps the
  // walk from following symbolic links out of the tree.
  nftw(
      path.c_str(), [](const char* p, const struct stat*, int, struct FTW*) { return remove(p); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

TempHome::TempHome() : path_(makeTempDir()) {
  const char* old = getenv("TESMARIN_HOME");
  previous_ = old ? old : "";
  setenv("TESMARIN_HOME", path_.c_str(), 1);
}

TempHome::~TempHome() {
  setenv("TESMARIN_HOME", previous_.c_str(), 1);
  platformForgetProfiles();
  removeTree(path_);
}

}  // namespace tmtest
