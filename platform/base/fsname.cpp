#include "platform/base/fsname.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/base/text1252.h"

std::string fsPath(const char* path) {
  if (!path) return {};
  return utf8From1252(path, strlen(path));
}

bool nameFromFs(const char* name, std::string* out) {
  out->clear();
  if (!name) return false;
  const size_t len = strlen(name);
  if (!isWellFormedUtf8(name, len)) return false;
  // Converted with a NUL as the stand-in: a name holding it afterwards had a
  // character 1252 lacks, and no file name can hold a real NUL.
  std::string text = utf8To1252(name, len, '\0');
  if (text.find('\0') != std::string::npos) return false;
  // A C1 control here came from U+0080-U+009F, not from a 1252 letter in
  // that range; it would not spell the same name back.
  if (utf8From1252(text.data(), text.size()) != std::string(name, len)) return false;
  *out = std::move(text);
  return true;
}

std::string shownNameFromFs(const char* name, bool* usable) {
  std::string text;
  *usable = nameFromFs(name, &text);
  if (*usable || !name) return text;
  // Every character that is not one 1252 holds as itself stands as '?'.
  const std::string spelled = utf8To1252(name, strlen(name), '?');
  // The five bytes 1252 leaves without a character came from C1 controls.
  for (unsigned char c : spelled)
    text += c < 0x20 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D ? '?' : char(c);
  return text;
}

std::string unusableNameMessage(const std::string& shown) {
  return shown + "\nThis name holds characters the program cannot use.\nPlease rename the file or choose another.";
}

int fsOpen(const char* path, int flags, mode_t mode) { return ::open(fsPath(path).c_str(), flags, mode); }
int fsStat(const char* path, struct stat* st) { return ::stat(fsPath(path).c_str(), st); }
int fsLstat(const char* path, struct stat* st) { return ::lstat(fsPath(path).c_str(), st); }
int fsAccess(const char* path, int how) { return ::access(fsPath(path).c_str(), how); }
int fsUnlink(const char* path) { return ::unlink(fsPath(path).c_str()); }
int fsRename(const char* from, const char* to) { return ::rename(fsPath(from).c_str(), fsPath(to).c_str()); }
int fsMkdir(const char* path, mode_t mode) { return ::mkdir(fsPath(path).c_str(), mode); }
int fsChdir(const char* path) { return ::chdir(fsPath(path).c_str()); }
int fsTruncate(const char* path, off_t length) { return ::truncate(fsPath(path).c_str(), length); }
int fsChmod(const char* path, mode_t mode) { return ::chmod(fsPath(path).c_str(), mode); }

FILE* fsFopen(const char* path, const char* mode) { return fopen(fsPath(path).c_str(), mode); }

namespace {
// The 1252 name of a made temporary: only the six ASCII letters before the
// suffix were filled in, so it is the pattern with them.
std::string filledIn(const std::string& pattern, const std::string& onDisk, size_t suffix) {
  const size_t at = pattern.size() - suffix - 6, from = onDisk.size() - suffix - 6;
  return pattern.substr(0, at) + onDisk.substr(from, 6) + pattern.substr(at + 6);
}
}  // namespace

int fsMakeTemp(const std::string& pattern, std::string* made, int suffixLength) {
  const size_t suffix = suffixLength > 0 ? size_t(suffixLength) : 0;
  if (pattern.size() < suffix + 6) {
    errno = EINVAL;
    return -1;
  }
  std::string onDisk = fsPath(pattern);
  const int fd = mkstemps(onDisk.data(), int(suffix));
  if (fd >= 0) *made = filledIn(pattern, onDisk, suffix);
  return fd;
}

bool fsMakeTempDir(const std::string& pattern, std::string* made) {
  if (pattern.size() < 6) {
    errno = EINVAL;
    return false;
  }
  std::string onDisk = fsPath(pattern);
  if (!mkdtemp(onDisk.data())) return false;
  *made = filledIn(pattern, onDisk, 0);
  return true;
}

bool fsCurrentDir(std::string* out) {
  char buf[4096];
  return getcwd(buf, sizeof buf) && nameFromFs(buf, out);
}

bool fsListDirNames(const char* path, void (*each)(const FsShownEntry& entry, void* ctx), void* ctx) {
  DIR* d = opendir(fsPath(path).c_str());
  if (!d) return false;
  FsShownEntry entry;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    // A name 1252 cannot hold is never used as a name: any 1252 spelling
    // of it would name another file or none. It is shown all the same.
    entry.name = shownNameFromFs(e->d_name, &entry.usable);
    struct stat st;
    entry.folder = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    each(entry, ctx);
  }
  closedir(d);
  return true;
}
