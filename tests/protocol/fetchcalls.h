// What a file fetch told its caller: how often, the result and the path.
#pragma once

#include <string>

#include "platform/base/wintypes.h"

namespace tmtest {

struct FetchCalls {
  int count = 0;
  BYTE result = 0;
  std::string path;
  // The fetch's callback, with the FetchCalls as its argument.
  static void back(BYTE result, LPCSTR path, void* arg) {
    auto* self = static_cast<FetchCalls*>(arg);
    ++self->count;
    self->result = result;
    self->path = path ? path : "";
  }
};

}  // namespace tmtest
