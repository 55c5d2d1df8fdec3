/*
 * Keeps the visited links in a vector with a current index that is -1 while there are none, and
 * mirrors each addition in the combo box when one is set.
 */
#include "webdoc/navigationhistory.h"

#include "platform/mfc/ctrl.h"

NavigationHistory navigationHistory;

void NavigationHistory::add(const Link& link) {
  // With five entries and index 2 current, entries 4 and 3 go, and the combo loses its top row for
  // each.
  while ((int)entries_.size() > current_ + 1) {
    entries_.pop_back();
    if (combo && combo->GetCount() > 0) combo->DeleteString(0);
  }
  entries_.push_back(link);
  current_ = (int)entries_.size() - 1;
  if (combo) {
    combo->InsertString(0, link.text);
    // A thirty-first row pushes out the bottom one, at index 30.
    if (combo->GetCount() > comboLimit) combo->DeleteString(comboLimit);
    combo->SetCurSel(0);
  }
}

void NavigationHistory::selectInCombo() {
  if (combo) combo->SetCurSel(combo->GetCount() - current_ - 1);
}

BOOL NavigationHistory::back() {
  if (current_ <= 0) return FALSE;
  --current_;
  selectInCombo();
  return TRUE;
}

BOOL NavigationHistory::forward() {
  if (current_ < 0 || current_ + 1 >= (int)entries_.size()) return FALSE;
  ++current_;
  selectInCombo();
  return TRUE;
}

BOOL NavigationHistory::current(Link& out) const {
  if (current_ < 0) return FALSE;
  out = entries_[(size_t)current_];
  return TRUE;
}
