/*
 * Runs two group dialogs: one names a new group and can tie it to a group on another server, the
 * other edits which servers may obtain a group. Their templates and strings are registered from
 * the tables here and then found by number. Both ask the server through jobs they wait for, and
 * keep the returned records in arrays whose indexes match the list rows, so a selection leads
 * straight to its record. The first dialog gathers choices, and its caller sends the obtain
 * request once the new group has an id; the second sends each addition and removal at once.
 */
#include "admin/groupdialogs.h"

#include <mutex>

#include "connect/busycursor.h"
#include "items/groupitem.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "shell/collator.h"
#include "shell/messagebox.h"
#include "shell/uiresources.h"

namespace {

using N = CNewGroupDlg;
using P = CPublishGroupDlg;
constexpr UINT kNoName = 1132, kNoServer = 1133, kNoGroup = 1134, kNotAlpha = 1146;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
// Without CBS_SORT the rows stay in the order they were added, so a row number serves as the index
// into servers_, groups_ or the shared group list. A sorted combo would pair names with the wrong
// records.
constexpr DWORD kCombo = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;

// WS_GROUP on the first radio button opens the group and WS_GROUP on the server combo closes it,
// so the two origin buttons exclude each other. The two labels and the lower box have ids of their
// own because enableFrom greys them along with the combos.
const DLGITEMTABLE kNewItems[] = {
    {"Static", "&Group Name:", -1, 7, 9, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", N::kNameId, 60, 7, 120, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "O&rigin", -1, 7, 24, 173, 36, BS_GROUPBOX, 0, nullptr},
    {"Button", "Create &Locally", N::kLocalId, 13, 34, 150, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0,
     nullptr},
    {"Button", "Obtain From &Elsewhere", N::kObtainId, 13, 46, 150, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "Obtain &From:", N::kFromBoxId, 7, 64, 173, 48, BS_GROUPBOX, 0, nullptr},
    {"Static", "&Server:", N::kServerLabelId, 13, 78, 36, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", N::kServerId, 52, 76, 120, 80, kCombo | WS_GROUP, 0, nullptr},
    {"Static", "Grou&p:", N::kGroupLabelId, 13, 96, 36, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", N::kGroupId, 52, 94, 120, 80, kCombo, 0, nullptr},
    {"Button", "OK", IDOK, 188, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 188, 25, 50, 14, kPush, 0, nullptr},
    {"Button", "&Help", 57669, 188, 43, 50, 14, kPush, 0, nullptr},
};
// The server list is unsorted, so its rows follow servers_. The available list has LBS_SORT, so
// its rows can land anywhere, and available_ has to be kept in step through the row each
// LB_ADDSTRING returns.
const DLGITEMTABLE kPublishItems[] = {
    {"Static", "&Group:", -1, 7, 9, 30, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", P::kGroupId, 40, 7, 120, 80, kCombo, 0, nullptr},
    {"Static", "&Servers:", -1, 7, 26, 80, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", P::kServersId, 7, 36, 90, 70, LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&Add >>", P::kAddId, 103, 50, 50, 14, kPush, 0, nullptr},
    {"Button", "&Remove", P::kRemoveId, 103, 68, 50, 14, kPush, 0, nullptr},
    {"Static", "A&vailable to server:", -1, 159, 26, 90, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", P::kAvailableId, 159, 36, 90, 70, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Static",
     "Publishing a group grants the servers listed the rights to obtain it.  The subscribing server obtains it "
     "with New in Manage Groups and the option to obtain it from elsewhere.",
     P::kNoteId, 7, 110, 242, 30, SS_LEFT, 0, nullptr},
    {"Button", "OK", IDOK, 255, 7, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 255, 25, 50, 14, kPush, 0, nullptr},
    {"Button", "&Help", 57669, 255, 43, 50, 14, kPush, 0, nullptr},
};
const DLGTABLE kTemplates[] = {
    {int(kNewGroupTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 245,
     118, "New Group", nullptr, 8, "MS Sans Serif", kNewItems, int(sizeof kNewItems / sizeof kNewItems[0])},
    {int(kPublishGroupTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0,
     312, 146, "Publish Group", nullptr, 8, "MS Sans Serif", kPublishItems,
     int(sizeof kPublishItems / sizeof kPublishItems[0])},
};
const ResString kStrings[] = {
    {kNoName, "Please specify a group name"},
    {kNotAlpha, "Group name must start with an alphabetic character"},
    {kNoServer, "No server selected"},
    {kNoGroup, "No group selected"},
};
std::once_flag added;
void addResources() {
  // Both dialog constructors come here, and call_once keeps a second dialog from registering the
  // same tables again.
  std::call_once(added, [] {
    // The 2 is the number of entries in kTemplates and has to grow with that table.
    platformAddDialogTemplates(kTemplates, 2);
    platformAddStrings(kStrings);
    addReplicationStrings();
  });
}

// Gives an empty string for an unknown id, so callers can pass the result on without a null test.
LPCSTR str(UINT id) {
  LPCSTR s = platformFindString(id);
  return s ? s : "";
}
// A dialog's word is owned by the dialog, which is disabled under it.
void stop(HWND owner, LPCSTR text) { ::MessageBoxA(owner, text, str(kProductNameId), MB_OK | MB_ICONSTOP); }

// The array holds bare pointers, so the records are deleted one by one before it is emptied.
// Emptying it as well lets the array be filled or passed here again without a second delete.
void deleteAll(CObArray& list) {
  for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list.GetAt(i);
  list.RemoveAll();
}

}  // namespace

// --- New Group ------------------------------------------------------------------------------------

CNewGroupDlg::CNewGroupDlg(CWnd* parent, CClientSession* session)
    : CSessionDlgBase(kNewGroupTemplateId, parent, session) {
  addResources();
}

CNewGroupDlg::~CNewGroupDlg() {
  // The records stay alive until here, past the end of the dialog, because sendObtainRequest still
  // reads them after OnOK.
  deleteAll(servers_);
  deleteAll(groups_);
}

void CNewGroupDlg::enableFrom(BOOL on) {
  for (int id : {int(kServerId), int(kGroupId), int(kServerLabelId), int(kGroupLabelId), int(kFromBoxId)})
    if (HWND w = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(w, on);
}

BOOL CNewGroupDlg::OnInitDialog() {
  ::PostMessage(::GetDlgItem(m_hWnd, kNameId), EM_LIMITTEXT, kMaxName, 0);
  CSessionDlgBase::OnInitDialog();
  ::SendDlgItemMessage(m_hWnd, kLocalId, BM_SETCHECK, BST_CHECKED, 0);
  // BM_SETCHECK sends no BN_CLICKED, so OnCreateLocally does not run for the initial choice. Its
  // greying is done by hand here, and obtain_ is already FALSE from its initializer.
  enableFrom(FALSE);
  // Nothing enables obtaining again: a new group is created here.
  ::EnableWindow(::GetDlgItem(m_hWnd, kObtainId), FALSE);
  return TRUE;
}

// Fetches the server list, fills the combo, selects the first row and loads that server's groups.
// The lower controls are enabled last, so they stay as they were when there is no connection or
// the wait fails.
void CNewGroupDlg::OnObtain() {
  ::SendDlgItemMessage(m_hWnd, kServerId, CB_RESETCONTENT, 0, 0);
  deleteAll(servers_);
  // Set before the request on purpose of the later check: if the list cannot be fetched, the
  // emptied combo has no selection and OnOK stops with "No server selected" instead of accepting a
  // local group.
  obtain_ = TRUE;
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c) return;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplServerListJob(c, 0, &servers_);
    job->requestFlat().putByte(101);
    if (!waitReplForWindow(job, m_hWnd)) return;
  }
  for (INT_PTR i = 0; i < servers_.GetSize(); ++i)
    ::SendDlgItemMessage(m_hWnd, kServerId, CB_ADDSTRING, 0,
                         LPARAM(LPCSTR(static_cast<CServerRecord*>(servers_.GetAt(i))->name)));
  ::SendDlgItemMessage(m_hWnd, kServerId, CB_SETCURSEL, 0, 0);
  // CB_SETCURSEL does not send CBN_SELCHANGE, so the groups of the preselected server have to be
  // loaded by a direct call.
  OnServerChange();
  enableFrom(TRUE);
}

// Reloads the groups of the selected server. The group combo is emptied before anything can fail,
// so after a failure it has no selection and OnOK asks for a group rather than using one of the
// previous server.
void CNewGroupDlg::OnServerChange() {
  ::SendDlgItemMessage(m_hWnd, kGroupId, CB_RESETCONTENT, 0, 0);
  const int at = int(::SendDlgItemMessage(m_hWnd, kServerId, CB_GETCURSEL, 0, 0));
  if (at < 0 || at >= servers_.GetSize()) return;
  deleteAll(groups_);
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c) return;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplRemoteGroupsJob(c, 0, &groups_);
    // The request names the server by the id in its record; the combo row serves just to find that
    // record.
    job->requestFlat().putByte(122).putLong(static_cast<CServerRecord*>(servers_.GetAt(at))->id);
    if (!waitReplForWindow(job, m_hWnd)) return;
  }
  for (INT_PTR i = 0; i < groups_.GetSize(); ++i)
    ::SendDlgItemMessage(m_hWnd, kGroupId, CB_ADDSTRING, 0,
                         LPARAM(LPCSTR(static_cast<CRemoteGroupRecord*>(groups_.GetAt(i))->name)));
  ::SendDlgItemMessage(m_hWnd, kGroupId, CB_SETCURSEL, 0, 0);
}

// Keeps the fetched lists, but with obtain_ cleared OnOK skips the server and group checks and
// sendObtainRequest returns at once.
void CNewGroupDlg::OnCreateLocally() {
  enableFrom(FALSE);
  obtain_ = FALSE;
}

// Checks the name first and then, when obtaining, both selections. Each failure shows its message
// and returns without EndDialog, so the user can correct the entry.
void CNewGroupDlg::OnOK() {
  // Holds the kMaxName limit of 30 characters and the terminator with room to spare;
  // GetDlgItemTextA cuts off whatever would exceed the buffer.
  char buf[64] = {0};
  ::GetDlgItemTextA(m_hWnd, kNameId, buf, sizeof buf);
  name_ = buf;
  if (name_.IsEmpty()) {
    stop(m_hWnd, str(kNoName));
    return;
  }
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  const Collator* collator = c ? &session_->collator() : nullptr;
  const BYTE first = BYTE(name_[0]);
  // The session's collator decides what counts as a letter. Without a connection the test falls
  // back to ASCII, where OR with 0x20 folds case: 'G' is 0x47 and becomes 0x67, 'g', while '5'
  // stays 0x35 and is refused.
  const BOOL alpha = collator ? collator->isAlpha(first) : ((first | 0x20) >= 'a' && (first | 0x20) <= 'z');
  if (!alpha) {
    stop(m_hWnd, str(kNotAlpha));
    return;
  }
  if (obtain_) {
    // Both rows are stored in members because the combos are gone by the time sendObtainRequest
    // needs them. CB_GETCURSEL gives -1 when nothing is selected, which the range checks below
    // catch.
    serverIndex_ = int(::SendDlgItemMessage(m_hWnd, kServerId, CB_GETCURSEL, 0, 0));
    groupIndex_ = int(::SendDlgItemMessage(m_hWnd, kGroupId, CB_GETCURSEL, 0, 0));
    if (serverIndex_ < 0 || serverIndex_ >= servers_.GetSize()) {
      stop(m_hWnd, str(kNoServer));
      return;
    }
    if (groupIndex_ < 0 || groupIndex_ >= groups_.GetSize()) {
      stop(m_hWnd, str(kNoGroup));
      return;
    }
    // The origin reads as server and group joined by a colon, so server "North" and group "Sales"
    // give "North:Sales".
    origin_ = static_cast<CServerRecord*>(servers_.GetAt(serverIndex_))->name + ":" +
              static_cast<CRemoteGroupRecord*>(groups_.GetAt(groupIndex_))->name;
  }
  EndDialog(IDOK);
}

// Runs after OnOK has stored the rows, and does nothing for a local group or a row out of range.
// The wait needs a window that still exists, hence the parameter in place of m_hWnd.
void CNewGroupDlg::sendObtainRequest(DWORD newGroupId, HWND window) {
  if (!obtain_ || serverIndex_ < 0 || serverIndex_ >= servers_.GetSize() || groupIndex_ < 0 ||
      groupIndex_ >= groups_.GetSize())
    return;
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c) return;
  auto* remote = static_cast<CRemoteGroupRecord*>(groups_.GetAt(groupIndex_));
  auto* job = new CReplObtainGroupJob(c, 0);
  job->requestFlat().putByte(124).putLong(static_cast<CServerRecord*>(servers_.GetAt(serverIndex_))->id);
  // Continues the same request after the server id; the order of the fields is part of the
  // message: new local group, remote group, then the remote record's value.
  job->requestFlat().putLong(newGroupId).putLong(remote->id).putLong(remote->value);
  waitReplForWindow(job, window);
}

BOOL CNewGroupDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // Clicks and selection changes are picked out by control id and notification code together,
  // since one control can send several codes. Everything else, OK and Cancel included, goes to the
  // base class.
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    if (id == kObtainId && code == BN_CLICKED) {
      OnObtain();
      return TRUE;
    }
    if (id == kLocalId && code == BN_CLICKED) {
      OnCreateLocally();
      return TRUE;
    }
    if (id == kServerId && code == CBN_SELCHANGE) {
      OnServerChange();
      return TRUE;
    }
  }
  return CSessionDlgBase::OnWndMsg(msg, wParam, lParam, result);
}

// --- Publish Group --------------------------------------------------------------------------------

CPublishGroupDlg::CPublishGroupDlg(CWnd* parent, CClientSession* session, CPtrArray* groups, int selected)
    : CSessionDlgBase(kPublishGroupTemplateId, parent, session), groups_(groups), selected_(selected) {
  addResources();
}

// OnDestroy runs again here in case no WM_DESTROY reached the dialog, for example when its window
// was never made. A second run finds everyoneAdded_ FALSE and leaves the shared list alone.
CPublishGroupDlg::~CPublishGroupDlg() {
  deleteAll(servers_);
  OnDestroy();
}

// Empties the vector and the list box together, since a row number is used as an index into
// available_.
void CPublishGroupDlg::clearAvailable() {
  available_.clear();
  ::SendDlgItemMessage(m_hWnd, kAvailableId, LB_RESETCONTENT, 0, 0);
}

// Replaces the available list with the servers that may obtain groupId_. The old rows go first, so
// a failed request leaves an empty list rather than the rows of another group.
void CPublishGroupDlg::readPublications() {
  clearAvailable();
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c || groupId_ == DWORD(-1)) return;
  CObArray got;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplPublishedServersJob(c, 0, &got);
    job->requestFlat().putByte(121).putLong(groupId_);
    if (!waitReplForWindow(job, m_hWnd)) {
      // Records received before the failure are owned by this local array, which does not delete
      // them itself.
      deleteAll(got);
      return;
    }
  }
  for (INT_PTR i = 0; i < got.GetSize(); ++i) {
    auto* r = static_cast<CServerRecord*>(got.GetAt(i));
    const int row = int(::SendDlgItemMessage(m_hWnd, kAvailableId, LB_ADDSTRING, 0, LPARAM(LPCSTR(r->name))));
    // The sorted list box chooses the row and the vector follows: with "Alpha" and "Gamma"
    // present, "Beta" gets row 1 and is inserted at index 1. A negative row is an error code from
    // the list box, and the entry is then appended.
    const size_t at = row < 0 || size_t(row) > available_.size() ? available_.size() : size_t(row);
    available_.insert(available_.begin() + long(at), Publication{r->id, r->name, 0});
  }
  deleteAll(got);
}

// Fetches the server list before touching the shared group list. Without a connection or an answer
// the dialog ends as cancelled, and as everyoneAdded_ is still FALSE there is nothing to undo in
// the caller's list.
BOOL CPublishGroupDlg::OnInitDialog() {
  CSessionDlgBase::OnInitDialog();
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  int ok = 0;
  if (c) {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplServerListJob(c, 0, &servers_);
    job->requestFlat().putByte(101);
    ok = waitReplForWindow(job, m_hWnd);
  }
  if (!ok) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  if (CFont* font = uiResources.smallFont())
    ::SendDlgItemMessage(m_hWnd, kNoteId, WM_SETFONT, WPARAM(HFONT(*font)), 0);
  if (groups_) {
    // "Everyone" leads the list while the dialog is up.
    auto* everyone = new CGroupItem;
    // The array stores plain pointers and counts nothing, so this reference keeps the item alive
    // until OnDestroy releases it.
    CItem::addRef(everyone);
    everyone->setId(kEveryoneId);
    everyone->name = "Everyone";
    groups_->InsertAt(0, everyone);
    everyoneAdded_ = TRUE;
    for (INT_PTR i = 0; i < groups_->GetSize(); ++i)
      ::SendDlgItemMessage(m_hWnd, kGroupId, CB_ADDSTRING, 0,
                           LPARAM(LPCSTR(static_cast<CGroupItem*>(groups_->GetAt(i))->name)));
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, kAddId), FALSE);
  ::EnableWindow(::GetDlgItem(m_hWnd, kRemoveId), FALSE);
  // The caller's row was counted before "Everyone" was inserted at 0, so it moves up by one: row 2
  // becomes 3. With no row given, -1, the choice falls on "Everyone" at 0.
  const int chosen = selected_ >= 0 ? selected_ + 1 : (groups_ && groups_->GetSize() > 0 ? 0 : -1);
  for (INT_PTR i = 0; i < servers_.GetSize(); ++i)
    ::SendDlgItemMessage(m_hWnd, kServersId, LB_ADDSTRING, 0,
                         LPARAM(LPCSTR(static_cast<CServerRecord*>(servers_.GetAt(i))->name)));
  if (chosen >= 0 && groups_ && chosen < groups_->GetSize()) {
    ::SendDlgItemMessage(m_hWnd, kGroupId, CB_SETCURSEL, WPARAM(chosen), 0);
    groupId_ = static_cast<CGroupItem*>(groups_->GetAt(chosen))->getId();
    // Selecting the row by message sends no CBN_SELCHANGE, so the first reading is started here.
    readPublications();
  }
  return TRUE;
}

void CPublishGroupDlg::OnGroupChange() {
  const int at = int(::SendDlgItemMessage(m_hWnd, kGroupId, CB_GETCURSEL, 0, 0));
  if (!groups_ || at < 0 || at >= groups_->GetSize()) return;
  groupId_ = static_cast<CGroupItem*>(groups_->GetAt(at))->getId();
  readPublications();
}

// Allows Add just for a selected server that has no row in the available list yet. Names are
// compared without regard to case, so "North" counts as present when the list shows "NORTH".
void CPublishGroupDlg::OnServerSelChange() {
  const int at = int(::SendDlgItemMessage(m_hWnd, kServersId, LB_GETCURSEL, 0, 0));
  BOOL present = FALSE;
  if (at >= 0 && at < servers_.GetSize()) {
    const CString& name = static_cast<CServerRecord*>(servers_.GetAt(at))->name;
    for (const Publication& p : available_)
      if (p.name.CompareNoCase(name) == 0) present = TRUE;
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, kAddId), at >= 0 && !present);
}

// Shows the new row first, then asks the server, and takes the row back if the wait fails or the
// status is not 0. On success the server selection is cleared and Add disabled, so the same server
// is not sent twice.
void CPublishGroupDlg::OnAdd() {
  if (groupId_ == DWORD(-1)) {
    ::MessageBoxA(m_hWnd, "Please select a group to publish.", str(kProductNameId), MB_OK | MB_ICONSTOP);
    return;
  }
  const int at = int(::SendDlgItemMessage(m_hWnd, kServersId, LB_GETCURSEL, 0, 0));
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c || at < 0 || at >= servers_.GetSize()) return;
  auto* server = static_cast<CServerRecord*>(servers_.GetAt(at));
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  const int row = int(::SendDlgItemMessage(m_hWnd, kAvailableId, LB_ADDSTRING, 0, LPARAM(LPCSTR(server->name))));
  const size_t pos = row < 0 || size_t(row) > available_.size() ? available_.size() : size_t(row);
  available_.insert(available_.begin() + long(pos), Publication{server->id, server->name, 1});
  // Starts as a failure value, so a reply that never fills it in is not taken for the 0 that means
  // success.
  BYTE status = 0xFF;
  auto* job = new CReplPublishGroupJob(c, 0, &status);
  job->requestFlat().putByte(123).putLong(server->id).putLong(groupId_);
  if (waitReplForWindow(job, m_hWnd) && status == 0) {
    ::SendDlgItemMessage(m_hWnd, kServersId, LB_SETCURSEL, WPARAM(-1), 0);
    ::EnableWindow(::GetDlgItem(m_hWnd, kAddId), FALSE);
    return;
  }
  // Refused: the row would claim a publication the server does not hold.
  ::SendDlgItemMessage(m_hWnd, kAvailableId, LB_DELETESTRING, WPARAM(pos), 0);
  // The row and the vector entry leave together, at the position both were given above, to keep
  // their indexes equal.
  available_.erase(available_.begin() + long(pos));
}

// Works in the opposite order to OnAdd: the row is deleted after the server has confirmed, so a
// refusal leaves the list unchanged and there is nothing to restore.
void CPublishGroupDlg::OnRemove() {
  const int at = int(::SendDlgItemMessage(m_hWnd, kAvailableId, LB_GETCURSEL, 0, 0));
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  if (!c || at < 0 || at >= int(available_.size())) return;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  // Every row stands on the server, also one added here: it is cancelled there.
  BYTE status = 0xFF;
  auto* job = new CReplCancelPublicationJob(c, 0, &status);
  job->requestFlat().putByte(125).putLong(available_[size_t(at)].id).putLong(groupId_);
  if (!waitReplForWindow(job, m_hWnd) || status != 0) return;
  ::SendDlgItemMessage(m_hWnd, kAvailableId, LB_DELETESTRING, WPARAM(at), 0);
  available_.erase(available_.begin() + at);
  ::EnableWindow(::GetDlgItem(m_hWnd, kRemoveId), FALSE);
  ::SendDlgItemMessage(m_hWnd, kAvailableId, LB_SETCURSEL, WPARAM(-1), 0);
}

// Undoes what OnInitDialog did to the caller's list. The added item is taken from index 0, so
// nothing may be inserted ahead of it while the dialog is up.
void CPublishGroupDlg::OnDestroy() {
  available_.clear();
  if (everyoneAdded_ && groups_ && groups_->GetSize() > 0) {
    CItem::release(static_cast<CItem*>(groups_->GetAt(0)));
    groups_->RemoveAt(0);
  }
  // Without this reset the destructor's call would remove the first real group from the shared
  // list.
  everyoneAdded_ = FALSE;
}

BOOL CPublishGroupDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    bool handled = true;
    if (id == kGroupId && code == CBN_SELCHANGE)
      OnGroupChange();
    else if (id == kServersId && code == LBN_SELCHANGE)
      OnServerSelChange();
    else if (id == kAvailableId && code == LBN_SELCHANGE)
      ::EnableWindow(::GetDlgItem(m_hWnd, kRemoveId), TRUE);
    else if (id == kAddId && code == BN_CLICKED)
      OnAdd();
    else if (id == kRemoveId && code == BN_CLICKED)
      OnRemove();
    else
      handled = false;
    if (handled) {
      if (result) *result = 0;
      return TRUE;
    }
  } else if (msg == WM_DESTROY) {
    // The cleanup does not consume the message; the base class still gets WM_DESTROY below.
    OnDestroy();
  }
  return CSessionDlgBase::OnWndMsg(msg, wParam, lParam, result);
}
