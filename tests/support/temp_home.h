// Test homes: every test binary runs in a fresh temporary home folder, and a
// test can take a home of its own for its extent.
#pragma once

#include <string>

namespace tmtest {

// Makes a new empty folder under the system's temporary folder.
std::string makeTempDir(const char* prefix = "tesmarin-test");
// Removes a folder and everything in it.
void removeTree(const std::string& path);

// Points TESMARIN_HOME at a fresh folder for its lifetime, then restores
// the previous home and removes the folder.
class TempHome {
 public:
  TempHome();
  ~TempHome();
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string previous_;
};

}  // namespace tmtest
