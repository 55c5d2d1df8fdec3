#include "platform/winsock/segment.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace segment {
namespace {

bool alive(long pid) {
  if (pid <= 0) return false;
  return ::kill((pid_t)pid, 0) == 0 || errno == EPERM;
}

// What the system says of a process: when it started (clock ticks after
// boot) and whether it has ended (a killed process stays, as a zombie,
// until its parent collects it). False when the system says nothing.
bool processState(long pid, unsigned long long* started, bool* ended) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[1024];
  ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = 0;
  // "pid (name) state ...": the name may hold anything, so the fields are
  // counted from its closing bracket; the start time is field 22.
  const char* p = std::strrchr(text, ')');
  if (!p || p[1] != ' ' || !p[2]) return false;
  p += 2;
  *ended = *p == 'Z' || *p == 'X' || *p == 'x';
  for (int field = 3; field < 22; field++) {
    p = std::strchr(p, ' ');
    if (!p) return false;
    p++;
  }
  *started = std::strtoull(p, nullptr, 10);
  return true;
}

unsigned long long ownStart() {
  static const unsigned long long start = [] {
    unsigned long long t = 0;
    bool ended = false;
    return processState((long)::getpid(), &t, &ended) ? t : 0ULL;
  }();
  return start;
}

// Whether the process that wrote a record still holds it: not when it has
// ended, even uncollected, nor when its number now names a process started
// since (the record keeps its holder's start time).
bool holds(long pid, unsigned long long started) {
  if (!alive(pid)) return false;
  unsigned long long now = 0;
  bool ended = false;
  if (!processState(pid, &now, &ended)) return true;
  return !ended && (!started || started == now);
}

// "pid port [start]"; false when the record cannot be read.
bool readRecord(const std::string& path, long* pid, uint16_t* port, ino_t* inode,
                unsigned long long* started = nullptr) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  char text[64] = {};
  bool ok = ::fstat(fd, &st) == 0 && ::read(fd, text, sizeof text - 1) > 0;
  ::close(fd);
  if (!ok) return false;
  long p = 0;
  unsigned q = 0;
  unsigned long long t = 0;
  if (std::sscanf(text, "%ld %u %llu", &p, &q, &t) < 2 || q > 0xFFFF) return false;
  *pid = p;
  *port = (uint16_t)q;
  if (inode) *inode = st.st_ino;
  if (started) *started = t;
  return true;
}

}  // namespace

namespace {

// The folder is named by the environment and holds only names made of ASCII
// (hexadecimal keys): the system's spelling of it is used as it is, and no
// 1252 text is ever joined to it.
std::string folderName() {
  const char* env = std::getenv("TESMARIN_NET_SEGMENT");
  if (env && *env) return env;
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/tesmarin-segment-" + std::to_string(::getuid());
}

}  // namespace

// Made once for each folder named: the name lookups of every call come
// here, and a claim makes the folder again should it have gone since.
std::string folder() {
  static std::mutex mu;
  static std::string made;
  std::string dir = folderName();
  std::lock_guard<std::mutex> lock(mu);
  if (dir != made) {
    ::mkdir(dir.c_str(), 0700);
    made = dir;
  }
  return dir;
}

uint32_t processId() { return (uint32_t)::getpid(); }

bool claim(const std::string& key, uint16_t port) {
  std::string dir = folder();
  std::string path = dir + "/" + key;
  std::string tmp = dir + "/.new-" + std::to_string(::getpid()) + "-" + key;
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 && errno == ENOENT && ::mkdir(dir.c_str(), 0700) == 0)
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string text = std::to_string(::getpid()) + " " + std::to_string(port) + " " + std::to_string(ownStart()) + "\n";
  bool written = ::write(fd, text.data(), text.size()) == (ssize_t)text.size();
  ::close(fd);
  bool ok = false;
  for (int attempt = 0; written && attempt < 3 && !ok; attempt++) {
    // link() refuses an existing name, so two claimers never both win.
    if (::link(tmp.c_str(), path.c_str()) == 0) {
      ok = true;
      break;
    }
    if (errno != EEXIST) break;
    long pid;
    uint16_t held;
    ino_t inode;
    unsigned long long started = 0;
    if (readRecord(path, &pid, &held, &inode, &started) && holds(pid, started)) break;
    // The holder is gone: its record goes, unless someone replaced it meanwhile.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && (!readRecord(path, &pid, &held, nullptr) || st.st_ino == inode))
      ::unlink(path.c_str());
  }
  ::unlink(tmp.c_str());
  return ok;
}

void release(const std::string& key) {
  std::string path = folder() + "/" + key;
  long pid;
  uint16_t port;
  if (readRecord(path, &pid, &port, nullptr) && pid == (long)::getpid()) ::unlink(path.c_str());
}

bool lookup(const std::string& key, uint16_t* port) {
  long pid;
  return readRecord(folder() + "/" + key, &pid, port, nullptr) && alive(pid);
}

std::vector<std::pair<std::string, uint16_t>> list(const std::string& prefix) {
  std::vector<std::pair<std::string, uint16_t>> out;
  std::string dir = folder();
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    long pid;
    uint16_t port;
    if (readRecord(dir + "/" + name, &pid, &port, nullptr) && alive(pid)) out.emplace_back(name, port);
  }
  ::closedir(d);
  return out;
}

std::string safeName(const void* bytes, size_t n) {
  static const char hex[] = "0123456789ABCDEF";
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  std::string out;
  for (size_t i = 0; i < n; i++) {
    out += hex[b[i] >> 4];
    out += hex[b[i] & 15];
  }
  return out;
}

}  // namespace segment
