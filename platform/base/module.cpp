/*
 * Loads shared libraries by bare name and hands out counted handles to them. A name is first
 * reduced to a lower-case stem, which serves both as the key for finding a loaded library again
 * and as the file name looked for in the folder. A handle is the address of a heap record, and it
 * is checked against the set of live records before anything is read through it. One mutex guards
 * the registry these calls share. The last two functions stand apart: they deal in raw loader
 * handles that the registry does not know.
 */
#include "platform/base/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/base/kernel.h"

namespace {

struct Module {
  void* dl = nullptr;
  std::string key;
  int uses = 0;
};

struct Registry {
  std::mutex m;
  std::map<std::string, Module*> byName;
  std::set<const void*> live;
  std::string folder;
  bool folderSet = false;
};

Registry& registry() {
  // Allocated once and never freed, so calls made while statics are destroyed at exit still find a
  // live mutex and tables.
  static auto* r = new Registry;
  return *r;
}

std::string programFolder() {
  char path[4096];
  // readlink adds no terminating NUL, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  char* slash = std::strrchr(path, '/');
  if (!slash) return ".";
  if (slash == path) return "/";
  *slash = '\0';
  return path;
}

// The library's file stem, or "" when the name is not a bare file name.
std::string stemOf(LPCSTR name) {
  if (!name || !*name || name[0] == '.') return "";
  std::string s;
  for (const char* p = name; *p; ++p) {
    unsigned char c = (unsigned char)*p;
    if (!(isalnum(c) || c == '_' || c == '-' || c == '.')) return "";
    s += char(tolower(c));
  }
  // Compared after lowering, so "Glyphset.DLL" also becomes "glyphset".
  if (s.size() > 4 && s.compare(s.size() - 4, 4, ".dll") == 0) s.resize(s.size() - 4);
  if (s.empty() || s.size() > 200) return "";
  return s;
}

}  // namespace

HMODULE LoadLibraryA(LPCSTR name) {
  std::string stem = stemOf(name);
  if (stem.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  auto it = r.byName.find(stem);
  if (it != r.byName.end()) {
    ++it->second->uses;
    return reinterpret_cast<HMODULE>(it->second);
  }
  std::string path = (r.folderSet ? r.folder : programFolder()) + "/" + stem + ".so";
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  auto* m = new Module{dl, stem, 1};
  r.byName[stem] = m;
  r.live.insert(m);
  return reinterpret_cast<HMODULE>(m);
}

BOOL FreeLibrary(HMODULE module) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  if (!r.live.count(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  auto* m = reinterpret_cast<Module*>(module);
  // Two loads need two frees: only the call that brings uses to 0 unlists the record and unloads
  // the library.
  if (--m->uses > 0) return TRUE;
  r.live.erase(m);
  r.byName.erase(m->key);
  dlclose(m->dl);
  delete m;
  return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  if (!r.live.count(module) || !name) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* p = dlsym(reinterpret_cast<Module*>(module)->dl, name);
  if (!p) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(p);
}

BOOL platformIsModule(HMODULE module) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  return module && r.live.count(module) ? TRUE : FALSE;
}

// Affects later loads only: a stem already in byName is returned without looking in the folder.
void platformSetModuleFolder(LPCSTR folder) {
  Registry& r = registry();
  std::lock_guard<std::mutex> g(r.m);
  r.folderSet = folder != nullptr;
  r.folder = folder ? folder : "";
}

void* platformLoadSystemLibrary(const char* soname) { return soname ? dlopen(soname, RTLD_NOW | RTLD_LOCAL) : nullptr; }

void* platformLibraryCall(void* library, const char* name) { return library && name ? dlsym(library, name) : nullptr; }
