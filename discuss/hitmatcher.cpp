/*
 * Turns a search query into the list of places in a text where its words occur. The constructor
 * keeps the query and loads the operator words; parseQuery then splits the query, collects the
 * hits and orders them, and nextMatch hands them out one at a time. Each parseQuery call drops the
 * earlier matches and rewinds the cursor, so one matcher can serve many texts, one after the
 * other.
 */
#include "discuss/hitmatcher.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/base/text1252.h"
#include "platform/res/stringtable.h"
#include "shell/collator.h"

namespace {

// The query language's operator words, by their string ids; the first four
// are the proximity operators, which may be followed by a distance.
const ResString kOperatorStrings[] = {
    {57623, "before"}, {57628, "<"}, {57620, "near"}, {57625, "@"}, {57621, "and"}, {57627, "&"},
    {57622, "or"},     {57626, "|"}, {57624, "not"},  {57629, "!"}, {57630, "("},   {57631, ")"},
};
const int kOperatorCount = 12;
const int kProximityCount = 4;

std::once_flag operatorsLoaded;
// Kept in the order of kOperatorStrings, because parseQuery knows a proximity operator by its
// index being below kProximityCount.
CString operatorWords[kOperatorCount];

void loadOperators() {
  std::call_once(operatorsLoaded, [] {
    platformAddStrings(kOperatorStrings);
    for (int i = 0; i < kOperatorCount; ++i) operatorWords[i].LoadString(kOperatorStrings[i].id);
  });
}

// Maps byte for byte, so an offset found in the uppercase copy also holds in the original text.
CString upperCopy(LPCSTR text, int length) {
  CString up(text, length);
  for (int i = 0; i < length; ++i) up.SetAt(i, char(charUpper1252(BYTE(up[i]))));
  return up;
}

}  // namespace

// The collator is held by reference and must outlive the matcher; a null query counts as empty and
// matches nothing.
CHitMatcher::CHitMatcher(const Collator& collator, LPCSTR query) : collator_(collator), query_(query ? query : "") {
  loadOperators();
}

BOOL CHitMatcher::isNameChar(BYTE c) const {
  return (collator_.charClass(c) & (Collator::kUpper | Collator::kLower | Collator::kDigit)) != 0;
}

int CHitMatcher::findWord(const CString& word, const CString& upperText, int start, int& length) const {
  std::string_view w(LPCSTR(word), size_t(word.GetLength()));
  bool wildcard = !w.empty() && w.back() == '*';
  if (wildcard) w.remove_suffix(1);
  // "*" alone would match everywhere: it matches nothing.
  if (w.empty()) return -1;
  std::string_view t(LPCSTR(upperText), size_t(upperText.GetLength()));
  size_t from = size_t(start);
  while (from < t.size()) {
    size_t p = t.find(w, from);
    if (p == std::string_view::npos) return -1;
    // inside a longer word: not a match there
    if (p > 0 && isNameChar(BYTE(t[p - 1]))) {
      // For CAT in "CONCAT CAT" the hit at 3 is refused, the search resumes at 4 and returns 7.
      from = p + 1;
      continue;
    }
    size_t n = w.size();
    if (wildcard)
      while (p + n < t.size() && isNameChar(BYTE(t[p + n]))) ++n;
    length = int(n);
    return int(p);
  }
  return -1;
}

void CHitMatcher::parseQuery(LPCSTR text) {
  cursor_ = -1;
  matches_.clear();
  int textLength = text ? int(strlen(text)) : 0;
  // The cut keeps offsets and lengths within the unsigned short fields of Match.
  if (textLength > kMaxText) textLength = kMaxText;
  text_ = CString(text ? text : "", textLength);
  CString t = upperCopy(text_, textLength);
  CString q = upperCopy(query_, query_.GetLength());

  std::vector<Match> found;
  int at = 0;  // q is read from here on
  const int qLength = q.GetLength();
  const char* qs = LPCSTR(q);
  while (at < qLength) {
    if (qs[at] == ' ') {
      ++at;
      continue;
    }
    bool taken = false;
    for (int i = kOperatorCount - 1; i >= 0 && !taken; --i) {
      const CString& op = operatorWords[i];
      int n = op.GetLength();
      if (n == 0 || collator_.compareNames(qs + at, op, DWORD(n)) != 0) continue;
      // A longer operator must end at a space or the query's end, so "orange" is not read as "or";
      // a one-character operator may touch the next word, as in "(cat".
      if (at + n < qLength && qs[at + n] != ' ' && n != 1) continue;
      taken = true;
      at += n;
      if (i < kProximityCount) {
        int p = at;
        while (p < qLength && qs[p] == ' ') ++p;
        int run = p;
        while (run < qLength && qs[run] != ' ') ++run;
        bool digits = run > p;
        for (int k = p; k < run && digits; ++k) digits = (collator_.charClass(BYTE(qs[k])) & Collator::kDigit) != 0;
        // The distance is skipped only if all digits: "near 5 dog" drops the 5, "near 5th" still
        // searches for "5th".
        if (digits) at = run;
      }
    }
    if (taken) continue;
    int end = at;
    while (end < qLength && qs[end] != ' ') ++end;
    // Brackets closing right after a word are not part of it: "cat)" searches for "cat", and
    // reading goes on past the bracket.
    int wordEnd = end;
    while (wordEnd > at && qs[wordEnd - 1] == ')') --wordEnd;
    CString word(qs + at, wordEnd - at);
    at = end;
    int length = 0;
    for (int p = findWord(word, t, 0, length); p >= 0; p = findWord(word, t, p + 1, length))
      found.push_back(Match{(unsigned short)p, (unsigned short)length});
  }
  // In offset order, one match per offset: the longest there.
  std::stable_sort(found.begin(), found.end(), [](const Match& a, const Match& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length > b.length;
  });
  // Relies on the sort, which puts the longest first at each offset; matches that overlap from
  // different offsets both stay.
  for (const Match& m : found)
    if (matches_.empty() || matches_.back().offset != m.offset) matches_.push_back(m);
}

BOOL CHitMatcher::nextMatch(CString& text, int& gap) {
  if (matches_.empty() || cursor_ >= int(matches_.size()) - 1) return FALSE;
  // Matches at 4 and 10, both 3 long, give gaps 4 and 3; on FALSE text and gap are left untouched.
  int prevEnd = cursor_ >= 0 ? matches_[cursor_].offset + matches_[cursor_].length : 0;
  ++cursor_;
  const Match& m = matches_[cursor_];
  text = CString(LPCSTR(text_) + m.offset, m.length);
  gap = int(m.offset) - prevEnd;
  return TRUE;
}
