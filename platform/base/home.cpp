#include "platform/base/home.h"

#include "platform/base/fsname.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>

namespace {
// An environment path comes as UTF-8 and is taken into 1252 like any name
// read from the system; one that 1252 cannot hold counts as unset, since no
// 1252 spelling of it would name that folder.
const char* envPath(const char* name, std::string* out) {
  const char* v = getenv(name);
  return v && *v && nameFromFs(v, out) ? out->c_str() : nullptr;
}

void makeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (fsMkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
    }
  }
}
}  // namespace

std::string platformHomeDir() {
  std::string dir, v;
  if (const char* h = envPath("TESMARIN_HOME", &v)) {
    dir = h;
  } else if (const char* x = envPath("XDG_CONFIG_HOME", &v)) {
    dir = std::string(x) + "/tesmarin";
  } else {
    const char* home = envPath("HOME", &v);
    dir = std::string(home ? home : "/tmp") + "/.config/tesmarin";
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // The folder is made once per name; a program keeps one home. The name
  // is never destroyed: objects destroyed at exit still ask for the home.
  static std::mutex lock;
  static std::string* made = new std::string;
  std::lock_guard<std::mutex> guard(lock);
  if (*made != dir) {
    struct stat st;
    if (fsStat(dir.c_str(), &st) != 0) makeDirs(dir);
    *made = dir;
  }
  return dir;
}

std::string platformHomePath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  return platformHomeDir() + "/" + name;
}
