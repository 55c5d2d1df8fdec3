// The block store a page's lines and elements are cut from. A page holds
// hundreds of thousands of small elements; one heap block each would cost
// more in block overhead than the elements themselves, so they are placed
// side by side in large blocks that go away with the page.
#pragma once

#include <cstddef>
#include <new>
#include <utility>

class ElementArena {
 public:
  ElementArena() = default;
  ElementArena(const ElementArena&) = delete;
  ElementArena& operator=(const ElementArena&) = delete;
  // Frees the blocks; what was placed in them must be destroyed already.
  ~ElementArena();

  // Room for size bytes, aligned for any element; never null.
  void* allocate(size_t size);

  // Builds a T in the store and marks it so that deleting it only runs its
  // destructor. T is a DocElement.
  template <typename T, typename... Args>
  T* make(Args&&... args) {
    T* object = new (allocate(sizeof(T))) T(std::forward<Args>(args)...);
    object->placeInArena();
    return object;
  }

  // Gives back the end of the latest allocation when it needed less than it
  // asked for; any other memory is left as it is.
  void shrinkLast(void* memory, size_t size);
  // Gives back the latest allocation whole; any other memory is left.
  void giveBack(void* memory) {
    if (memory == latest_ && latest_) next_ = latest_;
  }

  // Bytes taken from the heap for blocks.
  size_t reserved() const { return reserved_; }

  // Where the store stands; rewind gives back everything placed since.
  struct Mark {
    void* last = nullptr;
    void* below = nullptr;
    char* next = nullptr;
    char* end = nullptr;
    size_t nextBlockSize = 0;
    size_t reserved = 0;
  };
  Mark mark() const;
  // What was placed after the mark must be destroyed already.
  void rewind(const Mark& mark);

  static constexpr size_t alignment = alignof(void*);

 private:
  struct Block {
    Block* previous;
  };

  // A block this large takes a small page whole; larger pages grow to it.
  static constexpr size_t firstBlockSize = 2048;
  static constexpr size_t largestBlockSize = 4096;

  Block* last_ = nullptr;
  char* next_ = nullptr;
  char* latest_ = nullptr;
  char* end_ = nullptr;
  size_t nextBlockSize_ = firstBlockSize;
  size_t reserved_ = 0;
};
