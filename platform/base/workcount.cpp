/*
 * Tallies work per kind and key in one mutex-guarded map; a snapshot comes out sorted by kind,
 * then key.
 */
#include "platform/base/workcount.h"

#include <map>
#include <mutex>
#include <utility>

namespace {
std::mutex lock;
// Callers hold lock. The map is never freed, so calls during program exit still find it.
std::map<std::pair<std::string, std::string>, int>& counts() {
  static auto* c = new std::map<std::pair<std::string, std::string>, int>;
  return *c;
}
}  // namespace

void platformCountWork(const char* kind, const std::string& key) {
  std::lock_guard<std::mutex> guard(lock);
  ++counts()[{kind, key}];
}

std::vector<PlatformWorkCount> platformWorkCounts() {
  std::lock_guard<std::mutex> guard(lock);
  std::vector<PlatformWorkCount> out;
  for (const auto& [k, n] : counts()) out.push_back({k.first, k.second, n});
  return out;
}

void platformResetWorkCounts() {
  std::lock_guard<std::mutex> guard(lock);
  counts().clear();
}
