/*
 * Keeps a single map of texts by id, filled table by table under a mutex and read through a lookup
 * function handed to AfxSetStringTable.
 */
#include "platform/res/stringtable.h"

#include <mutex>
#include <unordered_map>

#include "platform/mfc/cstring.h"

namespace {
std::mutex tableMutex;
std::unordered_map<UINT, const char*>& table() {
  // Built on first use, so it exists even for tables added during static initialisation.
  static std::unordered_map<UINT, const char*> t;
  return t;
}
LPCSTR lookup(UINT id) { return platformFindString(id); }
}  // namespace

void platformAddStrings(const ResString* entries, size_t count) {
  {
    std::lock_guard<std::mutex> g(tableMutex);
    for (size_t i = 0; i < count; ++i) table().emplace(entries[i].id, entries[i].text);
  }
  AfxSetStringTable(lookup);
}

LPCSTR platformFindString(UINT id) {
  std::lock_guard<std::mutex> g(tableMutex);
  auto it = table().find(id);
  return it == table().end() ? nullptr : it->second;
}
