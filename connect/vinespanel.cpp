/*
 * Moves one server name between an edit field and either a connection definition or a server
 * record. Both load paths put the name in m_name and push it to the window. Both save paths go
 * through take(), which reads the field back, checks it and tells whether there is anything to
 * store.
 */
#include "connect/vinespanel.h"

#include <mutex>

#include "connect/conndef.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"

namespace {

const DLGITEMTABLE kItems[] = {
    {"Static", "&Server Name:", -1, 0, 2, 50, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelServerNameId, 54, 0, 96, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kVinesPanelTemplateId), nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, kPanelX, kPanelY,
                            kPanelWidth, kPanelHeight, nullptr, nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

}  // namespace

BEGIN_MESSAGE_MAP(CVinesPanel, CTransportPanel)
  ON_EN_CHANGE(kPanelServerNameId, onFieldChange)
END_MESSAGE_MAP()

CVinesPanel::CVinesPanel() {
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

UINT CVinesPanel::templateId() const { return kVinesPanelTemplateId; }

void CVinesPanel::DoDataExchange(CDataExchange* dx) {
  CTransportPanel::DoDataExchange(dx);
  DDX_Text(dx, kPanelServerNameId, m_name);
}

void CVinesPanel::onFieldChange() { fieldChanged(); }

void CVinesPanel::loadFromDef(CConnectionDef* def) {
  auto* vines = dynamic_cast<CVinesConnectionDef*>(def);
  if (!vines || !m_hWnd) return;
  m_name = vines->getStreetTalkName();
  showMembers();
}

void CVinesPanel::loadAddress(CServerInfo* record, CChangeReceiver* listener) {
  m_listener = listener;
  if (!record || !m_hWnd) return;
  m_name = record->addressText;
  showMembers();
}

// Emptiness is checked before the modified flag, so even an untouched empty field gives -1. The
// length is checked only after an edit, so a loaded name over 64 characters that nobody touches
// gives 0 and stays as stored.
int CVinesPanel::take() {
  if (!UpdateData(TRUE)) return -1;
  if (m_name.IsEmpty()) {
    complain(kServerNameMissingId);
    return -1;
  }
  if (!isModified(kPanelServerNameId)) return 0;
  if (m_name.GetLength() > kNameMax) {
    complain(kServerNameTooLongId);
    return -1;
  }
  return 1;
}

// Returns 0 only when the field was refused. A definition of another class, a panel without a
// window and an unchanged name all give 1 and leave the definition alone.
int CVinesPanel::saveToDef(CConnectionDef* def) {
  auto* vines = dynamic_cast<CVinesConnectionDef*>(def);
  if (!vines || !m_hWnd) return 1;
  int taken = take();
  if (taken < 0) return 0;
  if (taken == 0) return 1;
  vines->setAddressForm(0);
  vines->setStreetTalkName(m_name);
  vines->setDirty(1);
  return 1;
}

int CVinesPanel::saveAddress(CServerInfo* record) {
  if (!record || !m_hWnd) return 1;
  int taken = take();
  if (taken < 0) return 0;
  if (taken == 0) return 1;
  record->addressForm = 0;
  record->addressText = m_name;
  record->changed = 1;
  return 1;
}
