/*
 * Runs the modal form on which an administrator adds, edits, deletes and regroups the users of a
 * server. Picking a directory row fetches that user into m_user, showUser copies the record to the
 * form fields and keeps its bytes in m_loadedRecord, and storeToUser copies the fields back before
 * anything is sent. An Update first compares the kept bytes with the server's record, then sends
 * queued group changes, then the record. Waiting for the server lets other messages in, so code
 * after a wait tests again that the window and the session still exist. Group items and users are
 * reference counted, and each list here owns one reference per entry.
 */
#include "admin/manageusersdlg.h"

#include <mutex>
#include <string>

#include "admin/adminstrings.h"
#include "admin/forwardemaildlg.h"
#include "admin/grouplistjob.h"
#include "connect/busycursor.h"
#include "items/groupitem.h"
#include "items/user.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "protocol/requests.h"
#include "protocol/results.h"
#include "protocol/windowjob.h"
#include "shell/collator.h"
#include "shell/flat.h"
#include "shell/messagebox.h"
#include "shell/sortedptrarray.h"
#include "shell/uiresources.h"
#include "shell/winhelpers.h"
#include "shell/windowwaits.h"

namespace {

using D = CManageUsersDlg;
constexpr UINT kUserChanged = 51;
constexpr UINT kNewNotSaved = 52;
constexpr UINT kReservedName = 50;
constexpr UINT kEnterName = 1135;
constexpr UINT kMustBeginAlpha = 1144;
constexpr UINT kNameBlank = 1145;
constexpr UINT kSelectBeforeEmail = 1154;
constexpr UINT kUserGoneNotSaved = 1196;
constexpr UINT kUserChangedElsewhere = 1189;
// The Find box and the Name field are both read through a buffer of this many characters plus one
// for the closing zero, which matches the limit of 64 set on the Name field in kLimits.
constexpr int kFindChars = 64;
constexpr int kFullName = 8;
// The request number CUserGroupsJob hands to its base class; the request's body is just the user's
// id.
constexpr int kUserGroupsRequest = 47;
// The server's answer to a change of a user it no longer has.
constexpr BYTE kStatusNoSuchItem = 2;

// Registered once by the constructor and from then on looked up by number, through adminString or
// showMessageById.
const ResString kStrings[] = {
    {kReservedName, "This user name is reserved.  Add operation is cancelled."},
    {kUserChanged, "User has been changed.  Do you want to save changes?"},
    {kNewNotSaved, "New user has not been saved.  Do you want to save it?"},
    {kEnterName, "Please enter a name."},
    {kMustBeginAlpha, "User name must begin with an alphabetic character."},
    {kNameBlank, "User name must not be blank."},
    {kSelectBeforeEmail, "You must select a user or save the new user before configuring e-mail forwarding."},
    {kUserGoneNotSaved, "This user no longer exists on the server.  The change was not saved."},
    {kUserChangedElsewhere,
     "Someone else has changed this user since it was shown here.  Your change was not saved.\n\nShow the user "
     "as the server has it now?  (No keeps your change on the form: Update then stores it over the other "
     "change.)"},
};

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// Order matters here: a label's mnemonic moves the focus to the control that follows it, so each
// label stands directly before its field. Close is the default button, so Enter pressed in the
// Find box arrives as a click on Close, and OnClose has to tell the two apart.
const DLGITEMTABLE kItems[] = {
    {"Static", "&Find:", -1, 7, 9, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", userlist::kFindEditId, 40, 7, 110, 12, kEdit, 0, nullptr},
    {"Static", "&Directory:", -1, 7, 24, 60, 8, SS_LEFT, 0, nullptr},
    TM_DIRECTORY_LIST_ITEM(7, 34, 143, 150),
    {"Button", "&New", D::kNewId, 7, 190, 34, 14, kButton, 0, nullptr},
    {"Button", "Sa&ve New", D::kSaveNewId, 43, 190, 34, 14, kButton, 0, nullptr},
    {"Button", "De&lete", D::kDeleteId, 79, 190, 34, 14, kButton, 0, nullptr},
    {"Button", "&Update", D::kUpdateId, 115, 190, 35, 14, kButton, 0, nullptr},
    {"Static", "N&ame:", -1, 158, 9, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kNameId, 204, 7, 130, 12, kEdit, 0, nullptr},
    {"Static", "&Title:", -1, 158, 23, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kTitleId, 204, 21, 130, 12, kEdit, 0, nullptr},
    {"Static", "Compan&y:", -1, 158, 37, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kCompanyId, 204, 35, 130, 12, kEdit, 0, nullptr},
    {"Static", "Depart&ment:", -1, 158, 51, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kDepartmentId, 204, 49, 130, 12, kEdit, 0, nullptr},
    {"Static", "L&ocation:", -1, 158, 65, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kLocationId, 204, 63, 130, 12, kEdit, 0, nullptr},
    {"Static", "&Phone:", -1, 158, 79, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kPhoneId, 204, 77, 130, 12, kEdit, 0, nullptr},
    {"Button", "&Email...", D::kEmailButtonId, 158, 90, 44, 14, kButton, 0, nullptr},
    {"Edit", "", D::kEmailId, 204, 91, 130, 12, kEdit, 0, nullptr},
    {"Static", "FA&X:", -1, 158, 107, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kFaxId, 204, 105, 130, 12, kEdit, 0, nullptr},
    {"Static", "Pass&word:", -1, 158, 121, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kPasswordId, 204, 119, 130, 12, kEdit | ES_PASSWORD, 0, nullptr},
    {"Button", "Admini&strator", D::kAdminId, 204, 133, 64, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Button", "Outside Use&r", D::kOutsideId, 270, 133, 64, 10, BS_AUTOCHECKBOX | WS_TABSTOP, 0, nullptr},
    {"Static", "Remar&ks:", -1, 158, 147, 44, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kRemarksId, 204, 145, 130, 30, ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
     0, nullptr},
    {"Static", "&Groups:", -1, 342, 9, 60, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", D::kGroupsId, 342, 19, 90, 70, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&Join >>", D::kJoinId, 342, 92, 44, 14, kButton, 0, nullptr},
    {"Button", "&<< Resign", D::kResignId, 388, 92, 44, 14, kButton, 0, nullptr},
    {"Static", "&In Groups:", -1, 342, 110, 60, 8, SS_LEFT, 0, nullptr},
    {"ListBox", "", D::kInGroupsId, 342, 120, 90, 56, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP,
     0, nullptr},
    {"Button", "&Close", D::kCloseId, 342, 190, 44, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 388, 190, 44, 14, kButton, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kManageUsersTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 439, 211,
                            "Manage Users", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
// Shared by all instances of the dialog, so opening it a second time does not register the
// template and the strings again.
std::once_flag added;

struct Limit {
  int id, chars;
};
// Posted to the fields by OnInitDialog. EM_LIMITTEXT restrains typing only: a longer value from
// the server is still shown in full. Remarks has no entry and keeps the control's default.
const Limit kLimits[] = {{D::kNameId, 64},  {D::kTitleId, 32}, {D::kCompanyId, 64}, {D::kDepartmentId, 32},
                         {D::kLocationId, 64}, {D::kPhoneId, 32}, {D::kEmailId, 128},  {D::kFaxId, 32},
                         {D::kPasswordId, 32}};

// Gives back the one reference the list holds for each entry and leaves the list empty, so calling
// it twice does no harm.
void releaseAll(CPtrArray& list) {
  for (INT_PTR i = 0; i < list.GetSize(); ++i) CItem::release(static_cast<CItem*>(list.GetAt(i)));
  list.RemoveAll();
}

// Returns a group that carries one reference for the caller. The member list is copied element by
// element, so a later fetch into the copy leaves the entry in m_groups as it was.
CGroupItem* copyGroup(const CGroupItem* g) {
  auto* c = new CGroupItem;
  CItem::addRef(c);
  c->setId(g->getId());
  c->name = g->name;
  c->description = g->description;
  c->members.Copy(g->members);
  return c;
}

// The reference taken here belongs to the caller and is given back by freeUser. An id of 0 in
// m_user is what the rest of the dialog takes to mean a user the server does not have yet.
CUser* newEmptyUser() {
  auto* u = new CUser;
  CItem::addRef(u);
  return u;
}

// The record as an Update sends it: two records that give the same bytes
// hold the same user.
std::string recordBytes(const CUser* user) {
  // The string is built with an explicit length, so zero bytes inside the record count in the
  // comparison instead of ending it.
  CFlat flat;
  user->flatten(flat);
  return std::string(reinterpret_cast<const char*>(flat.getBuffer()), flat.getSize());
}

}  // namespace

// --- request 47 ----------------------------------------------------------------------------------

CUserGroupsJob::CUserGroupsJob(CClientConnection* connection, DWORD userId, CDWordArray* ids)
    : CWaitJob(connection, 0, kUserGroupsRequest), ids_(ids) {
  // The id must be in the request before it is sent. A failed send sets failed_, which the caller
  // tests before waiting, since no reply would come to end the wait.
  requestFlat().putLong(userId);
  if (!sendFromConstructor()) failed_ = TRUE;
}

// Reads a status byte, a 16-bit count and then that many ids. The loop also stops when the reply
// runs out, and an id is added only if the flat is not exhausted after reading it, so a count
// larger than the data adds no made-up ids. With a non-zero status no id is added, yet the job
// still finishes, which ends the caller's wait.
int CUserGroupsJob::processFlat(CFlat* flat) {
  CJob::processFlat(flat);
  // A further reply to a finished job is ignored, or its ids would be appended a second time.
  if (succeeded()) return 0;
  const BYTE status = flat->getByte();
  if (!flat->isExhausted() && status == 0) {
    const WORD count = flat->getShort();
    for (int i = 0; i < count && !flat->isExhausted(); ++i) {
      const DWORD id = flat->getLong();
      if (!flat->isExhausted() && ids_) ids_->Add(id);
    }
  }
  setSucceeded();
  done(nullptr);
  return 0;
}

// --- the dialog ----------------------------------------------------------------------------------

CManageUsersDlg::CManageUsersDlg(CWnd* parent, CClientSession* session)
    : CDirectoryHostDlg(kManageUsersTemplateId, parent, session, FALSE) {
  // Must happen before DoModal, which needs the template; the base constructor above is only given
  // its id.
  std::call_once(added, [] {
    platformAddDialogTemplates(&kTemplate, 1);
    platformAddStrings(kStrings);
  });
  // The form's handlers read m_user without a null test, so there is a user from the start, and
  // whoever calls freeUser while the dialog lives puts another in its place.
  m_user = newEmptyUser();
}

CManageUsersDlg::~CManageUsersDlg() {
  clearPending();
  clearInGroups();
  releaseAll(m_groups);
  freeUser();
  wipeString(m_password);
}

// The kept bytes go together with the user they describe: an empty m_loadedRecord tells
// changedElsewhere that there is nothing to compare. The password is overwritten before the
// reference is released, because the release alone would not clear it if someone else still held
// the user.
void CManageUsersDlg::freeUser() {
  m_loadedRecord.clear();
  if (!m_user) return;
  wipeString(m_user->password);
  CItem::release(m_user);
  m_user = nullptr;
}

// Runs in both directions: UpdateData(TRUE) reads the controls into the members, UpdateData(FALSE)
// writes them out. Writing raises EN_CHANGE just as typing does, so callers set m_filling around
// it.
void CManageUsersDlg::DoDataExchange(CDataExchange* dx) {
  CDirectoryHostDlg::DoDataExchange(dx);
  DDX_Text(dx, kNameId, m_name);
  DDX_Text(dx, kTitleId, m_title);
  DDX_Text(dx, kCompanyId, m_company);
  DDX_Text(dx, kDepartmentId, m_department);
  DDX_Text(dx, kLocationId, m_location);
  DDX_Text(dx, kPhoneId, m_phone);
  DDX_Text(dx, kEmailId, m_email);
  DDX_Text(dx, kFaxId, m_fax);
  DDX_Text(dx, kPasswordId, m_password);
  DDX_Text(dx, kRemarksId, m_remarks);
  DDX_Check(dx, kAdminId, m_admin);
  DDX_Check(dx, kOutsideId, m_outside);
}

void CManageUsersDlg::enable(int id, BOOL on) { enableDlgItem(m_hWnd, id, on); }

CString CManageUsersDlg::findText() {
  char buf[kFindChars + 1] = {0};
  ::GetDlgItemTextA(m_hWnd, userlist::kFindEditId, buf, kFindChars + 1);
  return CString(buf);
}

BOOL CManageUsersDlg::OnInitDialog() {
  for (const Limit& l : kLimits) ::PostMessage(::GetDlgItem(m_hWnd, l.id), EM_LIMITTEXT, WPARAM(l.chars), 0);
  // The base shows the empty form: that is no name typed for a new user.
  m_filling = TRUE;
  CDirectoryHostDlg::OnInitDialog();
  m_filling = FALSE;
  CClientConnection* c = sessionOpen() ? session_->connection() : nullptr;
  int ok = 0;
  if (c) {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    // The job is kept after it ends so that its outcome can be read below, and is therefore
    // deleted here. Letting it give up half way allows a partial group list to be used instead of
    // none.
    auto* job = new CGroupListJob(c, CUserDirectory::kEveryone, &m_groups);
    job->setKeep();
    job->setGivesUpHalfWay();
    ok = !job->failed() && waitForWindowJob(job, m_hWnd);
    // The groups that came are listed, and the user told the rest is missing.
    if (!ok && job->stoppedHalfWay() && !windowEnded(m_hWnd)) {
      // The notice is posted, so OnInitDialog finishes before OnWndMsg passes it on to the base
      // class.
      ok = 1;
      ::PostMessage(m_hWnd, userlist::kListCutShort, 0, 0);
    }
    delete job;
  }
  // Without a session or any usable group list the dialog closes before it is used.
  if (!ok) {
    EndDialog(IDCANCEL);
    return FALSE;
  }
  // OnJoin and OnResign use a row number of this list box directly as an index into m_groups, so
  // the box and the array must stay in the same order.
  fillSortedGroupList(::GetDlgItem(m_hWnd, kGroupsId), m_groups);
  for (int id : {int(kDeleteId), int(kJoinId), int(kResignId), int(kSaveNewId), int(kUpdateId)}) enable(id, FALSE);
  enable(kNewId, TRUE);
  if (currentUiResources) {
    CFont* font = currentUiResources->dialogFont();
    if (font && font->GetSafeHandle())
      ::SendDlgItemMessage(m_hWnd, kRemarksId, WM_SETFONT, reinterpret_cast<WPARAM>(font->GetSafeHandle()), 0);
  }
  return TRUE;
}

// Callers treat the three answers alike: Cancel leaves everything as it is, Yes saves first, and
// No goes on without saving.
int CManageUsersDlg::askSave(UINT stringId) {
  return ::MessageBoxA(m_hWnd, adminString(stringId), adminString(kProductNameId), MB_YESNOCANCEL | MB_ICONQUESTION);
}

// Joins and resignations are only queued until applyPending sends them, so emptying the queues
// before that leaves the groups on the server alone.
void CManageUsersDlg::clearPending() {
  releaseAll(m_pendingJoin);
  releaseAll(m_pendingResign);
}

// The items, the ids and the list box rows describe the same groups and are cleared together.
// CUserGroupsJob appends to m_groupIds, so ids left over from the last user would show up under
// the next one. The window test is for the destructor, which may run when there is no window.
void CManageUsersDlg::clearInGroups() {
  releaseAll(m_inGroups);
  m_groupIds.RemoveAll();
  if (m_hWnd) ::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_RESETCONTENT, 0, 0);
}

// Empties the form but not m_user, so callers follow it with freeUser and a new empty user. Queued
// group changes belong to the form's user and go too.
void CManageUsersDlg::clearProfile() {
  for (CString* s : {&m_name, &m_title, &m_company, &m_department, &m_location, &m_phone, &m_email, &m_fax,
                     &m_remarks})
    s->Empty();
  wipeString(m_password);
  m_admin = m_outside = FALSE;
  m_filling = TRUE;
  UpdateData(FALSE);
  m_filling = FALSE;
  clearPending();
}

// An m_shownKey of -1 means that no row is on the form. Every button here is turned off, New
// included, and the caller turns on the one that fits: Save New in OnNew, New in forgetShownUser.
void CManageUsersDlg::resetSelection() {
  m_userList.clearSelection();
  m_shownKey = -1;
  for (int id : {int(kDeleteId), int(kJoinId), int(kNewId), int(kResignId), int(kSaveNewId), int(kUpdateId)})
    enable(id, FALSE);
  clearInGroups();
}

// The e-mail address travels in the record's phone2 field; showUser reads it back from there. The
// typed password now sits in m_user, where callers wipe it when they give up. Its control is not
// cleared, so another attempt after a refusal reads it again.
void CManageUsersDlg::storeToUser() {
  m_filling = TRUE;
  UpdateData(TRUE);
  m_filling = FALSE;
  m_user->title = m_title;
  m_user->company = m_company;
  m_user->department = m_department;
  m_user->location = m_location;
  m_user->phone = m_phone;
  m_user->fax = m_fax;
  m_user->phone2 = m_email;
  m_user->comments = m_remarks;
  m_user->password = m_password;
  wipeString(m_password);
  m_user->option08 = m_admin;
  m_user->option40 = m_outside;
  m_user->name.parse(m_name);
}

void CManageUsersDlg::OnDirectorySelChange() {
  // Rows that came under the word on a stopped list: the user is answering
  // it, and the form's load (its waits, a question on a silent server) would
  // stand over it and hold its keys. The row is shown once it is answered.
  if (m_userList.cutBoxUp()) {
    m_selectAfterBox = TRUE;
    return;
  }
  // A wait inside showSelectedUser can deliver another selection change. It is only noted here,
  // and the loop below runs again, so fills never nest. If A is loading when B and then C are
  // clicked, A finishes and a single further pass shows C, because the selected row is read at the
  // start of each pass.
  if (m_selecting) {
    m_selectAgain = TRUE;
    return;
  }
  // Kept in a local variable because the window may be destroyed during a fill, and the test
  // afterwards needs the handle it had.
  const HWND self = m_hWnd;
  do {
    // Cleared before the fill and not after it, or a selection made during the fill would be
    // forgotten.
    m_selectAgain = FALSE;
    m_selecting = TRUE;
    showSelectedUser();
    // The dialog may have gone in a wait of the fill.
    if (!::IsWindow(self)) return;
    m_selecting = FALSE;
  } while (m_selectAgain);
}

void CManageUsersDlg::showSelectedUser() {
  CUser* row = m_userList.getSelected();
  if (!row || !sessionOpen()) return;
  if (m_modified) {
    const int answer = askSave(kUserChanged);
    if (answer == IDCANCEL) {
      // The form still shows the user being edited: so does the highlight,
      // or Delete would name one user with the other's form on screen.
      m_userList.selectKey(m_shownKey);
      return;
    }
    // A failed update does not always stop the switch. When the user turned out to be deleted, or
    // was reloaded from the server, m_modified is FALSE, no edit is left to protect, and the newly
    // selected row is looked up again.
    if (answer == IDYES) {
      const HWND self = m_hWnd;
      const BOOL stored = updateUser();
      if (!::IsWindow(self)) return;
      // Not stored: the change stays on the form, and so does the highlight.
      if (!stored && m_modified) {
        m_userList.selectKey(m_shownKey);
        return;
      }
      // A rename reads the directory again: the row is asked for anew.
      row = m_userList.getSelected();
      if (!row) return;
    }
    clearPending();
  }
  // Remembered so that the highlight can be put back on this row if the administrator later
  // cancels a switch to another one.
  m_shownKey = m_userList.selectedKey();
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  enable(kDeleteId, TRUE);
  enable(kNewId, TRUE);
  enable(kSaveNewId, FALSE);
  enable(kUpdateId, FALSE);
  m_newPending = m_modified = m_nameEdited = FALSE;
  // The form works on a user of its own, not on the directory's row. It takes the row's id, which
  // says what to fetch, and its name, and the row is not touched again once the fetch has begun.
  freeUser();
  m_user = newEmptyUser();
  m_user->name = row->name;
  m_user->setId(row->getId());
  // Closing the dialog ends each of these waits, and the form is left as it is.
  if (!session_->fetchItem(m_user, 2, m_hWnd)) return;
  showUser();
}

// Needs the fetched record in m_user. It serves a newly selected row as well as the reload in
// changedElsewhere. The bytes are taken first, because storeToUser later overwrites m_user with
// what was typed.
void CManageUsersDlg::showUser() {
  // What an Update finds on the server unless someone else changed it.
  m_loadedRecord = recordBytes(m_user);
  m_filling = TRUE;
  m_name = m_loadedName = m_user->displayName(kFullName);
  m_loadedLast = m_user->name.last;
  wipeString(m_password);
  m_remarks = m_user->comments;
  m_department = m_user->department;
  m_email = m_user->phone2;
  m_location = m_user->location;
  m_phone = m_user->phone;
  m_title = m_user->title;
  m_fax = m_user->fax;
  m_company = m_user->company;
  m_admin = m_user->option08;
  m_outside = m_user->option40;
  UpdateData(FALSE);
  m_filling = FALSE;
  // Records the Find text that led to this user, so that OnClose does not take the same text for a
  // new search.
  m_lastFind = findText();
  // Administrators cannot change the Administrator box on their own record.
  CUser* me = session_->connection()->currentUser();
  enable(kAdminId, !(me && me->getId() == m_user->getId()));
  clearInGroups();
  // The first request brings only group ids; each group is then fetched for its name. If the ids
  // do not arrive the list stays empty, and if a fetch fails the groups already listed stay.
  auto* job = new CUserGroupsJob(session_->connection(), m_user->getId(), &m_groupIds);
  job->setKeep();
  const int ok = !job->failed() && waitForWindowJob(job, m_hWnd);
  delete job;
  if (!ok) return;
  for (INT_PTR i = 0; i < m_groupIds.GetSize(); ++i) {
    auto* g = new CGroupItem;
    CItem::addRef(g);
    g->setId(m_groupIds[i]);
    // The session is tested for each group because it can close during the previous fetch. A
    // fetched group's reference passes to m_inGroups, and a failed one is released at once.
    if (!sessionOpen() || !session_->fetchItem(g, 3, m_hWnd)) {
      CItem::release(g);
      return;
    }
    ::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_ADDSTRING, 0, LPARAM(LPCSTR(g->name)));
    m_inGroups.Add(g);
  }
}

// Typing a name on an empty form starts a new user: with id 0, the first letter sets m_newPending,
// turns New off and Save New on, and m_nameEdited makes later letters return early. With a stored
// user on the form the same keystroke counts as a rename and turns Update on.
void CManageUsersDlg::OnNameChange() {
  if (m_filling || m_nameEdited) return;
  if (m_user->getId() == 0 || m_newPending) {
    m_newPending = TRUE;
    enable(kNewId, FALSE);
    enable(kSaveNewId, TRUE);
    m_nameEdited = TRUE;
    return;
  }
  // A rename alone is a change to save.
  enable(kSaveNewId, FALSE);
  enable(kUpdateId, TRUE);
  m_modified = TRUE;
}

// Only the first edit of a stored user has work to do. Unlike the name, these fields do not start
// a new user: with id 0 nothing happens.
void CManageUsersDlg::OnFieldChange() {
  if (m_filling || m_modified || m_newPending) return;
  if (m_user->getId() != 0) {
    enable(kUpdateId, TRUE);
    m_modified = TRUE;
  }
}

void CManageUsersDlg::OnNew() {
  if (m_modified) {
    const int answer = askSave(kUserChanged);
    if (answer == IDCANCEL) return;
    const HWND self = m_hWnd;
    // The window is tested before m_modified. An update that failed because the user was deleted
    // or reloaded has cleared m_modified, and New then goes ahead.
    if (answer == IDYES && !updateUser() && (!::IsWindow(self) || m_modified)) return;
    m_modified = FALSE;
    clearPending();
  }
  clearProfile();
  resetSelection();
  freeUser();
  m_user = newEmptyUser();
  // Set even before anything is typed, so closing the dialog from here on asks about the new user.
  m_newPending = TRUE;
  m_filling = TRUE;
  // Text typed in the Find box becomes the new user's name, so it must be read before the box is
  // cleared below.
  m_name = findText();
  UpdateData(FALSE);
  ::SetDlgItemTextA(m_hWnd, userlist::kFindEditId, "");
  m_lastFind.Empty();
  m_filling = FALSE;
  ::SetFocus(::GetDlgItem(m_hWnd, kNameId));
  enable(kSaveNewId, TRUE);
}

void CManageUsersDlg::OnSaveNew() {
  char buf[kFindChars + 1] = {0};
  ::GetDlgItemTextA(m_hWnd, kNameId, buf, kFindChars + 1);
  const CString name = buf;
  if (name.IsEmpty()) {
    showMessageById(kEnterName, kProductNameId, m_hWnd);
    return;
  }
  // Case is ignored and the whole name must match: "Anon" and "ANON" are refused, "anonymous" is
  // not. Clearing m_newPending means that Close does not ask about saving it.
  if (name.CompareNoCase("anon") == 0) {
    showMessageById(kReservedName, kProductNameId, m_hWnd);
    m_newPending = FALSE;
    return;
  }
  // The session's collator decides what a letter is. The cast keeps characters above 127 from
  // becoming negative numbers where char is signed.
  if (!session_ || !session_->collator().isAlpha(BYTE(name[0]))) {
    showMessageById(kMustBeginAlpha, kProductNameId, m_hWnd);
    return;
  }
  if (!addNewUser()) return;
  m_userList.refreshSlotOfName(m_user->name.last);
  enable(kNewId, TRUE);
  ::SetFocus(::GetDlgItem(m_hWnd, userlist::kFindEditId));
}

BOOL CManageUsersDlg::addNewUser() {
  storeToUser();
  const CString& last = m_user->name.last;
  // OnSaveNew tested the first character of the whole text. This tests the last name as parsed
  // from it, which can be empty or begin with a different character.
  if (last.IsEmpty() || !session_->collator().isAlpha(BYTE(last[0]))) {
    wipeString(m_user->password);
    showMessageById(kMustBeginAlpha, kProductNameId, m_hWnd);
    return FALSE;
  }
  m_newPending = m_modified = m_nameEdited = FALSE;
  enable(kSaveNewId, FALSE);
  enable(kUpdateId, FALSE);
  // The user and then his groups: the dialog stays until the last is out.
  CDialogSaving saving(this);
  // The post takes a reference of its own.
  int ok = 0;
  if (sessionOpen()) {
    CItem::addRef(m_user);
    ok = session_->submitItem(nullptr, m_user, 0, nullptr, TRUE, 3);
  }
  wipeString(m_user->password);
  if (saving.stopped()) return FALSE;
  // An id of 0 counts as a failure even when the post reported success, because the group changes
  // below need an id to add to the member lists.
  if (!ok || m_user->getId() == 0) {
    freeUser();
    m_user = newEmptyUser();
    return FALSE;
  }
  // Group changes chosen before the user existed go out now that there is an id. A stop during the
  // joins skips the resignations.
  return applyPending(m_pendingJoin, TRUE, saving) && applyPending(m_pendingResign, FALSE, saving);
}

// Only the id is taken from each queued copy. The group is fetched afresh, so members added or
// removed by others since it was queued are kept. With members 5 and 9, a resignation of user 9
// sends back just 5; a join of 9 to a group holding 5 sends 5 and 9. When the save is stopped the
// queue stays filled and is released later by clearPending.
BOOL CManageUsersDlg::applyPending(CPtrArray& pending, BOOL join, const CDialogSaving& saving) {
  for (INT_PTR i = 0; i < pending.GetSize(); ++i) {
    auto* copy = static_cast<CGroupItem*>(pending.GetAt(i));
    auto* g = new CGroupItem;
    CItem::addRef(g);
    g->setId(copy->getId());
    // A step of a save: the dialog's end (not the user's close, which waits
    // for the save) stops it here.
    const int fetched = sessionOpen() && session_->fetchItem(g, 3, m_hWnd);
    if (saving.stopped()) {
      CItem::release(g);
      return FALSE;
    }
    if (fetched) {
      const DWORD id = m_user->getId();
      if (join) {
        g->members.Add(id);
      } else {
        for (INT_PTR m = 0; m < g->members.GetSize(); ++m)
          if (g->members[m] == id) {
            // Removing an entry shifts those after it, so the loop ends at once instead of going
            // on with a stale index.
            g->members.RemoveAt(m);
            break;
          }
      }
      session_->connection()->updateRecord(g, FALSE);
    }
    CItem::release(g);
  }
  releaseAll(pending);
  return TRUE;
}

// Takes over the job and deletes it before returning, so the result has to live with the caller:
// the status variable passed to the job's constructor. If the send fails there is no wait and that
// variable keeps its starting value.
void CManageUsersDlg::sendAndWait(CStatusJob* job) {
  job->setKeep();
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  if (job->send()) waitForWindowJob(job, m_hWnd);
  delete job;
}

// Returns TRUE only when the server answered with status 0. On FALSE the edit may still be on the
// form, or the form may have been emptied or reloaded; m_modified tells callers which.
BOOL CManageUsersDlg::updateUser() {
  if (!m_user || m_user->getId() == 0 || !sessionOpen()) return FALSE;
  storeToUser();
  if (m_name.IsEmpty()) {
    wipeString(m_user->password);
    showMessageById(kNameBlank, kProductNameId, m_hWnd);
    return FALSE;
  }
  // The record goes whole: one another administrator changed since the
  // form was loaded would silently lose that change.
  const HWND self = m_hWnd;
  // Runs before any group change is sent, so a record changed by someone else stops the whole save
  // and not just its last step.
  const int current = changedElsewhere();
  if (current != kRecordAsLoaded || !::IsWindow(self)) {
    wipeString(m_user->password);
    return FALSE;
  }
  // His groups and then his record: the dialog stays until the last is out.
  CDialogSaving saving(this);
  if (!applyPending(m_pendingJoin, TRUE, saving) || !applyPending(m_pendingResign, FALSE, saving) ||
      !sessionOpen()) {
    wipeString(m_user->password);
    return FALSE;
  }
  // Stays pending unless a reply overwrites it, so a missing answer is not mistaken for success.
  // The job is made silent because userRefused reports the refusal.
  BYTE status = kStatusPending;
  CRecordUpdateJob* job = session_->connection()->newRecordUpdate(m_user, &status);
  job->setSilent();
  sendAndWait(job);
  // The dialog's end (its session's, its owner's) ended the wait: it is left alone.
  if (!::IsWindow(self) || saving.stopped() || !sessionOpen()) return FALSE;
  if (status != 0) {
    userRefused(status);
    return FALSE;
  }
  // The directory is read again now that the server holds the new name:
  // read before, it would list the old one.
  if (m_name != m_loadedName) {
    m_userList.clearSelection();
    m_userList.refreshSlotOfName(m_loadedLast);
    m_userList.refreshSlotOfName(m_user->name.last);
    m_loadedName = m_name;
    m_loadedLast = m_user->name.last;
  }
  // The server now holds what was sent.
  m_loadedRecord = recordBytes(m_user);
  m_newPending = m_modified = m_nameEdited = FALSE;
  enable(kSaveNewId, FALSE);
  enable(kUpdateId, FALSE);
  return TRUE;
}

// Decides whether an Update may go ahead. kRecordAsLoaded lets it; kRecordUnknown means that the
// window or the session has gone; kRecordChanged means that the administrator has been told and
// the form already dealt with, so the caller just stops.
int CManageUsersDlg::changedElsewhere() {
  // A user just made here has no record read from the server to compare.
  if (m_loadedRecord.empty()) return kRecordAsLoaded;
  const HWND self = m_hWnd;
  // Read as a list: a user no longer there is an empty list, not a box.
  CSortedPtrArray found;
  CDWordArray ids;
  ids.Add(m_user->getId());
  int read = 0;
  {
    // The inner block ends the busy cursor before any question is shown.
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    read = session_->fetchItems(ids, &found, 3, m_hWnd);
  }
  CUser* now = nullptr;
  for (int i = 0; i < found.getCount(); ++i) {
    auto* item = static_cast<CItem*>(found.getAt(i));
    // The match needs a reference of its own to outlast found.clear() below; items that do not
    // match give theirs back at once.
    CItem::addRef(item);
    if (!now && item->getKind() == kKindUser && item->getId() == m_user->getId())
      now = static_cast<CUser*>(item);
    else
      CItem::release(item);
  }
  found.clear();
  auto drop = [&] {
    if (now) CItem::release(now);
  };
  if (!::IsWindow(self) || !sessionOpen()) {
    drop();
    return kRecordUnknown;
  }
  // Not read: the Update itself finds out what the server has.
  if (!read) return kRecordAsLoaded;
  if (!now) {
    // Another administrator deleted the user.
    userRefused(kStatusNoSuchItem);
    return kRecordChanged;
  }
  // Equal bytes mean that nobody has changed the user since it was loaded.
  if (recordBytes(now) == m_loadedRecord) {
    drop();
    return kRecordAsLoaded;
  }
  const int answer = ::MessageBoxA(m_hWnd, adminString(kUserChangedElsewhere), adminString(kProductNameId),
                                   MB_YESNO | MB_ICONEXCLAMATION);
  if (!::IsWindow(self) || !sessionOpen()) {
    CItem::release(now);
    return kRecordUnknown;
  }
  // The directory lists the name the server has now.
  const CString last = m_loadedLast;
  // The row moves if the other administrator changed the last name, so the old and the new slot
  // are both read again and no row counts as shown.
  if (now->name.last != last) {
    m_userList.clearSelection();
    m_shownKey = -1;
    m_userList.refreshSlotOfName(last);
    m_userList.refreshSlotOfName(now->name.last);
  }
  if (answer != IDYES) {
    // The change stays on the form, and the next Update replaces what the
    // server has now: the administrator has been told of it.
    m_loadedRecord = recordBytes(now);
    // The next Update compares the form's name with this one. If the form says Adams and the
    // server now has Baker, the names differ, and saving refreshes both slots.
    m_loadedName = now->displayName(kFullName);
    m_loadedLast = now->name.last;
    CItem::release(now);
    return kRecordChanged;
  }
  clearPending();
  m_newPending = m_modified = m_nameEdited = FALSE;
  enable(kSaveNewId, FALSE);
  enable(kUpdateId, FALSE);
  freeUser();
  // The form takes over the reference held by now, so this path does not release it. showUser then
  // records the new bytes and names.
  m_user = now;
  showUser();
  return kRecordChanged;
}

void CManageUsersDlg::userRefused(BYTE status) {
  // No answer came, so there is no result to report.
  if (status == kStatusPending) return;
  if (status != kStatusNoSuchItem) {
    // Nothing was stored: the form keeps the change, Update stays.
    reportServerResult(status, m_hWnd);
    return;
  }
  ::MessageBoxA(m_hWnd, adminString(kUserGoneNotSaved), adminString(kProductNameId), MB_OK | MB_ICONEXCLAMATION);
  // Another administrator deleted the user: the form and the directory
  // show the directory as the server has it.
  forgetShownUser(m_loadedLast);
}

// The name is passed by value on purpose: userRefused hands in m_loadedLast, which is emptied here
// before the directory slot is refreshed. With a reference the refresh would get an empty name.
void CManageUsersDlg::forgetShownUser(CString last) {
  clearProfile();
  resetSelection();
  freeUser();
  m_user = newEmptyUser();
  m_newPending = m_modified = m_nameEdited = FALSE;
  m_loadedName.Empty();
  m_loadedLast.Empty();
  m_userList.refreshSlotOfName(last);
  enable(kNewId, TRUE);
}

void CManageUsersDlg::OnUpdate() {
  if (updateUser()) enable(kUpdateId, FALSE);
}

void CManageUsersDlg::OnDelete() {
  CUser* row = m_userList.getSelected();
  if (!row || !sessionOpen()) return;
  // Asked first, naming the user: No sends nothing.
  CString question;
  question.Format("Delete the user %s?", LPCSTR(row->displayName(kFullName)));
  if (::MessageBoxA(m_hWnd, question, adminString(kProductNameId), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  // Name and id are copied out because the row is not read again after the wait.
  const CString last = row->name.last;
  const DWORD id = row->getId();
  // Without an answer this stays pending and the user stays listed, as after a refusal. An answer
  // that the user is already gone is treated like a successful delete.
  BYTE status = kStatusPending;
  auto* job = new CItemStatusJob(session_->connection(), 4, &status, id);
  job->requestFlat().putLong(id);
  const HWND self = m_hWnd;
  sendAndWait(job);
  if (!::IsWindow(self) || !sessionOpen()) return;
  // A refusal has been told (the job's own message); the user stays listed.
  if (status != 0 && status != kStatusNoSuchItem) return;
  // The directory is read again once the server has let the user go.
  forgetShownUser(last);
}

void CManageUsersDlg::OnJoin() {
  const int at = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETCURSEL, 0, 0));
  if (at < 0 || at >= m_groups.GetSize()) return;
  char text[128] = {0};
  ::SendDlgItemMessage(m_hWnd, kGroupsId, LB_GETTEXT, WPARAM(at), LPARAM(text));
  // A group already shown in the In Groups box is not queued again. LB_FINDSTRINGEXACT compares
  // whole strings without regard to case.
  if (::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text)) >= 0) return;
  ::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_ADDSTRING, 0, LPARAM(text));
  auto* g = copyGroup(static_cast<CGroupItem*>(m_groups.GetAt(at)));
  if (sessionOpen() && session_->fetchItem(g, 3, m_hWnd)) {
    m_pendingJoin.Add(g);
    m_modified = TRUE;
    // For a user not yet saved Update stays off; the queued join goes out through Save New, in
    // addNewUser.
    enable(kUpdateId, m_user->getId() != 0);
  } else {
    CItem::release(g);
  }
}

void CManageUsersDlg::OnResign() {
  const int at = int(::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_GETCURSEL, 0, 0));
  if (at < 0) return;
  char text[128] = {0};
  ::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_GETTEXT, WPARAM(at), LPARAM(text));
  ::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_DELETESTRING, WPARAM(at), 0);
  // Deleting the last row leaves nothing to select, so Resign is turned off.
  if (::SendDlgItemMessage(m_hWnd, kInGroupsId, LB_GETCOUNT, 0, 0) == 0) enable(kResignId, FALSE);
  // The In Groups box holds only names, so the group is found by its text in the Groups box, whose
  // row number is the index into m_groups.
  const int row = int(::SendDlgItemMessage(m_hWnd, kGroupsId, LB_FINDSTRINGEXACT, WPARAM(-1), LPARAM(text)));
  if (row < 0 || row >= m_groups.GetSize()) return;
  auto* g = copyGroup(static_cast<CGroupItem*>(m_groups.GetAt(row)));
  if (sessionOpen() && session_->fetchItem(g, 3, m_hWnd)) {
    m_pendingResign.Add(g);
    m_modified = TRUE;
    enable(kUpdateId, m_user->getId() != 0);
  } else {
    CItem::release(g);
  }
}

void CManageUsersDlg::OnEmail() {
  // Forwarding is set up for a user the server already knows, so an unsaved one is turned away
  // with a message.
  if (!m_user || m_user->getId() == 0) {
    showMessageById(kSelectBeforeEmail, kProductNameId, m_hWnd);
    return;
  }
  if (!sessionOpen()) return;
  CForwardEmailDlg dlg(this, session_, m_user);
  dlg.DoModal();
}

void CManageUsersDlg::OnClose() {
  const CString find = findText();
  // Handles Enter in the Find box. Typing "Sm" and pressing Enter shows the selected row, or the
  // first one if none is selected, and remembers the text. A second Enter with the same text falls
  // through and closes the dialog. A click on Close moves the focus off the box, so it closes
  // straight away.
  if (!find.IsEmpty() && find != m_lastFind) {
    m_lastFind = find;
    if (::GetFocus() == ::GetDlgItem(m_hWnd, userlist::kFindEditId)) {
      if (!m_userList.getSelected()) m_userList.selectFirst();
      OnDirectorySelChange();
      return;
    }
  }
  if (m_newPending) {
    const int answer = askSave(kNewNotSaved);
    if (answer == IDCANCEL) return;
    if (answer == IDYES) OnSaveNew();
  } else if (m_modified) {
    const int answer = askSave(kUserChanged);
    if (answer == IDCANCEL) return;
    const HWND self = m_hWnd;
    // A change the server did not store keeps the dialog open with it.
    if (answer == IDYES && !updateUser() && (!::IsWindow(self) || m_modified)) return;
  }
  EndDialog(IDOK);
}

// Unlike OnClose, this ends the dialog without asking about unsaved edits.
void CManageUsersDlg::OnCancel() { EndDialog(IDCANCEL); }

BOOL CManageUsersDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == userlist::kListCutShort) {
    // The base class handles this message, and the dialog may end meanwhile. A row chosen while
    // the notice was up was only noted in m_selectAfterBox and is shown now.
    const HWND self = m_hWnd;
    const BOOL handled = CDirectoryHostDlg::OnWndMsg(msg, wParam, lParam, result);
    if (m_selectAfterBox && ::IsWindow(self) && !m_userList.cutBoxUp()) {
      // Cleared first, so that a selection put off again during this call is not lost.
      m_selectAfterBox = FALSE;
      OnDirectorySelChange();
    }
    return handled;
  }
  if (msg == WM_COMMAND) {
    // Both halves are needed: BN_CLICKED is 0, and the same control sends several codes. The field
    // test below depends on the ids from kTitleId to kRemarksId belonging to form fields; the
    // password lies outside that range and is named separately.
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    bool handled = true;
    if (id == vlist::kDirectoryListId && code == LBN_SELCHANGE)
      OnDirectorySelChange();
    else if (id == kNameId && code == EN_CHANGE)
      OnNameChange();
    else if (code == EN_CHANGE && ((id >= kTitleId && id <= kRemarksId) || id == kPasswordId))
      OnFieldChange();
    else if (code == BN_CLICKED && (id == kAdminId || id == kOutsideId))
      OnFieldChange();
    else if (id == kGroupsId && code == LBN_SELCHANGE)
      enable(kJoinId, TRUE);
    else if (id == kInGroupsId && code == LBN_SELCHANGE)
      enable(kResignId, m_user && m_user->getId() != 0);
    else if (code == BN_CLICKED && id == kNewId)
      OnNew();
    else if (code == BN_CLICKED && id == kSaveNewId)
      OnSaveNew();
    else if (code == BN_CLICKED && id == kDeleteId)
      OnDelete();
    else if (code == BN_CLICKED && id == kUpdateId)
      OnUpdate();
    else if (code == BN_CLICKED && id == kJoinId)
      OnJoin();
    else if (code == BN_CLICKED && id == kResignId)
      OnResign();
    else if (code == BN_CLICKED && id == kEmailButtonId)
      OnEmail();
    else if (code == BN_CLICKED && id == kCloseId)
      OnClose();
    else
      handled = false;
    if (handled) {
      *result = 0;
      return TRUE;
    }
  }
  // Commands not matched above, and other messages, go on to the base class.
  return CDirectoryHostDlg::OnWndMsg(msg, wParam, lParam, result);
}

void runManageUsers(CWnd* parent, CClientSession* session) {
  if (!session) return;
  // The dialog lives on the stack for the length of DoModal, and its destructor then releases the
  // users and groups and wipes the password.
  CManageUsersDlg dlg(parent, session);
  dlg.DoModal();
}
