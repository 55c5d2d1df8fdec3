/*
 * Edits a TCP/IP address in a dialog panel as a host name or a dotted address. Loading shows the
 * stored text in the field its flag selects and clears the other. Both saves go through take,
 * which reads and checks the controls and returns which form was entered; they store the text for
 * a host name or dotted address and leave the target alone when nothing was edited.
 */
#include "connect/tcppanel.h"

#include <mutex>

#include "connect/conndef.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "&Server Name:", -1, 0, 2, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelServerNameId, 54, 0, 96, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "&IP Address:", -1, 0, 20, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelIpAddressId, 54, 18, 96, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kTcpPanelTemplateId), nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, kPanelX, kPanelY,
                            kPanelWidth, kPanelHeight, nullptr, nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

enum Taken { kFailed = -1, kUnchanged = 0, kHostName = 1, kDotted = 2 };

}  // namespace

LPCSTR checkDottedAddress(LPCSTR text) {
  int dots = 0;
  for (LPCSTR p = text ? text : ""; *p; ++p) {
    if (*p == '.')
      ++dots;
    else if (*p < '0' || *p > '9')
      return "Node must contain only digits.";
  }
  if (dots != 3) return "The node must contain four segments separated by periods";
  // Four digits and dots can still be no address (999.1.2.3, 1..2.3): such a
  // definition would be stored and fail at every logon.
  for (LPCSTR p = text;;) {
    int value = 0, digits = 0;
    // Adding no more than four digits keeps a long segment from overflowing value while digits
    // goes on counting: 99999999999 leaves 9999 and a count of 11.
    for (; *p >= '0' && *p <= '9'; ++p, ++digits)
      if (digits < 4) value = value * 10 + (*p - '0');
    if (digits == 0 || digits > 3 || value > 255) return "Each segment of the node must be a number from 0 to 255";
    if (!*p) break;
    // The first pass let only digits and periods through, so this steps over a period.
    ++p;
  }
  return nullptr;
}

BEGIN_MESSAGE_MAP(CTcpPanel, CTransportPanel)
  ON_EN_CHANGE(kPanelServerNameId, onFieldChange)
  ON_EN_CHANGE(kPanelIpAddressId, onFieldChange)
END_MESSAGE_MAP()

CTcpPanel::CTcpPanel() {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

UINT CTcpPanel::templateId() const { return kTcpPanelTemplateId; }

void CTcpPanel::DoDataExchange(CDataExchange* dx) {
  CTransportPanel::DoDataExchange(dx);
  DDX_Text(dx, kPanelServerNameId, m_hostName);
  DDX_Text(dx, kPanelIpAddressId, m_dotted);
}

void CTcpPanel::onFieldChange() { fieldChanged(); }

void CTcpPanel::show(const CString& text, int dotted) {
  m_hostName = dotted ? CString() : text;
  m_dotted = dotted ? text : CString();
  showMembers();
}

void CTcpPanel::loadFromDef(CConnectionDef* def) {
  auto* tcp = dynamic_cast<CTcpConnectionDef*>(def);
  if (!tcp || !m_hWnd) return;
  show(tcp->getAddressText(), tcp->getIpFlag());
}

void CTcpPanel::loadAddress(CServerInfo* record, CChangeReceiver* listener) {
  m_listener = listener;
  if (!record || !m_hWnd) return;
  show(record->addressText, record->addressForm);
}

int CTcpPanel::take(bool markRecord, CServerInfo* record) {
  if (!UpdateData(TRUE)) return kFailed;
  if (m_hostName.IsEmpty() && m_dotted.IsEmpty()) {
    complain(kNameOrAddressId);
    return kFailed;
  }
  // Comes after the empty check, so an untouched but empty panel still gets the message.
  if (!isModified(kPanelServerNameId) && !isModified(kPanelIpAddressId)) return kUnchanged;
  if (markRecord && record) record->changed = 1;
  // One of the two, never both; a field left empty does not count, even
  // when it was typed into and cleared again.
  if (!m_hostName.IsEmpty() && !m_dotted.IsEmpty()) {
    complain(kNameAndAddressId);
    return kFailed;
  }
  if (!m_hostName.IsEmpty()) return kHostName;
  if (LPCSTR problem = checkDottedAddress(m_dotted)) {
    // The message belongs to the dialog around the panel when there is one, else to the panel.
    HWND owner = m_owner && m_owner->m_hWnd ? m_owner->m_hWnd : m_hWnd;
    ::MessageBoxA(owner, problem, "Tesmarin", MB_OK);
    return kFailed;
  }
  return kDotted;
}

int CTcpPanel::saveToDef(CConnectionDef* def) {
  auto* tcp = dynamic_cast<CTcpConnectionDef*>(def);
  if (!tcp || !m_hWnd) return 1;
  int taken = take(false, nullptr);
  if (taken == kFailed) return 0;
  // Success without a write: the definition is not marked dirty.
  if (taken == kUnchanged) return 1;
  tcp->setIpFlag(taken == kDotted);
  tcp->setAddressText(taken == kDotted ? m_dotted : m_hostName);
  tcp->setDirty(1);
  return 1;
}

int CTcpPanel::saveAddress(CServerInfo* record) {
  if (!record || !m_hWnd) return 1;
  int taken = take(true, record);
  if (taken == kFailed) return 0;
  if (taken == kUnchanged) return 1;
  // loadAddress hands this to show as its dotted flag.
  record->addressForm = taken == kDotted;
  record->addressText = taken == kDotted ? m_dotted : m_hostName;
  return 1;
}
