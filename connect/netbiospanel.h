// The NetBIOS panel: the server's NetBIOS name and the adapter, 0 to 3.
#pragma once

#include "connect/transportpanel.h"
#include "shell/groupheader.h"

class CNetBiosPanel : public CTransportPanel {
 public:
  static constexpr int kNameMax = 15;

  CNetBiosPanel();

  UINT templateId() const override;
  void loadFromDef(CConnectionDef* def) override;
  int saveToDef(CConnectionDef* def) override;
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override;
  int saveAddress(CServerInfo* record) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void onFieldChange();
  // The adapter of the first checked button, or -1 when none is.
  int checkedAdapter() const;
  void showAdapter(int adapter);

  CString m_serverName;
  int m_adapter[4] = {};
  CGroupHeaderStatic m_caption;

  DECLARE_MESSAGE_MAP()
};
