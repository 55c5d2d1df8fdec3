/*
 * Lists the user's marks in a modal dialog and jumps to the chosen one by borrowing the session's
 * Track list. The dialog's constructor notes the list's window, filter and grouping, OnInitDialog
 * puts a CMarkedItemsWnd in that place, and the destructor gives the old state back. While the
 * loan lasts, listGone and listReplaced reach the dialog through its list window, which is how the
 * earlier window learns of a change. showSectionById uses the same list class without a dialog or
 * a window, for its way of resolving a reference.
 */
#include "discuss/gotomark.h"

#include <mutex>

#include "discuss/waitcursor.h"
#include "items/fyiitem.h"
#include "items/markentry.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog.h"
#include "protocol/tracklist.h"
#include "shell/inifile.h"

namespace {

// The order matters: the index of a choice is the filter number that maskForFilter takes and that
// "mkfilter" stores. The null ends the list.
const char* const kMarkShowChoices[] = {"All marked items", "Marked Tesmarin items", "Marked Internet items",
                                        nullptr};
// The list of marks has no row here, since OnInitDialog creates it below the Show box.
const DLGITEMTABLE kGoToMarkItems[] = {
    {"Static", "&Show:", kIdMarkShowLabel, 7, 9, 24, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kIdMarkShow, 33, 7, 110, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kMarkShowChoices},
    {"Button", "&Go to", kIdMarkGoTo, 151, 6, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Close", kIdMarkClose, 205, 6, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kGoToMarkTemplate = {int(kGoToMarkTemplateId), nullptr,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT, 0, 0, 0, 262,
                                    160, "Go to Marked Item", nullptr, 8, "MS Sans Serif", kGoToMarkItems,
                                    int(sizeof kGoToMarkItems / sizeof kGoToMarkItems[0])};
std::once_flag templateAdded;

// Stands for "not read from the profile yet". It lies outside the valid choices 0 to 2, so it
// cannot be mistaken for one.
constexpr int kFilterUnread = -1;
int showFilter_ = kFilterUnread;

constexpr int kListAnchor = CResizableDialog::kStretchRight | CResizableDialog::kStretchDown | CResizableDialog::kRepaint;

CItem* nodeOrNull(CItem* link) { return isNode(link) ? link : nullptr; }

// A row counts as a web entry by its own mark or, for an FYI, by its web flag. The entry must not
// be null.
BOOL isWebEntry(CItemLink* entry) {
  auto* fyi = dynamic_cast<CFyiItem*>(entry);
  return entry->isWebMark() || (fyi && fyi->webFlag);
}

}  // namespace

// --- CMarkedItemsWnd ---------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CMarkedItemsWnd, CInBox)
  ON_WM_RBUTTONDOWN()
  ON_WM_RBUTTONUP()
END_MESSAGE_MAP()

CMarkedItemsWnd::CMarkedItemsWnd(CClientSession* session) { setSession(session); }

CMarkedItemsWnd::~CMarkedItemsWnd() = default;

// The base lets go of the list first, then the dialog passes the news on to the window the list
// was borrowed from.
void CMarkedItemsWnd::listGone() {
  CInBox::listGone();
  if (dialog_) dialog_->trackListGone();
}

void CMarkedItemsWnd::listReplaced() {
  CInBox::listReplaced();
  if (dialog_) dialog_->trackListReplaced();
}

void CMarkedItemsWnd::OnRButtonDown(UINT flags, CPoint point) { CHits::OnLButtonDown(flags, point); }

void CMarkedItemsWnd::showInContext(CItem* postbox, CItem* threadRoot, CItem* item, DWORD extra) {
  // A section with nothing posted has no thread to open: the band goes to
  // the section itself.
  if (!threadRoot && postbox && (!item || item->getKind() == kKindSection)) {
    openInDorvelWindow(nodeOrNull(postbox->getParent()));
    return;
  }
  CInBox::showInContext(postbox, threadRoot, item, extra);
}

// The position is ignored, because goTo takes the list's current row. A list made by
// showSectionById has no dialog, hence the test.
void CMarkedItemsWnd::openLine(int, int, int) {
  if (dialog_) dialog_->goTo();
}

// --- CGoToMarkDlg ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CGoToMarkDlg, CResizableDialog)
  ON_CBN_SELCHANGE(kIdMarkShow, OnShowChanged)
  ON_BN_CLICKED(kIdMarkGoTo, OnGoTo)
  ON_BN_CLICKED(kIdMarkClose, OnCloseButton)
END_MESSAGE_MAP()

int CGoToMarkDlg::showFilter() {
  if (showFilter_ == kFilterUnread) {
    // A stored value out of range falls back to 0, so "mkfilter" 7 shows all marked items.
    const int stored = CIniFile().getInt(nullptr, "mkfilter", 0);
    showFilter_ = stored >= 0 && stored <= 2 ? stored : 0;
  }
  return showFilter_;
}

void CGoToMarkDlg::forgetShowFilter() { showFilter_ = kFilterUnread; }

int CGoToMarkDlg::maskForFilter(int filter) {
  // Levels 2 and 3, level 2 only (the program's own marks), level 3 only
  // (web marks).
  static const int masks[] = {6, 2, 4};
  // Level 2 is bit 2 and level 3 is bit 4, so filter 0 gives 2 + 4 = 6. Any filter out of range
  // gives 6 as well.
  return filter >= 0 && filter <= 2 ? masks[filter] : 6;
}

CGoToMarkDlg::CGoToMarkDlg(CWnd* parent, CClientSession* session)
    : CResizableDialog(kGoToMarkTemplateId, parent), CSessionListener(session) {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kGoToMarkTemplate, 1); });
  if (CTrackList* track = session ? CTrackList::of(session) : nullptr) {
    savedWindow_ = track->window();
    savedMask_ = track->filterMask();
    savedNewOnly_ = track->filterNewOnly();
    savedGrouping_ = track->grouping();
  }
  // Called for its side effect: it fills showFilter_, which the other methods then read directly.
  showFilter();
}

CGoToMarkDlg::~CGoToMarkDlg() {
  if (list_) {
    if (list_->m_hWnd) list_->DestroyWindow();
    list_.reset();
  }
  // The Track list goes back to the window and filter it had.
  if (CTrackList* track = session_ ? CTrackList::find(session_) : nullptr) {
    track->setWindow(savedWindow_);
    // Pairs with the listGone that trackListGone passed on; a window that was not told of a loss
    // is not told of a replacement.
    if (savedWindow_ && savedListGone_) savedWindow_->listReplaced();
    if (savedWindow_) track->setFilter(savedMask_, savedNewOnly_, savedGrouping_);
  }
  // After forgetShowFilter there is no choice to store, and -1 must not reach the profile.
  if (showFilter_ != kFilterUnread) {
    CString value;
    value.Format("%d", showFilter_);
    CIniFile().writeString(nullptr, "mkfilter", value);
  }
}

// Passes the loss on once; the flag makes later calls do nothing and tells the destructor that a
// listReplaced is due.
void CGoToMarkDlg::trackListGone() {
  if (!savedWindow_ || savedListGone_) return;
  savedListGone_ = TRUE;
  savedWindow_->listGone();
}

void CGoToMarkDlg::trackListReplaced() {
  if (CTrackList* track = session_ ? CTrackList::find(session_) : nullptr)
    track->setFilter(maskForFilter(showFilter_), FALSE, CTrackList::kGroupBySection);
}

// The saved window is cleared first because list_->listGone() comes back through trackListGone,
// which then finds nothing to notify.
void CGoToMarkDlg::detach() {
  // The Track list goes with the session: there is nothing to restore.
  savedWindow_ = nullptr;
  if (list_) list_->listGone();
  CSessionListener::detach();
  if (m_hWnd && ::IsWindow(m_hWnd)) EndDialog(IDCANCEL);
}

BOOL CGoToMarkDlg::OnInitDialog() {
  CResizableDialog::OnInitDialog();
  CWnd* show = GetDlgItem(kIdMarkShow);
  if (show) show->SendMessage(CB_SETCURSEL, WPARAM(showFilter_), 0);
  CTrackList* track = session_ ? CTrackList::of(session_) : nullptr;
  if (!track) return TRUE;

  CRect area;
  GetClientRect(&area);
  // Pushes the list's border just outside the client area. A client area of 400 by 300 gives left
  // -1, right 402 and bottom 301; with the Show box ending at 32, the top becomes 38.
  area.InflateRect(1, 1);
  area.right += 1;
  if (show) {
    CRect box;
    show->GetWindowRect(&box);
    ScreenToClient(&box);
    area.top = box.bottom + 6;
  }
  list_ = std::make_unique<CMarkedItemsWnd>(session_);
  list_->setDialog(this);
  track->setWindow(list_.get());
  if (!list_->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, area, this, kIdMarkList)) {
    // The Track list must get its earlier window back before list_ is freed, or it would keep a
    // pointer to a deleted one. The dialog then stays open without a list, and goTo does nothing.
    track->setWindow(savedWindow_);
    list_.reset();
    return TRUE;
  }
  list_->attachTrackList();
  // Every mark of the chosen kind, read or not, by section.
  track->setFilter(maskForFilter(showFilter_), FALSE, CTrackList::kGroupBySection);
  addControl(kIdMarkList, kListAnchor);
  return TRUE;
}

void CGoToMarkDlg::OnShowChanged() {
  CWnd* show = GetDlgItem(kIdMarkShow);
  // CB_GETCURSEL gives -1 when nothing is selected. Choosing the current entry again does not
  // filter anew.
  const int chosen = show ? int(show->SendMessage(CB_GETCURSEL, 0, 0)) : -1;
  if (chosen < 0 || chosen > 2 || chosen == showFilter_) return;
  showFilter_ = chosen;
  if (CTrackList* track = session_ ? CTrackList::find(session_) : nullptr)
    track->setFilter(maskForFilter(showFilter_), FALSE, CTrackList::kGroupBySection);
}

void CGoToMarkDlg::goTo() {
  if (!list_ || !session_ || session_->isClosing()) return;
  auto* row = dynamic_cast<CItemLink*>(list_->getCurrentNode());
  if (!row) return;
  // Keeps the row alive while the dialog closes and the reference is fetched, since the list may
  // drop it in the meantime.
  CItemRef hold(row);
  // This ends the modal loop but does not delete the dialog object, so list_ can still be used
  // below.
  EndDialog(IDOK);
  if (isWebEntry(row)) {
    // The URL opens in the Dorvel window's web view, when there is one.
    list_->goTo();
    return;
  }
  // The list goes when the dialog does: the reference is resolved now,
  // waiting for the server when the item is not loaded.
  CComposeWaitCursor wait;
  list_->showReferenced(row);
}

void runGoToMarkDialog(CWnd* parent, CClientSession* session) {
  if (!session || session->isClosing()) return;
  CGoToMarkDlg dialog(parent, session);
  dialog.DoModal();
}

void showSectionById(CClientSession* session, DWORD sectionId) {
  // An id of 0 names no section.
  if (!session || session->isClosing() || !sectionId) return;
  // An FYI about the section stands for the reference.
  auto* reference = new CFyiItem;
  // This reference is held until after the inner block, so the list and the wait cursor are gone
  // before the item is released.
  CItem::addRef(reference);
  reference->targetKind = kKindSection;
  reference->targetId = sectionId;
  {
    CComposeWaitCursor wait;
    CMarkedItemsWnd list(session);
    list.showReferenced(reference);
  }
  CItem::release(reference);
}
