/*
 * Lets an administrator list partner servers and edit their transport, call direction, schedule
 * and passkey, each change being a request on the session's connection. servers_ runs parallel to
 * the sorted list box, selected_ is the row shown, and pending_ points at the entry in servers_
 * that exists only in the dialog. Selecting a row settles the unsaved work first, then fetches the
 * record on its first visit and fills the controls. On saving, storeConfig reads the controls into
 * the record, writeRecord puts it into the request, and a passkey is added under a nonce fetched
 * just before. filling_ keeps the dialog's own writes from counting as edits.
 */
#include "admin/manageserversdlg.h"

#include <mutex>

#include "connect/busycursor.h"
#include "platform/res/stringtable.h"
#include "platform/ui/controls.h"
#include "protocol/connection.h"
#include "protocol/logon.h"
#include "shell/messagebox.h"

namespace {

using D = CManageServersDlg;
// OnNew and storeConfig read these fields into 64-byte buffers, which hold either limit with its
// terminating zero.
constexpr int kMaxName = 40, kMaxPasskey = 32;
// The first record is loaded from a timer a quarter of a second after initialization, so that the
// dialog does not wait for it before it appears.
constexpr UINT kTimerId = 1, kFirstLoadMs = 250;
constexpr DWORD kPush = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kGrid = WS_BORDER | WS_TABSTOP;
constexpr char kIncompatible[] =
    "Call responsibility and No Connection protocol selection are incompatible, assuming answer";
constexpr char kNameFirst[] = "Please enter a server name and press new.";
// The combo box does not sort, so its row numbers are these positions. They must agree with kTypes
// and with the panel array in createPanel; position 5, No Connection, is also used by number in
// OnAnswer and OnTypeChange.
const char* const kTypeNames[] = {"IPX/SPX (Netware)", "NETBIOS", "TCP/IP", "Dial-up", "Vines", "No Connection",
                                  nullptr};

// WS_GROUP on Call starts the radio group and on the passkey field ends it, so that choosing Call
// or Answer clears only the other one.
const DLGITEMTABLE kItems[] = {
    {"Button", "S&erver", -1, 4, 4, 118, 168, BS_GROUPBOX, 0, nullptr},
    {"Edit", "", D::kNameId, 10, 16, 106, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"ListBox", "", D::kListId, 10, 32, 106, 100, LBS_SORT | LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0,
     nullptr},
    {"Button", "&New", D::kNewId, 10, 136, 50, 14, kPush, 0, nullptr},
    {"Button", "Sa&ve New", D::kSaveNewId, 66, 136, 50, 14, kPush, 0, nullptr},
    {"Button", "De&lete", D::kDeleteId, 10, 153, 50, 14, kPush, 0, nullptr},
    {"Button", "&Update", D::kUpdateId, 66, 153, 50, 14, kPush, 0, nullptr},
    {"Button", "Confi&guration", D::kConfigBoxId, 124, 4, 164, 118, BS_GROUPBOX, 0, nullptr},
    {"Static", "&Type:", -1, 130, 18, 26, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", D::kTypeId, 160, 16, 120, 80, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kTypeNames},
    {"Button", "&Responsibility", -1, 294, 4, 120, 40, BS_GROUPBOX, 0, nullptr},
    {"Button", "C&all", D::kCallId, 300, 16, 100, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0, nullptr},
    {"Button", "Ans&wer", D::kAnswerId, 300, 28, 100, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Static", "Pass&key:", -1, 294, 52, 60, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kPasskeyId, 294, 62, 120, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_GROUP, 0,
     nullptr},
    {"Button", "&Calling Schedule", D::kScheduleBoxId, 124, 124, 290, 104, BS_GROUPBOX, 0, nullptr},
    {"Static", "High &Priority Sections", D::kHighLabelId, 130, 134, 120, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kHighGridId, 130, 144, 130, 16, kGrid, 0, nullptr},
    {"Static", "Hours:", D::kHoursFirstId, 270, 146, 24, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kHighReadoutId, 296, 146, 40, 8, SS_LEFT, 0, nullptr},
    {"Static", "&Medium Priority Sections", D::kMediumLabelId, 130, 164, 120, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kMediumGridId, 130, 174, 130, 16, kGrid, 0, nullptr},
    {"Static", "Hours:", D::kHoursFirstId + 1, 270, 176, 24, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kMediumReadoutId, 296, 176, 40, 8, SS_LEFT, 0, nullptr},
    {"Static", "L&ow Priority Sections", D::kLowLabelId, 130, 194, 120, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", D::kLowGridId, 130, 204, 130, 16, kGrid, 0, nullptr},
    {"Static", "Hours:", D::kHoursFirstId + 2, 270, 206, 24, 8, SS_LEFT, 0, nullptr},
    {"Static", "", D::kLowReadoutId, 296, 206, 40, 8, SS_LEFT, 0, nullptr},
    {"Button", "&Close", D::kCloseId, 300, 234, 54, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", 57669, 360, 234, 54, 14, kPush, 0, nullptr},
};
const DLGITEMTABLE kNoneItems[] = {
    {"Static",
     "This server will not initiate a connection.  Therefore there is no need for transport information.", -1, 0, 0,
     150, 40, SS_LEFT, 0, nullptr},
};
// The constructor registers these with a literal count of 2, which has to follow the table. The
// second is a child page with no caption, shown inside the dialog when no transport applies.
const DLGTABLE kTemplates[] = {
    {int(kManageServersTemplateId), nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0,
     0, 420, 254, "Manage Servers", nullptr, 8, "MS Sans Serif", kItems, int(sizeof kItems / sizeof kItems[0])},
    {int(CServerConfigPage::kTemplateId), nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0,
     128, 52, 154, 66, nullptr, nullptr, 8, "MS Sans Serif", kNoneItems, 1},
};
const ResString kStrings[] = {
    {D::kSaveNewQuestion, "New server definition has not be saved.  Save it?"},
    {D::kSaveChangesQuestion, "Server definition has been changed.  Save changes?"},
};
std::once_flag added;

// Gives an empty text instead of null when the id is not found, so that callers can pass the
// result straight on.
LPCSTR str(UINT id) {
  LPCSTR s = platformFindString(id);
  return s ? s : "";
}
// Questions belong to the dialog that asks them: it is disabled under them.
int ask(HWND owner, LPCSTR text, UINT type) { return ::MessageBoxA(owner, text, str(kProductNameId), type); }

// Wire types 5 and 6 stand for the record's 6 and 5.
WORD wireType(int type) { return WORD(type == 6 ? 5 : type == 5 ? 6 : type); }

// Marks the dialog's own writes to its fields, whose change notices are not
// the user's edits. It nests: an inner fill (a page loaded while a record is
// shown) must not end the outer one early, or the notices of the outer
// fill's later writes count as edits.
class Filling {
 public:
  explicit Filling(BOOL& flag) : flag_(flag), was_(flag) { flag_ = TRUE; }
  // Restores the value found, not FALSE. An outer fill saves FALSE and an inner one TRUE; when the
  // inner one ends the flag is still TRUE, and only the outer one turns it off.
  ~Filling() { flag_ = was_; }
  Filling(const Filling&) = delete;
  Filling& operator=(const Filling&) = delete;

 private:
  BOOL& flag_;
  BOOL was_;
};

}  // namespace

// The body runs before the members are destroyed, so the text is wiped while the string still owns
// its memory.
CPartnerServer::~CPartnerServer() { wipeString(passkey); }

CManageServersDlg::CManageServersDlg(CClientSession* session) : CSessionListener(session) {
  std::call_once(added, [] {
    platformAddDialogTemplates(kTemplates, 2);
    platformAddStrings(kStrings);
    addReplicationStrings();
  });
  // The grids exist from here on but get a window only when OnInitDialog attaches them, hence the
  // tests of m_hWnd elsewhere.
  for (auto& g : grids_) g = std::make_unique<CHourGridEdit>(0, RGB(0, 0, 255), 2);
}

CManageServersDlg::~CManageServersDlg() = default;

// Null once the session is closing. It is asked for again before each request, because the session
// can end while the dialog waits or a question is open.
CClientConnection* CManageServersDlg::connection() const {
  return session_ && !session_->isClosing() ? session_->connection() : nullptr;
}

void CManageServersDlg::enable(int id, BOOL on) {
  if (HWND w = ::GetDlgItem(m_hWnd, id)) ::EnableWindow(w, on);
}

void CManageServersDlg::detach() {
  CSessionListener::detach();
  // Posted, not sent, so that the dialog is closed from the message loop after detach has
  // returned.
  if (m_hWnd && ::IsWindow(m_hWnd)) PostMessage(WM_COMMAND, IDCANCEL, 0);
}

// An unknown type falls back to position 0, so the result can be used as a combo row, a panel
// number and an index into kTypes without a further check.
int CManageServersDlg::typeIndex(int type) {
  for (int i = 0; i < 6; ++i)
    if (kTypes[i] == type) return i;
  return 0;
}

// Only the Call button is read: with neither button checked the server counts as answering.
int CManageServersDlg::callChosen() const {
  return ::SendDlgItemMessage(m_hWnd, kCallId, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

// The panels are members of the dialog, so the pointer returned is not the caller's to delete.
// Null means a bad index or a panel that could not attach.
CPolyChild* CManageServersDlg::createPanel(int index) {
  CTransportPanel* panels[6] = {&spx_, &netbios_, &tcp_, &async_, &vines_, &none_};
  if (index < 0 || index >= 6) return nullptr;
  return panels[index]->attach(this, panels[index]->templateId()) ? panels[index] : nullptr;
}

// Edits to a pending server do not count here, since it is stored with Save New and not with
// Update.
void CManageServersDlg::onChanged() {
  if (filling_ || pending_) return;
  modified_ = TRUE;
  enable(kUpdateId, TRUE);
}

void CManageServersDlg::bindGrids(CPartnerServer* s) {
  // 2070 high, 2071 medium, 2072 low; the dialog's own zeroed words when none is shown.
  for (int g = 0; g < 3; ++g) {
    // The grids run from high to low and the schedules the other way: grid 0 shows schedule 2,
    // grid 1 schedule 1 and grid 2 schedule 0.
    DWORD* words = s ? s->schedule(2 - g) : store_[g];
    if (!s)
      for (int i = 0; i < 3; ++i) words[i] = 0;
    // Three words of 32 bits make the 96. The grid works on the record's own words: storeConfig
    // copies nothing back from the grids, and writeRecord sends the record's values as they stand.
    grids_[g]->setBits(CBitVectorRef(words, 96));
    if (grids_[g]->m_hWnd) grids_[g]->Invalidate(TRUE);
  }
}

// Turning calling off does more than grey the controls: it clears the three grids as well.
void CManageServersDlg::enableCalling(BOOL on) {
  for (int id : {int(kTypeId), int(kConfigBoxId), int(kHighGridId), int(kMediumGridId), int(kLowGridId),
                 int(kScheduleBoxId), int(kHighLabelId), int(kMediumLabelId), int(kLowLabelId), int(kHoursFirstId),
                 int(kHoursFirstId) + 1, int(kHoursFirstId) + 2})
    enable(id, on);
  if (on) return;
  for (auto& g : grids_) g->OnClearAll();
}

// CB_SETCURSEL from code raises no CBN_SELCHANGE, so callers have to show the matching panel
// themselves.
void CManageServersDlg::selectType(int index) {
  ::SendDlgItemMessage(m_hWnd, kTypeId, CB_SETCURSEL, WPARAM(index), 0);
}

// Switches a server to another transport and drops the address text entered for the former one.
// The index must be from 0 to 5, as typeIndex and the combo box give it. A null server changes
// nothing, the panel included.
void CManageServersDlg::loadConfig(CPartnerServer* s, int index) {
  if (!s) return;
  s->address.serverType = kTypes[index];
  s->record.connectionType = kTypes[index];
  s->address.addressText.Empty();
  showPanel(index);
  // The cast gives null when no transport panel is active, and then there is nothing to fill.
  if (auto* panel = dynamic_cast<CTransportPanel*>(getActivePanel())) {
    Filling filling(filling_);
    panel->loadAddress(&s->address, this);
  }
}

// Finds the row by the record's identity, because rows shift as others are added or removed. Gives
// -1 when the record is not in the list.
int CManageServersDlg::rowOf(const CPartnerServer* s) const {
  for (size_t i = 0; i < servers_.size(); ++i)
    if (servers_[i].get() == s) return int(i);
  return -1;
}

BOOL CManageServersDlg::OnInitDialog() {
  ::PostMessage(::GetDlgItem(m_hWnd, kNameId), EM_LIMITTEXT, kMaxName, 0);
  ::PostMessage(::GetDlgItem(m_hWnd, kPasskeyId), EM_LIMITTEXT, kMaxPasskey, 0);
  // Same order as grids_ and bindGrids: high, medium, low.
  const int ids[3] = {kHighGridId, kMediumGridId, kLowGridId};
  const int readouts[3] = {kHighReadoutId, kMediumReadoutId, kLowReadoutId};
  for (int g = 0; g < 3; ++g) {
    grids_[g]->attach(ids[g], this);
    grids_[g]->setReceiver(this);
    grids_[g]->setReadout(GetDlgItem(readouts[g]));
    grids_[g]->fitToBitmap();
  }
  // Gives the grids words to work on before any server is shown.
  bindGrids(nullptr);
  for (int id : {int(kNewId), int(kDeleteId), int(kSaveNewId), int(kUpdateId)}) enable(id, FALSE);
  CPolyHost::OnInitDialog();
  CClientConnection* c = connection();
  if (!c) return TRUE;
  CObArray list;
  {
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplServerListJob(c, 0, &list);
    job->requestFlat().putByte(101);
    if (!waitReplForWindow(job, m_hWnd)) {
      // CObArray does not own its objects, so the records that did arrive are deleted by hand.
      for (INT_PTR i = 0; i < list.GetSize(); ++i) delete list.GetAt(i);
      return TRUE;
    }
  }
  std::vector<std::unique_ptr<CPartnerServer>> got;
  for (INT_PTR i = 0; i < list.GetSize(); ++i) {
    auto* r = static_cast<CServerRecord*>(list.GetAt(i));
    auto s = std::make_unique<CPartnerServer>();
    // Only the id and name are kept from the list; the rest of the record is fetched when its row
    // is first selected.
    s->record.id = r->id;
    s->record.name = r->name;
    delete r;
    ::SendDlgItemMessage(m_hWnd, kListId, LB_ADDSTRING, 0, LPARAM(LPCSTR(s->record.name)));
    got.push_back(std::move(s));
  }
  // The records follow the sorted rows, each met by its whole name.
  const int rows = int(::SendDlgItemMessage(m_hWnd, kListId, LB_GETCOUNT, 0, 0));
  // Rebuilds the arrival order into row order. If B and then A arrive, the rows read A, B and
  // servers_ becomes A, B. An entry moved out leaves a null in got and is skipped, so two servers
  // of the same name each get their own row.
  for (int row = 0; row < rows; ++row) {
    char text[128] = {0};
    ::SendDlgItemMessage(m_hWnd, kListId, LB_GETTEXT, row, LPARAM(text));
    for (auto& s : got)
      if (s && s->record.name == text) {
        servers_.push_back(std::move(s));
        break;
      }
  }
  selectType(0);
  if (!servers_.empty()) {
    ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, 0, 0);
    // Setting the selection from code sends no notice, so the timer is what leads to
    // OnServerSelChange.
    SetTimer(kTimerId, kFirstLoadMs, nullptr);
  }
  ::SetFocus(::GetDlgItem(m_hWnd, kNameId));
  // FALSE tells the dialog manager that the focus has already been set.
  return FALSE;
}

void CManageServersDlg::OnTimer() {
  // A timer repeats until it is killed. It goes first because the call below can wait or ask a
  // question, during which another tick could come in.
  KillTimer(kTimerId);
  OnServerSelChange();
}

// Settles a pending new server, then unsaved changes, and only then loads the selected row. Each
// question can keep the user where they are.
void CManageServersDlg::OnServerSelChange() {
  if (pending_) {
    const int a = ask(m_hWnd, str(kSaveNewQuestion), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (a == IDCANCEL) return;
    if (a == IDYES) {
      if (!saveNewServer()) return;
    } else {
      const int row = rowOf(pending_);
      if (row >= 0) {
        ::SendDlgItemMessage(m_hWnd, kListId, LB_DELETESTRING, row, 0);
        servers_.erase(servers_.begin() + row);
      }
      // The erase above destroyed the record, so the pointer must not outlive it. After a Yes,
      // saveNewServer has already cleared it.
      pending_ = nullptr;
    }
    enable(kSaveNewId, FALSE);
  }
  nameTyped_ = FALSE;
  if (modified_) {
    const int a = ask(m_hWnd, str(kSaveChangesQuestion), MB_YESNOCANCEL | MB_ICONQUESTION);
    // The list box has already moved to the new row; the highlight is put back on the server whose
    // edits stay.
    if (a == IDCANCEL) {
      ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, WPARAM(selected_), 0);
      return;
    }
    if (a == IDYES) {
      updateServer();
      // A flag still set means the update did not go through, so the edits stay on screen.
      if (modified_) return;
    } else {
      // Edits are made in the record itself. Marking it as not loaded makes the next visit fetch
      // the stored values again.
      if (CPartnerServer* before = server(selected_)) before->loaded = FALSE;
      modified_ = FALSE;
    }
  }
  enable(kNewId, FALSE);
  enable(kDeleteId, TRUE);
  enable(kUpdateId, FALSE);
  const int row = int(::SendDlgItemMessage(m_hWnd, kListId, LB_GETCURSEL, 0, 0));
  CPartnerServer* s = server(row);
  if (!s) {
    selected_ = -1;
    bindGrids(nullptr);
    return;
  }
  CClientConnection* c = connection();
  if (!s->loaded) {
    if (!c) return;
    // The job writes its answer into the same record, so the id is kept aside for the case of an
    // answer with id 0. That record is not marked as loaded and is asked for again on the next
    // visit.
    const DWORD id = s->record.id;
    CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
    auto* job = new CReplServerInfoJob(c, 0, &s->record);
    job->requestFlat().putByte(102).putLong(id);
    if (!waitReplForWindow(job, m_hWnd)) return;
    if (s->record.id == 0) {
      // Its stored name differs from the listed one: shown with no schedules.
      s->record.id = id;
      for (int g = 0; g < 3; ++g)
        for (int i = 0; i < 3; ++i) s->record.groups[g].values[i] = 0;
    } else {
      s->loaded = TRUE;
    }
    // The address is unpacked from the record: its text travels in groups[0] and its form in
    // callFlag. storeConfig packs it back the same way.
    s->address.serverType = s->record.connectionType;
    s->address.addressText = s->record.groups[0].text;
    s->address.addressForm = s->record.callFlag;
  }
  // Set only once the record is there, so that a failed fetch does not move it.
  selected_ = row;
  // Lasts to the end of the method, so that none of the writes below count as the user's edits.
  Filling filling(filling_);
  const int index = typeIndex(s->record.connectionType);
  showPanel(index);
  if (auto* panel = dynamic_cast<CTransportPanel*>(getActivePanel())) panel->loadAddress(&s->address, this);
  bindGrids(s);
  // A stored passkey is never shown again: the field holds only a new one.
  ::SetDlgItemTextA(m_hWnd, kPasskeyId, "");
  ::SetDlgItemTextA(m_hWnd, kNameId, "");
  // "0" means this side calls and "1" that it answers. With another text the buttons and controls
  // stay as they are.
  const CString& resp = s->record.groups[1].text;
  if (resp == "0" || resp == "1") {
    ::SendDlgItemMessage(m_hWnd, kCallId, BM_SETCHECK, resp == "0" ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendDlgItemMessage(m_hWnd, kAnswerId, BM_SETCHECK, resp == "1" ? BST_CHECKED : BST_UNCHECKED, 0);
    // The answering case disables the controls directly, because enableCalling(FALSE) would also
    // clear the grids just bound to this record.
    if (resp == "0") {
      enableCalling(TRUE);
    } else {
      // Answering servers are not called: their schedules stay empty.
      for (int id : {int(kTypeId), int(kConfigBoxId), int(kHighGridId), int(kMediumGridId), int(kLowGridId),
                     int(kScheduleBoxId), int(kHighLabelId), int(kMediumLabelId), int(kLowLabelId)})
        enable(id, FALSE);
    }
  }
  selectType(index);
}

// Acts on the first change only: it leaves the selected server and offers New. nameTyped_ stays
// set until OnNew or a selection starts over.
void CManageServersDlg::OnNameChange() {
  if (filling_ || nameTyped_) return;
  nameTyped_ = TRUE;
  enable(kNewId, TRUE);
  enable(kDeleteId, FALSE);
  ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, WPARAM(-1), 0);
  selected_ = -1;
}

// Builds the new server in the dialog only; nothing is sent before Save New. A name of blanks
// alone is ignored.
void CManageServersDlg::OnNew() {
  char typed[64] = {0};
  ::GetDlgItemTextA(m_hWnd, kNameId, typed, sizeof typed);
  CString name(typed);
  name.TrimLeft();
  name.TrimRight();
  if (name.IsEmpty()) return;
  if (pending_) {
    // One new server at a time: an earlier one not saved goes.
    const int old = rowOf(pending_);
    if (old >= 0) {
      ::SendDlgItemMessage(m_hWnd, kListId, LB_DELETESTRING, old, 0);
      servers_.erase(servers_.begin() + old);
    }
    pending_ = nullptr;
  }
  nameTyped_ = FALSE;
  for (int id : {int(kNewId), int(kDeleteId), int(kUpdateId)}) enable(id, FALSE);
  enable(kSaveNewId, TRUE);
  ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, WPARAM(-1), 0);
  auto s = std::make_unique<CPartnerServer>();
  s->record.name = name;
  s->record.groups[1].text = callChosen() ? "0" : "1";
  // Stays valid after the move below and when the vector grows, because only the owning pointer
  // moves and not the record.
  CPartnerServer* p = s.get();
  {
    // Emptying the name field raises EN_CHANGE, which would otherwise run OnNameChange and offer
    // New again. The passkey field is covered in the same way.
    Filling filling(filling_);
    const int index = int(::SendDlgItemMessage(m_hWnd, kTypeId, CB_GETCURSEL, 0, 0));
    if (index >= 0) loadConfig(p, index);
    ::SetDlgItemTextA(m_hWnd, kPasskeyId, "");
    bindGrids(p);
    ::SetDlgItemTextA(m_hWnd, kNameId, "");
  }
  const int row = int(::SendDlgItemMessage(m_hWnd, kListId, LB_ADDSTRING, 0, LPARAM(LPCSTR(name))));
  // An error or a row past the end becomes an append: with three servers and a result of -1 the
  // record goes in at index 3.
  const int at = row < 0 || row > int(servers_.size()) ? int(servers_.size()) : row;
  servers_.insert(servers_.begin() + at, std::move(s));
  ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, WPARAM(at), 0);
  pending_ = p;
  selected_ = at;
  ::SetFocus(::GetDlgItem(m_hWnd, kTypeId));
}

// Reads the passkey, address and call direction from the controls into the server's entry. FALSE
// means the panel refused the address; the record is then unchanged, though the passkey has
// already been replaced.
BOOL CManageServersDlg::storeConfig(CPartnerServer* s) {
  char buf[64] = {0};
  ::GetDlgItemTextA(m_hWnd, kPasskeyId, buf, sizeof buf);
  wipeString(s->passkey);
  s->passkey = buf;
  // Written through a volatile pointer because the buffer is not read again, and the compiler
  // could drop plain writes.
  volatile char* w = buf;
  for (size_t i = 0; i < sizeof buf; ++i) w[i] = 0;
  if (auto* panel = dynamic_cast<CTransportPanel*>(getActivePanel()))
    if (!panel->saveAddress(&s->address)) return FALSE;
  // A server with no transport cannot be called, so the choice becomes Answer. BM_SETCHECK raises
  // no click, hence the direct call to enableCalling.
  if (s->address.serverType == kServerTypeNone && callChosen()) {
    ::MessageBoxA(m_hWnd, kIncompatible, str(kProductNameId), MB_OK | MB_ICONSTOP);
    ::SendDlgItemMessage(m_hWnd, kCallId, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendDlgItemMessage(m_hWnd, kAnswerId, BM_SETCHECK, BST_CHECKED, 0);
    enableCalling(FALSE);
  }
  s->record.connectionType = s->address.serverType;
  s->record.groups[0].text = s->address.addressText;
  s->record.callFlag = s->address.addressForm ? 1 : 0;
  s->record.groups[1].text = callChosen() ? "0" : "1";
  return TRUE;
}

// Shared by create and update, so a change here changes both requests. The order is fixed: name,
// type and flag, then the three groups, each text before its values. An empty string stands in the
// place of the third group's text, and another ends the record.
void CManageServersDlg::writeRecord(CFlat& f, CPartnerServer* s) {
  f.putString(s->record.name).putShort(wireType(s->record.connectionType)).putShort(WORD(s->record.callFlag));
  f.putString(s->record.groups[0].text);
  for (DWORD v : s->record.groups[0].values) f.putLong(v);
  f.putString(s->record.groups[1].text);
  for (DWORD v : s->record.groups[1].values) f.putLong(v);
  f.putString(CString());
  for (DWORD v : s->record.groups[2].values) f.putLong(v);
  f.putString(CString());
}

// Asks for the nonce that protects a passkey change. The job's id goes out in the request and back
// to the caller, which repeats it in the create or update so that the two requests belong
// together.
BOOL CManageServersDlg::fetchNonce(CFlat& reply, WORD& jobId) {
  CClientConnection* c = connection();
  if (!c) return FALSE;
  auto* job = new CReplReplyCopyJob(c, 0, &reply);
  jobId = job->jobId();
  job->requestFlat().putByte(126).putNumber(SHORT(jobId));
  return waitReplForWindow(job, m_hWnd);
}

// TRUE when nothing is pending or the server was stored. On FALSE pending_ stays set, so callers
// keep the dialog as it is and the user can try again.
BOOL CManageServersDlg::saveNewServer() {
  if (!pending_) return TRUE;
  if (!storeConfig(pending_)) {
    enable(kSaveNewId, TRUE);
    return FALSE;
  }
  CClientConnection* c = connection();
  CFlat nonceReply;
  WORD nonceJob = 0;
  // The nonce and then the partner: the dialog stays, saying so, until the
  // partner is written; a close asked meanwhile follows.
  CDialogSaving saving(this);
  if (!c || !fetchNonce(nonceReply, nonceJob) || saving.stopped()) return FALSE;
  pending_->record.name.MakeUpper();
  BYTE nonce[kNonceSize];
  getNonce(nonceReply, nonce);
  auto* job = new CReplCreateServerJob(c, 0, &pending_->record);
  CFlat& f = job->requestFlat();
  // Names the nonce request whose answer the key change below is built on.
  f.putByte(103).putNumber(SHORT(nonceJob));
  writeRecord(f, pending_);
  putKeyChange(nonce, f, c->sessionKey(), pending_->passkey);
  // Once the request holds the key change the plain text is no longer needed, so it goes before
  // the wait.
  wipeString(pending_->passkey);
  if (!waitReplForWindow(job, m_hWnd) || saving.stopped()) return FALSE;
  // The reply fills in the record's id; 0 means that no server was created.
  if (pending_->record.id == 0) {
    enable(kSaveNewId, TRUE);
    return FALSE;
  }
  // The record now matches what was sent, so selecting it needs no fetch. The entry stays in
  // servers_; only its pending state ends.
  pending_->loaded = TRUE;
  pending_ = nullptr;
  modified_ = FALSE;
  return TRUE;
}

void CManageServersDlg::OnSaveNew() {
  if (!saveNewServer()) return;
  enable(kSaveNewId, FALSE);
  ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, 0, 0);
  // With nothing pending or modified any more, this loads the first row without asking.
  OnServerSelChange();
}

// Sends the shown server's record and gives TRUE when no unsaved change remains. modified_ is
// cleared only on success, and it is what OnServerSelChange, OnUpdate and OnClose go by.
BOOL CManageServersDlg::updateServer() {
  CPartnerServer* s = server(selected_);
  if (!s) return FALSE;
  if (!storeConfig(s)) {
    enable(kUpdateId, TRUE);
    return FALSE;
  }
  CClientConnection* c = connection();
  if (!c) return FALSE;
  CFlat nonceReply;
  WORD nonceJob = 0;
  // An empty field leaves the stored passkey alone: no nonce is fetched, 0 goes out in place of
  // its job id and no key change follows the record.
  const BOOL withKey = !s->passkey.IsEmpty();
  // With a passkey the nonce and then the partner: the dialog stays, saying
  // so, until the partner is written; a close asked meanwhile follows.
  CDialogSaving saving(this);
  if (withKey && (!fetchNonce(nonceReply, nonceJob) || saving.stopped())) return FALSE;
  // Starts as a failure, so that a reply which sets no status is not taken for success.
  BYTE status = 0xFF;
  auto* job = new CReplUpdateServerJob(c, 0, &status);
  CFlat& f = job->requestFlat();
  f.putByte(104).putNumber(SHORT(withKey ? nonceJob : 0)).putLong(s->record.id);
  writeRecord(f, s);
  if (withKey) {
    BYTE nonce[kNonceSize];
    getNonce(nonceReply, nonce);
    putKeyChange(nonce, f, c->sessionKey(), s->passkey);
  }
  // A further try does not need this copy: storeConfig reads the field again, and the field is
  // emptied only on success.
  wipeString(s->passkey);
  if (waitReplForWindow(job, m_hWnd) && !saving.stopped() && status == 0) {
    modified_ = FALSE;
    // Emptying the passkey field raises EN_CHANGE, and without this onChanged would set modified_
    // again right after it was cleared.
    Filling filling(filling_);
    ::SetDlgItemTextA(m_hWnd, kPasskeyId, "");
  }
  return !modified_;
}

void CManageServersDlg::OnUpdate() {
  updateServer();
  if (!modified_) enable(kUpdateId, FALSE);
}

void CManageServersDlg::OnDelete() {
  CPartnerServer* s = server(selected_);
  // A pending server is not stored yet, so there is nothing to ask the server to delete.
  if (!s || s == pending_) return;
  CString question;
  question.Format("Delete the server %s?", LPCSTR(s->record.name));
  if (ask(m_hWnd, question, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  CClientConnection* c = connection();
  if (!c) return;
  CBusyCursor busy(m_hWnd, IDC_WAIT, nullptr);
  enable(kNewId, FALSE);
  enable(kDeleteId, FALSE);
  BYTE status = 0xFF;
  auto* job = new CReplDeleteServerJob(c, 0, &status);
  job->requestFlat().putByte(105).putLong(s->record.id);
  if (!waitReplForWindow(job, m_hWnd) || status != 0) {
    // On a failure the entry stays in the list and can be deleted again.
    enable(kDeleteId, TRUE);
    return;
  }
  const int row = rowOf(s);
  ::SendDlgItemMessage(m_hWnd, kListId, LB_DELETESTRING, row, 0);
  servers_.erase(servers_.begin() + row);
  // Both are reset before the selection handler runs, or it would ask whether to save changes to a
  // server that is gone. With an empty list the row is -1, and the handler binds the grids to the
  // dialog's own words.
  selected_ = -1;
  modified_ = FALSE;
  ::SendDlgItemMessage(m_hWnd, kListId, LB_SETCURSEL, servers_.empty() ? WPARAM(-1) : 0, 0);
  OnServerSelChange();
}

// Choosing Call starts again at the first transport type with an empty address.
void CManageServersDlg::OnCall() {
  enableCalling(TRUE);
  selectType(0);
  loadConfig(pending_ ? pending_ : server(selected_), 0);
  // Set here and not through onChanged, which ignores a pending server; the button enabled is the
  // one that will store the entry.
  modified_ = TRUE;
  enable(pending_ ? kSaveNewId : kUpdateId, TRUE);
}

// The reverse of OnCall: the type becomes No Connection and the schedules are cleared, as this
// side will not call.
void CManageServersDlg::OnAnswer() {
  enableCalling(FALSE);
  selectType(5);
  loadConfig(pending_ ? pending_ : server(selected_), 5);
  modified_ = TRUE;
  enable(pending_ ? kSaveNewId : kUpdateId, TRUE);
}

void CManageServersDlg::OnTypeChange() {
  int index = int(::SendDlgItemMessage(m_hWnd, kTypeId, CB_GETCURSEL, 0, 0));
  if (index < 0) {
    index = 0;
    selectType(0);
  }
  // The same rule as in storeConfig, applied as soon as the type is picked.
  if (index == 5 && callChosen()) {
    ::MessageBoxA(m_hWnd, kIncompatible, str(kProductNameId), MB_OK | MB_ICONSTOP);
    ::SendDlgItemMessage(m_hWnd, kCallId, BM_SETCHECK, BST_UNCHECKED, 0);
    ::SendDlgItemMessage(m_hWnd, kAnswerId, BM_SETCHECK, BST_CHECKED, 0);
    enableCalling(FALSE);
  }
  // The panel follows the combo box even when no server is there to receive the type. In that case
  // the user is only told to enter a name first.
  showPanel(index);
  if (pending_) {
    loadConfig(pending_, index);
  } else if (selected_ < 0) {
    ::MessageBoxA(m_hWnd, kNameFirst, str(kProductNameId), MB_OK | MB_ICONSTOP);
    ::SetFocus(::GetDlgItem(m_hWnd, kNameId));
  } else {
    loadConfig(server(selected_), index);
    modified_ = TRUE;
    enable(kUpdateId, TRUE);
  }
}

// Close stays disabled during the questions and saves, so that a second click cannot start another
// round; each path that keeps the dialog open enables it again. A pending server is asked about
// before plain changes.
void CManageServersDlg::OnClose() {
  enable(kCloseId, FALSE);
  if (pending_) {
    const int a = ask(m_hWnd, str(kSaveNewQuestion), MB_YESNOCANCEL | MB_ICONQUESTION);
    if (a == IDCANCEL || (a == IDYES && !saveNewServer())) {
      enable(kCloseId, TRUE);
      return;
    }
  } else if (modified_) {
    const int a = ask(m_hWnd, str(kSaveChangesQuestion), MB_YESNOCANCEL | MB_ICONQUESTION);
    // The comma runs the update and then tests modified_, so a Yes whose update failed keeps the
    // dialog open just as Cancel does.
    if (a == IDCANCEL || (a == IDYES && (updateServer(), modified_))) {
      enable(kCloseId, TRUE);
      return;
    }
    // Reached after No, which drops the edits, or after a successful update.
    modified_ = FALSE;
  }
  CPolyHost::OnOK();
}

// The title bar's close goes through OnClose as well and so asks the same questions. Notices with
// their own codes are tested before the button clicks, and the rest goes to the base class.
BOOL CManageServersDlg::OnWndMsg(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  if (msg == WM_COMMAND) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    bool handled = true;
    if (id == kNameId && code == EN_CHANGE)
      OnNameChange();
    else if (id == kPasskeyId && code == EN_CHANGE)
      onChanged();
    else if (id == kTypeId && code == CBN_SELCHANGE)
      OnTypeChange();
    else if (id == kListId && code == LBN_SELCHANGE)
      OnServerSelChange();
    else if (code != BN_CLICKED)
      handled = false;
    else if (id == kNewId)
      OnNew();
    else if (id == kSaveNewId)
      OnSaveNew();
    else if (id == kDeleteId)
      OnDelete();
    else if (id == kUpdateId)
      OnUpdate();
    else if (id == kCallId)
      OnCall();
    else if (id == kAnswerId)
      OnAnswer();
    else if (id == kCloseId)
      OnClose();
    else
      handled = false;
    if (handled) {
      if (result) *result = 0;
      return TRUE;
    }
  } else if (msg == WM_TIMER && wParam == kTimerId) {
    OnTimer();
    return TRUE;
  } else if (msg == WM_CLOSE) {
    OnClose();
    return TRUE;
  } else if (msg == WM_DESTROY) {
    // On WM_DESTROY the child windows still exist, so the grids let go of them here, before either
    // side is gone. The message still reaches the base class.
    for (auto& g : grids_)
      if (g->m_hWnd) g->UnsubclassWindow();
  }
  return CPolyHost::OnWndMsg(msg, wParam, lParam, result);
}

void runManageServers(CWnd* parent, CClientSession* session) {
  if (!session) return;
  // Created on the heap because the dialog stays open after this function returns.
  auto* dlg = new CManageServersDlg(session);
  dlg->create(kManageServersTemplateId, parent, TRUE);
}
