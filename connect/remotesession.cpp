#include "connect/remotesession.h"

#include "connect/netconnection.h"
#include "connect/nettrace.h"
#include "connect/opensessiondlg.h"
#include "connect/netwnd.h"
#include "connect/sessionend.h"
#include "platform/base/kernel.h"
#include "platform/linkmgr/linkmgr.h"
#include "platform/linkmgr/netlib.h"
#include "shell/flat.h"

#ifndef ERROR_BUFFER_OVERFLOW
#define ERROR_BUFFER_OVERFLOW 111
#endif

CRemoteSession::CRemoteSession(CNetWnd* window) : window_(window) {}

CRemoteSession::~CRemoteSession() { delete connection_; }

int CRemoteSession::sendRaw(const void* data, int length, DWORD context) {
  if (!connection_) return 0;
  // A packet no frame can carry is refused here, where the caller learns it,
  // rather than lost further down.
  if (length <= 0 || length > WNET_PAYLOAD_MAX) {
    netTrace(kNetTraceAlways, connection_->connectionId(), "send refused: %d bytes do not fit a packet", length);
    SetLastError(ERROR_BUFFER_OVERFLOW);
    return 0;
  }
  return WNetSend(connection_->registration(), connection_->connectionId(), data, length, context);
}

BOOL CRemoteSession::send(CFlat* flat, LPARAM context) {
  if (!flat) return FALSE;
  return sendRaw(flat->getBuffer(), int(flat->getSize()), DWORD(context));
}

void CRemoteSession::hangup() {
  if (connection_ && window_) window_->hangup(this, CNetWnd::kLocalHangup);
}

int CRemoteSession::transportType() { return window_ ? window_->transportType() : kNoTransport; }

DWORD CRemoteSession::connectionId() { return connection_ ? connection_->connectionId() : 0; }

CNetConnection* CRemoteSession::takeConnection() {
  CNetConnection* c = connection_;
  connection_ = nullptr;
  return c;
}

CClientRemoteSession::CClientRemoteSession(CClientNetWnd* window) : CRemoteSession(window), clientWindow_(window) {}

void CClientRemoteSession::onHangup(int reason) {
  // The Open Session dialog may be connecting this very session.
  // An end in the middle of a logon is no orderly end for the user waiting
  // on it: say that the server closed the line.
  if (COpenSessionDlg::forgetSession(this) && reason == kEndOrderly) reason = kEndServerClosed;
  reportSessionEnd(reason, receiver());
  delete this;
}
