/*
 * Appends at one position and reads from another within a single movable block, which is locked
 * only while bytes are copied.
 */
#include "shell/globalbuffer.h"

#include <cstring>

BOOL CGlobalBuffer::write(const void* data, size_t length) {
  if (length == 0) return TRUE;
  size_t end = writePos_ + length;
  // The sum wrapped around.
  if (end < writePos_) return FALSE;
  if (end > allocated_) {
    // Rounds up to whole steps: an end of 20000 gives 32768.
    size_t size = ((end + kGrowStep - 1) / kGrowStep) * kGrowStep;
    // Kept apart from mem_, so a failed growth loses nothing already stored.
    HGLOBAL grown = mem_ ? GlobalReAlloc(mem_, size, GMEM_MOVEABLE | GMEM_ZEROINIT)
                         : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    if (!grown) return FALSE;
    mem_ = grown;
    allocated_ = size;
  }
  auto* p = static_cast<unsigned char*>(GlobalLock(mem_));
  memcpy(p + writePos_, data, length);
  GlobalUnlock(mem_);
  writePos_ = end;
  if (writePos_ > dataSize_) dataSize_ = writePos_;
  return TRUE;
}

BOOL CGlobalBuffer::read(void* data, size_t& length) {
  size_t available = dataSize_ - readPos_;
  size_t n = length < available ? length : available;
  if (n) {
    auto* p = static_cast<unsigned char*>(GlobalLock(mem_));
    memcpy(data, p + readPos_, n);
    GlobalUnlock(mem_);
  }
  // length returns the count copied, which may be short.
  readPos_ += n;
  BOOL whole = n == length;
  length = n;
  return whole;
}

void CGlobalBuffer::free() {
  if (mem_) GlobalFree(mem_);
  mem_ = nullptr;
  allocated_ = dataSize_ = readPos_ = writePos_ = 0;
}
