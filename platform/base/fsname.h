// Where the program's file names meet the file system. Names inside the
// program are 1252 text like every other string; names on disk are UTF-8.
// Every path handed to the system is spelled with fsPath(); every name read
// back (a folder listing, the current folder, the environment) comes in
// through nameFromFs(), which refuses a name 1252 cannot hold instead of
// mapping it onto another file. ASCII names are the same bytes both ways.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>
#include <string>

// A 1252 path as the file system spells it.
std::string fsPath(const char* path);
inline std::string fsPath(const std::string& path) { return fsPath(path.c_str()); }
// A name or path read from the file system, in 1252; false when it is not
// UTF-8 or holds a character 1252 has not (out is then left empty).
bool nameFromFs(const char* name, std::string* out);
// The message for a name that cannot be used, naming it as the user sees it.
std::string unusableNameMessage(const std::string& shown);
// A name read from the file system as the user is shown it, in 1252: the
// name itself when nameFromFs takes it (*usable true), else with '?'
// standing for each character 1252 has not and each byte that is no UTF-8
// (*usable false: the shown name spells no file, and the file cannot be
// used under it).
std::string shownNameFromFs(const char* name, bool* usable);

// The system calls a 1252 path goes through.
int fsOpen(const char* path, int flags, mode_t mode = 0);
int fsStat(const char* path, struct stat* st);
int fsLstat(const char* path, struct stat* st);
int fsAccess(const char* path, int how);
int fsUnlink(const char* path);
int fsRename(const char* from, const char* to);
int fsMkdir(const char* path, mode_t mode);
int fsChdir(const char* path);
int fsTruncate(const char* path, off_t length);
int fsChmod(const char* path, mode_t mode);
FILE* fsFopen(const char* path, const char* mode);
// mkstemps() for a 1252 pattern whose "XXXXXX" stands before its last
// suffixLength characters: the descriptor, the name made in *made (1252);
// -1 on failure.
int fsMakeTemp(const std::string& pattern, std::string* made, int suffixLength = 0);
// mkdtemp() for a 1252 pattern ending in "XXXXXX": false on failure, else
// the folder made in *made (1252).
bool fsMakeTempDir(const std::string& pattern, std::string* made);
// The current folder in 1252; false when it cannot be read or 1252 cannot
// hold its name.
bool fsCurrentDir(std::string* out);
// The names in a folder that 1252 can hold ("." and ".." left out), each
// passed to each(); false when the folder cannot be read.
template <typename F>
bool fsListDir(const char* path, F each);
// One name of a folder as the user is shown it.
struct FsShownEntry {
  std::string name;  // shownNameFromFs
  bool usable;       // the name spells the file back
  bool folder;       // it is a folder (a link followed)
};
// Every name in a folder ("." and ".." left out), for showing to the user,
// so that a file whose name 1252 cannot hold is seen, and can be told
// about, not lost: each(const FsShownEntry&).
template <typename F>
bool fsListDirShown(const char* path, F each);
bool fsListDirNames(const char* path, void (*each)(const FsShownEntry& entry, void* ctx), void* ctx);

template <typename F>
bool fsListDir(const char* path, F each) {
  return fsListDirNames(
      path,
      [](const FsShownEntry& entry, void* ctx) {
        if (entry.usable) (*static_cast<F*>(ctx))(entry.name);
      },
      &each);
}

template <typename F>
bool fsListDirShown(const char* path, F each) {
  return fsListDirNames(
      path, [](const FsShownEntry& entry, void* ctx) { (*static_cast<F*>(ctx))(entry); }, &each);
}
