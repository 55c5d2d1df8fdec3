/*
 * Reads and writes INI-style settings files through a parsed copy kept in memory for each path.
 * Both take profileMutex and call load, which compares the file's stamp with the cached one and
 * parses again only when they differ. Reads then answer from the sections; writes change the
 * sections and pass them to store, which rewrites the whole file. A write also takes a lock on the
 * folder before load, so it starts from what another copy of the program last wrote. Comments and
 * blank lines travel along as raw entries and are written back in their places.
 */
#include "platform/base/profile.h"
#include "platform/base/workcount.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/base/home.h"
#include "platform/base/fsname.h"
#include "platform/base/kernel.h"
#include "platform/base/text1252.h"

namespace {

struct Entry {
  std::string key;    // empty for a line kept as it stands (comment, blank)
  std::string value;  // or the raw line
};

std::string fold(const char* s, size_t n) {
  std::string out(s, n);
  for (char& c : out) c = char(charLower1252((unsigned char)c));
  return out;
}

struct Section {
  std::string name;
  bool preamble = false;  // lines before the first header
  std::vector<Entry> entries;
  // folded key -> index of its first entry, so a read needs no scan
  std::unordered_map<std::string, size_t> index;

  // Must run after any insert or erase in entries, since later positions shift. emplace keeps the
  // first of equal keys: with a=1 and then A=2, the index points at a=1.
  void reindex() {
    index.clear();
    for (size_t i = 0; i < entries.size(); ++i)
      if (!entries[i].key.empty()) index.emplace(fold(entries[i].key.data(), entries[i].key.size()), i);
  }
  // The pointer reaches into entries, so it is good only until that vector next changes.
  Entry* find(const char* key) {
    auto it = index.find(fold(key, strlen(key)));
    return it == index.end() ? nullptr : &entries[it->second];
  }
};

// Identifies one state of a file. A file replaced by rename shows up in the inode, and a rewrite
// that keeps size and mtime still shows up in ctime.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = -1;
  struct timespec mtime {};
  struct timespec ctime {};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
  }
};

struct Parsed {
  Stamp stamp;
  bool exists = false;
  std::vector<Section> sections;
};

std::mutex profileMutex;
// Never destroyed: objects destroyed at exit still read their settings.
std::map<std::string, Parsed>& cache() {
  static auto* c = new std::map<std::string, Parsed>;
  return *c;
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && isSpace1252((unsigned char)s[b])) ++b;
  while (e > b && isSpace1252((unsigned char)s[e - 1])) --e;
  return s.substr(b, e - b);
}

bool sameName(const std::string& a, const char* b) {
  return compareNoCase1252(a.data(), a.size(), b, strlen(b)) == 0;
}

Stamp stampOf(const std::string& path, bool& exists) {
  struct stat st;
  Stamp s;
  exists = fsStat(path.c_str(), &st) == 0;
  if (exists) {
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    s.mtime = st.st_mtim;
    s.ctime = st.st_ctim;
  }
  return s;
}

// Fills the sections in file order but leaves their indexes empty; load builds those afterwards,
// and Section::find finds nothing until then.
void parse(const std::string& text, Parsed& p) {
  p.sections.clear();
  Section* cur = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string t = trim(line);
    if (!t.empty() && t[0] == '[') {
      size_t close = t.find(']');
      // "[ Main ] x" gives the name "Main"; without a closing bracket the rest of the line is the
      // name.
      p.sections.push_back(Section{trim(t.substr(1, close == std::string::npos ? std::string::npos : close - 1))});
      cur = &p.sections.back();
      continue;
    }
    // Lines ahead of the first header go into a nameless section marked preamble, so that writeOut
    // can put them back without inventing a header.
    if (!cur) {
      p.sections.push_back(Section{"", true});
      cur = &p.sections.back();
    }
    // The first '=' splits the line, so "a=b=c" is key "a" with value "b=c". A line with no '=' is
    // kept raw, like a comment.
    size_t eq = t.find('=');
    if (t.empty() || t[0] == ';' || eq == std::string::npos) {
      cur->entries.push_back(Entry{"", line});
      continue;
    }
    std::string key = trim(t.substr(0, eq));
    std::string value = trim(t.substr(eq + 1));
    // One matching pair of quotes is taken off after trimming, so spaces inside the quotes
    // survive.
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0])
      value = value.substr(1, value.size() - 2);
    if (key.empty()) {
      cur->entries.push_back(Entry{"", line});
      continue;
    }
    cur->entries.push_back(Entry{key, value});
  }
}

// Under profileMutex: the parsed file, read again when the file changed.
Parsed& load(const std::string& path) {
  bool exists;
  // Taken before the file is read: if the file changes in between, the older stamp is what gets
  // cached, and the next call sees a difference and reads again.
  Stamp now = stampOf(path, exists);
  Parsed& p = cache()[path];
  // A new cache entry starts with exists false, so a missing file returns here with no sections.
  if (exists == p.exists && (!exists || now == p.stamp)) return p;
  p.exists = exists;
  p.stamp = now;
  p.sections.clear();
  if (!exists) return p;
  FILE* f = fopen(fsPath(path).c_str(), "rb");
  if (!f) return p;
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  parse(text, p);
  platformCountWork("settings file parsed", path);
  for (Section& sec : p.sections) sec.reindex();
  return p;
}

bool writeOut(const std::string& path, Parsed& p) {
  std::string text;
  for (const Section& s : p.sections) {
    if (!s.preamble) text += "[" + s.name + "]\n";
    for (const Entry& e : s.entries) text += e.key.empty() ? e.value + "\n" : e.key + "=" + e.value + "\n";
  }
  // Written beside the file and renamed over it, so a reader never sees half a file.
  std::string tmp = path + ".tmp" + std::to_string(getpid());
  FILE* f = fopen(fsPath(tmp).c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(text.data(), 1, text.size(), f) == text.size();
  // Buffered data may fail to reach the disk only at fclose, so its result counts too. It stands
  // first so the file is closed even after a short write.
  ok = (fclose(f) == 0) && ok;
  if (!ok || fsRename(tmp.c_str(), path.c_str()) != 0) {
    fsUnlink(tmp.c_str());
    return false;
  }
  bool exists;
  // Stamps the file just written, so the next load accepts the memory copy instead of parsing our
  // own output.
  p.stamp = stampOf(path, exists);
  p.exists = exists;
  return true;
}

// A failed write leaves the memory copy ahead of the disk: forget it.
BOOL store(const std::string& path, Parsed& p) {
  if (writeOut(path, p)) return TRUE;
  // This destroys the object p refers to, so callers must not touch p or its sections after store
  // fails.
  cache().erase(path);
  SetLastError(ERROR_ACCESS_DENIED);
  return FALSE;
}

// The first section of a name wins. The preamble is skipped because its name is empty and would
// otherwise match a request for "".
Section* findSection(Parsed& p, const char* name) {
  for (Section& s : p.sections)
    if (!s.preamble && sameName(s.name, name)) return &s;
  return nullptr;
}

// Each name ends in a NUL and one more closes the list: "ab" and "cd" in a roomy buffer take 7
// bytes and return 6, as the closing NUL is not counted.
DWORD copyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  if (size == 1) {
    buffer[0] = 0;
    return 0;
  }
  DWORD used = 0;
  for (const std::string& n : names) {
    if (used + n.size() + 1 > size - 1) {
      // cut: copy what fits, end with two NULs
      DWORD room = size - 2 - used;
      memcpy(buffer + used, n.data(), room);
      buffer[size - 2] = 0;
      buffer[size - 1] = 0;
      return size - 2;
    }
    memcpy(buffer + used, n.data(), n.size());
    used += DWORD(n.size());
    buffer[used++] = 0;
  }
  buffer[used] = 0;
  if (used == 0) buffer[1] = 0;  // an empty list is two NULs too
  return used;
}

// Serialises read-modify-write cycles of several program copies on one home.
struct DirLock {
  int fd = -1;
  // The folder is locked rather than the file, because each write renames a new file into place
  // and a lock on the old one would no longer keep others out.
  explicit DirLock(const std::string& path) {
    std::string dir = path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    fd = fsOpen(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) flock(fd, LOCK_EX);
  }
  ~DirLock() {
    if (fd >= 0) {
      flock(fd, LOCK_UN);
      close(fd);
    }
  }
};

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size,
                               LPCSTR fileName) {
  if (!buffer || size == 0) return 0;
  std::string path = platformHomePath(fileName ? fileName : "win.ini");
  std::lock_guard<std::mutex> g(profileMutex);
  Parsed& p = load(path);
  // A null section asks for the section names, and a null key below asks for the key names of one
  // section.
  if (!section) {
    std::vector<std::string> names;
    for (const Section& s : p.sections)
      if (!s.preamble) names.push_back(s.name);
    return copyList(names, buffer, size);
  }
  Section* s = findSection(p, section);
  if (!key) {
    std::vector<std::string> names;
    if (s)
      for (const Entry& e : s->entries)
        if (!e.key.empty()) names.push_back(e.key);
    return copyList(names, buffer, size);
  }
  const Entry* found = s ? s->find(key) : nullptr;
  const std::string* value = found ? &found->value : nullptr;
  std::string fallback = defaultValue ? defaultValue : "";
  const std::string& v = value ? *value : fallback;
  // One byte is kept for the NUL: "hello" with size 4 is stored as "hel" and returns 3.
  DWORD n = DWORD(v.size() < size - 1 ? v.size() : size - 1);
  memcpy(buffer, v.data(), n);
  buffer[n] = 0;
  return n;
}

DWORD GetProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
  return GetPrivateProfileStringA(section, key, defaultValue, buffer, size, "win.ini");
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR fileName) {
  if (!section) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string path = platformHomePath(fileName ? fileName : "win.ini");
  std::lock_guard<std::mutex> g(profileMutex);
  // Must come before load, or another copy could write between our read and our rename and lose
  // its change.
  DirLock dirLock(path);
  Parsed& p = load(path);
  Section* s = findSection(p, section);
  // A null key removes the whole section and a null value removes one key; if there is nothing to
  // remove, the call succeeds without writing.
  if (!key) {
    if (!s) return TRUE;
    p.sections.erase(p.sections.begin() + (s - p.sections.data()));
    return store(path, p);
  }
  if (!value) {
    if (!s) return TRUE;
    Entry* e = s->find(key);
    if (!e) return TRUE;
    s->entries.erase(s->entries.begin() + (e - s->entries.data()));
    s->reindex();
    return store(path, p);
  }
  if (!s) {
    p.sections.push_back(Section{section});
    s = &p.sections.back();
  }
  Entry* existing = s->find(key);
  // The file already says so (it was read again above if anyone changed
  // it): a start that writes the same settings each time rewrites nothing.
  if (existing && existing->value == value) return TRUE;
  if (existing) {
    existing->value = value;
  } else {
    // after the last key, so trailing blank lines stay between sections
    size_t at = s->entries.size();
    while (at > 0 && s->entries[at - 1].key.empty() && trim(s->entries[at - 1].value).empty()) --at;
    // With a=1 followed by two blank lines, at drops from 3 to 1 and the key lands right after
    // a=1. A trailing comment stops the walk, so the key goes below it.
    s->entries.insert(s->entries.begin() + at, Entry{key, value});
    s->reindex();
  }
  return store(path, p);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
  char buf[64];
  // The default passed here is a marker that tells a missing key from one with an empty value: the
  // first returns defaultValue, the second goes through atoi and gives 0. atoi also reads "12abc"
  // as 12.
  GetPrivateProfileStringA(section, key, "\x01", buf, sizeof buf, fileName);
  if (buf[0] == '\x01' && buf[1] == 0) return UINT(defaultValue);
  return UINT(atoi(buf));
}

// Drops every parsed copy, so the next access to each file reads it from disk even if its stamp is
// unchanged.
void platformForgetProfiles() {
  std::lock_guard<std::mutex> g(profileMutex);
  cache().clear();
}
