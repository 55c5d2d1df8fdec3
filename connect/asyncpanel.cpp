/*
 * Edits the port, speed, phone number and modem of a serial connection, which come either from a
 * connection definition or from a server record's address text. Loading copies the values into
 * members and picks the matching list items; saving reads the controls back, refuses an empty
 * phone number and writes only what differs. A value that has no item in its list leaves the list
 * with nothing chosen, and saving then keeps the old value. The load and save methods do nothing
 * until the panel has a window.
 */
#include "connect/asyncpanel.h"

#include <mutex>

#include "connect/busycursor.h"
#include "connect/conndef.h"
#include "connect/panelids.h"
#include "connect/panelstrings.h"

namespace {

// The order matters: the port number is the item's index plus 1, both when an item is selected and
// when it is saved.
const char* const kPorts[] = {"COM1", "COM2", "COM3", "COM4", nullptr};
const char* const kSpeeds[] = {"2400", "9600", "19200", "38400", "57600", "115200", nullptr};

const DLGITEMTABLE kItems[] = {
    {"Static", "&Port:", -1, 0, 2, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kPanelPortId, 54, 0, 60, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kPorts},
    {"Static", "&Speed:", -1, 0, 18, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kPanelSpeedId, 54, 16, 60, 70, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0, kSpeeds},
    {"Static", "&Modem:", -1, 0, 34, 50, 8, SS_LEFT, 0, nullptr},
    {"ComboBox", "", kPanelModemId, 54, 32, 100, 70, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP, 0,
     nullptr},
    {"Static", "Ph&one Number:", -1, 0, 50, 52, 8, SS_LEFT, 0, nullptr},
    {"Edit", "", kPanelPhoneId, 54, 48, 100, 12, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 0, nullptr},
};
const DLGTABLE kTemplate = {int(kAsyncPanelTemplateId), nullptr,
                            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | DS_CONTROL | DS_SETFONT, 0, kPanelX, kPanelY,
                            kPanelWidth, kPanelHeight, nullptr, nullptr, 8, "MS Sans Serif", kItems,
                            int(sizeof kItems / sizeof kItems[0])};
std::once_flag templateAdded;

ModemNamesProc modemNames = nullptr;

// Texts read from a record are cut to this.
constexpr int kRecordFieldMax = 127;

}  // namespace

void setModemNamesProc(ModemNamesProc proc) { modemNames = proc; }

BEGIN_MESSAGE_MAP(CAsyncPanel, CTransportPanel)
  ON_CBN_SELCHANGE(kPanelPortId, onFieldChange)
  ON_CBN_SELCHANGE(kPanelSpeedId, onFieldChange)
  ON_CBN_SELCHANGE(kPanelModemId, onFieldChange)
  ON_EN_CHANGE(kPanelPhoneId, onFieldChange)
END_MESSAGE_MAP()

CAsyncPanel::CAsyncPanel() {
  // The template is registered once per process, by the first panel made, however many panels
  // follow.
  std::call_once(templateAdded, [] { platformAddDialogTemplates(&kTemplate, 1); });
}

UINT CAsyncPanel::templateId() const { return kAsyncPanelTemplateId; }

void CAsyncPanel::DoDataExchange(CDataExchange* dx) {
  CTransportPanel::DoDataExchange(dx);
  DDX_Control(dx, kPanelPortId, m_port);
  DDX_Control(dx, kPanelSpeedId, m_speed);
  DDX_Control(dx, kPanelModemId, m_modem);
  DDX_Text(dx, kPanelPhoneId, m_phone);
}

void CAsyncPanel::onFieldChange() { fieldChanged(); }

BOOL CAsyncPanel::OnInitDialog() {
  CBusyCursor busy(nullptr, IDC_WAIT, nullptr);
  // Raised while code, not the user, fills the controls, and lowered again once they are filled.
  m_filling = true;
  CTransportPanel::OnInitDialog();
  m_port.SetCurSel(0);
  m_speed.SetCurSel(0);
  CStringArray names;
  // With no provider set, or one that fails, the list stays empty and no modem is selected.
  if (modemNames && modemNames(&names)) {
    for (int i = 0; i < int(names.GetSize()); ++i) m_modem.AddString(names[i]);
    selectModem(m_modemName);
  }
  m_filling = false;
  // FALSE tells the dialog manager not to move the focus to the panel's first control.
  return FALSE;
}

void CAsyncPanel::selectModem(const CString& name) {
  int i = m_modem.FindStringExact(-1, name);
  // When the default is not in the list either, i stays CB_ERR (-1), and SetCurSel(-1) clears the
  // selection.
  if (i == CB_ERR) i = m_modem.FindStringExact(-1, kDefaultModem);
  m_modem.SetCurSel(i);
}

void CAsyncPanel::selectSpeed(const CString& text) {
  // The exact item: a speed the list does not offer is shown as none, never
  // as another speed that merely starts the same way.
  m_speed.SetCurSel(text.IsEmpty() ? 0 : m_speed.FindStringExact(-1, text));
}

// Port 3 selects index 2. Port 5 asks for index 4, past the four items, which leaves none chosen;
// numbers below 1 select COM1.
void CAsyncPanel::selectPort(int port) { m_port.SetCurSel(port < 1 ? 0 : port - 1); }

CString CAsyncPanel::selectedText(CComboBox& box) const {
  CString text;
  int i = box.GetCurSel();
  if (i != CB_ERR) box.GetLBText(i, text);
  return text;
}

void CAsyncPanel::loadFromDef(CConnectionDef* def) {
  auto* async = dynamic_cast<CAsyncConnectionDef*>(def);
  if (!async || !m_hWnd) return;
  m_filling = true;
  m_phone = async->getPhoneNumber();
  m_loadedPort = async->getPort();
  m_loadedSpeed = async->getSpeedText();
  selectPort(m_loadedPort);
  selectSpeed(m_loadedSpeed);
  m_modemName = async->getModemName();
  selectModem(m_modemName);
  m_filling = false;
  showMembers();
}

// Returns 0 only when the input must be corrected first. A definition of another transport, or a
// panel with no window, gives 1 because there is nothing to save.
int CAsyncPanel::saveToDef(CConnectionDef* def) {
  auto* async = dynamic_cast<CAsyncConnectionDef*>(def);
  if (!async || !m_hWnd) return 1;
  if (!UpdateData(TRUE)) return 0;
  m_modemName = selectedText(m_modem);
  if (m_phone.IsEmpty()) {
    complain(kPhoneNumberMissingId);
    return 0;
  }
  bool changed = false;
  if (isModified(kPanelPhoneId)) {
    async->setPhoneNumber(m_phone);
    changed = true;
  }
  int portIndex = m_port.GetCurSel();
  // With no item chosen the definition keeps its port, so a port the list lacks survives a save.
  if (portIndex != CB_ERR && portIndex + 1 != async->getPort()) {
    async->setPort(portIndex + 1);
    changed = true;
  }
  if (m_speed.GetCurSel() != CB_ERR) {
    CString speed = selectedText(m_speed);
    if (speed != async->getSpeedText()) {
      async->setSpeedText(speed);
      changed = true;
    }
  }
  if (m_modemName != async->getModemName()) {
    async->setModemName(m_modemName);
    changed = true;
  }
  // setPhoneNumber, setSpeedText and setModemName leave the dirty flag alone, so it is raised
  // here, and only when a value really changed.
  if (changed) async->setDirty(1);
  return 1;
}

void CAsyncPanel::loadAddress(CServerInfo* record, CChangeReceiver* listener) {
  m_listener = listener;
  if (!record || !m_hWnd) return;
  m_filling = true;
  const CString& text = record->addressText;
  m_loadedPort = 0;
  m_loadedSpeed.Empty();
  if (text.IsEmpty()) {
    m_port.SetCurSel(0);
    m_speed.SetCurSel(0);
    m_phone.Empty();
    m_modemName.Empty();
    selectModem(CString(kDefaultModem));
  } else {
    // The text reads port digit, speed, phone, then '<' and the modem. In "2,9600,5550100,<X" the
    // port is 2, the speed runs from index 2 to the comma at 6, and the phone part from 7 to the
    // '<' at 15 is "5550100,", which loses its last comma.
    int at = 0, n = text.GetLength();
    // One character holds the port. A character that is no digit gives a number outside 1 to 8,
    // which saveAddress turns into 1 if no item is chosen by then.
    m_loadedPort = text[0] - '0';
    selectPort(m_loadedPort);
    at = 1;
    if (at < n && text[at] == ',') ++at;
    int comma = text.Find(',', at);
    m_loadedSpeed = (comma < 0 ? text.Mid(at) : text.Mid(at, comma - at)).Left(kRecordFieldMax);
    // With no second comma the rest of the text is the speed; at then stands at the end, so the
    // phone and the modem come out empty.
    at = comma < 0 ? n : comma + 1;
    selectSpeed(m_loadedSpeed);
    int lt = text.Find('<', at);
    CString phone = lt < 0 ? text.Mid(at) : text.Mid(at, lt - at);
    if (lt >= 0 && !phone.IsEmpty()) phone = phone.Left(phone.GetLength() - 1);  // the comma before '<'
    m_phone = phone.Left(kRecordFieldMax);
    m_modemName = lt < 0 ? CString() : text.Mid(lt + 1).Left(kRecordFieldMax);
    selectModem(m_modemName);
  }
  m_filling = false;
  showMembers();
}

int CAsyncPanel::saveAddress(CServerInfo* record) {
  if (!record || !m_hWnd) return 1;
  if (!UpdateData(TRUE)) return 0;
  m_modemName = selectedText(m_modem);
  if (m_phone.IsEmpty()) {
    complain(kPhoneNumberMissingId);
    return 0;
  }
  // With no item chosen (a port or speed the lists do not offer) the
  // record keeps what it had.
  int portIndex = m_port.GetCurSel();
  int port = portIndex != CB_ERR ? portIndex + 1 : m_loadedPort;
  // The record has room for a single digit, and loadAddress reads just one, so the port is held to
  // 1 to 8.
  if (port < 1 || port > 8) port = 1;
  CString speed = m_speed.GetCurSel() != CB_ERR ? selectedText(m_speed) : m_loadedSpeed;
  CString text;
  text += char('0' + port);
  text += ",";
  text += speed;
  text += ",";
  // The number is dialled: no control characters; and a '<' would end it
  // early when the text is read back.
  CString phone;
  for (int i = 0; i < m_phone.GetLength(); ++i) {
    unsigned char c = static_cast<unsigned char>(m_phone[i]);
    if (c >= 0x20 && c != 0x7F && c != '<') phone += char(c);
  }
  text += phone;
  text += ",<";
  // The modem goes last and has no end mark: loadAddress takes what follows the first '<', so
  // commas in a modem name do no harm.
  text += m_modemName;
  // Saving an unedited record normally builds the same text again, and then the record is not
  // marked as changed.
  if (text != record->addressText) {
    record->addressText = text;
    record->changed = 1;
  }
  return 1;
}
