// One connection of the network manager: a registration and a connection
// id. A connection that is still live is hung up when it is deleted.
#pragma once

#include "platform/mfc/object.h"

class CNetConnection : public CObject {
 public:
  // connected: whether connId is live and must be hung up at the end.
  CNetConnection(int registration, DWORD connId, BOOL connected);
  ~CNetConnection() override;

  // The peer's version packet arrived (version 0 when it carried none).
  void noteVersion(WORD version);
  WORD peerVersion() const { return peerVersion_; }
  BOOL isValidated() const { return validated_; }
  BOOL isConnected() const { return connected_; }
  // The line is already gone: nothing to hang up.
  void setConnected(BOOL connected) { connected_ = connected; }
  DWORD connectionId() const { return connId_; }
  int registration() const { return registration_; }

 protected:
  WORD peerVersion_ = 0;
  BOOL validated_ = FALSE;
  BOOL connected_ = FALSE;
  DWORD connId_ = 0;
  int registration_ = 0;
};

// The calling side: the constructor calls the server.
class CNetOutgoingConnection : public CNetConnection {
 public:
  // option 0: server is a name; 1: an address.
  CNetOutgoingConnection(int registration, LPCSTR server, int option);
};
