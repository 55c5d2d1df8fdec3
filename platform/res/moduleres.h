// What a resource-only library carries: its strings and its bitmaps as
// packed DIBs. It exports one function, named by kResModuleEntry, that
// answers its table; the table lives as long as the library is loaded.
#pragma once

#include <cstddef>

#include "platform/res/stringtable.h"

struct ResModuleBitmap {
  UINT id;
  const void* dib;
  size_t size;
};

struct ResModuleTable {
  const ResString* strings;
  size_t stringCount;
  const ResModuleBitmap* bitmaps;
  size_t bitmapCount;
};

typedef const ResModuleTable* (*ResModuleEntry)();
#define kResModuleEntry "tmResourceTable"
