#include "shell/sortedptrarray.h"

#include <cstdlib>
#include <cstring>

CSortedPtrArray::~CSortedPtrArray() {
  deleteAll();
  releaseStorage();
}

int CSortedPtrArray::find(const void* key, int start, BOOL insertion, BOOL floor) const {
  if (count_ == 0 || !compare_) return insertion ? count_ : -1;
  // Halving from the hint; the step shrinks each probe, so the last probes
  // look at neighbours and the loop ends on the element next to the key.
  int pos = (start >= 0 && start < count_) ? start : count_ / 2;
  int lo = 0, hi = count_ - 1;  // the key, if present, lies in [lo, hi]
  while (lo <= hi) {
    int c = compare_(items_[pos], key);
    if (c == 0) return pos;
    if (c < 0) lo = pos + 1;
    else hi = pos - 1;
    pos = lo + (hi - lo) / 2;
  }
  // lo is where the key would go: every element before it sorts before.
  if (insertion) return lo;
  if (floor) return lo - 1;
  return -1;
}

void CSortedPtrArray::grow() {
  int cap = capacity_ + 8;
  void** p = static_cast<void**>(realloc(items_, sizeof(void*) * size_t(cap)));
  if (!p) abort();
  items_ = p;
  capacity_ = cap;
}

void CSortedPtrArray::insertAt(int index, void* element) {
  if (index < 0) index = 0;
  if (index > count_) index = count_;
  if (count_ == capacity_) grow();
  memmove(items_ + index + 1, items_ + index, sizeof(void*) * size_t(count_ - index));
  items_[index] = element;
  ++count_;
}

void CSortedPtrArray::insert(void* element) {
  int at = compare_ ? find(element, -1, TRUE, FALSE) : count_;
  insertAt(at, element);
}

int CSortedPtrArray::insertUnique(void* element) {
  if (compare_ && find(element, -1, FALSE, FALSE) >= 0) return 0;
  insert(element);
  return 1;
}

void CSortedPtrArray::add(void* element) {
  if (count_ == capacity_) grow();
  items_[count_++] = element;
}

void CSortedPtrArray::removeAt(int index) {
  if (index < 0 || index >= count_) return;
  memmove(items_ + index, items_ + index + 1, sizeof(void*) * size_t(count_ - index - 1));
  --count_;
}

int CSortedPtrArray::indexOf(const void* element) const {
  for (int i = 0; i < count_; ++i)
    if (items_[i] == element) return i;
  return -1;
}

void CSortedPtrArray::reserve(int n) {
  if (n <= capacity_) return;
  void** p = static_cast<void**>(realloc(items_, sizeof(void*) * size_t(n)));
  if (!p) abort();
  items_ = p;
  capacity_ = n;
}

void CSortedPtrArray::clear() {
  compare_ = nullptr;
  count_ = 0;
  releaseStorage();  // forgetting it would leak it
}

void CSortedPtrArray::deleteAll() {
  if (owns_)
    for (int i = 0; i < count_; ++i) {
      delete static_cast<CObject*>(items_[i]);
      items_[i] = nullptr;
    }
  count_ = 0;
}

void CSortedPtrArray::releaseStorage() {
  free(items_);
  items_ = nullptr;
  capacity_ = 0;
}
