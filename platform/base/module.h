// Libraries the program loads by name ("glyphset.dll"): only from the
// program's own folder, as <name>.so, so a name can never reach another
// path.
#pragma once

#include "platform/base/wintypes.h"

#ifndef ERROR_INVALID_NAME
#define ERROR_INVALID_NAME 123
#endif
#ifndef ERROR_MOD_NOT_FOUND
#define ERROR_MOD_NOT_FOUND 126
#endif
#ifndef ERROR_PROC_NOT_FOUND
#define ERROR_PROC_NOT_FOUND 127
#endif

typedef void (*FARPROC)();

// A bare file name (letters, digits, '_', '-', '.'; a trailing ".dll" is
// dropped). Loading the same library again gives the same handle and counts
// one more use. NULL with ERROR_INVALID_NAME or ERROR_MOD_NOT_FOUND.
HMODULE LoadLibraryA(LPCSTR name);
inline HMODULE LoadLibrary(LPCSTR name) { return LoadLibraryA(name); }
// Ends one use; the library goes with its last.
BOOL FreeLibrary(HMODULE module);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);
// TRUE for a handle LoadLibraryA gave and FreeLibrary has not ended.
BOOL platformIsModule(HMODULE module);
// Where libraries are looked for (null: the program's folder). For tests.
void platformSetModuleFolder(LPCSTR folder);

// A system library the program maps only when it first needs it (by its
// SONAME, from the system's library path), so that runs which never need
// it never load it. NULL when it cannot be loaded.
void* platformLoadSystemLibrary(const char* soname);
// The library's function of that name, or NULL.
void* platformLibraryCall(void* library, const char* name);
// Sets fn to the library's function of that name; false when it has none.
template <typename Fn>
bool platformFindCall(void* library, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(platformLibraryCall(library, name));
  return fn != nullptr;
}
