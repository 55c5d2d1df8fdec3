#include "webdoc/elementarena.h"

#include <algorithm>

namespace {

size_t roundUp(size_t n, size_t to) { return (n + to - 1) / to * to; }

}  // namespace

ElementArena::~ElementArena() {
  while (last_) {
    Block* previous = last_->previous;
    ::operator delete(last_);
    last_ = previous;
  }
}

void* ElementArena::allocate(size_t size) {
  size = roundUp(std::max<size_t>(size, 1), alignment);
  if ((size_t)(end_ - next_) < size) {
    const size_t header = roundUp(sizeof(Block), alignment);
    // A request too large for a whole block gets a block of its own; the
    // current block stays open for the small ones that follow.
    if (last_ != nullptr && size > nextBlockSize_ / 4) {
      auto* own = static_cast<Block*>(::operator new(header + size));
      reserved_ += header + size;
      own->previous = last_->previous;
      last_->previous = own;
      return reinterpret_cast<char*>(own) + header;
    }
    size_t blockSize = std::max(nextBlockSize_, header + size);
    auto* block = static_cast<Block*>(::operator new(blockSize));
    reserved_ += blockSize;
    block->previous = last_;
    last_ = block;
    next_ = reinterpret_cast<char*>(block) + header;
    end_ = reinterpret_cast<char*>(block) + blockSize;
    nextBlockSize_ = std::min(nextBlockSize_ * 2, largestBlockSize);
  }
  latest_ = next_;
  next_ += size;
  return latest_;
}

void ElementArena::shrinkLast(void* memory, size_t size) {
  if (memory != latest_) return;
  char* end = latest_ + roundUp(std::max<size_t>(size, 1), alignment);
  if (end < next_) next_ = end;
}

ElementArena::Mark ElementArena::mark() const {
  Mark m;
  m.last = last_;
  m.below = last_ ? last_->previous : nullptr;
  m.next = next_;
  m.end = end_;
  m.nextBlockSize = nextBlockSize_;
  m.reserved = reserved_;
  return m;
}

void ElementArena::rewind(const Mark& m) {
  auto* kept = static_cast<Block*>(m.last);
  // Blocks made since lie above the marked one; a large request's own
  // block lies right below the block that was current when it came.
  while (last_ && last_ != kept) {
    Block* previous = last_->previous;
    ::operator delete(last_);
    last_ = previous;
  }
  if (kept) {
    while (kept->previous != m.below) {
      Block* own = kept->previous;
      kept->previous = own->previous;
      ::operator delete(own);
    }
  }
  next_ = m.next;
  end_ = m.end;
  latest_ = nullptr;
  nextBlockSize_ = m.nextBlockSize;
  reserved_ = m.reserved;
}
