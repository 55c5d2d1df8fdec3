// A hold on an item that hears when the item is taken out of the place that
// keeps it: a message read anew or deleted lets go of its files, the store
// discards a node the server deleted. The hold keeps the item alive (its
// fields stay readable); the watch is told once, at the moment the owner
// lets go, and there it neither waits nor shows anything: it lets go, marks
// what it shows, or posts itself a note to tell the user later.
#pragma once

#include <functional>

#include "items/itemref.h"

class CItemWatch {
 public:
  using GoneHandler = std::function<void(CItem* item)>;

  explicit CItemWatch(GoneHandler onGone = nullptr) : onGone_(std::move(onGone)) {}
  CItemWatch(CItem* item, GoneHandler onGone) : onGone_(std::move(onGone)) { watch(item); }
  ~CItemWatch() { watch(nullptr); }
  CItemWatch(const CItemWatch&) = delete;
  CItemWatch& operator=(const CItemWatch&) = delete;

  // Holds and watches the item (null: lets go). An item already gone is
  // held but not told again: gone() answers for it.
  void watch(CItem* item);
  void release() { watch(nullptr); }
  CItem* get() const { return ref_.get(); }
  CItem* operator->() const { return ref_.get(); }
  BOOL isNull() const { return ref_.isNull(); }
  // The item held was taken out of its owner's keeping.
  BOOL gone() const { return !ref_.isNull() && ref_->isGone(); }

 private:
  friend void takeItemOut(CItem* item);
  CItemRef ref_;
  GoneHandler onGone_;
};

// The owner takes the item out: it is marked gone, then every watch on it
// is told (each once; a watch may let go or watch another item meanwhile).
// The item's own parts go with it (a message's files). Nothing is deleted
// here. Once per item: a second call does nothing.
void takeItemOut(CItem* item);
// Watches alive on the item (tests).
int itemWatchCount(const CItem* item);
