// The pages shown in the Web pane, oldest first, so that Previous and Next
// can walk them. One history serves every pane; the History dialog's combo
// box (when the dialog exists) shows the 30 latest addresses, newest on top.
#pragma once

#include <vector>

#include "internet/link.h"

class CComboBox;

class NavigationHistory {
 public:
  static constexpr int comboLimit = 30;

  // Drops the entries after the current one, appends a copy, makes it current.
  void add(const Link& link);
  BOOL back();
  BOOL forward();
  BOOL current(Link& out) const;

  int count() const { return (int)entries_.size(); }
  int index() const { return current_; }
  const Link& at(int i) const { return entries_[(size_t)i]; }

  // The History dialog's combo box while the dialog exists, else null.
  CComboBox* combo = nullptr;

 private:
  void selectInCombo();

  std::vector<Link> entries_;
  int current_ = -1;
};

extern NavigationHistory navigationHistory;
