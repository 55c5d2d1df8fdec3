// The words of a text checked with the spelling engine: the misspelled
// words with their offsets, the incremental recheck after an edit, the
// engine's suggestions, and the corrections that change the text. The
// spelling page shows it; it knows nothing of windows.
#pragma once

#include <vector>

#include "platform/mfc/cstring.h"

class CSpellCheck {
 public:
  // A word of this many characters or more is not checked.
  static constexpr int kLongWord = 30;

  struct Entry {
    CString word;
    int offset;
  };

  // The text as last checked, the subject's share of it (the subject, one
  // blank, the message), and the misspelled words in text order.
  const CString& text() const { return text_; }
  int subjectLength() const { return subjectLength_; }
  const std::vector<Entry>& entries() const { return entries_; }
  BOOL failed() const { return failed_; }

  // Checks every word of the text. An over-long word is reported once
  // (its first 30 characters and the size message); the engine's failure
  // shows message 1307 and stops the check. FALSE after a failure.
  BOOL checkAll(const CString& text, int subjectLength);
  // The text changed: checks again only the words the edit touched; the
  // misspelled words after them keep their entries, moved.
  // Nothing is checked while letters are typed at the end. Over-long words
  // met here are passed over silently. FALSE after a failure.
  BOOL recheck(const CString& text, int subjectLength);
  // The words starting from start to end (positions in the text) are
  // checked again; entries at or after start are dropped first.
  BOOL checkRange(int start, int end, BOOL report);

  // The engine's suggestions for entry index, each with the texts the
  // engine puts around it. FALSE when the engine failed (message 1307
  // shown).
  BOOL suggestionsFor(int index, std::vector<CString>& out);
  // Replaces entry index by the suggestion in the text and checks it again.
  void correct(int index, const CString& suggestion);
  // Replaces every entry with the same word; answers the row to select
  // afterwards (-1 none).
  int correctAll(int index, const CString& suggestion);
  // Adds entry index's word to the personal dictionary; its entries go. A
  // failure reports the engine's code and changes nothing.
  BOOL addWord(int index);

  void clear();

  // Words are separated by blanks, tabs, CR and LF; the punctuation at a
  // word's ends is not part of the word (an entry is the word alone).
  static BOOL isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

 private:
  // 1 misspelled, 0 correct, -1 the engine failed (reported).
  int checkWord(const CString& word);
  void checkWords(int start, int end, BOOL report);

  CString text_;
  int subjectLength_ = 0;
  std::vector<Entry> entries_;
  BOOL failed_ = FALSE;
  BOOL longReported_ = FALSE;
};
