/*
 * Builds a list of users and groups beside the directory and hands it to the caller on OK. The
 * dialog works on copies in m_own, holding one reference to each, and the caller's array stays
 * untouched until OK moves the pointers over. Row i of the selected list box stands for entry i of
 * m_own, so an insert or delete has to be made in both at the same index. Whether Add takes a
 * group or a user depends on which of the two controls had the focus last.
 */
#include "admin/selectuserdlg.h"

#include <mutex>

#include "admin/adminstrings.h"
#include "admin/personalinfodlg.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "shell/messagebox.h"
#include "shell/winhelpers.h"

namespace {

using D = CSelectUserDlg;
// Same style number as the directory list uses in admin/userlist.cpp, so a name reads alike on
// both sides.
constexpr int kRowStyle = 7;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;

// The selected list has LBS_SORT, so a new row's place is known only from what LB_ADDSTRING
// returns. The Group combo must stay unsorted, because OnAdd uses its index directly as an index
// into the directory's groups.
const DLGITEMTABLE kItems[] = {
    {"Static", "&User:", -1, 7, 9, 36, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", userlist::kFindEditId, 45, 7, 110, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Group:", -1, 7, 25, 36, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", userlist::kDirectoryComboId, 45, 23, 110, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
     nullptr},
    {"Static", "&Directory:", -1, 7, 41, 60, 8, SS_LEFT, 0, nullptr},
    TM_DIRECTORY_LIST_ITEM(7, 51, 148, 110),
    {"Button", "&Info...", D::kDirectoryInfoId, 7, 165, 50, 14, kButton, 0, nullptr},
    {"Button", "&Add >>", D::kAddId, 162, 60, 50, 14, kButton, 0, nullptr},
    {"Button", "&Remove", D::kRemoveId, 162, 78, 50, 14, kButton, 0, nullptr},
    {"Static", "&Selected users:", -1, 219, 41, 80, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", D::kSelectedId, 219, 51, 110, 110, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
     0, nullptr},
    {"Button", "Inf&o...", D::kSelectedInfoId, 219, 165, 50, 14, kButton, 0, nullptr},
    {"Button", "OK", IDOK, 279, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 279, 24, 50, 14, kButton, 0, nullptr},
    {"Button", "&Help", 57669, 279, 165, 50, 14, kButton, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kSelectUserTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 336, 186,
                            "Select User", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag added;

// Returns a copy that already carries the one reference its new owner must release, or null for an
// object that is no CItem. An item that is not a CUser becomes a group entry with id and name
// only; its members are not copied.
CItem* copyEntry(CObject* o) {
  auto* item = dynamic_cast<CItem*>(o);
  if (!item) return nullptr;
  CItem* copy;
  if (auto* u = dynamic_cast<CUser*>(item)) {
    copy = new CUser(*u);
  } else {
    auto* g = new CGroupItem;
    g->setId(item->getId());
    if (auto* og = dynamic_cast<CGroupItem*>(item)) g->name = og->name;
    copy = g;
  }
  CItem::addRef(copy);
  return copy;
}

CString rowText(CItem* entry) {
  if (auto* u = dynamic_cast<CUser*>(entry)) return u->displayName(kRowStyle);
  if (auto* g = dynamic_cast<CGroupItem*>(entry)) return g->name;
  return CString();
}

}  // namespace

CSelectUserDlg::CSelectUserDlg(CWnd* parent, CClientSession* session, CObArray* entries)
    : CDirectoryHostDlg(kSelectUserTemplateId, parent, session, TRUE), m_callers(entries) {
  // Registered once per process, however many dialogs are made, and before DoModal needs the
  // template. A null entries array simply leaves m_own empty.
  std::call_once(added, [] { platformAddDialogTemplates(&kTemplate, 1); });
  for (INT_PTR i = 0; entries && i < entries->GetSize(); ++i)
    if (CItem* copy = copyEntry(entries->GetAt(i))) m_own.Add(copy);
}

CSelectUserDlg::~CSelectUserDlg() { releaseOwn(); }

void CSelectUserDlg::releaseOwn() {
  for (INT_PTR i = 0; i < m_own.GetSize(); ++i) CItem::release(static_cast<CItem*>(m_own.GetAt(i)));
  m_own.RemoveAll();
}

CItem* CSelectUserDlg::entryAt(INT_PTR i) const {
  return i >= 0 && i < m_own.GetSize() ? static_cast<CItem*>(m_own.GetAt(i)) : nullptr;
}

BOOL CSelectUserDlg::outsideUser() const {
  CClientConnection* c = session_ ? session_->connection() : nullptr;
  CUser* me = c ? c->currentUser() : nullptr;
  return me && me->option40;
}

BOOL CSelectUserDlg::OnInitDialog() {
  CDirectoryHostDlg::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, userlist::kDirectoryComboId, CB_SETCURSEL, 0, 0);
  for (int id : {int(kDirectoryInfoId), int(kSelectedInfoId), int(kRemoveId)}) enableDlgItem(m_hWnd, id, FALSE);
  // The rows sort; the entries follow their rows.
  CObArray sorted;
  // LB_ADDSTRING gives the sorted row, and inserting at that index repeats the shift the list box
  // made. Cole, Adams, Baker get rows 0, 0 and 1, which leaves Adams, Baker, Cole in both. An
  // entry whose row could not be added goes to the end, so its reference is not lost.
  for (INT_PTR i = 0; i < m_own.GetSize(); ++i) {
    auto* entry = static_cast<CItem*>(m_own.GetAt(i));
    const int row = int(::SendDlgItemMessage(m_hWnd, kSelectedId, LB_ADDSTRING, 0, LPARAM(LPCSTR(rowText(entry)))));
    sorted.InsertAt(row < 0 ? sorted.GetSize() : row, entry);
  }
  // Only pointers are dropped here; the references pass through sorted and back into m_own.
  m_own.RemoveAll();
  for (INT_PTR i = 0; i < sorted.GetSize(); ++i) m_own.Add(sorted.GetAt(i));
  ::SetFocus(::GetDlgItem(m_hWnd, userlist::kFindEditId));
  // FALSE keeps the focus just set on Find; TRUE would let the dialog manager choose the control.
  return FALSE;
}

BOOL CSelectUserDlg::hasEntry(DWORD id) const {
  for (INT_PTR i = 0; i < m_own.GetSize(); ++i)
    if (static_cast<CItem*>(m_own.GetAt(i))->getId() == id) return TRUE;
  return FALSE;
}

// Takes over the caller's reference and does not look for duplicates, so callers ask hasEntry
// first.
void CSelectUserDlg::addEntry(CItem* entry) {
  const int row = int(::SendDlgItemMessage(m_hWnd, kSelectedId, LB_ADDSTRING, 0, LPARAM(LPCSTR(rowText(entry)))));
  m_own.InsertAt(row < 0 ? m_own.GetSize() : row, entry);
}

void CSelectUserDlg::OnAdd() {
  if (m_addGroup) {
    HWND combo = ::GetDlgItem(m_hWnd, userlist::kDirectoryComboId);
    const int at = int(::SendMessage(combo, CB_GETCURSEL, 0, 0));
    CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
    CPtrArray* groups = c ? &c->userDirectory().groups : nullptr;
    if (at < 0 || !groups || at >= groups->GetSize()) return;
    auto* group = static_cast<CGroupItem*>(groups->GetAt(at));
    // Everyone is a real row of the combo but may not become an entry, so it is refused with a
    // message.
    if (group->getId() == CUserDirectory::kEveryone) {
      showMessageById(adminstr::kEveryoneSecurity, kProductNameId, m_hWnd);
      return;
    }
    if (hasEntry(group->getId())) return;
    auto* entry = new CGroupItem;
    CItem::addRef(entry);
    entry->setId(group->getId());
    entry->name = group->name;
    // The entry joins the list only once its fetch has succeeded; on failure the reference taken
    // above is given back and nothing is shown.
    if (!session_->fetchItem(entry, 3, m_hWnd)) {
      CItem::release(entry);
      return;
    }
    addEntry(entry);
    return;
  }
  CUser* row = m_userList.getSelected();
  if (!row || hasEntry(row->getId())) return;
  if (row->isReplicated()) {
    showMessageById(adminstr::kReplicatedUser, kProductNameId, m_hWnd);
    return;
  }
  // The list gets its own record, so releasing an entry later never touches the reference of the
  // directory's row.
  auto* entry = new CUser(*row);
  CItem::addRef(entry);
  addEntry(entry);
  ::SetDlgItemTextA(m_hWnd, userlist::kFindEditId, "");
  onSelectedSelChange();
}

void CSelectUserDlg::OnRemove() {
  const int row = int(::SendDlgItemMessage(m_hWnd, kSelectedId, LB_GETCURSEL, 0, 0));
  if (row < 0 || row >= m_own.GetSize()) return;
  ::SendDlgItemMessage(m_hWnd, kSelectedId, LB_DELETESTRING, WPARAM(row), 0);
  // The row index was read before the string went, so it still names the matching entry. No row is
  // selected afterwards, hence both buttons go off.
  CItem::release(static_cast<CItem*>(m_own.GetAt(row)));
  m_own.RemoveAt(row);
  enableDlgItem(m_hWnd, kRemoveId, FALSE);
  enableDlgItem(m_hWnd, kSelectedInfoId, FALSE);
}

void CSelectUserDlg::onSelectedSelChange() {
  const int row = int(::SendDlgItemMessage(m_hWnd, kSelectedId, LB_GETCURSEL, 0, 0));
  CItem* entry = entryAt(row);
  // A group can be removed but has no personal card, so Info needs an entry of the user kind.
  enableDlgItem(m_hWnd, kSelectedInfoId, entry && !outsideUser() && entry->getKind() == kKindUser);
  enableDlgItem(m_hWnd, kRemoveId, entry != nullptr);
}

void CSelectUserDlg::onInfo(int buttonId) {
  CItem* entry = nullptr;
  if (buttonId == kSelectedInfoId)
    entry = entryAt(int(::SendDlgItemMessage(m_hWnd, kSelectedId, LB_GETCURSEL, 0, 0)));
  else
    entry = m_userList.getSelected();
  auto* user = dynamic_cast<CUser*>(entry);
  if (!user || !sessionOpen()) return;
  // Off while the fetch and the card run, so a second click cannot start another. After a failed
  // fetch it stays off until a selection change turns it on again.
  enableDlgItem(m_hWnd, buttonId, FALSE);
  // Keeps the record alive if its row leaves the list while messages are handled during the fetch
  // or the card.
  CItem::addRef(user);
  user->clearContentBits();
  if (fetchUserCard(session_, user, m_hWnd)) {
    CPersonalInfoDlg info(this, session_);
    info.setUser(user);
    info.DoModal();
    enableDlgItem(m_hWnd, buttonId, TRUE);
  }
  CItem::release(user);
}

void CSelectUserDlg::OnOK() {
  // Enter with a typed name adds the first matching user and stays open.
  if (::GetWindowTextLengthA(::GetDlgItem(m_hWnd, userlist::kFindEditId)) > 0 &&
      ::SendMessage(listWindow(), LB_SETCURSEL, 0, 0) >= 0) {
    m_userList.selectFirst();
    // Without this, a combo that had the focus last would make OnAdd take the group instead of the
    // typed user.
    m_addGroup = FALSE;
    // A successful add empties Find, so the next Enter passes the test above and closes the
    // dialog.
    OnAdd();
    return;
  }
  if (m_callers) {
    for (INT_PTR i = 0; i < m_callers->GetSize(); ++i)
      if (auto* item = dynamic_cast<CItem*>(m_callers->GetAt(i))) CItem::release(item);
    m_callers->RemoveAll();
    // The references move with the pointers. Emptying m_own without releasing keeps the destructor
    // from releasing entries the caller now owns.
    for (INT_PTR i = 0; i < m_own.GetSize(); ++i) m_callers->Add(m_own.GetAt(i));
    m_own.RemoveAll();
  }
  EndDialog(IDOK);
}

void CSelectUserDlg::OnCancel() {
  releaseOwn();
  EndDialog(IDCANCEL);
}

BOOL CSelectUserDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    bool handled = true;
    // By the time Add is clicked the focus is on the button, so the last source is remembered
    // here. Focus messages are only noted and still go on to the base class.
    if (id == userlist::kDirectoryComboId && code == CBN_SETFOCUS) {
      m_addGroup = TRUE;
      handled = false;
    } else if (id == vlist::kDirectoryListId && code == LBN_SETFOCUS) {
      m_addGroup = FALSE;
      handled = false;
    } else if (id == vlist::kDirectoryListId && code == LBN_SELCHANGE) {
      CUser* u = m_userList.getSelected();
      if (u && !outsideUser()) enableDlgItem(m_hWnd, kDirectoryInfoId, TRUE);
    } else if (id == vlist::kDirectoryListId && code == LBN_DBLCLK) {
      m_addGroup = FALSE;
      OnAdd();
    } else if (id == kSelectedId && code == LBN_SELCHANGE) {
      onSelectedSelChange();
    } else if (code == BN_CLICKED && id == kAddId) {
      OnAdd();
    } else if (code == BN_CLICKED && id == kRemoveId) {
      OnRemove();
    } else if (code == BN_CLICKED && (id == kDirectoryInfoId || id == kSelectedInfoId)) {
      onInfo(id);
    } else {
      handled = false;
    }
    if (handled) {
      *result = 0;
      return TRUE;
    }
  }
  return CDirectoryHostDlg::OnWndMsg(msg, wParam, lParam, result);
}
