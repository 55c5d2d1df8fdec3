/*
 * Keeps loaded resources findable by address and deletes old unused ones to stay near a byte
 * budget. A map leads from address to resource, while a list through the resources' own next
 * pointers holds their age, from head (oldest) to tail (newest). A pinned address maps to a mark
 * until add() replaces it, or unpin() or remove() erases it. A hit in find() moves to the tail,
 * and add() evicts from the head before it appends.
 */
#include "internet/documentcache.h"

#include <sys/sysinfo.h>

#include "internet/link.h"
#include "internet/datasink.h"

namespace {

// Stands in the map for an address that is being loaded: a distinct
// address that is never listed and never read through.
char loadingMarkByte;
DataSink* loadingMark() { return reinterpret_cast<DataSink*>(&loadingMarkByte); }

uint64_t availablePageFile() {
  struct sysinfo info;
  // Zero leads to the smallest budget, 256000.
  if (sysinfo(&info) != 0) return 0;
  return ((uint64_t)info.freeram + (uint64_t)info.freeswap) * info.mem_unit;
}

std::string key(const char* address) { return address ? std::string(address) : std::string(); }

}  // namespace

DocumentCache documentCache;

size_t DocumentCache::budgetFor(uint64_t available) {
  // 16000000 bytes available give 2000000; 80000000 would give 10000000 and are cut to 8000000.
  uint64_t budget = available >> 3;
  if (budget < 256000) budget = 256000;
  if (budget > 8000000) budget = 8000000;
  return (size_t)budget;
}

DocumentCache::DocumentCache() : budget_(budgetFor(availablePageFile())) { map_.reserve(371); }

DocumentCache::DocumentCache(size_t budget) : budget_(budget) { map_.reserve(371); }

DocumentCache::~DocumentCache() {
  // Set before the deletes, so that code they run can ask isClosing().
  closing_ = true;
  DataSink* r = head_;
  while (r) {
    DataSink* next = r->next;
    delete r;
    r = next;
  }
  head_ = tail_ = nullptr;
  map_.clear();
}

void DocumentCache::pin(const char* address) { map_[key(address)] = loadingMark(); }

void DocumentCache::unpin(const char* address) {
  auto it = map_.find(key(address));
  // Only a mark is erased; a resource added under the address meanwhile stays.
  if (it != map_.end() && it->second == loadingMark()) map_.erase(it);
}

DataSink* DocumentCache::find(const Link& url, BOOL* loading, LoadOwner* owner) {
  if (loading) *loading = FALSE;
  auto it = map_.find(url.text.str());
  if (it == map_.end()) return nullptr;
  // Tested before the pointer is used, since the mark is a single byte and no resource.
  if (it->second == loadingMark()) {
    if (loading) *loading = TRUE;
    return nullptr;
  }
  moveToNewest(it->second);
  return it->second;
}

void DocumentCache::add(DataSink* resource) {
  if (resource == nullptr || resource == loadingMark()) return;
  // Runs before the new size is counted, so the total may pass the budget until a later add().
  evict();
  const Link* link = resource->link();
  if (link == nullptr || !link->isCacheable()) return;
  // An older resource under this address loses only its map entry and stays listed until evicted.
  map_[link->text.str()] = resource;
  // Adding a resource that is listed already only refreshes it.
  if (resource->listed) {
    moveToNewest(resource);
    return;
  }
  total_ += resource->byteCount;
  resource->next = nullptr;
  resource->listed = true;
  if (tail_) tail_->next = resource;
  else head_ = resource;
  tail_ = resource;
}

void DocumentCache::remove(const char* address) {
  auto it = map_.find(key(address));
  if (it == map_.end()) return;
  DataSink* r = it->second;
  map_.erase(it);
  // A resource in use is no longer found but stays listed and counted; evict() can delete it once
  // its use count is 0.
  if (r == loadingMark() || r->useCount > 0) return;
  unlink(r);
  delete r;
}

void DocumentCache::unlink(DataSink* resource) {
  // The byte count may have changed since add(); the test keeps the unsigned total from wrapping.
  if (total_ >= resource->byteCount) total_ -= resource->byteCount;
  DataSink* prev = nullptr;
  for (DataSink* r = head_; r; prev = r, r = r->next) {
    if (r != resource) continue;
    if (prev) prev->next = r->next;
    else head_ = r->next;
    if (tail_ == r) tail_ = prev;
    break;
  }
  resource->next = nullptr;
  resource->listed = false;
}

void DocumentCache::moveToNewest(DataSink* resource) {
  if (!resource->listed || tail_ == resource) return;
  DataSink* prev = nullptr;
  for (DataSink* r = head_; r; prev = r, r = r->next) {
    if (r != resource) continue;
    if (prev) prev->next = r->next;
    else head_ = r->next;
    break;
  }
  resource->next = nullptr;
  if (tail_) tail_->next = resource;
  else head_ = resource;
  tail_ = resource;
}

void DocumentCache::recount() {
  total_ = 0;
  for (DataSink* r = head_; r; r = r->next) total_ += r->byteCount;
}

void DocumentCache::evict() {
  // Every seventh call sums the list anew, which picks up byte counts changed after add().
  if (++evictCalls_ >= 7) {
    evictCalls_ = 0;
    recount();
  }
  if (budget_ > total_) return;
  DataSink* r = head_;
  while (r) {
    DataSink* next = r->next;
    if (r->useCount == 0) {
      // The resource itself goes; its address is unmapped only while it
      // still maps to this resource, so a newer entry or a pin under the
      // same address survives.
      const Link* link = r->link();
      if (link) {
        auto it = map_.find(link->text.str());
        if (it != map_.end() && it->second == r) map_.erase(it);
      }
      unlink(r);
      delete r;
    }
    if (budget_ > total_) break;
    r = next;
  }
}
