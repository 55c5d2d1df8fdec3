/*
 * Looks up strings and bitmaps by resource id. For a loaded module, the search goes through the
 * table its exported entry function returns; for strings, any other handle means the program's own
 * table. The module is asked again on each lookup, as no table is kept here.
 */
#include "platform/res/resources.h"

#include <cstring>

#include "platform/base/kernel.h"
#include "platform/base/module.h"
#include "platform/res/moduleres.h"
#include "platform/res/stringtable.h"

const ResModuleTable* platformModuleTable(HINSTANCE instance) {
  if (!platformIsModule(instance)) return nullptr;
  auto entry = reinterpret_cast<ResModuleEntry>(GetProcAddress(instance, kResModuleEntry));
  return entry ? entry() : nullptr;
}

// A bitmap of a resource library; declared for picture.cpp's provider.
const void* moduleBitmap(HINSTANCE instance, UINT id, size_t* size) {
  const ResModuleTable* t = platformModuleTable(instance);
  if (!t || !t->bitmaps) return nullptr;
  // Entries without data are passed over, so a later one with the same id can still match; a miss
  // leaves *size untouched.
  for (size_t i = 0; i < t->bitmapCount; ++i)
    if (t->bitmaps[i].id == id && t->bitmaps[i].dib && t->bitmaps[i].size) {
      *size = t->bitmaps[i].size;
      return t->bitmaps[i].dib;
    }
  return nullptr;
}

static LPCSTR findString(HINSTANCE instance, UINT id) {
  if (!platformIsModule(instance)) return platformFindString(id);
  // A module lacking the string gives null, with no fallback to the program's table.
  const ResModuleTable* t = platformModuleTable(instance);
  if (!t || !t->strings) return nullptr;
  for (size_t i = 0; i < t->stringCount; ++i)
    if (t->strings[i].id == id) return t->strings[i].text;
  return nullptr;
}

int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size) {
  if (!buffer || size <= 0) return 0;
  buffer[0] = '\0';
  LPCSTR text = findString(instance, id);
  if (!text) return 0;
  // One byte is kept for the terminator: with size 4, "Hello" gives n = 3 and "Hel".
  size_t n = strnlen(text, size_t(size) - 1);
  memcpy(buffer, text, n);
  buffer[n] = '\0';
  return int(n);
}

HGLOBAL platformLoadBitmapResource(HINSTANCE instance, LPCSTR name) {
  size_t size = 0;
  const void* dib = platformFindBitmapDib(instance, name, &size);
  if (!dib) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  void* p = h ? GlobalLock(h) : nullptr;
  // A failed lock must still free the block, since the caller gets no handle.
  if (!p) {
    if (h) GlobalFree(h);
    return nullptr;
  }
  memcpy(p, dib, size);
  GlobalUnlock(h);
  return h;
}
