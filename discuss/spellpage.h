// The Spelling tab of the compose windows: the misspelled words of the
// message (and of the subject in a new-subject window), the engine's
// suggestions, Correct, Correct All and Add. It rechecks what the user
// changes while it is shown.
#pragma once

#include <vector>

#include "discuss/spellcheck.h"
#include "platform/mfc/ctrl.h"
#include "shell/poly.h"

class CComposeWnd;

class SpellDlg : public CPolyChild {
 public:
  SpellDlg() = default;
  ~SpellDlg() override;

  void setComposeOwner(CComposeWnd* owner) { compose_ = owner; }
  // The owner's message or subject edit changed.
  void onTextChanged();

  BOOL OnInitDialog() override;
  void activate() override;
  void deactivate() override;

  afx_msg void OnSelectMisspelled();
  afx_msg void onSelectSuggestion();
  afx_msg void OnSuggestionDoubleClick();
  afx_msg void OnCorrect();
  afx_msg void OnCorrectAll();
  afx_msg void OnAdd();

  const CSpellCheck& check() const { return check_; }
  BOOL isActive() const { return active_; }

 protected:
  DECLARE_MESSAGE_MAP()

 private:
  // The subject (when the owner has one), one blank, the message.
  CString getCheckText(int& subjectLength);
  void setCheckText(const CString& text, int subjectLength);
  void checkAll(BOOL selectFirst);
  void fillMisspelled();
  void selectFirstIfIdle();
  void selectRow(int row);
  BOOL focusInEdits() const;
  void selectInEdit(int offset, int length);

  CComposeWnd* compose_ = nullptr;
  CListBox suggestions_;
  CListBox misspelled_;
  CSpellCheck check_;
  BOOL noSuggestions_ = FALSE;
  BOOL active_ = FALSE;
  BOOL quiet_ = FALSE;
  CString chosen_;
  int selected_ = -1;
};
