#include "protocol/session.h"

#include "platform/mfc/collections.h"
#include "protocol/envelope.h"
#include "shell/flat.h"
#include "shell/namedlock.h"

namespace {
CNamedLock& sessionQuickLock() {
  static CNamedLock lock(13, "SessionQuick");
  return lock;
}
CPtrList& liveSessions() {
  static CPtrList list;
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
