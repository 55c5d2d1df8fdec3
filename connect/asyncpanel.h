// The dial-up panel: comm port, line speed, modem and phone number of a
// serial connection.
#pragma once

#include "connect/transportpanel.h"
#include "platform/mfc/collections.h"
#include "platform/mfc/ctrl.h"

// Where the modem names come from (the modem database); FALSE when they
// cannot be read. Until one is set there are none, and the modem list
// stays empty.
typedef BOOL (*ModemNamesProc)(CStringArray* names);
void setModemNamesProc(ModemNamesProc proc);

class CAsyncPanel : public CTransportPanel {
 public:
  static constexpr const char* kDefaultModem = "9600 baud Hayes compatible";

  CAsyncPanel();

  UINT templateId() const override;
  BOOL OnInitDialog() override;
  void loadFromDef(CConnectionDef* def) override;
  int saveToDef(CConnectionDef* def) override;
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override;
  int saveAddress(CServerInfo* record) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void onFieldChange();
  // The modem of that name, else the default one.
  void selectModem(const CString& name);
  // The speed item with exactly that text (an empty text: the first).
  void selectSpeed(const CString& text);
  void selectPort(int port);
  CString selectedText(CComboBox& box) const;

  CString m_phone;
  CString m_modemName;
  // What a record held where the lists have no item for it (ports 5 to 8,
  // other speeds): kept when saving with no item chosen.
  int m_loadedPort = 0;
  CString m_loadedSpeed;
  CComboBox m_port, m_speed, m_modem;

  DECLARE_MESSAGE_MAP()
};
