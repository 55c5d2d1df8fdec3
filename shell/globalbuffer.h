// A byte buffer in movable global memory, grown in 16 KB steps.
#pragma once

#include "platform/base/kernel.h"
#include "platform/mfc/object.h"

class CGlobalBuffer : public CObject {
 public:
  static constexpr size_t kGrowStep = 0x4000;

  explicit CGlobalBuffer(DWORD tag = 0) : tag_(tag) {}
  ~CGlobalBuffer() override { free(); }

  // FALSE (and nothing stored) when the memory could not grow.
  BOOL write(const void* data, size_t length);
  // Copies what is there up to length; TRUE when the whole length was.
  BOOL read(void* data, size_t& length);
  void setReadPos(size_t position) { readPos_ = position < dataSize_ ? position : dataSize_; }
  void free();
  HGLOBAL handle() const { return mem_; }
  size_t dataSize() const { return dataSize_; }
  size_t allocatedSize() const { return allocated_; }
  DWORD tag() const { return tag_; }

 private:
  HGLOBAL mem_ = nullptr;
  size_t allocated_ = 0;
  size_t dataSize_ = 0;
  size_t readPos_ = 0;
  size_t writePos_ = 0;
  DWORD tag_;
};
