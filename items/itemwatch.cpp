#include "items/itemwatch.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace {
// The watches by the item they hold: an item carries no list of its own,
// since few are ever watched.
std::unordered_multimap<const CItem*, CItemWatch*>& watches() {
  static std::unordered_multimap<const CItem*, CItemWatch*> map;
  return map;
}

void forget(const CItem* item, CItemWatch* watch) {
  auto range = watches().equal_range(item);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == watch) {
      watches().erase(it);
      return;
    }
}
}  // namespace

void CItemWatch::watch(CItem* item) {
  if (item == ref_.get()) return;
  if (CItem* old = ref_.get()) forget(old, this);
  // Registered before the hold changes: letting go of the old item may
  // delete it, and nothing may find this watch under it then.
  if (item) watches().emplace(item, this);
  ref_.assignPtr(item);
}

void takeItemOut(CItem* item) {
  if (!item || item->isGone()) return;
  item->setState(kStateDiscarded);
  item->takenOut();
  // A handler may let go of its item or watch another one: each watch found
  // now is looked up again before it is told.
  std::vector<CItemWatch*> told;
  auto range = watches().equal_range(item);
  for (auto it = range.first; it != range.second; ++it) told.push_back(it->second);
  for (CItemWatch* w : told) {
    auto again = watches().equal_range(item);
    if (std::none_of(again.first, again.second, [w](const auto& e) { return e.second == w; })) continue;
    if (w->onGone_) w->onGone_(item);
  }
}

int itemWatchCount(const CItem* item) { return int(watches().count(item)); }
