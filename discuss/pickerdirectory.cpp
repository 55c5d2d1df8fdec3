/*
 * Connects a picker window's controls to a user directory made through an installed function
 * pointer. open() creates the list, route() sees the host's messages and turns clicks into
 * actions, and the host then calls makeCandidate() or showInfo() to carry them out. Two remembered
 * states steer those calls: groupMode_ decides whether Add takes a group or a user, and focusList_
 * decides whose entry Info shows. Server fetches can run a message loop, so the host window is
 * checked again after them.
 */
#include "discuss/pickerdirectory.h"

#include "items/groupitem.h"
#include "items/user.h"
#include "platform/base/text1252.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "protocol/userdirectory.h"

namespace {
PickerDirectoryMaker theMaker = nullptr;
constexpr DWORD kEveryoneId = 2;
// The list's focus notice.
constexpr int kListSetFocus = 4;
}  // namespace

void setPickerDirectoryMaker(PickerDirectoryMaker maker) { theMaker = maker; }

CPickerDirectory* makePickerDirectory(CWnd* host, CClientSession* session) {
  return theMaker && host && session ? theMaker(host, session) : nullptr;
}

CPickerDirectoryLink::CPickerDirectoryLink(CWnd* host, CClientSession* session)
    : host_(host), session_(session), directory_(makePickerDirectory(host, session)) {}

CPickerDirectoryLink::~CPickerDirectoryLink() { delete directory_; }

// Does nothing when the host has no window or lacks the control, so callers need not check.
void CPickerDirectoryLink::enable(int id, BOOL on) {
  if (HWND w = host_->GetSafeHwnd() ? ::GetDlgItem(host_->GetSafeHwnd(), id) : nullptr) ::EnableWindow(w, on);
}

BOOL CPickerDirectoryLink::outsideUser() const {
  CUser* me = session_ && !session_->isClosing() ? session_->currentUser() : nullptr;
  return me && me->option40;
}

void CPickerDirectoryLink::open(const RECT& dialogUnits) {
  HWND host = host_->GetSafeHwnd();
  if (directory_ && host) {
    RECT r = dialogUnits;
    ::MapDialogRect(host, &r);
    // A directory whose list could not be made is dropped, which leaves the same state as having
    // no maker: the controls are disabled below and later calls find directory_ null.
    if (!directory_->createList(r)) {
      delete directory_;
      directory_ = nullptr;
    }
  }
  if (host) ::SendDlgItemMessageA(host, kGroupCombo, CB_SETCURSEL, 0, 0);
  for (int id : {kNameEdit, kGroupCombo, kAdd}) enable(id, directory_ != nullptr);
  enable(kInfo, FALSE);
}

// The action is worked out before the directory sees the message, so it is reported even when the
// directory handles it. A double click in the list, for example, arrives as WM_COMMAND with id
// 2042 and LBN_DBLCLK and gives kAddWanted. kChosenChanged alone does not make the result TRUE, so
// the host's own selection handler still runs.
BOOL CPickerDirectoryLink::route(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result, Action& action) {
  action = kNone;
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kNameEdit && code == EN_SETFOCUS) groupMode_ = FALSE;
    if (id == kGroupCombo && code == CBN_SETFOCUS) groupMode_ = TRUE;
    if (id == kDirectoryList) {
      if (code == kListSetFocus) groupMode_ = FALSE;
      if (code == LBN_DBLCLK) {
        groupMode_ = FALSE;
        action = kAddWanted;
      }
      if (code == LBN_SELCHANGE) {
        // Only the value 1 makes showInfo take the chosen entry; 2 and the initial 0 both lead to
        // the directory's user.
        focusList_ = 2;
        enable(kInfo, directory_ && !outsideUser());
      }
    }
    if (id == kChosenList && code == LBN_SELCHANGE) {
      focusList_ = 1;
      enable(kInfo, directory_ && !outsideUser());
      action = kChosenChanged;
    }
    if (code == BN_CLICKED && id == kAdd) action = kAddWanted;
    if (code == BN_CLICKED && id == kInfo) action = kInfoWanted;
  }
  if (directory_ && host_->GetSafeHwnd() && directory_->routeMessage(msg, wParam, lParam, result)) return TRUE;
  if (action == kAddWanted || action == kInfoWanted) {
    *result = 0;
    return TRUE;
  }
  return FALSE;
}

CItem* CPickerDirectoryLink::makeCandidate() {
  if (!directory_ || !session_ || session_->isClosing()) return nullptr;
  HWND host = host_->GetSafeHwnd();
  if (groupMode_) {
    CClientConnection* c = session_->connection();
    // CB_GETCURSEL gives -1 without a selection, the same value used here for a host without a
    // window; both end in no candidate.
    const int at = host ? int(::SendDlgItemMessageA(host, kGroupCombo, CB_GETCURSEL, 0, 0)) : -1;
    if (!c || at < 0) return nullptr;
    const DWORD id = DWORD(::SendDlgItemMessageA(host, kGroupCombo, CB_GETITEMDATA, WPARAM(at), 0));
    CGroupItem* group = nullptr;
    CPtrArray& groups = c->userDirectory().groups;
    for (INT_PTR i = 0; i < groups.GetSize() && !group; ++i)
      if (static_cast<CGroupItem*>(groups.GetAt(i))->getId() == id) group = static_cast<CGroupItem*>(groups.GetAt(i));
    if (!group || group->getId() == kEveryoneId) return nullptr;
    // A group already chosen is passed over before the server is asked;
    // its whole name counts, case ignored.
    const int rows = int(::SendDlgItemMessageA(host, kChosenList, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < rows; ++i) {
      // Rows that are empty or report LB_ERR are skipped, so row[0] below has a character to read.
      const int n = int(::SendDlgItemMessageA(host, kChosenList, LB_GETTEXTLEN, WPARAM(i), 0));
      if (n <= 0) continue;
      CString row;
      ::SendDlgItemMessageA(host, kChosenList, LB_GETTEXT, WPARAM(i), LPARAM(row.GetBuffer(n + 1)));
      row.ReleaseBuffer(n);
      if (row[0] == '3' && compareNoCase1252(row.Mid(1), group->name) == 0) return nullptr;
    }
    // The fetch fills a new object that carries just the id and name, leaving the directory's own
    // group entry as it was.
    auto* made = new CGroupItem;
    made->setId(group->getId());
    made->name = group->name;
    CItem::addRef(made);
    // The host's going ends the fetch; its loop may have closed the host.
    const BOOL fetched = session_->fetchItem(made, 3, host);
    // On failure the one reference taken above is given back here; on success it passes to the
    // caller.
    if (!fetched || !::IsWindow(host)) {
      CItem::release(made);
      return nullptr;
    }
    return made;
  }
  CUser* user = directory_->selectedUser();
  if (!user) return nullptr;
  auto* copy = new CUser(*user);
  CItem::addRef(copy);
  return copy;
}

void CPickerDirectoryLink::userAdded() {
  if (HWND host = host_->GetSafeHwnd()) ::SetDlgItemTextA(host, kNameEdit, "");
}

void CPickerDirectoryLink::showInfo(CItem* chosen) {
  if (!directory_ || !session_ || session_->isClosing()) return;
  CItem* entry = focusList_ == 1 ? chosen : directory_->selectedUser();
  // A chosen group fails this cast, as does an empty selection, so Info then does nothing.
  auto* user = dynamic_cast<CUser*>(entry);
  if (!user) return;
  HWND host = host_->GetSafeHwnd();
  enable(kInfo, FALSE);
  // The reference keeps the user alive through the fetch and the modal information window,
  // whatever happens to the lists meanwhile.
  CItem::addRef(user);
  user->clearContentBits();
  const BOOL fetched = session_->fetchItem(user, 2, host);
  if (fetched && ::IsWindow(host) && directory_) {
    directory_->showUserInfo(user);
    // The information window is modal and runs its own message loop, so the host is checked once
    // more before its button is touched.
    if (::IsWindow(host)) enable(kInfo, TRUE);
  }
  CItem::release(user);
}

BOOL CPickerDirectoryLink::hasPendingName() const {
  HWND host = host_->GetSafeHwnd();
  if (!directory_ || !host) return FALSE;
  HWND edit = ::GetDlgItem(host, kNameEdit);
  return edit && ::GetFocus() == edit && ::GetWindowTextLengthA(edit) > 0;
}

BOOL CPickerDirectoryLink::takePendingName() {
  if (!hasPendingName()) return FALSE;
  // Leaving group mode makes the makeCandidate call that follows take the user selected here
  // instead of the combo's group.
  groupMode_ = FALSE;
  directory_->selectFirst();
  return TRUE;
}

// The directory object itself stays until the destructor deletes it.
void CPickerDirectoryLink::detach() {
  if (directory_) directory_->detach();
}
