/*
 * Keeps the tops of the laid-out rows in step: an insert or a scroll first shifts the lines, then
 * deletes those outside the window and corrects the caller's focus index. The lines have to be in
 * order of top, since the searches for what to delete stop at the first line that stays.
 */
#include "discuss/outlinelines.h"

#include <algorithm>

void COutlineLines::replace(int i, COutlineLine* line) {
  if (i < 0 || i >= count()) return;
  COutlineLine* old = at(i);
  // Putting a line in its own place must not delete it.
  if (old == line) return;
  lines_.SetAt(i, line);
  delete old;
}

void COutlineLines::deleteAll() { truncateAfter(-1); }

void COutlineLines::insertAt(int i, COutlineLine* line, int bottom, int& focusLine) {
  i = std::clamp(i, 0, count());
  lines_.InsertAt(i, line);
  if (focusLine >= i) ++focusLine;
  for (int n = i + 1; n < count(); ++n) at(n)->shift(line->height);
  // The new line at i stays even when it starts below bottom.
  int keep = count();
  while (keep > i + 1 && at(keep - 1)->top >= bottom) --keep;
  if (focusLine >= keep) focusLine = -3;
  truncateAfter(keep - 1);
}

void COutlineLines::truncateAfter(int i) {
  if (i < -1) i = -1;
  while (count() > i + 1) {
    COutlineLine* line = last();
    lines_.RemoveAt(count() - 1);
    delete line;
  }
}

void COutlineLines::scrollDown(int d, int& focusLine, int clientHeight) {
  for (int i = 0; i < count(); ++i) at(i)->shift(d);
  int keep = count();
  while (keep > 0 && at(keep - 1)->top >= clientHeight) --keep;
  if (focusLine >= keep) focusLine = -3;
  truncateAfter(keep - 1);
}

void COutlineLines::scrollUp(int d, int& focusLine) {
  for (int i = 0; i < count(); ++i) at(i)->shift(-d);
  int gone = 0;
  while (gone < count() && at(gone)->top + at(gone)->height <= 0) ++gone;
  for (int i = 0; i < gone; ++i) delete at(i);
  if (gone) lines_.RemoveAt(0, gone);
  if (focusLine >= 0) {
    focusLine -= gone;
    if (focusLine < -1) focusLine = -2;
  }
}
