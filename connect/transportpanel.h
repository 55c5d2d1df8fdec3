// A transport panel: the part of a dialog that edits one transport's
// address, shown inside the Server Connections dialog for a connection
// definition and inside Manage Servers for a server record. Both pairs of
// operations validate alike and show the same messages.
#pragma once

#include "connect/changereceiver.h"
#include "connect/serverinfo.h"
#include "shell/poly.h"

class CConnectionDef;

class CTransportPanel : public CPolyChild {
 public:
  CTransportPanel() = default;

  // The panel's template id.
  virtual UINT templateId() const = 0;
  // Puts the definition's address into the controls.
  virtual void loadFromDef(CConnectionDef* def) = 0;
  // Takes and checks the controls; on success writes what changed into the
  // definition and marks it dirty. 1 on success or when nothing changed, 0
  // after a message.
  virtual int saveToDef(CConnectionDef* def) = 0;
  // Puts the record's address into the controls; listener (may be null)
  // hears of every later edit.
  virtual void loadAddress(CServerInfo* record, CChangeReceiver* listener) = 0;
  virtual int saveAddress(CServerInfo* record) = 0;

 protected:
  // An edit of one of the fields: the listener hears of it. Filling the
  // controls from a definition or record is not an edit.
  void fieldChanged();
  // Fills the controls from the members without telling the listener.
  void showMembers();
  // A validation message with the product name as caption.
  void complain(UINT messageId);
  BOOL isModified(int editId) const;

  CChangeReceiver* m_listener = nullptr;
  bool m_filling = false;
};
