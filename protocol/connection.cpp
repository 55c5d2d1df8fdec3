#include "protocol/connection.h"

#include <atomic>

#include "protocol/flat.h"

namespace {
std::atomic<PostedFlatPoster> poster{nullptr};
}

CPostedFlat::~CPostedFlat() { delete flat_; }

void CPostedFlat::deliver() {
  if (connection_ && flat_) connection_->onFlat(flat_);
}

void setPostedFlatPoster(PostedFlatPoster p) { poster = p; }

BOOL postFlatToMainFrame(CPostedFlat* holder) {
  PostedFlatPoster p = poster.load();
  return p ? p(holder) : FALSE;
}
