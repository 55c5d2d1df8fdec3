/*
 * Edits an IPX/SPX address in a dialog panel, either as a server name or as a network and node
 * number. The two load methods fill the members, empty the form not in use and put them on screen.
 * The two save methods go through validate, which reads the controls back, shows a message for the
 * first problem it meets and reports which form was entered. Dropping down the server list makes
 * sure SPX is registered and starts an enumeration, which validate ends before it reads the
 * fields.
 */
#include "connect/spxpanel.h"

#include <mutex>

#include "connect/conndef.h"
#include "connect/netwnd.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"
#include "platform/linkmgr/linkmgr.h"
#include "shell/dialog3d.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "&Server Name:", -1, 0, 2, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kPanelServerNameId, 54, 0, 96, 60, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP, 0,
     nullptr},
    {"Static", "Address", kPanelGroupCaptionId, 8, 20, 142, 8, SS_LEFT, 0, nullptr},
    {"Static", "Net&work:", -1, 4, 34, 46, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelNetworkId, 54, 32, 60, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "N&ode:", -1, 4, 50, 46, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelNodeId, 54, 48, 80, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kSpxPanelTemplateId), nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, kPanelX, kPanelY,
                            kPanelWidth, kPanelHeight, nullptr, nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};

// Panels are constructed as often as dialogs need them; the flag keeps the template from being
// added again.
std::once_flag templatesAdded;
void addTemplates() {
  std::call_once(templatesAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

// The server list is left as the user typed it: what the network manager
// reports carries no name to show.
void serverFound(DWORD) {}

// Empty text counts as hex here, so validate checks the lengths first.
bool isHex(const CString& text) {
  for (int i = 0; i < text.GetLength(); ++i) {
    char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

BEGIN_MESSAGE_MAP(CSpxPanel, CTransportPanel)
  ON_CBN_DROPDOWN(kPanelServerNameId, onServerDropDown)
  ON_CBN_EDITCHANGE(kPanelServerNameId, onFieldChange)
  ON_EN_CHANGE(kPanelNetworkId, onFieldChange)
  ON_EN_CHANGE(kPanelNodeId, onFieldChange)
END_MESSAGE_MAP()

CSpxPanel::CSpxPanel() { addTemplates(); }

UINT CSpxPanel::templateId() const { return kSpxPanelTemplateId; }

void CSpxPanel::DoDataExchange(CDataExchange* dx) {
  CTransportPanel::DoDataExchange(dx);
  // The caption has to be attached to its control before the font message below can reach it.
  DDX_Control(dx, kPanelGroupCaptionId, m_caption);
  // The caption shows in the face its etched lines are measured by.
  if (!dx->m_bSaveAndValidate) m_caption.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(groupHeaderFont()), FALSE);
  DDX_CBStringExact(dx, kPanelServerNameId, m_serverName);
  DDX_Text(dx, kPanelNetworkId, m_network);
  DDX_Text(dx, kPanelNodeId, m_node);
}

void CSpxPanel::onFieldChange() { fieldChanged(); }

void CSpxPanel::enableFields() {
  for (int id : {kPanelServerNameId, kPanelNetworkId, kPanelNodeId}) ::EnableWindow(::GetDlgItem(m_hWnd, id), TRUE);
}

void CSpxPanel::loadFromDef(CConnectionDef* def) {
  auto* spx = dynamic_cast<CSpxConnectionDef*>(def);
  // A definition of another transport leaves the panel as it is.
  if (!spx || !m_hWnd) return;
  if (spx->getAddressForm()) {
    m_network = spx->getNetworkText();
    m_node = spx->getNodeText();
    m_serverName.Empty();
  } else {
    m_serverName = spx->getServerName();
    m_network.Empty();
    m_node.Empty();
  }
  showMembers();
  enableFields();
}

void CSpxPanel::loadAddress(CServerInfo* record, CChangeReceiver* listener) {
  // The listener is taken even when there is no record or window to load, so later edits are still
  // reported.
  m_listener = listener;
  if (!record || !m_hWnd) return;
  if (record->addressForm) {
    m_serverName.Empty();
    // 0000000A:00A0C9112233 splits into an eight-digit network and a twelve-digit node. Text
    // without a colon goes whole into the network field and the node stays empty.
    int colon = record->addressText.Find(':');
    if (colon < 0) {
      m_network = record->addressText;
      m_node.Empty();
    } else {
      m_network = record->addressText.Left(colon);
      m_node = record->addressText.Mid(colon + 1);
    }
  } else {
    m_serverName = record->addressText;
    m_network.Empty();
    m_node.Empty();
  }
  showMembers();
  enableFields();
}

int CSpxPanel::validate(CServerInfo* record, int* form) {
  stopServerList();
  if (!UpdateData(TRUE)) return 0;
  if (m_serverName.IsEmpty() && m_network.IsEmpty() && m_node.IsEmpty()) {
    complain(kNameOrAddressId);
    return 0;
  }
  if (record) record->changed = 1;
  if (!m_serverName.IsEmpty()) {
    if (!m_network.IsEmpty() || !m_node.IsEmpty()) {
      complain(kNameAndAddressId);
      return 0;
    }
    *form = 0;
    return 1;
  }
  // The tests run from missing to length to digits, and the first that fails gives the message:
  // with a full node, network A gets the length message and 0000000G the hex one.
  UINT problem = 0;
  if (m_network.IsEmpty() || m_node.IsEmpty())
    problem = kNetworkAndNodeId;
  else if (m_network.GetLength() != 8)
    problem = kNetworkLengthId;
  else if (m_node.GetLength() != 12)
    problem = kNodeLengthId;
  else if (!isHex(m_network))
    problem = kNetworkHexId;
  else if (!isHex(m_node))
    problem = kNodeHexId;
  if (problem) {
    complain(problem);
    return 0;
  }
  *form = 1;
  return 1;
}

int CSpxPanel::saveToDef(CConnectionDef* def) {
  auto* spx = dynamic_cast<CSpxConnectionDef*>(def);
  // Nothing to save counts as success, because 0 stands for a message already shown.
  if (!spx || !m_hWnd) return 1;
  int form = 0;
  if (!validate(nullptr, &form)) return 0;
  spx->setAddressForm(form);
  // The form not chosen is stored as empty text, so an old name does not survive beside a new
  // address.
  spx->setServerName(form ? "" : static_cast<LPCSTR>(m_serverName));
  spx->setNetworkText(form ? static_cast<LPCSTR>(m_network) : "");
  spx->setNodeText(form ? static_cast<LPCSTR>(m_node) : "");
  spx->setDirty(1);
  return 1;
}

int CSpxPanel::saveAddress(CServerInfo* record) {
  if (!record || !m_hWnd) return 1;
  int form = 0;
  if (!validate(record, &form)) return 0;
  record->addressForm = form;
  // The colon is what loadAddress splits at; validate has already made sure of eight and twelve
  // digits.
  record->addressText = form ? m_network + ":" + m_node : m_serverName;
  return 1;
}

void CSpxPanel::onServerDropDown() {
  CClientNetWndSet* set = clientNetWndSet();
  // A failed registration returns before the started flag is set, so the next drop-down tries
  // again.
  if (!set->ensureRegistered(WNET_TYPE_SPX, 0, kSpxRegistrationValue)) {
    // The same dialog that opening an IPX/SPX definition shows.
    showSpxFailure(m_owner && m_owner->m_hWnd ? static_cast<CWnd*>(m_owner) : this);
    return;
  }
  if (m_serverListStarted) return;
  m_serverListStarted = 1;
  CClientNetWnd* window = set->windowFor(WNET_TYPE_SPX);
  if (window && window->registration() != -1) window->enumServers(serverFound);
}

void CSpxPanel::stopServerList() {
  // Only a list that was started has anything to stop (and only then is the
  // window known to be registered).
  if (!m_serverListStarted) return;
  CClientNetWnd* window = clientNetWndSet()->windowFor(WNET_TYPE_SPX);
  if (window && window->registration() != -1) window->enumServers(nullptr);
}
