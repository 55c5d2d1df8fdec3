#include "platform/base/home.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {
void makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}
}  // namespace

std::string platformHomeDir() {
  std::string dir;
  if (const char* h = getenv("TESMARIN_HOME"); h && *h) {
    dir = h;
  } else if (const char* x = getenv("XDG_CONFIG_HOME"); x && *x) {
    dir = std::string(x) + "/tesmarin";
  } else {
    const char* home = getenv("HOME");
    dir = std::string(home && *home ? home : "/tmp") + "/.config/tesmarin";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The folder is made once per name; a program keeps one home. The name
  // is never destroyed: objects destroyed at exit still ask for the home.
  static std::mutex lock;
  static std::string* made = new std::string;
  std::lock_guard<std::mutex> guard(lock);
  if (*made != dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) makeDirs(dir);
    *made = dir;
  }
  return dir;
}

std::string platformHomePath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return platformHomeDir() + "/" + name;
}
