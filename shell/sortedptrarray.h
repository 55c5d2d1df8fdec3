// The program's growable array of pointers; with a compare callback it is
// kept in order and searched by halving from a start hint.
#pragma once

#include "platform/mfc/object.h"

// Negative, 0 or positive when element sorts before, equal to or after key.
typedef int (*PtrCompare)(const void* element, const void* key);

class CSortedPtrArray {
 public:
  explicit CSortedPtrArray(BOOL ownsElements = FALSE, PtrCompare compare = nullptr)
      : compare_(compare), owns_(ownsElements) {}
  virtual ~CSortedPtrArray();
  CSortedPtrArray(const CSortedPtrArray&) = delete;
  CSortedPtrArray& operator=(const CSortedPtrArray&) = delete;

  void setCompare(PtrCompare compare) { compare_ = compare; }
  // A match; else with insertion the index to insert at, with floor the
  // last element before the key (-1 when none); else -1.
  int find(const void* key, int start = -1, BOOL insertion = FALSE, BOOL floor = FALSE) const;
  void insert(void* element);
  int insertUnique(void* element);
  void insertAt(int index, void* element);
  void add(void* element);
  void removeAt(int index);
  int indexOf(const void* element) const;
  void reserve(int n);
  int getCount() const { return count_; }
  int getCapacity() const { return capacity_; }
  void* operator[](int index) const { return items_[index]; }
  void* getAt(int index) const { return items_[index]; }
  void setAt(int index, void* element) { items_[index] = element; }
  void clear();
  // Deletes the elements when the array owns them (as CObjects); count 0.
  void deleteAll();
  void releaseStorage();

 private:
  void grow();
  PtrCompare compare_;
  int count_ = 0;
  int capacity_ = 0;
  void** items_ = nullptr;
  BOOL owns_;
};
