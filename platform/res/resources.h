// Loading resources by instance: the program's own tables, or the tables of
// a resource-only library the program loaded (LoadLibraryA).
#pragma once

#include "platform/base/wintypes.h"

// Copies string id of the instance into buffer (cut to size - 1 characters,
// always terminated) and answers the characters copied; 0 when missing.
int LoadStringA(HINSTANCE instance, UINT id, LPSTR buffer, int size);
inline int LoadString(HINSTANCE i, UINT id, LPSTR b, int n) { return LoadStringA(i, id, b, n); }

// A copy of a bitmap resource (a packed DIB) in movable global memory, for
// callers that need the DIB itself; null when missing. Free with GlobalFree.
HGLOBAL platformLoadBitmapResource(HINSTANCE instance, LPCSTR name);

// The packed DIB of a bitmap resource as LoadBitmapA reads it, or null. It
// stays valid while the instance does.
const void* platformFindBitmapDib(HINSTANCE instance, LPCSTR name, size_t* size);

// The table of a loaded resource library, or null when it is none or
// exports none.
struct ResModuleTable;
const ResModuleTable* platformModuleTable(HINSTANCE instance);
