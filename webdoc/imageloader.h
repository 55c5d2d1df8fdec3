// The decoded picture of an image address, as the cache, the page's image
// elements and the view share it.
#pragma once

#include "webdoc/dibimage.h"

class ImageLoader : public DibImage {
 public:
  explicit ImageLoader(const Link& link) : DibImage(link) {}

  // The part of the picture already converted for the screen; the view's
  // drawing code keeps it.
  RECT converted{0, 0, 0, 0};
};
