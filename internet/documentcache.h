// The one memory cache of loaded resources by address, oldest first, within
// a byte budget fixed at start-up. An address being loaded maps to a mark,
// so that a second request for it waits instead of fetching twice.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/mfc/cstring.h"

class DataSink;
class Link;
class LoadOwner;

class DocumentCache {
 public:
  // Budget from the machine's free page file.
  DocumentCache();
  explicit DocumentCache(size_t budget);
  // Deletes every listed resource, in use or not.
  ~DocumentCache();

  // An eighth of the available page file, kept within 256000 and 8000000.
  static size_t budgetFor(uint64_t availablePageFile);

  void pin(const char* address);
  void unpin(const char* address);
  // The resource cached for the address (its fragment ignored), moved to
  // the newest end; null with *loading set when a load of it is under way.
  DataSink* find(const Link& url, BOOL* loading, LoadOwner* owner);
  void add(DataSink* resource);
  void remove(const char* address);
  // The cache keeps nothing on disk: no slot is ever granted.
  int freeSlot() const { return -1; }

  bool isClosing() const { return closing_; }
  size_t budget() const { return budget_; }
  size_t total() const { return total_; }
  DataSink* oldest() const { return head_; }

 private:
  void evict();
  void unlink(DataSink* resource);
  void moveToNewest(DataSink* resource);
  void recount();

  bool closing_ = false;
  DataSink* head_ = nullptr;
  DataSink* tail_ = nullptr;
  std::unordered_map<std::string, DataSink*> map_;
  size_t budget_;
  size_t total_ = 0;
  int evictCalls_ = 0;
};

extern DocumentCache documentCache;
