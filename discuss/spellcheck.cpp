/*
 * Splits a text into words, has the spelling engine judge them and keeps the misspelled ones with
 * their offsets in entries_. Engine calls go through the shared spellEngineBlock: a command is
 * written in, the call is made and the status is read from the same block before the next command
 * replaces it. checkAll starts afresh, while recheck compares the new text with text_ and gives
 * only the changed stretch to checkRange. Corrections build a new text and pass it through
 * checkAll, so the offsets match text_ again.
 */
#include "discuss/spellcheck.h"

#include <cstring>

#include "discuss/composeresources.h"
#include "discuss/spellsession.h"
#include "platform/spell/spellengine.h"
#include "shell/messagebox.h"

namespace {

// ASCII letters only. recheck uses this to tell an unfinished word at the end, so a digit or an
// accented letter typed there does start a check.
BOOL isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Letters and digits of the 1252 text; everything else (quotes, brackets,
// dashes, stops, the 1252 quotation marks) is punctuation when it stands at
// a word's ends.
BOOL isWordChar(char ch) {
  // Where char is signed, codes from 0x80 up are negative and would fail the range tests below.
  const unsigned char c = static_cast<unsigned char>(ch);
  if (c < 0x80) return (c >= '0' && c <= '9') || isLetter(ch);
  switch (c) {
    case 0x83: case 0x8A: case 0x8C: case 0x8E: case 0x9A: case 0x9C: case 0x9E: case 0x9F:
    case 0xAA: case 0xB5: case 0xBA:
      return TRUE;
    // The multiplication and division signs lie among the letters from 0xC0 up and have to be
    // taken out before the default case.
    case 0xD7: case 0xF7:
      return FALSE;
    default:
      return c >= 0xC0;
  }
}

// The 0 asks spellConvert for the direction opposite to the 1 that checkWord and addWord pass.
CString toText(const char* engineForm) {
  char out[kSpellWordBuffer];
  spellConvert(engineForm, int(strlen(engineForm)), out, 0, spellLanguageCode);
  return CString(out);
}

CString blockText(int at) {
  const char* p = reinterpret_cast<const char*>(spellEngineBlock + at);
  return CString(p);
}

void reportEngineFailure() { showMessageById(kStrSpellerFailed, kProductNameId, nullptr); }

}  // namespace

void CSpellCheck::clear() {
  // text_ stays, so a later recheck still compares with it; checkAll is what rebuilds the list
  // from nothing.
  entries_.clear();
  failed_ = FALSE;
}

int CSpellCheck::checkWord(const CString& word) {
  // Without a ready engine every word counts as correct, so the list stays empty and no message
  // appears.
  if (!spellingReady || !spellEngineBlock) return 0;
  char form[kSpellWordBuffer];
  spellConvert(word, word.GetLength(), form, 1, spellLanguageCode);
  spellPutLong(spellEngineBlock, SpellEngine::kCommand, SpellEngine::kVerify);
  spellEngineCall(form, spellEngineBlock);
  const DWORD status = spellGetLong(spellEngineBlock, SpellEngine::kStatus);
  if (status == SpellEngine::kFailed) {
    // failed_ is what ends the loop in checkWords, so one failure gives one message and not one
    // for each remaining word.
    failed_ = TRUE;
    reportEngineFailure();
    return -1;
  }
  return status == SpellEngine::kNotFound || status == SpellEngine::kNotFoundCapital ||
                 status == SpellEngine::kNotFoundOther
             ? 1
             : 0;
}

// Both bounds apply to where a word starts: one that begins at or before end is checked whole even
// if it runs past it. text_ must already hold the text the positions refer to.
void CSpellCheck::checkWords(int start, int end, BOOL report) {
  const int n = text_.GetLength();
  const char* s = text_;
  int i = start;
  // Entries stay in text order: new ones go before any kept after end.
  while (i < n && i <= end && !failed_) {
    while (i < n && isSeparator(s[i])) ++i;
    if (i >= n || i > end) break;
    int j = i;
    while (j < n && !isSeparator(s[j])) ++j;
    // The punctuation around a word is no part of it: the word alone is
    // checked, listed, corrected and added.
    int from = i, to = j;
    while (from < to && !isWordChar(s[from])) ++from;
    while (to > from && !isWordChar(s[to - 1])) --to;
    // For "(teh)," starting at 10, from becomes 11 and to 14, so "teh" is listed at offset 11. A
    // run of punctuation alone gives length 0 and is skipped; an apostrophe inside a word stays.
    const int length = to - from;
    if (length >= kLongWord) {
      if (report && !longReported_) {
        longReported_ = TRUE;
        CString message = CString(s + from, kLongWord) + "... exceeds size limit of spellchecker.";
        showMessageBox(message, 0, kProductNameId, nullptr);
      }
    } else if (length > 0) {
      CString word(s + from, length);
      if (checkWord(word) == 1) entries_.push_back(Entry{word, from});
    }
    // Goes on after the whole run, trimmed punctuation included, so the loop advances even when
    // nothing was checked.
    i = j;
  }
}

BOOL CSpellCheck::checkAll(const CString& text, int subjectLength) {
  text_ = text;
  subjectLength_ = subjectLength;
  entries_.clear();
  failed_ = FALSE;
  longReported_ = FALSE;
  checkWords(0, text_.GetLength(), TRUE);
  return !failed_;
}

BOOL CSpellCheck::checkRange(int start, int end, BOOL report) {
  failed_ = FALSE;
  // entries_ is in text order, so the first offset at or after start marks the cut. Entries beyond
  // end go too; a caller that wants them must save them first, as recheck does with tail.
  size_t keep = 0;
  while (keep < entries_.size() && entries_[keep].offset < start) ++keep;
  entries_.resize(keep);
  checkWords(start, end, report);
  return !failed_;
}

BOOL CSpellCheck::recheck(const CString& text, int subjectLength) {
  const CString old = text_;
  const int n = text.GetLength(), m = old.GetLength();
  // An empty text has no last character, and the index n - 1 used below would be negative.
  if (n == 0) {
    text_ = text;
    subjectLength_ = subjectLength;
    entries_.clear();
    return TRUE;
  }
  const char* a = text;
  const char* b = old;
  const int shorter = n < m ? n : m;
  // p counts the equal characters at the front and k those at the back; e is the last changed
  // position in the new text. From "teh cat sat" to "teh cart sat", p is 6, k is 5 and e is 12 - 1
  // - 5 = 6, the added r. The early return for letters at the end leaves text_ old, so the next
  // comparison still covers them.
  int p = 0;
  while (p < shorter && a[p] == b[p]) ++p;
  if (p == n && n == m) return TRUE;  // nothing changed
  int k = 0;
  while (k < shorter && a[n - 1 - k] == b[m - 1 - k]) ++k;
  int e = n - 1 - k;
  if (e < 0) e = 0;
  if (p == 0 && k == 0) return checkAll(text, subjectLength);
  // Letters typed at the end: the word is not finished yet.
  if (e == n - 1 && isLetter(a[e])) return TRUE;
  int start = p < n ? p : n - 1;
  while (start > 0 && !isSeparator(a[start - 1])) --start;
  // The words after the one the edit ends in are the old text's words,
  // only moved: their entries are kept, shifted, instead of being checked
  // again, so an edit costs the words it touched.
  const int delta = n - m;
  // In the example start goes back to 4 and end stops at the blank at 8. An entry for "sat" at 8
  // moves by delta 1 to 9, lies beyond end and is kept in tail, while "cart" is checked again.
  int end = n - 1;
  std::vector<Entry> tail;
  if (e < n - 1) {
    end = e + 1;
    while (end < n - 1 && !isSeparator(a[end])) ++end;
    for (const Entry& entry : entries_)
      if (entry.offset >= start && entry.offset + delta > end) tail.push_back(Entry{entry.word, entry.offset + delta});
  }
  // checkRange reads text_, so it is replaced first; tail was collected before because checkRange
  // drops those entries.
  text_ = text;
  subjectLength_ = subjectLength;
  if (!checkRange(start, end, FALSE)) return FALSE;
  entries_.insert(entries_.end(), tail.begin(), tail.end());
  return TRUE;
}

BOOL CSpellCheck::suggestionsFor(int index, std::vector<CString>& out) {
  out.clear();
  if (index < 0 || index >= int(entries_.size()) || !spellingReady) return TRUE;
  failed_ = FALSE;
  // The engine may last have verified another word, so this entry's word is sent again before
  // suggestions are asked for. checkWord has already shown the message if it fails.
  if (checkWord(entries_[size_t(index)].word) < 0) return FALSE;
  DWORD command = SpellEngine::kFirstSuggestions;
  // The engine answers 20 while more can be had; a bounded number of
  // rounds keeps a confused engine from holding the page.
  for (int round = 0; round < 64; ++round) {
    // The command is written anew in each round. An answer that is none of the three handled below
    // repeats the same command until the rounds run out.
    spellPutLong(spellEngineBlock, SpellEngine::kCommand, command);
    const int answer = spellEngineCall("", spellEngineBlock);
    if (answer == int(SpellEngine::kFailed) || spellGetLong(spellEngineBlock, SpellEngine::kStatus) == SpellEngine::kFailed) {
      reportEngineFailure();
      return FALSE;
    }
    const int count = short(spellGetShort(spellEngineBlock, SpellEngine::kSuggestCount));
    // The offsets are two bytes each and must end before the kOpenSize field; the texts must end
    // where the offsets begin. A count or offset read from the block is held to these limits, and
    // a negative count gives no suggestions.
    const int maxCount = (SpellEngine::kOpenSize - SpellEngine::kSuggestOffsets) / 2;
    const int room = SpellEngine::kSuggestOffsets - SpellEngine::kSuggestTexts;
    for (int i = 0; i < count && i < maxCount; ++i) {
      const int at = short(spellGetShort(spellEngineBlock, SpellEngine::kSuggestOffsets + 2 * i));
      if (at < 0 || at >= room) continue;
      // An unterminated text ends at the area's end.
      char word[kSpellWordBuffer];
      int len = 0;
      while (at + len < room && len < kSpellWordBuffer - 1 && spellEngineBlock[SpellEngine::kSuggestTexts + at + len])
        ++len;
      memcpy(word, spellEngineBlock + SpellEngine::kSuggestTexts + at, size_t(len));
      word[len] = 0;
      // The lead and trail texts are still in the engine's form, so the joined string is converted
      // as a whole.
      CString joined = blockText(SpellEngine::kLead1) + blockText(SpellEngine::kLead2) + word +
                       blockText(SpellEngine::kTrail1) + blockText(SpellEngine::kTrail2);
      out.push_back(toText(joined));
    }
    if (answer == SpellEngine::kMore)
      command = SpellEngine::kMoreSuggestions;
    else if (answer == SpellEngine::kStop || answer == SpellEngine::kNoMore)
      break;
  }
  return TRUE;
}

void CSpellCheck::correct(int index, const CString& suggestion) {
  if (index < 0 || index >= int(entries_.size())) return;
  // A copy, because the list it comes from is emptied before the recheck.
  const Entry entry = entries_[size_t(index)];
  CString text = text_.Left(entry.offset) + suggestion + text_.Mid(entry.offset + entry.word.GetLength());
  int subject = subjectLength_;
  // A word in the subject changes the subject's length: correcting "pln" to "plan" in a subject of
  // 7 characters makes it 8. Without this the page would split the text at the wrong place.
  if (entry.offset < subject) subject += suggestion.GetLength() - entry.word.GetLength();
  entries_.clear();
  // The full check also resets longReported_, so an over-long word is reported again after a
  // correction.
  checkAll(text, subject);
}

int CSpellCheck::correctAll(int index, const CString& suggestion) {
  if (index < 0 || index >= int(entries_.size())) return -1;
  const CString word = entries_[size_t(index)].word;
  CString text = text_;
  int subject = subjectLength_;
  // From the last to the first: the earlier offsets stay valid.
  for (size_t i = entries_.size(); i-- > 0;) {
    const Entry& e = entries_[i];
    if (e.word != word) continue;
    text = text.Left(e.offset) + suggestion + text.Mid(e.offset + word.GetLength());
    if (e.offset < subject) subject += suggestion.GetLength() - word.GetLength();
  }
  // The row to select afterwards: the next different word below, else the
  // nearest above, and how many rows with that word come before it.
  int target = -1;
  // Worked out before the list is rebuilt. With rows "wrld", "teh", "wrld" and index 1, target is
  // 2 and before is 1; after the check the second "wrld" is found at row 1 and returned.
  for (size_t i = size_t(index) + 1; i < entries_.size() && target < 0; ++i)
    if (entries_[i].word != word) target = int(i);
  for (int i = index - 1; i >= 0 && target < 0; --i)
    if (entries_[size_t(i)].word != word) target = i;
  CString targetWord;
  int before = 0;
  if (target >= 0) {
    targetWord = entries_[size_t(target)].word;
    for (int i = 0; i < target; ++i)
      if (entries_[size_t(i)].word == targetWord) ++before;
  }
  entries_.clear();
  checkAll(text, subject);
  if (target < 0) return -1;
  for (size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].word == targetWord && before-- == 0) return int(i);
  return -1;
}

BOOL CSpellCheck::addWord(int index) {
  if (index < 0 || index >= int(entries_.size()) || !spellingReady || !spellDictBlock) return FALSE;
  const CString word = entries_[size_t(index)].word;
  char form[kSpellWordBuffer];
  spellConvert(word, word.GetLength(), form, 1, spellLanguageCode);
  // Clears what the previous dictionary call left, so the error fields read afterwards belong to
  // this one.
  memset(spellDictBlock, 0, kSpellDictBlockSize);
  spellDictBlock[SpellDict::kCommand] = SpellDict::kAdd;
  spellPutText(spellDictBlock, SpellDict::kAddWord, SpellDict::kNameChars, form);
  spellDictBlock[SpellDict::kAddFixed] = 0;
  const int result = spellDictionaryCall(spellEngineBlock, spellDictBlock);
  if (result != 0 || spellGetLong(spellDictBlock, SpellDict::kErrorFlag) != 0) {
    reportPersonalDictionaryError(spellGetShort(spellDictBlock, SpellDict::kErrorCode));
    return FALSE;
  }
  // The text is unchanged, so dropping the entries with this word is enough and no offset has to
  // move.
  std::vector<Entry> kept;
  for (const Entry& e : entries_)
    if (e.word != word) kept.push_back(e);
  entries_.swap(kept);
  return TRUE;
}
