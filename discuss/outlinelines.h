// The rows an outline window has laid out on screen, top to bottom. The
// array owns its line objects.
#pragma once

#include "items/outlineline.h"
#include "platform/mfc/collections.h"

class COutlineLines {
 public:
  COutlineLines() = default;
  ~COutlineLines() { deleteAll(); }
  COutlineLines(const COutlineLines&) = delete;
  COutlineLines& operator=(const COutlineLines&) = delete;

  int count() const { return int(lines_.GetSize()); }
  BOOL isEmpty() const { return lines_.GetSize() == 0; }
  COutlineLine* at(int i) const {
    return i >= 0 && i < count() ? static_cast<COutlineLine*>(lines_.GetAt(i)) : nullptr;
  }
  COutlineLine* first() const { return at(0); }
  COutlineLine* last() const { return at(count() - 1); }

  void append(COutlineLine* line) { lines_.Add(line); }
  void insertFirst(COutlineLine* line) { lines_.InsertAt(0, line); }
  // Puts line at i (0 to count()), the lines from i on moving down by its
  // height; those that then start at or below bottom are deleted, and a
  // focus line index follows its line (-3 when the line went).
  void insertAt(int i, COutlineLine* line, int bottom, int& focusLine);
  // Puts line at i; the old object is deleted unless it is the same one.
  void replace(int i, COutlineLine* line);

  void deleteAll();
  // Deletes the lines after index i (all of them for i below 0).
  void truncateAfter(int i);
  // Moves every line down by d and deletes those whose top falls below the
  // window; a focus line among them becomes -3 (below the last line).
  void scrollDown(int d, int& focusLine, int clientHeight);
  // Moves every line up by d and deletes the leading lines that leave the
  // window; the focus index follows, -2 when its row went above.
  void scrollUp(int d, int& focusLine);

 private:
  CObArray lines_;
};
