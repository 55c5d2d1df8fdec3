/*
 * Connects the compose window's edits with a CSpellCheck and shows its result in two list boxes.
 * Text flows in through getCheckText, which joins subject and message, and corrections flow back
 * through setCheckText, which splits them at the subject's length. A row of the misspelled list
 * serves as the index into the checker's entries, so the list is refilled whenever the entries
 * change. Selecting a row fetches suggestions, selecting a suggestion fills chosen_, and only then
 * can a correction run.
 */
#include "discuss/spellpage.h"

#include "discuss/waitcursor.h"
#include "discuss/composeresources.h"
#include "discuss/composewnd.h"
#include "discuss/spellsession.h"

namespace {
// Shown as an ordinary row; noSuggestions_ keeps it from being taken as a replacement.
const char kNoSuggestions[] = "< none >";
}

BEGIN_MESSAGE_MAP(SpellDlg, CPolyChild)
  ON_LBN_SELCHANGE(kIdMisspelled, OnSelectMisspelled)
  ON_LBN_SELCHANGE(kIdSuggestions, onSelectSuggestion)
  ON_LBN_DBLCLK(kIdSuggestions, OnSuggestionDoubleClick)
  ON_BN_CLICKED(kIdCorrect, OnCorrect)
  ON_BN_CLICKED(kIdCorrectAll, OnCorrectAll)
  ON_BN_CLICKED(kIdAddWord, OnAdd)
END_MESSAGE_MAP()

SpellDlg::~SpellDlg() {
  // Words added on this page are written out when it goes, not at each Add.
  if (spellingReady) savePersonalDictionary();
}

BOOL SpellDlg::OnInitDialog() {
  // The list boxes must be attached before checkAll fills them.
  suggestions_.SubclassDlgItem(kIdSuggestions, this);
  misspelled_.SubclassDlgItem(kIdMisspelled, this);
  CPolyChild::OnInitDialog();
  for (UINT id : {kIdCorrect, kIdCorrectAll, kIdAddWord})
    if (CWnd* b = GetDlgItem(id)) b->EnableWindow(FALSE);
  if (spellingReady) {
    active_ = TRUE;
    checkAll(TRUE);
  }
  // FALSE tells the dialog manager not to set the focus itself.
  return FALSE;
}

void SpellDlg::activate() {
  // Before the window exists there are no lists to fill; OnInitDialog then does the first check.
  if (!spellingReady || !m_hWnd) return;
  active_ = TRUE;
  checkAll(TRUE);
}

// Changes made while inactive are ignored by onTextChanged; activate catches up with a full check.
void SpellDlg::deactivate() { active_ = FALSE; }

CString SpellDlg::getCheckText(int& subjectLength) {
  CString message;
  if (compose_) compose_->messageEdit().GetWindowText(message);
  CEdit* subject = compose_ ? compose_->spellExtraEdit() : nullptr;
  if (!subject || !subject->m_hWnd) {
    subjectLength = 0;
    return message;
  }
  CString s;
  subject->GetWindowText(s);
  subjectLength = s.GetLength();
  // With subject "Hi" and message "teh end" this gives "Hi teh end" and a subject length of 2, so
  // the message starts at 3.
  return s + " " + message;
}

void SpellDlg::setCheckText(const CString& text, int subjectLength) {
  if (!compose_) return;
  // SetWindowText makes an edit report a change. While quiet_ is set onTextChanged ignores it,
  // otherwise a new subject would be checked together with the old message.
  quiet_ = TRUE;
  CEdit* subject = compose_->spellExtraEdit();
  if (subject && subject->m_hWnd) {
    subject->SetWindowText(text.Left(subjectLength));
    // The 1 skips the joining blank, which belongs to neither edit.
    compose_->messageEdit().SetWindowText(text.Mid(subjectLength + 1));
  } else {
    compose_->messageEdit().SetWindowText(text);
  }
  quiet_ = FALSE;
}

void SpellDlg::fillMisspelled() {
  misspelled_.ResetContent();
  // Repeated words get a row each. The list box must keep this order, or a row would no longer
  // name its entry.
  for (const auto& e : check_.entries()) misspelled_.AddString(e.word);
}

void SpellDlg::checkAll(BOOL selectFirst) {
  CComposeWaitCursor wait;
  suggestions_.ResetContent();
  int subjectLength = 0;
  const CString text = getCheckText(subjectLength);
  check_.checkAll(text, subjectLength);
  fillMisspelled();
  if (selectFirst) selectFirstIfIdle();
}

BOOL SpellDlg::focusInEdits() const {
  if (!compose_) return FALSE;
  HWND focus = ::GetFocus();
  CEdit* subject = compose_->spellExtraEdit();
  return focus && (focus == compose_->messageEdit().m_hWnd || (subject && focus == subject->m_hWnd));
}

void SpellDlg::selectFirstIfIdle() {
  // Selecting a row also selects the word in an edit, and the next key typed there would replace
  // it.
  if (focusInEdits()) return;
  if (!check_.entries().empty()) selectRow(0);
}

void SpellDlg::selectRow(int row) {
  misspelled_.SetCurSel(row);
  // SetCurSel sends no selection notification, so the handler is called directly.
  OnSelectMisspelled();
}

void SpellDlg::onTextChanged() {
  if (!active_ || quiet_ || !spellingReady) return;
  int subjectLength = 0;
  const CString text = getCheckText(subjectLength);
  const size_t before = check_.entries().size();
  // A copy is needed, since text() refers to the member that recheck replaces.
  const CString old = check_.text();
  CComposeWaitCursor wait;
  check_.recheck(text, subjectLength);
  if (check_.text() == old && check_.entries().size() == before) return;  // nothing was checked
  suggestions_.ResetContent();
  fillMisspelled();
  selectFirstIfIdle();
}

void SpellDlg::OnSelectMisspelled() {
  CComposeWaitCursor wait;
  noSuggestions_ = FALSE;
  suggestions_.ResetContent();
  // Correct and Correct All wait for a suggestion to be chosen; Add needs only the misspelled
  // word.
  if (CWnd* b = GetDlgItem(kIdCorrect)) b->EnableWindow(FALSE);
  if (CWnd* b = GetDlgItem(kIdCorrectAll)) b->EnableWindow(FALSE);
  if (CWnd* b = GetDlgItem(kIdAddWord)) b->EnableWindow(TRUE);
  const int row = misspelled_.GetCurSel();
  if (row < 0 || row >= int(check_.entries().size())) return;
  std::vector<CString> list;
  if (!check_.suggestionsFor(row, list)) return;
  for (const CString& s : list) suggestions_.AddString(s);
  selected_ = row;
  if (list.empty()) {
    suggestions_.AddString(kNoSuggestions);
    noSuggestions_ = TRUE;
  }
  const auto& e = check_.entries()[size_t(row)];
  selectInEdit(e.offset, e.word.GetLength());
}

void SpellDlg::selectInEdit(int offset, int length) {
  if (!compose_ || focusInEdits()) return;
  CEdit& message = compose_->messageEdit();
  CEdit* subject = compose_->spellExtraEdit();
  CEdit* target = &message;
  if (subject && subject->m_hWnd) {
    // With a subject of 5 characters the blank is at 5 and the message starts at 6, so offset 8
    // becomes 2 in the message. The other edit loses its selection, leaving one word marked.
    if (offset > check_.subjectLength()) {
      offset -= check_.subjectLength() + 1;
      subject->SetSel(-1, -1);
    } else {
      target = subject;
      message.SetSel(-1, -1);
    }
  }
  target->SetSel(offset, offset + length);
  target->SendMessage(EM_SCROLLCARET);
}

void SpellDlg::onSelectSuggestion() {
  if (noSuggestions_) return;
  const int row = suggestions_.GetCurSel();
  if (row < 0) return;
  if (CWnd* b = GetDlgItem(kIdCorrect)) b->EnableWindow(TRUE);
  if (CWnd* b = GetDlgItem(kIdCorrectAll)) b->EnableWindow(TRUE);
  if (CWnd* b = GetDlgItem(kIdAddWord)) b->EnableWindow(FALSE);
  suggestions_.GetText(row, chosen_);
}

void SpellDlg::OnSuggestionDoubleClick() {
  if (noSuggestions_) return;
  // Fills chosen_ from the clicked row before OnCorrect uses it.
  onSelectSuggestion();
  OnCorrect();
}

void SpellDlg::OnCorrect() {
  if (selected_ < 0 || selected_ >= int(check_.entries().size()) || chosen_.IsEmpty()) return;
  const int row = selected_;
  check_.correct(row, chosen_);
  // The checker has already corrected and rechecked its own text; the edits are brought level with
  // it here.
  setCheckText(check_.text(), check_.subjectLength());
  fillMisspelled();
  suggestions_.ResetContent();
  chosen_.Empty();
  if (CWnd* b = GetDlgItem(kIdCorrect)) b->EnableWindow(FALSE);
  if (CWnd* b = GetDlgItem(kIdCorrectAll)) b->EnableWindow(FALSE);
  const int n = int(check_.entries().size());
  // The row after the corrected one usually moves up into its place. After correcting row 2 of
  // three, two rows remain and row 1 is selected.
  if (n > 0) selectRow(row < n ? row : n - 1);
}

void SpellDlg::OnCorrectAll() {
  if (selected_ < 0 || selected_ >= int(check_.entries().size()) || chosen_.IsEmpty()) return;
  // Several rows may vanish at once, so the row to select comes from the checker instead of the
  // old index.
  const int next = check_.correctAll(selected_, chosen_);
  setCheckText(check_.text(), check_.subjectLength());
  fillMisspelled();
  suggestions_.ResetContent();
  chosen_.Empty();
  if (CWnd* b = GetDlgItem(kIdCorrect)) b->EnableWindow(FALSE);
  if (CWnd* b = GetDlgItem(kIdCorrectAll)) b->EnableWindow(FALSE);
  if (next >= 0) selectRow(next);
}

void SpellDlg::OnAdd() {
  CComposeWaitCursor wait;
  const int row = misspelled_.GetCurSel();
  // Takes the row from the list, so a word without suggestions can be added as well. The edits
  // need no update because the text stays the same.
  if (row < 0 || !check_.addWord(row)) return;
  fillMisspelled();
  suggestions_.ResetContent();
  if (CWnd* b = GetDlgItem(kIdAddWord)) b->EnableWindow(FALSE);
}
