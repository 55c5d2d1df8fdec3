// The class library's collections: growable arrays, doubly linked lists
// walked by POSITION, and hash maps whose positions stay valid while the
// entry they name is removed during a walk.
#pragma once

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/mfc/cstring.h"
#include "platform/mfc/object.h"

// Keeps values in three kinds of container built as templates, with thin named classes at the end
// of each group fixing the element types. Arrays wrap a vector and are reached by index; lists and
// maps own heap nodes and hand out their addresses as opaque POSITION values, a null one meaning
// the walk is over. A walk takes a start position and passes it by reference to a "next" call,
// which returns an entry and moves the position on. Maps chain entries per bucket, using HashKey
// to pick the chain and KeysEqual to confirm the key.
struct __POSITION {};
typedef __POSITION* POSITION;
// Distinct from null, so a map can say "not begun yet" without searching for its first entry;
// GetNextAssoc turns it into a real one.
#define BEFORE_START_POSITION ((POSITION)-1L)

// --- arrays ------------------------------------------------------------------
template <class T, class Arg = const T&>
class CArrayT : public CObject {
 public:
  int GetSize() const { return int(v_.size()); }
  int GetCount() const { return int(v_.size()); }
  int GetUpperBound() const { return int(v_.size()) - 1; }
  BOOL IsEmpty() const { return v_.empty(); }
  // A negative size counts as 0, and a growBy of 0 or less keeps the earlier growth step. Added
  // elements are value-initialized, so pointers start null and numbers 0.
  void SetSize(int size, int growBy = -1) {
    if (growBy > 0) growBy_ = growBy;
    v_.resize(size > 0 ? size_t(size) : 0, T());
  }
  void FreeExtra() { v_.shrink_to_fit(); }
  void RemoveAll() { v_.clear(); }
  T GetAt(int i) const { return v_[size_t(i)]; }
  void SetAt(int i, Arg value) { v_[size_t(i)] = value; }
  T& ElementAt(int i) { return v_[size_t(i)]; }
  const T& ElementAt(int i) const { return v_[size_t(i)]; }
  T& operator[](int i) { return v_[size_t(i)]; }
  const T& operator[](int i) const { return v_[size_t(i)]; }
  T* GetData() { return v_.data(); }
  const T* GetData() const { return v_.data(); }
  // Writing past the end fills the gap with T(): on an array of 2, index 5 makes the size 6 and
  // leaves 2 to 4 at their defaults.
  void SetAtGrow(int i, Arg value) {
    if (size_t(i) >= v_.size()) grow(size_t(i) + 1);
    v_[size_t(i)] = value;
  }
  int Add(Arg value) {
    grow(v_.size() + 1);
    v_.back() = value;
    return int(v_.size()) - 1;
  }
  int Append(const CArrayT& other) {
    int first = GetSize();
    v_.insert(v_.end(), other.v_.begin(), other.v_.end());
    return first;
  }
  void Copy(const CArrayT& other) { v_ = other.v_; }
  void InsertAt(int i, Arg value, int count = 1) {
    if (count <= 0) return;
    // At or past the end nothing has to move, so the array is extended instead. With 3 elements,
    // inserting 2 at index 5 gives size 7: 3 and 4 hold T(), 5 and 6 hold the value.
    if (size_t(i) >= v_.size()) {
      grow(size_t(i) + size_t(count));
      for (int k = 0; k < count; ++k) v_[size_t(i + k)] = value;
      return;
    }
    T copy = value;  // value may live in this array
    v_.insert(v_.begin() + i, size_t(count), copy);
  }
  void RemoveAt(int i, int count = 1) {
    if (count <= 0 || i < 0 || size_t(i) >= v_.size()) return;
    // A count running past the end is cut short: removing 10 from index 3 of 5 elements erases 3
    // and 4.
    size_t end = std::min(v_.size(), size_t(i) + size_t(count));
    v_.erase(v_.begin() + i, v_.begin() + long(end));
  }

 private:
  // Sets the size to n, reserving in steps of growBy_ when one is set, so that repeated Add calls
  // reallocate less often. With capacity 10 and a step of 16, asking for 11 reserves 26.
  void grow(size_t n) {
    if (n > v_.capacity() && growBy_ > 0) v_.reserve(std::max(n, v_.capacity() + size_t(growBy_)));
    v_.resize(n, T());
  }
  std::vector<T> v_;
  int growBy_ = 0;
};

class CPtrArray : public CArrayT<void*, void*> {};
class CObArray : public CArrayT<CObject*, CObject*> {};
class CByteArray : public CArrayT<BYTE, BYTE> {};
class CWordArray : public CArrayT<WORD, WORD> {};
class CDWordArray : public CArrayT<DWORD, DWORD> {};
class CUIntArray : public CArrayT<UINT, UINT> {};
class CStringArray : public CArrayT<CString, LPCSTR> {};

// --- lists -------------------------------------------------------------------
template <class T, class Arg = const T&>
class CListT : public CObject {
  struct Node {
    Node* next;
    Node* prev;
    T data;
  };
  // A list position is simply the node's address, so it stays good while other nodes come and go
  // and dies with its own node.
  static Node* N(POSITION p) { return reinterpret_cast<Node*>(p); }
  static POSITION P(Node* n) { return reinterpret_cast<POSITION>(n); }

 public:
  explicit CListT(int blockSize = 10) {}
  ~CListT() override { RemoveAll(); }
  int GetCount() const { return count_; }
  int GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  // The list must not be empty: the head pointer is followed without a test, as in GetTail,
  // RemoveHead and RemoveTail.
  T& GetHead() { return head_->data; }
  const T& GetHead() const { return head_->data; }
  T& GetTail() { return tail_->data; }
  const T& GetTail() const { return tail_->data; }
  POSITION GetHeadPosition() const { return P(head_); }
  POSITION GetTailPosition() const { return P(tail_); }
  // Moves pos on before returning, so a caller that saved the old position may remove that node
  // and continue the walk. pos must not be null.
  T& GetNext(POSITION& pos) {
    Node* n = N(pos);
    pos = P(n->next);
    return n->data;
  }
  const T& GetNext(POSITION& pos) const {
    Node* n = N(pos);
    pos = P(n->next);
    return n->data;
  }
  T& GetPrev(POSITION& pos) {
    Node* n = N(pos);
    pos = P(n->prev);
    return n->data;
  }
  T& GetAt(POSITION pos) { return N(pos)->data; }
  const T& GetAt(POSITION pos) const { return N(pos)->data; }
  void SetAt(POSITION pos, Arg value) { N(pos)->data = value; }
  POSITION AddHead(Arg value) { return InsertBefore(P(head_), value); }
  POSITION AddTail(Arg value) { return InsertAfter(P(tail_), value); }
  void AddTail(const CListT* other) {
    for (Node* n = other->head_; n; n = n->next) AddTail(n->data);
  }
  // A null position means the head, which lets AddHead pass head_ even when the list is empty.
  POSITION InsertBefore(POSITION pos, Arg value) {
    Node* at = N(pos);
    Node* n = new Node{at, at ? at->prev : nullptr, value};
    if (!at) {  // empty list, or before nothing: at the head
      n->next = head_;
      n->prev = nullptr;
      if (head_) head_->prev = n;
      head_ = n;
      if (!tail_) tail_ = n;
    } else {
      if (at->prev) at->prev->next = n;
      else head_ = n;
      at->prev = n;
    }
    ++count_;
    return P(n);
  }
  // Mirror of InsertBefore: a null position means the tail, so AddTail works on an empty list,
  // where the new node becomes both head and tail.
  POSITION InsertAfter(POSITION pos, Arg value) {
    Node* at = N(pos);
    Node* n = new Node{nullptr, at, value};
    if (!at) {  // at the tail
      n->prev = tail_;
      if (tail_) tail_->next = n;
      tail_ = n;
      if (!head_) head_ = n;
    } else {
      n->next = at->next;
      if (at->next) at->next->prev = n;
      else tail_ = n;
      at->next = n;
    }
    ++count_;
    return P(n);
  }
  T RemoveHead() {
    // Copied out first, because RemoveAt deletes the node that holds it.
    T v = head_->data;
    RemoveAt(P(head_));
    return v;
  }
  T RemoveTail() {
    T v = tail_->data;
    RemoveAt(P(tail_));
    return v;
  }
  void RemoveAt(POSITION pos) {
    Node* n = N(pos);
    // A missing neighbour means the node is at an end, so head_ or tail_ takes over the link;
    // removing the sole node sets both to null.
    if (n->prev) n->prev->next = n->next;
    else head_ = n->next;
    if (n->next) n->next->prev = n->prev;
    else tail_ = n->prev;
    delete n;
    --count_;
  }
  void RemoveAll() {
    while (head_) {
      Node* n = head_;
      head_ = n->next;
      delete n;
    }
    tail_ = nullptr;
    count_ = 0;
  }
  // The search starts behind "after", so passing the last hit back in finds the next duplicate
  // rather than the same node.
  POSITION Find(Arg value, POSITION after = nullptr) const {
    for (Node* n = after ? N(after)->next : head_; n; n = n->next)
      if (n->data == value) return P(n);
    return nullptr;
  }
  // Walks from the head, so the cost grows with the index; a negative index or one past the end
  // gives null.
  POSITION FindIndex(int index) const {
    if (index < 0) return nullptr;
    Node* n = head_;
    while (n && index-- > 0) n = n->next;
    return P(n);
  }

 private:
  Node* head_ = nullptr;
  Node* tail_ = nullptr;
  int count_ = 0;
};

class CPtrList : public CListT<void*, void*> {
 public:
  using CListT::CListT;
};
// Holds bare pointers: removing nodes or destroying the list does not delete the objects they
// point to.
class CObList : public CListT<CObject*, CObject*> {
 public:
  using CListT::CListT;
};
class CStringList : public CListT<CString, LPCSTR> {
 public:
  using CListT::CListT;
};

// --- maps --------------------------------------------------------------------
inline UINT HashKey(const void* key) { return UINT(uintptr_t(key) >> 4); }
inline UINT HashKey(WORD key) { return key; }
inline UINT HashKey(DWORD key) { return key; }
// Hashes the text, not the address, as h * 33 + byte: "ab" gives 97 * 33 + 98 = 3299. A null key
// hashes to 0 like an empty string.
inline UINT HashKey(LPCSTR key) {
  UINT h = 0;
  while (key && *key) h = (h << 5) + h + (unsigned char)*key++;
  return h;
}
inline bool KeysEqual(const void* a, const void* b) { return a == b; }
inline bool KeysEqual(WORD a, WORD b) { return a == b; }
inline bool KeysEqual(DWORD a, DWORD b) { return a == b; }
inline bool KeysEqual(const CString& a, LPCSTR b) { return a.Compare(b) == 0; }

template <class K, class KArg, class V, class VArg = const V&>
class CMapT : public CObject {
  struct Assoc {
    Assoc* next;
    // Remembered so that a walk can go on to the following bucket without hashing the key again.
    UINT bucket;
    K key;
    V value;
  };

 public:
  explicit CMapT(int blockSize = 10) {}
  ~CMapT() override { RemoveAll(); }
  void InitHashTable(UINT size, BOOL = TRUE) {
    // Works on an empty map alone, since resizing would lose the chains and make each stored
    // bucket number wrong.
    if (count_ == 0 && size > 0) buckets_.assign(size, nullptr);
  }
  UINT GetHashTableSize() const { return UINT(buckets_.size()); }
  int GetCount() const { return count_; }
  int GetSize() const { return count_; }
  BOOL IsEmpty() const { return count_ == 0; }
  // On a miss, value is left as the caller set it.
  BOOL Lookup(KArg key, V& value) const {
    Assoc* a = find(key);
    if (!a) return FALSE;
    value = a->value;
    return TRUE;
  }
  // Inserts a missing key with a value of V(), so even reading through it can add an entry; use
  // Lookup to test for a key. The reference stays valid until that entry is removed, as entries do
  // not move.
  V& operator[](KArg key) {
    if (Assoc* a = find(key)) return a->value;
    // The table is made on first insertion and does not grow with the count. With 17 buckets the
    // hash 3299 lands in bucket 1.
    if (buckets_.empty()) buckets_.assign(17, nullptr);
    UINT b = HashKey(key) % UINT(buckets_.size());
    Assoc* a = new Assoc{buckets_[b], b, K(key), V()};
    buckets_[b] = a;
    ++count_;
    return a->value;
  }
  void SetAt(KArg key, VArg value) { (*this)[key] = value; }
  BOOL RemoveKey(KArg key) {
    if (buckets_.empty()) return FALSE;
    UINT b = HashKey(key) % UINT(buckets_.size());
    // p points at the link leading to the entry, so unlinking the first in a chain and a later one
    // is the same assignment.
    for (Assoc** p = &buckets_[b]; *p; p = &(*p)->next)
      if (KeysEqual((*p)->key, key)) {
        Assoc* dead = *p;
        *p = dead->next;
        delete dead;
        --count_;
        return TRUE;
      }
    return FALSE;
  }
  void RemoveAll() {
    // head is a reference to the bucket slot, so each slot ends up null and the table keeps its
    // size for reuse.
    for (Assoc*& head : buckets_)
      while (head) {
        Assoc* n = head->next;
        delete head;
        head = n;
      }
    count_ = 0;
  }
  POSITION GetStartPosition() const { return count_ ? BEFORE_START_POSITION : nullptr; }
  // The position names the next entry, so the entry just returned may be
  // removed before the walk goes on.
  void GetNextAssoc(POSITION& pos, K& key, V& value) const {
    // pos must not be null. It already names the entry to return, so removing that one ahead of
    // this call, rather than the one returned before, leaves pos dangling.
    Assoc* a = pos == BEFORE_START_POSITION ? firstFrom(0) : reinterpret_cast<Assoc*>(pos);
    key = a->key;
    value = a->value;
    // At the end of a chain, goes on to the next bucket in use; when none is left the position
    // becomes null and ends the walk.
    Assoc* next = a->next ? a->next : firstFrom(a->bucket + 1);
    pos = reinterpret_cast<POSITION>(next);
  }

 private:
  Assoc* find(KArg key) const {
    if (buckets_.empty()) return nullptr;
    for (Assoc* a = buckets_[HashKey(key) % UINT(buckets_.size())]; a; a = a->next)
      if (KeysEqual(a->key, key)) return a;
    return nullptr;
  }
  Assoc* firstFrom(UINT bucket) const {
    for (UINT b = bucket; b < buckets_.size(); ++b)
      if (buckets_[b]) return buckets_[b];
    return nullptr;
  }
  std::vector<Assoc*> buckets_;
  int count_ = 0;
};

class CMapPtrToPtr : public CMapT<void*, void*, void*, void*> {
 public:
  using CMapT::CMapT;
};
class CMapPtrToWord : public CMapT<void*, void*, WORD, WORD> {
 public:
  using CMapT::CMapT;
};
class CMapWordToPtr : public CMapT<WORD, WORD, void*, void*> {
 public:
  using CMapT::CMapT;
};
class CMapStringToPtr : public CMapT<CString, LPCSTR, void*, void*> {
 public:
  using CMapT::CMapT;
};
// The map owns its entries, not the objects: RemoveKey and RemoveAll leave those to the caller.
class CMapStringToOb : public CMapT<CString, LPCSTR, CObject*, CObject*> {
 public:
  using CMapT::CMapT;
};
class CMapStringToString : public CMapT<CString, LPCSTR, CString, LPCSTR> {
 public:
  using CMapT::CMapT;
};
