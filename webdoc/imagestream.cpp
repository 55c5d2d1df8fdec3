#include "webdoc/imagestream.h"

#include <cstring>

#include "internet/documentcache.h"

namespace {

Link linkOf(const char* url) {
  Link link;
  link.text = url;
  return link;
}

}  // namespace

ImageStream::ImageStream(const char* url, BOOL keepOnDisk) : loader_(new ImageLoader(linkOf(url))) {
  // The cache grants no disk slots, so a disk copy is never written.
  if (keepOnDisk && url && strlen(url) < 72) loader_->slot = documentCache.freeSlot();
}

ImageStream::~ImageStream() {
  if (loader_->useCount == 0 && !loader_->listed) delete loader_;
}

BOOL ImageStream::write(const BYTE* bytes, UINT count) {
  loader_->byteCount += count;
  return TRUE;
}

void ImageStream::end() { loader_->finishTiming(); }
