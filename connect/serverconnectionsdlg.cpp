#include "connect/serverconnectionsdlg.h"

#include <algorithm>
#include <mutex>

#include "connect/opensessiondlg.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"
#include "platform/base/text1252.h"
#include "shell/messagebox.h"

namespace {

const char* const kTypeNames[] = {"IPX/SPX (Netware)", "NETBIOS", "TCP/IP", "Dial-up", "Vines SPP (Banyan)", nullptr};

const DLGITEMTABLE kItems[] = {
    {"ListBox", "", kConnListId, 12, 16, 100, 82,
     LBS_SORT | LBS_NOTIFY | LBS_HASSTRINGS | WS_VSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Button", "&New", kConnNewId, 12, 102, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "De&lete", kConnDeleteId, 64, 102, 48, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Static", "N&ame:", -1, 128, 18, 30, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kConnNameId, 160, 16, 120, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&Type:", -1, 128, 34, 30, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kConnTypeId, 160, 32, 120, 70, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kTypeNames},
    {"Button", "OK", IDOK, 74, 128, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "Cancel", IDCANCEL, 130, 128, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    {"Button", "&Help", kConnHelpId, 186, 128, 50, 14, BS_PUSHBUTTON | WS_TABSTOP, 0, nullptr},
    // The frames go last, beneath the controls they surround, so a click
    // inside them reaches those controls; Alt+E still leads round to the list.
    {"Button", "Configuration", -1, 122, 4, 164, 118, BS_GROUPBOX | WS_CLIPSIBLINGS, 0, nullptr},
    {"Button", "Conn&ection", -1, 6, 4, 112, 118, BS_GROUPBOX | WS_CLIPSIBLINGS, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kServerConnectionsTemplateId), nullptr,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, 0, 0, 292, 148,
                            "Server Connections", nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

constexpr UINT_PTR kStartTimer = 1;

}  // namespace

int comboIndexOfTransport(int transportType) {
  switch (transportType) {
    case kTransportSpx: return 0;
    case kTransportNetBios: return 1;
    case kTransportTcp: return 2;
    case kTransportAsync: return 3;
    case kTransportVines: return 4;
  }
  return 0;
}

int transportOfComboIndex(int comboIndex) {
  static const int kTypes[] = {kTransportSpx, kTransportNetBios, kTransportTcp, kTransportAsync, kTransportVines};
  return comboIndex >= 0 && comboIndex < 5 ? kTypes[comboIndex] : kTransportSpx;
}

BEGIN_MESSAGE_MAP(CServerConnectionsDlg, CPolyHost)
  ON_WM_TIMER()
  ON_EN_CHANGE(kConnNameId, OnNameChange)
  ON_BN_CLICKED(kConnNewId, OnNew)
  ON_BN_CLICKED(kConnDeleteId, OnDelete)
  ON_CBN_SELCHANGE(kConnTypeId, OnTypeChange)
  ON_LBN_SELCHANGE(kConnListId, OnSelectConnection)
  ON_BN_CLICKED(kConnHelpId, onHelpButton)
END_MESSAGE_MAP()

CServerConnectionsDlg::CServerConnectionsDlg(int* selectedIndex)
    : m_selIndex(selectedIndex ? selectedIndex : &m_selFallback) {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
  addPanelStrings();
}

CPolyChild* CServerConnectionsDlg::createPanel(int index) {
  CTransportPanel* panel = nullptr;
  switch (index) {
    case 0: panel = &m_spx; break;
    case 1: panel = &m_netbios; break;
    case 2: panel = &m_tcp; break;
    case 3: panel = &m_async; break;
    case 4: panel = &m_vines; break;
    default: return nullptr;
  }
  if (!panel->attach(this, panel->templateId())) return nullptr;
  return panel;
}

CTransportPanel* CServerConnectionsDlg::panelFor(int transportType) {
  switch (transportType) {
    case kTransportSpx: return &m_spx;
    case kTransportNetBios: return &m_netbios;
    case kTransportTcp: return &m_tcp;
    case kTransportAsync: return &m_async;
    case kTransportVines: return &m_vines;
  }
  return nullptr;
}

int CServerConnectionsDlg::savePanel() {
  if (!m_current) return 1;
  CTransportPanel* panel = panelFor(m_current->getTransportType());
  // A panel never shown was never edited.
  if (!panel || !panel->m_hWnd) return 1;
  return panel->saveToDef(m_current);
}

void CServerConnectionsDlg::loadPanel() {
  if (!m_current) return;
  CTransportPanel* panel = panelFor(m_current->getTransportType());
  if (panel && panel->m_hWnd) panel->loadFromDef(m_current);
}

void CServerConnectionsDlg::DoDataExchange(CDataExchange* dx) {
  CPolyHost::DoDataExchange(dx);
  DDX_Control(dx, kConnListId, m_list);
  DDX_Control(dx, kConnTypeId, m_type);
  DDX_Text(dx, kConnNameId, m_name);
}

BOOL CServerConnectionsDlg::OnInitDialog() {
  CPolyHost::OnInitDialog();
  ::EnableWindow(::GetDlgItem(m_hWnd, kConnNewId), TRUE);
  SendDlgItemMessage(kConnNameId, EM_LIMITTEXT, kConnNameLimit);
  m_nextKey = m_defs.readProfile();
  int count = int(m_defs.GetSize());
  if (count == 0) m_pendingNew = 1;
  ::EnableWindow(::GetDlgItem(m_hWnd, kConnDeleteId), count > 0);
  for (int i = count - 1; i >= 0; --i) m_list.AddString(defAt(i)->getName());
  renumberKeys();
  m_current = nullptr;
  if (*m_selIndex != -1 && *m_selIndex >= 0 && *m_selIndex < count) {
    m_current = defAt(*m_selIndex);
    m_list.SetCurSel(*m_selIndex);
    m_type.SetCurSel(comboIndexOfTransport(m_current->getTransportType()));
  }
  focusControl(&m_list);
  SetTimer(kStartTimer, 250);
  return FALSE;
}

void CServerConnectionsDlg::OnTimer(UINT_PTR id) {
  if (id != kStartTimer) return;
  KillTimer(kStartTimer);
  if (m_pendingNew) {
    OnNew();
  } else if (m_current) {
    m_name = m_current->getName();
    UpdateData(FALSE);
    showPanel(comboIndexOfTransport(m_current->getTransportType()));
    loadPanel();
  }
}

void CServerConnectionsDlg::OnNew() {
  // The definition being edited is checked and saved first, as leaving it
  // for another row does: none is left behind without its address.
  if (m_current) {
    GetDlgItemText(kConnNameId, m_name);
    if (m_name.IsEmpty()) {
      showMessageById(int(kConnectionNameMissingId), int(kProductNameId), m_hWnd);
      return;
    }
    if (nameTaken() || !savePanel()) return;
  }
  ::EnableWindow(::GetDlgItem(m_hWnd, kConnNewId), FALSE);
  ::SetFocus(::GetDlgItem(m_hWnd, kConnNameId));
  m_type.SetCurSel(0);
  showPanel(0);
  CConnectionDef* def = newConnectionDef(kTransportSpx, m_name, connectionKey(m_nextKey));
  if (!def) return;
  m_current = def;
  loadPanel();
  m_newest = int(m_defs.Add(def));
  ++m_nextKey;
  m_list.SetCurSel(-1);
  m_pendingNew = 1;
  m_name.Empty();
  UpdateData(FALSE);  // emptying the edit is a change of the name: the new entry appears
}

bool CServerConnectionsDlg::nameTaken() {
  if (!m_current) return false;
  for (int i = 0; i < int(m_defs.GetSize()); ++i) {
    CConnectionDef* other = defAt(i);
    if (other == m_current || compareNoCase1252(other->getName(), m_name) != 0) continue;
    // Two entries of one name could not be told apart in Open Session.
    ::MessageBoxA(m_hWnd, "A connection with this name already exists. Please enter a different name.",
                  "Tesmarin", MB_OK);
    ::SetFocus(::GetDlgItem(m_hWnd, kConnNameId));
    return true;
  }
  return false;
}

void CServerConnectionsDlg::OnNameChange() {
  if (!m_list.m_hWnd) return;  // the first exchange, before the controls are bound
  GetDlgItemText(kConnNameId, m_name);
  int pos;
  if (m_pendingNew) {
    m_pendingNew = 0;
    pos = m_list.AddString(m_name);
  } else {
    int sel = m_list.GetCurSel();
    if (sel == LB_ERR) return;
    m_list.DeleteString(UINT(sel));
    pos = m_list.AddString(m_name);
  }
  m_list.SetCurSel(pos);
  *m_selIndex = pos;
  if (m_current) m_current->setName(m_name);
  // A named definition stands in the list: another may follow it (New
  // saves it first), and it can be deleted.
  if (!m_name.IsEmpty()) {
    ::EnableWindow(::GetDlgItem(m_hWnd, kConnNewId), TRUE);
    ::EnableWindow(::GetDlgItem(m_hWnd, kConnDeleteId), TRUE);
  }
  // Kept in list order even while the name is still empty, so a position
  // in the list always names the same definition in the dialog's list.
  renumberKeys();
}

void CServerConnectionsDlg::renumberKeys() {
  int count = int(m_defs.GetSize());
  if (count == 0) return;
  // Where each definition's name stands in the sorted list; names the list
  // takes as equal share the first place and follow in the dialog's order.
  struct Place {
    int position;
    int index;
  };
  std::vector<Place> places;
  for (int i = 0; i < count; ++i) {
    int pos = m_list.m_hWnd ? m_list.FindStringExact(-1, defAt(i)->getName()) : LB_ERR;
    places.push_back({pos == LB_ERR ? count : pos, i});
  }
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.position < b.position; });
  CConnectionDef* newest = m_newest >= 0 && m_newest < count ? defAt(m_newest) : nullptr;
  std::vector<CConnectionDef*> ordered;
  bool moved = false;
  for (int i = 0; i < count; ++i) {
    ordered.push_back(defAt(places[size_t(i)].index));
    if (places[size_t(i)].index != i) moved = true;
  }
  for (int i = 0; i < count; ++i) {
    CConnectionDef* def = ordered[size_t(i)];
    m_defs.SetAt(i, def);
    def->setKey(connectionKey(i));
    if (moved) def->setDirty(1);
    if (def == newest) m_newest = i;
  }
}

void CServerConnectionsDlg::OnTypeChange() {
  int index = m_type.GetCurSel();
  if (index == CB_ERR) {
    m_type.SetCurSel(0);
    index = 0;
  }
  showPanel(index);
  if (!m_current) return;
  int pos = m_list.GetCurSel();
  if (pos == LB_ERR) {
    if (m_newest < 0) return;
    pos = m_newest;
  }
  if (pos >= int(m_defs.GetSize())) return;
  CConnectionDef* old = defAt(pos);
  CString key = old->getKey();
  CString name = old->getName();
  CConnectionDef* replacement = newConnectionDef(transportOfComboIndex(index), name, key);
  if (!replacement) return;
  m_defs.RemoveAt(pos);
  delete old;
  m_defs.InsertAt(pos, replacement);
  m_current = replacement;
  loadPanel();
}

void CServerConnectionsDlg::OnSelectConnection() {
  ::EnableWindow(::GetDlgItem(m_hWnd, kConnDeleteId), TRUE);
  ::EnableWindow(::GetDlgItem(m_hWnd, kConnNewId), TRUE);
  GetDlgItemText(kConnNameId, m_name);
  if ((m_pendingNew || m_current) && m_name.IsEmpty()) {
    showMessageById(int(kConnectionNameMissingId), int(kProductNameId), m_hWnd);
    m_list.SetCurSel(*m_selIndex);
    return;
  }
  if (nameTaken() || (m_current && !savePanel())) {
    m_list.SetCurSel(*m_selIndex);
    return;
  }
  int sel = m_list.GetCurSel();
  if (sel == LB_ERR || sel >= int(m_defs.GetSize())) {
    m_current = nullptr;
    return;
  }
  *m_selIndex = sel;
  m_current = defAt(sel);
  m_name = m_current->getName();
  UpdateData(FALSE);
  // Putting the name into the edit re-sorted the list: the definition may
  // stand elsewhere now.
  int index = comboIndexOfTransport(m_current->getTransportType());
  showPanel(index);
  m_type.SetCurSel(index);
  loadPanel();
  m_newest = -1;
}

void CServerConnectionsDlg::OnDelete() {
  int s = m_list.GetCurSel();
  int count = int(m_defs.GetSize());
  if (s == LB_ERR || s >= count) return;
  for (int i = s + 1; i < count; ++i) {
    defAt(i)->setKey(connectionKey(i - 1));
    defAt(i)->setDirty(1);
  }
  --m_nextKey;
  CConnectionDef* gone = defAt(s);
  if (gone == m_current) m_current = nullptr;  // nothing to save into any more
  m_defs.RemoveAt(s);
  delete gone;
  m_newest = -1;
  m_list.DeleteString(UINT(s));
  m_list.SetCurSel(0);
  *m_selIndex = 0;
  OnSelectConnection();
  if (m_defs.GetSize() == 0) {
    ::EnableWindow(::GetDlgItem(m_hWnd, kConnDeleteId), FALSE);
    // Nothing is left to show: no name, no panel of a definition now gone.
    m_current = nullptr;
    m_name.Empty();
    UpdateData(FALSE);
    if (CPolyChild* panel = getActivePanel()) panel->ShowWindow(SW_HIDE);
  }
}

void CServerConnectionsDlg::OnOK() {
  GetDlgItemText(kConnNameId, m_name);
  // With every definition deleted there is nothing left to name.
  if (m_name.IsEmpty() && (m_current || m_pendingNew || m_defs.GetSize() > 0)) {
    showMessageById(int(kConnectionNameMissingId), int(kProductNameId), m_hWnd);
    return;
  }
  if (nameTaken() || (m_current && !savePanel())) return;
  // The whole list goes back under consecutive keys in list order, with the
  // values this program could not read kept after them; keys no longer in
  // use are removed.
  m_defs.writeProfile();
  CPolyHost::OnOK();
}

void CServerConnectionsDlg::OnCancel() {
  if (m_current && m_current->getTransportType() == kTransportSpx) m_spx.stopServerList();
  CPolyHost::OnCancel();
}

void CServerConnectionsDlg::onHelpButton() { SendMessage(WM_COMMANDHELP, 0, 0); }

INT_PTR runServerConnectionsDialog(CWnd* parent, int* selectedIndex) {
  // The host is made with new and deletes itself when it closes; which
  // button closed it the caller learns from the profile it reads again.
  auto* dialog = new CServerConnectionsDlg(selectedIndex);
  return dialog->create(kServerConnectionsTemplateId, parent, TRUE) ? IDOK : IDCANCEL;
}

void installServerConnectionsDialog() { setConnectionsDialogProc(runServerConnectionsDialog); }
