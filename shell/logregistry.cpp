/*
 * Releases log types held by id in one process-wide table under one lock. unregisterAll and
 * unregisterOwn both go through unregister, which deletes a type at its last use and the table
 * with its last type.
 */
#include "shell/logregistry.h"

#include "shell/namedlock.h"

namespace {

CNamedLock& registryLock() {
  static CNamedLock lock(13, nullptr);
  return lock;
}

// Made on first use, deleted when it becomes empty.
CMapPtrToPtr* table = nullptr;

void* keyOf(DWORD id) { return reinterpret_cast<void*>(uintptr_t(id)); }

}  // namespace

int CLogRegistry::registerType(LPCSTR typeName, const CLevelEntry* levels, int count, DWORD* id) {
  CLockGuard guard(registryLock(), 1);
  if (levels || count > 0) return kRefused;
  // Registration without levels is never asked for by the program.
  return kRefused;
}

int CLogRegistry::unregister(DWORD id) {
  CLockGuard guard(registryLock(), 1);
  void* value = nullptr;
  if (!table || !table->Lookup(keyOf(id), value)) return 0;
  CLogType* type = static_cast<CLogType*>(value);
  LONG remaining = --type->useCount;
  logTypeReleased(id, remaining);
  if (remaining <= 0) {
    table->RemoveKey(keyOf(id));
    delete type;
    if (table->IsEmpty()) {
      delete table;
      table = nullptr;
    }
  }
  return 0;
}

void CLogRegistry::unregisterAll() {
  CLockGuard guard(registryLock(), 1);
  // Each pass lowers one use count, so a type used three times takes three passes. The position is
  // fetched anew because unregister may have deleted the table.
  while (table && !table->IsEmpty()) {
    POSITION pos = table->GetStartPosition();
    void* key;
    void* value;
    table->GetNextAssoc(pos, key, value);
    // unregister takes the lock already held here, so the lock must let its holder in again.
    unregister(DWORD(reinterpret_cast<uintptr_t>(key)));
  }
}

void CLogRegistry::unregisterOwn() {
  CLockGuard guard(registryLock(), 1);
  unregister(0);
}

BOOL CLogRegistry::hasTable() { return table != nullptr; }
