/*
 * Edits a NetBIOS server name and an adapter from 0 to 3, kept either in a connection definition
 * or in a server record's address text. Loading fills the members and shows them in the controls;
 * saving reads the controls back with UpdateData, checks them and only then writes to the target.
 * A save returns 0 when the input was refused, and 1 when it was stored or there was nothing to
 * do.
 */
#include "connect/netbiospanel.h"

#include <mutex>

#include "connect/conndef.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"

namespace {

// WS_GROUP on the first radio button alone makes the four one group, so checking one clears the
// others. Each label stands before its control because its mnemonic moves the focus to the next
// one.
const DLGITEMTABLE kItems[] = {
    {"Static", "&Server Name:", -1, 0, 2, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelServerNameId, 54, 0, 96, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
    {"Static", "Adapter Nu&mber", kPanelGroupCaptionId, 8, 20, 142, 8, SS_LEFT, 0, nullptr},
    {"Button", "Zero (&0)", kAdapterButtonIds[0], 4, 32, 60, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP, 0,
     nullptr},
    {"Button", "One (&1)", kAdapterButtonIds[1], 70, 32, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "Two (&2)", kAdapterButtonIds[2], 4, 46, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
    {"Button", "Three (&3)", kAdapterButtonIds[3], 70, 46, 60, 10, BS_AUTORADIOBUTTON, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kNetBiosPanelTemplateId), nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, kPanelX, kPanelY,
                            kPanelWidth, kPanelHeight, nullptr, nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

}  // namespace

BEGIN_MESSAGE_MAP(CNetBiosPanel, CTransportPanel)
  ON_EN_CHANGE(kPanelServerNameId, onFieldChange)
  ON_BN_CLICKED(kAdapterButtonIds[0], onFieldChange)
  ON_BN_CLICKED(kAdapterButtonIds[1], onFieldChange)
  ON_BN_CLICKED(kAdapterButtonIds[2], onFieldChange)
  ON_BN_CLICKED(kAdapterButtonIds[3], onFieldChange)
END_MESSAGE_MAP()

CNetBiosPanel::CNetBiosPanel() {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

UINT CNetBiosPanel::templateId() const { return kNetBiosPanelTemplateId; }

void CNetBiosPanel::DoDataExchange(CDataExchange* dx) {
  CTransportPanel::DoDataExchange(dx);
  // Has to come before the SendMessage below, which needs m_caption attached to its control.
  DDX_Control(dx, kPanelGroupCaptionId, m_caption);
  // The caption shows in the face its etched lines are measured by.
  if (!dx->m_bSaveAndValidate) m_caption.SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(groupHeaderFont()), FALSE);
  DDX_Text(dx, kPanelServerNameId, m_serverName);
  for (int i = 0; i < 4; ++i) DDX_Check(dx, kAdapterButtonIds[i], m_adapter[i]);
}

void CNetBiosPanel::onFieldChange() { fieldChanged(); }

int CNetBiosPanel::checkedAdapter() const {
  for (int i = 0; i < 4; ++i)
    if (m_adapter[i]) return i;
  // Happens after loading a definition whose adapter is 4 to 9, for which there is no button.
  return -1;
}

void CNetBiosPanel::showAdapter(int adapter) {
  for (int i = 0; i < 4; ++i) m_adapter[i] = i == adapter;
}

void CNetBiosPanel::loadFromDef(CConnectionDef* def) {
  auto* nb = dynamic_cast<CNetBiosConnectionDef*>(def);
  if (!nb || !m_hWnd) return;
  m_serverName = nb->getNetbiosName();
  showAdapter(nb->getAdapter());  // an adapter above 3 checks none
  showMembers();
}

void CNetBiosPanel::loadAddress(CServerInfo* record, CChangeReceiver* listener) {
  m_listener = listener;
  if (!record || !m_hWnd) return;
  const CString& text = record->addressText;
  int comma = text.Find(',');
  m_serverName = comma < 0 ? text : text.Left(comma);
  int adapter = 0;
  // Only the first character after the comma counts: "SRV,2" gives adapter 2, while "SRV", "SRV,"
  // and "SRV,7" all give 0.
  if (comma >= 0 && comma + 1 < text.GetLength() && text[comma + 1] >= '0' && text[comma + 1] <= '3')
    adapter = text[comma + 1] - '0';
  showAdapter(adapter);
  showMembers();
}

int CNetBiosPanel::saveToDef(CConnectionDef* def) {
  auto* nb = dynamic_cast<CNetBiosConnectionDef*>(def);
  if (!nb || !m_hWnd) return 1;
  if (!UpdateData(TRUE)) return 0;
  int adapter = checkedAdapter();
  // With no button checked the stored adapter stays: a definition on adapter 7 keeps it when only
  // the name is edited.
  if (adapter < 0) adapter = nb->getAdapter();
  if (m_serverName.IsEmpty()) {
    complain(kServerNameMissingId);
    return 0;
  }
  // An untouched panel leaves the definition as it is and not dirty, and its name is not measured.
  if (!isModified(kPanelServerNameId) && adapter == nb->getAdapter()) return 1;
  if (m_serverName.GetLength() > kNameMax) {
    complain(kServerNameTooLongId);
    return 0;
  }
  nb->setNetbiosName(m_serverName);
  nb->setAdapter(adapter);
  nb->setDirty(1);
  return 1;
}

int CNetBiosPanel::saveAddress(CServerInfo* record) {
  if (!record || !m_hWnd) return 1;
  if (!UpdateData(TRUE)) return 0;
  if (m_serverName.IsEmpty()) {
    complain(kServerNameMissingId);
    return 0;
  }
  if (m_serverName.GetLength() > kNameMax) {
    complain(kServerNameTooLongId);
    return 0;
  }
  int adapter = checkedAdapter();
  CString text = m_serverName + ",";
  text += char('0' + (adapter < 0 ? 0 : adapter));
  // Compares the whole text, so a record holding "SRV" becomes "SRV,0" and counts as changed even
  // if the user touched nothing.
  if (text != record->addressText) {
    record->addressText = text;
    record->changed = 1;
  }
  return 1;
}
