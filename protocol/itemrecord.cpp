#include "protocol/itemrecord.h"

#include <cstring>

#include "items/itemsession.h"
#include "items/nodefactory.h"
#include "items/user.h"
#include "protocol/clientsession.h"
#include "protocol/connection.h"
#include "shell/flat.h"
#include "protocol/sessionstrings.h"
#include "protocol/trace.h"
#include "protocol/treesync.h"
#include "shell/mainwnd.h"

namespace {
// The main frame shows the text after the post returns: it lives here.
char invalidDataText_[512];
}  // namespace

void CClientConnection::deletePersonalArea(CItem* record, CItem* box) {
  if (box) {
    record->setFirstChild(linkCode(kLinkNone));
    box->setParent(linkCode(kLinkNone));
    delete box;
  }
  delete record;
}

CString reportInvalidRecord(CClientConnection* connection, const CFlat& flat) {
  addSessionStrings();
  CString text = invalidDataText(flat);
  protocolTrace(1, kTraceProtocol, "%s", LPCSTR(text));
  if (!connection) return text;
  if (CSessionController* controller = connection->sessionController()) {
    // A session already closing was told once: more bad records of the same
    // replies add no box of their own.
    if (controller->isClosing()) return text;
    controller->close(0, 1);
  }
  if (connection->tellsUserOfEnd()) {
    strncpy(invalidDataText_, text, sizeof invalidDataText_ - 1);
    postToMainFrame(kShowMessage, kInvalidDataMessage, reinterpret_cast<LPARAM>(invalidDataText_));
  }
  return text;
}

CItemSession* CClientConnection::itemSession() const { return dynamic_cast<CItemSession*>(controller_); }

CClientSession* CClientConnection::clientSession() const { return dynamic_cast<CClientSession*>(controller_); }

void CClientConnection::setCurrentUser(CUser* user) {
  if (user == currentUser_) return;
  CUser* old = currentUser_;
  currentUser_ = user;
  if (user) CItem::addRef(user);
  CItem::releaseUser(old);
}

void CClientConnection::setSpecialRecord(CItem* item) {
  if (item == special_) return;
  CItem* old = special_;
  CItem* box = specialBox_;
  special_ = item;
  specialBox_ = nullptr;
  // Never filed in the store: it is the connection's alone, and so is the
  // postbox made for it.
  if (!old || !old->isDetached() || old->isCached()) return;
  if (box && old->getFirstChild() != box) box = nullptr;
  if (old->refCount() > 0 || (box && box->refCount() > 0))
    retiredSpecial_.emplace_back(old, box);
  else
    deletePersonalArea(old, box);
}

void CClientConnection::setRecursiveSync(CTreeSyncJob* job) {
  if (job == recursiveSync_) return;
  CTreeSyncJob* old = recursiveSync_;
  recursiveSync_ = job;
  if (old) {
    old->detachFromConnection();
    delete old;
  }
}

CItem* CClientConnection::createNodeFromFlat(CFlat& flat, DWORD* parentId, WORD flags) {
  CRecordResult result = kRecordItem;
  CItem* item = createNodeFromRecord(flat, flags, itemSession(), parentId, &result);
  if (item) {
    if (item->getId() > highestSeenId) highestSeenId = item->getId();
    return item;
  }
  // A record of a forbidden kind, or one that ends before its fields do,
  // is data the client cannot trust: the session goes.
  if (result == kRecordInvalidKind || result == kRecordTruncated) reportInvalidRecord(this, flat);
  return nullptr;
}
