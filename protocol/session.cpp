#include "protocol/session.h"

#include "platform/base/kernel.h"
#include "platform/mfc/collections.h"
#include "protocol/connection.h"
#include "protocol/envelope.h"
#include "shell/flat.h"
#include "shell/namedlock.h"

namespace {
CNamedLock& sessionQuickLock() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they take this lock.
  static CNamedLock& lock = *new CNamedLock(13, "SessionQuick");
  return lock;
}
CPtrList& liveSessions() {
  // Never destroyed: sessions still in the session table are deleted at
  // static destruction, and they leave this list.
  static CPtrList& list = *new CPtrList;
  return list;
}
}  // namespace

CSession::CSession() {
  CLockGuard guard(sessionQuickLock());
  if (!liveSessions().Find(this)) liveSessions().AddTail(this);
  ended_ = 0;
}

CSession::~CSession() {
  CLockGuard guard(sessionQuickLock());
  if (POSITION pos = liveSessions().Find(this)) {
    liveSessions().RemoveAt(pos);
    ended_ = 1;
  }
}

BOOL CSession::isLive(const CSession* session) {
  CLockGuard guard(sessionQuickLock());
  return liveSessions().Find(const_cast<CSession*>(session)) != nullptr;
}

void CSession::onReceive(CFlat* packet) {
  if (!packet) return;
  if (!receiver_ || receiver_->onPacket(packet)) delete packet;
}

void CSession::noteLineActivity() {
  auto* receiver = dynamic_cast<CFlatReceiver*>(receiver_);
  auto* connection = receiver ? dynamic_cast<CClientConnection*>(receiver->connection()) : nullptr;
  if (CSessionController* controller = connection ? connection->sessionController() : nullptr)
    controller->noteActivity(GetTickCount());
}
