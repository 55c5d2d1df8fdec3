/*
 * Keeps a page's chosen users and groups as reference-counted records, with entry i of the array
 * standing for row i of the list box. Candidates come from the directory link, whose Add and Info
 * actions are picked out of the window messages, and pass through addChosen, which refuses
 * duplicates and takes a reference. Removal runs through the virtual removeChosen, so the
 * participants page can refuse to drop the current user. The records leave either by handing over
 * the array itself or as a second array with references of its own.
 */
#include "discuss/pickerpage.h"

#include "discuss/composeresources.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/base/text1252.h"
#include "protocol/clientsession.h"
#include "protocol/posting.h"
#include "shell/messagebox.h"

namespace {
constexpr DWORD kEveryoneId = 2;
constexpr int kRowHeight = 17;
}  // namespace

BEGIN_MESSAGE_MAP(CPickerPage, CPolyChild)
  ON_BN_CLICKED(kIdRemove, OnRemove)
  ON_LBN_SELCHANGE(kIdChosenList, OnChosenSelChange)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPickerPage::CPickerPage(CClientSession* session) : session_(session), link_(this, session) { addComposeResources(); }

CPickerPage::~CPickerPage() { releaseParticipants(chosen_); }

// The leading digit selects the row's picture. Mail forwarding is tested before replication, so a
// user with both gets '1', not '2'; a null record gives an empty text.
CString CPickerPage::rowText(CItem* record) {
  if (auto* user = dynamic_cast<CUser*>(record)) {
    const char kind = (user->flagsWord & CUser::kForwardsMail) ? '1' : user->isReplicated() ? '2' : '0';
    return CString(kind, 1) + user->displayName();
  }
  if (auto* group = dynamic_cast<CGroupItem*>(record)) return "3" + group->name;
  return record ? "0" + record->getTitle() : CString();
}

CItem* CPickerPage::chosenAt(int index) const {
  return chosen_ && index >= 0 && index < chosen_->GetSize() ? static_cast<CItem*>((*chosen_)[index]) : nullptr;
}

// The caller gets the array itself, not a copy, so the rows are cleared too and a later addChosen
// starts a new array.
CPtrArray* CPickerPage::takeSelected() {
  if (!chosen_ || chosen_->GetSize() == 0) return nullptr;
  CPtrArray* out = chosen_;
  chosen_ = nullptr;
  if (list_.m_hWnd) list_.ResetContent();
  return out;
}

CPtrArray* CPickerPage::copySelected() const {
  if (!chosen_ || chosen_->GetSize() == 0) return nullptr;
  auto* out = new CPtrArray;
  for (int i = 0; i < chosen_->GetSize(); ++i) {
    auto* item = static_cast<CItem*>((*chosen_)[i]);
    CItem::addRef(item);
    out->Add(item);
  }
  return out;
}

// Groups are compared by name and everything else by id. The page takes its own reference only on
// success, so the caller's reference is untouched either way.
BOOL CPickerPage::addChosen(CItem* record) {
  if (!record) return FALSE;
  if (!chosen_) chosen_ = new CPtrArray;
  if (auto* group = dynamic_cast<CGroupItem*>(record)) {
    if (group->getId() == kEveryoneId) return FALSE;
    // Whole names, case ignored: "Sales" is not "Sales East".
    for (int i = 0; i < chosen_->GetSize(); ++i) {
      auto* other = dynamic_cast<CGroupItem*>(static_cast<CItem*>((*chosen_)[i]));
      if (other && compareNoCase1252(other->name, group->name) == 0) return FALSE;
    }
  } else {
    for (int i = 0; i < chosen_->GetSize(); ++i)
      if (static_cast<CItem*>((*chosen_)[i])->getId() == record->getId()) {
        showMessageById(kStrNameAdded, kProductNameId, m_hWnd);
        if (CWnd* edit = GetDlgItem(kIdNameEdit)) edit->SetFocus();
        return FALSE;
      }
  }
  CItem::addRef(record);
  int row = chosen_->GetSize();
  if (list_.m_hWnd) row = list_.AddString(rowText(record));
  // The list box decides the row, and the record must go to the same index: with three records and
  // AddString returning 1, it becomes entry 1 and the later two move up. An error value such as -1
  // appends it instead.
  if (row < 0 || row > chosen_->GetSize()) row = chosen_->GetSize();
  chosen_->InsertAt(row, record);
  return TRUE;
}

BOOL CPickerPage::removeChosen(int index) {
  if (!chosen_ || index < 0 || index >= chosen_->GetSize()) return FALSE;
  CItem* item = static_cast<CItem*>((*chosen_)[index]);
  chosen_->RemoveAt(index);
  if (list_.m_hWnd) list_.DeleteString(UINT(index));
  // Released last, once neither the array nor the list refers to it.
  CItem::release(item);
  return TRUE;
}

BOOL CPickerPage::OnInitDialog() {
  list_.SubclassDlgItem(kIdChosenList, this);
  list_.setItemSize(SIZE{0, kRowHeight});
  CPolyChild::OnInitDialog();
  // The directory list below the name edit and the group combo.
  link_.open(RECT{4, 44, 104, 88});
  if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(FALSE);
  // Records chosen before the window existed get their rows here.
  for (int i = 0; chosen_ && i < chosen_->GetSize(); ++i) list_.AddString(rowText(chosenAt(i)));
  return FALSE;
}

BOOL CPickerPage::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_DESTROY) link_.detach();
  CPickerDirectoryLink::Action action;
  if (m_hWnd && link_.route(msg, wParam, lParam, result, action)) {
    if (action == CPickerDirectoryLink::kAddWanted) addFromDirectory();
    if (action == CPickerDirectoryLink::kInfoWanted) link_.showInfo(chosenAt(list_.m_hWnd ? list_.GetCurSel() : -1));
    return TRUE;
  }
  return CPolyChild::OnWndMsg(msg, wParam, lParam, result);
}

void CPickerPage::addFromDirectory() {
  if (!session_ || link_.isWaiting()) return;
  // Read before makeCandidate, whose message loop could let the mode change.
  const BOOL user = !link_.groupMode();
  CItem* candidate = link_.makeCandidate();
  if (!candidate) return;
  // The fetch of a group ran a message loop: the page may have gone.
  if (m_hWnd && addChosen(candidate) && user) link_.userAdded();
  // Drops the reference from makeCandidate; a record that was added lives on through the one
  // addChosen took.
  CItem::release(candidate);
}

// TRUE means a pending name was taken, even when addFromDirectory then adds nobody.
BOOL CPickerPage::commitPendingName() {
  if (!link_.takePendingName()) return FALSE;
  addFromDirectory();
  return TRUE;
}

void CPickerPage::OnRemove() {
  const int row = list_.GetCurSel();
  if (row < 0) return;
  // When removeChosen refuses, the button stays enabled, since the row is still there.
  if (removeChosen(row))
    if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(FALSE);
}

void CPickerPage::OnChosenSelChange() {
  focusList_ = 1;
  if (CWnd* remove = GetDlgItem(kIdRemove)) remove->EnableWindow(TRUE);
}

void CPickerPage::OnDestroy() {
  if (list_.m_hWnd) list_.UnsubclassWindow();
  CPolyChild::OnDestroy();
}

BOOL CParticipantsPage::OnInitDialog() {
  CString caption;
  caption.LoadString(kStrParticipantsCaption);
  // The base call attaches the list box, so it must precede addChosen for the user's row to
  // appear.
  CPickerPage::OnInitDialog();
  if (CWnd* c = GetDlgItem(kIdPickerCaption)) c->SetWindowText(caption);
  // The user is a participant of every discussion of theirs.
  if (CUser* me = session_ ? session_->currentUser() : nullptr) {
    auto* copy = new CUser(*me);
    if (!addChosen(copy)) CItem::release(copy);
  }
  return FALSE;
}

BOOL CParticipantsPage::removeChosen(int index) {
  CItem* item = chosenAt(index);
  CUser* me = session_ ? session_->currentUser() : nullptr;
  // Compared by id because the row holds a copy of the user, so the pointers differ.
  if (item && me && item->getId() == me->getId()) {
    showMessageById(kStrNotYourself, kProductNameId, m_hWnd);
    return FALSE;
  }
  return CPickerPage::removeChosen(index);
}
