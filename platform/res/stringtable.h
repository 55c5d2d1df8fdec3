// The string table: texts by id. Each part of the program adds its own
// table at start-up; CString::LoadString and the message boxes read it.
#pragma once

#include <cstddef>

#include "platform/base/wintypes.h"

struct ResString {
  UINT id;
  const char* text;
};

// Adds a table (kept by reference: it must live as long as the program). A
// later table does not replace an id already present.
void platformAddStrings(const ResString* table, size_t count);
// The text of an id, or NULL.
LPCSTR platformFindString(UINT id);

template <size_t N>
void platformAddStrings(const ResString (&table)[N]) {
  platformAddStrings(table, N);
}
