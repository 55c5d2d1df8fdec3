// The TCP/IP panel: a host name or a dotted address, not both.
#pragma once

#include "connect/transportpanel.h"

class CTcpPanel : public CTransportPanel {
 public:
  CTcpPanel();

  UINT templateId() const override;
  void loadFromDef(CConnectionDef* def) override;
  int saveToDef(CConnectionDef* def) override;
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override;
  int saveAddress(CServerInfo* record) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void onFieldChange();
  void show(const CString& text, int dotted);
  // Takes and checks the controls: -1 failed (the message was shown), 0
  // nothing changed, 1 a host name to store, 2 a dotted address.
  int take(bool markRecord, CServerInfo* record);

  CString m_hostName, m_dotted;

  DECLARE_MESSAGE_MAP()
};

// A dotted address as the panel accepts it: digits and exactly three
// periods. The failure's text, or null when it is accepted.
LPCSTR checkDottedAddress(LPCSTR text);
