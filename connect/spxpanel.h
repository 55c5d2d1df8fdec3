// The IPX/SPX panel: a server name, or a network and node address.
#pragma once

#include "connect/transportpanel.h"
#include "shell/groupheader.h"

class CSpxPanel : public CTransportPanel {
 public:
  CSpxPanel();

  UINT templateId() const override;
  void loadFromDef(CConnectionDef* def) override;
  int saveToDef(CConnectionDef* def) override;
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override;
  int saveAddress(CServerInfo* record) override;

  // Ends the server enumeration that opening the server list started.
  void stopServerList();
  int serverListStarted() const { return m_serverListStarted; }

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void onServerDropDown();
  afx_msg void onFieldChange();

  CString m_serverName, m_network, m_node;
  int m_serverListStarted = 0;
  CGroupHeaderStatic m_caption;

  DECLARE_MESSAGE_MAP()

 private:
  // The checks shared by both saves; on success the address form (1 for
  // network and node) and the texts to store.
  int validate(CServerInfo* record, int* form);
  void enableFields();
};
