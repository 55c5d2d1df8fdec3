// The Vines panel: the server's StreetTalk name.
#pragma once

#include "connect/transportpanel.h"

class CVinesPanel : public CTransportPanel {
 public:
  static constexpr int kNameMax = 64;

  CVinesPanel();

  UINT templateId() const override;
  void loadFromDef(CConnectionDef* def) override;
  int saveToDef(CConnectionDef* def) override;
  void loadAddress(CServerInfo* record, CChangeReceiver* listener) override;
  int saveAddress(CServerInfo* record) override;

 protected:
  void DoDataExchange(CDataExchange* dx) override;
  afx_msg void onFieldChange();
  // -1 failed, 0 unchanged, 1 a name to store.
  int take();

  CString m_name;

  DECLARE_MESSAGE_MAP()
};
