// The process-wide registry of named log types (up to 64 levels each),
// under the lock "ZQLogger". The program registers none: a request with a
// level list is refused, and the clean-up at exit finds nothing to remove.
#pragma once

#include "platform/mfc/collections.h"
#include "platform/mfc/cstring.h"

struct CLevelEntry;

// A registered log type: its name, its level names and the 64 bits of the
// levels enabled.
struct CLogType {
  CLogType(DWORD typeId, LPCSTR typeName) : id(typeId), name(typeName) {}
  DWORD id;
  CString name;
  CStringArray levels;
  DWORD enabledLevels[2] = {0, 0};
  LONG useCount = 1;
};

class CLogRegistry {
 public:
  enum { kRefused = 4 };
  virtual ~CLogRegistry() = default;

  // 4 when a level list is given: nothing is registered, id untouched.
  int registerType(LPCSTR typeName, const CLevelEntry* levels, int count, DWORD* id);
  // Lowers the type's use count and removes it at 0. Returns 0.
  int unregister(DWORD id);
  void unregisterAll();
  void unregisterOwn();

  // Whether the table exists (it is made on first use, gone when empty).
  static BOOL hasTable();

 protected:
  // Told when a type's use count went down.
  virtual void logTypeReleased(DWORD id, LONG remaining) {}
};
