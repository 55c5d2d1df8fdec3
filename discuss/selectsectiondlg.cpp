/*
 * Runs a dialog that gathers sections picked from the session's outline. The tree is a section map
 * created over a placeholder control; its double click and the Add button both end in
 * addLastClicked, which appends to chosen_ and to the list box. These two must keep the same
 * order, because removeSelected uses the list box index on the vector. When the session closes or
 * the window is destroyed, the tree first forgets the dialog, so that it can no longer call back.
 */
#include "discuss/selectsectiondlg.h"

#include <mutex>

#include "items/sectionitem.h"
#include "platform/ui/dialog.h"

namespace {

// The list box goes without LBS_SORT on purpose of its index: row n has to be chosen_[n].
const DLGITEMTABLE kSelectSectionItems[] = {
    {"Static", "", kIdSectionTreeSpot, 7, 7, 130, 120, SS_LEFT | WS_BORDER, 0, nullptr},
    {"Button", "&Add >>", kIdSectionAdd, 143, 40, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Remove", kIdSectionRemove, 143, 58, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", kIdSectionChosen, 199, 7, 110, 120,
     LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "OK", IDOK, 143, 133, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 199, 133, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", kIdSectionHelp, 259, 133, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kSelectSectionTemplate = {int(kSelectSectionTemplateId), nullptr,
                                         WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 316,
                                         154, "Select Section", nullptr, 8, "MS Sans Serif", kSelectSectionItems,
                                         int(sizeof kSelectSectionItems / sizeof kSelectSectionItems[0])};
std::once_flag templateAdded;

void addToList(HWND box, const CString& text) {
  ::SendMessageA(box, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LPCSTR(text)));
}

}  // namespace

// --- the tree --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSectionPickList, CSectionMapList)
  ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

void CSectionPickList::OnLButtonDown(UINT flags, CPoint point) {
  // The base handler comes first because it moves the current row. A click on an expand mark
  // leaves that row unchanged, and a row that is no section leaves lastClicked_ as it was.
  CSectionMapList::OnLButtonDown(flags, point);
  CItem* row = getCurrentNode();
  if (row && row->getKind() == kKindSection) lastClicked_.assignPtr(row);
}

// The line is not needed, as the clicks have already set lastClicked_. dialog_ is null once
// forgetDialog has run.
void CSectionPickList::openLine(int, int, int) {
  if (dialog_) dialog_->addLastClicked();
}

// --- the dialog ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CSelectSectionDlg, CSessionDlgBase)
  ON_BN_CLICKED(kIdSectionAdd, OnAdd)
  ON_BN_CLICKED(kIdSectionRemove, OnRemove)
  ON_LBN_SELCHANGE(kIdSectionChosen, OnChosenChanged)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CSelectSectionDlg::CSelectSectionDlg(CWnd* parent, CClientSession* session, const std::vector<SearchSection>& sections)
    : CSessionDlgBase(kSelectSectionTemplateId, parent, session), chosen_(sections) {
  // The template has to be registered before the dialog is created from it; once serves every
  // later dialog.
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kSelectSectionTemplate, 1); });
}

CSelectSectionDlg::~CSelectSectionDlg() {
  if (tree_ && tree_->m_hWnd) tree_->DestroyWindow();
}

BOOL CSelectSectionDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  CWnd* spot = GetDlgItem(kIdSectionTreeSpot);
  if (spot && sessionOpen()) {
    CRect area;
    spot->GetWindowRect(&area);
    ScreenToClient(&area);
    area.DeflateRect(1, 1);
    tree_ = std::make_unique<CSectionPickList>(session_, this);
    // If the window cannot be made, tree_ goes back to null, the placeholder stays visible and the
    // other methods do without a tree.
    if (!tree_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_BORDER | WS_TABSTOP, area, this,
                       kIdSectionTree))
      tree_.reset();
  }
  // The tree stands in its place: the placeholder takes no clicks.
  if (spot) {
    spot->EnableWindow(FALSE);
    if (tree_) spot->ShowWindow(SW_HIDE);
  }
  // Nothing is selected yet; OnChosenChanged enables the button.
  if (CWnd* remove = GetDlgItem(kIdSectionRemove)) remove->EnableWindow(FALSE);
  if (HWND list = ::GetDlgItem(m_hWnd, kIdSectionChosen))
    for (const SearchSection& s : chosen_) addToList(list, s.name);
  return TRUE;
}

void CSelectSectionDlg::addLastClicked() {
  CItem* item = tree_ ? tree_->lastClicked() : nullptr;
  // Reached by the keys instead: the current row.
  if (!item && tree_) item = tree_->getCurrentNode();
  if (!item || item->getKind() != kKindSection) return;
  // Sections are compared by id, so a second Add has no effect: with 7 and 9 chosen, adding 9
  // changes nothing, while 12 gives 7, 9, 12.
  for (const SearchSection& s : chosen_)
    if (s.id == item->getId()) return;
  SearchSection s;
  s.id = item->getId();
  s.name = static_cast<CSectionItem*>(item)->name;
  s.posted = item->getPostedTime();
  chosen_.push_back(s);
  if (HWND list = ::GetDlgItem(m_hWnd, kIdSectionChosen)) addToList(list, s.name);
}

// LB_GETCURSEL gives LB_ERR, which is negative, when no row is selected.
void CSelectSectionDlg::OnChosenChanged() {
  HWND list = ::GetDlgItem(m_hWnd, kIdSectionChosen);
  const BOOL selected = list && ::SendMessageA(list, LB_GETCURSEL, 0, 0) >= 0;
  if (CWnd* remove = GetDlgItem(kIdSectionRemove)) remove->EnableWindow(selected);
}

// One index serves both lists: with A, B, C and row 1 selected, both are left with A, C.
void CSelectSectionDlg::removeSelected() {
  HWND list = ::GetDlgItem(m_hWnd, kIdSectionChosen);
  const int at = list ? int(::SendMessageA(list, LB_GETCURSEL, 0, 0)) : -1;
  if (at < 0 || at >= int(chosen_.size())) return;
  ::SendMessageA(list, LB_DELETESTRING, WPARAM(at), 0);
  chosen_.erase(chosen_.begin() + at);
  // The deleted row was the selected one, so no selection remains for Remove to act on.
  if (CWnd* remove = GetDlgItem(kIdSectionRemove)) remove->EnableWindow(FALSE);
}

void CSelectSectionDlg::onSessionClosing() {
  // The tree's rows belong to the session that goes.
  if (tree_) {
    // The dialog pointer goes first, then the rows and the source.
    tree_->forgetDialog();
    tree_->detachSession();
  }
}

// Only the tree's window is destroyed here; the object stays until the dialog object itself goes.
void CSelectSectionDlg::OnDestroy() {
  if (tree_) {
    tree_->forgetDialog();
    if (tree_->m_hWnd) tree_->DestroyWindow();
  }
  CSessionDlgBase::OnDestroy();
}
