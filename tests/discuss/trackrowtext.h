// What a row of the Track window (or of Go to Marked Item) shows: its label,
// then the text after it, as the row paints them.
#pragma once

#include <string>

#include "items/itemlink.h"

inline std::string trackRowText(const CTrackEntry* entry) {
  const std::string label = LPCSTR(entry->getSubject()), text = LPCSTR(entry->getText());
  return label.empty() || text.empty() ? label + text : label + " " + text;
}
