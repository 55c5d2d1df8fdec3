/*
 * Holds global-memory blocks by format in a reference-counted source and lets a data object read
 * them or the clipboard in the same way. The source owns its blocks and frees them when they are
 * replaced, emptied or destroyed with it; GetGlobalData hands out copies, which can outlive it. An
 * attached source takes precedence over the clipboard.
 */
#include "platform/ole/oledata.h"

#include <cstring>

namespace {

HGLOBAL copyOf(HGLOBAL h) {
  if (!h) return nullptr;
  size_t n = GlobalSize(h);
  HGLOBAL copy = GlobalAlloc(GMEM_MOVEABLE, n);
  if (!copy) return nullptr;
  const void* from = GlobalLock(h);
  void* to = GlobalLock(copy);
  if (n) memcpy(to, from, n);
  GlobalUnlock(copy);
  GlobalUnlock(h);
  return copy;
}

}  // namespace

COleDataSource::COleDataSource() = default;

COleDataSource::~COleDataSource() { Empty(); }

void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL data) {
  for (Item& i : items_)
    if (i.format == format) {
      // The same handle may be given again; freeing it then would leave the item with a dead
      // block.
      if (i.data != data) GlobalFree(i.data);
      i.data = data;
      return;
    }
  items_.push_back(Item{format, data});
  order_.push_back(format);
}

void COleDataSource::Empty() {
  for (Item& i : items_) GlobalFree(i.data);
  items_.clear();
  order_.clear();
}

DWORD COleDataSource::InternalAddRef() { return ++refs_; }

DWORD COleDataSource::InternalRelease() {
  // The count is kept in a local because refs_ is gone after the delete.
  DWORD left = --refs_;
  if (left == 0) delete this;
  return left;
}

BOOL COleDataSource::hasFormat(CLIPFORMAT format) const { return dataOf(format) != nullptr; }

HGLOBAL COleDataSource::dataOf(CLIPFORMAT format) const {
  for (const Item& i : items_)
    if (i.format == format) return i.data;
  return nullptr;
}

COleDataObject::~COleDataObject() { Release(); }

void COleDataObject::Attach(COleDataSource* source, BOOL autoRelease) {
  Release();
  source_ = source;
  autoRelease_ = autoRelease;
  if (source_ && autoRelease_) source_->InternalAddRef();
}

COleDataSource* COleDataObject::Detach() {
  // The caller takes over the reference the object held.
  COleDataSource* s = source_;
  // Clearing source_ without InternalRelease leaves the count as it was and stops the destructor
  // from dropping it.
  source_ = nullptr;
  clipboard_ = FALSE;
  return s;
}

void COleDataObject::Release() {
  if (source_ && autoRelease_) source_->InternalRelease();
  source_ = nullptr;
  clipboard_ = FALSE;
}

BOOL COleDataObject::AttachClipboard() {
  Release();
  clipboard_ = TRUE;
  return TRUE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const {
  if (source_) return source_->hasFormat(format);
  if (clipboard_) return IsClipboardFormatAvailable(format);
  return FALSE;
}

HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const {
  if (source_) return copyOf(source_->dataOf(format));
  if (!clipboard_ || !OpenClipboard(nullptr)) return nullptr;
  // The clipboard's handle is not ours to keep, so the block is copied before the clipboard
  // closes.
  HGLOBAL copy = copyOf(GetClipboardData(format));
  CloseClipboard();
  return copy;
}
