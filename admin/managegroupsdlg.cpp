/*
 * Runs a modal dialog that edits user groups and their members against the server of the given
 * session. The dialog keeps two reference-holding arrays, m_groups and m_members, in step with two
 * sorted list boxes, so that a row number is also an array index; the selected group's own id list
 * is what is sent. Selecting a group first saves the edits of the one shown before, then fetches
 * the new group and its users one at a time. Member edits only set m_membersChanged; they are sent
 * by the next selection change, rename, new group or close. Waits let window messages in, so
 * handlers recheck the session and the window after them.
 */
#include "admin/managegroupsdlg.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "admin/adminstrings.h"
#include "admin/groupdialogs.h"
#include "admin/grouplistjob.h"
#include "admin/personalinfodlg.h"
#include "connect/busycursor.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "protocol/windowjob.h"
#include "shell/collator.h"
#include "shell/messagebox.h"
#include "shell/textentry.h"
#include "shell/winhelpers.h"
#include "shell/windowwaits.h"

namespace {

using D = CManageGroupsDlg;
// The list box sorts by the text this style gives, so it also decides the order in which
// rebuildMemberIds writes the ids.
constexpr int kMemberStyle = 7;
// A row with this text has no entry in m_groups or m_members. Code that turns a row into an index
// tests m_noGroups or m_noMembers as well as the range.
constexpr char kNone[] = "<none>";
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// LBS_SORT makes LB_ADDSTRING return the sorted position of the new row, and the pointer arrays
// are filled at that position.
constexpr DWORD kSortedList = LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP;

// A static with a mnemonic sits right before the control it names, because its Alt key moves the
// focus to the next control that takes it. Moving a row of this table therefore also moves
// shortcuts and the tab order.
const DLGITEMTABLE kItems[] = {
    {"Static", "&Group:", -1, 7, 7, 60, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", D::kGroupsId, 7, 17, 110, 120, kSortedList, 0, nullptr},
    {"Button", "&New...", D::kNewId, 7, 140, 53, 14, kButton, 0, nullptr},
    {"Button", "&Rename", D::kRenameId, 64, 140, 53, 14, kButton, 0, nullptr},
    {"Button", "&Delete", D::kDeleteId, 7, 157, 53, 14, kButton, 0, nullptr},
    {"Button", "&Publish...", D::kPublishId, 64, 157, 53, 14, kButton, 0, nullptr},
    {"Static", "&User:", -1, 125, 9, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", userlist::kFindEditId, 157, 7, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "Direc&tory:", -1, 125, 24, 60, 8, SS_LEFT, 0, nullptr},
    TM_DIRECTORY_LIST_ITEM(125, 34, 132, 120),
    {"Button", "&Info...", D::kDirectoryInfoId, 125, 157, 50, 14, kButton, 0, nullptr},
    {"Button", "&Add >>", D::kAddId, 263, 50, 50, 14, kButton, 0, nullptr},
    {"Button", "Re&move", D::kRemoveId, 263, 68, 50, 14, kButton, 0, nullptr},
    {"Static", "M&embers:", -1, 319, 7, 60, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", D::kMembersId, 319, 17, 120, 137, kSortedList, 0, nullptr},
    {"Button", "Inf&o...", D::kMemberInfoId, 319, 157, 50, 14, kButton, 0, nullptr},
    {"Static", "From server:", -1, 7, 177, 50, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kFromServerId, 60, 177, 150, 8, SS_LEFT, 0, nullptr},
    {"Button", "&Close", D::kCloseId, 333, 175, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 389, 175, 50, 14, kButton, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kManageGroupsTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 446, 196,
                            "Manage Groups", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
// The template is registered once per process, however many times the dialog is built.
std::once_flag added;

// Each entry stands for one reference held by the list. RemoveAll drops only the pointers, so the
// references are given up first.
void releaseAll(CPtrArray& list) {
  for (INT_PTR i = 0; i < list.GetSize(); ++i) CItem::release(static_cast<CItem*>(list.GetAt(i)));
  list.RemoveAll();
}

}  // namespace

// The template has to be registered before DoModal looks for it; doing it in the constructor
// covers every way of opening the dialog.
CManageGroupsDlg::CManageGroupsDlg(CWnd* parent, CClientSession* session)
    : CDirectoryHostDlg(kManageGroupsTemplateId, parent, session, FALSE) {
  std::call_once(added, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

CManageGroupsDlg::~CManageGroupsDlg() {
  releaseAll(m_members);
  releaseAll(m_groups);
}

void CManageGroupsDlg::enable(int id, BOOL on) { enableDlgItem(m_hWnd, id, on); }

// Null when m_current is -1 or past the end. The pointer is borrowed from m_groups, so callers
// that drop the array's entry must not go on using it without a reference.
CGroupItem* CManageGroupsDlg::currentGroup() const {
  return m_current >= 0 && m_current < m_groups.GetSize() ? static_cast<CGroupItem*>(m_groups.GetAt(m_current))
                                                          : nullptr;
}

// Fetches the group list before the dialog appears. With no connection, or a list that failed
// outright, the dialog ends here with IDCANCEL and is not shown.
BOOL CManageGroupsDlg::OnInitDialog() {
  CDirectoryHostDlg::OnInitDialog();
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  int ok = 0;
  if (c) {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    // The job must outlive the wait: stoppedHalfWay() is asked of it afterwards, and this method
    // deletes it.
    auto* job = new CGroupListJob(c, CUserDirectory::kEveryone, &m_groups);
    job->setKeep();
    job->setGivesUpHalfWay();
    ok = !job->failed() && waitForWindowJob(job, m_hWnd);
    // The groups that came are listed, and the user told the rest is missing.
    if (!ok && job->stoppedHalfWay() && !windowEnded(m_hWnd)) {
      // A partial list counts as success. The notice is posted, not sent, so that it does not
      // interrupt the filling of the dialog at this point.
      ok = 1;
      ::PostMessage(m_hWnd, userlist::kListCutShort, 0, 0);
    }
    delete job;
  }
  if (!ok) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  enable(kDirectoryInfoId, FALSE);
  enable(kMemberInfoId, FALSE);
  if (m_groups.GetSize() == 0) {
    showNoGroups();
    return TRUE;
  }
  // From here on a list box row is used directly as an index into m_groups.
  fillSortedGroupList(::GetDlgItem(m_hWnd, kGroupsId), m_groups);
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, 0, 0);
  // LB_SETCURSEL from code raises no LBN_SELCHANGE, so the handler is called by hand to load the
  // first group.
  OnGroupSelChange();
  return TRUE;
}

// New is not among the buttons disabled, so a first group can still be created. With m_current at
// -1 currentGroup() is null, and saveGroup and OnAdd find nothing to act on.
void CManageGroupsDlg::showNoGroups() {
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_RESETCONTENT, 0, 0);
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_ADDSTRING, 0, LPARAM(kNone));
  m_noGroups = TRUE;
  m_current = -1;
  for (int id : {int(kAddId), int(kDeleteId), int(kRemoveId), int(kRenameId), int(kPublishId)}) enable(id, FALSE);
}

// Rows and references go together, so that no row is left without its user. The group's id list is
// not touched.
void CManageGroupsDlg::clearMembers() {
  releaseAll(m_members);
  ::SendDlgItemMessage(m_hWnd, kMembersId, LB_RESETCONTENT, 0, 0);
}

// Only the two name parts are tested, so a fetched record with both of them empty is also treated
// as unresolved.
BOOL CManageGroupsDlg::isUnresolved(const CUser* user) { return user->name.last.IsEmpty() && user->name.first.IsEmpty(); }

// Returns the sorted row, or a negative list box error. On success m_members takes over the
// caller's reference; on an error the caller still holds it and must release it. With Adams and
// Cole listed, Baker gets row 1 and is inserted at index 1, which moves Cole to 2 in both places.
int CManageGroupsDlg::addMemberRow(CUser* user) {
  CString text;
  if (isUnresolved(user))
    text.Format("(unresolved user %lu)", static_cast<unsigned long>(user->getId()));
  else
    text = user->displayName(kMemberStyle);
  const int row = int(::SendDlgItemMessage(m_hWnd, kMembersId, LB_ADDSTRING, 0, LPARAM(LPCSTR(text))));
  if (row >= 0) m_members.InsertAt(row, user);
  return row;
}

// Leaves the old group and loads the one selected. The order matters: the save needs m_current and
// m_idsReordered as they were for the old group, so both are changed only after it.
void CManageGroupsDlg::OnGroupSelChange() {
  if (m_noGroups) return;
  // The fetches below can let another click in. That nested call only drops the highlight and
  // leaves; the load in progress puts it back on m_current when it finishes.
  if (m_loadingGroup) {
    ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, WPARAM(-1), 0);
    return;
  }
  m_loadingGroup = TRUE;
  // Clears the flag on every return below; a flag left set would make each later selection be
  // refused.
  struct Clear {
    BOOL& flag;
    ~Clear() { flag = FALSE; }
  } clear{m_loadingGroup};
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  enable(kAddId, TRUE);
  enable(kDeleteId, TRUE);
  enable(kRenameId, TRUE);
  // Both buttons need a chosen member, and a newly loaded list has none.
  enable(kRemoveId, FALSE);
  enable(kMemberInfoId, FALSE);
  if (m_membersChanged) saveGroup();
  m_idsReordered = FALSE;
  const int row = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETCURSEL, 0, 0));
  // LB_GETCURSEL gives -1 when no row is selected.
  if (row < 0 || row >= m_groups.GetSize()) {
    m_current = -1;
    for (int id : {int(kAddId), int(kDeleteId), int(kRenameId)}) enable(id, FALSE);
    return;
  }
  m_current = row;
  CGroupItem* group = currentGroup();
  group->clearContentBits();
  // Closing the dialog ends these waits at once; nothing is saved then.
  if (!sessionOpen() || !session_->fetchItem(group, 3, m_hWnd)) return;
  clearMembers();
  if (group->members.GetSize() == 0) {
    ::SendDlgItemMessage(m_hWnd, kMembersId, LB_ADDSTRING, 0, LPARAM(kNone));
    // The placeholder fills row 0 while m_members stays empty; this flag tells the two apart for
    // OnAdd, OnRemove and OnInfo.
    m_noMembers = TRUE;
    return;
  }
  m_noMembers = FALSE;
  for (INT_PTR i = 0; i < group->members.GetSize(); ++i) {
    auto* user = new CUser;
    // This reference is the one m_members will hold once addMemberRow succeeds. On the two paths
    // that leave earlier it is released here.
    CItem::addRef(user);
    user->setId(group->members[i]);
    // Each fetch is bounded by the wait time and its question. A member whose
    // record does not come stays in the group, shown as unresolved, so that
    // saving the group never drops it.
    if (sessionOpen()) session_->fetchItem(user, 3, m_hWnd);
    // Closing the dialog meanwhile stops the reading; nothing is saved then.
    if (!sessionOpen() || ended() || !::IsWindow(m_hWnd)) {
      CItem::release(user);
      return;
    }
    const int at = addMemberRow(user);
    if (at < 0) {
      CItem::release(user);
      continue;
    }
    // Rows match the id list only while each user lands at the end. Ids 30, 10, 20 named Adams,
    // Cole, Baker give rows 0, 1 and again 1: the last differs from its index 2, so the flag is
    // set.
    if (at != int(i)) m_idsReordered = TRUE;
  }
  // Ids out of the names' order go back in that order; an unresolved
  // member's row has no name, so its place alone is no change.
  if (m_idsReordered && resolvedOrderDiffers()) m_membersChanged = TRUE;
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, WPARAM(m_current), 0);
}

// Compares the named rows with the group's ids, leaving unresolved ids out on both sides. Ids 5,
// 9, 7 with 9 unresolved and rows 9, 5, 7 compare 5, 7 with 5, 7 and give FALSE; ids 7, 9, 5 with
// the same rows fail at the first comparison and give TRUE.
BOOL CManageGroupsDlg::resolvedOrderDiffers() const {
  CGroupItem* group = currentGroup();
  if (!group) return FALSE;
  std::vector<DWORD> rows, unresolved;
  for (INT_PTR i = 0; i < m_members.GetSize(); ++i) {
    auto* user = static_cast<CUser*>(m_members.GetAt(i));
    if (isUnresolved(user))
      unresolved.push_back(user->getId());
    else
      rows.push_back(user->getId());
  }
  size_t next = 0;
  for (INT_PTR i = 0; i < group->members.GetSize(); ++i) {
    const DWORD id = group->members[i];
    if (std::find(unresolved.begin(), unresolved.end(), id) != unresolved.end()) continue;
    if (next >= rows.size() || rows[next] != id) return TRUE;
    ++next;
  }
  // Rows left over mean that a named member is shown whose id the group does not hold.
  return next != rows.size();
}

// Makes the row order the id order, after which a row number is a valid index into group->members
// too.
void CManageGroupsDlg::rebuildMemberIds() {
  CGroupItem* group = currentGroup();
  if (!group) return;
  group->members.RemoveAll();
  for (INT_PTR i = 0; i < m_members.GetSize(); ++i) group->members.Add(static_cast<CItem*>(m_members.GetAt(i))->getId());
}

// Sends whichever group m_current names, so callers save before they move m_current, and OnRename
// sets it first.
void CManageGroupsDlg::saveGroup() {
  CGroupItem* group = currentGroup();
  if (group && sessionOpen()) {
    // Covers a group whose ids were found out of order but not edited. With only the placeholder
    // shown there are no rows to take ids from.
    if (m_idsReordered && !m_noMembers) rebuildMemberIds();
    session_->connection()->updateRecord(group, FALSE);
  }
  m_membersChanged = FALSE;
}

// Also reached by a double click in the directory and from OnClose, neither of which depends on
// the button, so its enabled state is tested here. A user whose id is already a member is ignored.
void CManageGroupsDlg::OnAdd() {
  if (!::IsWindowEnabled(::GetDlgItem(m_hWnd, kAddId))) return;
  CUser* entry = m_userList.getSelected();
  CGroupItem* group = currentGroup();
  if (!entry || !group) return;
  if (!m_noMembers)
    for (INT_PTR i = 0; i < m_members.GetSize(); ++i)
      if (static_cast<CItem*>(m_members.GetAt(i))->getId() == entry->getId()) return;
  // The first member replaces the placeholder row, which must go before a real row is added or the
  // indexes would be off by one.
  if (m_noMembers) {
    m_noMembers = FALSE;
    clearMembers();
    group->members.RemoveAll();
  }
  // The row gets its own copy, so that it does not depend on how long the directory list keeps its
  // entry.
  auto* user = new CUser(*entry);
  CItem::addRef(user);
  const int row = addMemberRow(user);
  if (row < 0) {
    CItem::release(user);
    return;
  }
  ::SetDlgItemTextA(m_hWnd, userlist::kFindEditId, "");
  m_membersChanged = TRUE;
  if (m_idsReordered) rebuildMemberIds();
  group->members.InsertAt(row, entry->getId());
  OnMemberSelChange();
}

// Removes the selected member from the list box, m_members and the id list, all by the same row
// number. Nothing is sent until the group is next saved.
void CManageGroupsDlg::OnRemove() {
  if (m_noMembers) return;
  const int row = int(::SendDlgItemMessage(m_hWnd, kMembersId, LB_GETCURSEL, 0, 0));
  CGroupItem* group = currentGroup();
  if (row < 0 || row >= m_members.GetSize() || !group) return;
  // Must come before the row is removed. With ids 30, 10, 20 shown as 30, 20, 10, removing row 1
  // means user 20, but index 1 of the old id list is 10.
  if (m_idsReordered) rebuildMemberIds();
  ::SendDlgItemMessage(m_hWnd, kMembersId, LB_DELETESTRING, WPARAM(row), 0);
  CItem::release(static_cast<CItem*>(m_members.GetAt(row)));
  m_members.RemoveAt(row);
  enable(kRemoveId, FALSE);
  enable(kMemberInfoId, FALSE);
  m_membersChanged = TRUE;
  if (row < group->members.GetSize()) group->members.RemoveAt(row);
}

// Remove needs a real user row; the placeholder is no member and leaves it disabled.
void CManageGroupsDlg::OnMemberSelChange() {
  const int row = int(::SendDlgItemMessage(m_hWnd, kMembersId, LB_GETCURSEL, 0, 0));
  const bool user = !m_noMembers && row >= 0 && row < m_members.GetSize() &&
                    static_cast<CItem*>(m_members.GetAt(row))->getKind() == kKindUser;
  enable(kRemoveId, user);
  enable(kMemberInfoId, row >= 0);
}

// Serves both info buttons: buttonId tells whether the user comes from the member list or the
// directory.
void CManageGroupsDlg::OnInfo(int buttonId) {
  CUser* user = nullptr;
  if (buttonId == kMemberInfoId) {
    const int row = int(::SendDlgItemMessage(m_hWnd, kMembersId, LB_GETCURSEL, 0, 0));
    if (!m_noMembers && row >= 0 && row < m_members.GetSize()) user = static_cast<CUser*>(m_members.GetAt(row));
  } else {
    user = m_userList.getSelected();
  }
  if (!user || user->getKind() != kKindUser || !sessionOpen()) return;
  enable(buttonId, FALSE);
  // Held across the fetch and the modal card, since the list that owns the user may be reloaded
  // meanwhile and release it.
  CItem::addRef(user);
  user->clearContentBits();
  if (fetchUserCard(session_, user, m_hWnd)) {
    CPersonalInfoDlg info(this, session_);
    info.setUser(user);
    info.DoModal();
    enable(buttonId, TRUE);
  }
  CItem::release(user);
}

BOOL CManageGroupsDlg::checkGroupName(const CString& name) {
  // The emptiness test comes first so that name[0] is read only when it exists. The cast to BYTE
  // keeps characters above 127 from becoming negative. Without a session no name passes.
  if (!name.IsEmpty() && session_ && session_->collator().isAlpha(BYTE(name[0]))) return TRUE;
  ::MessageBoxA(m_hWnd, "Group name must begin with an alphabetic character.", adminString(kProductNameId),
                MB_OK | MB_ICONSTOP);
  return FALSE;
}

// Adds the row first and then submits the group, taking the row out again if the server refuses.
// The session is tested after the entry dialog because it can close while that is open.
void CManageGroupsDlg::OnNew() {
  CNewGroupDlg entry(this, session_);
  if (entry.DoModal() != IDOK || !checkGroupName(entry.getName()) || !sessionOpen()) return;
  // The group shown, the new one and what it obtains: the dialog stays,
  // saying so, until they are stored.
  CDialogSaving saving(this);
  // Saved before the insertion below shifts the rows.
  if (m_membersChanged) saveGroup();
  if (m_noGroups) {
    m_noGroups = FALSE;
    ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_RESETCONTENT, 0, 0);
  }
  const CString name = entry.getName();
  const int row = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_ADDSTRING, 0, LPARAM(LPCSTR(name))));
  if (row < 0) return;
  // The group shown moves down when the new row lands at or above it: with m_current 2 and the new
  // row 1, it becomes 3.
  if (m_current >= row) ++m_current;
  auto* group = new CGroupItem;
  // This is the reference m_groups holds; the failure path below gives it up when it takes the
  // entry out.
  CItem::addRef(group);
  group->name = name;
  m_groups.InsertAt(row, group);
  CItem::addRef(group);
  const int ok = session_->submitItem(nullptr, group, 0, nullptr, TRUE, 3);
  if (saving.stopped()) return;
  // An id of 0 counts as a failure as well, since the obtain request and later saves need the id
  // the server gave.
  if (!ok || group->getId() == 0) {
    ::MessageBoxA(m_hWnd, "Server could not add the item", "ERROR", MB_OK);
    ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_DELETESTRING, WPARAM(row), 0);
    m_groups.RemoveAt(row);
    CItem::release(group);
    if (m_groups.GetSize() > 0) {
      ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, 0, 0);
      m_current = 0;
      OnGroupSelChange();
    } else {
      showNoGroups();
    }
    return;
  }
  entry.sendObtainRequest(group->getId(), m_hWnd);
  if (saving.stopped()) return;
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, WPARAM(row), 0);
  OnGroupSelChange();
}

void CManageGroupsDlg::OnPublish() {
  if (!sessionOpen()) return;
  // With only the placeholder listed, row 0 is no group, so -1 is passed for no selection.
  const int row = m_noGroups ? -1 : int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETCURSEL, 0, 0));
  CPublishGroupDlg dlg(this, session_, &m_groups, row);
  dlg.DoModal();
}

void CManageGroupsDlg::OnRename() {
  const int row = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETCURSEL, 0, 0));
  if (m_noGroups || row < 0 || row >= m_groups.GetSize()) return;
  auto* group = static_cast<CGroupItem*>(m_groups.GetAt(row));
  CTextEntryDlg entry(this);
  entry.setCaption("New Group");
  entry.setPrompt("&Group name:");
  entry.setText(group->name);
  // An empty or non-letter name is refused before anything is sent.
  if (entry.DoModal() != IDOK || !checkGroupName(entry.getText())) return;
  group->name = entry.getText();
  // saveGroup works on m_current, so it is pointed at the renamed row first. Pending member edits
  // of the group go out in the same record.
  m_current = row;
  saveGroup();
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_DELETESTRING, WPARAM(row), 0);
  // The array's reference travels with the pointer out and back in, so no addRef or release is
  // needed.
  m_groups.RemoveAt(row);
  // Added again so that the list box sorts it by the new name. Renaming Art to Mail among Art, Cad
  // and Zoo moves it from row 0 to row 1.
  const int at = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_ADDSTRING, 0, LPARAM(LPCSTR(group->name))));
  m_groups.InsertAt(at, group);
  m_current = at;
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, WPARAM(at), 0);
}

void CManageGroupsDlg::OnDelete() {
  const int row = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETCURSEL, 0, 0));
  if (m_noGroups || row < 0 || row >= m_groups.GetSize() || !sessionOpen()) return;
  auto* group = static_cast<CGroupItem*>(m_groups.GetAt(row));
  // Asked first, naming the group: No sends nothing.
  CString question;
  question.Format("Delete the group %s?", LPCSTR(group->name));
  if (::MessageBoxA(m_hWnd, question, adminString(kProductNameId), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Unsaved member edits of the deleted group are dropped, or the OnGroupSelChange below would try
  // to save them.
  m_membersChanged = FALSE;
  session_->connection()->dropItem(group->getId(), 4, nullptr);
  CItem::release(group);
  m_groups.RemoveAt(row);
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_DELETESTRING, WPARAM(row), 0);
  // The old index would now name the group that slid into the freed row.
  m_current = -1;
  if (m_groups.GetSize() > 0) {
    ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_SETCURSEL, 0, 0);
    OnGroupSelChange();
  } else {
    clearMembers();
    showNoGroups();
  }
}

// Enter presses the default button, which is Close. While a name is typed in the find field it
// adds the chosen user, or the first match, instead; OnAdd empties the field when it succeeds, so
// the next Enter closes.
void CManageGroupsDlg::OnClose() {
  HWND find = ::GetDlgItem(m_hWnd, userlist::kFindEditId);
  if (currentGroup() && ::GetWindowTextLengthA(find) > 0 && ::GetFocus() == find) {
    if (!m_userList.getSelected()) m_userList.selectFirst();
    OnAdd();
    return;
  }
  if (m_membersChanged) saveGroup();
  EndDialog(IDOK);
}

// Notifications with their own codes are tested first; past the BN_CLICKED test only button clicks
// remain. What is not handled goes to the base class.
BOOL CManageGroupsDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    bool handled = true;
    if (id == userlist::kFindEditId && code == EN_CHANGE)
      m_userList.filterAndSelectFirst(FALSE);  // typing a name picks it for Add >>
    else if (id == vlist::kDirectoryListId && code == LBN_SELCHANGE)
      enable(kDirectoryInfoId, TRUE);
    else if (id == vlist::kDirectoryListId && code == LBN_DBLCLK)
      OnAdd();
    else if (id == kGroupsId && code == LBN_SELCHANGE)
      OnGroupSelChange();
    else if (id == kMembersId && code == LBN_SELCHANGE)
      OnMemberSelChange();
    else if (id == kMembersId && code == LBN_DBLCLK)
      OnRemove();
    else if (code != BN_CLICKED)
      handled = false;
    else if (id == kAddId)
      OnAdd();
    else if (id == kRemoveId)
      OnRemove();
    else if (id == kDeleteId)
      OnDelete();
    else if (id == kNewId)
      OnNew();
    else if (id == kPublishId)
      OnPublish();
    else if (id == kRenameId)
      OnRename();
    else if (id == kDirectoryInfoId || id == kMemberInfoId)
      OnInfo(id);
    else if (id == kCloseId)
      OnClose();
    else
      handled = false;
    if (handled) {
      *result = 0;
      return TRUE;
    }
  }
  return CDirectoryHostDlg::OnWndMsg(msg, wParam, lParam, result);
}

void runManageGroups(CWnd* parent, CClientSession* session) {
  // The session is borrowed and must outlast the modal dialog.
  if (!session) return;
  CManageGroupsDlg dlg(parent, session);
  dlg.DoModal();
}
