// Finds the words of a full-text search query in a text, so that the places
// a hit matched can be highlighted. The query's operator words are skipped,
// every other word is searched for (a trailing "*" makes it a prefix), and
// the matches come back in text order, the longest where two start at one
// place.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"

class Collator;

class CHitMatcher {
 public:
  // Offsets are 16-bit: a text is matched over its first 65535 characters.
  static constexpr int kMaxText = 0xFFFF;

  CHitMatcher(const Collator& collator, LPCSTR query);

  void parseQuery(LPCSTR text);
  // The next match and its distance from the end of the previous one (from
  // offset 0 for the first; negative when matches overlap).
  BOOL nextMatch(CString& text, int& gap);

 private:
  struct Match {
    unsigned short offset;
    unsigned short length;
  };
  // -1 when w does not occur at or after start; length of the match out.
  int findWord(const CString& word, const CString& upperText, int start, int& length) const;
  BOOL isNameChar(BYTE c) const;

  const Collator& collator_;
  CString query_;
  CString text_;  // the text as given, for the matched characters
  int cursor_ = -1;
  std::vector<Match> matches_;  // sorted by offset, one per offset
};
