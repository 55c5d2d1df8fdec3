/*
 * Walks the loaded part of the item tree, or a sequence supplied by a source. Each next() settles
 * the following position before handing out an item, and tree and child walks flag links still to
 * be loaded.
 */
#include "items/itemiterators.h"

NodeTreeIterator::NodeTreeIterator(CItem* root) {
  CItem* first = root ? root->getFirstChild() : nullptr;
  if (isNode(first))
    current_ = first;
  else if (needsLoad(first))
    incomplete_ = TRUE;
}

// With A and B below the root and A1 below A, the order is A, A1, B; A waits on the stack until A1
// has no further sibling.
CItem* NodeTreeIterator::next() {
  CItem* old = current_;
  if (!old) return nullptr;
  CItem* child = old->getFirstChild();
  if (isNode(child)) {
    stack_.push_back(old);
    current_ = child;
    return old;
  }
  if (needsLoad(child)) incomplete_ = TRUE;
  CItem* at = old;
  for (;;) {
    CItem* sibling = at->getNextSibling();
    if (isNode(sibling)) {
      current_ = sibling;
      return old;
    }
    if (needsLoad(sibling)) incomplete_ = TRUE;
    if (stack_.empty()) {
      current_ = nullptr;
      return old;
    }
    at = stack_.back();
    stack_.pop_back();
  }
}

// Call this before the first next(): a TRUE result empties the stack, so a walk resumed from
// deeper down could not climb back to its ancestors' siblings.
BOOL NodeTreeIterator::isComplete() {
  CItem* start = current_;
  while (!incomplete_ && next()) {
  }
  current_ = start;
  if (!incomplete_) stack_.clear();
  return !incomplete_;
}

CChildIterator::CChildIterator(CItem* node) : link_(node ? node->getFirstChild() : nullptr) {}

CItem* CChildIterator::next() {
  if (!isNode(link_)) {
    incomplete_ = needsLoad(link_) ? TRUE : FALSE;
    return nullptr;
  }
  CItem* item = link_;
  link_ = item->getNextSibling();
  return item;
}

CSequenceIterator::CSequenceIterator(CItem* start, CSequenceSource* source) : source_(source) {
  if (source_) current_ = source_->first(start);
}

CItem* CSequenceIterator::next() {
  CItem* item = current_.get();
  if (!item) return nullptr;
  current_ = source_ ? source_->successor(item) : CItemRef();
  return item;
}
