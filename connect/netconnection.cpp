/*
 * Ties a line's life to an object: deleting one still marked live hangs it up.
 */
#include "connect/netconnection.h"

#include "platform/linkmgr/linkmgr.h"

CNetConnection::CNetConnection(int registration, DWORD connId, BOOL connected)
    : connected_(connected), connId_(connId), registration_(registration) {}

CNetConnection::~CNetConnection() {
  if (connected_) WNetHangup(registration_, connId_);
}

void CNetConnection::noteVersion(WORD version) {
  peerVersion_ = version;
  validated_ = TRUE;
}

CNetOutgoingConnection::CNetOutgoingConnection(int registration, LPCSTR server, int option)
    : CNetConnection(registration, 0, FALSE) {
  connId_ = WNetCall(registration, option, server);
  // An id of 0 means the call failed, leaving nothing to hang up.
  connected_ = connId_ != 0;
}
